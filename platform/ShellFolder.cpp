// SPDX-License-Identifier: GPL-3.0-or-later
// The shell namespace of this system: desktop, home, Computer, Trash, Network and file-system folders.
#include "platform/ShellFolder.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qb {

// Presents the system as one tree of item id lists that starts at the desktop and leads through
// virtual folders, volumes and trash items to file-system entries. step() turns one item into a
// place and a path, resolveFrom() chains it over a list, and the methods that take a child id
// start from the folder's own place and path, resolve the child and switch on the place reached.
// Listings are handed to a sink that can stop them. Type names and icon names of files come from
// one MIME cache shared by the process.
const QString ComputerParsingName = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
const QString RecycleBinParsingName = QStringLiteral("::{645FF040-5081-101B-9F08-00AA002F954E}");
const QString NetworkParsingName = QStringLiteral("::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}");

namespace {

static const CatalogueTexts ShellFolderTexts{
    {"QBShellDesktop", "Desktop"},
    {"QBShellHome", "Home"},
    {"QBShellComputer", "Computer"},
    {"QBShellTrash", "Trash"},
    {"QBShellNetwork", "Network"},
    {"QBShellFileSystem", "File System"},
    {"QBShellSystemFolder", "System Folder"},
    {"QBShellLocalDisk", "Local Disk"},
    {"QBShellRemovableDisk", "Removable Disk"},
    {"QBShellNetworkDrive", "Network Drive"},
    {"QBShellFolderType", "Folder"},
    {"QBShellFileType", "File"},
    {"QBShellExtFileType", "%1 File"},
};

using Place = ShellFolder::Place;

// These names are stored inside KindVirtual items: virtualFolderPIDL() and the desktop listing
// write them and step() compares against them, so a changed name makes ids saved earlier
// unresolvable.
constexpr char VirtualHome[] = "home";
constexpr char VirtualComputer[] = "computer";
constexpr char VirtualTrash[] = "trash";
constexpr char VirtualNetwork[] = "network";

// Checked before a name is joined to a folder's path. Without the tests for "..", slashes and null
// bytes, one item could name something other than a direct entry of its folder.
bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// Accepts a path only when cleanPath() leaves it unchanged: "/mnt/usb" passes, while "/mnt/usb/"
// and "/mnt/../etc" do not.
bool isCleanAbsolute(const QByteArray &path)
{
    if (!path.startsWith('/') || path.contains('\0'))
        return false;
    const QString text = fileNameFromBytes(path);
    return QDir::cleanPath(text) == text;
}

// The test for a trailing slash is for the root: "/" and "etc" give "/etc", not "//etc".
QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString homeDirectory()
{
    return homeFolder();
}

// One step down the tree: the place and path of `item` inside (`place`, `path`).
bool step(Place &place, QString &path, const ItemIdList::Item &item)
{
    // The current place decides which kinds of item may follow, and place and path change only
    // when the item fits. For example, the virtual item "home" followed by the file-system item
    // "a" leads to Place::FileSystem with the path of "a" in the home directory.
    switch (place) {
    case Place::Desktop:
        if (item.kind == ItemIdList::KindVirtual) {
            if (item.name == VirtualHome) {
                place = Place::Home;
                path = homeDirectory();
            } else if (item.name == VirtualComputer) {
                // The path keeps its earlier value here: Computer, Trash and Network have no
                // single directory behind them, so the place has to be looked at before the path
                // is used.
                place = Place::Computer;
            } else if (item.name == VirtualTrash) {
                place = Place::Trash;
            } else if (item.name == VirtualNetwork) {
                place = Place::Network;
            } else {
                return false;
            }
            return true;
        }
        // Entries of the desktop directory have a kind of their own, which keeps a file named
        // "trash" apart from the virtual folder of that name.
        if (item.kind == ItemIdList::KindDesktopEntry && isPlainName(item.name)) {
            place = Place::FileSystem;
            path = joinPath(ShellFolder::desktopDirectory(), fileNameFromBytes(item.name));
            return true;
        }
        return false;
    case Place::Computer:
    case Place::Network:
        if (item.kind != ItemIdList::KindVolume || !isCleanAbsolute(item.name))
            return false;
        place = Place::Volume;
        path = fileNameFromBytes(item.name);
        return true;
    case Place::Trash:
        // A trash item carries its whole path, because each mounted file system can have a trash
        // directory. The "/files/" part is where the freedesktop.org trash layout keeps the
        // trashed files.
        if (item.kind != ItemIdList::KindTrashItem || !isCleanAbsolute(item.name) || !item.name.contains("/files/"))
            return false;
        place = Place::TrashItem;
        path = fileNameFromBytes(item.name);
        return true;
    case Place::Home:
    case Place::Volume:
    case Place::FileSystem:
    case Place::TrashItem:
        // Below a real directory each step is one plain name and leads to Place::FileSystem. An
        // entry inside a trashed folder is therefore no TrashItem, and shows its own name and
        // ordinary attributes.
        if (item.kind != ItemIdList::KindFileSystem || !isPlainName(item.name))
            return false;
        place = Place::FileSystem;
        path = joinPath(path, fileNameFromBytes(item.name));
        return true;
    case Place::Invalid:
        return false;
    }
    return false;
}

// A null list fails, while a list without items runs no step and leaves the start as it is. One
// item that does not fit clears both place and path, so that no half-resolved location is left for
// the caller.
bool resolveFrom(Place &place, QString &path, const PIDL &relative)
{
    if (relative.isNull())
        return false;
    for (const ItemIdList::Item &item : relative.items()) {
        if (!step(place, path, item)) {
            place = Place::Invalid;
            path.clear();
            return false;
        }
    }
    return true;
}

// Tells the places whose path names an entry of the file system. The desktop is not one of them,
// since the directory behind it holds just a part of its children.
bool isFileSystemPlace(Place p)
{
    return p == Place::Home || p == Place::Volume || p == Place::FileSystem || p == Place::TrashItem;
}

// These attributes are fixed, so asking for them touches no disk. Places that stand for a volume
// or an actual entry give 0 here; getAttributesOf() works those out itself.
quint32 virtualFolderAttributes(Place p)
{
    switch (p) {
    case Place::Desktop:
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_STORAGE | SFGAO_FILESYSTEM;
    case Place::Home:
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM | SFGAO_STORAGE
               | SFGAO_DROPTARGET | SFGAO_CANCOPY | SFGAO_CANLINK | SFGAO_HASPROPSHEET;
    case Place::Computer:
    case Place::Network:
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_CANLINK;
    case Place::Trash:
        return SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_CANLINK | SFGAO_HASPROPSHEET;
    default:
        return 0;
    }
}

QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

struct MimeInfo {
    QString name;
    QString comment;
    QStringList iconNames;
    bool known = false;
};

// Type facts per extension: shared-mime-info decides by name, the answer is kept per extension.
class MimeCache
{
public:
    // The type text of a symbolic link (its own, whatever it leads to).
    QString linkTypeName()
    {
        // Held during the database query as well, so the text is worked out once. "Link" is the
        // fallback when the type is unknown or has no comment.
        QMutexLocker lock(&m_mutex);
        if (m_linkType.isEmpty()) {
            const QMimeType t = m_db.mimeTypeForName(QStringLiteral("inode/symlink"));
            m_linkType = t.isValid() && !t.comment().isEmpty() ? capitalized(t.comment()) : QStringLiteral("Link");
        }
        return m_linkType;
    }

