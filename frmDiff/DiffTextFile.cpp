// Reading the sides of the text compare and writing its unified diff report.
#include "frmDiff/DiffTextFile.h"

#include "platform/AnsiText.h"
#include "platform/ContentFile.h"
#include "platform/FileName.h"
#include "platform/LargeBuffers.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>

#include <cstring>

namespace qb {

namespace {

struct LineSplit {
    TextFileLines &out;
    bool sawLF = false, sawCRLF = false, sawCR = false;

    void add(qsizetype start, qsizetype length, LineEnd end)
    {
        out.longestLine = std::max(out.longestLine, length);
        out.spans.push_back({start, length, end});
        sawLF |= end == LineEnd::LF;
        sawCRLF |= end == LineEnd::CRLF;
        sawCR |= end == LineEnd::CR;
    }
    void finish()
    {
        const int kinds = int(sawLF) + int(sawCRLF) + int(sawCR);
        out.eolStyle = kinds > 1 ? esMixed : sawCRLF ? esDos : sawLF ? esUnix : sawCR ? esMac : esUnknown;
    }
};

// Splits units (bytes or UTF-16 units) at CR LF, LF and CR; `line` receives each line's units
// and answers where it stands in the text.
template <typename Unit, typename Line>
void splitLines(const Unit *data, qsizetype n, LineSplit &split, Line line)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Unit c = data[i];
        if (c > Unit('\r') || (c != Unit('\n') && c != Unit('\r')))
            continue;
        LineEnd end = LineEnd::LF;
        qsizetype next = i + 1;
        if (c == Unit('\r')) {
            end = LineEnd::CR;
            if (next < n && data[next] == Unit('\n')) {
                end = LineEnd::CRLF;
                ++next;
            }
        }
        const auto [s, len] = line(start, i - start);
        split.add(s, len, end);
        start = next;
        i = next - 1;
    }
    if (start < n) {
        const auto [s, len] = line(start, n - start);
        split.add(s, len, LineEnd::None);
    }
}

// Lines ended by LF alone, found a block at a time.
void splitAtLineFeeds(QByteArrayView data, LineSplit &split)
{
    const char *begin = data.data();
    const char *end = begin + data.size();
    const char *p = begin;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            split.add(p - begin, end - p, LineEnd::None);
            break;
        }
        split.add(p - begin, lf - p, LineEnd::LF);
        p = lf + 1;
    }
}

size_t lineFeedCount(QByteArrayView bytes)
{
    size_t count = 0;
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end && (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))))) {
        ++count;
        ++p;
    }
    return count;
}

// The whole file as it is now (it may have grown or shrunk since it was opened).
bool readWhole(QFile &file, QByteArray &content)
{
    if (!file.seek(0))
        return false;
    qint64 capacity = std::max<qint64>(file.size(), 0) + 1;
    content = QByteArray(capacity, Qt::Uninitialized);
    adviseHugePages(content.data(), size_t(capacity));
    qint64 filled = 0;
    for (;;) {
        if (filled == capacity) {
            capacity *= 2;
            content.resize(capacity);
        }
        const qint64 got = file.read(content.data() + filled, capacity - filled);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += got;
    }
    content.truncate(filled);
    return true;
}

bool isAscii(QByteArrayView data)
{
    unsigned char any = 0;
    for (const char c : data)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The byte span of each line of `data` (which starts `offset` bytes into the file), split as
// splitLines splits.
void splitRawLines(QByteArrayView data, qsizetype offset, std::vector<TextFileLines::RawLine> &out)
{
    const char *p = data.data();
    const qsizetype n = data.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '\n' && p[i] != '\r')
            continue;
        out.push_back({start + offset, i - start});
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        out.push_back({start + offset, n - start});
}

// Valid UTF-8 as UTF-16, into a buffer made for it at once.
QString decodeUtf8(QByteArrayView data)
{
    QString text(data.size(), Qt::Uninitialized);
    adviseHugePages(text.data(), size_t(text.size()) * sizeof(QChar));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QChar *end = decoder.appendToBuffer(text.data(), data);
    text.truncate(end - text.constData());
    return text;
}

