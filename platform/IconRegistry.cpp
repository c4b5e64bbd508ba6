// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide icon registry over the freedesktop icon theme and icon files.
#include "platform/IconRegistry.h"
#include "platform/ImageFileFormat.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IconThemeCache.h"
#include "platform/IniDocument.h"
#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QApplication>
#include <QImageReader>
#include <QStyle>
#include <QStyleOption>
#include <QMap>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace qb {

namespace {

// Theme names of the fixed entries, each followed by its generic fallbacks.
const QStringList &fixedNames(int index)
{
    static const QVector<QStringList> names = {
        {"application-x-generic", "unknown", "text-x-generic"},
        {"text-x-generic", "x-office-document"},
        {"application-x-executable", "application-x-generic"},
        {"folder"},
        {"folder-open", "folder"},
        {"drive-removable-media", "drive-harddisk"},
        {"drive-harddisk"},
        {"drive-optical", "media-optical", "drive-harddisk"},
        {"folder-remote", "network-server"},
        {"computer"},
        {"network-workgroup", "network-server"},
        {"user-trash"},
        {"user-trash-full", "user-trash"},
        {"user-home", "folder"},
        {"user-desktop", "folder"},
        {"emblem-symbolic-link", "insert-link"},
    };
    return names.at(index);
}

bool onGuiThread()
{
    auto *app = QCoreApplication::instance();
    return qobject_cast<QGuiApplication *>(app) && QThread::currentThread() == app->thread();
}

// Offscreen and minimal sessions may name no theme, or one without the basic icons: fall back to
// the freedesktop default themes that the program's packages install.
void ensureIconTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // hicolor holds applications' icons only, never a folder's: without a desktop theme of its
    // own, Adwaita is taken at once (asking hicolor first would read its large index for nothing).
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor") || !QIcon::hasThemeIcon(QStringLiteral("folder")))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QString normalExtension(const QString &extension)
{
    return extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
}

QImage fitOnSquare(const QImage &source, int size)
{
    if (source.isNull())
        return {};
    QImage scaled = source;
    if (source.width() > size || source.height() > size)
        scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return out;
}

// One folder of an icon theme, as the theme's index.theme describes it.
struct ThemeIconFolder {
    QString theme; // the copy of the theme it is in
    QByteArray name; // as the theme's index names it, relative to the theme
    QString path;
    int size = 0;
    int minSize = 0, maxSize = 0; // the sizes a scalable folder serves
    bool scalable = false;
};

struct IconThemeIndex {
    std::vector<ThemeIconFolder> folders; // of every copy of the theme along the search paths
    QStringList inherits;
};

// The theme's folders, read once from its index.theme files. GUI thread.
const IconThemeIndex &iconThemeIndex(const QString &theme)
{
    static QHash<QString, IconThemeIndex> read;
    if (auto it = read.constFind(theme); it != read.constEnd())
        return *it;
    IconThemeIndex index;
    for (const QString &root : QIcon::themeSearchPaths()) {
        const QString base = root + u'/' + theme;
        const IniDocument ini(base + QStringLiteral("/index.theme"));
        const QString section = QStringLiteral("Icon Theme");
        for (const QString &dir : ini.readString(section, QStringLiteral("Directories")).split(u',', Qt::SkipEmptyParts)) {
            const QString d = dir.trimmed();
            ThemeIconFolder f;
            f.theme = base;
            f.name = d.toUtf8();
            f.path = base + u'/' + d;
            f.size = ini.readInteger(d, QStringLiteral("Size"), 0);
            f.scalable = ini.readString(d, QStringLiteral("Type")).compare(u"Scalable", Qt::CaseInsensitive) == 0;
            f.minSize = ini.readInteger(d, QStringLiteral("MinSize"), f.size);
            f.maxSize = ini.readInteger(d, QStringLiteral("MaxSize"), f.size);
            if (f.size > 0 && (ini.readInteger(d, QStringLiteral("Scale"), 1) == 1))
                index.folders.push_back(f);
        }
        if (index.inherits.isEmpty())
            index.inherits = ini.readString(section, QStringLiteral("Inherits")).split(u',', Qt::SkipEmptyParts);
    }
    return *read.insert(theme, index);
}

// The themes in the order of the lookup: the current theme, the themes it inherits (breadth
// first), the fallback theme and hicolor. hicolor inherits nothing: its large index is read only
// when its folders are searched. GUI thread.
QStringList themeLookupOrder()
{
    QStringList themes{QIcon::themeName()};
    const QString hicolor = QStringLiteral("hicolor");
    for (qsizetype t = 0; t < themes.size(); ++t)
        if (themes[t] != hicolor)
            for (const QString &parent : iconThemeIndex(themes[t]).inherits)
                if (!themes.contains(parent.trimmed()))
                    themes << parent.trimmed();
    for (const QString &extra : {QIcon::fallbackThemeName(), hicolor})
        if (!extra.isEmpty() && !themes.contains(extra))
            themes << extra;
    return themes;
}

// The themes of the lookup, each with the icon caches of its copies along the search paths.
// `cached` is false where a copy has no valid cache. GUI thread.
struct ThemeLookupChain {
    QString key; // what it was made for: the themes' names and the search paths
    std::vector<std::unique_ptr<IconThemeCache>> caches;
    QHash<QString, const IconThemeCache *> byFolder; // the cache of each copy of a theme
    bool cached = true;
};

const ThemeLookupChain &themeLookupChain()
{
    static ThemeLookupChain chain;
    const QStringList paths = QIcon::themeSearchPaths();
    const QString key = QIcon::themeName() + u'\n' + QIcon::fallbackThemeName() + u'\n' + paths.join(u'\n');
    if (chain.key == key)
        return chain;
    chain = {};
    chain.key = key;
    for (const QString &theme : themeLookupOrder())
        for (const QString &root : paths) {
            const QString folder = root + u'/' + theme;
            if (root.startsWith(u':') || !QFileInfo(folder).isDir())
                continue;
            auto cache = std::make_unique<IconThemeCache>(folder);
            chain.cached = chain.cached && cache->valid();
            chain.byFolder.insert(folder, cache.get());
            chain.caches.push_back(std::move(cache));
        }
    return chain;
}

// ThemeIconNameForm, and whether the themes' caches told it (`told`): where a copy of a theme has
// no valid cache, `name` itself is returned for the theme's own lookup to find out.
QString themeIconNameForm(const QString &name, bool &told)
{
    const ThemeLookupChain &chain = themeLookupChain();
    told = chain.cached && !chain.caches.empty();
    if (!told)
        return name; // what the caches cannot tell, the theme lookup finds out
    for (QString form = name; !form.isEmpty(); form.truncate(qMax(0, form.lastIndexOf(u'-')))) {
        const QByteArray utf8 = form.toUtf8();
        for (const auto &cache : chain.caches)
            if (cache->holds(utf8))
                return form;
    }
    // The lookup's last resort: a file of the name itself in the folders of unthemed icons.
    for (const QString &folder : QIcon::fallbackSearchPaths())
        for (const char *ext : {".png", ".svg", ".xpm"})
            if (QFileInfo::exists(folder + u'/' + name + QLatin1String(ext)))
                return name;
    return {};
}

} // namespace

