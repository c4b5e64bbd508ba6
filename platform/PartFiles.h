// SPDX-License-Identifier: GPL-3.0-or-later
// Hidden part files: the names a copy or an extraction writes under before the file takes its
// own, and the removal of those that a writer which never finished (the program was killed) left.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qb::fileprim {

// ".<name>.qbpart-<hex>": data being written (<name> cut to 200 bytes: names hold 255 at most).
QByteArray partFileName(const QByteArray &name);
bool isPartFileName(const QByteArray &name);
// ".<name>.qbwhole-<hex>": a complete copy about to replace <name> (an overwrite the user agreed
// to), the step before its last rename.
QByteArray wholeCopyName(const QByteArray &name);
bool isWholeCopyName(const QByteArray &name);
// The name the whole copy `hidden` was to replace; empty when it was cut short.
QByteArray nameReplacedBy(const QByteArray &hidden);

// A writer holds an exclusive lock (flock) on its part file while it writes. One younger than
// this may still be a writer's that took no lock yet, or that never takes one: left alone.
constexpr qint64 StalePartAgeSeconds = 10;

// Removes from the folder open as `dir` the part files that no writer holds any more: regular
// files of this user under a part file's name, unchanged for StalePartAgeSeconds, whose lock can
// be taken. Whole copies left so are not removed: their names are returned, for the caller to
// finish or to tell.
QList<QByteArray> removeStaleParts(int dir);
QList<QByteArray> removeStaleParts(const QString &folder);
// The same for the part files of the one file `path` (a save killed before its rename left them).
void removeStalePartsOf(const QByteArray &path);

} // namespace qb::fileprim
