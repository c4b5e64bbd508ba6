// SPDX-License-Identifier: GPL-3.0-or-later
// The shell namespace of this system: folder objects that bind, list, name, describe and parse
// the items of the desktop tree.
//
//   Desktop (the empty PIDL)
//   +- Home            the home folder (a file-system folder)
//   +- Computer        the mounted volumes a user browses, then their files
//   +- Trash           the freedesktop Trash (home trash and per-volume trash folders)
//   +- Network         mounted network file systems
//   +- entries of the XDG desktop folder
//
// A file-system item is named by the path below its volume; parsing a path picks the volume
// with the longest mount point that holds it. Folder objects keep no state beyond their own
// place, so any thread may use them.
#pragma once

#include "platform/ItemIdList.h"
#include "platform/ShellTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qb {

class ShellFolder;
// A counted reference to a folder object, as the rest of the program holds it.
using IShellFolder = std::shared_ptr<const ShellFolder>;

// The parsing names of the virtual folders (their Windows counterparts' class names).
extern const QString ComputerParsingName; // "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"
extern const QString RecycleBinParsingName; // "::{645FF040-5081-101B-9F08-00AA002F954E}"
extern const QString NetworkParsingName; // "::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}"

// One listed child: its ID relative to the folder, its find data (zero for virtual items) and
// its shell attributes (SFGAO_* bits).
struct ShellEnumItem {
    PIDL childId;
    WIN32_FIND_DATAW findData;
    quint32 attributes = 0;
};

// Alignment of a detail column (LVCFMT_*).
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;
// Default state of a detail column (SHCOLSTATE_*): the value type in the low bits.
constexpr quint32 SHCOLSTATE_TYPE_STR = 0x1;
constexpr quint32 SHCOLSTATE_TYPE_INT = 0x2;
constexpr quint32 SHCOLSTATE_TYPE_DATE = 0x3;
constexpr quint32 SHCOLSTATE_TYPEMASK = 0xF;
constexpr quint32 SHCOLSTATE_ONBYDEFAULT = 0x10;
constexpr quint32 SHCOLSTATE_HIDDEN = 0x100;

// A detail column's title or a child's text in it, with the column's alignment and its
// usual width in characters.
struct SHELLDETAILS {
    int fmt = LVCFMT_LEFT;
    int cxChar = 0;
    QString str;
};

// The sign held by a compareIDs answer: -1, 0 or 1.
int compareIDsResult(HRESULT hr);

class ShellFolder
{
public:
    // What a folder or an item is.
    enum class Place {
        Invalid,
        Desktop,
        Home,
        Computer,
        Trash,
        Network,
        Volume,
        FileSystem, // a file-system entry (also the entries of the desktop folder)
        TrashItem,
    };

    explicit ShellFolder(const PIDL &absolute);
    virtual ~ShellFolder() = default;

    // The folder of an absolute PIDL; null (with `hr` set) when it names no folder.
    static IShellFolder bind(const PIDL &absolute, HRESULT *hr = nullptr);
    static IShellFolder desktop();
    // The PIDL of the desktop or of one of its virtual folders (Home, Computer, Trash, Network).
    static PIDL virtualFolderPIDL(Place place);
    // The child ids of Computer's or Network's volumes, as enumObjects lists them but read off the
    // mount table alone: no volume is asked anything, so a dead network server holds no caller.
    static QList<PIDL> volumeChildIds(Place place);

    const PIDL &pidl() const { return m_pidl; }
    Place place() const { return m_place; }
    // The folder's file-system path; empty for virtual folders.
    const QString &path() const { return m_path; }

    // The folder of a descendant given relative to this folder.
    HRESULT bindToObject(const PIDL &relative, IShellFolder &out) const;