    MimeInfo lookup(const QString &fileName)
    {
        // One answer serves all names with the same key: after "a.txt" has been looked up, "b.TXT"
        // comes from the map.
        const QString key = cacheKey(fileName);
        if (!key.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            // The entry is copied out while the lock is held, because an insert by another thread
            // may move the map's contents.
            auto it = m_byKey.constFind(key);
            if (it != m_byKey.constEnd())
                return *it;
        }
        // A name without an extension is looked up by the type database only when one of its
        // patterns could match it (most such names match none, and the database serialises
        // every lookup).
        if (key.isEmpty() && !fileName.contains(QLatin1Char('.')) && !dotlessPatterns().match(fileName).hasMatch())
            return unknownInfo();
        // The database is asked without the lock, so a slow lookup does not hold up names already
        // in the map. Two threads may work out the same key at once; the later insert then
        // replaces an equal answer.
        MimeInfo info = compute(fileName);
        if (!key.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            m_byKey.insert(key, info);
        }
        return info;
    }

private:
    // The last extension, or the last two for compressed tar files; empty for names without
    // one (those match literal names such as "Makefile" and are not kept).
    static QString cacheKey(const QString &fileName)
    {
        // "photo.JPG" gives ".jpg", "src.tar.gz" gives ".tar.gz" and "v1.2.zip" gives ".zip". A
        // dot at the very start does not count, so ".bashrc" has no key and goes to the database
        // each time.
        const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
        if (dot <= 0)
            return {};
        // The dot found is at position 1 or later here, so the search never starts at -1, which Qt
        // would read as the last character.
        const int before = int(fileName.lastIndexOf(QLatin1Char('.'), dot - 1));
        if (before > 0 && fileName.mid(before + 1, dot - before - 1).compare(QLatin1String("tar"), Qt::CaseInsensitive) == 0)
            return fileName.mid(before).toLower();
        return fileName.mid(dot).toLower();
    }

    // The field "known" stays false, which makes typeNameOfFileName() build its text from the
    // extension.
    static MimeInfo unknownInfo()
    {
        MimeInfo info;
        info.name = QStringLiteral("application/octet-stream");
        info.iconNames = {QStringLiteral("application-octet-stream"), QStringLiteral("unknown")};
        return info;
    }

