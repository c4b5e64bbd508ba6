// The two hosts of the "Windows" view: a preview handler (none exist on this system, so the
// host only paints its notice) and a thumbnail of the file from the desktop's thumbnailers.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace qb {

enum TPreviewType { ptNone, ptPreviewHandler, ptThumbnail };

// The preview handler registered for the file's type: none here, always empty.
QString GetPreviewHandlerCLSID(const QString &FileName);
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
    QString FilePath() const { return FFilePath; }
    void setFilePath(const QString &path);
    bool Loaded() const { return FLoaded; }
    static QString noPreviewText();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FFilePath;
    QString FPreviewGUIDStr;
    bool FLoaded = false;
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
