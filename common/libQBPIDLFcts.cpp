// SPDX-License-Identifier: GPL-3.0-or-later
// PIDL routines over the shell namespace of this system.
#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"

#include "common/libFileFolderFcts.h"
#include "platform/FileSystem.h"
#include "platform/FindEntries.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QDir>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

namespace qb {

namespace {

// The keys must match the names GetChildPIDLInfoTip passes to qbText, and each text needs its %1,
// which receives the value through arg().
const CatalogueTexts libQBPIDLFctsTexts{
    {"QBInfoTipType", "Type: %1"},
    {"QBInfoTipSize", "Size: %1"},
    {"QBInfoTipModified", "Date modified: %1"},
};

} // namespace

// These identifiers must stay above shellGlobalsInitialized: InitShellGlobals reads
// FOLDERID_Libraries while this file's globals are still being constructed, and within one file
// they are constructed in the order of their definition.
const QString FOLDERID_Libraries = QStringLiteral("{A302545D-DEFF-464B-ABE8-61C8648D939B}");
const QString FOLDERID_Downloads = QStringLiteral("{374DE290-123F-4565-9164-39C4925E467B}");
const QString FOLDERID_Documents = QStringLiteral("{FDD39AD0-238F-46AF-ADB4-6C85480369C7}");

// The shared namespace roots, filled by InitShellGlobals. Their definitions have to precede
// shellGlobalsInitialized, otherwise their own constructors would run after the filling and leave
// them null again. Several of them stay null here by design of their getters (Control Panel,
// System folder, Libraries), so readers must test before use.
IShellFolder DesktopShellFolder;
PIDL DesktopPIDL;
PIDL DesktopDirPIDL;
PIDL MyComputerPIDL;
PIDL NetworkPIDL;
PIDL RecycleBinPIDL;
PIDL ControlPanelPIDL;
IShellFolder ControlPanelParentFolder;
PIDL ControlPanelChildID;
PIDL SystemFolderPIDL;
PIDL LibrariesPIDL;
bool ShellGlobalsReady = false;

// Read in both directions: PixmapWithOverlay turns a slot into an icon name, and
// QueryOverlayIndexOfPIDL finds the slot by comparing these names with the folder's overlayNameOf.
// A changed name therefore has to change there as well. An unknown slot gives an empty name, which
// stands for no emblem.
QString OverlaySlotIconName(int slot)
{
    switch (slot) {
    case OverlaySlotShare:
        return QStringLiteral("emblem-shared");
    case OverlaySlotLink:
        return QStringLiteral("emblem-symbolic-link");
    case OverlaySlotUnreadable:
        return QStringLiteral("emblem-unreadable");
    default:
        return {};
    }
}

// Draws the slot's emblem into the lower left corner, at half the icon's shorter side. For a 32 by
// 32 icon the emblem is 16 pixels wide and its top left corner lies at (0, 16). A null icon or a
// slot without an emblem returns the icon unchanged.
QPixmap PixmapWithOverlay(const QPixmap &icon, int slot)
{
    const QString emblem = OverlaySlotIconName(slot);
    if (icon.isNull() || emblem.isEmpty())
        return icon;
    IconRegistry &registry = IconRegistry::instance();
    // Halving a side of 1 gives 0; the lower bound keeps the requested emblem size at one pixel or
    // more.
    const int side = qMax(1, qMin(icon.width(), icon.height()) / 2);
    const QPixmap mark = registry.pixmap(registry.indexOfIconNames({emblem}), side);
    // Drawn in device pixels; the picture keeps the icon's pixel ratio.
    QPixmap out(icon.size());
    // A new QPixmap has undefined content, so it is cleared first; otherwise transparent parts of
    // the icon would show garbage.
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed further or returned.
        QPainter painter(&out);
        painter.drawPixmap(QRect(QPoint(0, 0), icon.size()), icon);
        painter.drawPixmap(QRect(0, icon.height() - side, side, side), mark);
    }
    // Set after the painting on purpose. With a ratio of 2 set earlier, the painter would double
    // the coordinates, and a 64-pixel icon would be drawn 128 pixels wide.
    out.setDevicePixelRatio(icon.devicePixelRatio());
    return out;
}

// Fills the globals once; later calls return at the flag. Each PIDL is fetched only while it is
// null, so a value already present is kept.
void InitShellGlobals()
{
    if (ShellGlobalsReady)
        return;
    DesktopShellFolder = ShellFolder::desktop();
    if (DesktopPIDL.isNull())
        DesktopPIDL = GetDesktopPIDL();
    if (DesktopDirPIDL.isNull())
        DesktopDirPIDL = GetDesktopDirPIDL();
    if (MyComputerPIDL.isNull())
        MyComputerPIDL = GetMyComputerPIDL();
    if (NetworkPIDL.isNull())
        NetworkPIDL = GetNetworkPIDL();
    if (RecycleBinPIDL.isNull())
        RecycleBinPIDL = GetRecycleBinPIDL();
    if (ControlPanelPIDL.isNull())
        ControlPanelPIDL = GetControlPanelPIDL();
    if (SystemFolderPIDL.isNull())
        GetSystemFolderPIDL(SystemFolderPIDL);
    if (LibrariesPIDL.isNull())
        LibrariesPIDL = GetLibrariesPIDL();
    // Set last, and set even though some PIDLs are still null: those have no counterpart here, and
    // asking for them again would not change that.
    ShellGlobalsReady = true;
}

