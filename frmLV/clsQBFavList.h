// SPDX-License-Identifier: GPL-3.0-or-later
// The favorite locations of the program: shell locations with an alias and a comment, kept in
// the [Favorites] section of QBFavorites.ini.
#pragma once

#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QList>
#include <QString>

namespace qb {

struct TFavItem {
    PIDL FullPIDL;
    PIDL SimplePIDL;          // the last item ID of FullPIDL
    IShellFolder ParentFolder;
    QString Alias;
    QString Comment;
    QString Path;             // parsing name: a path, or "::{GUID}" for a virtual folder
    QString DisplayName;
};

enum TSortOrder { soAscending, soDescending };

// Lives on the GUI thread; the main window owns the one instance.
class TQBFavList
{
public:
    TQBFavList() = default;

    int Count() const { return int(FItems.size()); }
    // False when nothing was added (the alias is taken and the user kept the old one, or the
    // PIDL names nothing).
    bool AddFav(const PIDL &FullPidl, const QString &Comment, const QString &Alias);
    void DeleteFavItem(int Index);
    void DeleteFavItem(const PIDL &FullPidl);
    // False when the path names nothing (nothing is removed then).
    bool DeleteFavItem(const QString &Path);

    QString GetAlias(int Index) const;
    QString GetComment(int Index) const;
    QString GetDisplayName(int Index) const;
    QString GetPath(int Index) const;
    PIDL GetPIDL(int Index) const;
    QString GetHint(int Index) const;
    void SetAlias(int Index, const QString &Alias);
    void SetComment(int Index, const QString &Comment);

    TSortOrder SortOrder() const { return FSortOrder; }
    void setSortOrder(TSortOrder order) { FSortOrder = order; }
    void SortList();

    // Loads the section; at first start (no file) the default favorites are made.
    void LoadFromIni(const QString &IniPath, const QString &IniSection);
    // Rewrites only the section (other sections of the file stay), atomically. False, with
    // the reason in `error`, when the file could not be written; the old file is then whole.
    bool SaveToIni(const QString &IniPath, const QString &IniSection, QString *error = nullptr) const;

    bool Visible = true;

private:
    QList<TFavItem> FItems;
    TSortOrder FSortOrder = soAscending;
};

} // namespace qb
