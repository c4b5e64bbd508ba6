// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/QBATBinHex.h"
#include "viewer/ViewerBenchStamp.h"

#include "platform/AnsiText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// Shows a file of any size as text, binary or hexadecimal rows, reading only the parts it needs.
// The view is held as byte offsets: m_top for the first row, others for caret and selection.
// layoutRow turns an offset into a row, visibleRows caches one screen of them until invalidateRows
// drops them, and rowStartOf leads from any offset back to its row's start, which scrolling and
// mode changes rely on. The line count starts anew when the contents or the text units change. A
// search runs in its own thread and returns its result by a queued call.
constexpr qint64 kSliderMax = 1 << 30;

// An upper bound, used to size the read windows of rowStartOf and layoutRow so that a row of
// m_maxLineLength characters fits into one read.
int maxBytesPerChar(const ViewerTextDecoder &d)
{
    switch (d.kind()) {
    case ViewerTextDecoder::Kind::SingleByte:
        return 1;
    default:
        return 4;
    }
}

} // namespace

TQBATBinHex::TQBATBinHex(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // One timeout releases one held-back line count. restartLineIndex sets the delay to 500 ms,
    // and the first paint shortens it to 0.
    m_lineIndexStart.setSingleShot(true);
    connect(&m_lineIndexStart, &QTimer::timeout, this, [this] { m_lineIndex.beginCounting(); });
    viewport()->setCursor(Qt::IBeamCursor);
    // Qt then does not erase the viewport before a paint, so paintEvent has to cover it all; its
    // fillRect over the whole rectangle must stay.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setBold(true);
    setTextFont(f);
    const QPalette pal = palette();
    setColors(pal.color(QPalette::Text), pal.color(QPalette::Base), pal.color(QPalette::HighlightedText),
              pal.color(QPalette::Highlight));
    setHexColors(QColor(0x00, 0x00, 0x80), QColor(0x00, 0x00, 0xFF), pal.color(QPalette::Base));
    // Bound to the action and not to the value: one step means one row, whose length in bytes is
    // known only after layout, so onVerticalAction moves the view and then corrects the slider.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TQBATBinHex::onVerticalAction);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_caretCreated)
            placeCaret(m_caretTextPosition);
        viewport()->update();
    });
}

TQBATBinHex::~TQBATBinHex()
{
    // The thread uses this object and its cancel flag, so it must have ended before the members
    // go. Destroying a std::thread that is still joinable would also terminate the program.
    cancelSearch();
    if (m_searchThread.joinable())
        m_searchThread.join();
}

ViewerFileSource::OpenResult TQBATBinHex::openFile(const QString &path)
{
    closeFile();
    const auto result = m_source.open(path);
    if (result != ViewerFileSource::OpenResult::Ok)
        return result;
    // Kept as a member because setMode and setCodepage hand the same sample to the decoder again
    // later.
    m_sample = m_source.read(0, 64 * 1024);
    // A byte-order mark tells the order of the file's UTF-16 units; without one the order chosen
    // last stays.
    if (m_sample.startsWith("\xFE\xFF"))
        m_bigEndian = true;
    else if (m_sample.startsWith("\xFF\xFE"))
        m_bigEndian = false;
    // Set again with an unchanged index so that the decoder gets the new file's sample. The UTF-16
    // setting follows, as in setCodepage, to have the last word in Unicode mode.
    m_decoder.setCodepage(m_decoder.codepage(), m_sample);
    if (m_mode == ModeUnicode)
        m_decoder.setUtf16(m_bigEndian);
    m_top = 0;
    m_caretTextPosition = m_textShiftPosition = 0;
    m_selStart = m_selLength = 0;
    m_lastSearchStart = -1;
    m_contentPainted = false;
    horizontalScrollBar()->setValue(0);
    restartLineIndex();
    invalidateRows();
    placeCaret(0);
    return result;
}

void TQBATBinHex::closeFile()
{
    cancelSearch();
    if (m_searchThread.joinable())
        m_searchThread.join();
    // The count was started on the source's descriptor, so it has to stop before the source is
    // closed.
    m_lineIndex.stop();
    m_lineIndexStart.stop();
    m_source.close();
    m_top = 0;
    m_caretTextPosition = m_textShiftPosition = 0;
    m_selStart = m_selLength = 0;
    invalidateRows();
}

void TQBATBinHex::reload()
{
    if (!m_source.isOpen())
        return;
    // Asked before the size is refreshed but reported last, so whoever receives the signal finds
    // the view already fitted to the new contents.
    const bool replaced = m_source.pathReplaced();
    if (m_source.refreshSize()) {
        const qint64 size = m_source.size();
        // Each stored offset is pulled inside the new size. When the size is now 100, a selection
        // of 50 bytes from 80 keeps its start and shrinks to 20, and one that began at 120 is
        // dropped.
        m_top = std::min(m_top, size);
        m_top = rowStartOf(m_top);
        m_caretTextPosition = std::min(m_caretTextPosition, size);
        m_textShiftPosition = std::min(m_textShiftPosition, size);
        if (m_selStart >= size)
            m_selStart = m_selLength = 0;
        m_selLength = std::min(m_selLength, size - m_selStart);
        restartLineIndex();
    }
    invalidateRows();
    updateCaretNumbers();
    if (replaced)
        Q_EMIT fileChangedOnDisk();
}

void TQBATBinHex::restartLineIndex()
{
    ++m_lineIndexGeneration; // the file may have other contents
    // A file opened in a window on screen is counted once its first screen is painted: the
    // count reads the whole file and would compete with that paint. The first step needs no
    // count, and a paint that never comes holds it back half a second at most.
    const bool holdBack = !m_contentPainted && window()->isVisible();
    m_lineIndex.start(m_source.descriptor(), m_source.size(), charSize(), m_bigEndian, !holdBack);
    if (holdBack)
        m_lineIndexStart.start(500);
    else
        m_lineIndexStart.stop();
}