namespace {
// Module start-up: the globals exist before any caller reads them.
const bool shellGlobalsInitialized = (InitShellGlobals(), true);
} // namespace

// ---- binding, freeing, copying -------------------------------------------------------------

HRESULT BindToParentOfPIDL(const PIDL &pidl, const IShellFolder &rootFolder, IShellFolder &parentFolder, PIDL &childId)
{
    // The outputs are left untouched in this case, so callers must look at the result before they
    // use them.
    if (pidl.isNull())
        return E_POINTER;
    // The fallback serves calls that arrive before InitShellGlobals has filled the global, for
    // example from the start-up code of another file.
    const IShellFolder desktop = DesktopShellFolder ? DesktopShellFolder : ShellFolder::desktop();
    // A list of at most one ID hangs directly below the desktop and is its own child ID. The
    // desktop's own PIDL, if it has no more than one ID, thus comes back as a child of the
    // desktop; ChildPIDLIsDropTarget has a case for that.
    if (pidl.count() <= 1) {
        parentFolder = desktop;
        childId = pidl;
        return S_OK;
    }
    const IShellFolder root = rootFolder ? rootFolder : desktop;
    IShellFolder parent;
    // For a list of three IDs the first two are bound as the parent and the third becomes the
    // child ID. When binding fails, the outputs are still filled, with the desktop standing in for
    // the parent, so only the returned code tells that parent and child do not belong together.
    const HRESULT hr = root->bindToObject(pidl.parent(), parent);
    parentFolder = parent ? parent : desktop;
    childId = pidl.lastId();
    return hr;
}

// A PIDL is a value object here, so freeing means putting a null one in its place; a second call
// changes nothing.
void FreePIDL(PIDL &pidl)
{
    pidl = PIDL();
}

// The result tells whether there was anything to release: false for a block that was null already.
bool FreeWithShellMalloc(PIDL &block)
{
    if (block.isNull())
        return false;
    block = PIDL();
    return true;
}

bool FreeWithShellMalloc(QString &block)
{
    if (block.isNull())
        return false;
    block = QString();
    return true;
}

PIDL GetParentPIDL(const PIDL &pidl)
{
    return pidl.parent();
}

// Two null PIDLs do not count as equal, so a comparison of two failed lookups does not report a
// match.
bool ILIsEqual(const PIDL &a, const PIDL &b)
{
    return !a.isNull() && a == b;
}

PIDL ILClone(const PIDL &pidl)
{
    return pidl;
}

// A null side adds nothing: the other side is returned as it is, and two nulls give null.
PIDL ILCombine(const PIDL &a, const PIDL &b)
{
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    return a.appended(b);
}

int ILGetSize(const PIDL &pidl)
{
    return pidl.size();
}

// ---- text form -----------------------------------------------------------------------------

void PIDLToText(const PIDL &pidl, QString &text)
{
    text = PIDLToText(pidl);
}

// Writes each byte as "#" and its decimal value, so the bytes 20, 0, 255 become "#20#0#255".
// TextToPIDL reads this form back.
QString PIDLToText(const PIDL &pidl)
{
    QString text;
    // An estimate only: a byte takes two to four characters, and the string grows if more room is
    // needed.
    text.reserve(pidl.size() * 3);
    for (char c : pidl.bytes()) {
        text += QLatin1Char('#');
        // The cast matters where char is signed: without it the byte 255 would be written as -1,
        // which TextToPIDL rejects.
        text += QString::number(quint8(c));
    }
    return text;
}

void PIDLToByteString(const PIDL &pidl, QByteArray &bytes)
{
    bytes = pidl.bytes();
}

// Parses the form PIDLToText writes; text that breaks the form gives a null PIDL. In "#20#0" the
// digits build 2 and then 20, the next "#" stores 20, the 0 follows, and the end of the text
// stores it.
PIDL TextToPIDL(const QString &text)
{
    if (!text.startsWith(QLatin1Char('#')))
        return {};
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // -1 means that no digit has been seen since the last "#"; this keeps the valid group "#0"
    // apart from the empty group in "##".
    int value = -1;
    // The loop runs one step past the end, where a "#" is assumed, so the last group is stored by
    // the same branch as the others.
    for (int i = 1; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text[i] : QLatin1Char('#');
        if (c == QLatin1Char('#')) {
            if (value < 0)
                return {}; // "##" or a trailing "#": a group without a number
            bytes.append(char(value));
            value = -1;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            value = (value < 0 ? 0 : value * 10) + (c.unicode() - '0');
            // Checked after each digit, so "#256" is refused, and a long run of digits cannot
            // overflow: the value is at most 255 before a digit is added and 2559 after it.
            if (value > 255)
                return {};
        } else {
            return {};
        }
    }
    return ItemIdList::fromBytes(bytes);
}

