// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/BufferedStreamReaderWide.h"

#include "platform/AnsiText.h"
#include "platform/TextCatalogue.h"

#include <QIODevice>
#include <algorithm>
#include <stdexcept>

namespace qb {

namespace {

// Reads a device through one sliding byte buffer and cuts the bytes into lines of 8-bit or UTF-16
// text. Constructing the wide reader looks at the start of the data for a byte-order mark and,
// without one, for control bytes, then goes back to where it was. GetWideLine steps over the mark
// and uses GetLine for 8-bit data or ReadUnits for UTF-16. Both pass line ends to ConsumeLineEnd,
// which also records the line-end style. They share one buffer position, so a unit read ahead and
// not wanted has to be pushed back before the next read.
const CatalogueTexts BufferedStreamReaderWideTexts{
    {"MaxLineLengthTooLong", "Please choose a shorter line length value. Maximum autorized : 2048"},
};

constexpr int MinBufferSize = 4096;
constexpr int KeptForPushBack = 4; // bytes already read that a refill keeps in front
constexpr int CR = 13;
constexpr int LF = 10;

} // namespace

// ---- TBufferedStreamReader ----

TBufferedStreamReader::TBufferedStreamReader(QIODevice *AStream, bool AOwned, int ABufSize)
    : m_stream(AStream), m_owned(AOwned ? AStream : nullptr), m_buffer(std::max(ABufSize, MinBufferSize), '\0')
{
    // A sequential device is counted from 0 at the first byte read here, whatever was taken from
    // it before.
    if (m_stream && m_stream->isOpen() && !m_stream->isSequential())
        m_bufStart = m_stream->pos();
}

TBufferedStreamReader::~TBufferedStreamReader() = default;

bool TBufferedStreamReader::FillBuffer()
{
    if (!m_stream)
        return false;
    // Moves the unread bytes and up to four read ones to the front. With m_bufPos and m_bufEnd
    // both 100, drop is 96: m_bufStart grows by 96 and both indexes become 4, so Position() stays
    // the same.
    const int drop = std::max(0, m_bufPos - KeptForPushBack);
    if (drop > 0) {
        std::copy(m_buffer.constData() + drop, m_buffer.constData() + m_bufEnd, m_buffer.data());
        m_bufStart += drop;
        m_bufPos -= drop;
        m_bufEnd -= drop;
    }
    // A buffer full of unread bytes gives false without asking the device. ReadByte calls this
    // only when nothing is unread, so it finds room.
    const qint64 room = m_buffer.size() - m_bufEnd;
    if (room <= 0)
        return false;
    const qint64 got = m_stream->read(m_buffer.data() + m_bufEnd, room);
    if (got <= 0)
        return false;
    m_bufEnd += int(got);
    return true;
}

void TBufferedStreamReader::PushBack(int count)
{
    m_bufPos = std::max(0, m_bufPos - count);
}

bool TBufferedStreamReader::Seek(qint64 pos)
{
    // The position just behind the last buffered byte counts as inside, since the next refill
    // continues there.
    if (pos >= m_bufStart && pos <= m_bufStart + m_bufEnd) {
        m_bufPos = int(pos - m_bufStart);
        return true;
    }
    if (!m_stream || m_stream->isSequential() || !m_stream->seek(pos))
        return false;
    m_bufStart = pos;
    m_bufPos = m_bufEnd = 0;
    return true;
}

// ---- TWideBufferedStreamReader ----

TWideBufferedStreamReader::TWideBufferedStreamReader(QIODevice *AStream, bool AOwned, int ABufSize)
    : TBufferedStreamReader(AStream, AOwned, ABufSize)
{
    // The mark is looked for at the start of the device even when the reader was handed over at a
    // later position. With remembered 0 the mark is unread again afterwards, and SkipByteOrderMark
    // drops it at the first GetWideLine.
    const qint64 remembered = Position();
    Seek(0);
    FCharSet = DetectStreamCharSet();
    // Only data without a mark is sampled: the zero bytes of UTF-16 text would pass for binary.
    FFileTypeFamily = (FCharSet == csAnsi && IsBinarySample()) ? ftfBinary : ftfText;
    Seek(remembered);
}

void TWideBufferedStreamReader::SetMaxLineLength(quint16 Value)
{
    if (Value > MaxAllowedLineLength)
        throw std::invalid_argument(qbText("MaxLineLengthTooLong").toStdString());
    FMaxLineLength = Value;
}

int TWideBufferedStreamReader::LineLimit() const
{
    // A maximum of 2048 gives 2047 units; 1 and 0 both give 1.
    return std::max(int(FMaxLineLength) - 1, 1);
}

TStreamCharSet TWideBufferedStreamReader::DetectStreamCharSet()
{
    const qint64 start = Position();
    const int b1 = ReadByte();
    const int b2 = ReadByte();
    if (b1 == 0xFF && b2 == 0xFE)
        return csUnicode;
    if (b1 == 0xFE && b2 == 0xFF)
        return csUnicodeSwapped;
    // The third byte is read only after EF BB matched. Seek(start) gives back two or three bytes
    // alike when there is no mark.
    if (b1 == 0xEF && b2 == 0xBB && ReadByte() == 0xBF)
        return csUtf8;
    Seek(start);
    return csAnsi;
}

bool TWideBufferedStreamReader::IsBinarySample()
{
    const qint64 start = Position();
    QByteArray sample;
    for (int b; sample.size() < FMaxLineLength && (b = ReadByte()) >= 0;)
        sample.append(char(b));
    Seek(start);
    // The sample's last byte is not looked at.
    for (qsizetype i = 0; i + 1 < sample.size(); ++i) {
        const auto b = static_cast<unsigned char>(sample[i]);
        if (b < 32 && b != 9 && b != LF && b != CR)
            return true;
    }
    return false;
}

void TWideBufferedStreamReader::SkipByteOrderMark()
{
    // UTF-16 moves from position 0 only, UTF-8 from any position inside its three-byte mark. Later
    // positions stay, so GetWideLine can call this before each line.
    if ((FCharSet == csUnicode || FCharSet == csUnicodeSwapped) && Position() == 0)
        Seek(2);
    else if (FCharSet == csUtf8 && Position() < 3)
        Seek(3);
}

void TWideBufferedStreamReader::NoteEOLStyle(TEOLStyle style)
{
    // Once two styles differ the value stays esMixed, because no line end is noted as esMixed
    // itself.
    if (FEOLStyle == esUnknown)
        FEOLStyle = style;
    else if (FEOLStyle != style)
        FEOLStyle = esMixed;
}

template <typename Next, typename PushBackFn>
void TWideBufferedStreamReader::ConsumeLineEnd(int first, Next next, PushBackFn pushBack)
{
    // A CR or LF that is the last unit of the data leaves the style as it was.
    const std::optional<int> unit = next();
    if (!unit)
        return;
    if (first == LF) {
        // LF CR counts as one line end.
        NoteEOLStyle(esUnix);
        if (*unit != CR)
            pushBack();
    } else if (*unit == LF) {
        NoteEOLStyle(esDos);
    } else {
        // The unit after a lone CR belongs to the next line. In CR CR LF the first CR ends one
        // line and CR LF the next.
        pushBack();
        NoteEOLStyle(esMac);
    }
}

template <typename Line, typename Next, typename PushBackFn>
int TWideBufferedStreamReader::ReadUnits(Line &line, Next next, PushBackFn pushBack)
{
    line.clear();
    std::optional<int> unit = next();
    if (!unit) {
        // Data of a single LF gives 0 and sets the flag, then 0 again for the empty line behind
        // it, then -1.
        if (!FLastLineWithEOL)
            return -1;
        FLastLineWithEOL = false;
        return 0;
    }
    const int limit = LineLimit();
    int count = 0;
    for (;;) {
        if (*unit == CR || *unit == LF) {
            if (count == 0)
                FLastLineWithEOL = true;
            ConsumeLineEnd(*unit, next, pushBack);
            break;
        }
        line.push_back(typename Line::value_type(*unit));
        ++count;
        unit = next();
        if (!unit)
            break;
        // The next unit is already in hand here. With a limit of 3 and the text abcd, d is pushed
        // back and starts the next line.
        if (count >= limit) {
            // A line cut at the limit keeps a line end that follows right away; otherwise
            // the rest comes back as a line of its own.
            if (*unit == CR || *unit == LF)
                ConsumeLineEnd(*unit, next, pushBack);
            else
                pushBack();
            break;
        }
    }
    // The text ends at its first zero unit, but count does not shrink: ab, a zero and cd give the
    // text ab and the result 5.
    const qsizetype zero = line.indexOf(typename Line::value_type(0));
    if (zero >= 0)
        line.truncate(zero);
    return count;
}

int TWideBufferedStreamReader::GetLine(QByteArray &VString)
{
    // The same rules as ReadUnits, taking whole runs of the buffer up to a line end at once.
    auto next = [this]() -> std::optional<int> {
        const int b = ReadByte();
        return b < 0 ? std::nullopt : std::optional<int>(b);
    };
    auto pushBack = [this] { PushBack(1); };
    VString.clear();
    if (UnreadCount() == 0 && !FillBuffer()) {
        if (!FLastLineWithEOL)
            return -1;
        FLastLineWithEOL = false;
        return 0;
    }
    const int limit = LineLimit();
    int count = 0;
    for (;;) {
        if (UnreadCount() == 0 && !FillBuffer())
            break;
        // Fetched anew in each round, because FillBuffer moves the bytes inside the buffer.
        const char *data = UnreadData();
        const int span = std::min(UnreadCount(), limit - count);
        int taken = 0;
        while (taken < span && data[taken] != '\r' && data[taken] != '\n')
            ++taken;
        VString.append(data, taken);
        count += taken;
        Skip(taken);
        // Stopping short of span means the next unread byte is CR or LF, which ReadByte then
        // takes.
        if (taken < span) {
            if (count == 0)
                FLastLineWithEOL = true;
            ConsumeLineEnd(ReadByte(), next, pushBack);
            break;
        }
        if (count >= limit) {
            // As in ReadUnits: a line end right at the cut belongs to this line.
            const std::optional<int> unit = next();
            if (unit && (*unit == CR || *unit == LF))
                ConsumeLineEnd(*unit, next, pushBack);
            else if (unit)
                pushBack();
            break;
        }
    }
    const qsizetype zero = VString.indexOf('\0');
    if (zero >= 0)
        VString.truncate(zero);
    return count;
}

std::optional<char16_t> TWideBufferedStreamReader::GetWideChar(bool bSwapBytes)
{
    // A unit can straddle two refills: with one byte unread, the refill puts its second byte right
    // behind it.
    if (UnreadCount() < 2)
        FillBuffer();
    const int first = ReadByte();
    if (first < 0) {
        m_lastWideBytes = 0;
        return std::nullopt;
    }
    int second = 0;
    m_lastWideBytes = 1;
    if (UnreadCount() > 0) {
        second = ReadByte();
        m_lastWideBytes = 2;
    }
    // The bytes 41 00 give 0x0041, or 0x4100 when swapped.
    return bSwapBytes ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
}

int TWideBufferedStreamReader::GetWideLine(QString &VString)
{
    SkipByteOrderMark();
    if (FCharSet == csAnsi || FCharSet == csUtf8) {
        QByteArray bytes;
        const int result = GetLine(bytes);
        // UTF-8 that does not decode falls back to the 8-bit code page, as unmarked text does.
        VString = result < 0 ? QString() : decodeAnsi(bytes);
        return result;
    }
    const bool swap = FCharSet == csUnicodeSwapped;
    auto next = [this, swap]() -> std::optional<int> {
        const std::optional<char16_t> unit = GetWideChar(swap);
        return unit ? std::optional<int>(*unit) : std::nullopt;
    };
    return ReadUnits(VString, next, [this] { PushBack(m_lastWideBytes); });
}

} // namespace qb
