// SPDX-License-Identifier: GPL-3.0-or-later
// The "New" items: built-in kinds and the files of the templates folder.
#include "common/libShellNew.h"

#include "common/clsQBImageList.h"
#include "common/frmNewShortcut.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"
#include "platform/XdgUserDirs.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QMenu>
#include <QPixmap>
#include <algorithm>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

// Lists the kinds of item a user can create in a folder, offers them in menus and combos, and
// makes the chosen one on disk under a free name. The kinds are one built-in text file plus the
// usable files of the templates folder, held in a shared cache that LoadShellNewTypes refreshes
// when the folder or its time has changed. Tags join the two halves: the fixed entries are
// negative and the kinds are indexes into the cached list, so a kind's tag holds only until the
// list is next reloaded. CreateNewItem turns a tag into an item and reports failures as
// TNewItemError.
static const CatalogueTexts libShellNewTexts{
    {"QBCommSimpleFile", "Simple file"},
    {"QBCommFolder", "Folder"},
    {"QBCommShortcut", "Shortcut"},
    {"QBCommTextFile", "Text file"},
    {"QBCommNewFile", "New File"},
    {"QBCommNewFolder", "New Folder"},
    {"QBCommNewShortcut", "New Shortcut"},
    {"QBCommNew", "New"},
};

