// SPDX-License-Identifier: GPL-3.0-or-later
// Character decoding for the viewer's text views: one character at a time with the number of
// bytes it took, so that every painted character keeps its byte offset. Bad bytes decode as
// U+FFFD, one byte each; nothing is ever read past the bytes given.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>

namespace qb {

// One entry of the code-page table of the text views (group, shown name, iconv name).
struct ViewerCodepage {
    const char *group;    // empty for the three entries without a group
    const char *name;
    const char *charset;  // iconv name; "ANSI" is UTF-8 when valid, else Windows-1252
};

const ViewerCodepage *viewerCodepages();
int viewerCodepageCount();
// Whether iconv can convert with the entry's code page.
bool viewerCodepageAvailable(int index);

class ViewerTextDecoder
{
public:
    enum class Kind { Utf8, SingleByte, MultiByte, Utf16LE, Utf16BE };

    ViewerTextDecoder();
    ~ViewerTextDecoder();

    // Index into the code-page table; 0 ("ANSI") looks at `sample` to choose UTF-8 or Windows-1252.
    void setCodepage(int index, const QByteArray &sample = {});
    void setUtf16(bool bigEndian);
    Kind kind() const { return m_kind; }
    int codepage() const { return m_codepage; }
    int charSize() const { return isUtf16() ? 2 : 1; }
    bool isUtf16() const { return m_kind == Kind::Utf16LE || m_kind == Kind::Utf16BE; }
    // The name the user sees: the entry's, or the encoding the "ANSI" guess took.
    QString name() const;

    // Decodes the character at p (n bytes available); returns the bytes taken (>= 1 when n > 0).
    int decode(const uchar *p, qsizetype n, char32_t &out) const;
    QString decodeAll(const QByteArray &bytes) const;
    // The bytes of `text` in this encoding (characters it cannot hold are left out).
    QByteArray encode(const QString &text) const;
    // Whether the byte (or 16-bit unit) at p ends a line: LF, or CR not followed by LF.
    bool isLineFeedAt(const uchar *p, qsizetype n) const;

private:
    Kind m_kind = Kind::Utf8;
    int m_codepage = 0;
    char16_t m_table[256] {};
    struct Iconv;
    std::unique_ptr<Iconv> m_iconv;
    QByteArray m_charset;
};

int decodeUtf8Char(const uchar *p, qsizetype n, char32_t &out);

// Whether 8-bit text without a byte-order mark is UTF-8: valid UTF-8, or valid multi-byte
// sequences with a few bad bytes among them (each then shows as one U+FFFD), as opposed to
// Windows-1252 or another 8-bit code page.
bool looksLikeUtf8(QByteArrayView sample);

} // namespace qb