// ---- presentation ----------------------------------------------------------------------------

void TQBATBinHex::setMode(Mode mode)
{
    const int oldCharSize = charSize();
    m_mode = mode;
    if (mode == ModeUnicode)
        m_decoder.setUtf16(m_bigEndian);
    else if (m_decoder.isUtf16())
        m_decoder.setCodepage(m_decoder.codepage(), m_sample);
    if (charSize() == 2) {
        // With two-byte units an odd offset would fall inside a unit; clearing the lowest bit
        // moves 7 to 6.
        m_caretTextPosition &= ~qint64(1);
        m_textShiftPosition &= ~qint64(1);
    }
    // Line ends are searched in units of charSize(), so a change between modes with equal units
    // keeps the count already made.
    if (oldCharSize != charSize() && m_source.isOpen())
        restartLineIndex();
    m_top = rowStartOf(m_top);
    horizontalScrollBar()->setValue(0);
    invalidateRows();
    updateCaretNumbers();
}

void TQBATBinHex::setUnicodeHex(bool on)
{
    // Passes through setMode with the mode unchanged, to put m_top on a row start of the new
    // layout and to reset the horizontal position.
    m_unicodeHex = on;
    setMode(m_mode);
}

void TQBATBinHex::setCodepage(int index)
{
    m_decoder.setCodepage(index, m_sample);
    if (m_mode == ModeUnicode)
        m_decoder.setUtf16(m_bigEndian);
    invalidateRows();
}

void TQBATBinHex::setUnicodeBigEndian(bool bigEndian)
{
    m_bigEndian = bigEndian;
    if (m_mode == ModeUnicode) {
        m_decoder.setUtf16(bigEndian);
        // The units keep their size, but a line end has its bytes the other way round, so the old
        // count no longer holds.
        if (m_source.isOpen())
            restartLineIndex();
    }
    invalidateRows();
}

void TQBATBinHex::setTextWrap(bool on)
{
    m_wrap = on;
    if (on)
        horizontalScrollBar()->setValue(0);
    // Wrapping changes where rows begin, so the old top may now lie in the middle of one.
    m_top = rowStartOf(m_top);
    invalidateRows();
}

void TQBATBinHex::setTextWidth(int bytes)
{
    // The lower bound matters: bytesPerRow() gives this value in binary mode, and rowStartOf
    // divides by it.
    m_textWidth = std::clamp(bytes, 1, 10000);
    invalidateRows();
}

void TQBATBinHex::setMaxLineLength(int characters)
{
    // At least 1, since rowStartOf takes a remainder by it; at most 1 << 20, which keeps a read
    // window near 4 MiB at four bytes per character.
    m_maxLineLength = std::clamp(characters, 1, 1 << 20);
    invalidateRows();
}

void TQBATBinHex::setNonPrintable(bool on)
{
    m_nonPrintable = on;
    invalidateRows();
}

void TQBATBinHex::setTextFont(const QFont &font)
{
    QFont f = font;
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setKerning(false);
    const QFontMetrics fm(f);
    // Height and width are held at 1 or more because the row count and the wrap column come from
    // dividing by them.
    m_lineHeight = std::max(1, fm.height());
    m_charWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    m_ascent = fm.ascent();
    // Each character takes exactly one cell: an advance a fraction of a pixel off the cell adds
    // up along a line and moves the text away from the columns where the selection, the search
    // match and the caret are drawn.
    f.setLetterSpacing(QFont::AbsoluteSpacing, m_charWidth - QFontMetricsF(f).horizontalAdvance(QLatin1Char('0')));
    setFont(f);
    viewport()->setFont(f);
    invalidateRows();
}

void TQBATBinHex::setColors(const QColor &text, const QColor &back, const QColor &selText, const QColor &selBack)
{
    m_text = text;
    m_back = back;
    m_selText = selText;
    m_selBack = selBack;
    viewport()->update();
}

void TQBATBinHex::setHexColors(const QColor &hex1, const QColor &hex2, const QColor &hexBack)
{
    m_hex1 = hex1;
    m_hex2 = hex2;
    m_hexBack = hexBack;
    viewport()->update();
}

// ---- layout ----------------------------------------------------------------------------------

int TQBATBinHex::bytesPerRow() const
{
    if (m_mode == ModeBinary)
        return m_textWidth;
    return HexBytesPerRow; // Unicode hexadecimal: 8 characters
}