    // Every pattern of the type database that a name without a dot could match, as one
    // expression (matched without regard to case, so that it never says no where the database
    // would say yes).
    const QRegularExpression &dotlessPatterns()
    {
        // Built once, at the first dotless name. Other threads that arrive meanwhile wait, as C++
        // guarantees for the initialisation of a local static.
        static const QRegularExpression expression = [this] {
            QStringList alternatives;
            for (const QString &pattern : dotlessGlobs())
                alternatives << QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion);
            // With no alternatives the expression below would match the empty name; "(?!)" matches
            // nothing at all.
            if (alternatives.isEmpty())
                return QRegularExpression(QStringLiteral("(?!)"));
            // The alternatives were converted without anchors, so \A and \z tie the whole group to
            // the full name: the pattern "makefile" accepts "Makefile" but not "makefile2".
            QRegularExpression re(QStringLiteral("\\A(?:") + alternatives.join(QLatin1Char('|')) + QStringLiteral(")\\z"),
                                  QRegularExpression::CaseInsensitiveOption);
            re.optimize();
            return re;
        }();
        return expression;
    }

    // The patterns without a dot, read from shared-mime-info's glob lists ("weight:type:glob"
    // lines): asking the database for every type's patterns parses the XML of each type, a
    // tenth of a second. A pattern too many only sends a name to the database.
    QStringList dotlessGlobs()
    {
        QStringList patterns;
        const QStringList lists = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime/globs2"));
        for (const QString &path : lists) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QByteArray line = file.readLine().trimmed();
                if (line.isEmpty() || line.startsWith('#'))
                    continue;
                // A line such as "50:text/x-makefile:makefile" splits into three fields, and the
                // third is the pattern. Further fields are ignored, and patterns with a dot are of
                // no use here because the expression is tried on dotless names only.
                const QList<QByteArray> fields = line.split(':');
                if (fields.size() >= 3 && !fields[2].contains('.') && !fields[2].isEmpty())
                    patterns << QString::fromUtf8(fields[2]);
            }
        }
        // The slow way through the database is taken only when no glob list was found at all.
        if (!lists.isEmpty())
            return patterns;
        for (const QMimeType &type : m_db.allMimeTypes()) {
            for (const QString &pattern : type.globPatterns()) {
                if (!pattern.contains(QLatin1Char('.')))
                    patterns << pattern;
            }
        }
        return patterns;
    }

    MimeInfo compute(const QString &fileName)
    {
        // The lookup goes by the name alone, so the file need not exist. Where several types fit,
        // the first of the list is used.
        const QList<QMimeType> types = m_db.mimeTypesForFileName(fileName);
        MimeInfo info;
        if (types.isEmpty())
            return unknownInfo();
        const QMimeType &t = types.first();
        info.known = true;
        info.name = t.name();
        info.comment = capitalized(t.comment());
        info.iconNames = {t.iconName()};
        // The icon names run from the most specific to the most general, with "unknown" at the
        // end, so a caller can take the first one its theme has. A generic name equal to the first
        // is left out.
        if (!t.genericIconName().isEmpty() && t.genericIconName() != t.iconName())
            info.iconNames.append(t.genericIconName());
        info.iconNames.append(QStringLiteral("unknown"));
        return info;
    }

    // Guards m_linkType and m_byKey. The database is also used without it, which is possible
    // because QMimeDatabase is itself thread-safe.
    QMutex m_mutex;
    QMimeDatabase m_db;
    QString m_linkType;
    QHash<QString, MimeInfo> m_byKey;
};

MimeCache &mimeCache()
{
    static MimeCache cache;
    return cache;
}

// These files count as links by their name alone; attributesOfFindData() gives them SFGAO_LINK as
// it does for reparse points.
bool isLinkFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".url"), Qt::CaseInsensitive);
}

QStringList volumeIconNames(const QString &mountPoint)
{
    // Network is tested before removable, so a mount that is both gets the remote icon;
    // typeNameOf() keeps the same order.
    const MountEntry m = mountOf(mountPoint);
    if (m.isNetwork())
        return {QStringLiteral("folder-remote"), QStringLiteral("network-server")};
    if (m.isRemovable())
        return {QStringLiteral("drive-removable-media"), QStringLiteral("drive-harddisk")};
    return {QStringLiteral("drive-harddisk")};
}

// "/media/usb/DATA" is shown as "DATA". The root has nothing after its last slash and so needs a
// text of its own.
QString volumeDisplayName(const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return qbText(QStringLiteral("QBShellFileSystem"));
    return mountPoint.mid(mountPoint.lastIndexOf(QLatin1Char('/')) + 1);
}

// Volumes of Computer (browsable, not network) or of Network, one per mount point.
QList<MountEntry> volumesOf(Place folder)
{
    QList<MountEntry> result;
    for (const MountEntry &m : mountTable()) {
        // A network mount belongs to Network whether it is browsable or not, and is kept out of
        // Computer, so no mount shows up in both.
        const bool wanted = folder == Place::Network ? m.isNetwork() : (m.isBrowsable() && !m.isNetwork());
        if (!wanted)
            continue;
        // A later mount on the same point takes over the earlier one's position: mounts on A, B
        // and A again give the second A, then B.
        bool replaced = false;
        for (MountEntry &r : result) {
            if (r.mountPoint == m.mountPoint) {
                r = m; // the later mount hides the earlier one
                replaced = true;
            }
        }
        if (!replaced)
            result.append(m);
    }
    return result;
}

