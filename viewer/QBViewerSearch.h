// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's search (one object per process, `ViewerSearch()`) and the go-to dialog.
// A search in the viewer control runs on its worker: SearchNext and SearchPrev start it and
// the result reaches OnFindResultFeedback when it ends (Escape in the view cancels it).
#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QComboBox;
class QLineEdit;

namespace qb {

class TQBATViewer;
class TfrmScintilla;

class TQBViewerSearch : public QObject
{
    Q_OBJECT
public:
    using TOnFindResultFeedback = std::function<void(bool Value)>;

    TQBViewerSearch();

    // A TQBATViewer, a TfrmScintilla or nullptr; any other object throws std::invalid_argument.
    void setViewerObject(QObject *viewer);
    QObject *ViewerObject() const;

    QString SearchValue() const { return FSearchValue; }
    void setSearchValue(const QString &value);
    QString LastSearchValueUsed() const { return FLastSearchValueUsed; }
    void setLastSearchValueUsed(const QString &value) { FLastSearchValueUsed = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void setCaseSensitive(bool on);
    bool WholeWordOnly() const { return FWholeWordOnly; }
    void setWholeWordOnly(bool on);
    bool ValueIsHexa() const { return FValueIsHexa; }
    void setValueIsHexa(bool on);
    bool HighlightAll() const { return FHighlightAll; }
    void setHighlightAll(bool on);
    QColor HighlightColor() const { return FHighlightColor; }
    void setHighlightColor(const QColor &c) { FHighlightColor = c; }
    qint64 ViewerObjectCurrentPosition() const { return FViewerObjectCurrentPosition; }
    // Where the next first search starts (a wrap around asked by a failed search is dropped).
    void setViewerObjectCurrentPosition(qint64 p)
    {
        FViewerObjectCurrentPosition = p;
        m_wrapPending = false;
    }
    bool SearchIsStarted() const { return FSearchIsStarted; }
    // The last search in this direction found nothing: the following one starts at the beginning
    // (forward) or the end (backward), not where the caret is.
    bool WrapsAround(bool backward) const { return m_wrapPending && m_wrapBackward == backward; }
    void setOnFindResultFeedback(TOnFindResultFeedback f) { FFindResultFeedback = std::move(f); }

    // fromSelection false: a search value handed over stays (the word at the caret is not taken).
    void Init(bool fromSelection = true);
    bool Search();
    bool SearchNext();
    bool SearchPrev();
    void CloseSearch();

    // The bytes of a hexadecimal search text ("0A BC", "ABC" = 0A BC); false when it is none.
    static bool hexToBytes(const QString &text, QByteArray &bytes);

private:
    bool buildFinalExpr(QByteArray &bytes);
    bool run(bool backward);
    void onFound(bool found);
    void noteResult(bool found, bool backward);
    void wrapIfAsked(bool backward, qint64 end);
    void optionChanged();

    bool runCodeView(bool backward);
    void highlightAll();

    QPointer<TQBATViewer> m_viewer;
    QPointer<TfrmScintilla> m_code;
    qint64 FSciLastValidSearchStart = -1, FSciLastValidSearchLength = 0;
    QString FSearchValue, FLastSearchValueUsed, FFinalSearchExpr;
    QByteArray m_finalBytes;
    bool FCaseSensitive = false, FWholeWordOnly = false, FValueIsHexa = false, FHighlightAll = false;
    QColor FHighlightColor = QColor(0xC0, 0xC0, 0xC0);
    qint64 FViewerObjectCurrentPosition = 0;
    bool FSearchIsStarted = false, FIsInitialized = false;
    bool m_lastBackward = false;
    bool m_pendingBackward = false;
    bool m_pendingWasNext = false;
    bool m_wrapPending = false;
    bool m_wrapBackward = false;
    TOnFindResultFeedback FFindResultFeedback;
};

TQBViewerSearch &ViewerSearch();

// The go-to exchange: Mode 0 line, 1 percent, 2 offset, 3 hexadecimal offset.
struct TGotoRecord {
    quint8 Mode = 0;
    qint64 Value = 0;
};

class TQBFrmGoto : public QDialog
{
    Q_OBJECT
public:
    explicit TQBFrmGoto(QWidget *owner);
    QComboBox *modeList() const { return m_mode; }
    QLineEdit *valueEdit() const { return m_value; }
    qint64 value() const { return m_parsed; }
    // Parses the value by the chosen mode (64-bit); false when it does not parse.
    static bool parseValue(const QString &text, bool hexadecimal, qint64 &value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void tryAccept();

    QComboBox *m_mode;
    QLineEdit *m_value;
    qint64 m_parsed = 0;
};

// Shows the go-to dialog modally (created once, reused); 1 OK, 2 Cancel.
int ShowGotoDialog(QWidget *owner, TGotoRecord &record);

} // namespace qb
