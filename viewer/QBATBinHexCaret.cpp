// SPDX-License-Identifier: GPL-3.0-or-later
// The binary view's caret and selection: positions and points, characters and lines counted
// between offsets, the caret kept in view, and the word and line selections.
#include "viewer/QBATBinHex.h"

#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

namespace qb {

// ---- positions ---------------------------------------------------------------------------------

int TQBATBinHex::xOfColumn(int col) const
{
    // Columns are counted from the start of the row, so the scroll bar's value is taken off to get
    // a viewport coordinate. With a character width of 8 and a scroll value of 16, column 10 lies
    // at 2 + 80 - 16 = 66. The result is negative for a column scrolled off to the left.
    return kMargin + col * m_charWidth - horizontalScrollBar()->value();
}

// Judged by the rows that fit completely, so a caret on a cut-off bottom row counts as out of view
// and makes the callers scroll. The second half of the last test accepts the end of a row that has
// no line end, where `textEnd` equals `next`.
bool TQBATBinHex::isPosVisible(qint64 pos)
{
    const auto &rows = visibleRows();
    const int full = std::min<int>(rows.size(), fullRows());
    if (full == 0)
        return pos == 0;
    const Row &last = rows[full - 1];
    return pos >= rows.first().start && (pos < last.next || pos <= last.textEnd);
}

QPoint TQBATBinHex::posToPoint(qint64 pos)
{
    const auto &rows = visibleRows();
    for (int k = 0; k < rows.size(); ++k) {
        const Row &r = rows[k];
        if (pos < r.start || (pos > r.textEnd && pos >= r.next))
            continue;
        // A row without line end shares its end with the next row's start: the caret goes there.
        if (pos == r.next && k + 1 < rows.size() && rows[k + 1].start == pos)
            continue;
        if (pos > r.textEnd) // inside the line end: shown after the last character
            pos = r.textEnd;
        // The first offset greater than `pos` is one past the character that holds it. With
        // offsets 0, 3, 4 and `pos` 2 the search stops at index 1, so character 0 is taken: a
        // position inside a multi-byte character is shown at its start.
        const auto it = std::upper_bound(r.offsets.begin(), r.offsets.end(), pos);
        const int i = std::max(0, int(it - r.offsets.begin()) - 1);
        return QPoint(xOfColumn(r.cols[i]), k * m_lineHeight);
    }
    return QPoint(-1, -1);
}

qint64 TQBATBinHex::posAtRowColumn(const Row &row, int contentX)
{
    // The nearest character edge wins, and the earlier one on a tie. With 8 pixel columns, x = 13
    // is 5 away from column 1 and 3 from column 2, so column 2 is taken. The last entry is
    // `textEnd`, which is where a point right of the text ends up.
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < row.offsets.size(); ++i) {
        const int d = std::abs(row.cols[i] * m_charWidth - contentX);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return row.offsets.value(best, row.start);
}

qint64 TQBATBinHex::pointToPos(const QPoint &p)
{
    const auto &rows = visibleRows();
    if (rows.isEmpty())
        return 0;
    // Points above or below the rows fall on the first or last one, so the caller gets a usable
    // position for a point outside the viewport too.
    const int k = std::clamp(p.y() / m_lineHeight, 0, int(rows.size()) - 1);
    const int contentX = p.x() - kMargin + horizontalScrollBar()->value();
    if (isFixedRows() && m_mode != ModeBinary && contentX >= hexTextColumn(0) * m_charWidth) {
        // a click on the character part of a hexadecimal row
        const Row &r = rows[k];
        // Here the cell under the point is taken, not the nearest edge as in posAtRowColumn, and
        // points past the last cell are held at the last entry of `offsets`.
        const int index = std::clamp((contentX / m_charWidth) - hexTextColumn(0), 0, int(r.offsets.size()) - 1);
        return r.offsets[index];
    }
    return posAtRowColumn(rows[k], contentX);
}

// Uses the same tie rule as posToPoint: a position shared by two rows belongs to the lower one.
// Partly visible rows count here, unlike in isPosVisible; -1 means the caret is on none of them.
int TQBATBinHex::caretVisibleRow()
{
    const auto &rows = visibleRows();
    for (int k = 0; k < rows.size(); ++k) {
        const Row &r = rows[k];
        if (m_caretTextPosition == r.next && k + 1 < rows.size() && rows[k + 1].start == r.next)
            continue;
        if (m_caretTextPosition >= r.start && (m_caretTextPosition < r.next || m_caretTextPosition <= r.textEnd))
            return k;
    }
    return -1;
}

qint64 TQBATBinHex::lineOfOffset(qint64 offset) const
{
    const qint64 lf = m_lineIndex.lineFeedsBefore(offset);
    return lf < 0 ? 0 : lf + 1;
}

// A result of 0 means the first line, which starts at offset 0, and a negative one that the index
// cannot tell yet; both are passed on as they are.
qint64 TQBATBinHex::lineStartAt(qint64 pos) const
{
    const qint64 lf = m_lineIndex.lineFeedsBefore(pos);
    if (lf <= 0)
        return lf;
    return m_lineIndex.offsetAfterLineFeeds(lf);
}

bool TQBATBinHex::isLineEndAt(qint64 pos)
{
    if (pos >= m_source.size())
        return true;
    const QByteArray unit = m_source.read(pos, 2 * charSize());
    const auto *b = reinterpret_cast<const uchar *>(unit.constData());
    if (charSize() == 2) {
        // A single byte left at the end of a two-byte file gives -1, which matches neither line
        // end character.
        const int u = unit.size() < 2 ? -1 : (m_bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
        return u == '\n' || u == '\r';
    }
    return !unit.isEmpty() && (b[0] == '\n' || b[0] == '\r');
}

// The characters from `from` to `to` as the rows count them: a byte in a single-byte code page,
// a sequence in UTF-8, a pair of surrogates in UTF-16 are one each.
qint64 TQBATBinHex::countChars(qint64 from, qint64 to)
{
    const int cs = charSize();
    if (cs == 1 && m_decoder.kind() == ViewerTextDecoder::Kind::SingleByte)
        return to - from;
    constexpr qint64 chunk = 1 << 20;
    qint64 chars = 0;
    for (qint64 at = from; at < to;) {
        // In one-byte-unit encodings 8 bytes more than the chunk are read, so that a character
        // starting near its end can be decoded whole; `span` keeps those extra bytes from being
        // counted themselves.
        const QByteArray bytes = m_source.read(at, std::min(chunk, to - at) + (cs == 1 ? 8 : 0));
        const qint64 span = std::min<qint64>(bytes.size(), to - at);
        if (span <= 0)
            break;
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
        qint64 i = 0;
        if (cs == 2) {
            for (; i + 1 < span; i += 2) {
                const int u = m_bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]);
                // The second half of a surrogate pair adds nothing, so the pair counts once, with
                // its first half.
                chars += (u >= 0xDC00 && u <= 0xDFFF) ? 0 : 1;
            }
        } else if (m_decoder.kind() == ViewerTextDecoder::Kind::Utf8) {
            for (; i < span; ++i)
                chars += (b[i] & 0xC0) == 0x80 ? 0 : 1;
        } else {
            char32_t cp;
            while (i < span) {
                // A character may run past `span`. `i` then ends beyond it and the next chunk
                // starts on a character boundary. The minimum of 1 keeps the loop moving on bytes
                // that do not decode.
                i += std::max(1, m_decoder.decode(b + i, bytes.size() - i, cp));
                ++chars;
            }
        }
        // A lone last byte in UTF-16 leaves `i` at 0; stepping by the unit size ends the loop
        // instead of reading that byte again.
        at += std::max<qint64>(i, cs);
    }
    return chars;
}