int TQBATBinHex::hexAddressDigits() const
{
    // Eight digits serve files below 4 GiB. A size of 0x100000000 shifted right by 32 leaves 1, so
    // a ninth is added; each further digit covers sixteen times as much.
    int digits = 8;
    while (digits < 16 && (m_source.size() >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

int TQBATBinHex::hexCellColumn(int index) const
{
    // The address is followed by a colon and a blank. With 8 address digits the base is 10: byte 0
    // stands at column 10, byte 7 at 31 and byte 8 at 35, after the extra gap in the middle.
    const int base = hexAddressDigits() + 2;
    if (m_mode == ModeUnicode)
        return base + index * 5;
    return base + index * 3 + (index >= 8 ? 1 : 0);
}

int TQBATBinHex::hexTextColumn(int index) const
{
    const int units = m_mode == ModeUnicode ? 8 : 16;
    // Counted from where a cell after the last one would be, so the characters of a short final
    // row still line up. For bytes with a base of 10 that is 59, and the text begins at 60.
    return hexCellColumn(units) + 1 + index;
}

// Finds the start of the row that holds pos. Fixed rows need only arithmetic. Text rows depend on
// what precedes them, so a known start is looked for first, the line's own or one counted from it,
// and rows are laid out from there until one holds pos.
qint64 TQBATBinHex::rowStartOf(qint64 pos)
{
    const qint64 size = m_source.size();
    pos = std::clamp<qint64>(pos, 0, size);
    // With 80 bytes to a row, position 200 gives 160.
    if (isFixedRows())
        return pos - pos % bytesPerRow();
    const int cs = charSize();
    if (cs == 2)
        pos &= ~qint64(1);
    // Reaches back over one row of the greatest length in bytes: a limit of 1000 characters of a
    // single-byte encoding makes it 1004.
    const qint64 window = qint64(m_maxLineLength) * maxBytesPerChar(m_decoder) + 4;
    const qint64 lo = std::max<qint64>(0, pos - window) & (cs == 2 ? ~qint64(1) : ~qint64(0));
    const QByteArray back = m_source.read(lo, pos - lo);
    qint64 s = lo;
    const auto *b = reinterpret_cast<const uchar *>(back.constData());
    // Searches backwards, so the line feed nearest to pos wins and the row layout starts right
    // behind it.
    for (qint64 i = back.size() - cs; i >= 0; i -= cs) {
        if (m_decoder.isLineFeedAt(b + i, back.size() - i)) {
            s = lo + i + cs;
            break;
        }
    }
    // A line longer than the look back: its rows are counted from the line's own start, so that
    // they stay where they are whichever position asks.
    if (s == lo && lo > 0) {
        const qint64 lineStart = lineStartAt(pos);
        if (lineStart >= 0 && lineStart < lo) {
            // From the start of the character that holds pos.
            if (cs == 1 && m_decoder.kind() == ViewerTextDecoder::Kind::Utf8) {
                // A UTF-8 character has at most three continuation bytes, so three bytes back are
                // enough to find its first one. Counting from inside a character would put the row
                // starts off.
                const qint64 from = std::max<qint64>(lineStart, pos - 3);
                const QByteArray around = m_source.read(from, pos - from + 1);
                qint64 k = pos - from;
                while (k > 0 && k < around.size() && (uchar(around.at(k)) & 0xC0) == 0x80)
                    --k;
                pos = from + k;
            }
            const qint64 chars = charsBetween(lineStart, pos);
            // The distance from the row's start in characters: 2300 characters into the line with
            // a limit of 1000 leaves 300, and the row starts that many characters back.
            qint64 inRow = chars % m_maxLineLength;
            // A line end right behind a full row belongs to that row. After 2000 characters with a
            // limit of 1000 the start is therefore 1000 back, not here, which agrees with the
            // order of the tests in layoutRow.
            if (inRow == 0 && chars > 0 && isLineEndAt(pos))
                inRow = m_maxLineLength;
            if (const qint64 rowStart = backByChars(pos, inRow); rowStart >= 0)
                s = rowStart;
        }
    }
    // Rows from that line's start up to the one holding pos.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        const Row r = layoutRow(s);
        // Three ways to end: the row reaches beyond pos, the row does not advance, or it is the
        // file's last row without a line end, which also holds the position at the very end of the
        // file.
        if (pos < r.next || r.next <= s || (r.next == r.textEnd && r.next >= size))
            return s;
        s = r.next;
    }
    return s;
}

qint64 TQBATBinHex::prevRowStart(qint64 start)
{
    if (start <= 0)
        return 0;
    // One unit before this start always lies in an earlier row, often in its line end, and
    // rowStartOf finds where that row begins.
    return rowStartOf(start - charSize());
}

// Lays out one row from start, which has to be a row start. offsets and cols hold one entry per
// character and a closing one for the end, so character i covers the columns cols[i] to cols[i +
// 1]. textEnd is where the characters stop and next where the following row starts; a line end
// lies between them.
TQBATBinHex::Row TQBATBinHex::layoutRow(qint64 start)
{
    Row r;
    r.start = start;
    const qint64 size = m_source.size();
    // At the end of the file the row is empty but still has its closing entry, so callers can take
    // cols.last() without a test.
    if (start >= size) {
        r.textEnd = r.next = std::max(start, size);
        r.offsets = {r.textEnd};
        r.cols = {0};
        return r;
    }
    if (isFixedRows()) {
        const QByteArray bytes = m_source.read(start, bytesPerRow());
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
        r.textEnd = r.next = start + bytes.size();
        if (m_mode == ModeBinary) {
            for (int i = 0; i < bytes.size(); ++i) {
                r.offsets.append(start + i);
                r.cols.append(i);
                r.text.append(byteChar(b[i]));
            }
            r.offsets.append(r.textEnd);
            r.cols.append(int(bytes.size()));
            return r;
        }
        const int step = m_mode == ModeUnicode ? 2 : 1;
        int index = 0;
        for (int i = 0; i < bytes.size(); i += step, ++index) {
            r.offsets.append(start + i);
            r.cols.append(hexCellColumn(index));
            if (step == 1) {
                r.text.append(byteChar(b[i]));
            } else {
                char32_t cp;
                m_decoder.decode(b + i, bytes.size() - i, cp);
                // In a file of odd length the last cell has a single byte, not a whole unit, and
                // shows U+FFFD.
                r.text.append(displayChar(i + 1 < bytes.size() ? cp : char32_t(0xFFFD)));
            }
        }
        r.offsets.append(r.textEnd);
        r.cols.append(hexCellColumn(index));
        return r;
    }

    const int cs = charSize();
    const qint64 window = qint64(m_maxLineLength) * maxBytesPerChar(m_decoder) + 4;
    const QByteArray bytes = m_source.read(start, window);
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    // At least eight columns, the greatest width of a tab, however narrow the view gets.
    const int wrapCols = m_wrap ? std::max(8, (viewport()->width() - 2 * kMargin) / m_charWidth - 1) : INT_MAX;
    int col = 0;
    int chars = 0;
    qsizetype i = 0;
    // Marks an end not found yet; if it is still negative after the loop, the bytes ran out first
    // and the row ends there.
    r.textEnd = r.next = -1;
    auto unitAt = [&](qsizetype k) -> int {
        // A unit not wholly within the bytes read gives -1, which equals no line end.
        if (k + cs > n)
            return -1;
        if (cs == 1)
            return b[k];
        return m_bigEndian ? (b[k] << 8 | b[k + 1]) : (b[k + 1] << 8 | b[k]);
    };
    while (i < n) {
        const int u = unitAt(i);
        if (u == '\n' || u == '\r') {
            int eol = cs;
            // Both characters make one line end. With single bytes, "ab\r\n" from offset 100 has
            // textEnd 102 and next 104.
            if (u == '\r' && unitAt(i + cs) == '\n')
                eol = 2 * cs;
            r.textEnd = start + i;
            r.next = start + i + eol;
            break;
        }
        // Tested after the line end, so a line of exactly the greatest length takes its line end
        // along instead of leaving an empty row behind.
        if (chars >= m_maxLineLength) {
            r.textEnd = r.next = start + i;
            break;
        }
        char32_t cp;
        // At least one byte is used up even when the decoder takes none; otherwise the loop would
        // stand still.
        const int len = std::max(1, m_decoder.decode(b + i, n - i, cp));
        const bool wide = cp > 0xFFFF && cp <= 0x10FFFF;
        // A tab reaches to the next multiple of eight: 3 columns from column 5, a full 8 from
        // column 8.
        const int width = cp == '\t' ? 8 - col % 8 : wide ? 2 : 1;
        // The first character is placed whatever its width, so a wrapped row never comes out
        // empty.
        if (m_wrap && chars > 0 && col + width > wrapCols) {
            r.textEnd = r.next = start + i;
            break;
        }
        r.offsets.append(start + i);
        r.cols.append(col);
        // text keeps one QChar per character so that its index agrees with offsets and cols; the
        // real code point is put aside under the same index for paintTextRow.
        if (wide)
            r.wideChars.insert(int(r.text.size()), cp);
        r.text.append(cp == '\t' ? QChar(QLatin1Char('\t')) : displayChar(cp));
        col += width;
        i += len;
        ++chars;
    }
    if (r.next < 0)
        r.textEnd = r.next = start + i;
    if (r.next <= start && start < size)
        r.next = start + 1; // never stall
    r.offsets.append(r.textEnd);
    r.cols.append(col);
    return r;
}

QChar TQBATBinHex::displayChar(char32_t cp) const
{
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
        return QLatin1Char('.');
    if (cp == ' ' && m_nonPrintable)
        return QChar(0x00B7);
    if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return QChar(0xFFFD); // one cell per character: characters beyond the BMP show as U+FFFD
    return QChar(char16_t(cp));
}

QChar TQBATBinHex::byteChar(uchar b) const
{
    if (b < 0x20 || b == 0x7F)
        return QLatin1Char('.');
    char32_t cp = b;
    // One byte must give one character here, so only a single-byte decoder can be asked. With the
    // other kinds, bytes from 0x80 up are read as Windows-1252, where 0xE9 is "é".
    if (m_decoder.kind() == ViewerTextDecoder::Kind::SingleByte)
        m_decoder.decode(&b, 1, cp);
    else if (b >= 0x80) {
        const char c = char(b);
        cp = decodeWindows1252(QByteArrayView(&c, 1)).at(0).unicode();
    }
    return displayChar(cp);
}

void TQBATBinHex::invalidateRows()
{
    m_rowsValid = false;
    viewport()->update();
    // The scroll bars follow the new rows once the change is complete; never from a paint (a bar
    // that shows or hides resizes the view, which would paint again, and again).
    if (!m_scrollBarsPending) {
        // Several changes before the event loop turns again share this one queued update.
        m_scrollBarsPending = true;
        QMetaObject::invokeMethod(this, [this] {
            m_scrollBarsPending = false;
            updateScrollBars();
        }, Qt::QueuedConnection);
    }
}

// Lays rows out from m_top at the first use after a change. The reference leads into the cache,
// which is filled anew once the view has moved, so a row needed across a scroll has to be copied,
// as keyPressEvent does.
const QVector<TQBATBinHex::Row> &TQBATBinHex::visibleRows()
{
    if (m_rowsValid)
        return m_rows;
    m_rows.clear();
    const qint64 size = m_source.size();
    if (m_source.isOpen()) {
        qint64 s = m_top;
        // One more than fits whole, for the row cut off by the lower edge.
        const int want = fullRows() + 1;
        while (m_rows.size() < want) {
            Row r = layoutRow(s);
            // The last row reaches the file's end without a line end or starts there, so a file
            // ending in a line feed gets an empty row after it.
            const bool last = r.next >= size && (r.next == r.textEnd || r.start >= size);
            const qint64 next = r.next;
            m_rows.append(std::move(r));
            if (last)
                break;
            s = next;
        }
    }
    m_rowsValid = true;
    return m_rows;
}

int TQBATBinHex::fullRows() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

void TQBATBinHex::updateScrollBars()
{
    QScrollBar *v = verticalScrollBar();
    const qint64 size = m_source.size();
    const int max = int(std::min(size, kSliderMax));
    v->setRange(0, max);
    v->setPageStep(std::max(1, int(std::min<qint64>(max, max / 50 + 1))));
    v->setSingleStep(1);
    // Up to 1 << 30 bytes the slider equals the offset; beyond, it is scaled: in a 4 GiB file a
    // top at 2 GiB puts it at 1 << 29. The long double keeps the product from overflowing 64 bits.
    const qint64 slider = size <= kSliderMax ? m_top : qint64((long double)m_top * kSliderMax / size);
    const QSignalBlocker block(v);
    v->setValue(int(slider));

    QScrollBar *h = horizontalScrollBar();
    int cols = 0;
    if (isFixedRows())
        cols = m_mode == ModeBinary ? m_textWidth : hexTextColumn(m_mode == ModeUnicode ? 8 : 16);
    else if (!m_wrap)
        cols = widestRowColumns();
    const int width = cols * m_charWidth + 2 * kMargin;
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(m_charWidth);
}

int TQBATBinHex::widestRowColumns()
{
    // The rows that fit the view as if the horizontal bar were hidden: showing the bar then
    // never takes away the row that asked for it.
    const QScrollBar *h = horizontalScrollBar();
    const int height = viewport()->height() + (h->isVisible() ? h->height() : 0);
    const int wanted = height / m_lineHeight + 1;
    const qint64 size = m_source.size();
    int cols = 0;
    int counted = 0;
    qint64 next = m_top;
    for (const Row &r : visibleRows()) {
        // The additional column leaves room for the line-end mark that paintTextRow may append.
        cols = std::max(cols, r.cols.last() + 1);
        next = r.next;
        ++counted;
    }
    // Rows that a visible bar takes away are laid out just to be measured and do not enter the
    // cache.
    for (; counted < wanted && m_source.isOpen() && next < size; ++counted) {
        const Row r = layoutRow(next);
        cols = std::max(cols, r.cols.last() + 1);
        next = r.next;
    }
    return cols;
}

void TQBATBinHex::onVerticalAction(int action)
{
    // One row less than a page, so a row of the old page stays in view.
    const int rows = std::max(1, fullRows() - 1);
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: scrollRows(1); break;
    case QAbstractSlider::SliderSingleStepSub: scrollRows(-1); break;
    case QAbstractSlider::SliderPageStepAdd: scrollRows(rows); break;
    case QAbstractSlider::SliderPageStepSub: scrollRows(-rows); break;
    case QAbstractSlider::SliderToMinimum: setTop(0); break;
    case QAbstractSlider::SliderToMaximum: setTop(lastPageTop()); break;
    default: {
        // A dragged slider reports a place on the bar's scale; this reverses the scaling of
        // updateScrollBars, and rowStartOf then moves the result to a row start.
        const qint64 size = m_source.size();
        const qint64 pos = verticalScrollBar()->sliderPosition();
        const qint64 offset = size <= kSliderMax ? pos : qint64((long double)pos * size / kSliderMax);
        setTop(rowStartOf(offset));
        break;
    }
    }
    const qint64 size = m_source.size();
    // actionTriggered arrives before the bar takes over its new position, so the slider can still
    // be moved to where m_top really is now.
    verticalScrollBar()->setSliderPosition(
        int(size <= kSliderMax ? m_top : qint64((long double)m_top * kSliderMax / std::max<qint64>(1, size))));
}

void TQBATBinHex::setTop(qint64 top)
{
    top = std::clamp<qint64>(top, 0, m_source.size());
    // With rows out of date an unchanged top still has to redraw, hence the second test.
    if (top == m_top && m_rowsValid)
        return;
    m_top = top;
    invalidateRows();
    // After a change of the view, the caret is placed again when it is on screen.
    if (isPosVisible(m_caretTextPosition)) {
        m_caretVerticallyOutOfView = false;
        placeCaret(m_caretTextPosition);
    } else {
        // Scrolling leaves the caret at its text position; the flag keeps paintEvent from drawing
        // it while it is off screen.
        m_caretVerticallyOutOfView = true;
    }
}

void TQBATBinHex::scrollRows(qint64 rows)
{
    qint64 top = m_top;
        if (rows > 0) {
        const qint64 last = lastPageTop();
        for (qint64 k = 0; k < rows && top < last; ++k)
            top = layoutRow(top).next;
        // A view already below the last page's top stays where it is, instead of jumping up on a
        // scroll down.
        top = std::min(top, std::max(last, m_top));
    } else {
        for (qint64 k = 0; k < -rows && top > 0; ++k)
            top = prevRowStart(top);
    }
    setTop(top);
}

qint64 TQBATBinHex::lastPageTop()
{
    // The view stops when the file's last row is on the last full row.
    qint64 last = rowStartOf(m_source.size());
    // Starts at 1 because the last row itself fills one place: with 20 full rows it goes back 19.
    for (int k = 1; k < fullRows() && last > 0; ++k)
        last = prevRowStart(last);
    return last;
}

void TQBATBinHex::scrollToOffset(qint64 offset)
{
    setTop(rowStartOf(offset));
}

// ---- keyboard and mouse ----------------------------------------------------------------------

void TQBATBinHex::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (key == Qt::Key_Escape && isSearching()) {
        cancelSearch();
        event->accept();
        return;
    }
    switch (key) {
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_End: case Qt::Key_Home:
    case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_Right: case Qt::Key_Down:
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (!m_source.isOpen())
        return;
    if (m_caretVerticallyOutOfView || !isPosVisible(m_caretTextPosition))
        bringCaretIntoView();
    else
        bringCaretIntoView(); // horizontal part

    QScrollBar *h = horizontalScrollBar();
    int k = caretVisibleRow();
    if (k < 0)
        k = 0;
    // Leaves out the row cut off at the lower edge, so Down from the last whole row scrolls
    // instead of stepping onto it.
    const int lastFull = std::max(0, std::min(fullRows(), int(visibleRows().size())) - 1);
    // A copy, as the moves below may scroll and refill the cached rows.
    const Row row = visibleRows().value(k);
    const QPoint pt = posToPoint(m_caretTextPosition);
    qint64 target = m_caretTextPosition;
    bool keepWish = false;

    // Clamping needs at least one row, which an open file has even when it is empty.
    auto rowAt = [&](int index) { return visibleRows().value(std::clamp(index, 0, int(visibleRows().size()) - 1)); };

    switch (key) {
    case Qt::Key_Left: {
        if (pt.x() <= kMargin && h->value() > 0)
            h->setValue(h->value() - m_charWidth);
        qint64 t;
        if (ctrl) {
            qint64 from = m_caretTextPosition;
            if (from > 0 && isWordCharAt(from) && !isWordCharAt(from - charSize()))
                from -= charSize(); // already at a word start: one character further
            t = wordStartBefore(from);
        } else {
            const auto it = std::lower_bound(row.offsets.begin(), row.offsets.end(), m_caretTextPosition);
            const int i = int(it - row.offsets.begin());
            t = i > 0 ? row.offsets[i - 1] : row.start - 1;
        }
        // Left and Right stay within their row: at its first character the candidate is start - 1
        // and is refused here, and Right refuses textEnd + 1 in the same way.
        if (t >= row.start)
            target = t;
        break;
    }
    case Qt::Key_Right: {
        if (pt.x() + m_charWidth > viewport()->width())
            h->setValue(h->value() + m_charWidth);
        qint64 t;
        if (ctrl) {
            qint64 from = m_caretTextPosition;
            if (!isWordCharAt(from) && from > 0 && isWordCharAt(from - charSize()))
                from += charSize(); // already just after a word: one further
            t = wordEndAfter(from);
        } else {
            const auto it = std::upper_bound(row.offsets.begin(), row.offsets.end(), m_caretTextPosition);
            const int i = int(it - row.offsets.begin());
            t = i < row.offsets.size() ? row.offsets[i] : row.textEnd + 1;
        }
        if (t <= row.textEnd)
            target = t;
        break;
    }
    case Qt::Key_Up: {
        keepWish = true;
        const qint64 before = m_top;
        if (k == 0 || ctrl)
            scrollRows(-1);
        // After a scroll by one row, index k already shows the row above, so the caret keeps its
        // place on screen. Without a scroll the caret itself goes up; Down mirrors this.
        if (m_top != before)
            target = posAtRowColumn(rowAt(k), m_caretUpDownWishedX);
        else if (k > 0)
            target = posAtRowColumn(rowAt(k - 1), m_caretUpDownWishedX);
        break;
    }
    case Qt::Key_Down: {
        keepWish = true;
        const qint64 before = m_top;
        if (k >= lastFull || ctrl)
            scrollRows(1);
        if (m_top != before)
            target = posAtRowColumn(rowAt(k), m_caretUpDownWishedX);
        else if (k + 1 < visibleRows().size())
            target = posAtRowColumn(rowAt(k + 1), m_caretUpDownWishedX);
        break;
    }
    case Qt::Key_Home:
        if (ctrl) {
            setTop(0);
            h->setValue(0);
            target = 0;
        } else {
            if (h->value() > 0)
                h->setValue(0);
            target = row.start;
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            setTop(lastPageTop());
            h->setValue(0);
            const int bottom = std::max(0, std::min(fullRows(), int(visibleRows().size())) - 1);
            target = rowAt(bottom).start;
        } else {
            target = row.textEnd;
            const int endX = xOfColumn(row.cols.last());
            // Moves by what is hidden at the right edge plus four characters of room.
            if (endX + m_charWidth > viewport()->width())
                h->setValue(h->value() + endX + m_charWidth - viewport()->width() + 4 * m_charWidth);
        }
        break;
    case Qt::Key_PageUp:
        keepWish = true;
        // With Ctrl the caret first goes to the top row, and only a press made there turns the
        // page; PageDown does the same at the bottom.
        if (!ctrl || k == 0)
            scrollRows(-std::max(1, fullRows() - 1));
        target = posAtRowColumn(rowAt(ctrl ? 0 : k), m_caretUpDownWishedX);
        break;
    case Qt::Key_PageDown: {
        keepWish = true;
        if (!ctrl || k >= lastFull)
            scrollRows(std::max(1, fullRows() - 1));
        const int bottom = std::max(0, std::min(fullRows(), int(visibleRows().size())) - 1);
        target = posAtRowColumn(rowAt(ctrl ? bottom : k), m_caretUpDownWishedX);
        break;
    }
    }
    placeCaret(target);
    bringCaretIntoView();
    // Sideways moves set the wished column and vertical ones keep it, so the caret returns to it
    // after crossing a shorter row. It is stored free of margin and horizontal scrolling.
    if (!keepWish)
        m_caretUpDownWishedX = posToPoint(m_caretTextPosition).x() - kMargin + h->value();
    applySelectionFromAnchor(shift);
    event->accept();
}

void TQBATBinHex::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Qt reports the third click as an ordinary press, so the time since the last double click has
    // to tell it apart.
    if (m_lastDoubleClick.isValid()
        && m_lastDoubleClick.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && event->button() == Qt::LeftButton) {
        // the third click of a triple click: the line
        m_lastDoubleClick.invalidate();
        SelectLineAtPos(SelectWholeLine, m_caretTextPosition);
        return;
    }
    if (event->button() == Qt::RightButton && m_selLength > 0) {
        const qint64 at = pointToPos(event->position().toPoint());
        if (at >= m_selStart && at < m_selStart + m_selLength)
            return; // the context menu acts on the selection
    }
    placeCaret(pointToPos(event->position().toPoint()));
    m_caretUpDownWishedX = posToPoint(m_caretTextPosition).x() - kMargin + horizontalScrollBar()->value();
    applySelectionFromAnchor(false);
    m_mouseSelecting = event->button() == Qt::LeftButton;
}

