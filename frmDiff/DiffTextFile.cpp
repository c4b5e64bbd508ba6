// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the sides of the text compare and writing its unified diff report.
#include "frmDiff/DiffTextFile.h"

#include "frmDiff/HashUnit.h"
#include "platform/AnsiText.h"
#include "platform/ContentFile.h"
#include "platform/FileName.h"
#include "platform/LargeBuffers.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

namespace qb {

namespace {

struct EndsSeen {
    bool lf = false, crlf = false, cr = false;

    TEOLStyle style() const
    {
        const int kinds = int(lf) + int(crlf) + int(cr);
        return kinds > 1 ? esMixed : crlf ? esDos : lf ? esUnix : cr ? esMac : esUnknown;
    }
};

// The starts of the lines of units [from, n) (bytes or UTF-16 units), split at CR LF, LF and
// CR, with the end of the last line; answers the longest line in units.
template <typename Unit>
qsizetype splitLines(const Unit *data, qsizetype from, qsizetype n, std::vector<qsizetype> &starts, EndsSeen &seen)
{
    qsizetype longest = 0, start = from;
    for (qsizetype i = from; i < n; ++i) {
        const Unit c = data[i];
        if (c > Unit('\r') || (c != Unit('\n') && c != Unit('\r')))
            continue;
        longest = std::max(longest, i - start);
        if (c == Unit('\n')) {
            seen.lf = true;
        } else if (i + 1 < n && data[i + 1] == Unit('\n')) {
            seen.crlf = true;
            ++i;
        } else {
            seen.cr = true;
        }
        starts.push_back(start);
        start = i + 1;
    }
    if (start < n) {
        longest = std::max(longest, n - start);
        starts.push_back(start);
    }
    if (!starts.empty())
        starts.push_back(n);
    return longest;
}

// The same for bytes with LF the only line end, found a block at a time.
qsizetype splitAtLineFeeds(const char *data, qsizetype from, qsizetype n, std::vector<qsizetype> &starts,
                           EndsSeen &seen)
{
    qsizetype longest = 0;
    const char *p = data + from;
    const char *end = data + n;
    while (p < end) {
        starts.push_back(p - data);
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            longest = std::max(longest, qsizetype(end - p));
            break;
        }
        seen.lf = true;
        longest = std::max(longest, qsizetype(lf - p));
        p = lf + 1;
    }
    if (!starts.empty())
        starts.push_back(n);
    return longest;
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
    // Eight bytes a step: a file of hundreds of megabytes is looked at whole.
    const char *p = data.data();
    qsizetype n = data.size();
    quint64 any = 0;
    for (; n >= 32; n -= 32, p += 32) {
        quint64 w[4];
        std::memcpy(w, p, sizeof w);
        any |= w[0] | w[1] | w[2] | w[3];
    }
    for (; n > 0; --n, ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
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
    starts.reserve(lineFeedCount(bytes) + 2);
    adviseHugePages(starts.data(), starts.capacity() * sizeof(qsizetype));
    EndsSeen seen;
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
        content = QByteArray();
        longestLine = splitLines(reinterpret_cast<const char16_t *>(text.constData()), 0, text.size(), starts, seen);
    } else {
        raw = std::move(content);
        bomBytes = charSet == csUtf8 ? std::min<qsizetype>(3, raw.size()) : 0;
        const QByteArrayView data(raw.constData() + bomBytes, raw.size() - bomBytes);
        ascii = isAscii(data);
        utf8 = ascii || QUtf8StringView(data.data(), data.size()).isValidUtf8();
        qsizetype longestBytes = 0;
        if (!std::memchr(data.data(), '\r', size_t(data.size())))
            longestBytes = splitAtLineFeeds(raw.constData(), bomBytes, raw.size(), starts, seen);
        else
            longestBytes = splitLines(raw.constData(), bomBytes, raw.size(), starts, seen);
        if (!starts.empty())
            starts.front() = 0; // the first line's bytes begin with the byte-order mark
        if (ascii) {
            longestLine = longestBytes;
        } else {
            // A line has at most as many characters as bytes: decode only the lines that could
            // be longer than the longest so far.
            for (qsizetype i = 0; i < count(); ++i)
                if (starts[size_t(i) + 1] - starts[size_t(i)] > longestLine)
                    longestLine = std::max(longestLine, line(i).size());
        }
    }
    eolStyle = seen.style();
    return true;
}

void TextFileLines::setLines(const QStringList &newLines)
{
    clear();
    given = true;
    starts.reserve(size_t(newLines.size()) + 1);
    for (const QString &line : newLines) {
        starts.push_back(text.size());
        longestLine = std::max(longestLine, line.size());
        text += line;
        text += u'\n';
    }
    if (!starts.empty()) {
        starts.push_back(text.size());
        eolStyle = esUnix;
    }
}

LineEnd TextFileLines::end(qsizetype i) const
{
    if (given)
        return LineEnd::LF;
    const qsizetype s = starts[size_t(i)], e = starts[size_t(i) + 1];
    auto unit = [this](qsizetype k) -> char16_t {
        return raw.isNull() ? text.at(k).unicode() : char16_t(static_cast<unsigned char>(raw.at(k)));
    };
    if (e > s && unit(e - 1) == u'\n')
        return e - 1 > s && unit(e - 2) == u'\r' ? LineEnd::CRLF : LineEnd::LF;
    if (e > s && unit(e - 1) == u'\r')
        return LineEnd::CR;
    return LineEnd::None;
}

qsizetype TextFileLines::endLength(qsizetype i) const
{
    switch (end(i)) {
    case LineEnd::None:
        return 0;
    case LineEnd::CRLF:
        return 2;
    default:
        return 1;
    }
}

QString TextFileLines::line(qsizetype i) const
{
    const qsizetype s = starts[size_t(i)] + (i == 0 ? bomBytes : 0);
    const qsizetype length = starts[size_t(i) + 1] - endLength(i) - s;
    if (raw.isNull())
        return text.mid(s, length);
    const QByteArrayView bytes(raw.constData() + s, length);
    if (ascii)
        return QString::fromLatin1(bytes);
    if (utf8) {
        // Decoded as the whole file would be: a byte-order mark inside it stays a character.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    return decodeAnsi(bytes); // each line as UTF-8 when it is valid UTF-8, else as Windows-1252
}

quint32 TextFileLines::hash(qsizetype i, bool ignoreCase, bool ignoreBlanks, LineCasing casing) const
{
    const qsizetype s = starts[size_t(i)] + (i == 0 ? bomBytes : 0);
    const qsizetype length = starts[size_t(i) + 1] - endLength(i) - s;
    if (raw.isNull())
        return ComputeLineHash(QStringView(text).mid(s, length), ignoreCase, ignoreBlanks, casing);
    quint32 h = 0;
    if (asciiLineHash(QByteArrayView(raw.constData() + s, length), ignoreCase, ignoreBlanks, casing, h))
        return h;
    return ComputeLineHash(line(i), ignoreCase, ignoreBlanks, casing);
}

std::vector<quint32> TextFileLines::hashes(bool ignoreCase, bool ignoreBlanks, LineCasing casing) const
{
    const qsizetype n = count();
    std::vector<quint32> out;
    out.reserve(size_t(n));
    adviseHugePages(out.data(), out.capacity() * sizeof(quint32));
    out.resize(size_t(n));
    auto hashRange = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            out[size_t(i)] = hash(i, ignoreCase, ignoreBlanks, casing);
    };
    // A share below this many lines costs more to hand to a thread than to hash here.
    constexpr qsizetype LinesPerThread = 16384;
    const qsizetype threads =
        std::clamp<qsizetype>(n / LinesPerThread, 1, std::max<qsizetype>(1, std::thread::hardware_concurrency()));
    if (threads == 1) {
        hashRange(0, n);
        return out;
    }
    // Each thread hashes its own stretch of lines into its own part of the result; this one
    // takes the last stretch.
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads) - 1);
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads)); // thrown here once all have ended
    auto hashShare = [&](qsizetype t, qsizetype share) {
        try {
            hashRange(t * share, std::min(n, (t + 1) * share));
        } catch (...) {
            failures[size_t(t)] = std::current_exception();
        }
    };
    const qsizetype share = (n + threads - 1) / threads;
    for (qsizetype t = 0; t + 1 < threads; ++t)
        workers.emplace_back(hashShare, t, share);
    hashShare(threads - 1, share);
    for (std::thread &w : workers)
        w.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return out;
}

