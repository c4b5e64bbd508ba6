// SPDX-License-Identifier: GPL-3.0-or-later
// A file one process hands to another of the same user, possibly running elevated: read only
// when it is a regular file of that user that no one else may write, and removed from the very
// folder it was opened in (a held folder descriptor), never again by its path.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qb::fileprim
{

// Reads `path` (at most `maxBytes`) and, once it is known to be the user's own file, removes it.
// `refusal` says why a file is refused; a refused file is left where it is.
bool takeHandOffFile(const QString &path, quint32 uid, QByteArray &content, QString *refusal = nullptr,
                     qint64 maxBytes = 64 << 20);

} // namespace qb::fileprim