QString ThemeIconNameForm(const QString &name)
{
    bool told = false;
    return themeIconNameForm(name, told);
}

namespace
{

// The file of the theme icon `name` that draws best at `size` pixels: one made for the size, else
// the smallest larger one, else the largest; searched through the current theme, the themes it
// inherits, the fallback theme and hicolor, as the theme's own lookup does. Empty when none holds
// it as a PNG or SVG file. GUI thread.
QString findThemeIconFile(const QString &name, int size)
{
    const ThemeLookupChain &chain = themeLookupChain();
    const QByteArray utf8 = name.toUtf8();
    for (const QString &theme : themeLookupOrder()) {
        std::vector<ThemeIconFolder> folders = iconThemeIndex(theme).folders;
        // Made for the size first, then the larger folders from the smallest, then the smaller
        // ones from the largest: a picture is drawn down rather than blown up.
        auto rank = [size](const ThemeIconFolder &f) {
            if (f.scalable ? (f.minSize <= size && size <= f.maxSize) : f.size == size)
                return 0;
            return f.size > size ? f.size - size : 100000 + size - f.size;
        };
        std::stable_sort(folders.begin(), folders.end(),
                         [&rank](const ThemeIconFolder &a, const ThemeIconFolder &b) { return rank(a) < rank(b); });
        // Where a copy of the theme has a valid cache, the cache tells the folders that hold the
        // name: none of its folders is searched for the file.
        QHash<QString, QList<IconThemeCache::Image>> held;
        for (const ThemeIconFolder &f : folders) {
            if (const IconThemeCache *cache = chain.byFolder.value(f.theme); cache && cache->valid()) {
                auto images = held.find(f.theme);
                if (images == held.end())
                    images = held.insert(f.theme, cache->images(utf8));
                for (const IconThemeCache::Image &image : std::as_const(*images))
                    if (image.folder == f.name && (image.png || image.svg))
                        return f.path + u'/' + name + QLatin1String(image.png ? ".png" : ".svg");
                continue;
            }
            for (const char *ext : {".png", ".svg"}) {
                const QString file = f.path + u'/' + name + QLatin1String(ext);
                if (QFileInfo::exists(file))
                    return file;
            }
        }
    }
    return {};
}

// findThemeIconFile, each answer kept: a name drawn again (by another icon of the same name, at
// the same size) is not looked for through every folder of every theme again. GUI thread.
QString themeIconFile(const QString &name, int size)
{
    static QHash<QString, QString> found;
    const QString key = QIcon::themeName() + u'\n' + name + u'\n' + QString::number(size);
    if (auto it = found.constFind(key); it != found.constEnd())
        return *it;
    return *found.insert(key, findThemeIconFile(name, size));
}

// The picture of an icon or image file, `size` pixels square (an SVG drawn at that size).
QImage readIconFile(QIODevice &device, int imageNumber, int size)
{
    QImageReader reader(&device);
    nameImageFormat(reader, device);
    if (imageNumber > 0)
        reader.jumpToImage(imageNumber);
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(size, size));
    return fitOnSquare(reader.read(), size);
}