// Stores a long text under numbered keys, each holding at most PIDLTextPieceLength characters. A
// text of two and a half such lengths goes to key-1, key-2 and key-3. ReadPIDLTextPieces relies on
// numbers that start at 1 and have no gap.
void WritePIDLTextPieces(IniDocument &ini, const QString &section, const QString &key, const QString &text)
{
    // An empty text writes nothing and leaves the number at 1, so the loop below then removes the
    // stored pieces from the first one on.
    int piece = 1;
    for (int at = 0; at < text.size(); at += PIDLTextPieceLength, ++piece)
        ini.writeString(section, key + QLatin1Char('-') + QString::number(piece), text.mid(at, PIDLTextPieceLength));
    // Pieces of a longer text stored before would be read as a continuation.
    for (;; ++piece) {
        // With five pieces stored before and three written now, numbers 4 and 5 are deleted. The
        // search ends at the first number that is absent, which is also where the reader stops.
        const QString stale = key + QLatin1Char('-') + QString::number(piece);
        if (!ini.valueExists(section, stale))
            break;
        ini.deleteKey(section, stale);
    }
}

QString ReadPIDLTextPieces(const IniDocument &ini, const QString &section, const QString &key)
{
    QString text;
    // An absent piece and an empty one both end the text, so a gap in the numbering cuts off
    // everything after it.
    for (int piece = 1;; ++piece) {
        const QString part = ini.readString(section, key + QLatin1Char('-') + QString::number(piece));
        if (part.isEmpty())
            break;
        text += part;
    }
    return text;
}

// A key that was never stored and a text TextToPIDL refuses both give a null PIDL; the caller
// cannot tell them apart.
PIDL ReadPIDLFromIni(const IniDocument &ini, const QString &section, const QString &key)
{
    const QString text = ReadPIDLTextPieces(ini, section, key);
    return text.isEmpty() ? PIDL() : TextToPIDL(text);
}

// ---- names and parsing ---------------------------------------------------------------------

QString GetChildPIDLDisplayName(const IShellFolder &parentFolder, const PIDL &childId, quint32 flags)
{
    if (!parentFolder || childId.isNull())
        return {};
    return parentFolder->getDisplayNameOf(childId, flags);
}

namespace {

// Binds the parent and asks it for the child's name. Binding may reach the disk, which is why
// GetPIDLParsingName comes here only for places whose path it cannot take from the PIDL. A null or
// unbindable PIDL gives an empty name.
QString nameOfPIDL(const PIDL &pidl, quint32 flags)
{
    IShellFolder parent;
    PIDL child;
    if (FAILED(BindToParentOfPIDL(pidl, nullptr, parent, child)))
        return {};
    return GetChildPIDLDisplayName(parent, child, flags);
}

// The attribute bits of a full PIDL; 0 when it cannot be bound.
quint32 attributesOfPIDL(const PIDL &pidl, quint32 mask)
{
    IShellFolder parent;
    PIDL child;
    if (FAILED(BindToParentOfPIDL(pidl, nullptr, parent, child)) || !parent)
        return 0;
    return parent->getAttributesOf(child, mask);
}

// The common test behind the ChildPIDL... functions. A null folder or child answers false, so they
// can be called on a failed lookup. Only the wanted bit is asked for, and the reply is masked
// again in case it carries others.
bool childHas(const IShellFolder &parentFolder, const PIDL &childId, quint32 bit)
{
    return parentFolder && !childId.isNull() && (parentFolder->getAttributesOf(childId, bit) & bit);
}

} // namespace

QString GetPIDLDisplayName(const PIDL &pidl)
{
    return nameOfPIDL(pidl, SHGDN_NORMAL);
}

QString GetPIDLParsingName(const PIDL &pidl)
{
    // A file-system item's parsing name is its path, read from the PIDL alone: binding its
    // parent would ask the disk, and a folder on a mount that stopped answering never answers.
    QString path;
    switch (ShellFolder::resolve(pidl, &path)) {
    case ShellFolder::Place::FileSystem:
    case ShellFolder::Place::Volume:
    case ShellFolder::Place::Home:
    case ShellFolder::Place::TrashItem:
        return path;
    default:
        return nameOfPIDL(pidl, SHGDN_FORPARSING);
    }
}

// If the path yields a null PIDL, the name comes out empty, because BindToParentOfPIDL refuses
// null.
QString GetPathDisplayName(const QString &path)
{
    return GetPIDLDisplayName(TryPathToPIDL(path));
}

// The raising variant: a failed parse throws EOleSysError with the path and the reason.
// TryPathToPIDL does the same parse and leaves the caller to test for a null PIDL.
PIDL PathToPIDL(QWidget *window, const QString &path)
{
    Q_UNUSED(window);
    const IShellFolder desktop = DesktopShellFolder ? DesktopShellFolder : ShellFolder::desktop();
    PIDL result;
    const HRESULT hr = desktop->parseDisplayName(path, result);
    if (FAILED(hr))
        throw EOleSysError(hr, path + QStringLiteral(": ") + hresultText(hr));
    return result;
}

PIDL TryPathToPIDL(const QString &path)
{
    PIDL result;
    const IShellFolder desktop = DesktopShellFolder ? DesktopShellFolder : ShellFolder::desktop();
    // The result code is dropped on purpose; the PIDL stays null unless the parse fills it.
    desktop->parseDisplayName(path, result);
    return result;
}

