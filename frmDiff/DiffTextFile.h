// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of one side of the text compare, read whole (long lines are never cut) and with each
// line's own line end and bytes kept, and the unified diff report built from a line comparison.
#pragma once

#include "common/BufferedStreamReaderWide.h"
#include "frmDiff/DiffTimeStamp.h"
#include "frmDiff/DiffTypes.h"
#include "frmDiff/HashUnit.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace qb {

enum class LineEnd : quint8 { None, LF, CRLF, CR };

// The file is held once, as it stands: an 8-bit file (ANSI or UTF-8) as its bytes, a UTF-16 file
// (and given lines) as its text. Lines are where they start in it, with their line ends, so a
// file of many lines costs one offset a line; a line's text is decoded only when asked for.
struct TextFileLines {
    QByteArray raw;                // the bytes of an 8-bit file (null when held as text)
    QString text;                  // a UTF-16 file's text, or the given lines
    // Where each line starts in raw or text, and one past the end of the last: count() + 1
    // entries (none when there are no lines). A line runs up to the next start and ends with
    // its own line end; only the last line can have none.
    std::vector<qsizetype> starts;
    qsizetype bomBytes = 0;        // the byte-order mark before the first line's text in raw
    bool ascii = false;            // raw holds ASCII only: one byte a character
    bool utf8 = false;             // raw is valid UTF-8 throughout (else each line is UTF-8 or ANSI)
    bool given = false;            // setLines: each line of text is ended by one LF
    TStreamCharSet charSet = csAnsi;
    TEOLStyle eolStyle = esUnknown;
    bool binary = false;          // 8-bit data with control characters other than tab and line ends
    qsizetype longestLine = 0;    // in characters

    qsizetype count() const { return starts.empty() ? 0 : qsizetype(starts.size()) - 1; }
    bool isEmpty() const { return count() == 0; }
    // The line's text, without its line end.
    QString line(qsizetype i) const;
    LineEnd end(qsizetype i) const;
    // The line's hash for the comparison (see ComputeLineHash), from its bytes where it can;
    // `casing` is the user's (userLineCasing), resolved once for all lines.
    quint32 hash(qsizetype i, bool ignoreCase, bool ignoreBlanks, LineCasing casing) const;
    // The hashes of all lines in order; the lines of a large file are hashed on several cores.
    std::vector<quint32> hashes(bool ignoreCase, bool ignoreBlanks, LineCasing casing) const;
    bool hasBytes() const { return !raw.isNull(); }
    // The line as the file holds it, without its line end: its own bytes for an 8-bit file (the
    // first line with the file's byte-order mark), else its text as UTF-8 (built in `scratch`).
    QByteArrayView lineBytes(qsizetype i, QByteArray &scratch) const;
    QStringList lines() const;

    void clear() { *this = TextFileLines(); }
    // False with `error` set when the file cannot be read (also when it is no regular file, which
    // is never opened); the lines are then empty.
    bool read(const QString &path, QString *error = nullptr);
    void setLines(const QStringList &newLines); // given lines, each ended by LF

private:
    qsizetype endLength(qsizetype i) const;
};

// One side of the text compare read and its lines hashed: made on any thread, handed to the
// window whole.
struct LoadedText {
    TextFileLines lines;
    std::vector<quint32> hashes;
    QString error; // why the file could not be read (ok false)
    bool ok = false;
};
LoadedText loadText(const QString &path, bool ignoreCase, bool ignoreBlanks, LineCasing casing);
// Both sides at once, the second on a thread of its own.
std::pair<LoadedText, LoadedText> loadTexts(const QString &path1, const QString &path2, bool ignoreCase,
                                            bool ignoreBlanks, LineCasing casing);

// One side of a report: its path, modification time and lines.
struct DiffReportSide {
    QString path;
    QDateTime modified;
    const TextFileLines *text = nullptr;
};

// Where a report goes as it is made, a block at a time.
using DiffReportSink = std::function<void(QByteArrayView block)>;

// The unified diff without context lines of a line comparison of left and right. `records` is
// the alignment of the lines (may be empty when nothing was compared). A match whose two lines
// differ in their bytes or their line end is written as a modification, so that applying the
// report to the left file gives the right file byte for byte (for UTF-8 and 8-bit text of any
// code page: each line is written with its own bytes).
QByteArray unifiedDiffReport(const DiffReportSide &left, const DiffReportSide &right,
                             const std::vector<TCompareRec> &records);
// The same report handed to `sink` as it is made, without holding it whole.
void writeUnifiedDiffReport(const DiffReportSide &left, const DiffReportSide &right,
                            const std::vector<TCompareRec> &records, const DiffReportSink &sink);

} // namespace qb