// The drawing of a theme's icon file at `size`, each made once: entries of other names that
// come to the same file (a type's icon and the generic document it falls back to) share it,
// and a large file (often of 512 pixels) is read once. GUI thread.
QImage drawnThemeIconFile(const QString &path, int size)
{
    static QHash<QString, QImage> drawn;
    const QString key = path + u'\n' + QString::number(size);
    if (auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QImage img = readIconFile(file, 0, size);
    if (!img.isNull())
        drawn.insert(key, img);
    return img;
}

// The program icon's renderings by size. Each file is read only when a window first draws that
// size: a role that shows no window reads none, and none is read as the process starts (QIcon's
// own engine would read every file, and look over the image plug-ins, as the icon is made).
class ProgramIconRenderings final : public QIconEngine
{
public:
    explicit ProgramIconRenderings(QMap<int, QString> files) : m_files(std::move(files)) {}

    QIconEngine *clone() const override { return new ProgramIconRenderings(*this); }

    // The sizes a window offers its desktop (X11 hands each to the window manager with every
    // window): those of title bars and task switchers. A larger one is read when drawn.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> out;
        for (int size : m_files.keys())
            if (size <= 64)
                out << QSize(size, size);
        return out;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The smallest rendering that is large enough, else the largest one.
        auto file = m_files.lowerBound(qMax(size.width(), size.height()));
        if (file == m_files.end())
            --file;
        QPixmap &read = m_read[file.key()];
        if (read.isNull()) {
            // Read as PNG alone: guessing the format would load every image-format plug-in.
            QImageReader reader(file.value(), "png");
            reader.setAutoDetectImageFormat(false);
            read = QPixmap::fromImage(reader.read());
        }
        if (read.isNull() || read.size() == size)
            return read;
        return read.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

private:
    QMap<int, QString> m_files;
    QMap<int, QPixmap> m_read;
};

} // namespace