namespace {

// QStandardPaths may name a folder that does not exist, so its answer is checked on disk; an
// absent folder becomes an empty string, which the callers turn into a null PIDL.
QString xdgFolder(QStandardPaths::StandardLocation location)
{
    const QString dir = QStandardPaths::writableLocation(location);
    return isFolderPath(dir) ? dir : QString();
}

} // namespace

// Virtual places get their PIDL at once and return, while folders on disk only set the path and
// share the conversion at the end. An unknown number, or a folder that is absent, leaves the PIDL
// null.
void GetSpecialFolderPIDL(PIDL &pidl, int csidl)
{
    // Cleared first, so that the early returns and failures below cannot leave the caller's former
    // PIDL in place.
    pidl = PIDL();
    QString path;
    switch (csidl) {
    case CSIDL_DESKTOP:
        pidl = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Desktop);
        return;
    case CSIDL_DRIVES:
        pidl = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer);
        return;
    case CSIDL_NETWORK:
        pidl = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Network);
        return;
    case CSIDL_BITBUCKET:
        pidl = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
        return;
    // The folder on disk that holds the desktop's files, as opposed to CSIDL_DESKTOP, the virtual
    // root of the namespace.
    case CSIDL_DESKTOPDIRECTORY:
        path = ShellFolder::desktopDirectory();
        break;
    case CSIDL_PROFILE:
        pidl = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Home);
        return;
    case CSIDL_PERSONAL:
        path = xdgFolder(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_MYPICTURES:
        path = xdgFolder(QStandardPaths::PicturesLocation);
        break;
    case CSIDL_MYMUSIC:
        path = xdgFolder(QStandardPaths::MusicLocation);
        break;
    case CSIDL_MYVIDEO:
        path = xdgFolder(QStandardPaths::MoviesLocation);
        break;
    case CSIDL_TEMPLATES:
        path = xdgFolder(QStandardPaths::TemplatesLocation);
        break;
    case CSIDL_APPDATA:
        path = xdgFolder(QStandardPaths::GenericConfigLocation);
        break;
    case CSIDL_LOCAL_APPDATA:
        path = xdgFolder(QStandardPaths::GenericDataLocation);
        break;
    case CSIDL_FONTS:
        path = xdgFolder(QStandardPaths::FontsLocation);
        break;
    default:
        return; // Control Panel, System folder and the rest have no counterpart
    }
    if (!path.isEmpty())
        ShellFolder::pidlOfPath(path, pidl);
}

QString GetSpecialFolderPath(int csidl)
{
    PIDL pidl;
    GetSpecialFolderPIDL(pidl, csidl);
    return pidl.isNull() ? QString() : GetPIDLParsingName(pidl);
}

PIDL GetNetworkPIDL()
{
    PIDL p;
    GetSpecialFolderPIDL(p, CSIDL_NETWORK);
    return p;
}

PIDL GetMyComputerPIDL()
{
    PIDL p;
    GetSpecialFolderPIDL(p, CSIDL_DRIVES);
    return p;
}

PIDL GetDesktopPIDL()
{
    PIDL p;
    GetSpecialFolderPIDL(p, CSIDL_DESKTOP);
    return p;
}

PIDL GetRecycleBinPIDL()
{
    PIDL p;
    GetSpecialFolderPIDL(p, CSIDL_BITBUCKET);
    return p;
}

PIDL GetDesktopDirPIDL()
{
    PIDL p;
    GetSpecialFolderPIDL(p, CSIDL_DESKTOPDIRECTORY);
    return p;
}

// Knows the Downloads and Documents identifiers; any other one gives a null PIDL.
void GetKnownFolderPIDL(PIDL &pidl, const QString &folderId)
{
    pidl = PIDL();
    QString path;
    // The hexadecimal digits of an identifier may be written in either case, so case is ignored.
    if (folderId.compare(FOLDERID_Downloads, Qt::CaseInsensitive) == 0)
        path = xdgFolder(QStandardPaths::DownloadLocation);
    else if (folderId.compare(FOLDERID_Documents, Qt::CaseInsensitive) == 0)
        path = xdgFolder(QStandardPaths::DocumentsLocation);
    if (!path.isEmpty())
        ShellFolder::pidlOfPath(path, pidl);
}

// GetKnownFolderPIDL has no branch for this identifier, so the result is null and LibrariesPIDL
// stays null.
PIDL GetLibrariesPIDL()
{
    PIDL p;
    GetKnownFolderPIDL(p, FOLDERID_Libraries);
    return p;
}

// There is no Control Panel here: the result is null, and the two companion globals are cleared
// with it so that the three agree.
PIDL GetControlPanelPIDL()
{
    ControlPanelParentFolder.reset();
    ControlPanelChildID = PIDL();
    return {};
}

void GetSystemFolderPIDL(PIDL &pidl)
{
    pidl = PIDL();
}

// ---- existence and kind --------------------------------------------------------------------

