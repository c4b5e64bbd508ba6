// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/uHostPreview.h"

#include "common/ContextMenuX64/DesktopApps.h"
#include "common/ImageExtract.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QTemporaryFile>
#include <QStandardPaths>

namespace qb {

namespace {

const CatalogueTexts uHostPreviewTexts {
    {"QBViewNoPreviewAvailable", "No preview available."},
};

// The box a thumbnail is asked at when only its existence matters.
constexpr int ProbeSide = 128;

} // namespace

namespace {

struct ThumbnailerEntry {
    QString path;
    QStringList mimeTypes;
};

QStringList thumbnailerFolders()
{
    QStringList folders;
    for (const QString &d : DesktopDataFolders())
        folders << d + QStringLiteral("/thumbnailers");
    return folders;
}

// The program an entry runs: TryExec, else the Exec line's first word; found on PATH when it
// names no folder.
QString thumbnailerProgram(const IniDocument &entry)
{
    const QString section = QStringLiteral("Thumbnailer Entry");
    QString program = entry.readString(section, QStringLiteral("TryExec")).trimmed();
    if (program.isEmpty())
        program = QProcess::splitCommand(entry.readString(section, QStringLiteral("Exec"))).value(0);
    if (program.isEmpty())
        return {};
    if (!program.contains(u'/'))
        return QStandardPaths::findExecutable(program);
    return QFileInfo(program).isExecutable() ? program : QString();
}

// The usable entries, an entry of an earlier folder hiding one of the same name further on.
QList<ThumbnailerEntry> thumbnailerEntries()
{
    QList<ThumbnailerEntry> entries;
    QStringList seen;
    for (const QString &folder : thumbnailerFolders()) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.thumbnailer")}, QDir::Files, QDir::Name)) {
            if (seen.contains(name))
                continue;
            seen << name;
            const IniDocument entry(dir.filePath(name));
            if (thumbnailerProgram(entry).isEmpty())
                continue;
            const QString types = entry.readString(QStringLiteral("Thumbnailer Entry"), QStringLiteral("MimeType"));
            entries.append({dir.filePath(name), types.split(u';', Qt::SkipEmptyParts)});
        }
    }
    return entries;
}

// The file's type by its name: the check runs as the view is chosen, on the window's thread, and
// reads nothing of a file that may lie on a mount that no longer answers.
QMimeType mimeTypeOf(const QString &path)
{
    static const QMimeDatabase db;
    return db.mimeTypeForFile(path.mid(path.lastIndexOf(u'/') + 1), QMimeDatabase::MatchExtension);
}

} // namespace

QString GetPreviewHandlerCLSID(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    const QMimeType type = mimeTypeOf(FileName);
    if (!type.isValid() || type.isDefault())
        return {};
    QStringList names {type.name()};
    names << type.aliases();
    for (const ThumbnailerEntry &entry : thumbnailerEntries())
        for (const QString &name : std::as_const(names))
            if (entry.mimeTypes.contains(name, Qt::CaseInsensitive))
                return entry.path;
    return {};
}

QStringList ThumbnailerArguments(const QString &Entry, const QString &FileName, int Size, const QString &Output)
{
    const IniDocument entry(Entry);
    const QStringList words = QProcess::splitCommand(entry.readString(QStringLiteral("Thumbnailer Entry"),
                                                                      QStringLiteral("Exec")));
    if (words.isEmpty())
        return {};
    const QString uri = QStringLiteral("file://") + QString::fromLatin1(fileNameToBytes(FileName).toPercentEncoding("/"));
    QStringList arguments;
    for (const QString &word : words) {
        QString out;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%' || i + 1 == word.size()) {
                out += word[i];
                continue;
            }
            switch (word[++i].unicode()) {
            case 's': out += QString::number(Size); break;
            case 'u': out += uri; break;
            case 'i': out += FileName; break;
            case 'o': out += Output; break;
            case '%': out += u'%'; break;
            default: break; // a field code of no use here stands for nothing
            }
        }
        arguments << out;
    }
    return arguments;
}

QString GetThumbnailProviderCLSID(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    TThumbRequestFormats probe;
    probe.AllowIcon = false;
    probe.Width = probe.Height = ProbeSide;
    return ExtractThumbnailFromPath(FileName, probe) ? QStringLiteral("org.freedesktop.thumbnails") : QString();
}