    // Lists the children (SHCONTF_FOLDERS, SHCONTF_NONFOLDERS, SHCONTF_INCLUDEHIDDEN);
    // `sink` returns false to stop. Unreadable folders answer their failure; entries that
    // vanish meanwhile or whose names are not UTF-8 are left out.
    virtual HRESULT enumObjects(quint32 flags, const std::function<bool(const ShellEnumItem &)> &sink) const;
    HRESULT enumObjects(quint32 flags, QList<ShellEnumItem> &out) const;

    // Names of a child (SHGDN_* flags): SHGDN_FORPARSING gives the path, or "::{GUID}" for a
    // virtual folder; with SHGDN_INFOLDER the name within the folder. Empty when unknown.
    virtual QString getDisplayNameOf(const PIDL &child, quint32 flags) const;
    // The SFGAO_* bits of a child, limited to `mask`; 0 when the child cannot be read.
    virtual quint32 getAttributesOf(const PIDL &child, quint32 mask) const;
    // The find data of a child; false for items without any (virtual items).
    virtual bool findDataOf(const PIDL &child, WIN32_FIND_DATAW &out) const;
    // The type text of a child ("Folder", "Plain text document", ...).
    virtual QString typeNameOf(const PIDL &child) const;
    // Theme icon names for a child, most specific first, a generic one last (for folders, volumes
    // and the desktop's folders the lists of the icon registry's fixed entries).
    virtual QStringList iconNamesOf(const PIDL &child, bool open = false) const;
    // Theme emblem of a child (a link, an unreadable item); empty for none.
    virtual QString overlayNameOf(const PIDL &child) const;
    // Parses a name relative to this folder into a child PIDL (relative). The desktop takes
    // absolute paths and "::{GUID}" names and answers an absolute PIDL.
    virtual HRESULT parseDisplayName(const QString &name, PIDL &out) const;
    // Renames a child (never over an existing item); `newChild` is its new ID.
    virtual HRESULT setNameOf(const PIDL &child, const QString &newName, PIDL *newChild = nullptr) const;

    // The folder's own detail columns: Trash (name, original location, date deleted, size, type)
    // and Computer (name, type, total size, free space, file system). Other folders have none and
    // answer E_NOTIMPL. With a null child the column's title, else the child's text in it; a
    // column past the last one answers E_INVALIDARG.
    virtual HRESULT getDetailsOf(const PIDL &child, int column, SHELLDETAILS &out) const;
    // The SHCOLSTATE_* bits of a column (its value type and whether it is shown by default).
    virtual HRESULT getDefaultColumnState(int column, quint32 &state) const;
    // Orders two children by a column: the low 16 bits of the answer are -1, 0 or 1 (as a
    // signed value). Column 0 (the names) works in every folder.
    virtual HRESULT compareIDs(int column, const PIDL &a, const PIDL &b) const;

    // The place and path an absolute PIDL names (path empty for virtual places).
    static Place resolve(const PIDL &absolute, QString *path = nullptr);
    // The absolute PIDL of an existing absolute path (E_FILE_NOT_FOUND when it does not exist).
    static HRESULT pidlOfPath(const QString &path, PIDL &out);
    // The XDG desktop folder (the home folder when there is none).
    static QString desktopDirectory();

private:
    PIDL m_pidl;
    Place m_place = Place::Invalid;
    QString m_path;
};

// SFGAO bits of a file-system entry from its find data.
quint32 attributesOfFindData(const WIN32_FIND_DATAW &fd);
// The type text of a file name ("" extension rules of shared-mime-info); folders give the folder type.
QString typeNameOfFileName(const QString &fileName, bool isFolder);
// The type text of a symbolic link ("Symbolic link").
QString typeNameOfSymbolicLink();
// Theme icon names of a file name.
QStringList iconNamesOfFileName(const QString &fileName, bool isFolder, bool open = false);
// The MIME type name of a file name (by name only, cached per extension).
QString mimeTypeOfFileName(const QString &fileName);
// Reads the type database on a thread of its own, beside what the caller does meanwhile: the first
// listing that names its files' types then finds it loaded instead of loading it.
void PrepareTypeNames();

} // namespace qb
