// The PDF view: the document viewer zathura runs as a process of its own, its window placed in
// the panel under X11, free-standing elsewhere. It ends with the viewer process.
#pragma once

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QWidget>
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

    // The document viewer takes its keys itself: these commands do nothing.
    void AdjustWindow() {}
    void Continuous() {}
    void NextPage() {}
    void PrevPage() {}
    void Print() {}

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
