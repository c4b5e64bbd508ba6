// SPDX-License-Identifier: GPL-3.0-or-later
// Favorites list and its ini section.
#include "frmLV/clsQBFavList.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libQBPIDLFcts.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include "platform/FileSystem.h"
#include <algorithm>

namespace qb {

namespace {

const CatalogueTexts clsQBFavListTexts{
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBMsgRememberChoice", "Remember my choice"},
};

// Base key of one favorite's PIDL text, which is stored in pieces: favorite 0 starts at "PIDL0-1".
QString pieceKey(int index) { return QStringLiteral("PIDL%1").arg(index); }

} // namespace

// Keeps aliases unique without regard to case: "docs" collides with "Docs". The same folder may be
// listed twice under different aliases. Returns false for a null PIDL or when the user declines to
// overwrite.
bool TQBFavList::AddFav(const PIDL &FullPidl, const QString &Comment, const QString &Alias)
{
    if (FullPidl.isNull())
        return false;
    QString alias = Alias;
    // A blank alias falls back to the display name before the collision check, so the default name
    // is checked too.
    if (alias.trimmed().isEmpty())
        alias = GetPIDLDisplayName(FullPidl);

    const auto same = std::find_if(FItems.begin(), FItems.end(), [&](const TFavItem &item) {
        return item.Alias.compare(alias, Qt::CaseInsensitive) == 0;
    });
    if (same != FItems.end()) {
        const int answer = TaskMessageDlgRemChoice(
            QStringLiteral("Fav_CreateCollision"),
            qbText(QStringLiteral("QBOpsTrdErrCreateCollision")).replace(QLatin1String("%s"), alias),
            qbText(QStringLiteral("QBMsgRememberChoice")), TCommonButtons{cbYes, cbNo}, ticWarning);
        // Any answer but Yes keeps the old favorite and drops the new one. After Yes the old one
        // is erased and the new one appended, so it moves to the end of the list.
        if (answer != IDYES)
            return false;
        FItems.erase(same);
    }

    TFavItem item;
    item.FullPIDL = FullPidl;
    PIDL child;
    // Only the parent folder is used from this call; the item's own ID is taken from the full PIDL
    // below.
    BindToParentOfPIDL(item.FullPIDL, ShellFolder::desktop(), item.ParentFolder, child);
    item.SimplePIDL = item.FullPIDL.lastId();
    item.Alias = alias;
    item.Comment = Comment;
    item.Path = GetChildPIDLDisplayName(item.ParentFolder, item.SimplePIDL, SHGDN_FORPARSING);
    item.DisplayName = GetChildPIDLDisplayName(item.ParentFolder, item.SimplePIDL, SHGDN_NORMAL);
    // The desktop is the root, with no parent to name it as a child, so its names come from the
    // full PIDL.
    if (item.FullPIDL.isDesktop()) {
        item.Path = GetPIDLParsingName(item.FullPIDL);
        item.DisplayName = GetPIDLDisplayName(item.FullPIDL);
    }
    FItems.append(item);
    return true;
}

void TQBFavList::DeleteFavItem(int Index)
{
    if (Index >= 0 && Index < FItems.size())
        FItems.removeAt(Index);
}

// Removes the first match only. A folder listed under two aliases needs two calls.
void TQBFavList::DeleteFavItem(const PIDL &FullPidl)
{
    for (int i = 0; i < FItems.size(); ++i) {
        if (ILIsEqual(FItems.at(i).FullPIDL, FullPidl)) {
            FItems.removeAt(i);
            return;
        }
    }
}

// The result tells whether Path could be turned into a PIDL, not whether a favorite was removed.
bool TQBFavList::DeleteFavItem(const QString &Path)
{
    const PIDL pidl = TryPathToPIDL(Path);
    if (pidl.isNull())
        return false;
    DeleteFavItem(pidl);
    return true;
}

QString TQBFavList::GetAlias(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index).Alias : QString();
}

QString TQBFavList::GetComment(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index).Comment : QString();
}

QString TQBFavList::GetDisplayName(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index).DisplayName : QString();
}

QString TQBFavList::GetPath(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index).Path : QString();
}

PIDL TQBFavList::GetPIDL(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index).FullPIDL : PIDL();
}