QByteArrayView lineEndBytes(LineEnd end)
{
    switch (end) {
    case LineEnd::LF:
        return "\n";
    case LineEnd::CRLF:
        return "\r\n";
    case LineEnd::CR:
        return "\r";
    case LineEnd::None:
        break;
    }
    return {};
}

} // namespace

bool TextFileLines::read(const QString &path, QString *error)
{
    clear();
    QFile file;
    ItemKind kind = ItemKind::File;
    QString reason;
    if (!openFileForContent(path, file, &reason, &kind)) {
        if (error)
            *error = isSpecialKind(kind) ? QStringLiteral("not a regular file") : reason;
        return false;
    }
    {
        // The line reader knows the encodings: ask it for the character set and binary test.
        TWideBufferedStreamReader probe(&file, false, 61440);
        charSet = probe.Charset();
        binary = probe.FileTypeFamily() == ftfBinary;
    }
    QByteArray content;
    if (!readWhole(file, content)) {
        if (error)
            *error = file.errorString();
        clear();
        return false;
    }
    const QByteArrayView bytes(content);
    spans.reserve(lineFeedCount(bytes) + 1);
    adviseHugePages(spans.data(), spans.capacity() * sizeof(Line));
    LineSplit split{*this};
    if (charSet == csUnicode || charSet == csUnicodeSwapped) {
        const bool swapped = charSet == csUnicodeSwapped;
        text = QString(qsizetype((bytes.size() - 2) / 2), Qt::Uninitialized);
        adviseHugePages(text.data(), size_t(text.size()) * sizeof(QChar));
        char16_t *dst = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 2, j = 0; i + 1 < bytes.size(); i += 2, ++j) {
            const auto lo = static_cast<unsigned char>(bytes[swapped ? i + 1 : i]);
            const auto hi = static_cast<unsigned char>(bytes[swapped ? i : i + 1]);
            dst[j] = char16_t(lo | hi << 8);
        }
        splitLines(reinterpret_cast<const char16_t *>(text.constData()), text.size(), split,
                   [](qsizetype start, qsizetype len) { return std::pair{start, len}; });
    } else {
        const qsizetype skip = charSet == csUtf8 ? 3 : 0;
        const QByteArrayView data(bytes.constData() + skip, bytes.size() - skip);
        raw = content;
        rawSpans.reserve(spans.capacity());
        const bool ascii = isAscii(data);
        if (ascii || QUtf8StringView(data.data(), data.size()).isValidUtf8()) {
            // Valid UTF-8 throughout: decode at once and split the text itself.
            text = decodeUtf8(data);
            if (ascii && !std::memchr(data.data(), '\r', size_t(data.size())))
                splitAtLineFeeds(data, split); // one byte a character, LF the only line end
            else
                splitLines(reinterpret_cast<const char16_t *>(text.constData()), text.size(), split,
                           [](qsizetype start, qsizetype len) { return std::pair{start, len}; });
            if (ascii)
                rawShift = skip; // one byte a character: the text's spans are the bytes' spans
            else
                splitRawLines(data, skip, rawSpans);
        } else {
            // Each line as UTF-8 when it is valid UTF-8, else as Windows-1252.
            text.reserve(data.size());
            splitLines(data.data(), data.size(), split, [&](qsizetype start, qsizetype len) {
                rawSpans.push_back({start + skip, len});
                const qsizetype at = text.size();
                text += decodeAnsi(data.sliced(start, len));
                return std::pair{at, text.size() - at};
            });
        }
        if (skip > 0 && rawShift < 0 && !rawSpans.empty()) {
            // The byte-order mark belongs to the first line's bytes.
            rawSpans.front().start = 0;
            rawSpans.front().length += skip;
        }
    }
    split.finish();
    return true;
}

void TextFileLines::setLines(const QStringList &newLines)
{
    clear();
    LineSplit split{*this};
    for (const QString &line : newLines) {
        split.add(text.size(), line.size(), LineEnd::LF);
        text += line;
    }
    split.finish();
}

