// SPDX-License-Identifier: GPL-3.0-or-later
// The recent destination folders, kept in [RecentDest] of the settings file ("Rec1", "Rec2", ...,
// most recent first). The operation dialog and the archive dialogs share the section, each with
// its own length; whichever closed last decides what the section holds.
#pragma once

#include <QString>
#include <QStringList>

namespace qb
{

class IniDocument;

// The first `maxCount` keys of the section; empty values are skipped.
QStringList LoadRecentDestinations(const IniDocument &ini, int maxCount);
// Erases the section and writes `list` from "Rec1" on, at most `maxCount` entries (not saved).
void StoreRecentDestinations(IniDocument &ini, const QStringList &list, int maxCount);
// `folder` to the top of `list` (an equal entry removed first), cut to `maxCount` entries.
void PushRecentDestination(QStringList &list, const QString &folder, int maxCount);

} // namespace qb