void TQBATBinHex::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_mouseSelecting)
        return;
    const QPoint p = event->position().toPoint();
    // Each move event outside the view scrolls one row, and the position is taken after that, so
    // the selection grows beyond the screen while the pointer moves.
    if (p.y() < 0)
        scrollRows(-1);
    else if (p.y() > viewport()->height())
        scrollRows(1);
    placeCaret(pointToPos(p));
    applySelectionFromAnchor(true);
}

void TQBATBinHex::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Ends any dragging; otherwise a slight move before the release would replace the selected
    // word.
    m_mouseSelecting = false;
    const qint64 pos = pointToPos(event->position().toPoint());
    SelectLineAtPos(SelectWord, pos);
    m_lastDoubleClick.start();
}

void TQBATBinHex::wheelEvent(QWheelEvent *event)
{
    // A usual notch is 120 units. Steps too small for one row give 0 and are left to the base
    // class; a positive delta means up, hence the minus below.
    const int steps = event->angleDelta().y() / 40; // three rows per notch
    if (steps != 0)
        scrollRows(-steps);
    else
        QAbstractScrollArea::wheelEvent(event);
    event->accept();
}

void TQBATBinHex::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_caretCreated = true;
    m_caretVisible = !m_caretVerticallyOutOfView;
    m_caretPosition = posToPoint(m_caretTextPosition);
    viewport()->update();
    Q_EMIT selectionChanged();
}

