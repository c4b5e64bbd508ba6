// SPDX-License-Identifier: GPL-3.0-or-later
// File names are bytes: the one lossless conversion between a name's bytes and the text the
// program shows and passes around. Valid UTF-8 decodes as usual; each byte of an invalid
// sequence becomes the lone surrogate U+DC00 + byte and encodes back to that byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QFile;

namespace qb {

// The text of a file name or path read from the kernel (readdir, readlink, getcwd, ...).
QString fileNameFromBytes(const char *bytes, qsizetype size);
QString fileNameFromBytes(const QByteArray &bytes);

// The bytes of a file name or path for a system call. Inverse of fileNameFromBytes: text that
// came from bytes goes back to exactly those bytes.
QByteArray fileNameToBytes(const QString &name);

// True when `name` stands for exactly `bytes` (fileNameToBytes(name) == bytes, mostly without
// making the bytes).
bool fileNameEquals(const QString &name, QByteArrayView bytes);

// True when `name` holds a character that stands for an undecodable byte.
bool hasEscapedBytes(const QString &name);

// The name as shown to a person: each escaped byte painted as U+FFFD.
QString displayFileName(const QString &name);

// The program's arguments as the kernel gave them (after Qt took its own options out of argv):
// paths on the command line keep their bytes.
QStringList argumentsFromArgv(int argc, char **argv);

// The file:// URL of an absolute path, its bytes percent-encoded (a byte that is not UTF-8
// stays one %XX), and the path back from such a URL; empty for a URL that is not a file of this
// machine (another scheme, or a host other than "localhost").
QUrl fileUrlOfPath(const QString &path);
QString pathOfFileUrl(const QUrl &url);

// open(2) on a user's path through the lossless encoder; the descriptor or -1 (errno set).
// O_CLOEXEC is always added.
int openPath(const QString &path, int flags, unsigned mode = 0666);

// Opens a user's regular file for reading into `file`, which then owns the descriptor. Links
// are followed; a fifo or device is refused (never waited on). False when it cannot be opened
// (errno set).
bool openFileForReading(QFile &file, const QString &path);

} // namespace qb