void EnsureIconTheme()
{
    // Without a desktop's platform theme (offscreen) Qt looks for themes in its resources only:
    // the system's icon folders are where a desktop session would look.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir : QStandardPaths::locateAll(
             QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!paths.contains(dir) && !paths.contains(dir + u'/'))
            paths << dir;
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
    ensureIconTheme();
}

QIcon ProgramIcon()
{
    // The PNG renderings in the hicolor folder of the tree the program runs from (installed, or
    // the build's). The desktop's own lookup of the name serves its menus and docks.
    static const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256}; // as desktop/CMakeLists.txt renders them
    const QString name = QLatin1String(ProgramIconName);
    const QString hicolor = QDir::cleanPath(appDir() + QStringLiteral("../share/icons/hicolor"));
    QMap<int, QString> renderings;
    for (int size : sizes) {
        const QString png = QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor).arg(size).arg(name);
        if (QFileInfo::exists(png))
            renderings.insert(size, png);
    }
    if (!renderings.isEmpty())
        return QIcon(new ProgramIconRenderings(std::move(renderings)));
    // A copy of the program folder alone: the SVG among its resources.
    for (const QString &dir : resourceDirs(QStringLiteral("Icons")))
        if (QFileInfo::exists(dir + name + QStringLiteral(".svg")))
            return QIcon(dir + name + QStringLiteral(".svg"));
    return QIcon::fromTheme(name);
}

namespace {

// A theme icon whose pictures are read from the theme's own files by their format (see
// imageFormatOfContent), each size when first drawn. Qt's engine reads a theme PNG by offering it to
// every image-format plug-in first, which maps them all as the first toolbar is drawn. A size
// for which the theme has no PNG or SVG file under the name is drawn by QIcon::fromTheme, with
// its fallbacks by shorter names, then by the fallback icon.
class ThemeFileIcon final : public QIconEngine
{
public:
    ThemeFileIcon(const QString &name, const QIcon &fallback) : m_name(name), m_fallback(fallback) {}

    QIconEngine *clone() const override { return new ThemeFileIcon(*this); }
    QString key() const override { return QStringLiteral("ThemeFileIcon"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return m_fallback.isNull() && !themeHolds(); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return (theme().isNull() ? m_fallback : theme()).availableSizes(mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return (theme().isNull() ? m_fallback : theme()).actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = qMax(size.width(), size.height());
        auto read = m_read.find(side);
        if (read == m_read.end()) {
            QPixmap picture;
            // A name the theme does not know is not looked for through its folders.
            if (const QString path = themeHolds() ? themeIconFile(m_name, side) : QString(); !path.isEmpty()) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    picture = QPixmap::fromImage(readIconFile(file, 0, side));
            }
            read = m_read.insert(side, picture);
        }
        if (read->isNull())
            return theme().isNull() ? m_fallback.pixmap(size, mode, state) : theme().pixmap(size, mode, state);
        const QPixmap drawn = m_name.endsWith(QLatin1String("-symbolic")) ? inTextColour(*read) : *read;
        if (mode == QIcon::Normal || mode == QIcon::Active)
            return drawn;
        return generated(drawn, mode);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

private:
    // A symbolic icon is a shape meant to take the colour of the text around it (the themes draw
    // it dark grey, which hardly shows on a dark skin's bars and menus): the application's text
    // colour, which the skin sets.
    QPixmap inTextColour(const QPixmap &shape)
    {
        const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
        const QPair<qint64, QRgb> key(shape.cacheKey(), text.rgba());
        if (auto it = m_tinted.constFind(key); it != m_tinted.cend())
            return *it;
        QImage image = shape.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), text);
        painter.end();
        return *m_tinted.insert(key, QPixmap::fromImage(image));
    }