void TQBATBinHex::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_caretCreated = false;
    m_caretVisible = false;
    viewport()->update();
}

bool TQBATBinHex::viewportEvent(QEvent *event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

void TQBATBinHex::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Only wrapped rows depend on the view's width, so only then can the top have lost its row
    // start.
    if (m_wrap)
        m_top = rowStartOf(m_top);
    invalidateRows();
}

// ---- painting --------------------------------------------------------------------------------

void TQBATBinHex::paintTextRow(QPainter &p, const Row &row, int y)
{
    // The painted text: tabs spread over their columns, the line end marked when asked.
    QString painted;
    painted.reserve(row.cols.last() + 1);
    for (int i = 0; i < row.text.size(); ++i) {
        const int width = row.cols[i + 1] - row.cols[i];
        if (row.text[i] == QLatin1Char('\t')) {
            painted.append(m_nonPrintable ? QChar(0x2192) : QChar(QLatin1Char(' ')));
            // A tab three columns wide becomes its mark, or a blank, and two more blanks, which
            // keeps the following text in its columns.
            painted.append(QString(width - 1, QLatin1Char(' ')));
        } else if (row.wideChars.contains(i)) {
            painted.append(QString(width, QLatin1Char(' '))); // painted on its own below
        } else {
            painted.append(row.text[i]);
        }
    }
    if (m_nonPrintable && row.next > row.textEnd)
        painted.append(QChar(0x00B6));
    const int hx = horizontalScrollBar()->value();
    const qint64 s0 = m_selStart, s1 = m_selStart + m_selLength;
    QVector<QRect> selected;
    if (m_selLength > 0 && s0 < row.next && s1 > row.start) {
        int c0 = -1, c1 = -1;
        for (int i = 0; i + 1 < row.offsets.size(); ++i) {
            // A character counts as selected when its first byte is, so a selection that begins
            // inside one does not paint it.
            if (row.offsets[i] >= s0 && row.offsets[i] < s1) {
                if (c0 < 0)
                    c0 = row.cols[i];
                c1 = row.cols[i + 1];
            }
        }
        if (row.next > row.textEnd && row.textEnd >= s0 && row.textEnd < s1) { // the line end
            if (c0 < 0)
                c0 = row.cols.last();
            c1 = row.cols.last() + 1;
        }
        if (c0 >= 0)
            selected.append(QRect(xOfColumn(c0), y, (c1 - c0) * m_charWidth, m_lineHeight));
    }
    for (const QRect &r : selected)
        p.fillRect(r, m_selBack);
    p.setPen(m_text);
    p.drawText(kMargin - hx, y + m_ascent, painted);
    // The whole row is drawn a second time, clipped to the selection, so its characters stand
    // exactly where the first pass put them and only the colour differs.
    for (const QRect &r : selected) {
        p.save();
        p.setClipRect(r);
        p.setPen(m_selText);
        p.drawText(kMargin - hx, y + m_ascent, painted);
        p.restore();
    }
    // Characters beyond the first plane, each in its two cells (the font's fallback draws them).
    for (auto it = row.wideChars.cbegin(); it != row.wideChars.cend(); ++it) {
        const int i = it.key();
        const char32_t cp = it.value();
        const bool inSelection = m_selLength > 0 && row.offsets[i] >= s0 && row.offsets[i] < s1;
        p.setPen(inSelection ? m_selText : m_text);
        const QRect cells(xOfColumn(row.cols[i]), y, (row.cols[i + 1] - row.cols[i]) * m_charWidth, m_lineHeight);
        p.drawText(cells, Qt::AlignCenter | Qt::TextDontClip, QString::fromUcs4(&cp, 1));
    }
}

