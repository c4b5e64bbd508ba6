// SPDX-License-Identifier: GPL-3.0-or-later
// Back/forward list and visited paths of a pane.
#include "frmLV/clsQBHistorique.h"

#include "common/libQBPIDLFcts.h"

#include <QUrl>

namespace qb {

// Keeps one position, FCurrentIndex, over two lists of equal length, the PIDLs and the paths, so
// that an index names the same entry in both. AddPath makes a new entry current and cuts off what
// followed it, the getters step the index by one, and ChosenPathTagIndex jumps to an index such as
// SplitMenuText reads from a menu text. FPathHistory is separate: it holds distinct paths, newest
// first, and stepping does not change it.
THistorique::THistorique() = default;

QString THistorique::WithoutPassword(const QString &path)
{
    if (!path.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive)
        && !path.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive))
        return path;
    const QUrl url(path);
    // The text is returned unchanged here, so QUrl rewrites only addresses that do hold a
    // password.
    if (!url.isValid() || url.password().isEmpty())
        return path;
    return url.toString(QUrl::RemovePassword);
}

void THistorique::AddPath(const QString &Path, const PIDL &aPIDL)
{
    const QString path = WithoutPassword(Path);
    // Distinct paths compare exactly: local paths are case-sensitive here.
    if (!path.trimmed().isEmpty() && !FPathHistory.contains(path)) {
        // A path visited again is not moved to the front; beyond FMaxItemsToKeep the last, oldest
        // entry goes.
        FPathHistory.prepend(path);
        while (FPathHistory.size() > FMaxItemsToKeep)
            FPathHistory.removeLast();
    }

    ++FCurrentIndex;
    // With 4 entries and the current one at 1, the index becomes 2, the insert makes 5 entries and
    // the resize below leaves 3.
    if (FCurrentIndex < PathListPreviousNext.size()) {
        PIDLListPreviousNext.insert(FCurrentIndex, aPIDL);
        PathListPreviousNext.insert(FCurrentIndex, path);
    } else {
        FCurrentIndex = int(PathListPreviousNext.size());
        PIDLListPreviousNext.append(aPIDL);
        PathListPreviousNext.append(path);
    }
    // A new location discards the forward entries.
    PIDLListPreviousNext.resize(FCurrentIndex + 1);
    PathListPreviousNext.resize(FCurrentIndex + 1);

    const int limit = 10 * FMaxItemsToKeep;
    const int excess = int(PathListPreviousNext.size()) - limit;
    if (excess > 0) {
        PIDLListPreviousNext.remove(0, excess);
        PathListPreviousNext.remove(0, excess);
        // Entries leave at the front, so the index moves down with them: 501 entries at a limit of
        // 500 turn index 500 into 499.
        FCurrentIndex -= excess;
    }
}

void THistorique::AddPIDL(const PIDL &aPIDL)
{
    AddPath(GetPIDLParsingName(aPIDL), aPIDL);
}

PIDL THistorique::GetPreviousID()
{
    if (!CanGoBackward())
        return PIDL();
    --FCurrentIndex;
    return PIDLListPreviousNext.at(FCurrentIndex);
}

PIDL THistorique::GetNextID()
{
    if (!CanGoForward())
        return PIDL();
    ++FCurrentIndex;
    return PIDLListPreviousNext.at(FCurrentIndex);
}

// Steps as GetPreviousID does, so calling both goes back two entries; CurrentPath reads without
// moving.
QString THistorique::GetPreviousPath()
{
    if (!CanGoBackward())
        return QString();
    --FCurrentIndex;
    return PathListPreviousNext.at(FCurrentIndex);
}

QString THistorique::GetNextPath()
{
    if (!CanGoForward())
        return QString();
    ++FCurrentIndex;
    return PathListPreviousNext.at(FCurrentIndex);
}

QString THistorique::CurrentPath() const
{
    return FCurrentIndex >= 0 && FCurrentIndex < PathListPreviousNext.size() ? PathListPreviousNext.at(FCurrentIndex)
                                                                               : QString();
}

PIDL THistorique::CurrentPIDL() const
{
    return FCurrentIndex >= 0 && FCurrentIndex < PIDLListPreviousNext.size() ? PIDLListPreviousNext.at(FCurrentIndex)
                                                                               : PIDL();
}

void THistorique::ChosenPathTagIndex(int TagValue)
{
    if (TagValue >= 0 && TagValue < PathListPreviousNext.size())
        FCurrentIndex = TagValue;
}

void THistorique::GetPreviousItems(QStringList &PrevArray) const
{
    if (!CanGoBackward())
        return;
    for (int i = FCurrentIndex - 1; i >= 0; --i) {
        if (!PathListPreviousNext.at(i).trimmed().isEmpty())
            PrevArray << PathListPreviousNext.at(i) + QLatin1Char('%') + QString::number(i);
    }
}

void THistorique::GetNextItems(QStringList &NextArray) const
{
    if (!CanGoForward())
        return;
    for (int i = FCurrentIndex + 1; i < PathListPreviousNext.size(); ++i) {
        if (!PathListPreviousNext.at(i).trimmed().isEmpty())
            NextArray << PathListPreviousNext.at(i) + QLatin1Char('%') + QString::number(i);
    }
}

void THistorique::GetHistoryItems(QStringList &HistoryArray) const
{
    HistoryArray << FPathHistory;
    // Sorts all that HistoryArray holds, including texts the caller had put in before.
    HistoryArray.sort();
}

// "/a%b%12" gives the path "/a%b" and the index 12. path is set only on success, while index is
// overwritten even when the number does not parse.
bool THistorique::SplitMenuText(const QString &text, QString &path, int &index)
{
    // A path may hold "%" itself: the index follows the last one.
    const qsizetype at = text.lastIndexOf(QLatin1Char('%'));
    if (at < 0)
        return false;
    bool ok = false;
    index = text.mid(at + 1).toInt(&ok);
    if (!ok)
        return false;
    path = text.left(at);
    return true;
}

} // namespace qb
