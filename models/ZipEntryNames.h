// SPDX-License-Identifier: GPL-3.0-or-later
// The names of zip entries stored without the UTF-8 mark: what their bytes read as.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace qb
{

// How the names of a zip without the UTF-8 mark are read.
enum class ZipNameCharset { Dos437, SystemLocale };

// What the reading of a name found doubtful.
enum class ZipNameDoubt {
    None,
    Undecoded,    // the bytes are not text of the charset used: the name keeps its bytes
    NotAFileName, // read in the maker's code page, it holds a "\" or a control character, which
                  // no name on that system holds: the bytes were likely written in another one
};

// The name of a zip entry as the listing shows it, in the order the format lays down.
// `engineName` is the stored bytes (valid UTF-8 decoded, other bytes escaped as a file name's
// bytes are); `utf8Mark` the entry's UTF-8 flag; `unicodePath` the name its Unicode Path field
// gives for these very bytes (see zipUnicodePaths; empty when none);
// `hostOS` the system the archive says made it. A name with the mark keeps the engine's reading;
// else the Unicode Path field's name; else one made on Unix (whose names are bytes, mostly UTF-8)
// keeps its bytes; the others are read as `charset` says.
QString zipEntryName(const QString &engineName, bool utf8Mark, const QString &unicodePath, const QString &hostOS,
                     ZipNameCharset charset, ZipNameDoubt &doubt);

// An entry's Info-ZIP Unicode Path field (0x7075): the stored name it is for, and its UTF-8 name
// where its CRC is that of the stored name (empty otherwise: the field is not for these bytes).
struct ZipUnicodePath {
    QByteArray stored;
    QString name;
};

// The Unicode Path fields of the central directory of the zip `path`, by the stored name they
// are for and by the name they give (the engine reads some names from the field, others from the
// stored bytes); a folder's names without their "/". Empty when the zip has none or its central
// directory cannot be read.
QHash<QByteArray, ZipUnicodePath> zipUnicodePaths(const QString &path);

} // namespace qb