void TQBATBinHex::paintHexRow(QPainter &p, const Row &row, int y)
{
    const int hx = horizontalScrollBar()->value();
    const int digits = hexAddressDigits();
    const bool unicode = m_mode == ModeUnicode;
    // Without the closing entry of offsets, which stands for no cell.
    const int units = int(row.offsets.size()) - 1;
    const qint64 s0 = m_selStart, s1 = m_selStart + m_selLength;
    const int base = kMargin - hx;
    auto drawAt = [&](int col, const QString &s, const QColor &c) {
        p.setPen(c);
        p.drawText(base + col * m_charWidth, y + m_ascent, s);
    };
    drawAt(0, QStringLiteral("%1:").arg(row.start, digits, 16, QLatin1Char('0')).toUpper(), m_hex1);
    const QByteArray bytes = m_source.read(row.start, row.textEnd - row.start);
    for (int i = 0; i < units; ++i) {
        const qint64 off = row.offsets[i];
        const bool sel = m_selLength > 0 && off >= s0 && off < s1;
        const int cellCol = hexCellColumn(i);
        const int cellWidth = unicode ? 4 : 2;
        QString cell;
        if (unicode) {
            const qsizetype k = off - row.start;
            // The bytes 41 00 show as 0041 in little-endian order and as 4100 in big-endian; a
            // lone byte at the file's end gets two digits.
            const int u = k + 1 < bytes.size()
                ? (m_bigEndian ? (uchar(bytes[k]) << 8 | uchar(bytes[k + 1])) : (uchar(bytes[k + 1]) << 8 | uchar(bytes[k])))
                : (k < bytes.size() ? uchar(bytes[k]) : 0);
            cell = QStringLiteral("%1").arg(u, k + 1 < bytes.size() ? 4 : 2, 16, QLatin1Char('0')).toUpper();
        } else {
            cell = QStringLiteral("%1").arg((i < bytes.size() ? uchar(bytes.at(i)) : 0), 2, 16, QLatin1Char('0')).toUpper();
        }
        const int textCol = hexTextColumn(i);
        if (sel) {
            p.fillRect(QRect(base + cellCol * m_charWidth, y, cellWidth * m_charWidth, m_lineHeight), m_selBack);
            p.fillRect(QRect(base + textCol * m_charWidth, y, m_charWidth, m_lineHeight), m_selBack);
        }
        // The colour changes every four bytes in both layouts, that is every four byte cells or
        // two unit cells: byte 5 is in group 1 and takes m_hex2.
        drawAt(cellCol, cell, sel ? m_selText : ((i / (unicode ? 2 : 4)) % 2 ? m_hex2 : m_hex1));
        drawAt(textCol, QString(row.text.at(i)), sel ? m_selText : m_text);
    }
}