namespace {

// The cached kinds together with the folder and time they were read for; the list is valid only
// while both still match.
struct TypesState {
    QVector<TFileNew> types;
    // Needed because an empty folder name and an invalid time equal the defaults below: without
    // the flag the first load would be skipped and even the built-in kind would be missing.
    bool loaded = false;
    QString folder;
    QDateTime folderTime;
};

TypesState &state()
{
    static TypesState s;
    return s;
}

// Private image lists made for menus and combos; they live as long as the program.
std::vector<std::unique_ptr<TQBImageList>> &NewItemImageLists()
{
    // Held by pointer, so the reference newPrivateList hands out stays valid when the vector grows
    // and moves its elements.
    static std::vector<std::unique_ptr<TQBImageList>> lists;
    return lists;
}

// Any lstat failure counts as a free name, a missing permission included; the creating call then
// reports the real error.
bool itemExists(const QString &path)
{
    struct stat st {};
    return ::lstat(fileNameToBytes(path).constData(), &st) == 0; // a dangling link still takes the name
}

void checkPlainName(const QString &name)
{
    // A slash or ".." would lead out of the destination folder, and a null character would cut the
    // path short in the system calls.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0)))
        throw TNewItemError("not a plain file name: " + name.toStdString());
}

// Number 1 is the bare name and later ones go before the extension: "Notes" with ".txt" gives
// "Notes.txt", then "Notes (2).txt".
QString candidate(const QString &folder, const QString &base, const QString &ext, int n)
{
    const QString name = n <= 1 ? base + ext : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The first number from `n` on whose name is free.
int freeNumber(const QString &folder, const QString &base, const QString &ext, int n)
{
    while (itemExists(candidate(folder, base, ext, n)))
        ++n;
    return n;
}

// Makes an item under the first free name with `make`, which answers false when the name was
// taken meanwhile (then the next number is tried) and throws on any other failure.
template <typename Make>
QString createNumbered(const QString &folder, const QString &base, const QString &ext, Make make)
{
    // Checked before any name is tried, so a missing folder is reported as such.
    if (!isFolderPath(folder))
        throw TNewItemError("no such folder: " + folder.toStdString());
    // After a lost race the search goes on from the next number. With "a" and "a (2)" present it
    // tries 3; if that name is taken before `make` runs, it looks from 4 on.
    for (int n = freeNumber(folder, base, ext, 1);; n = freeNumber(folder, base, ext, n + 1)) {
        const QString path = candidate(folder, base, ext, n);
        if (make(path))
            return path;
    }
}

// Being noreturn lets a bool function or lambda end with this call and need no return after it.
[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw TNewItemError((what + QStringLiteral(": ") + path).toStdString());
}

// One write may take only part of the data, so the pointer and the remaining size advance by what
// was accepted. An interrupted call is repeated.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since repeating a write that makes no progress could loop
        // for ever.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Creates a file exclusively and writes `data`, or the contents of the open file `sourceFd` (whose
// permissions it takes, readable and writable by the user). False when the name is taken.
bool makeFile(const QString &path, const QByteArray &data, int sourceFd = -1)
{
    mode_t mode = 0666;
    struct stat st {};
    // Set-user and set-group bits are dropped, and the user can always read and write: a template
    // of mode 0444 asks for 0644, one of 0555 for 0755. The umask still applies when the file is
    // opened.
    if (sourceFd >= 0 && ::fstat(sourceFd, &st) == 0)
        mode = (st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) | S_IRUSR | S_IWUSR;
    // O_EXCL makes the test for the name and the creation one step, so a file that appears after
    // freeNumber looked is never overwritten.
    const int fd = openPath(path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
        const int err = errno;
        // The only failure that is not thrown: false sends createNumbered on to the next number.
        if (err == EEXIST)
            return false;
        fail(errnoText(err), path);
    }
    bool ok = writeAll(fd, data.constData(), data.size());
    // The bytes of `data` come first and the source after them; the callers here pass one or the
    // other.
    if (ok && sourceFd >= 0) {
        ::lseek(sourceFd, 0, SEEK_SET);
        char buffer[1 << 16];
        for (;;) {
            // The copy goes in pieces of up to 65536 bytes. With full reads, a 150000-byte
            // template takes 65536, 65536 and 18928, then a read of 0 ends the loop.
            const ssize_t n = ::read(sourceFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Zero is the end of the source and means success; a negative count is a read
                // error.
                ok = n == 0;
                break;
            }
            if (!(ok = writeAll(fd, buffer, n)))
                break;
        }
    }
    // Taken before close and unlink, which may change errno. EIO stands in when a failure left
    // errno at zero.
    const int err = ok ? 0 : (errno ? errno : EIO);
    ::close(fd);
    // The file is one this call created, so removing it loses nothing of the user's and leaves no
    // half-written item behind.
    if (!ok) {
        ::unlink(fileNameToBytes(path).constData());
        fail(errnoText(err), path);
    }
    return true;
}

TFileNew builtInTextFile()
{
    TFileNew text;
    text.Extension = QStringLiteral(".txt");
    text.FileType = qbText(QStringLiteral("QBCommTextFile"));
    text.IconeIndex = GetSysIconIndexOfExt(text.Extension);
    // This mode makes an empty file, so the kind works with no template on disk.
    text.CreationMode = cmNullFile;
    text.RegistryKey = QStringLiteral("built-in");
    return text;
}

QVector<TFileNew> readTemplates(const QString &folder)
{
    QVector<TFileNew> result;
    if (folder.isEmpty())
        return result;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // The callback returns true for skipped entries as well, so one unusable file does not end the
    // listing.
    readFolder(folder, false, [&](const FolderEntry &item) {
        const QString name = fileNameFromBytes(item.rawName);
        const QString path = prefix + name;
        if (name.endsWith(QLatin1Char('~')) || !isFilePath(path) || !isReadablePath(path))
            return true; // editor backups, folders, what cannot be read
        // A dot at the very start does not begin an extension: "Letter.odt" splits into "Letter"
        // and ".odt", while ".profile" stays whole and has none.
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        TFileNew entry;
        entry.Extension = dot > 0 ? name.mid(dot) : QString();
        entry.FileType = dot > 0 ? name.left(dot) : name;
        entry.IconeIndex = IconRegistry::instance().indexOfPath(path);
        entry.CreationMode = cmFileName;
        entry.CreationMedium = path;
        entry.RegistryKey = path;
        result.append(entry);
        return true;
    });
    // Sorting by path makes the result independent of the order in which the directory lists its
    // files.
    std::sort(result.begin(), result.end(),
              [](const TFileNew &a, const TFileNew &b) { return a.CreationMedium < b.CreationMedium; });
    return result;
}

// The time the templates folder last changed; invalid when it cannot be read.
QDateTime folderTime(const QString &folder)
{
    struct stat st {};
    if (folder.isEmpty() || ::stat(fileNameToBytes(folder).constData(), &st) != 0)
        return {};
    // Adding, removing or renaming a template changes the folder's time, but editing one in place
    // does not. That is enough, because contents are read only when an item is created.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// Names the new item of a kind: the wanted name, else the template's own name, else "New <kind>".
QString defaultBase(const TFileNew &kind)
{
    // A template's FileType is its file name without the extension, so "Letter.odt" produces
    // "Letter.odt" and then "Letter (2).odt".
    if (kind.CreationMode == cmFileName)
        return kind.FileType;
    return qbText(QStringLiteral("QBCommNew")) + QLatin1Char(' ') + kind.FileType;
}

int fixedIcon(int tag)
{
    switch (tag) {
    case NewItemFolder:
        return IconRegistry::ClosedFolder;
    case NewItemShortcut:
        return IconRegistry::Shortcut;
    default:
        return IconRegistry::UnknownFile;
    }
}

TQBImageList &newPrivateList(int iconSize)
{
    auto list = std::make_unique<TQBImageList>(false, ilsLarge);
    list->SetSize(iconSize, iconSize);
    NewItemImageLists().push_back(std::move(list));
    return *NewItemImageLists().back();
}

} // namespace

// The name is free only at the moment of the call, so whoever creates the item must still cope
// with finding it taken.
QString FreeNewItemPath(const QString &folder, const QString &base, const QString &extension, int startAt)
{
    return candidate(folder, base, extension, freeNumber(folder, base, extension, startAt));
}

void LoadShellNewTypes()
{
    TypesState &s = state();
    const QString folder = xdgTemplatesDir();
    // Read before the folder is listed: a change during the listing leaves an older time in the
    // cache, and the next call can notice it and read again.
    const QDateTime time = folderTime(folder);
    if (s.loaded && s.folder == folder && s.folderTime == time)
        return;
    QVector<TFileNew> types = readTemplates(folder);
    // Added on every load, so the list has at least this entry even without a templates folder.
    types.append(builtInTextFile());
    // Case is ignored, and kinds without an extension come first. The stable sort keeps the path
    // order from readTemplates for entries that compare equal.
    std::stable_sort(types.begin(), types.end(), [](const TFileNew &a, const TFileNew &b) {
        const int c = a.Extension.compare(b.Extension, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.FileType.compare(b.FileType, Qt::CaseInsensitive) < 0;
    });
    s.types = types;
    s.loaded = true;
    s.folder = folder;
    s.folderTime = time;
}

// Gives the cache as it stands and loads nothing, so LoadShellNewTypes has to run first. The next
// reload replaces what the reference shows.
const QVector<TFileNew> &FileNewTypes()
{
    return state().types;
}

QString NewItemCaption(int tag)
{
    switch (tag) {
    case NewItemSimpleFile:
        return qbText(QStringLiteral("QBCommSimpleFile"));
    case NewItemFolder:
        return qbText(QStringLiteral("QBCommFolder"));
    case NewItemShortcut:
        return qbText(QStringLiteral("QBCommShortcut"));
    default:
        break;
    }
    // Catches the separator's tag and indexes left over from a longer list, which get an empty
    // caption.
    if (tag < 0 || tag >= FileNewTypes().size())
        return {};
    const TFileNew &kind = FileNewTypes().at(tag);
    // The extension tells kinds of the same name apart, as in "Text file [.txt]".
    return kind.FileType + QStringLiteral(" [") + kind.Extension + QLatin1Char(']');
}

bool FillNewItemCombo(QComboBox *Combo, const TQBImageList &SysList, int iconSize)
{
    LoadShellNewTypes();
    Combo->clear();
    TQBImageList &images = newPrivateList(iconSize);
    Combo->setIconSize(QSize(iconSize, iconSize));
    auto add = [&](int tag, int sysIndex) {
        // The icon is copied into the private list, and the index returned belongs to that list,
        // not to SysList.
        const int idx = SysList.CopyFromSysToImgList(sysIndex, images);
        // The tag travels as the row's data because rows and tags differ: the fixed entries fill
        // rows 0 to 2, so kind 0 sits in row 3.
        Combo->addItem(QIcon(images.Pixmap(idx)), NewItemCaption(tag), tag);
    };
    for (int tag : {NewItemSimpleFile, NewItemFolder, NewItemShortcut})
        add(tag, fixedIcon(tag));
    for (int i = 0; i < FileNewTypes().size(); ++i)
        add(i, FileNewTypes().at(i).IconeIndex);
    return true;
}

QList<int> NewItemMenuTags()
{
    LoadShellNewTypes();
    QList<int> tags{NewItemSimpleFile, NewItemFolder, NewItemShortcut, NewItemSeparator};
    for (int i = 0; i < FileNewTypes().size(); ++i)
        tags << i;
    return tags;
}

QIcon NewItemIcon(int tag, int iconSize)
{
    // value() gives a default entry for an index past the end, so a stale tag gets icon 0 and no
    // failed access. The list is not loaded here.
    const int sysIndex = tag < 0 ? fixedIcon(tag) : FileNewTypes().value(tag).IconeIndex;
    return QIcon(QPixmap::fromImage(IconRegistry::instance().image(sysIndex, iconSize)));
}

bool FillNewItemSubmenu(QMenu *Submenu, const TQBImageList &SysList, int iconSize,
                        const std::function<void(int tag)> &OnClick)
{
    LoadShellNewTypes();
    Submenu->clear();
    TQBImageList &images = newPrivateList(iconSize);
    auto add = [&](int tag, int sysIndex) {
        const int idx = SysList.CopyFromSysToImgList(sysIndex, images);
        QAction *action = Submenu->addAction(QIcon(images.Pixmap(idx)), NewItemCaption(tag));
        action->setData(tag);
        // The callback is copied into the lambda because it must outlive this call. With Submenu
        // as context, the connection ends when the menu is destroyed.
        if (OnClick)
            QObject::connect(action, &QAction::triggered, Submenu, [OnClick, tag] { OnClick(tag); });
    };
    for (int tag : {NewItemSimpleFile, NewItemFolder, NewItemShortcut})
        add(tag, fixedIcon(tag));
    Submenu->addSeparator()->setData(int(NewItemSeparator));
    for (int i = 0; i < FileNewTypes().size(); ++i)
        add(i, FileNewTypes().at(i).IconeIndex);
    return true;
}

void CreateNewItem(QWidget *ParentWnd, int Index, const QString &DestFolder, QString &CreatedPath,
                   const QString &NameWanted, const QString &ShortcutTarget)
{
    LoadShellNewTypes();
    // Cleared before anything can throw or return, so a path left in it by the caller is never
    // mistaken for a new item.
    CreatedPath.clear();
    if (!NameWanted.isEmpty())
        checkPlainName(NameWanted);
    auto base = [&](const char *key) { return NameWanted.isEmpty() ? qbText(QLatin1String(key)) : NameWanted; };

    switch (Index) {
    case NewItemSimpleFile:
        CreatedPath = createNumbered(DestFolder, base("QBCommNewFile"), {}, [](const QString &p) { return makeFile(p, {}); });
        return;
    case NewItemFolder:
        // Any item of the name counts as taken, so a file named "New Folder" moves the number on.
        CreatedPath = createNumbered(DestFolder, base("QBCommNewFolder"), {}, [](const QString &p) {
            // mkdir itself decides whether the name is free. After a failure, an item found there
            // means another number is tried; otherwise the folder cannot be created and the error
            // is thrown.
            if (::mkdir(fileNameToBytes(p).constData(), 0777) == 0)
                return true;
            if (itemExists(p))
                return false;
            fail(QStringLiteral("cannot create the folder"), p);
        });
        return;
    case NewItemShortcut: {
        if (ShortcutTarget.isEmpty()) {
            // The user says what the shortcut points to and what it is called.
            CreatedPath = NewShortcutHere(ParentWnd, DestFolder);
            return;
        }
        const bool address = IsShortcutAddress(ShortcutTarget);
        // The search for a free name must include the ending the shortcut will have, or it would
        // test a different file.
        const QString ext = address ? QStringLiteral(".desktop") : QString();
        const QString path = FreeNewItemPath(DestFolder, base("QBCommNewShortcut"), ext);
        QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // The number stays and only the ending goes: "New Shortcut (2).desktop" is passed on as
        // "New Shortcut (2)".
        name.chop(ext.size());
        QString error;
        if (!CreateShortcutTo(DestFolder, ShortcutTarget, name, CreatedPath, &error))
            throw TNewItemError(error.toStdString());
        return;
    }
    default:
        break;
    }
    // An unknown tag, the separator's included, makes nothing and leaves CreatedPath empty without
    // an error.
    if (Index < 0 || Index >= FileNewTypes().size())
        return;
    const TFileNew kind = FileNewTypes().at(Index);
    const QString name = NameWanted.isEmpty() ? defaultBase(kind) : NameWanted;
    switch (kind.CreationMode) {
    case cmNullFile:
    case cmDataData:
    case cmDataString: {
        // cmDataString keeps its text in CreationMedium, the field that holds a path for
        // cmFileName.
        const QByteArray data = kind.CreationMode == cmNullFile ? QByteArray()
                                : kind.CreationMode == cmDataData ? kind.CreationData
                                                                  : kind.CreationMedium.toLatin1();
        CreatedPath = createNumbered(DestFolder, name, kind.Extension, [&](const QString &p) { return makeFile(p, data); });
        return;
    }
    case cmFileName: {
        // Opened once, before a name is chosen, so each attempt copies the same file even if the
        // template is renamed meanwhile.
        const int source = openPath(kind.CreationMedium, O_RDONLY);
        if (source < 0)
            return; // the template has gone: nothing is made
        // createNumbered throws on most failures, so the descriptor is closed on that way out as
        // well.
        try {
            CreatedPath = createNumbered(DestFolder, name, kind.Extension,
                                         [&](const QString &p) { return makeFile(p, {}, source); });
        } catch (...) {
            ::close(source);
            throw;
        }
        ::close(source);
        return;
    }
    case cmCommand:
    case cmUnknown:
        return;
    }
}

} // namespace qb
