// SPDX-License-Identifier: GPL-3.0-or-later
// The "New" items: a plain file, a folder, a shortcut, a text file and the files of the templates
// folder; the New submenu and combo filled with them, and the creation of a new item.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <stdexcept>

class QComboBox;
class QMenu;
class QWidget;

namespace qb {

class TQBImageList;

enum TCreationMode : quint8 { cmUnknown, cmNullFile, cmFileName, cmCommand, cmDataData, cmDataString };

struct TFileNew {
    QString Extension; // with its dot (".txt"); empty for a template without one
    QString FileType;  // shown name of the kind
    int IconeIndex = 0;
    TCreationMode CreationMode = cmUnknown;
    QString CreationMedium; // cmFileName: the template's full path
    QByteArray CreationData;
    QString RegistryKey; // where the entry came from (the template's path, or "built-in")
};

// Tags of the fixed entries of the New menu and combo; the kinds of FileNewTypes() are 0, 1, ...
enum : int { NewItemSimpleFile = -3, NewItemFolder = -2, NewItemShortcut = -1, NewItemSeparator = 99999 };

// A file-system error while creating a new item.
class TNewItemError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the kinds (the built-in text file and every template of the templates folder), sorted by
// extension; read again only when the templates folder changed. GUI thread.
void LoadShellNewTypes();
const QVector<TFileNew> &FileNewTypes();
QString NewItemCaption(int tag);

// The entries of a New menu in their order, as tags, with NewItemSeparator between the fixed
// entries and the kinds; and the icon of an entry.
QList<int> NewItemMenuTags();
QIcon NewItemIcon(int tag, int iconSize);

bool FillNewItemCombo(QComboBox *Combo, const TQBImageList &SysList, int iconSize);
bool FillNewItemSubmenu(QMenu *Submenu, const TQBImageList &SysList, int iconSize,
                        const std::function<void(int tag)> &OnClick);

// Creates the item of tag `Index` in `DestFolder` under the first free name (base, "base (2)",
// "base (3)", ...). `CreatedPath` receives the new item's path, or stays empty when nothing was
// made (a template that has gone). `NameWanted` replaces the default name; it must be a plain name.
// A new shortcut points to `ShortcutTarget` (a path or a web address); without one, the
// new-shortcut dialog asks the user for the target and the name (CreatedPath stays empty when
// the user cancels). Throws TNewItemError.
void CreateNewItem(QWidget *ParentWnd, int Index, const QString &DestFolder, QString &CreatedPath,
                   const QString &NameWanted = {}, const QString &ShortcutTarget = {});

// The first free name for `base` + `extension` in `folder` ("base", "base (2)", ...), as a path.
QString FreeNewItemPath(const QString &folder, const QString &base, const QString &extension, int startAt = 1);

} // namespace qb
