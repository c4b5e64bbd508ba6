// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a user's file to read its content. Only regular files are opened: a named pipe, a
// socket or a device is reported as what it is and never read, so no reader waits on one.
#pragma once

#include <QDateTime>
#include <QString>

class QFile;

namespace qb
{

enum class ItemKind { Missing, File, Folder, Fifo, Socket, CharDevice, BlockDevice, Other };

// What `path` names, following symbolic links.
ItemKind itemKindOf(const QString &path);
// What an entry's st_mode says it is.
ItemKind itemKindOfMode(quint32 mode);
// A named pipe, a socket or a device: something that has no content to read.
inline bool isSpecialKind(ItemKind kind)
{
    return kind == ItemKind::Fifo || kind == ItemKind::Socket || kind == ItemKind::CharDevice ||
           kind == ItemKind::BlockDevice || kind == ItemKind::Other;
}

// True when both paths lead (through links) to the same existing item.
bool sameItemFollowingLinks(const QString &a, const QString &b);

// The last-write time of what `path` leads to (through links); invalid when it cannot be read.
QDateTime modificationTimeOf(const QString &path);

// Opens `path` (following links) read-only into `file` when it is a regular file. The open never
// blocks: a path that is, or was swapped for, a pipe is refused. False otherwise, with `kind`
// (when given) saying what the path is and `error` the system's reason.
bool openFileForContent(const QString &path, QFile &file, QString *error = nullptr, ItemKind *kind = nullptr);

// Tells the system that the open `file` will be read once, from its start to its end (a larger
// read-ahead on a file that is not yet cached).
void adviseSequentialReading(const QFile &file);

} // namespace qb