bool GetPreviewType(const QString &FileName, TPreviewType &Kind)
{
    if (!GetPreviewHandlerCLSID(FileName).isEmpty()) {
        Kind = ptPreviewHandler;
        return true;
    }
    if (!GetThumbnailProviderCLSID(FileName).isEmpty()) {
        Kind = ptThumbnail;
        return true;
    }
    // Left as it was, the kind of the file checked before would be shown for this one.
    Kind = ptNone;
    return false;
}

// ---- preview handler host ----

THostPreviewHandler::THostPreviewHandler(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HostPreviewHandler"));
}

THostPreviewHandler::~THostPreviewHandler()
{
    stopPreview();
}

QString THostPreviewHandler::noPreviewText()
{
    return qbText(QStringLiteral("QBViewNoPreviewAvailable"));
}

void THostPreviewHandler::setFilePath(const QString &path)
{
    stopPreview();
    FFilePath = path;
    FLoaded = false;
    m_picture = QImage();
    m_requested = 0;
    FPreviewGUIDStr = GetPreviewHandlerCLSID(path);
    if (!FPreviewGUIDStr.isEmpty() && !size().isEmpty())
        DoPreview();
    update();
}

// The longer side of the view, in device pixels: the preview fills the page, not a thumbnail box.
int THostPreviewHandler::wantedSize() const
{
    return qRound(qMax(width(), height()) * devicePixelRatioF());
}

// Runs the thumbnailer at the view's size, into a private file read back when it ends.
void THostPreviewHandler::DoPreview()
{
    stopPreview();
    FLoaded = true;
    const QString folder = privateTempFolder();
    if (folder.isEmpty())
        return;
    QTemporaryFile output(folder + QStringLiteral("/preview-XXXXXX.png"));
    output.setAutoRemove(false);
    if (!output.open())
        return;
    m_output = output.fileName();
    output.close();
    m_requested = wantedSize();
    const QStringList arguments = ThumbnailerArguments(FPreviewGUIDStr, FFilePath, m_requested, m_output);
    if (arguments.isEmpty()) {
        stopPreview();
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(arguments.first());
    m_process->setArguments(arguments.mid(1));
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::finished, this, &THostPreviewHandler::previewFinished);
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            previewFinished();
    });
    m_process->start();
}

void THostPreviewHandler::previewFinished()
{
    if (!m_process)
        return;
    const bool ran = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    m_process.release()->deleteLater(); // this is one of its signals
    QImageReader reader(m_output);
    const QImage picture = ran ? reader.read() : QImage();
    QFile::remove(m_output);
    m_output.clear();
    // A failed preview shows nothing but the background.
    m_picture = picture;
    update();
    Q_EMIT previewDone(!m_picture.isNull());
}

void THostPreviewHandler::stopPreview()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(3000);
        m_process.reset();
    }
    if (!m_output.isEmpty()) {
        QFile::remove(m_output);
        m_output.clear();
    }
}

void THostPreviewHandler::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (FPreviewGUIDStr.isEmpty() || size().isEmpty())
        return;
    // Drawn again only when the view grew well past what was drawn: a smaller view scales it.
    if (!FLoaded || (!m_process && wantedSize() > m_requested * 5 / 4))
        DoPreview();
}

void THostPreviewHandler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (FPreviewGUIDStr.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, noPreviewText());
        return;
    }
    if (m_picture.isNull())
        return;
    // Centred, scaled down to the view with its proportions kept, never enlarged.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF device = QSizeF(m_picture.size()) / devicePixelRatioF();
    const QSizeF shown = device.width() > width() || device.height() > height()
                             ? device.scaled(QSizeF(size()), Qt::KeepAspectRatio)
                             : device;
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    p.drawImage(target, m_picture);
}

// ---- thumbnail host ----

THostThumbnail::THostThumbnail(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HostThumbnail"));
}

void THostThumbnail::setFilePath(const QString &path)
{
    FFilePath = path;
    TThumbRequestFormats request;
    request.AllowIcon = false;
    request.Width = qMax(1, width());
    request.Height = qMax(1, height());
    FLoaded = ExtractThumbnailFromPath(path, request);
    m_picture = FLoaded ? request.Bitmap : QImage();
    update();
}

// Centred, scaled to the control with its proportions kept.
void THostThumbnail::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    p.drawImage(target, m_picture);
}

} // namespace qb