// Remembers one count and adjusts it, so moving the caret along a very long line does not read the
// line from its start each time. With 0 to 1000 counted, a request for 0 to 990 subtracts the
// characters of the last 10 bytes.
qint64 TQBATBinHex::charsBetween(qint64 from, qint64 to)
{
    CharCount &c = m_charCount;
    // Counted again when what the characters are made of changed.
    const QByteArray key = QByteArray::number(int(m_decoder.kind())) + ':' + QByteArray::number(m_decoder.codepage()) +
                           ':' + QByteArray::number(charSize()) + ':' + QByteArray::number(int(m_bigEndian)) + ':' +
                           QByteArray::number(m_source.size()) + ':' + QByteArray::number(m_lineIndexGeneration);
    // The fresh record has `from` at -1, which no real start equals, so the branches below fall
    // through to a full count.
    if (c.key != key)
        c = CharCount{key};
    // Multi-byte code pages are left out of both shortcuts: where their characters begin depends
    // on where decoding started, so partial counts need not add up.
    if (c.from == from && c.to >= from && to >= c.to && m_decoder.kind() != ViewerTextDecoder::Kind::MultiByte)
        c.chars += countChars(c.to, to);
    else if (c.from == from && to >= from && to < c.to && c.to - to < to - from &&
             m_decoder.kind() != ViewerTextDecoder::Kind::MultiByte)
        c.chars -= countChars(to, c.to);
    else
        c.chars = countChars(from, to);
    c.from = from;
    c.to = to;
    return c.chars;
}

