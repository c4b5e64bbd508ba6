// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu of items of the shell namespace: our own menu made from what the desktop
// offers (open, open with the registered applications, cut, copy, paste, link, rename, delete
// to the trash, properties), topped by up to three entries of the program's own.
//
// The menu is built as a list of entries (BuildMenu) and the chosen identifier is turned into the
// returned value (ResultForCommand), so both work without showing a menu; Popup shows it.
#pragma once

#include "platform/ItemIdList.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QMimeData;

namespace qb
{

// Identifiers a menu returns (the same for every way of showing it).
enum : int {
    CtxOwnEntry0 = 0x7000,
    CtxOwnEntry1 = 0x7001,
    CtxOwnEntry2 = 0x7002,
    CtxRename = 0x7003,         // "rename" chosen, not carried out
    CtxFind = 0x7004,           // "find", not carried out
    CtxDelete = 0x7005,         // "delete", not carried out
    CtxOpenContaining = 0x7006, // "opencontaining", not carried out
    CtxOwnSubEntryFirst = 0x7100, // the entries of the third own entry's submenu, in order
    CtxOwnSubEntryLast = 0x71FF,
    CtxFirstShellCommand = 1,
    CtxLastShellCommand = 0x6FFF,
    CtxCancelled = -1,
};

struct TShellMenuEntry {
    int Id = 0;   // 0 for a separator or a sub-menu
    QString Verb; // "open", "openwith:<application id>", "cut", "copy", "paste", "link",
                  // "delete", "rename", "properties"; empty for own entries and separators
    QString Caption;
    QString IconName;
    bool Separator = false;
    bool Enabled = true;
    QList<TShellMenuEntry> SubMenu;
    QIcon Icon; // shown in place of the theme's icon when set
};

class TShellContextMenu : public QObject
{
    Q_OBJECT
public:
    explicit TShellContextMenu(QObject *owner = nullptr, QWidget *parentWindow = nullptr);

    // The items of the menu: one PIDL, one path, or several PIDLs of one folder. False when an
    // item is not in the namespace (nothing is shown then).
    bool Init(const PIDL &FullPIDL);
    bool Init(const QString &NomFichier);
    bool Init(const QList<PIDL> &pidlList);

    QString ItemStringToAdd0, ItemStringToAdd1, ItemStringToAdd2;
    // When not empty, the third own entry opens these (numbered from CtxOwnSubEntryFirst on).
    QList<TShellMenuEntry> ItemSubMenu2;
    // The last item is the cursor's row, not selected, after the selected ones: Restore leaves it
    // where it is, as Delete permanently does.
    bool LastIsUnselectedCursorRow = false;
    QString ParentDirPath() const { return FParentPath; }
    QStringList itemPaths() const { return m_paths; }

    // The menu's entries (identifiers 1..$6FFF for the desktop's commands, $7000-$7002 own ones).
    QList<TShellMenuEntry> BuildMenu(bool NoRename) const;
    // The value returned for the chosen identifier: own entries unchanged; rename, find, delete
    // and opencontaining as $7003-$7006 (not carried out); any other command is carried out and
    // returned; 0 (nothing chosen) gives -1.
    int ResultForCommand(int Command, bool NoRename);
    // Shows the menu at (X, Y) in screen co-ordinates and returns as ResultForCommand.
    int Popup(int X, int Y, bool NoRename);
    // Carries out a verb on the items without a menu; false when it cannot.
    bool ExecuteCommand(const QString &Command);

    // Paste needs the file-operation engine: it is offered only when a handler is installed.
    using PasteHandler = std::function<bool(const QString &targetFolder, const QMimeData *data)>;
    static void setPasteHandler(PasteHandler handler);
    // Properties of items: the program's own window when installed, else a plain summary.
    using PropertiesHandler = std::function<void(const QStringList &paths)>;
    static void setPropertiesHandler(PropertiesHandler handler);
    // Properties of a volume (a mounted volume's row): the disk's properties, when installed.
    using VolumePropertiesHandler = std::function<void(const QString &mountPoint, QWidget *parent)>;
    static void setVolumePropertiesHandler(VolumePropertiesHandler handler);

private:
    // A volume is no file: it is neither cut, moved to the Trash nor renamed.
    bool anyVolume() const;
    bool initPaths(const QList<PIDL> &pidls);
    const TShellMenuEntry *findEntry(const QList<TShellMenuEntry> &entries, int id) const;
    bool openItems();
    bool openWith(const QString &appId);
    bool copyToClipboard(bool cut);
    bool paste();
    bool createLinks();
    bool deleteToTrash();
    bool restoreFromTrash();
    bool showProperties();
    // Every item is in the Trash (told from where it was listed, without asking the disk).
    bool allInTrash() const;

    QWidget *m_parentWindow = nullptr;
    PIDL ToDesktopPIDL;
    QList<PIDL> m_pidls;
    QStringList m_paths; // file-system paths of the items; empty entries for virtual ones
    QString FParentPath;
};

bool ExecuteShellVerbOnPIDLs(QObject *Owner, QWidget *ParentWindow, const QString &Verb,
                             const QList<PIDL> &PIDLs);
bool ExecuteShellVerbOnPIDL(QObject *Owner, QWidget *ParentWindow, const QString &Verb, const PIDL &FullPIDL);

// A free name for a link to `path` in `folder`: "Link to <name>", then "Link to <name> (2)", ...
QString FreeLinkName(const QString &folder, const QString &name);

} // namespace qb
