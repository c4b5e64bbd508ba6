// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as escaped text lines.
#include "common/NameListLines.h"

#include "platform/FileName.h"

namespace qb {

namespace {
// The characters fileNameFromBytes uses for the bytes of an invalid UTF-8 sequence.
bool standsForByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
} // namespace

// The backslash is doubled because a name holding a backslash and an "n" would otherwise look like
// an escaped line break. A byte escape needs no padding, since the units it stands for start at
// 0xDC80: 0xDCE9 - 0xDC00 = 0xE9 is written as "\xE9".
QString escapedNameLine(const QString &path)
{
    QString line;
    line.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            line += QLatin1String("\\\\");
        else if (u == u'\n')
            line += QLatin1String("\\n");
        else if (u == u'\r')
            line += QLatin1String("\\r");
        else if (standsForByte(u))
            line += QLatin1String("\\x") + QString::number(u - 0xDC00, 16).toUpper();
        else
            line += c;
    }
    return line;
}

// Collects bytes, not characters, so that escaped bytes and the UTF-8 of plain text form one
// sequence, which fileNameFromBytes decodes as a whole at the end.
std::optional<QString> nameFromEscapedLine(const QString &line)
{
    QByteArray bytes;
    bytes.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // The two halves of a pair must be encoded together, since half a pair has no UTF-8 form.
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            bytes += line.mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return std::nullopt; // stands for nothing a name can hold
        if (c != u'\\') {
            bytes += QString(c).toUtf8();
            continue;
        }
        if (++i >= line.size())
            return std::nullopt;
        switch (line.at(i).unicode()) {
        case u'\\': bytes += '\\'; break;
        case u'n': bytes += '\n'; break;
        case u'r': bytes += '\r'; break;
        case u'x': {
            // mid() returns fewer than two characters near the line's end, so the size test
            // catches a cut escape such as "\x4".
            const QString hex = line.mid(i + 1, 2);
            if (hex.size() != 2 || !isHexDigit(hex.at(0)) || !isHexDigit(hex.at(1)))
                return std::nullopt;
            const uint byte = hex.toUInt(nullptr, 16);
            if (byte == 0)
                return std::nullopt; // no name holds a zero byte
            bytes += char(byte);
            // Steps onto the second digit; the loop's own ++i then passes it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return fileNameFromBytes(bytes);
}

} // namespace qb