// The find data keep their defaults, so a sink has to rely on the id and the attributes of these
// items.
ShellEnumItem virtualItem(const QByteArray &name, Place place)
{
    ShellEnumItem item;
    item.childId = ItemIdList::ofItem(ItemIdList::KindVirtual, name);
    item.attributes = virtualFolderAttributes(place);
    return item;
}

// Each entry needs the flag of its own group: with SHCONTF_FOLDERS alone files are left out, with
// SHCONTF_NONFOLDERS alone folders are, and with neither flag nothing is wanted.
bool wantedByFlags(quint32 flags, quint32 attributes)
{
    const bool folder = attributes & SFGAO_FOLDER;
    return folder ? (flags & SHCONTF_FOLDERS) : (flags & SHCONTF_NONFOLDERS);
}

// Lists a file-system folder as children of `kind`.
HRESULT enumFileSystem(const QString &path, quint8 kind, quint32 flags,
                       const std::function<bool(const ShellEnumItem &)> &sink)
{
    // The same item is filled again for each entry, so a sink must copy what it wants to keep
    // beyond its call.
    ShellEnumItem item;
    const PIDL base = PIDL::desktop();
    const FolderReadResult r = readFolder(path, flags & SHCONTF_INCLUDEHIDDEN, [&](const FolderEntry &e) {
        item.attributes = attributesOfFindData(e.findData);
        if (!wantedByFlags(flags, item.attributes))
            return true;
        // The id carries the raw name, not a display text, because step() builds the path from it
        // again.
        item.childId = base.appended(kind, e.rawName);
        item.findData = e.findData;
        return sink(item);
    });
    return r.hr;
}

} // namespace

quint32 attributesOfFindData(const WIN32_FIND_DATAW &fd)
{
    // The start set allows each of the usual operations without looking at permissions. Callers
    // take away what does not apply to their place, as is done for trash items.
    quint32 a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE
                | SFGAO_HASPROPSHEET;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        a |= SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_STORAGE | SFGAO_DROPTARGET;
    else
        a |= SFGAO_STREAM;
    // The link bit is added to the folder or stream bits and does not replace them, so a link can
    // be a folder as well.
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || isLinkFileName(fd.cFileName))
        a |= SFGAO_LINK;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
        a |= SFGAO_HIDDEN | SFGAO_GHOSTED;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        a |= SFGAO_READONLY;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED)
        a |= SFGAO_ENCRYPTED;
    return a;
}

QString mimeTypeOfFileName(const QString &fileName)
{
    return mimeCache().lookup(fileName).name;
}

void PrepareTypeNames()
{
    // Loads the type database away from the calling thread, so that the first listing need not
    // wait for it. The name must contain a dot, since a dotless one can be answered without asking
    // the database. Nothing waits for the detached thread.
    std::thread([] {
        mimeCache().lookup(QStringLiteral("a.txt"));
    }).detach();
}

QString typeNameOfFileName(const QString &fileName, bool isFolder)
{
    if (isFolder)
        return qbText(QStringLiteral("QBShellFolderType"));
    const MimeInfo info = mimeCache().lookup(fileName);
    if (info.known && !info.comment.isEmpty())
        return info.comment;
    // Reached when the database has no text for the name. "data.xyz" becomes "XYZ File" in the
    // English text, while "data" and "data." have no extension to show and become plain "File".
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    if (dot < 0 || dot == fileName.size() - 1)
        return qbText(QStringLiteral("QBShellFileType"));
    return qbText(QStringLiteral("QBShellExtFileType")).arg(fileName.mid(dot + 1).toUpper());
}

QString typeNameOfSymbolicLink()
{
    return mimeCache().linkTypeName();
}

QStringList iconNamesOfFileName(const QString &fileName, bool isFolder, bool open)
{
    if (isFolder)
        return open ? QStringList{QStringLiteral("folder-open"), QStringLiteral("folder")} : QStringList{QStringLiteral("folder")};
    return mimeCache().lookup(fileName).iconNames;
}

// Resolves the list once and keeps the result for the life of the object. A list that does not
// resolve leaves Place::Invalid here; bind() is what turns that into an error code.
ShellFolder::ShellFolder(const PIDL &absolute) : m_pidl(absolute)
{
    m_place = resolve(absolute, &m_path);
}

ShellFolder::Place ShellFolder::resolve(const PIDL &absolute, QString *path)
{
    Place place = Place::Desktop;
    QString p;
    if (!resolveFrom(place, p, absolute))
        place = Place::Invalid;
    // A list without items leaves the path empty, so the directory behind the desktop is filled
    // in. Computer, Trash, Network and an invalid list give an empty path.
    if (path)
        *path = place == Place::Desktop ? desktopDirectory() : p;
    return place;
}