void TQBATBinHex::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const bool hex = isFixedRows() && m_mode != ModeBinary;
    p.fillRect(viewport()->rect(), hex ? m_hexBack : m_back);
    p.setFont(font());
    const auto &rows = visibleRows();
    if (!m_rowsValid)
        return;
    int y = 0;
    for (const Row &row : rows) {
        if (hex)
            paintHexRow(p, row, y);
        else
            paintTextRow(p, row, y);
        y += m_lineHeight;
    }
    if (!rows.empty()) {
        NoteViewerContentPainted();
        if (!m_contentPainted) {
            // Set at the first paint with rows after openFile, so contentPainted is sent once per
            // file, and restartLineIndex no longer holds the count back.
            m_contentPainted = true;
            if (m_lineIndexStart.isActive())
                m_lineIndexStart.start(0); // on the next turn, once this paint is on screen
            Q_EMIT contentPainted();
        }
    }
    if (hasFocus() && m_caretCreated && !m_caretVerticallyOutOfView) {
        const QPoint pt = posToPoint(m_caretTextPosition);
        if (pt.y() >= 0) {
            m_caretPosition = pt;
            p.fillRect(QRect(pt.x(), pt.y(), 2, m_lineHeight), m_text);
        }
    }
}

// ---- search ------------------------------------------------------------------------------------

