// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF view: the document viewer zathura runs as a process of its own, its window placed in
// the panel under X11, free-standing elsewhere. It ends with the viewer process.
#pragma once

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// The document viewer program: "Resources/zathura/zathura" in the program folder when it is
// there, else zathura on PATH; empty when there is none.
QString PdfViewerProgramPath();
// Replaces the lookup above (an empty text: no document viewer); nullopt restores it.
void SetPdfViewerProgramOverride(const std::optional<QString> &path);
// The extensions (lower case, no dots) that the installed document viewer's plug-ins read,
// among the PDF view's list.
QStringList PdfViewerReadableExtensions(const QStringList &pdfViewExtensions);
// The arguments the viewer is started with; `embedInto` 0 starts it free-standing.
QStringList PdfViewerArguments(const QString &document, quint64 embedInto);

class PanelChildWatch;

class TfrmSumatra : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSumatra(QWidget *parent = nullptr);
    ~TfrmSumatra() override;

    // `JobHandle` non-zero: the document viewer ends when this process ends.
    bool open(const QString &wsFilename, const QString &wsSumatraPath, quintptr JobHandle);
    void Close(bool TerminateSumatra);
    // The document viewer's window inside the panel (0 until it exists, always 0 unembedded).
    quint64 GetSumatraWindow();

    // Commands to the running document viewer, through its session-bus interface (they do
    // nothing while none runs): the page fitted whole in the window, the pages in one continuous
    // column, the next and the previous page, and the viewer's print dialog.
    void AdjustWindow();
    void Continuous();
    void NextPage();
    void PrevPage();
    void Print();
    // The document viewer's name on the session bus (empty while none runs).
    QString viewerBusName() const;

    bool isLoaded() const { return bSumatraLoaded; }
    QString filePath() const { return FFilePath; }
    QWidget *panel() const { return spPnlSumatra; }
    QProcess *process() const { return JvProcess.get(); }
    QStringList lastArguments() const { return m_lastArguments; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PanelChildWatch;
    // Calls a method of the document viewer without waiting; `answered` gets the reply when one
    // comes from the same viewer process.
    void callViewer(const QString &interface, const QString &method, const QVariantList &arguments,
                    std::function<void(const QVariantList &reply)> answered = {});
    // The viewer's page (from 0), page count and document, then `then` with them.
    void withPagePosition(std::function<void(uint page, uint count, const QString &document)> then);
    void fitViewerWindow();
    void watchPanelChildren();

    QWidget *spPnlSumatra = nullptr;
    QString FSumatraPath, FFilePath;
    quintptr FJobHandle = 0;
    std::unique_ptr<QProcess> JvProcess;
    bool bSumatraLoaded = false;
    quint64 hSumatraHwnd = 0;
    bool bInternalHwndDestroyed = false;
    bool m_embedded = false;
    QStringList m_lastArguments;
    std::unique_ptr<PanelChildWatch> m_childWatch;
};

} // namespace qb
