// SPDX-License-Identifier: GPL-3.0-or-later
// The main window of a viewer process: "-QBViewer <file> [skin]" on its own, or
// "-QBViewerIPC <delete> <skin> <server> <id> <embedded>" steered by the file manager.
#pragma once

#include "common/SettingsChanges.h"
#include "viewer/ViewerIPCProtocol.h"

#include <QStringList>
#include <QWidget>
#include <memory>

namespace qb {

class TFrmViewer;

class TQBQuickViewer : public QWidget
{
    Q_OBJECT
public:
    // `parameters`: the process arguments without the program (parameter 1 first).
    explicit TQBQuickViewer(const QStringList &parameters, QWidget *parent = nullptr);
    ~TQBQuickViewer() override;

    TFrmViewer *frame() const { return FrmViewerOut; }
    bool startFailed() const { return m_failed; }
    QString failureText() const { return m_failure; }
    const QStringList *fileList() const { return Filelist.get(); }
    bool embedded() const { return FEmbedded; }

    void ApplySkin(const QString &name);
    void handleMessage(quint32 number, qint64 wParam, qint64 lParam);

    // How errors are shown (tests record them).
    static std::function<void(const QString &content, const QString &instruction)> showError;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The settings this role keeps: the content-search history and the viewer's section.
    void writeOwnSettings(IniDocument &ini) const;
    void fail(const QString &content, const QString &instruction);
    bool ask(const QString &key, const QString &value, ProcessFrame &answer);
    // True when the viewer became a child of the host window.
    bool embedInto(qint64 parentWindow);
    bool takeOverExifTool(const QString &process, const QString &writeTo, const QString &readFrom);
    void translateCaptions();
    // Saves once; what went wrong, empty when the save succeeded (or was made before).
    QString saveSettings();

    QStringList m_params;
    std::unique_ptr<TViewerIPCClient> IPCClient;
    std::unique_ptr<QStringList> Filelist;
    bool DeleteFilesOnDestroy = false;
    bool FEmbedded = false;
    bool FOnFileChangedMessageShowing = false;
    bool m_failed = false;
    bool m_shownOnce = false;
    bool m_saved = false;
    SettingsChanges m_ownSettings; // what the save at the end compares the settings with
    QString m_failure;
    QString m_requestId;
    TFrmViewer *FrmViewerOut = nullptr;
    int m_captionsLanguage = 0; // the language the captions were last translated into
};

// The two roles.
int RunViewerRole(const QStringList &arguments);

} // namespace qb