bool PIDLStillExists(const PIDL &pidl)
{
    if (pidl.isNull())
        return false;
    const QString name = GetPIDLParsingName(pidl);
    // Where the Windows shell has virtual folders without a parsing name, and counts them as
    // existing, every place of this system's namespace has a name: a path, or "::{GUID}" for the
    // virtual ones (taken as existing below). An empty name comes only from an ID list that
    // resolves to nothing here (damaged, or of a kind this build does not know): it names no
    // place, so it is not taken to exist, and "Delete unexisting paths" removes such a favourite
    // rather than keep it for ever.
    if (name.isEmpty())
        return false;
    if (pathExists(name))
        return true;
    // A path that is gone is gone; virtual names ("::{...}") stay.
    return !name.startsWith(QLatin1Char('/'));
}

// Decided by elimination: a parsing name that is neither a folder nor a file on disk, such as
// "::{GUID}", counts as virtual.
bool IsVirtualFolderPIDL(const PIDL &pidl)
{
    if (pidl.isNull())
        return false;
    const QString name = GetPIDLParsingName(pidl);
    return !isFolderPath(name) && !isFilePath(name);
}

// The file test comes before the attribute, so an item whose path is a file is refused even if its
// folder bit is set. For a PIDL with a parsing name this is the exact opposite of PIDLIsFile;
// without a name both answer false.
bool PIDLIsFolderNotFile(const PIDL &pidl)
{
    const QString name = GetPIDLParsingName(pidl);
    return !name.isEmpty() && !isFilePath(name) && (attributesOfPIDL(pidl, SFGAO_FOLDER) & SFGAO_FOLDER);
}

bool PIDLIsFile(const PIDL &pidl)
{
    const QString name = GetPIDLParsingName(pidl);
    return !name.isEmpty() && (isFilePath(name) || !(attributesOfPIDL(pidl, SFGAO_FOLDER) & SFGAO_FOLDER));
}

// ---- attribute tests -----------------------------------------------------------------------

bool ChildPIDLIsFolder(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_FOLDER); }
bool ChildPIDLIsLink(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_LINK); }
bool ChildPIDLIsGhosted(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_GHOSTED); }
bool ChildPIDLIsShared(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_SHARE); }
bool ChildPIDLIsFileSystem(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_FILESYSTEM); }
bool ChildPIDLCanRename(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_CANRENAME); }
bool ChildPIDLHasSubFolder(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_HASSUBFOLDER); }
bool ChildPIDLCanMove(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_CANMOVE); }
bool ChildPIDLCanLink(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_CANLINK); }
bool ChildPIDLCanCopy(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_CANCOPY); }
bool ChildPIDLCanDelete(const IShellFolder &f, const PIDL &c) { return childHas(f, c, SFGAO_CANDELETE); }

// The desktop itself is accepted without asking for attributes, since it has no real parent folder
// that could report them.
bool ChildPIDLIsDropTarget(const IShellFolder &f, const PIDL &c)
{
    if (!c.isNull() && c == DesktopPIDL)
        return true;
    return childHas(f, c, SFGAO_DROPTARGET);
}

// Looks at the folder bit alone; PIDLIsFolderNotFile also rules out items that are files on disk.
bool PIDLIsFolder(const PIDL &pidl)
{
    return attributesOfPIDL(pidl, SFGAO_FOLDER) & SFGAO_FOLDER;
}

bool PIDLIsLink(const PIDL &pidl)
{
    return attributesOfPIDL(pidl, SFGAO_LINK) & SFGAO_LINK;
}

bool PIDLIsFileSystem(const PIDL &pidl)
{
    return attributesOfPIDL(pidl, SFGAO_FILESYSTEM) & SFGAO_FILESYSTEM;
}

bool FindDataIsDirectory(const WIN32_FIND_DATAW &findData)
{
    return findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
}

// ---- icons and overlays --------------------------------------------------------------------

int GetSysIconIndexOfChildPIDL(const IShellFolder &parentFolder, const PIDL &childId, const PIDL &fullPidl,
                               bool openIcon)
{
    Q_UNUSED(fullPidl);
    if (!parentFolder || childId.isNull())
        return -1;
    // The name within the folder is enough to spot a link file; the full path is asked for only
    // when the ending matches.
    const QString name = parentFolder->getDisplayNameOf(childId, SHGDN_FORPARSING | SHGDN_INFOLDER);
    if (name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        // A .desktop link shows the icon it names.
        const QString path = parentFolder->getDisplayNameOf(childId, SHGDN_FORPARSING);
        // A folder whose name happens to end in ".desktop" fails this test and gets its icon from
        // the names below.
        if (isFilePath(path))
            return IconRegistry::instance().indexOfPath(path);
    }
    const QStringList names = parentFolder->iconNamesOf(childId, openIcon);
    if (names.isEmpty())
        return -1;
    return IconRegistry::instance().indexOfIconNames(names);
}

int GetSysIconIndexOfPIDL(const PIDL &pidl, bool openIcon)
{
    IShellFolder parent;
    PIDL child;
    if (FAILED(BindToParentOfPIDL(pidl, nullptr, parent, child)))
        return -1;
    return GetSysIconIndexOfChildPIDL(parent, child, pidl, openIcon);
}