    // The disabled (or selected) look of a picture, made by the style from the application's
    // palette once per picture and mode while the palette lasts: a disabled button is drawn again
    // at each paint.
    QPixmap generated(const QPixmap &drawn, QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        if (palette.cacheKey() != m_generatedPalette) {
            m_generated.clear(); // the looks of the palette before (a skin chosen since)
            m_generatedPalette = palette.cacheKey();
        }
        const GeneratedKey key{drawn.cacheKey(), mode};
        if (auto it = m_generated.constFind(key); it != m_generated.cend())
            return *it;
        QStyleOption option;
        option.palette = palette;
        return *m_generated.insert(key, QApplication::style()->generatedIconPixmap(mode, drawn, &option));
    }

    // Whether the theme has a picture of the name: told by the themes' caches where they are
    // valid, without the theme's own lookup (its first use reads every theme's index, and each
    // name is then looked for through the folders), else by that lookup.
    bool themeHolds()
    {
        lookForm();
        return m_formTold ? !m_form.isEmpty() : !theme().isNull();
    }

    // The theme's own icon of the name, looked up when first asked about.
    const QIcon &theme()
    {
        if (!m_themeLooked) {
            lookForm();
            if (!m_form.isEmpty())
                m_theme = QIcon::fromTheme(m_form);
            m_themeLooked = true;
        }
        return m_theme;
    }

    void lookForm()
    {
        if (!m_formLooked) {
            m_form = themeIconNameForm(m_name, m_formTold);
            m_formLooked = true;
        }
    }

    QString m_name;
    QIcon m_fallback;
    QIcon m_theme;
    QString m_form; // the name's form the theme holds, empty where it holds none
    bool m_formLooked = false, m_formTold = false, m_themeLooked = false; // told: by the caches
    QHash<int, QPixmap> m_read; // by side in pixels; null where the theme has no file of its own
    QHash<QPair<qint64, QRgb>, QPixmap> m_tinted; // by shape and colour
    struct GeneratedKey {
        qint64 Picture;
        QIcon::Mode Mode;
        bool operator==(const GeneratedKey &) const = default;
        friend size_t qHash(const GeneratedKey &k, size_t seed = 0) { return qHashMulti(seed, k.Picture, int(k.Mode)); }
    };
    QHash<GeneratedKey, QPixmap> m_generated;
    qint64 m_generatedPalette = 0;
};

} // namespace

QIcon ThemeIcon(const QString &name, const QIcon &fallback)
{
    // One icon per name (and fallback) in the current theme: the actions of a family, the
    // buttons and menus that show them share its lookup and the pictures it has read.
    // Never freed: a static's destructor would free the pictures after the application object.
    static auto *made = new QHash<QString, QIcon>;
    static QString madeTheme;
    static QStringList madeSearchPaths;
    if (QIcon::themeName() != madeTheme || QIcon::themeSearchPaths() != madeSearchPaths) {
        made->clear(); // another theme, or the same name found elsewhere
        madeTheme = QIcon::themeName();
        madeSearchPaths = QIcon::themeSearchPaths();
    }
    const QString key = name + u'\n' + QString::number(fallback.cacheKey());
    if (auto it = made->constFind(key); it != made->cend())
        return *it;
    return *made->insert(key, QIcon(new ThemeFileIcon(name, fallback)));
}

IconRegistry &IconRegistry::instance()
{
    static IconRegistry registry;
    return registry;
}

IconRegistry::IconRegistry()
{
    for (int i = 0; i < FixedCount; ++i)
        addEntryLocked(QStringLiteral("n:") + fixedNames(i).join(QLatin1Char(';')), Entry{fixedNames(i), {}, 0});
}

int IconRegistry::addEntryLocked(const QString &key, Entry entry)
{
    const int index = int(m_entries.size());
    m_entries.append(std::move(entry));
    m_byKey.insert(key, index);
    return index;
}

int IconRegistry::indexOfIconNames(const QStringList &names)
{
    if (names.isEmpty())
        return UnknownFile;
    const QString key = QStringLiteral("n:") + names.join(QLatin1Char(';'));
    QMutexLocker lock(&m_lock);
    if (auto it = m_byKey.constFind(key); it != m_byKey.constEnd())
        return *it;
    QStringList withFallback = names;
    if (!withFallback.contains(fixedNames(UnknownFile).first()))
        withFallback << fixedNames(UnknownFile);
    return addEntryLocked(key, Entry{withFallback, {}, 0});
}

