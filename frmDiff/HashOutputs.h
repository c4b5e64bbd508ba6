// SPDX-License-Identifier: GPL-3.0-or-later
// What the hash tool writes: the comma- or tab-separated table and the checksum files
// ("hash *name" per line, SFV for CRC-32), with the question for existing targets.
#pragma once

#include "frmDiff/HashThread.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace qb {

// File name and folder of a path; the folder has no trailing "/" except the root.
QString hashFileNameOf(const QString &path);
QString hashFolderOf(const QString &path);

// The deepest folder that holds every file of the list, where a checksum file's names resolve
// as they are written; empty for an empty list.
QString hashedFilesFolder(const QList<THashInputPtr> &list);

// The result names that head the columns, the save chooser and the copy menu: those of the
// first file that has results (a first file that could not be read has none).
QStringList hashResultNames(const QList<THashInputPtr> &list);

// Extension of the checksum file of the algorithm named `displayName`.
QString hashFileExtension(const QString &displayName);

// The table: header "FileName", "Folder" and the result names, then one line per file;
// fields as they are, lines ended by CR LF, UTF-8 without byte-order mark.
QByteArray buildHashTable(const QList<THashInputPtr> &list, QChar separator);

// The checksum file of result `resultIndex` (its position in hashResultNames). A file without
// that result is left out: a line without a digest would fail every check. A name that needs
// escapes gets the coreutils form (a line marked by a leading backslash), which md5sum -c,
// sha256sum -c and rhash --check read; SFV has no escapes and leaves out a name it cannot hold.
// The paths of the files left out that way go to `leftOut`. The names are written relative to
// `folder`, the checksum file's own, so that a check run there finds the files (empty: the names
// without folder).
QByteArray buildChecksumFile(const QList<THashInputPtr> &list, int resultIndex,
                             QStringList *leftOut = nullptr, const QString &folder = {});

// "X.md5" -> "X (1).md5", "X (2).md5", ... the first name that does not exist.
QString uniqueFileName(const QString &target);

// Writes `bytes` to `path` whole or not at all; on failure answers false with the path and the
// system's reason.
bool writeHashOutput(const QString &path, const QByteArray &bytes, QString *error);

enum class SaveCollisionAnswer { Overwrite, Rename, Cancel };

struct ChecksumSaveOutcome {
    QStringList written; // paths written, in order
    bool aborted = false;
    QString error;       // the write that failed; nothing after it was written
    QStringList leftOut; // files a written SFV file could not name
};

// Writes one checksum file per index of `resultIndexes` to `basePath` + "." + extension.
// `askCollision` is asked for each target that exists (its name without folder), also after a
// Cancel; after a Cancel nothing more is written.
ChecksumSaveOutcome saveChecksumFiles(const QList<THashInputPtr> &list, const QList<int> &resultIndexes,
                                      const QString &basePath,
                                      const std::function<SaveCollisionAnswer(const QString &)> &askCollision);

} // namespace qb