int GetSysIconIndexOfPath(const QString &path)
{
    const PIDL pidl = TryPathToPIDL(path);
    return pidl.isNull() ? -1 : GetSysIconIndexOfPIDL(pidl);
}

// The folder reports an emblem by name; the name is turned back into a slot by comparing it with
// those of OverlaySlotIconName. -1 means no emblem, or one that has no slot.
int QueryOverlayIndexOfPIDL(const PIDL &pidl)
{
    IShellFolder parent;
    PIDL child;
    if (FAILED(BindToParentOfPIDL(pidl, nullptr, parent, child)) || !parent)
        return -1;
    const QString emblem = parent->overlayNameOf(child);
    for (int slot : {OverlaySlotShare, OverlaySlotLink, OverlaySlotUnreadable}) {
        if (!emblem.isEmpty() && emblem == OverlaySlotIconName(slot))
            return slot;
    }
    return -1;
}

int GetOverlayIndexOfPIDL(const PIDL &pidl, bool zeroIfNone)
{
    const int index = QueryOverlayIndexOfPIDL(pidl);
    return index < 0 && zeroIfNone ? 0 : index;
}

// Builds the tip from the lines that are available: type, size for non-folders, and date. False is
// returned only for a null folder or child; a tip without any line is still a success with an
// empty text.
bool GetChildPIDLInfoTip(const IShellFolder &parentFolder, const PIDL &childId, QString &tip, const QString &title)
{
    if (!parentFolder || childId.isNull())
        return false;
    QStringList lines;
    const QString type = parentFolder->typeNameOf(childId);
    if (!type.isEmpty())
        lines << qbText(QStringLiteral("QBInfoTipType")).arg(type);
    WIN32_FIND_DATAW fd;
    if (parentFolder->findDataOf(childId, fd)) {
        if (!FindDataIsDirectory(fd))
            lines << qbText(QStringLiteral("QBInfoTipSize")).arg(FormatByteSize(255, double(fd.fileSize())));
        const QString modified = FindDataModifiedText(fd);
        if (!modified.isEmpty())
            lines << qbText(QStringLiteral("QBInfoTipModified")).arg(modified);
    }
    tip = lines.join(QLatin1Char('\n'));
    // The title goes on top unless the tip already begins with it, in any case. Title "a.txt" and
    // tip "Type: Text" give two lines, while an empty title matches the empty start of the tip and
    // adds nothing.
    if (!tip.isEmpty() && tip.left(title.size()).compare(title, Qt::CaseInsensitive) != 0)
        tip = title + QLatin1Char('\n') + tip;
    return true;
}

// ---- find-data texts -----------------------------------------------------------------------

qint64 GetFindDataSize(const WIN32_FIND_DATAW &findData, bool zeroIfNone)
{
    // Negative values mark entries without a size: -1 for a folder, -2 for find data with no
    // attribute set. zeroIfNone turns both into 0 for callers that add sizes up or show them.
    qint64 size;
    if (findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        size = -1;
    else if (findData.dwFileAttributes == 0)
        size = -2;
    else
        size = findData.fileSize();
    return zeroIfNone && size < 0 ? 0 : size;
}

void GetPIDLTypeName(const IShellFolder &parentFolder, const PIDL &childId, const PIDL &fullPidl, QString &text,
                     bool showExtension, const WIN32_FIND_DATAW &findData)
{
    Q_UNUSED(fullPidl);
    // The type name is cut to 80 characters; a null folder or child gives an empty one, which
    // leads to the lookup by extension below.
    QString name = parentFolder && !childId.isNull() ? parentFolder->typeNameOf(childId).left(80) : QString();
    const bool isFolder = FindDataIsDirectory(findData);
    const QString ext = isFolder ? QString() : ExtractFileExt(findData.cFileName).toLower();
    if (name.isEmpty()) {
        text = GetFileTypeNameOfExt(ext, quint8(findData.dwFileAttributes & 0xFF));
        return;
    }
    if (showExtension && !isFolder) {
        // With the extension shown, "Report.TXT" of type "Text" reads "[.txt]  Text": lower case,
        // then two spaces. A file without an extension gets the plain name.
        text = ext.isEmpty() ? name : QLatin1Char('[') + ext + QStringLiteral("]  ") + name;
        return;
    }
    // The plain form starts with a space, so code that compares or parses these texts has to allow
    // for it.
    text = QLatin1Char(' ') + name;
}

QString DefaultDateTimeText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QLocale locale = QLocale::system();
    QString text = locale.toString(dateTime.date(), QLocale::ShortFormat);
    // A time of exactly midnight is left out and the date stands alone.
    if (dateTime.time() != QTime(0, 0)) {
        // The long time without the zone name, as the Windows long time shows it.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // "t" is the zone specifier in Qt's time formats. "HH:mm:ss t" becomes "HH:mm:ss " and
        // loses the remaining space through trimmed().
        format.remove(QLatin1Char('t'));
        text += QLatin1Char(' ') + locale.toString(dateTime.time(), format.trimmed());
    }
    return text;
}