// The position `chars` characters before `pos` (-1 where the encoding cannot be read backwards).
qint64 TQBATBinHex::backByChars(qint64 pos, qint64 chars)
{
    const int cs = charSize();
    if (cs == 1 && m_decoder.kind() == ViewerTextDecoder::Kind::SingleByte)
        return pos - chars;
    if (cs == 1 && m_decoder.kind() != ViewerTextDecoder::Kind::Utf8)
        return -1;
    // Four bytes are the longest character in UTF-8 and UTF-16. One character more is read in case
    // `pos` lies inside one: for 10 characters before 1000 the read starts at 956.
    const qint64 lo = std::max<qint64>(0, pos - (chars + 1) * 4);
    const QByteArray bytes = m_source.read(lo, pos - lo);
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    qint64 i = bytes.size();
    while (chars > 0 && i > 0) {
        if (cs == 2) {
            i -= 2;
            if (i < 0)
                break;
            const int u = m_bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]);
            if (u >= 0xDC00 && u <= 0xDFFF)
                continue; // the second half: the character starts at its first half
        } else {
            --i;
            if ((b[i] & 0xC0) == 0x80)
                continue;
        }
        --chars;
    }
    // Characters still owed mean the bytes ran out first, which is reported like an encoding that
    // cannot be read backwards.
    return chars > 0 ? -1 : lo + std::max<qint64>(0, i);
}

qint64 TQBATBinHex::rowNumberOf(qint64 pos)
{
    const qint64 lf = m_lineIndex.lineFeedsBefore(pos);
    if (lf < 0)
        return 0;
    if (isFixedRows())
        return lf + 1;
    const qint64 start = lf == 0 ? 0 : m_lineIndex.offsetAfterLineFeeds(lf);
    if (start < 0 || start > pos)
        return lf + 1;
    const qint64 chars = charsBetween(start, pos);
    // With rows of 1000 characters, a position 2500 characters into its line is two rows below the
    // line's first one. At exactly 2000 it starts the third row, unless the line ends there, in
    // which case it stays on the second.
    qint64 rows = chars / m_maxLineLength;
    // The end of a line that fills its last row exactly is still on that row.
    if (rows > 0 && chars % m_maxLineLength == 0 && isLineEndAt(pos))
        --rows;
    return lf + 1 + rows;
}

void TQBATBinHex::updateCaretNumbers()
{
    const qint64 pos = m_caretTextPosition;
    m_caretRowNumber = rowNumberOf(pos);
    const qint64 rowStart = rowStartOf(pos);
    // Two-byte text and fixed rows count columns in bytes, so the third UTF-16 character of a row
    // is in column 5. Other text counts characters, found through the row's offsets.
    if (charSize() == 2 || isFixedRows()) {
        m_caretColumnNumber = pos - rowStart + 1;
    } else {
        const Row r = layoutRow(rowStart);
        const auto it = std::upper_bound(r.offsets.begin(), r.offsets.end(), pos);
        m_caretColumnNumber = std::max<qint64>(0, (it - r.offsets.begin()) - 1) + 1;
    }
}

void TQBATBinHex::placeCaret(qint64 pos)
{
    pos = std::clamp<qint64>(pos, 0, m_source.size());
    // Two-byte modes keep the caret on an even offset, so that a unit is not split.
    if (charSize() == 2)
        pos &= ~qint64(1);
    m_caretTextPosition = pos;
    m_caretPosition = posToPoint(pos);
    updateCaretNumbers();
    // The anchor follows the caret when a caller has asked for it; the request holds for one
    // placement. Otherwise the anchor stays, which is what lets a selection grow. The selection
    // itself is left to the callers.
    if (m_updateTextShiftPosition) {
        m_textShiftPosition = pos;
        m_updateTextShiftPosition = false;
    }
    viewport()->update();
    Q_EMIT positionChanged();
}

