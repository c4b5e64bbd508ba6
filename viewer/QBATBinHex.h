// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's text, binary, hexadecimal, Unicode and Unicode-hexadecimal view of one file: a
// scroll area that reads only the rows it paints (positioned reads through a small block
// cache), scrolls by byte offset, and keeps a text caret with an anchor for selections.
// Line numbers come from an index counted on a worker thread; searches run on another.
#pragma once

#include "viewer/ViewerFileSource.h"
#include "viewer/ViewerSearchWorker.h"
#include "viewer/ViewerTextDecoder.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

namespace qb {

class TQBATBinHex : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // The base control's modes shown by this control.
    enum Mode { ModeText = 1, ModeBinary = 2, ModeHex = 3, ModeUnicode = 4 };
    enum LineType { SelectWholeLine, SelectWord };

    struct Row {
        qint64 start = 0;
        qint64 textEnd = 0;   // after the last character, before the line end
        qint64 next = 0;      // start of the following row
        QString text;         // characters as painted, one per entry of `offsets`
        QVector<qint64> offsets; // byte offset of each character, then textEnd
        QVector<int> cols;       // first column of each character, then the row's width
        // Characters beyond the first plane (an emoji), by their index in `text`, where they
        // stand as U+FFFD; each is painted itself over two columns.
        QMap<int, char32_t> wideChars;
    };

    explicit TQBATBinHex(QWidget *parent = nullptr);
    ~TQBATBinHex() override;

    // The file. A FIFO, socket or device is refused; the result tells why.
    ViewerFileSource::OpenResult openFile(const QString &path);
    // Why the last openFile failed: the system's error number, 0 when none.
    int openError() const { return m_source.lastError(); }
    void closeFile();
    bool isFileOpen() const { return m_source.isOpen(); }
    // The shown file's descriptor (the file as it was opened, whatever its name holds now).
    int fileDescriptor() const { return m_source.descriptor(); }
    QString fileName() const { return m_source.path(); }
    qint64 fileSize() const { return m_source.size(); }
    // Looks at the file again (after a change on disk): the size and the rows shown.
    void reload();

    // Presentation.
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setUnicodeHex(bool on);   // Unicode shown as 16-bit hexadecimal
    bool unicodeHex() const { return m_unicodeHex; }
    void setCodepage(int index);
    void setUnicodeBigEndian(bool bigEndian);
    bool unicodeBigEndian() const { return m_bigEndian; }
    const ViewerTextDecoder &decoder() const { return m_decoder; }
    int charSize() const { return m_mode == ModeUnicode ? 2 : 1; }
    void setTextWrap(bool on);
    bool textWrap() const { return m_wrap; }
    void setTextWidth(int bytes);          // binary rows
    void setMaxLineLength(int characters); // text rows are split after this many characters
    int maxLineLength() const { return m_maxLineLength; }
    void setNonPrintable(bool on);
    void setTextFont(const QFont &font);
    void setColors(const QColor &text, const QColor &back, const QColor &selText, const QColor &selBack);
    void setHexColors(const QColor &hex1, const QColor &hex2, const QColor &hexBack);

    // Caret and selection (byte offsets).
    qint64 caretTextPosition() const { return m_caretTextPosition; }
    // Bytes shown on one row of the hexadecimal dumps.
    static constexpr int HexBytesPerRow = 16;
    qint64 CaretRowNumber() const { return m_caretRowNumber; }
    qint64 CaretColumnNumber() const { return m_caretColumnNumber; }
    qint64 CaretPositionOffset() const { return m_caretTextPosition + 1; }
    qint64 anchor() const { return m_textShiftPosition; }
    qint64 selStart() const { return m_selStart; }
    qint64 selLength() const { return m_selLength; }
    void setSelection(qint64 start, qint64 length, bool caretAtEnd = true);
    void clearSelection();
    QByteArray selectedBytes(qint64 limit = 64 << 20);
    QString selectedText(qint64 limit = 64 << 20);

    // Positions: the top of the view in bytes; the caret-based forms of the viewer.
    qint64 topOffset() const { return m_top; }
    qint64 PosOffset() const { return CaretPositionOffset(); }
    void setPosOffset(qint64 p);
    qint64 PosLine() const { return m_caretRowNumber; }
    bool setPosLine(qint64 line);
    int PosPercent() const;
    void setPosPercent(int percent);
    void scrollToOffset(qint64 offset); // the row holding `offset` becomes the top row

    void SelectLine();
    void SelectLineAtPos(LineType type, qint64 pos);
    void SelectAll();
    void UpdateForSelectionBySearch();
    void Redraw();

    // Search, on a worker: the result arrives through searchFinished. A running search is
    // cancelled by Escape or cancelSearch.
    void startSearch(const QString &text, const QByteArray &bytes, bool caseSensitive, bool wholeWord,
                     bool backward, qint64 from);
    bool isSearching() const { return m_searchThread.joinable() && !m_searchDone; }
    void cancelSearch();
    void waitForSearch(); // tests and the benchmark
    qint64 lastSearchStart() const { return m_lastSearchStart; }
    qint64 lastSearchLength() const { return m_lastSearchLength; }
    QByteArray searchPattern(const QString &text) const { return m_decoder.encode(text); }