QString ShellFolder::desktopDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Without a usable desktop folder the home directory takes its place. enumObjects() compares
    // the two, so that the desktop does not then show everything in the home directory.
    if (!dir.isEmpty() && isFolderPath(dir))
        return QDir::cleanPath(dir);
    return homeDirectory();
}

// Gives the same ids in the same order as enumObjects() builds for these two places, but without
// working out attributes and find data for each volume.
QList<PIDL> ShellFolder::volumeChildIds(Place place)
{
    QList<PIDL> ids;
    if (place != Place::Computer && place != Place::Network)
        return ids;
    for (const MountEntry &m : volumesOf(place))
        ids.append(ItemIdList::ofItem(ItemIdList::KindVolume, fileNameToBytes(m.mountPoint)));
    return ids;
}

// Places that need more than a fixed name, such as a volume or a file, give a default-constructed
// PIDL.
PIDL ShellFolder::virtualFolderPIDL(Place place)
{
    switch (place) {
    case Place::Desktop:
        return PIDL::desktop();
    case Place::Home:
        return ItemIdList::ofItem(ItemIdList::KindVirtual, VirtualHome);
    case Place::Computer:
        return ItemIdList::ofItem(ItemIdList::KindVirtual, VirtualComputer);
    case Place::Trash:
        return ItemIdList::ofItem(ItemIdList::KindVirtual, VirtualTrash);
    case Place::Network:
        return ItemIdList::ofItem(ItemIdList::KindVirtual, VirtualNetwork);
    default:
        return {};
    }
}

IShellFolder ShellFolder::desktop()
{
    return bind(PIDL::desktop());
}

IShellFolder ShellFolder::bind(const PIDL &absolute, HRESULT *hr)
{
    auto setHr = [hr](HRESULT v) {
        if (hr)
            *hr = v;
    };
    // A null list is told apart from a list that does not resolve: E_POINTER here, E_INVALIDARG
    // for Place::Invalid below.
    if (absolute.isNull()) {
        setHr(E_POINTER);
        return {};
    }
    auto folder = std::make_shared<ShellFolder>(absolute);
    switch (folder->place()) {
    case Place::Invalid:
        setHr(E_INVALIDARG);
        return {};
    case Place::FileSystem:
    case Place::TrashItem:
    case Place::Volume:
    case Place::Home:
        // Places with a path must be a folder at this moment: an existing file gives E_INVALIDARG,
        // a missing path E_FILE_NOT_FOUND. The folder can still vanish afterwards, so a listing
        // reports its own result. Desktop, Computer, Trash and Network skip the check.
        if (!isFolderPath(folder->path())) {
            setHr(pathExists(folder->path()) ? E_INVALIDARG : E_FILE_NOT_FOUND);
            return {};
        }
        break;
    default:
        break;
    }
    setHr(S_OK);
    return folder;
}

HRESULT ShellFolder::bindToObject(const PIDL &relative, IShellFolder &out) const
{
    HRESULT hr = S_OK;
    // The joined list is resolved again from the desktop, not from this folder's stored path. On
    // failure `out` is an empty pointer and the code tells why.
    out = bind(m_pidl.appended(relative), &hr);
    return hr;
}

// Collects the listing by a sink that never stops it. Items are appended, so whatever `out` held
// before stays in front; after an error it can hold the items read up to then.
HRESULT ShellFolder::enumObjects(quint32 flags, QList<ShellEnumItem> &out) const
{
    return enumObjects(flags, [&out](const ShellEnumItem &item) {
        out.append(item);
        return true;
    });
}