void TQBATBinHex::bringCaretIntoView()
{
    if (!isPosVisible(m_caretTextPosition)) {
        if (m_caretTextPosition < m_top) {
            setTop(rowStartOf(m_caretTextPosition));
        } else {
            // Going back one row less than fits puts the caret's row at the bottom of the view, so
            // moving down scrolls as little as possible. A caret above the view becomes the top
            // row instead.
            qint64 top = rowStartOf(m_caretTextPosition);
            for (int k = 1; k < fullRows() && top > 0; ++k)
                top = prevRowStart(top);
            setTop(top);
        }
    }
    m_caretVerticallyOutOfView = false;
    const QPoint pt = posToPoint(m_caretTextPosition);
    // Both coordinates are -1 when the position is on no row. A caret scrolled off to the left has
    // a negative x but a valid y, and still has to be brought back.
    if (pt.x() >= 0 || pt.y() >= 0) {
        QScrollBar *h = horizontalScrollBar();
        if (pt.x() < kMargin)
            h->setValue(h->value() + pt.x() - kMargin);
        else if (pt.x() + m_charWidth > viewport()->width())
            h->setValue(h->value() + pt.x() + m_charWidth - viewport()->width() + m_charWidth * 4);
    }
    // The point is worked out again because the scrolling above has moved it.
    m_caretPosition = posToPoint(m_caretTextPosition);
}

