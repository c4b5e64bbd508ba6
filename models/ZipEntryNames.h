// SPDX-License-Identifier: GPL-3.0-or-later
// The names of zip entries stored without the UTF-8 mark: what their bytes read as.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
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
// gives for these very bytes (see ZipUnicodePaths; empty when none);
// `hostOS` the system the archive says made it. A name with the mark keeps the engine's reading;
// else the Unicode Path field's name, whatever the stored bytes are (an ASCII "?????.txt" is
// what Windows stores for a name its code page lacks); else one made on Unix (whose names are
// bytes, mostly UTF-8) keeps its bytes; the others are read as `charset` says.
QString zipEntryName(const QString &engineName, bool utf8Mark, const QString &unicodePath, const QString &hostOS,
                     ZipNameCharset charset, ZipNameDoubt &doubt);

// An entry's Info-ZIP Unicode Path field (0x7075): the stored name it is for, and its UTF-8 name
// where its CRC is that of the stored name (empty otherwise: the field is not for these bytes).
struct ZipUnicodePath {
    QByteArray stored;
    QString name;
};

// The Unicode Path fields of the central directory of a zip, in the directory's order. Entries
// of one stored name ("?????.txt" for every name a Windows code page lacks) each have their own:
// a field is taken once, by the first entry of its name that asks.
class ZipUnicodePaths
{
public:
    // The fields of the zip `path`; none when it has none or its central directory cannot be read.
    explicit ZipUnicodePaths(const QString &path);

    bool isEmpty() const { return m_fields.isEmpty(); }
    // The first field not yet taken of an entry stored as `name` or named `name` by its field (the
    // engine reads some names from the field, others from the stored bytes), a folder's names
    // without their "/"; nullptr when there is none.
    const ZipUnicodePath *take(const QByteArray &name);

private:
    QList<ZipUnicodePath> m_fields;
    QList<bool> m_taken;
    QHash<QByteArray, QList<qsizetype>> m_byName;
};

} // namespace qb
