// SPDX-License-Identifier: GPL-3.0-or-later
// The questions models ask of a container: its own sort, hints, folder tests and listings of a
// folder's entries (see uNonWinFS.h).
#include "models/uNonWinFS.h"

#include "common/libFileFolderFcts.h"
#include "platform/TextCatalogue.h"

#include <algorithm>

namespace qb
{

namespace
{

// Orders a container's displayed entries, words their hints, and answers folder questions from the
// container's own records. Sorting reorders the displayed list alone, through a comparator that
// takes the column number as its sort code. The two folder tests reduce a path to one inside the
// container and look it up in lItemsListSorted. The two walks go through the full list instead: a
// record with a listed folder is judged by that folder's path, and the others by the text of their
// full path.
const CatalogueTexts uNonWinFSQueriesTexts{
    {"QBListNonFSHint", "%s\r\nPacked size: %s\r\nUnpacked size: %s"},
    {"QBListNonFSHintRatio", "Ratio: %s%%"},
};

// Compares instead of subtracting: a difference of 4294967296 cut down to an int would be 0 and
// read as equal.
int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", ".profile" gives "profile", and a name
// without a dot gives an empty string.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// "%s" replaced in order by the arguments, "%%" by "%".
QString formatText(const QString &pattern, const QStringList &args)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == u's') {
                // value() gives an empty string once the arguments run out, so a pattern with too
                // many "%s" is harmless. Inserted text is not scanned again: a file name that
                // holds "%s" comes out as it is.
                out += args.value(next++);
                ++i;
                continue;
            }
            if (pattern[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace

int TArcItemComparator::compare(const TFSItem &a, const TFSItem &b) const
{
    if (a.IsFolder != b.IsFolder)
        return a.IsFolder ? -1 : 1; // whatever the direction
    int k = 0;
    const TFSItemEntryFields &ea = a.EntryOrNone(), &eb = b.EntryOrNone();
    switch (SortCode) {
    case 0:
        break;
    case 1:
        k = QString::compare(extensionOf(a.DisplayName), extensionOf(b.DisplayName), Qt::CaseInsensitive);
        break;
    case 2:
        k = sign(a.PackedSize(), b.PackedSize());
        break;
    case 3:
        k = sign(a.UnpackedSize(), b.UnpackedSize());
        break;
    case 4:
        k = sign(ea.FileCRC, eb.FileCRC);
        break;
    case 5:
        k = a.EntryTime().value() < b.EntryTime().value() ? -1 : a.EntryTime().value() > b.EntryTime().value() ? 1 : 0;
        break;
    case 6:
        k = QString::compare(ea.Method, eb.Method, Qt::CaseInsensitive);
        break;
    case 7:
        k = sign(a.FileData.dwFileAttributes, b.FileData.dwFileAttributes);
        break;
    default:
        break;
    }
    // Equal keys fall back to the name. Code 0 and unknown codes leave k at 0, so they sort by
    // name alone.
    if (k == 0)
        k = QString::compare(a.DisplayName, b.DisplayName, Qt::CaseInsensitive);
    // Descending order turns the name fallback round as well; only the folders-first rule above
    // escapes it.
    return Ascending ? k : -k;
}

void TArcBaseNonWinFS::SortList(int ColumnIndex, bool Ascending)
{
    // A comparator of its own per sort: sorts never share state.
    std::stable_sort(DisplayedArcQBNonWinFSList.begin(), DisplayedArcQBNonWinFSList.end(),
                     TArcItemComparator{ColumnIndex, Ascending});
}

TSortType TArcBaseNonWinFS::ColumnSortType(int ColumnIndex)
{
    return ColumnIndex >= 2 && ColumnIndex <= 6 ? stNumeric : stString;
}

TFormatType TArcBaseNonWinFS::ColumnFormatType(int ColumnIndex)
{
    // The numbers match the comparator's sort codes: 2 and 3 are the packed and unpacked sizes, 5
    // is the entry's time.
    if (ColumnIndex == 2 || ColumnIndex == 3)
        return ftNumeric;
    return ColumnIndex == 5 ? ftFileTime : ftNone;
}

QString TArcBaseNonWinFS::GetHintText(PArcQBItem Item)
{
    if (!Item)
        return {};
    QString hint = formatText(qbText(QStringLiteral("QBListNonFSHint")),
                              {Item->DisplayName, ConvertSizeToString(double(Item->PackedSize()), sdB),
                               ConvertSizeToString(double(Item->UnpackedSize()), sdB)}) +
                   QStringLiteral("\n");
    // An unpacked size of zero or less gets no ratio line, which also keeps the division from a
    // zero divisor. The ratio is the share saved: 25 bytes packed from 100 give 75, and 120 from
    // 100 give -20.
    if (const qint64 unpacked = Item->UnpackedSize(); unpacked > 0) {
        const qint64 ratio = 100 - (Item->PackedSize() * 100 / unpacked);
        hint += formatText(qbText(QStringLiteral("QBListNonFSHintRatio")), {QString::number(ratio)}) +
                QStringLiteral("\n");
    }
    return hint + Item->TypeName;
}

namespace
{

// A path inside the container: no trailing delimiter, "." and ".." resolved (never above the root).
QString normalisedInnerPath(QString path, const QString &delimiter)
{
    // The delimiter must hold at least one character: every string ends with an empty one, and the
    // loop would not stop.
    while (path.endsWith(delimiter))
        path.chop(delimiter.size());
    path = ResolveDotsInPath(path);
    while (path.startsWith(QStringLiteral("../")))
        path = path.mid(3);
    // A lone ".." has no slash for the loop above to match: "../.." loses its first step there and
    // is cleared here to the root.
    if (path == QStringLiteral(".."))
        path.clear();
    return path;
}

} // namespace

bool TArcBaseNonWinFS::FolderIsSubfolderOfThisPath(const QString &RelativePath)
{
    QString p = RelativePath;
    while (p.endsWith(FDelimiter))
        p.chop(FDelimiter.size());
    // The path is taken from the folder now shown, so a leading ".." can climb out of FPath before
    // the lookup.
    if (!FPath.isEmpty())
        p = AddEndPathDelim(FPath) + p;
    p = normalisedInnerPath(p, FDelimiter);
    // An empty result is the root itself, which does not count as a subfolder.
    return !p.isEmpty() && lItemsListSorted.contains(p);
}

bool TArcBaseNonWinFS::FolderIsSubfolderOfThisArc(const QString &AbsolutePath)
{
    // FPath plays no part here: the path counts from the container's root, with or without leading
    // delimiters.
    QString p = AbsolutePath;
    while (p.startsWith(FDelimiter))
        p = p.mid(FDelimiter.size());
    p = normalisedInnerPath(p, FDelimiter);
    return !p.isEmpty() && lItemsListSorted.contains(p);
}

bool TArcBaseNonWinFS::EnumerateSubFolders(const QString &RootPath, bool OnlyFolder, bool Sorted,
                                           bool ShowHidden, QStringList &ItemList)
{
    QString root = RootPath;
    if (root.startsWith(FDelimiter))
        root = root.mid(FDelimiter.size(), 260);
    // Climbs to the nearest listed ancestor: if "a/b/c" is not listed but "a/b" is, the entries of
    // "a/b" are returned.
    while (!root.isEmpty() && !lItemsListSorted.contains(root)) {
        const QString parent = ParentPath(root);
        // A parent equal to its child means that the climb can go no further. ItemList is still
        // untouched when this returns false.
        if (parent.compare(root, Qt::CaseInsensitive) == 0)
            return false;
        root = parent;
    }
    if (!root.isEmpty())
        root += FDelimiter;
    ItemList.clear();
    // A record that shares its folder is in root when its folder is: each folder is compared
    // once in a row of records that share it, and only the paths listed are made.
    const QStringView rootFolder = QStringView(root).chopped(root.isEmpty() ? 0 : FDelimiter.size());
    const TListedFolder *lastFolder = nullptr;
    bool inLastFolder = false;
    for (const TFSItem *r : FullArcQBNonWinFSList) {
        if (OnlyFolder && !r->IsFolder)
            continue;
        if (!ShowHidden && r->IsGhosted)
            continue;
        if (const TListedFolder *folder = r->ListedFolder()) {
            if (folder != lastFolder) {
                lastFolder = folder;
                inLastFolder = QStringView(folder->Path).compare(rootFolder, Qt::CaseInsensitive) == 0;
            }
            if (inLastFolder)
                ItemList << r->FullPath();
            continue;
        }
        const QString path = r->FullPath();
        // Keeps direct children only: for root "a/", "a/b" passes, while "a/b/c" has a further
        // delimiter and is left out.
        if (path.size() <= root.size() || !path.startsWith(root, Qt::CaseInsensitive) ||
            QStringView(path).mid(root.size()).contains(FDelimiter))
            continue;
        ItemList << path;
    }
    if (Sorted)
        ItemList.sort(Qt::CaseInsensitive);
    return true;
}

bool TArcBaseNonWinFS::HasSubFolder(const QString &FullPath)
{
    QString p = FullPath;
    if (p.startsWith(FDelimiter))
        p = p.mid(FDelimiter.size());
    // The closing delimiter keeps "doc" from matching "docs/x", and keeps a folder's own record
    // "doc" from counting as its subfolder.
    if (!p.isEmpty() && !p.endsWith(FDelimiter))
        p += FDelimiter;
    // A record in a listed folder lies below p when its folder is p or lies below it: each
    // folder is compared once in a row of records that share it.
    const QStringView pFolder = QStringView(p).chopped(p.isEmpty() ? 0 : FDelimiter.size());
    const TListedFolder *lastFolder = nullptr;
    bool belowLastFolder = false;
    for (const TFSItem *r : FullArcQBNonWinFSList) {
        if (!r->IsFolder)
            continue;
        if (const TListedFolder *folder = r->ListedFolder()) {
            if (folder != lastFolder) {
                lastFolder = folder;
                const QStringView path(folder->Path);
                // For "a", the folders "a" and "a/b" match but "ab" does not, as a delimiter must
                // follow the shared start. An empty pFolder is the root, which has every listed
                // folder below it.
                belowLastFolder = pFolder.isEmpty() || (path.startsWith(pFolder, Qt::CaseInsensitive) &&
                                                        (path.size() == pFolder.size() ||
                                                         path.mid(pFolder.size()).startsWith(FDelimiter)));
            }
            if (belowLastFolder)
                return true;
            continue;
        }
        if (r->FullPath().startsWith(p, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace qb