QByteArrayView TextFileLines::lineBytes(qsizetype i, QByteArray &scratch) const
{
    if (raw.isNull()) {
        scratch = line(i).toUtf8();
        return scratch;
    }
    if (rawShift >= 0) {
        const Line &l = spans[size_t(i)];
        // The first line starts at the file's start, with its byte-order mark.
        return i == 0 ? QByteArrayView(raw.constData(), l.start + rawShift + l.length)
                      : QByteArrayView(raw.constData() + l.start + rawShift, l.length);
    }
    const RawLine &r = rawSpans[size_t(i)];
    return QByteArrayView(raw.constData() + r.start, r.length);
}

QStringList TextFileLines::lines() const
{
    QStringList out;
    out.reserve(count());
    for (qsizetype i = 0; i < count(); ++i)
        out << line(i).toString();
    return out;
}

QString diffTimeStamp(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QByteArray unifiedDiffReport(const DiffReportSide &left, const DiffReportSide &right,
                             const std::vector<TCompareRec> &records)
{
    static const TextFileLines none;
    const TextFileLines &a = left.text ? *left.text : none;
    const TextFileLines &b = right.text ? *right.text : none;
    QByteArray out;
    // Room for every line of both sides, so that a large report is not copied as it grows.
    auto sideBytes = [](const TextFileLines &t) { return t.hasBytes() ? t.raw.size() : t.text.size() * 3; };
    out.reserve(sideBytes(a) + sideBytes(b) + qsizetype(records.size()) * 4 + 1024);
    out += "--- " + fileNameToBytes(left.path) + ' ' + diffTimeStamp(left.modified).toUtf8() + '\n';
    out += "+++ " + fileNameToBytes(right.path) + ' ' + diffTimeStamp(right.modified).toUtf8() + '\n';

    // One step per record in the left/right line numbers it covers (-1: none). Line numbers fit
    // 32 bits, as the comparison's own positions do; a small step keeps a large report cheap.
    struct Step {
        qint32 i1, i2;
        TChangeKind kind;
    };
    std::vector<Step> steps;
    QByteArray scratch1, scratch2;
    if (!records.empty()) {
        steps.reserve(records.size());
        qint32 n1 = 0, n2 = 0;
        for (const TCompareRec &r : records) {
            Step s{r.Kind == ckAdd ? -1 : n1++, r.Kind == ckDelete ? -1 : n2++, r.Kind};
            if (s.kind == ckNone && (a.end(s.i1) != b.end(s.i2) || a.lineBytes(s.i1, scratch1) != b.lineBytes(s.i2, scratch2)))
                s.kind = ckModify;
            steps.push_back(s);
        }
    } else if (a.isEmpty() != b.isEmpty()) {
        // One side empty: nothing was compared, but the change is plain.
        for (qint32 i = 0; i < qint32(a.count()); ++i)
            steps.push_back({i, -1, ckDelete});
        for (qint32 i = 0; i < qint32(b.count()); ++i)
            steps.push_back({-1, i, ckAdd});
    }

    auto bodyLine = [&out, &scratch1](char sign, const TextFileLines &side, qsizetype i) {
        out += sign;
        out += side.lineBytes(i, scratch1);
        const LineEnd end = side.end(i);
        if (end == LineEnd::None)
            out += "\n\\ No newline at end of file\n";
        else
            out += lineEndBytes(end);
    };

    qsizetype pos1 = 0, pos2 = 0; // lines of each side before the current step
    for (size_t i = 0; i < steps.size();) {
        const TChangeKind kind = steps[i].kind;
        if (kind == ckNone) {
            ++pos1;
            ++pos2;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < steps.size() && steps[j].kind == kind)
            ++j;
        const qsizetype count = qsizetype(j - i);
        const qsizetype c1 = kind == ckAdd ? 0 : count;
        const qsizetype c2 = kind == ckDelete ? 0 : count;
        // A range with no line names the line after which the change comes.
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(c1 ? pos1 + 1 : pos1)
                   .arg(c1)
                   .arg(c2 ? pos2 + 1 : pos2)
                   .arg(c2)
                   .toUtf8();
        // A run of modifications writes its pairs one after the other: "-" old, "+" new.
        for (size_t k = i; k < j; ++k) {
            if (kind != ckAdd)
                bodyLine('-', a, steps[k].i1);
            if (kind != ckDelete)
                bodyLine('+', b, steps[k].i2);
        }
        pos1 += c1;
        pos2 += c2;
        i = j;
    }
    return out;
}

} // namespace qb