LoadedText loadText(const QString &path, bool ignoreCase, bool ignoreBlanks, LineCasing casing)
{
    LoadedText loaded;
    loaded.ok = loaded.lines.read(path, &loaded.error);
    if (loaded.ok)
        loaded.hashes = loaded.lines.hashes(ignoreCase, ignoreBlanks, casing);
    return loaded;
}

std::pair<LoadedText, LoadedText> loadTexts(const QString &path1, const QString &path2, bool ignoreCase,
                                            bool ignoreBlanks, LineCasing casing)
{
    std::pair<LoadedText, LoadedText> both;
    std::exception_ptr failure; // what the thread could not do (no memory) is thrown here
    std::thread second([&] {
        try {
            both.second = loadText(path2, ignoreCase, ignoreBlanks, casing);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        both.first = loadText(path1, ignoreCase, ignoreBlanks, casing);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    if (failure)
        std::rethrow_exception(failure);
    return both;
}

QByteArrayView TextFileLines::lineBytes(qsizetype i, QByteArray &scratch) const
{
    if (raw.isNull()) {
        scratch = line(i).toUtf8();
        return scratch;
    }
    const qsizetype s = starts[size_t(i)];
    return QByteArrayView(raw.constData() + s, starts[size_t(i) + 1] - endLength(i) - s);
}

QStringList TextFileLines::lines() const
{
    QStringList out;
    out.reserve(count());
    for (qsizetype i = 0; i < count(); ++i)
        out << line(i);
    return out;
}

void writeUnifiedDiffReport(const DiffReportSide &left, const DiffReportSide &right,
                            const std::vector<TCompareRec> &records, const DiffReportSink &sink)
{
    static const TextFileLines none;
    const TextFileLines &a = left.text ? *left.text : none;
    const TextFileLines &b = right.text ? *right.text : none;
    // The report goes to the sink a block at a time: a report as large as both files is never
    // held whole here.
    constexpr qsizetype BlockBytes = 64 * 1024;
    QByteArray out;
    out.reserve(BlockBytes * 2);
    auto flushFull = [&] {
        if (out.size() >= BlockBytes) {
            sink(out);
            out.resize(0); // keeps the room reserved
        }
    };
    out += "--- " + fileNameToBytes(left.path) + ' ' + diffTimeStamp(left.modified).toUtf8() + '\n';
    out += "+++ " + fileNameToBytes(right.path) + ' ' + diffTimeStamp(right.modified).toUtf8() + '\n';

    // One side empty: nothing was compared, but the change is plain.
    std::vector<TCompareRec> oneSided;
    if (records.empty() && a.isEmpty() != b.isEmpty()) {
        TCompareRec r;
        r.Kind = a.isEmpty() ? ckAdd : ckDelete;
        oneSided.assign(size_t(std::max(a.count(), b.count())), r);
    }
    const std::vector<TCompareRec> &steps = records.empty() ? oneSided : records;

    // The kind a record is written as, at left line i1 and right line i2: a match whose two lines
    // differ in their bytes or their line end is a modification.
    QByteArray scratch1, scratch2;
    auto kindAt = [&](size_t k, qsizetype i1, qsizetype i2) {
        const TChangeKind kind = steps[k].Kind;
        if (kind == ckNone && (a.end(i1) != b.end(i2) || a.lineBytes(i1, scratch1) != b.lineBytes(i2, scratch2)))
            return ckModify;
        return kind;
    };
    auto bodyLine = [&](char sign, const TextFileLines &side, qsizetype i) {
        out += sign;
        out += side.lineBytes(i, scratch1);
        const LineEnd end = side.end(i);
        if (end == LineEnd::None)
            out += "\n\\ No newline at end of file\n";
        else
            out += lineEndBytes(end);
        flushFull();
    };

    qsizetype pos1 = 0, pos2 = 0; // lines of each side before the current record
    for (size_t i = 0; i < steps.size();) {
        const TChangeKind kind = kindAt(i, pos1, pos2);
        if (kind == ckNone) {
            ++pos1;
            ++pos2;
            ++i;
            continue;
        }
        const qsizetype c1 = kind == ckAdd ? 0 : 1, c2 = kind == ckDelete ? 0 : 1;
        size_t j = i + 1;
        while (j < steps.size() && kindAt(j, pos1 + c1 * qsizetype(j - i), pos2 + c2 * qsizetype(j - i)) == kind)
            ++j;
        const qsizetype n1 = c1 * qsizetype(j - i), n2 = c2 * qsizetype(j - i);
        // A range with no line names the line after which the change comes.
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(n1 ? pos1 + 1 : pos1)
                   .arg(n1)
                   .arg(n2 ? pos2 + 1 : pos2)
                   .arg(n2)
                   .toUtf8();
        // A run of modifications writes its pairs one after the other: "-" old, "+" new.
        for (qsizetype k = 0; k < qsizetype(j - i); ++k) {
            if (c1)
                bodyLine('-', a, pos1 + k);
            if (c2)
                bodyLine('+', b, pos2 + k);
        }
        pos1 += n1;
        pos2 += n2;
        i = j;
    }
    if (!out.isEmpty())
        sink(out);
}

QByteArray unifiedDiffReport(const DiffReportSide &left, const DiffReportSide &right,
                             const std::vector<TCompareRec> &records)
{
    QByteArray report;
    // Room for every line of both sides, so that a large report is not copied as it grows.
    auto sideBytes = [](const TextFileLines *t) {
        return !t ? 0 : t->hasBytes() ? t->raw.size() : t->text.size() * 3;
    };
    report.reserve(sideBytes(left.text) + sideBytes(right.text) + qsizetype(records.size()) * 4 + 1024);
    adviseHugePages(report.data(), size_t(report.capacity()));
    writeUnifiedDiffReport(left, right, records, [&report](QByteArrayView block) { report += block; });
    return report;
}

} // namespace qb
