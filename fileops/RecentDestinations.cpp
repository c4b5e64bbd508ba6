// SPDX-License-Identifier: GPL-3.0-or-later
// The shared list of recent destination folders (see RecentDestinations.h).
#include "fileops/RecentDestinations.h"

#include "platform/IniDocument.h"

namespace qb
{

namespace
{
// Keeps a most-recent-first folder list in numbered keys of one settings section: callers load it
// into a plain QStringList, push folders onto that list in memory, then store it back whole.
const QString Section = QStringLiteral("RecentDest");
QString keyOf(int number)
{
    return QStringLiteral("Rec%1").arg(number);
}
} // namespace

QStringList LoadRecentDestinations(const IniDocument &ini, int maxCount)
{
    QStringList list;
    for (int i = 1; i <= maxCount; ++i) {
        const QString v = ini.readString(Section, keyOf(i));
        if (!v.isEmpty())
            list << v;
    }
    return list;
}

void StoreRecentDestinations(IniDocument &ini, const QStringList &list, int maxCount)
{
    // Erased first, because a shorter list would otherwise leave old higher-numbered keys behind
    // for the next load.
    ini.eraseSection(Section);
    for (int i = 0; i < list.size() && i < maxCount; ++i)
        ini.writeString(Section, keyOf(i + 1), list.at(i));
}

void PushRecentDestination(QStringList &list, const QString &folder, int maxCount)
{
    list.removeAll(folder);
    list.prepend(folder);
    while (list.size() > maxCount)
        list.removeLast();
}

} // namespace qb