namespace {

// A listing completes thousands of rows whose times fall on few seconds (and whose three times
// often agree): equal texts are handed out as one shared string, which saves both the formatting
// and the memory of each copy. The cache is per thread and forgets everything when it fills.
QString fileTimeText(const FILETIME &ft)
{
    if (!FileTimeIsSet(ft))
        return {};
    constexpr qsizetype MaxCachedTexts = 8192;
    // A FILETIME counts steps of 100 nanoseconds, which makes ten million to the second.
    constexpr quint64 TicksPerSecond = 10000000;
    thread_local QHash<quint64, QString> cache;
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    const quint64 ticks = (quint64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // The key drops the fraction: ticks 10000000 to 19999999 all have key 1 and share the text
    // made first for that second.
    const quint64 second = ticks / TicksPerSecond;
    const auto found = cache.constFind(second);
    if (found != cache.constEnd())
        return *found;
    // Emptied as a whole rather than entry by entry, which needs no record of use; texts already
    // handed out stay valid, as QString shares its data by reference count.
    if (cache.size() >= MaxCachedTexts)
        cache.clear();
    const QString text = DefaultDateTimeText(FileTimeToLocalDateTime(ft));
    cache.insert(second, text);
    return text;
}

} // namespace

QString FindDataModifiedText(const WIN32_FIND_DATAW &fd) { return fileTimeText(fd.ftLastWriteTime); }
QString FindDataAccessedText(const WIN32_FIND_DATAW &fd) { return fileTimeText(fd.ftLastAccessTime); }
QString FindDataCreatedText(const WIN32_FIND_DATAW &fd) { return fileTimeText(fd.ftCreationTime); }

// Builds the ten characters known from "ls -l". The Unix mode sits in the upper 16 bits, and only
// if the UnixModeExtension bit says so; otherwise the text is empty. Mode 0100644 gives
// "-rw-r--r--".
QString UnixModeText(quint32 attributes)
{
    if (!(attributes & findentries::UnixModeExtension))
        return {};
    const quint32 mode = attributes >> 16;
    QString text(10, u'-');
    switch (mode & S_IFMT) {
    case S_IFDIR: text[0] = u'd'; break;
    case S_IFLNK: text[0] = u'l'; break;
    case S_IFCHR: text[0] = u'c'; break;
    case S_IFBLK: text[0] = u'b'; break;
    case S_IFIFO: text[0] = u'p'; break;
    case S_IFSOCK: text[0] = u's'; break;
    default: break;
    }
    static const char rwx[] = "rwxrwxrwx";
    // The mask moves from 0400, read for the owner, at i = 0 down to 01, execute for others, at i
    // = 8; position 0 belongs to the file type, hence i + 1.
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i))
            text[i + 1] = QLatin1Char(rwx[i]);
    // Set-user-ID, set-group-ID and sticky show in the execute places, upper case without execute.
    const auto special = [&](quint32 bit, int at, char16_t withX, char16_t withoutX) {
        if (mode & bit)
            text[at] = text[at] == u'-' ? withoutX : withX;
    };
    // These must follow the loop above, because the letter depends on whether it has put an "x"
    // there: 04755 gives "-rwsr-xr-x", while 04644 gives "-rwSr--r--".
    special(S_ISUID, 3, u's', u'S');
    special(S_ISGID, 6, u's', u'S');
    special(S_ISVTX, 9, u't', u'T');
    return text;
}

// A link shows either as a reparse point or as a link type in the Unix mode. The extension bit is
// tested first, since without it the upper 16 bits are not a mode.
bool IsLinkAttributes(quint32 attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
           || ((attributes & findentries::UnixModeExtension) && S_ISLNK(attributes >> 16));
}

QString FindDataAttributesText(const WIN32_FIND_DATAW &findData)
{
    // Few combinations exist: each text is made once per thread and shared.
    thread_local QHash<quint32, QString> known;
    const auto found = known.constFind(findData.dwFileAttributes);
    if (found != known.constEnd())
        return *found;
    // The order of this table is the order of the letters in the text: read-only, hidden and
    // archive together give "RHA".
    static const std::pair<quint32, const char *> letters[] = {
        {FILE_ATTRIBUTE_READONLY, "R"},   {FILE_ATTRIBUTE_HIDDEN, "H"},
        {FILE_ATTRIBUTE_SYSTEM, "S"},     {FILE_ATTRIBUTE_DIRECTORY, "D"},
        {FILE_ATTRIBUTE_ARCHIVE, "A"},    {FILE_ATTRIBUTE_DEVICE, "X"},
        {FILE_ATTRIBUTE_NORMAL, "N"},     {FILE_ATTRIBUTE_TEMPORARY, "T"},
        {FILE_ATTRIBUTE_SPARSE_FILE, "P"}, {FILE_ATTRIBUTE_REPARSE_POINT, "L"},
        {FILE_ATTRIBUTE_COMPRESSED, "C"}, {FILE_ATTRIBUTE_OFFLINE, "O"},
        {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, "I"}, {FILE_ATTRIBUTE_ENCRYPTED, "E"},
        {FILE_ATTRIBUTE_PINNED, "(P)"},   {FILE_ATTRIBUTE_UNPINNED, "(U)"},
        {FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, "(M)"},
    };
    QString text;
    for (const auto &[bit, letter] : letters) {
        if (findData.dwFileAttributes & bit)
            text += QLatin1String(letter);
    }
    known.insert(findData.dwFileAttributes, text);
    return text;
}