void TQBATBinHex::applySelectionFromAnchor(bool shift)
{
    // With the anchor at 100 and the caret at 40 the selection starts at 40 and is 60 long.
    // Without shift the anchor moves to the caret, ready for the next extension.
    if (shift) {
        const qint64 a = m_textShiftPosition, c = m_caretTextPosition;
        m_selStart = std::max<qint64>(0, std::min(a, c));
        m_selLength = std::abs(c - a);
    } else {
        m_selStart = m_caretTextPosition;
        m_selLength = 0;
        m_textShiftPosition = m_caretTextPosition;
    }
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TQBATBinHex::setSelection(qint64 start, qint64 length, bool caretAtEnd)
{
    const qint64 size = m_source.size();
    // `start` is limited first because the longest allowed `length` depends on it.
    start = std::clamp<qint64>(start, 0, size);
    length = std::clamp<qint64>(length, 0, size - start);
    m_selStart = start;
    m_selLength = length;
    // Without `caretAtEnd` both caret and anchor stay where they are, so a later extension still
    // starts from the old anchor.
    if (caretAtEnd) {
        m_textShiftPosition = start;
        placeCaret(start + length);
    }
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TQBATBinHex::clearSelection()
{
    m_selLength = 0;
    m_selStart = m_caretTextPosition;
    viewport()->update();
    Q_EMIT selectionChanged();
}

QByteArray TQBATBinHex::selectedBytes(qint64 limit)
{
    return m_source.read(m_selStart, std::min(m_selLength, limit));
}

QString TQBATBinHex::selectedText(qint64 limit)
{
    const QByteArray bytes = selectedBytes(limit);
    if (m_mode == ModeText || m_mode == ModeUnicode)
        return m_decoder.decodeAll(bytes);
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.append(byteChar(uchar(c)));
    return out;
}

void TQBATBinHex::setPosOffset(qint64 p)
{
    const qint64 size = m_source.size();
    p = std::clamp<qint64>(p, 0, size);
    // Scrolling comes before placing: posToPoint knows the rows in view and no others, and both
    // the caret point and the wished column below are taken from it.
    if (!isPosVisible(p))
        scrollToOffset(p);
    m_updateTextShiftPosition = true;
    placeCaret(p);
    // Kept relative to the row's content, not to the viewport, so that horizontal scrolling does
    // not shift the column that up and down aim for.
    m_caretUpDownWishedX = std::max(0, posToPoint(m_caretTextPosition).x() - kMargin + horizontalScrollBar()->value());
    m_selStart = m_caretTextPosition;
    m_selLength = 0;
    Q_EMIT selectionChanged();
}

bool TQBATBinHex::setPosLine(qint64 line)
{
    if (line < 1)
        return false;
    qint64 offset = line == 1 ? 0 : m_lineIndex.offsetAfterLineFeeds(line - 1);
    if (offset < 0)
        return false;
    setPosOffset(offset);
    return true;
}

int TQBATBinHex::PosPercent() const
{
    // Measured at the top of the view, whereas setPosPercent moves the caret. An empty file gives
    // 0 and avoids the division.
    const qint64 size = m_source.size();
    return size <= 0 ? 0 : int((long double)m_top * 100 / size);
}

void TQBATBinHex::setPosPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    setPosOffset(qint64((long double)m_source.size() * percent / 100));
}

// ---- selection commands ----------------------------------------------------------------------

int TQBATBinHex::decodeAt(qint64 pos, char32_t &cp)
{
    const QByteArray b = m_source.read(pos, 8);
    if (b.isEmpty()) {
        cp = 0;
        return 0;
    }
    // Binary and hexadecimal rows take each byte as a character whatever the code page, so word
    // limits there go by single bytes.
    if (isFixedRows() && m_mode != ModeUnicode) {
        cp = uchar(b[0]);
        return 1;
    }
    return m_decoder.decode(reinterpret_cast<const uchar *>(b.constData()), b.size(), cp);
}

bool TQBATBinHex::isWordCharAt(qint64 pos)
{
    char32_t cp;
    if (pos < 0 || decodeAt(pos, cp) == 0)
        return false;
    return cp == '_' || QChar::isLetterOrNumber(cp);
}

qint64 TQBATBinHex::wordStartBefore(qint64 pos)
{
    // Back over blanks, then over the word; within 8192 characters.
    const int cs = charSize();
    qint64 p = pos;
    auto prevChar = [&](qint64 q) {
        if (cs == 2 || m_decoder.kind() != ViewerTextDecoder::Kind::Utf8 || isFixedRows())
            return q - cs;
        qint64 r = q - 1;
        // A UTF-8 character has at most three continuation bytes, so stepping back looks no
        // further than that, even in damaged text.
        for (int k = 0; k < 3 && r > 0 && (m_source.byteAt(r) & 0xC0) == 0x80; ++k)
            --r;
        return r;
    };
    // One budget serves both loops, which bounds the reads in a file without any word characters.
    int budget = 8192;
    while (p > 0 && budget-- > 0 && !isWordCharAt(prevChar(p)))
        p = prevChar(p);
    while (p > 0 && budget-- > 0 && isWordCharAt(prevChar(p)))
        p = prevChar(p);
    return p;
}

qint64 TQBATBinHex::wordEndAfter(qint64 pos)
{
    const qint64 size = m_source.size();
    qint64 p = pos;
    int budget = 8192;
    auto step = [&](qint64 q) {
        char32_t cp;
        return q + std::max(1, decodeAt(q, cp));
    };
    while (p < size && budget-- > 0 && !isWordCharAt(p))
        p = step(p);
    while (p < size && budget-- > 0 && isWordCharAt(p))
        p = step(p);
    return p;
}

void TQBATBinHex::SelectLineAtPos(LineType type, qint64 pos)
{
    qint64 start, end;
    if (type == SelectWholeLine) {
        start = rowStartOf(pos);
        end = layoutRow(start).next;
    } else {
        if (!isWordCharAt(pos))
            return;
        // The end is found first and the start is searched back from it, so no blanks are skipped
        // on the way. In "foo bar" with `pos` at 5 the end is 7 and the start 4.
        end = wordEndAfter(pos);
        start = wordStartBefore(end);
    }
    m_selStart = start;
    m_selLength = end - start;
    if (m_selLength > 0) {
        m_textShiftPosition = start;
        placeCaret(end);
    }
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TQBATBinHex::SelectLine()
{
    setFocus();
    if (m_caretTextPosition >= 0)
        SelectLineAtPos(SelectWholeLine, m_caretTextPosition);
}

void TQBATBinHex::SelectAll()
{
    setFocus();
    // Caret and anchor stay put, so the view does not jump to the end of the file.
    m_selStart = 0;
    m_selLength = m_source.size();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TQBATBinHex::UpdateForSelectionBySearch()
{
    // A negative start means there is no match to go to. Otherwise the caret goes behind the
    // match.
    if (m_lastSearchStart >= 0)
        placeCaret(m_lastSearchStart + m_lastSearchLength);
}

void TQBATBinHex::Redraw()
{
    invalidateRows();
}

} // namespace qb