    // Line index.
    bool lineIndexComplete() const { return m_lineIndex.isComplete(); }
    bool contentPaintedOnce() const { return m_contentPainted; }
    qint64 lineOfOffset(qint64 offset) const; // 1-based, 0 while not known
    // The 1-based row of `pos` among the control's rows (a line longer than the longest row
    // counts once per row it takes); 0 while the line index has not reached it.
    qint64 rowNumberOf(qint64 pos);

    // Layout (public for the frame's commands and the tests).
    qint64 rowStartOf(qint64 pos);
    Row layoutRow(qint64 start);
    qint64 prevRowStart(qint64 start);
    const QVector<Row> &visibleRows();
    int fullRows() const;
    int lineHeight() const { return m_lineHeight; }
    int charWidth() const { return m_charWidth; }
    QPoint posToPoint(qint64 pos);
    qint64 pointToPos(const QPoint &p);
    bool isPosVisible(qint64 pos);

Q_SIGNALS:
    void positionChanged();
    void selectionChanged();
    void searchFinished(bool found);
    void fileChangedOnDisk();
    // The first paint that showed the opened file's text or bytes.
    void contentPainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // Pixels left of the first column.
    static constexpr int kMargin = 2;

    void invalidateRows();
    void updateScrollBars();
    // Columns of the widest row in view.
    int widestRowColumns();
    void onVerticalAction(int action);
    void setTop(qint64 top);
    void scrollRows(qint64 rows);
    qint64 lastPageTop();
    void placeCaret(qint64 pos);
    void updateCaretNumbers();
    void bringCaretIntoView();
    void applySelectionFromAnchor(bool shift);
    int caretVisibleRow();
    qint64 posAtRowColumn(const Row &row, int x);
    qint64 wordStartBefore(qint64 pos);
    qint64 wordEndAfter(qint64 pos);
    bool isWordCharAt(qint64 pos);
    int decodeAt(qint64 pos, char32_t &cp);
    void restartLineIndex();
    QChar displayChar(char32_t cp) const;
    QChar byteChar(uchar b) const;
    int xOfColumn(int col) const;
    void paintTextRow(QPainter &p, const Row &row, int y);
    void paintHexRow(QPainter &p, const Row &row, int y);
    int hexAddressDigits() const;
    int hexCellColumn(int index) const;
    int hexTextColumn(int index) const;
    int bytesPerRow() const;
    bool isFixedRows() const { return m_mode == ModeBinary || m_mode == ModeHex || (m_mode == ModeUnicode && m_unicodeHex); }
    void finishSearch(quint64 generation, qint64 at, qint64 length, bool backward);

    ViewerFileSource m_source;
    ViewerTextDecoder m_decoder;
    ViewerLineIndex m_lineIndex;
    QByteArray m_sample;
    Mode m_mode = ModeText;
    bool m_unicodeHex = false;
    bool m_bigEndian = false;
    bool m_wrap = false;
    bool m_nonPrintable = false;
    int m_textWidth = 80;
    int m_maxLineLength = 1000;
    int m_lineHeight = 15;
    int m_charWidth = 8;
    int m_ascent = 12;
    QColor m_text, m_back, m_selText, m_selBack, m_hex1, m_hex2, m_hexBack;

    qint64 m_top = 0;
    QVector<Row> m_rows;
    bool m_rowsValid = false;
    bool m_contentPainted = false; // since the file was opened
    QTimer m_lineIndexStart;        // starts a held-back count (after the first paint, or late)
    bool m_scrollBarsPending = false;

    // Caret state.
    bool m_caretCreated = false;
    bool m_caretVisible = false;
    QPoint m_caretPosition;
    qint64 m_caretTextPosition = 0;
    qint64 m_textShiftPosition = 0;
    int m_caretUpDownWishedX = 0;
    bool m_caretVerticallyOutOfView = false;
    bool m_updateTextShiftPosition = false;
    qint64 m_caretRowNumber = 1;
    // Characters counted along one long line: from its start to a position, kept for the next count.
    struct CharCount {
        QByteArray key;
        qint64 from = -1, to = -1, chars = 0;
    } m_charCount;
    int m_lineIndexGeneration = 0;
    qint64 lineStartAt(qint64 pos) const;
    qint64 charsBetween(qint64 from, qint64 to);
    qint64 countChars(qint64 from, qint64 to);
    qint64 backByChars(qint64 pos, qint64 chars);
    bool isLineEndAt(qint64 pos);
    qint64 m_caretColumnNumber = 1;
    qint64 m_selStart = 0;
    qint64 m_selLength = 0;
    QElapsedTimer m_lastDoubleClick;
    bool m_mouseSelecting = false;

    // Search state.
    std::thread m_searchThread;
    std::atomic_bool m_searchCancel {false};
    std::atomic_bool m_searchDone {true};
    quint64 m_searchGeneration = 0;
    qint64 m_lastSearchStart = -1;
    qint64 m_lastSearchLength = 0;
};

} // namespace qb