HRESULT ShellFolder::enumObjects(quint32 flags, const std::function<bool(const ShellEnumItem &)> &sink) const
{
    switch (m_place) {
    case Place::Desktop: {
        if (flags & SHCONTF_FOLDERS) {
            for (auto [name, place] : {std::pair{VirtualHome, Place::Home}, std::pair{VirtualComputer, Place::Computer},
                                       std::pair{VirtualTrash, Place::Trash}, std::pair{VirtualNetwork, Place::Network}}) {
                // A sink that wants no more is not an error, so the listing ends with S_OK.
                if (!sink(virtualItem(name, place)))
                    return S_OK;
            }
        }
        const QString dir = desktopDirectory();
        if (dir == homeDirectory())
            return S_OK; // no desktop folder of its own: nothing more to show
        const HRESULT hr = enumFileSystem(dir, ItemIdList::KindDesktopEntry, flags, sink);
        // The folder can vanish between the check in desktopDirectory() and the reading. The
        // virtual folders have been handed on by then, so this counts as the end of the list.
        return hr == E_FILE_NOT_FOUND ? S_OK : hr;
    }
    case Place::Computer:
    case Place::Network: {
        // Volumes are folders without exception, so a caller that asks for files only gets an
        // empty list and no mount is queried.
        if (!(flags & SHCONTF_FOLDERS))
            return S_OK;
        for (const MountEntry &m : volumesOf(m_place)) {
            ShellEnumItem item;
            item.childId = ItemIdList::ofItem(ItemIdList::KindVolume, fileNameToBytes(m.mountPoint));
            item.attributes = getAttributesOf(item.childId, 0xFFFFFFFFu);
            // The result is not looked at: a volume whose data cannot be read is still listed, by
            // its id and attributes.
            findDataOf(item.childId, item.findData);
            if (!sink(item))
                break;
        }
        return S_OK;
    }
    case Place::Trash: {
        // Each item is handed on as its record is read.
        Trash::forEach([&](const TrashEntry &e) {
            ShellEnumItem item;
            const QString trashed = e.trashedPath();
            // A record whose file is no longer in the trash is passed over, and the listing goes
            // on.
            if (!findDataOfPath(trashed, item.findData))
                return true;
            // The name is replaced before the attributes are worked out, so the test for
            // ".desktop" and ".url" sees the original name. The id keeps the path in the trash,
            // where the file may have another name.
            item.findData.cFileName = e.originalName();
            // Trashed items cannot be renamed, linked to or dropped on. getAttributesOf() takes
            // away the same three bits, and the two have to stay in step.
            item.attributes = attributesOfFindData(item.findData) & ~(SFGAO_CANRENAME | SFGAO_CANLINK | SFGAO_DROPTARGET);
            if (!wantedByFlags(flags, item.attributes))
                return true;
            item.childId = ItemIdList::ofItem(ItemIdList::KindTrashItem, fileNameToBytes(trashed));
            return sink(item);
        });
        return S_OK;
    }
    case Place::Home:
    case Place::Volume:
    case Place::FileSystem:
    case Place::TrashItem:
        return enumFileSystem(m_path, ItemIdList::KindFileSystem, flags, sink);
    case Place::Invalid:
        break;
    }
    return E_INVALIDARG;
}