int IconRegistry::indexOfIconFile(const QString &path, int imageNumber)
{
    const QString absolute = path.startsWith(QLatin1Char('/')) ? QDir::cleanPath(path)
                                                              : QDir::cleanPath(currentFolder() + QLatin1Char('/') + path);
    const QString key = QStringLiteral("f:%1#%2").arg(absolute).arg(imageNumber);
    {
        QMutexLocker lock(&m_lock);
        if (auto it = m_byKey.constFind(key); it != m_byKey.constEnd())
            return *it;
    }
    QFile file;
    if (!openFileForReading(file, absolute))
        return -1;
    QImageReader reader(&file);
    nameImageFormat(reader, file);
    if (imageNumber < 0 || !reader.canRead())
        return -1;
    const int images = reader.imageCount();
    if (imageNumber >= qMax(images, 1))
        return -1;
    QMutexLocker lock(&m_lock);
    if (auto it = m_byKey.constFind(key); it != m_byKey.constEnd())
        return *it;
    return addEntryLocked(key, Entry{{}, absolute, imageNumber});
}

int IconRegistry::indexOfMimeType(const QMimeType &type)
{
    if (!type.isValid())
        return UnknownFile;
    const QString key = QStringLiteral("m:") + type.name();
    {
        QMutexLocker lock(&m_lock);
        if (auto it = m_byKey.constFind(key); it != m_byKey.constEnd())
            return *it;
    }
    int index;
    if (type.inherits(QStringLiteral("inode/directory")))
        index = ClosedFolder;
    else if (type.name() == QLatin1String("application/octet-stream"))
        index = UnknownFile;
    else
        index = indexOfIconNames({type.iconName(), type.genericIconName()});
    QMutexLocker lock(&m_lock);
    m_byKey.insert(key, index);
    return index;
}

int IconRegistry::indexOfMimeName(const QString &mimeName)
{
    return indexOfMimeType(QMimeDatabase().mimeTypeForName(mimeName));
}

int IconRegistry::indexOfExtension(const QString &extension)
{
    const QString ext = normalExtension(extension);
    if (ext.isEmpty())
        return UnknownFile;
    const QString key = QStringLiteral("e:") + ext;
    {
        QMutexLocker lock(&m_lock);
        if (auto it = m_byKey.constFind(key); it != m_byKey.constEnd())
            return *it;
    }
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + ext);
    const int index = types.isEmpty() ? int(UnknownFile) : indexOfMimeType(types.first());
    QMutexLocker lock(&m_lock);
    m_byKey.insert(key, index);
    return index;
}

QString IconRegistry::typeNameOfExtension(const QString &extension)
{
    const QString ext = normalExtension(extension);
    {
        QMutexLocker lock(&m_lock);
        if (auto it = m_typeName.constFind(ext); it != m_typeName.constEnd())
            return *it;
    }
    QString name;
    if (!ext.isEmpty()) {
        const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + ext);
        if (!types.isEmpty())
            name = types.first().comment();
    }
    if (name.isEmpty())
        name = ext.isEmpty() ? QStringLiteral("File") : ext.toUpper() + QStringLiteral(" File");
    QMutexLocker lock(&m_lock);
    m_typeName.insert(ext, name);
    return name;
}

QString IconRegistry::desktopFileIconName(const QString &desktopFilePath)
{
    QFile file;
    if (!openFileForReading(file, desktopFilePath))
        return {};
    bool inEntry = false;
    // Desktop files are small; a bound keeps a huge file named *.desktop from being read whole.
    for (int lines = 0; lines < 2000 && !file.atEnd(); ++lines) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.startsWith("Icon")) {
            const int eq = line.indexOf('=');
            if (eq > 0 && line.left(eq).trimmed() == "Icon")
                return QString::fromUtf8(line.mid(eq + 1).trimmed());
        }
    }
    return {};
}