// Gives for example "Docs - work (/home/u/Docs)". An item outside the file system shows its
// display name in the brackets instead of the path.
QString TQBFavList::GetHint(int Index) const
{
    if (Index < 0 || Index >= FItems.size())
        return QString();
    const TFavItem &item = FItems.at(Index);
    const bool inFileSystem = ChildPIDLIsFileSystem(item.ParentFolder, item.SimplePIDL);
    return item.Alias + QStringLiteral(" - ") + item.Comment + QStringLiteral(" (")
           + (inFileSystem ? item.Path : item.DisplayName) + QLatin1Char(')');
}

void TQBFavList::SetAlias(int Index, const QString &Alias)
{
    if (Index >= 0 && Index < FItems.size() && !Alias.isEmpty())
        FItems[Index].Alias = Alias;
}

void TQBFavList::SetComment(int Index, const QString &Comment)
{
    if (Index >= 0 && Index < FItems.size())
        FItems[Index].Comment = Comment;
}

// Reorders the items themselves, so indexes held by callers no longer fit, and the next SaveToIni
// writes the new order.
void TQBFavList::SortList()
{
    const bool descending = FSortOrder == soDescending;
    std::stable_sort(FItems.begin(), FItems.end(), [descending](const TFavItem &a, const TFavItem &b) {
        const int c = QString::localeAwareCompare(a.Alias.toLower(), b.Alias.toLower());
        // Both directions compare strictly, as std::stable_sort requires; aliases that differ only
        // in case keep their order.
        return descending ? c > 0 : c < 0;
    });
}

// Replaces the whole list. Only PIDL, alias and comment are read; AddFav works out paths and
// display names anew from the PIDL.
void TQBFavList::LoadFromIni(const QString &IniPath, const QString &IniSection)
{
    IniDocument ini;
    const bool fileExists = pathExists(IniPath);
    if (fileExists)
        ini.load(IniPath);
    Visible = ini.readBool(IniSection, QStringLiteral("Visible"), true);
    FItems.clear();

    for (int i = 0;; ++i) {
        // The first number without a first piece ends the list: with "PIDL0-1" and "PIDL2-1" but
        // no "PIDL1-1", only favorite 0 is loaded.
        if (ini.readString(IniSection, pieceKey(i) + QStringLiteral("-1")).isEmpty())
            break;
        // A damaged PIDL text names nothing: that favorite is skipped, the others load.
        const PIDL pidl = ReadPIDLFromIni(ini, IniSection, pieceKey(i));
        if (pidl.isNull())
            continue;
        AddFav(pidl, ini.readString(IniSection, QStringLiteral("Comment%1").arg(i)),
               ini.readString(IniSection, QStringLiteral("Alias%1").arg(i)));
    }

    // Defaults are for a missing file only. A user who deleted every favorite and saved gets an
    // empty list back, not these folders.
    if (!fileExists && FItems.isEmpty()) {
        // No Libraries here: the desktop, then the user's XDG folders that exist.
        AddFav(GetDesktopPIDL(), QString(), QString());
        for (const int csidl : {CSIDL_PERSONAL, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO}) {
            PIDL pidl;
            GetSpecialFolderPIDL(pidl, csidl);
            if (!pidl.isNull())
                AddFav(pidl, QString(), QString());
        }
    }
}

// Loads the present file first so that its other sections survive the save.
bool TQBFavList::SaveToIni(const QString &IniPath, const QString &IniSection, QString *error) const
{
    IniDocument ini;
    if (pathExists(IniPath) && !ini.load(IniPath)) {
        if (error)
            *error = IniPath;
        return false; // never replace a file we could not read: its other sections would go
    }
    // Needed when the file doesn't exist yet, since load has then not been called with the path.
    ini.setFileName(IniPath);
    // Clears keys of favorites that are gone. After going from three to two, a leftover "PIDL2-1"
    // would bring the third back on the next load.
    ini.eraseSection(IniSection);
    ini.writeBool(IniSection, QStringLiteral("Visible"), Visible);
    for (int i = 0; i < FItems.size(); ++i) {
        const QString text = PIDLToText(FItems.at(i).FullPIDL);
        if (!text.isEmpty())
            WritePIDLTextPieces(ini, IniSection, pieceKey(i), text);
        ini.writeString(IniSection, QStringLiteral("Comment%1").arg(i), FItems.at(i).Comment);
        ini.writeString(IniSection, QStringLiteral("Alias%1").arg(i), FItems.at(i).Alias);
    }
    return ini.save(error);
}

} // namespace qb