QString ShellFolder::getDisplayNameOf(const PIDL &child, quint32 flags) const
{
    Place place = m_place;
    QString path = m_path;
    // The desktop itself is answered here, because the switch below has no case for it and would
    // return an empty text.
    if (child.isDesktop() && m_place == Place::Desktop) {
        return (flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER) ? desktopDirectory()
                                                                          : qbText(QStringLiteral("QBShellDesktop"));
    }
    if (!resolveFrom(place, path, child))
        return {};
    // A full path is given for parsing without SHGDN_INFOLDER. For the file "/data/a.txt", parsing
    // alone gives "/data/a.txt", and with SHGDN_INFOLDER it gives "a.txt". Computer, Trash and
    // Network give their "::{...}" name in both cases, since they have no path.
    const bool parsing = flags & SHGDN_FORPARSING;
    const bool inFolder = flags & SHGDN_INFOLDER;
    switch (place) {
    case Place::Home:
        return parsing && !inFolder ? path : qbText(QStringLiteral("QBShellHome"));
    case Place::Computer:
        return parsing ? ComputerParsingName : qbText(QStringLiteral("QBShellComputer"));
    case Place::Trash:
        return parsing ? RecycleBinParsingName : qbText(QStringLiteral("QBShellTrash"));
    case Place::Network:
        return parsing ? NetworkParsingName : qbText(QStringLiteral("QBShellNetwork"));
    case Place::Volume:
        return parsing && !inFolder ? path : volumeDisplayName(path);
    case Place::FileSystem:
        return parsing && !inFolder ? path : child.lastItem().nameText();
    case Place::TrashItem: {
        if (parsing && !inFolder)
            return path;
        TrashEntry e;
        // The name comes from the trash's own record; an item without one falls back to the last
        // part of its path.
        if (Trash::listedEntryOf(path, e))
            return e.originalName();
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    default:
        return {};
    }
}

quint32 ShellFolder::getAttributesOf(const PIDL &child, quint32 mask) const
{
    Place place = m_place;
    QString path = m_path;
    if (child.isDesktop() && m_place == Place::Desktop)
        return virtualFolderAttributes(Place::Desktop) & mask;
    if (!resolveFrom(place, path, child))
        return 0;
    quint32 a = 0;
    switch (place) {
    case Place::Home:
    case Place::Computer:
    case Place::Trash:
    case Place::Network:
        a = virtualFolderAttributes(place);
        break;
    case Place::Volume:
        // Unlike the entries below, a mount point gets no bits for moving, renaming or deleting,
        // and its attributes do not depend on its find data.
        a = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM | SFGAO_STORAGE
            | SFGAO_DROPTARGET | SFGAO_CANLINK | SFGAO_CANCOPY | SFGAO_HASPROPSHEET;
        if (mountOf(path).isRemovable())
            a |= SFGAO_REMOVABLE;
        break;
    case Place::FileSystem:
    case Place::TrashItem: {
        WIN32_FIND_DATAW fd;
        // An entry that has vanished or cannot be read has no attributes at all, not even
        // SFGAO_FILESYSTEM, so 0 also means "not there".
        if (!findDataOfPath(path, fd))
            return 0;
        a = attributesOfFindData(fd);
        if (place == Place::TrashItem)
            a &= ~(SFGAO_CANRENAME | SFGAO_CANLINK | SFGAO_DROPTARGET);
        break;
    }
    default:
        return 0;
    }
    return a & mask;
}

bool ShellFolder::findDataOf(const PIDL &child, WIN32_FIND_DATAW &out) const
{
    Place place = m_place;
    QString path = m_path;
    // Computer, Trash and Network have no file data, so the answer for them is false; Home is read
    // like any folder.
    if (!resolveFrom(place, path, child) || !isFileSystemPlace(place))
        return false;
    // A volume is listed with Computer or Network: one whose server died must not hold them.
    if (!(place == Place::Volume ? findDataOfMountPoint(path, out) : findDataOfPath(path, out)))
        return false;
    // From here on cFileName is the name to show. It must not be used to rebuild the path: a trash
    // item may be stored under another name, and the root volume shows a translated text.
    if (place == Place::TrashItem) {
        TrashEntry e;
        if (Trash::listedEntryOf(path, e))
            out.cFileName = e.originalName();
    } else if (place == Place::Volume) {
        out.cFileName = volumeDisplayName(path);
    }
    return true;
}

QString ShellFolder::typeNameOf(const PIDL &child) const
{
    Place place = m_place;
    QString path = m_path;
    if (child.isDesktop() && m_place == Place::Desktop)
        return qbText(QStringLiteral("QBShellSystemFolder"));
    if (!resolveFrom(place, path, child))
        return {};
    switch (place) {
    case Place::Home:
        return qbText(QStringLiteral("QBShellFolderType"));
    case Place::Computer:
    case Place::Trash:
    case Place::Network:
        return qbText(QStringLiteral("QBShellSystemFolder"));
    case Place::Volume: {
        const MountEntry m = mountOf(path);
        if (m.isNetwork())
            return qbText(QStringLiteral("QBShellNetworkDrive"));
        return qbText(m.isRemovable() ? QStringLiteral("QBShellRemovableDisk") : QStringLiteral("QBShellLocalDisk"));
    }
    case Place::FileSystem:
    case Place::TrashItem: {
        // The type of a trash item follows its original name, so that an extension changed in the
        // trash does not change the type shown. The folder test still needs the real path.
        const QString name = place == Place::TrashItem ? getDisplayNameOf(child, SHGDN_NORMAL) : child.lastItem().nameText();
        return typeNameOfFileName(name, isFolderPath(path));
    }
    default:
        return {};
    }
}

QStringList ShellFolder::iconNamesOf(const PIDL &child, bool open) const
{
    Place place = m_place;
    QString path = m_path;
    if (child.isDesktop() && m_place == Place::Desktop)
        return {QStringLiteral("user-desktop"), QStringLiteral("folder")};
    if (!resolveFrom(place, path, child))
        return {QStringLiteral("unknown")};
    switch (place) {
    case Place::Home:
        return {QStringLiteral("user-home"), QStringLiteral("folder")};
    case Place::Computer:
        return {QStringLiteral("computer")};
    case Place::Trash:
        // The icon depends on the state of the trash, so an icon kept by a caller goes out of date
        // when the trash is filled or emptied.
        if (Trash::homeIsEmpty())
            return {QStringLiteral("user-trash")};
        return {QStringLiteral("user-trash-full"), QStringLiteral("user-trash")};
    case Place::Network:
        return {QStringLiteral("network-workgroup"), QStringLiteral("network-server")};
    case Place::Volume:
        return volumeIconNames(path);
    case Place::FileSystem:
    case Place::TrashItem: {
        // As in typeNameOf(), the original name decides the icon of a trash item, so that type and
        // icon agree.
        const QString name = place == Place::TrashItem ? getDisplayNameOf(child, SHGDN_NORMAL) : child.lastItem().nameText();
        return iconNamesOfFileName(name, isFolderPath(path), open);
    }
    default:
        return {QStringLiteral("unknown")};
    }
}

QString ShellFolder::overlayNameOf(const PIDL &child) const
{
    Place place = m_place;
    QString path = m_path;
    if (!resolveFrom(place, path, child) || place != Place::FileSystem)
        return {};
    // The link test has to come first: access() follows links, so a link whose target is missing
    // would otherwise be marked as unreadable.
    if (isSymbolicLink(path))
        return QStringLiteral("emblem-symbolic-link");
    if (::access(fileNameToBytes(path).constData(), R_OK) != 0)
        return QStringLiteral("emblem-unreadable");
    return {};
}

HRESULT ShellFolder::pidlOfPath(const QString &path, PIDL &out)
{
    // Cleared first, so that each failing return leaves a null id and not the caller's old value.
    out = PIDL();
    if (!path.startsWith(QLatin1Char('/')))
        return E_INVALIDARG;
    const QString clean = QDir::cleanPath(path);
    if (!pathExists(clean))
        return E_FILE_NOT_FOUND;
    // The volume with the longest mount point that holds the path; network mounts live under Network.
    const QList<MountEntry> mounts = mountTable();
    // Starts at the root, which holds any absolute path, so there is a volume to use even when the
    // mount table names none that fits.
    MountEntry best{QStringLiteral("/"), QString(), QString(), QString()};
    for (const MountEntry &m : mounts) {
        if (!(m.isBrowsable() || m.isNetwork()))
            continue;
        // The added slash keeps whole names apart: "/mnt/usb" holds "/mnt/usb/a" but not
        // "/mnt/usb2".
        const bool holds = m.mountPoint == QLatin1String("/") || clean == m.mountPoint
                           || clean.startsWith(m.mountPoint + QLatin1Char('/'));
        // With ">=" the later of two mounts on the same point wins, the same choice as in
        // volumesOf().
        if (holds && m.mountPoint.size() >= best.mountPoint.size())
            best = m;
    }
    // The id always leads through Computer or Network. A file in the home directory therefore gets
    // another id here than it has when reached by browsing Home, although both resolve to the same
    // path.
    const QByteArray root = best.isNetwork() ? VirtualNetwork : VirtualComputer;
    PIDL result = ItemIdList::ofItem(ItemIdList::KindVirtual, root).appended(ItemIdList::KindVolume, fileNameToBytes(best.mountPoint));
    // For "/mnt/usb/a/b" on the volume "/mnt/usb" the rest is "/a/b", which gives the items "a"
    // and "b". On the root volume the cut takes the leading slash itself; skipping empty parts
    // makes both forms come out alike.
    const QString rest = clean.mid(best.mountPoint.size());
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        result = result.appended(ItemIdList::KindFileSystem, fileNameToBytes(part));
    if (result.isNull())
        return E_INVALID_NAME;
    out = result;
    return S_OK;
}

HRESULT ShellFolder::parseDisplayName(const QString &name, PIDL &out) const
{
    out = PIDL();
    if (name.isEmpty())
        return E_INVALIDARG;
    // The desktop is the root of the tree, so an id relative to it is also a complete one. That is
    // why it can take "::{...}" names and absolute paths, which the other folders refuse.
    if (m_place == Place::Desktop) {
        if (name.startsWith(QLatin1String("::{"))) {
            const std::pair<QString, QByteArray> known[] = {
                {ComputerParsingName, VirtualComputer}, {RecycleBinParsingName, VirtualTrash}, {NetworkParsingName, VirtualNetwork}};
            for (const auto &[parsing, virt] : known) {
                if (name.compare(parsing, Qt::CaseInsensitive) == 0) {
                    out = ItemIdList::ofItem(ItemIdList::KindVirtual, virt);
                    return S_OK;
                }
            }
            return E_INVALIDARG;
        }
        // "~/a" loses its first character and becomes the home directory followed by "/a"; "~"
        // alone is the home directory. "~name" is not expanded, and pidlOfPath() refuses it
        // because it does not begin with a slash.
        if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
            return pidlOfPath(homeDirectory() + name.mid(1), out);
        return pidlOfPath(name, out);
    }
    // Other folders take relative names only, and only where a path lies behind them. Computer,
    // Trash and Network cannot turn a name into a child.
    if (!isFileSystemPlace(m_place) || name.startsWith(QLatin1Char('/')))
        return E_INVALIDARG;
    PIDL relative = PIDL::desktop();
    QString path = m_path;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Dot parts are refused and not resolved: ".." could lead out of this folder, and step()
        // would not accept an item of that name anyway.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return E_INVALID_NAME;
        relative = relative.appended(ItemIdList::KindFileSystem, fileNameToBytes(part));
        path = joinPath(path, part);
    }
    if (relative.isNull() || relative.isDesktop())
        return E_INVALID_NAME;
    // Checked once for the whole path and before `out` is set, so a returned id named something
    // that existed at that moment.
    if (!pathExists(path))
        return E_FILE_NOT_FOUND;
    out = relative;
    return S_OK;
}

