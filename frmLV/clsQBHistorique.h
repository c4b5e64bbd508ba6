// SPDX-License-Identifier: GPL-3.0-or-later
// The back/forward history of one pane, and the distinct paths it visited.
#pragma once

#include "platform/ItemIdList.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qb {

// Lives on the GUI thread; one per pane.
class THistorique
{
public:
    THistorique();

    // Records a new current entry; entries after the current one are discarded. `aPIDL` is
    // nil for a location that is not in the shell namespace (archive, FTP, search).
    void AddPath(const QString &Path, const PIDL &aPIDL = PIDL());
    // AddPath with the PIDL's parsing name.
    void AddPIDL(const PIDL &aPIDL);

    // One step back (forward) when possible, returning that entry's PIDL (nil and no move
    // otherwise; nil too for an entry recorded by path only: browse GetPreviousPath then).
    PIDL GetPreviousID();
    PIDL GetNextID();
    QString GetPreviousPath();
    QString GetNextPath();
    // The path of the current entry; empty when the history is empty.
    QString CurrentPath() const;
    PIDL CurrentPIDL() const;

    // An entry chosen in a menu becomes the current one (ignored outside the list).
    void ChosenPathTagIndex(int TagValue);

    // Menu texts: path + "%" + index, nearest entry first; entries with a blank path are
    // left out but keep their numbers. SplitMenuText takes such a text apart.
    void GetPreviousItems(QStringList &PrevArray) const;
    void GetNextItems(QStringList &NextArray) const;
    void GetHistoryItems(QStringList &HistoryArray) const;
    static bool SplitMenuText(const QString &text, QString &path, int &index);

    int CurrentIndex() const { return FCurrentIndex; }
    void setCurrentIndex(int index) { ChosenPathTagIndex(index); }
    bool CanGoBackward() const { return FCurrentIndex > 0; }
    bool CanGoForward() const { return FCurrentIndex < int(PathListPreviousNext.size()) - 1; }
    int MaxItemsToKeep() const { return FMaxItemsToKeep; }
    void setMaxItemsToKeep(int value) { FMaxItemsToKeep = qMax(1, value); }
    int Count() const { return int(PathListPreviousNext.size()); }
    const QStringList &PathHistory() const { return FPathHistory; }

    // An address as it may be kept: FTP addresses lose their password.
    static QString WithoutPassword(const QString &path);

private:
    QList<PIDL> PIDLListPreviousNext;
    QStringList PathListPreviousNext;
    QStringList FPathHistory;
    int FCurrentIndex = -1;
    int FMaxItemsToKeep = 50;
};

} // namespace qb
