// SPDX-License-Identifier: GPL-3.0-or-later
// Line-by-line reading of text files in any of the usual encodings, with the detected
// encoding, text/binary family and line-end style reported afterwards.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QIODevice;

namespace qb {

// A byte reader with its own buffer over a QIODevice. The last bytes read can be pushed back,
// and seeks that stay inside the buffered bytes never touch the device, so a sequential device
// read from its start can still be looked at twice (mark detection, binary test).
class TBufferedStreamReader
{
public:
    // The buffer holds at least 4096 bytes whatever ABufSize asks, so a sample of a full
    // line (2048 bytes) can be read and given back.
    TBufferedStreamReader(QIODevice *AStream, bool AOwned, int ABufSize);
    virtual ~TBufferedStreamReader();
    TBufferedStreamReader(const TBufferedStreamReader &) = delete;
    TBufferedStreamReader &operator=(const TBufferedStreamReader &) = delete;

    // The next byte, or -1 at the end of the data.
    int ReadByte()
    {
        if (m_bufPos == m_bufEnd && !FillBuffer())
            return -1;
        return static_cast<unsigned char>(m_buffer[m_bufPos++]);
    }
    // Reads more data behind the unread bytes (and the last few bytes read, which stay
    // available to PushBack). False when nothing more came.
    bool FillBuffer();

    int BufferPos() const { return m_bufPos; }
    int UnreadCount() const { return m_bufEnd - m_bufPos; }
    // The unread bytes, and consuming `count` of them (at most UnreadCount()).
    const char *UnreadData() const { return m_buffer.constData() + m_bufPos; }
    void Skip(int count) { m_bufPos += count; }
    // Gives back the last `count` bytes read (at most the bytes read since the buffer start).
    void PushBack(int count);

    // The position of the next byte to read, counted in the device.
    qint64 Position() const { return m_bufStart + m_bufPos; }
    // False when the position lies outside the buffer and the device cannot seek there.
    bool Seek(qint64 pos);

    QIODevice *Stream() const { return m_stream; }

private:
    QIODevice *m_stream;
    std::unique_ptr<QIODevice> m_owned;
    QByteArray m_buffer;
    qint64 m_bufStart = 0; // device position of m_buffer[0]
    int m_bufPos = 0;
    int m_bufEnd = 0;
};

enum TStreamCharSet : quint8 { csAnsi, csUnicode, csUnicodeSwapped, csUtf8 };
enum TEOLStyle : quint8 { esUnknown, esDos, esUnix, esMac, esMixed };
enum TFileTypeFamily : quint8 { ftfBinary, ftfText };

// Reads lines of text as QStrings. The encoding comes from the byte-order mark (none: 8-bit
// text, read as UTF-8 when a line is valid UTF-8, else Windows-1252). Lines end at CR LF, LF,
// LF CR or CR alone; a line longer than MaxLineLength - 1 units comes back in pieces.
class TWideBufferedStreamReader : public TBufferedStreamReader
{
public:
    static constexpr quint16 MaxAllowedLineLength = 2048;

    TWideBufferedStreamReader(QIODevice *AStream, bool AOwned, int ABufSize = 4096);

    // The next line without its line end, and its length as read (bytes of 8-bit data,
    // UTF-16 units otherwise); -1 at the end of the data.
    int GetWideLine(QString &VString);
    int GetLine(QByteArray &VString);
    // The next UTF-16 unit, first byte low (high when bSwapBytes); a lone last byte is the
    // first byte with 0 as the other.
    std::optional<char16_t> GetWideChar(bool bSwapBytes);

    TStreamCharSet Charset() const { return FCharSet; }
    TEOLStyle EOLStyle() const { return FEOLStyle; }
    TFileTypeFamily FileTypeFamily() const { return FFileTypeFamily; }
    void SetFileTypeFamily(TFileTypeFamily value) { FFileTypeFamily = value; }
    quint16 MaxLineLength() const { return FMaxLineLength; }
    // Throws std::invalid_argument for values above 2048, keeping the old value.
    void SetMaxLineLength(quint16 Value);

private:
    TStreamCharSet DetectStreamCharSet();
    bool IsBinarySample();
    void SkipByteOrderMark();
    // Units a line holds before it is cut. Never below one, so every call makes progress.
    int LineLimit() const;
    void NoteEOLStyle(TEOLStyle style);

    // The line loop shared by 8-bit and UTF-16 data: `next` yields the next unit (or none),
    // `pushBack` gives the last one back.
    template <typename Line, typename Next, typename PushBackFn>
    int ReadUnits(Line &line, Next next, PushBackFn pushBack);
    template <typename Next, typename PushBackFn>
    void ConsumeLineEnd(int first, Next next, PushBackFn pushBack);

    bool FLastLineWithEOL = false;
    TStreamCharSet FCharSet = csAnsi;
    quint16 FMaxLineLength = MaxAllowedLineLength;
    TEOLStyle FEOLStyle = esUnknown;
    TFileTypeFamily FFileTypeFamily = ftfText;
    int m_lastWideBytes = 0; // bytes taken by the last GetWideChar
};

} // namespace qb