void TQBATBinHex::cancelSearch()
{
    // Only raises the flag and returns at once; whoever needs the thread gone has to join it
    // afterwards.
    m_searchCancel = true;
}

void TQBATBinHex::waitForSearch()
{
    if (m_searchThread.joinable())
        m_searchThread.join();
    // The result travels as a queued call to this object; delivering it here means that
    // finishSearch has run by the time this returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TQBATBinHex::startSearch(const QString &text, const QByteArray &bytesIn, bool caseSensitive,
                              bool wholeWord, bool backward, qint64 from)
{
    cancelSearch();
    if (m_searchThread.joinable())
        m_searchThread.join();
    // Lowered only after the old thread has been joined; sooner, that thread could miss its
    // cancellation and the join would wait for its whole search.
    m_searchCancel = false;
    const QByteArray bytes = bytesIn.isEmpty() ? m_decoder.encode(text) : bytesIn;
    ByteSearchOptions o;
    o.caseSensitive = caseSensitive;
    o.wholeWord = wholeWord;
    o.backward = backward;
    o.charSize = charSize();
    o.bigEndian = m_bigEndian;
    // The previous search may already have queued its result; the new number makes finishSearch
    // drop it.
    const quint64 generation = ++m_searchGeneration;
    // The thread owns this duplicate and closes it itself, independently of the source's
    // descriptor. If duplicating fails, the search ends as not found.
    const int fd = ::fcntl(m_source.descriptor(), F_DUPFD_CLOEXEC, 0);
    const qint64 size = m_source.size();
    m_searchDone = false;
    m_searchThread = std::thread([this, fd, size, bytes, from, o, generation] {
        const qint64 at = fd >= 0 ? searchFileBytes(fd, size, bytes, from, o, m_searchCancel) : -1;
        if (fd >= 0)
            ::close(fd);
        m_searchDone = true;
        // Widgets may only be touched in their own thread, so the position, or -1, is handed over
        // by value and used there.
        QMetaObject::invokeMethod(this, [this, generation, at, len = bytes.size(), back = o.backward] {
            finishSearch(generation, at, len, back);
        }, Qt::QueuedConnection);
    });
}

void TQBATBinHex::finishSearch(quint64 generation, qint64 at, qint64 length, bool)
{
    if (generation != m_searchGeneration)
        return;
    if (at >= 0) {
        m_lastSearchStart = at;
        m_lastSearchLength = length;
        // A match not wholly in view is brought near the middle: with 21 full rows, ten rows stand
        // above it unless the file starts sooner.
        if (!isPosVisible(at) || !isPosVisible(at + length)) {
            qint64 top = rowStartOf(at);
            for (int k = 0; k < fullRows() / 2 && top > 0; ++k)
                top = prevRowStart(top);
            setTop(top);
        }
        setSelection(at, length, true);
        bringCaretIntoView();
    }
    Q_EMIT searchFinished(at >= 0);
}

} // namespace qb