// ---- file times ----------------------------------------------------------------------------

bool FileTimeIsSet(const FILETIME &fileTime)
{
    return fileTime.isSet();
}

// An unset time gives an invalid QDateTime, which DefaultDateTimeText shows as an empty text.
QDateTime FileTimeToLocalDateTime(const FILETIME &fileTime)
{
    if (!FileTimeIsSet(fileTime))
        return {};
    // The zone rules of the date itself apply (summer time of a winter date is not used).
    return QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(fileTime), Qt::LocalTime);
}

FILETIME LocalDateTimeToFileTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const qint64 ms = dateTime.toMSecsSinceEpoch();
    // Rounds down for times before 1970 as well, so the remainder is never negative. For -1 ms the
    // plain division would give second 0; here it is second -1 with 999 ms, passed on as 999000000
    // nanoseconds.
    const qint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    return fileTimeFromUnix(seconds, quint32((ms - seconds * 1000) * 1000000));
}

// ---- drop effect ---------------------------------------------------------------------------

namespace {

// The file-system path of the first dragged item: from its PIDL, else from the dragged data.
QString draggedSourcePath(const QMimeData *dataObject, const PIDL &draggedItemPidl)
{
    if (!draggedItemPidl.isNull()) {
        const QString name = GetPIDLParsingName(draggedItemPidl);
        // A virtual name such as "::{GUID}" is no path on disk, so the search goes on with the
        // URLs of the dragged data.
        if (name.startsWith(QLatin1Char('/')))
            return name;
    }
    if (dataObject) {
        for (const QUrl &url : dataObject->urls()) {
            if (url.isLocalFile())
                return pathOfFileUrl(url);
        }
    }
    return {};
}

} // namespace

void QueryDropEffectOnPIDL(const QMimeData *dataObject, QWidget *window, int draggedCount, quint32 &effect,
                           const QPoint &clientPoint, TShiftState shiftState, const PIDL &targetPidl,
                           const PIDL &draggedItemPidl)
{
    IShellFolder parent;
    PIDL child;
    // Splits the target into parent and child for QueryDropEffectOnChildPIDL, which does the
    // deciding; a target that cannot be bound accepts nothing.
    if (FAILED(BindToParentOfPIDL(targetPidl, nullptr, parent, child))) {
        effect = DROPEFFECT_NONE;
        return;
    }
    QueryDropEffectOnChildPIDL(dataObject, window, draggedCount, effect, clientPoint, shiftState, targetPidl, child,
                               draggedItemPidl, parent);
}

void QueryDropEffectOnChildPIDL(const QMimeData *dataObject, QWidget *window, int draggedCount, quint32 &effect,
                                const QPoint &clientPoint, TShiftState shiftState, const PIDL &targetPidl,
                                const PIDL &childId, const PIDL &draggedItemPidl, const IShellFolder &parentFolder)
{
    Q_UNUSED(window);
    Q_UNUSED(clientPoint);
    // The answer stays "none" until every check below has passed, so each early return refuses the
    // drop.
    effect = DROPEFFECT_NONE;
    if (!parentFolder || childId.isNull())
        return;
    // With a count of zero these two checks are skipped. Otherwise "/a/b.txt" dropped on "/a" is
    // refused whatever keys are held, and so is a target without the drop attribute.
    if (draggedCount > 0) {
        if (!draggedItemPidl.isNull() && draggedItemPidl.parent() == targetPidl)
            return; // dropping items into their own folder
        if (!ChildPIDLIsDropTarget(parentFolder, childId))
            return;
    }
    // An item dropped onto itself or into a folder inside it would go nowhere or loop.
    if (!draggedItemPidl.isNull() && (draggedItemPidl == targetPidl || draggedItemPidl.isParentOf(targetPidl)))
        return;
    QString targetPath;
    const ShellFolder::Place place = ShellFolder::resolve(targetPidl, &targetPath);
    // Settled before the test for a writable folder and before the keys are read, so neither
    // affects a drop on the Trash.
    if (place == ShellFolder::Place::Trash) {
        effect = DROPEFFECT_MOVE; // dropping on the Trash trashes
        return;
    }
    if (targetPath.isEmpty() || !isWritableFolder(targetPath))
        return;
    const QString source = draggedSourcePath(dataObject, draggedItemPidl);
    const bool ctrl = shiftState & ssCtrl, shift = shiftState & ssShift, alt = shiftState & ssAlt;
    // The key combination must be tested before the single keys: with Ctrl and Shift both held, a
    // prior test of Ctrl alone would give a copy instead of a link. Without keys, the items move
    // if source and target share a file system; an unknown source means a copy.
    if (alt || (ctrl && shift))
        effect = DROPEFFECT_LINK;
    else if (ctrl)
        effect = DROPEFFECT_COPY;
    else if (shift)
        effect = DROPEFFECT_MOVE;
    else if (!source.isEmpty() && sameFileSystem(source, targetPath))
        effect = DROPEFFECT_MOVE;
    else
        effect = DROPEFFECT_COPY;
}

} // namespace qb
