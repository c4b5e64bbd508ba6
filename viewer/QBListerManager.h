// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager's viewer processes: starts them ("-QBViewerIPC"), answers their requests over
// the viewer IPC protocol, and posts them messages (skin, language, new file, activation,
// media keys, close, fitting to their host). One manager per process.
#pragma once

#include "viewer/ViewerIPCProtocol.h"

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace qb {

struct TIPCProcess {
    QString ID;
    std::unique_ptr<QProcess> JvProcess;
    QStringList FileList;
    qint64 ProcessMainformHandle = 0; // the viewer's process id once it told it ("myhandle")
    QPointer<QWidget> EmbedParent;
    bool Embedded = false;
    QString EmbedFilename;
    bool DeleteFileOnExit = false;
};

class TQBListerManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxViewerProcesses = 32;

    explicit TQBListerManager(QObject *parent = nullptr);
    ~TQBListerManager() override;

    bool CreateNewQBLister(const QStringList &FileList, bool RunAs, bool DeleteFilesOnExit, QWidget *EmbedParent,
                           const QString &SearchParams);
    void DeleteProcess(const QString &Filename, bool JustCloseIfEmbedded);
    void DeleteProcess(int Index, bool JustCloseIfEmbedded);
    void Clear();
    void ClearButEmbedded();
    int ContainedChildIdx(QWidget *Host) const;
    bool ContainsChild(QWidget *Host) const { return ContainedChildIdx(Host) >= 0; }
    void PostMessageToProcessByHost(quint32 Msg, qint64 wParam, qint64 lParam, QWidget *Host);
    void PostMessageToProcessByIndice(quint32 Msg, qint64 wParam, qint64 lParam, int Index);
    void ResizeHandle(QWidget *Host);
    void UpdateSkin(const QString &SkinName);
    void UpdateLang(int LanguageID);
    void EmbeddedChangeFile(QWidget *Host, const QString &Filename, bool DeleteFileOnExit);
    void EmbeddedOnActivate(QWidget *Host);
    QString GetProcessMainformTitle(int Index) const;
    bool IsProcessEmbedded(int Index) const;
    const std::vector<std::unique_ptr<TIPCProcess>> &ProcessList() const { return JvCreateProcessList; }

    // The request handler (public for tests of the protocol's table).
    void IPCExecuteRequest(const ProcessFrame &Request, ProcessFrame &Answer);

    // The program started for viewers (the own executable unless a test host sets another).
    void setViewerProgram(const QString &program) { m_program = program; }
    std::function<QString()> currentSkinName;

Q_SIGNALS:
    void OnProcessTerminate();
    void OnEmbeddedProcessTerminate();
    void requestServed(const QString &id, const QString &key);

private:
    TIPCProcess *findById(const QString &id);
    void ProcessTerminated(QProcess *process);
    QString newId();
    static qint64 hostWindowId(QWidget *host);

    std::vector<std::unique_ptr<TIPCProcess>> JvCreateProcessList;
    QString FSearchParams;
    QString m_program;
    quint64 m_idCounter = 0;
};

TQBListerManager &GetListerManager();

} // namespace qb
