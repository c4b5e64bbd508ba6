// SPDX-License-Identifier: GPL-3.0-or-later
// The time stamp written in the head of the compare reports.
#pragma once

#include <QDateTime>
#include <QString>

namespace qb {

// "yyyy-mm-dd hh:nn:ss.zzz +hhmm" in local time with the zone offset in force at that moment.
QString diffTimeStamp(const QDateTime &time);

} // namespace qb