int IconRegistry::indexOfPath(const QString &path)
{
    if (isFolderPath(path)) {
        const QString clean = QDir::cleanPath(path);
        if (clean == homeFolder())
            return HomeFolder;
        if (clean == QLatin1String("/"))
            return HardDrive;
        return ClosedFolder;
    }
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    if (ext == QLatin1String("desktop")) {
        const QString icon = desktopFileIconName(path);
        if (QDir::isAbsolutePath(icon)) {
            const int index = indexOfIconFile(icon);
            if (index >= 0)
                return index;
        } else if (!icon.isEmpty() && !icon.contains(QLatin1Char('/'))) {
            return indexOfIconNames({icon});
        }
    }
    const bool executable = isExecutableFile(path);
    if (!ext.isEmpty() && !executable)
        return indexOfExtension(ext);
    const QMimeType type = mimeTypeOfPath(path);
    if (type.name() == QLatin1String("application/octet-stream") && executable)
        return Application;
    return indexOfMimeType(type);
}

int IconRegistry::count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_entries.size());
}

QStringList IconRegistry::iconNames(int index) const
{
    QMutexLocker lock(&m_lock);
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).names : QStringList();
}

QImage IconRegistry::image(int index, int size)
{
    if (size <= 0)
        return {};
    const quint64 key = (quint64(quint32(index)) << 16) | quint64(size & 0xffff);
    Entry entry;
    {
        QMutexLocker lock(&m_lock);
        if (index < 0 || index >= m_entries.size())
            return {};
        if (auto it = m_images.constFind(key); it != m_images.constEnd())
            return *it;
        entry = m_entries.at(index);
    }
    if (!entry.names.isEmpty() && !onGuiThread())
        return {};
    const QImage drawn = drawEntry(entry, index, size);
    QMutexLocker lock(&m_lock);
    m_images.insert(key, drawn);
    return drawn;
}

QImage IconRegistry::drawEntry(const Entry &entry, int index, int size) const
{
    if (!entry.file.isEmpty()) {
        QFile file;
        if (!openFileForReading(file, entry.file))
            return drawStandIn(UnknownFile, size);
        const QImage img = readIconFile(file, entry.imageNumber, size);
        return img.isNull() ? drawStandIn(UnknownFile, size) : img;
    }
    ensureIconTheme();
    for (const QString &name : entry.names) {
        bool told = false;
        const QString form = themeIconNameForm(name, told);
        if (form.isEmpty())
            continue;
        // Where the themes' caches told the form, the theme's own lookup is asked only when no
        // file of the form can be read.
        QIcon icon;
        if (!told && (icon = QIcon::fromTheme(form)).isNull())
            continue;
        // A size the theme lacks is drawn from its next larger file, often of 512 pixels (a
        // megabyte), which QIcon would keep in the pixmap cache long after: the file is read here
        // instead, and only the drawing is kept (a tenth of that at the thumbnails' usual size).
        if (const QString path = themeIconFile(form, size); !path.isEmpty())
            if (const QImage img = drawnThemeIconFile(path, size); !img.isNull())
                return img;
        if (told && (icon = QIcon::fromTheme(form)).isNull())
            continue;
        const QImage img = fitOnSquare(icon.pixmap(QSize(size, size), 1.0).toImage(), size);
        if (!img.isNull())
            return img;
    }
    return drawStandIn(index, size);
}

// A plain page or folder shape, for a theme that lacks even the generic icons.
QImage IconRegistry::drawStandIn(int index, int size)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, qMax(1, size / 16)));
    const qreal m = size / 8.0;
    if (index == ClosedFolder || index == OpenFolder || index == HomeFolder || index == DesktopFolder) {
        p.setBrush(QColor(0xe8, 0xc1, 0x5a));
        p.drawRect(QRectF(m, 2 * m, size - 2 * m, size - 3.5 * m));
    } else {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5 * m, m, size - 3 * m, size - 2 * m));
    }
    return out;
}

QPixmap IconRegistry::pixmap(int index, int size)
{
    return QPixmap::fromImage(image(index, size));
}

QIcon IconRegistry::icon(int index)
{
    QIcon result;
    for (int size : {16, 32, 48, 256})
        result.addPixmap(pixmap(index, size));
    return result;
}

} // namespace qb
