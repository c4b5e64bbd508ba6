// SPDX-License-Identifier: GPL-3.0-or-later
// The two hosts of the "Windows" view: a live preview (the desktop's thumbnailer for the file's
// type, run at the size of the view) and a thumbnail of the file from the desktop's cache.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QProcess;

namespace qb {

enum TPreviewType { ptNone, ptPreviewHandler, ptThumbnail };

// The live preview of the file's type: the desktop's thumbnailer for it (the path of its
// ".thumbnailer" entry, in $XDG_DATA_HOME and $XDG_DATA_DIRS under "thumbnailers"), else empty.
QString GetPreviewHandlerCLSID(const QString &FileName);
// The thumbnailer's command for a file: its Exec line with the size (%s), the file (%i, %u) and
// the picture to write (%o) put in; empty when the entry cannot be used.
QStringList ThumbnailerArguments(const QString &Entry, const QString &FileName, int Size, const QString &Output);
// The thumbnail source for the file: a name when the desktop's thumbnails (cache or renderer)
// answer for it, else empty.
QString GetThumbnailProviderCLSID(const QString &FileName);
// Whether a preview handler or a thumbnail source exists; `Kind` is ptNone when neither does.
bool GetPreviewType(const QString &FileName, TPreviewType &Kind);

class THostPreviewHandler : public QWidget
{
    Q_OBJECT
public:
    explicit THostPreviewHandler(QWidget *parent = nullptr);
    ~THostPreviewHandler() override;
    QString FilePath() const { return FFilePath; }
    void setFilePath(const QString &path);
    bool Loaded() const { return FLoaded; }
    static QString noPreviewText();
    // The preview drawn so far (null while the thumbnailer works, or when it failed).
    const QImage &picture() const { return m_picture; }
    // The size the preview was last asked at (the longer side, in pixels; 0 before).
    int requestedSize() const { return m_requested; }

Q_SIGNALS:
    void previewDone(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void DoPreview();
    void previewFinished();
    void stopPreview();
    int wantedSize() const;

    QString FFilePath;
    QString FPreviewGUIDStr;
    bool FLoaded = false;
    QImage m_picture;
    int m_requested = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

class THostThumbnail : public QWidget
{
    Q_OBJECT
public:
    explicit THostThumbnail(QWidget *parent = nullptr);
    QString FilePath() const { return FFilePath; }
    void setFilePath(const QString &path);
    bool Loaded() const { return FLoaded; }
    const QImage &picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FFilePath;
    QImage m_picture;
    bool FLoaded = false;
};

} // namespace qb
