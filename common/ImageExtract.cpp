// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of files: plug-ins, the freedesktop thumbnail cache, PDF pages and the own reader.
#include "common/ImageExtract.h"

#include "common/DWGView.h"
#include "common/QoiImage.h"
#include "common/libDrawing.h"
#include "common/modules/pdf/PdfPageModule.h"
#include "platform/ImageFileFormat.h"
#include "platform/EngineModule.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"
#include "platform/ShellFolder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryFile>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include("common/QuillbarrowSetting.h")
#include "common/QuillbarrowSetting.h"
#define QB_HAVE_SETTINGS 1
#endif

Q_LOGGING_CATEGORY(lcThumbs, "qb.thumbnails")

namespace qb {

namespace {

std::atomic<int> g_priorOverride{-1};

// The freedesktop cache sizes and their folders, smallest first.
struct CacheSize {
    int side;
    const char *folder;
};
constexpr CacheSize CacheSizes[] = {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

// What the cache entries this program writes say of their maker. The number after "thumbnails"
// goes up whenever the pictures drawn change for the better: entries of ours with a lower number
// (or none, as the first ones had) are drawn again; other programs' entries are taken as they are.
constexpr int OwnThumbnailGeneration = 2;

QByteArray ownThumbnailSoftware()
{
    return QByteArrayLiteral("Quillbarrow " QB_VERSION " thumbnails ") + QByteArray::number(OwnThumbnailGeneration);
}

// An entry of the cache that an older version of this program drew.
bool isOutdatedOwnThumbnail(const QString &software)
{
    if (!software.startsWith(QLatin1String("Quillbarrow")))
        return false;
    const qsizetype at = software.lastIndexOf(QLatin1String(" thumbnails "));
    bool numeric = false;
    const int generation = at < 0 ? 1 : software.mid(at + 12).toInt(&numeric);
    return (at >= 0 && !numeric) || generation < OwnThumbnailGeneration;
}

// A path made absolute against the current folder, "." and ".." folded (no link resolved).
QString absolutePath(const QString &path)
{
    return QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

// The extension of a file name, lower-cased, without its dot.
QString extensionOf(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The file's URI as the thumbnail cache keys it: the name's own bytes, percent-encoded the way
// the other desktop programs do (so a name that is not UTF-8 still finds its thumbnail).
QByteArray fileUri(const QString &filePath)
{
    return "file://" + fileNameToBytes(absolutePath(filePath)).toPercentEncoding("/!$&'()*+,=:@");
}

bool isInside(const QString &path, const QString &folder)
{
    return absolutePath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// The status of a regular file (following links); false for anything else.
bool regularFileStatus(const QString &path, struct stat &st)
{
    return ::stat(fileNameToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a user's file for reading through the lossless name encoder.
bool openForReading(const QString &path, QFile &file)
{
    const int fd = openPath(path, O_RDONLY);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

QImage fitted(const QImage &image, const QSize &wanted)
{
    if (image.isNull())
        return {};
    const QSize size = ThumbnailFitSize(image.size(), wanted);
    // Converted before it is scaled: a smooth scale of a one-bit picture comes back one-bit with
    // black and white in place of its own two colours.
    const QImage full = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    return size == full.size() ? full : full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool store(TThumbRequestFormats &Formats, const QImage &image)
{
    if (image.isNull())
        return false;
    Formats.SetBitmap(image);
    return true;
}

// The PNG with tEXt chunks added after its header (QImageWriter cannot write keys holding ":").
QByteArray withTextChunks(const QByteArray &png, const QList<QPair<QByteArray, QByteArray>> &texts)
{
    constexpr int HeaderEnd = 8 + 8 + 13 + 4; // signature, IHDR length and type, data, CRC
    if (png.size() < HeaderEnd || png.mid(12, 4) != "IHDR")
        return {};
    QByteArray chunks;
    for (const auto &[key, value] : texts) {
        const QByteArray body = "tEXt" + key + '\0' + value;
        char word[4];
        qToBigEndian<quint32>(quint32(body.size() - 4), word);
        chunks.append(word, 4);
        chunks.append(body);
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), word);
        chunks.append(word, 4);
    }
    return png.left(HeaderEnd) + chunks + png.mid(HeaderEnd);
}

// Writes `thumb` as the cache file of `filePath` for `cacheSide`, atomically and private to the user.
bool storeInCache(const QString &filePath, const QImage &thumb, int cacheSide, const QSize &original)
{
    const QString target = ThumbnailCachePath(filePath, cacheSide);
    if (target.isEmpty() || isInside(filePath, ThumbnailCacheDir()))
        return false;
    const QString dir = QFileInfo(target).path();
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(ThumbnailCacheDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct stat st {};
    if (!regularFileStatus(filePath, st))
        return false;
    QList<QPair<QByteArray, QByteArray>> texts = {
        {"Thumb::URI", fileUri(filePath)},
        {"Thumb::MTime", QByteArray::number(qint64(st.st_mtim.tv_sec))},
        {"Thumb::Size", QByteArray::number(qint64(st.st_size))},
        {"Software", ownThumbnailSoftware()},
    };
    if (original.isValid()) {
        texts.append({"Thumb::Image::Width", QByteArray::number(original.width())});
        texts.append({"Thumb::Image::Height", QByteArray::number(original.height())});
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!thumb.save(&buffer, "png"))
            return false;
    }
    png = withTextChunks(png, texts);
    QTemporaryFile tmp(dir + QStringLiteral("/qb-XXXXXX.png"));
    if (png.isEmpty() || !tmp.open() || tmp.write(png) != png.size() || !tmp.flush())
        return false;
    QFile::remove(target);
    if (!tmp.rename(target))
        return false;
    tmp.setAutoRemove(false);
    return true;
}

int cacheSideFor(const QSize &wanted)
{
    const int side = qMax(wanted.width(), wanted.height());
    for (const CacheSize &c : CacheSizes)
        if (side <= c.side)
            return c.side;
    return 0;
}

// A PDF reader takes the header anywhere in the first kilobyte; a file without one is not given
// to it (its libraries are not loaded for a file that only bears the name).
bool hasPdfHeader(QIODevice &file)
{
    return file.peek(1024).contains("%PDF-");
}

QImage renderPdfFirstPage(const QString &path, int box)
{
    QFile file;
    if (!openForReading(path, file) || !hasPdfHeader(file))
        return {};
    QString why;
    const auto *pdf = engineModuleApi<TPdfPageModule>("pdf", "qbPdfPageModule", &why);
    if (!pdf) {
        static std::once_flag told;
        std::call_once(told, [&] { qCWarning(lcThumbs) << "no PDF pages:" << why; });
        return {};
    }
    return pdf->renderFirstPage(&file, box);
}

// Drawings whose preview bitmap the drawing reader gives.
bool isDrawingExtension(const QString &ext)
{
    return ext == QLatin1String("dwg") || ext == QLatin1String("dwf") || ext == QLatin1String("dxf");
}

bool isSvgOrQoiExtension(const QString &ext)
{
    return ext == QLatin1String("svg") || ext == QLatin1String("qoi");
}

// SVG drawings and QOI pictures have readers of their own, whatever image plug-ins Qt has: a
// drawing is rendered at its thumbnail size (sharp, never enlarged), a QOI picture decoded whole.
QImage readSvgOrQoi(QFile &file, const QString &ext, const QSize &decodeBox, QSize &sourceSize)
{
    if (ext == QLatin1String("qoi")) {
        TQoiImage qoi;
        qoi.LoadFromStream(&file);
        const QImage image = qoi.Empty() ? QImage() : qoi.ToImage();
        sourceSize = image.size();
        return fitted(image, decodeBox);
    }
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid())
        return {};
    QSize source = renderer.defaultSize();
    if (source.isEmpty())
        source = renderer.viewBoxF().size().toSize();
    const QSize target = ThumbnailFitSize(source, decodeBox);
    if (!target.isValid())
        return {};
    sourceSize = source;
    QImage image(target, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    return image;
}

bool isPaletteFormat(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

QImage readOwnPicture(const QString &path, const QString &ext, const QSize &decodeBox, QSize &sourceSize)
{
    QFile file;
    if (!openForReading(path, file))
        return {};
    if (isSvgOrQoiExtension(ext))
        return readSvgOrQoi(file, ext, decodeBox, sourceSize);
    if (isDrawingExtension(ext)) {
        QString version;
        QImage preview;
        TDWGView::readPreview(file, version, preview);
        sourceSize = preview.size();
        return fitted(preview, decodeBox);
    }
    // The content decides; the extension names the formats that have no signature.
    QImageReader reader(&file);
    if (!nameImageFormat(reader, file, ext.toLatin1()))
        return {};
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    sourceSize = size;
    // A scaled read of a one-bit picture comes back without its palette (black and white in place
    // of its colours): palette pictures are small in memory, so they are read whole and scaled after.
    if (size.isValid() && !isPaletteFormat(reader.imageFormat())) {
        QSize target = ThumbnailFitSize(size, decodeBox);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            target.transpose();
        if (target != reader.size())
            reader.setScaledSize(target);
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(lcThumbs) << "cannot read" << path << reader.errorString();
        return {};
    }
    if (!sourceSize.isValid())
        sourceSize = image.size();
    return fitted(image, decodeBox);
}

} // namespace

QSize ThumbnailFitSize(const QSize &source, const QSize &wanted)
{
    if (source.width() <= 0 || source.height() <= 0 || wanted.width() <= 0 || wanted.height() <= 0)
        return {};
    double s = 1.0;
    if (wanted.width() < source.width())
        s = double(source.width()) / wanted.width();
    if (source.height() / s > wanted.height())
        s = double(source.height()) / wanted.height();
    // nearbyint rounds half to even in the default rounding mode.
    const int w = qMax(1, int(std::nearbyint(source.width() / s)));
    const int h = qMax(1, int(std::nearbyint(source.height() / s)));
    return QSize(w, h);
}

int CurrentIExtractPrior()
{
    const int forced = g_priorOverride.load();
    if (forced >= 0)
        return forced;
#ifdef QB_HAVE_SETTINGS
    return IExtractPrior;
#else
    return 0;
#endif
}

void SetIExtractPriorOverride(int value)
{
    g_priorOverride = value;
}

QString ThumbnailCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

QString ThumbnailCachePath(const QString &filePath, int cacheSize)
{
    for (const CacheSize &c : CacheSizes) {
        if (c.side == cacheSize) {
            const QByteArray md5 = QCryptographicHash::hash(fileUri(filePath), QCryptographicHash::Md5).toHex();
            return ThumbnailCacheDir() + QLatin1Char('/') + QLatin1String(c.folder) + QLatin1Char('/') +
                   QString::fromLatin1(md5) + QStringLiteral(".png");
        }
    }
    return {};
}

namespace {

// Inflates a zTXt/iTXt text, refusing anything that would grow past `limit` bytes.
bool inflateBounded(const QByteArray &in, QByteArray &out, int limit)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    out.resize(limit);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(limit);
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

} // namespace

QHash<QString, QString> ReadPngTextChunks(QIODevice &device)
{
    // Thumbnail keys are short; a text chunk larger than this is skipped, never read into memory.
    constexpr quint32 MaxTextChunk = 64 * 1024;
    constexpr int MaxChunks = 4096;
    QHash<QString, QString> texts;
    const QByteArray signature = device.read(8);
    if (signature != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return {};
    for (int n = 0; n < MaxChunks; ++n) {
        const QByteArray head = device.read(8);
        if (head.size() != 8)
            return {};
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (length > 0x7fffffffu)
            return {};
        if (type == "IDAT" || type == "IEND")
            return texts;
        const qint64 next = device.pos() + qint64(length) + 4; // data and CRC
        if (device.size() > 0 && next > device.size())
            return {};
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && length <= MaxTextChunk) {
            const QByteArray data = device.read(length);
            if (data.size() != int(length))
                return {};
            const int nul = data.indexOf('\0');
            if (nul > 0 && type == "tEXt") {
                texts.insert(QString::fromLatin1(data.left(nul)), QString::fromLatin1(data.mid(nul + 1)));
            } else if (nul > 0 && type == "zTXt" && data.size() >= nul + 2 && data.at(nul + 1) == 0) {
                QByteArray text;
                if (inflateBounded(data.mid(nul + 2), text, MaxTextChunk))
                    texts.insert(QString::fromLatin1(data.left(nul)), QString::fromLatin1(text));
            } else if (nul > 0 && type == "iTXt" && data.size() >= nul + 3) {
                const bool compressed = data.at(nul + 1) != 0;
                const int lang = data.indexOf('\0', nul + 3);
                const int translated = lang < 0 ? -1 : data.indexOf('\0', lang + 1);
                QByteArray text = translated < 0 ? QByteArray() : data.mid(translated + 1);
                if (translated >= 0 && (!compressed || inflateBounded(data.mid(translated + 1), text, MaxTextChunk)))
                    texts.insert(QString::fromLatin1(data.left(nul)), QString::fromUtf8(text));
            }
        }
        if (!device.seek(next))
            return {};
    }
    return {};
}

QHash<QString, QString> ReadPngTextChunks(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ReadPngTextChunks(buffer);
}

QImage ReadCachedThumbnail(const QString &filePath, const QSize &wanted)
{
    struct stat st {};
    if (wanted.isEmpty() || !regularFileStatus(filePath, st))
        return {};
    const QString uri = QString::fromLatin1(fileUri(filePath));
    const qint64 mtime = qint64(st.st_mtim.tv_sec);
    const int first = cacheSideFor(wanted);
    // The fitting size and the next larger one; most files have neither, so no cache, no probing.
    int tried = 0;
    for (const CacheSize &c : CacheSizes) {
        if ((first == 0 ? c.side != 1024 : c.side < first) || tried++ >= 2)
            continue;
        if (tried == 1 && !QFileInfo(QFileInfo(ThumbnailCachePath(filePath, c.side)).path()).isDir())
            continue;
        QFile file(ThumbnailCachePath(filePath, c.side));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QHash<QString, QString> texts = ReadPngTextChunks(file);
        bool numeric = false;
        const double cachedTime = texts.value(QStringLiteral("Thumb::MTime")).toDouble(&numeric);
        if (texts.value(QStringLiteral("Thumb::URI")) != uri || !numeric || qint64(std::floor(cachedTime)) != mtime ||
            isOutdatedOwnThumbnail(texts.value(QStringLiteral("Software"))))
            continue;
        file.seek(0);
        QImageReader reader(&file, "png");
        const QImage image = reader.read();
        if (!image.isNull())
            return fitted(image, wanted);
    }
    return {};
}

bool WriteCachedThumbnail(const QString &filePath, const QImage &source, const QSize &wanted)
{
    const int side = cacheSideFor(wanted);
    if (side == 0 || source.isNull() || (source.width() <= side && source.height() <= side))
        return false;
    return storeInCache(filePath, fitted(source, QSize(side, side)), side, source.size());
}

bool ExtractShellThumbnail(const QString &Path, TThumbRequestFormats &Formats)
{
    const QSize wanted(Formats.Width, Formats.Height);
    if (Path.isEmpty() || wanted.isEmpty())
        return false;
    if (store(Formats, ReadCachedThumbnail(Path, wanted)))
        return true;
    if (extensionOf(Path) == QLatin1String("pdf")) {
        const int side = cacheSideFor(wanted);
        const QImage page = renderPdfFirstPage(Path, side ? side : qMax(wanted.width(), wanted.height()));
        if (page.isNull())
            return false;
        if (side)
            storeInCache(Path, fitted(page, QSize(side, side)), side, QSize());
        return store(Formats, fitted(page, wanted));
    }
    // Asked again accepting icons: the item's icon stands in. Theme icons are drawn on the GUI
    // thread only; elsewhere those already drawn at this size, and icon files, are given.
    if (Formats.AllowIcon) {
        auto &icons = IconRegistry::instance();
        return store(Formats, icons.image(icons.indexOfPath(Path), qMin(wanted.width(), wanted.height())));
    }
    return false;
}

bool ExtractThumbnailFromPath(const QString &Path, TThumbRequestFormats &Formats, const QString &Unused)
{
    Q_UNUSED(Unused);
    return ExtractShellThumbnail(absolutePath(Path), Formats);
}

bool ExtractImageFileThumbnail(const QString &Path, QString &SizeText, TThumbRequestFormats &Formats)
{
    const QSize wanted(Formats.Width, Formats.Height);
    struct stat st {};
    if (wanted.isEmpty() || !regularFileStatus(Path, st))
        return false;
    const QString ext = extensionOf(Path);
    if (ext == QLatin1String("ico"))
        return false; // an icon file's picture is its icon, which the desktop's step gives
    if (!isSvgOrQoiExtension(ext) && !isDrawingExtension(ext) && !IsImageExtension(ext) &&
        !std::binary_search(WICExtensions().begin(), WICExtensions().end(), ext))
        return false;
    try {
        // Decode at the cache size when the picture is larger, so the desktop's cache gains it too.
        const int side = cacheSideFor(wanted);
        QSize source;
        QImage picture = readOwnPicture(Path, ext, side ? QSize(side, side) : wanted, source);
        if (picture.isNull())
            return false;
        SizeText = QStringLiteral("%1 x %2").arg(source.width()).arg(source.height());
        if (side && (source.width() > side || source.height() > side))
            storeInCache(Path, picture, side, source);
        const QSize final = ThumbnailFitSize(source, wanted);
        if (final.isValid() && picture.size() != final)
            picture = picture.scaled(final, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return store(Formats, fitted(picture, wanted));
    } catch (const std::exception &e) {
        qCDebug(lcThumbs) << "cannot read" << Path << e.what();
        return false;
    }
}

bool BuildThumbnail(const PIDL &FullPIDL, const QString &Path, TThumbRequestFormats &Formats)
{
    Q_UNUSED(FullPIDL);
    if (Formats.Width <= 0 || Formats.Height <= 0)
        return false;
    try {
        QImage bitmap;
        if (GetPluginThumbnail(Path, bitmap, Formats.Height, Formats.Width))
            return store(Formats, bitmap);
    } catch (...) {
    }
    const bool allowIcon = Formats.AllowIcon;
    Formats.AllowIcon = false;
    QString sizeText;
    bool ok = false;
    switch (CurrentIExtractPrior()) {
    case 0:
        ok = ExtractShellThumbnail(Path, Formats) || ExtractImageFileThumbnail(Path, sizeText, Formats);
        break;
    case 1:
        ok = ExtractImageFileThumbnail(Path, sizeText, Formats) || ExtractShellThumbnail(Path, Formats);
        break;
    case 2:
        ok = ExtractImageFileThumbnail(Path, sizeText, Formats);
        break;
    default:
        break;
    }
    if (!ok && allowIcon) {
        Formats.AllowIcon = true;
        ok = ExtractShellThumbnail(Path, Formats);
    }
    return ok;
}

bool BuildPIDLThumbnail(const PIDL &FullPIDL, TThumbRequestFormats &Formats)
{
    QString path;
    if (!FullPIDL.isNull())
        ShellFolder::resolve(FullPIDL, &path);
    return BuildThumbnail(FullPIDL, path, Formats);
}

bool BuildItemThumbnail(TFSItem &Item)
{
    return BuildPIDLThumbnail(Item.FullID(), Item.Extras().ThumbRqstFrmt);
}

} // namespace qb
