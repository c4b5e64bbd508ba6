// SPDX-License-Identifier: GPL-3.0-or-later
// The time stamp written in the head of the compare reports.
#include "frmDiff/DiffTimeStamp.h"

#include <cstdlib>

namespace qb {

QString diffTimeStamp(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

} // namespace qb