HRESULT ShellFolder::setNameOf(const PIDL &child, const QString &newName, PIDL *newChild) const
{
    Place place = m_place;
    QString path = m_path;
    // Only a direct child that is an ordinary entry can be renamed. Home, volumes and trash items
    // resolve to other places and are refused, and so is a list of several items.
    if (!resolveFrom(place, path, child) || place != Place::FileSystem || child.count() != 1)
        return E_INVALIDARG;
    const QByteArray raw = fileNameToBytes(newName);
    if (!isPlainName(raw))
        return E_INVALID_NAME;
    // The new name stays in the folder of the old one. For "/a" the part before the slash is
    // empty, and joinPath() still puts a slash in front, which gives "/b".
    const QString target = joinPath(path.left(path.lastIndexOf(QLatin1Char('/'))), newName);
    // An unchanged name is done already; going on would try to rename the entry to a name that is
    // taken, by itself.
    if (target == path)
        return S_OK;
    const int rc = renameNoReplace(path, target);
    if (rc != 0)
        return hresultFromErrno(rc);
    // The new id keeps the kind of the old one, so an entry of the desktop stays KindDesktopEntry
    // and still resolves against the desktop directory.
    if (newChild)
        *newChild = ItemIdList::ofItem(child.lastItem().kind, raw);
    return S_OK;
}

} // namespace qb
