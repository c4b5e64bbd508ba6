// The lines of one side of the text compare, read whole (long lines are never cut) and with each
// line's own line end and bytes kept, and the unified diff report built from a line comparison.
#pragma once

#include "common/BufferedStreamReaderWide.h"
#include "frmDiff/DiffTypes.h"

#include <QDateTime>
#include <QStringList>
#include <vector>

namespace qb {

enum class LineEnd : quint8 { None, LF, CRLF, CR };

// The text is held once; lines are spans of it, so a file of many lines costs no allocation
// per line.
struct TextFileLines {
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        LineEnd end = LineEnd::LF;
    };
    struct RawLine {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    QString text;
    std::vector<Line> spans;      // only the last line can have no line end
    // An 8-bit file (ANSI or UTF-8) keeps its bytes: each line's own bytes, without its line end
    // (the first line with the file's byte-order mark), go into the report as they stand.
    QByteArray raw;                // null when the lines were given or read as UTF-16
    std::vector<RawLine> rawSpans; // by line, unless rawShift says where the text's spans lie
    qsizetype rawShift = -1;       // for ASCII text: a line's bytes start this far after its text
    TStreamCharSet charSet = csAnsi;
    TEOLStyle eolStyle = esUnknown;
    bool binary = false;          // 8-bit data with control characters other than tab and line ends
    qsizetype longestLine = 0;    // in characters

    qsizetype count() const { return qsizetype(spans.size()); }
    bool isEmpty() const { return spans.empty(); }
    QStringView line(qsizetype i) const { return QStringView(text).mid(spans[size_t(i)].start, spans[size_t(i)].length); }
    LineEnd end(qsizetype i) const { return spans[size_t(i)].end; }
    bool hasBytes() const { return !raw.isNull(); }
    // The line as the file holds it: its own bytes for an 8-bit file, else its text as UTF-8
    // (built in `scratch`).
    QByteArrayView lineBytes(qsizetype i, QByteArray &scratch) const;
    QStringList lines() const;

    void clear() { *this = TextFileLines(); }
    // False with `error` set when the file cannot be read (also when it is no regular file, which
    // is never opened); the lines are then empty.
    bool read(const QString &path, QString *error = nullptr);
    void setLines(const QStringList &newLines); // given lines, each ended by LF
};

// One side of a report: its path, modification time and lines.
struct DiffReportSide {
    QString path;
    QDateTime modified;
    const TextFileLines *text = nullptr;
};

// "yyyy-mm-dd hh:nn:ss.zzz +hhmm" in local time with the zone offset in force at that moment.
QString diffTimeStamp(const QDateTime &time);

// The unified diff without context lines of a line comparison of left and right. `records` is
// the alignment of the lines (may be empty when nothing was compared). A match whose two lines
// differ in their bytes or their line end is written as a modification, so that applying the
// report to the left file gives the right file byte for byte (for UTF-8 and 8-bit text of any
// code page: each line is written with its own bytes).
QByteArray unifiedDiffReport(const DiffReportSide &left, const DiffReportSide &right,
                             const std::vector<TCompareRec> &records);

} // namespace qb
