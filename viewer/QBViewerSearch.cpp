// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/QBViewerSearch.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBATViewer.h"
#include "viewer/frmDSci.h"

#include <Qsci/qsciscintillabase.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

namespace qb {

namespace {

// Runs the text search over whichever of two views is attached and provides the go-to dialog. A
// search passes through run, which hands a code view to runCodeView and gets the answer at once,
// while the other view only starts the search and answers later through onFound. Both ways end in
// noteResult, which decides whether the next step continues, starts anew or wraps around, and then
// in the feedback callback. A view has to be attached before Init, which picks the search value
// and the start position.
const CatalogueTexts QBViewerSearchTexts {
    {"QBListFindErrHexaCaption", "%s is not a valid hexadecimal expression.\r\nHexadecimal expression can contain "
                                 "numbers from 0 to 9, letters from a to f and from A to F"},
    {"QBListFindErrHexaTitle", "Hexadecimal value error"},
    {"QBErrNumericValueCaption", "%s is not a valid value. The value must be numeric."},
    {"QBErrNumericValueTitle", "Invalid numeric value"},
};

// Replaces each "%s" in the catalogue text; a "%s" inside arg itself stays, since inserted text is
// not scanned again.
QString withArg(const QString &key, const QString &arg)
{
    QString t = qbText(key);
    return t.replace(QLatin1String("%s"), arg);
}

} // namespace

TQBViewerSearch &ViewerSearch()
{
    static TQBViewerSearch instance;
    return instance;
}

TQBViewerSearch::TQBViewerSearch() = default;

void TQBViewerSearch::setViewerObject(QObject *viewer)
{
    // Attaching the same view again keeps the running search state and avoids a second
    // findFinished connection, which would report each result twice.
    if (viewer && (viewer == m_viewer.data() || viewer == m_code.data()))
        return;
    auto *v = qobject_cast<TQBATViewer *>(viewer);
    auto *code = qobject_cast<TfrmScintilla *>(viewer);
    if (viewer && !v && !code)
        throw std::invalid_argument("Unsupported viewer object!");
    m_code = code;
    // Without this, a search still running in the former view would deliver its result into the
    // state of the new one.
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = v;
    FSearchIsStarted = false;
    if (v)
        connect(v, &TQBATViewer::findFinished, this, &TQBViewerSearch::onFound);
}

void TQBViewerSearch::setSearchValue(const QString &value)
{
    // Only a changed value ends the current search sequence; setting the same text again lets
    // SearchNext go on from the last match.
    if (value != FSearchValue)
        FSearchIsStarted = m_wrapPending = false;
    FSearchValue = value;
}

// Repeats the search under the new options from the start of the selection, so it begins at the
// present match and not behind it. The setters call this only on a real change, because it starts
// a search at once.
void TQBViewerSearch::optionChanged()
{
    FSearchIsStarted = m_wrapPending = false;
    if (m_code) {
        FViewerObjectCurrentPosition = m_code->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        Search();
    } else if (m_viewer) {
        FViewerObjectCurrentPosition = m_viewer->selStart();
        Search();
    }
}

void TQBViewerSearch::setCaseSensitive(bool on)
{
    if (on == FCaseSensitive)
        return;
    FCaseSensitive = on;
    optionChanged();
}

void TQBViewerSearch::setWholeWordOnly(bool on)
{
    if (on == FWholeWordOnly)
        return;
    FWholeWordOnly = on;
    optionChanged();
}

void TQBViewerSearch::setValueIsHexa(bool on)
{
    if (on == FValueIsHexa)
        return;
    FValueIsHexa = on;
    optionChanged();
}

void TQBViewerSearch::setHighlightAll(bool on)
{
    if (on == FHighlightAll)
        return;
    FHighlightAll = on;
    optionChanged();
}

void TQBViewerSearch::Init(bool fromSelection)
{
    FSearchIsStarted = m_wrapPending = false;
    if (m_code) {
        TfrmScintilla *e = m_code;
        long a = e->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        long b = e->send(QsciScintillaBase::SCI_GETSELECTIONEND);
        // With a bare caret the word around it is selected and becomes the search value; if there
        // is no word, a and b stay equal and the value is left alone.
        if (a == b && fromSelection) {
            const long pos = e->send(QsciScintillaBase::SCI_GETCURRENTPOS);
            a = e->send(QsciScintillaBase::SCI_WORDSTARTPOSITION, ulong(pos), long(true));
            b = e->send(QsciScintillaBase::SCI_WORDENDPOSITION, ulong(pos), long(true));
            e->send(QsciScintillaBase::SCI_SETSEL, ulong(a), b);
        }
        if (a != b && fromSelection) {
            QString v = e->selectedText();
            // Leading line breaks go first, otherwise the cut at the first break would leave
            // nothing: "\r\nfoo\r\nbar" becomes "foo".
            while (v.startsWith(QLatin1Char('\r')) || v.startsWith(QLatin1Char('\n')))
                v.remove(0, 1);
            setSearchValue(v.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0));
        }
        if (FSearchValue.isEmpty())
            setSearchValue(FLastSearchValueUsed);
        FViewerObjectCurrentPosition = e->send(QsciScintillaBase::SCI_GETCURRENTPOS);
        // A selection is searched from its start, even when the caret stands at its end.
        if (a != b)
            FViewerObjectCurrentPosition = a;
        FIsInitialized = true;
        return;
    }
    if (!m_viewer)
        throw std::logic_error("TQBViewerSearch.Init: Error in code. ViewerObject cannot be nil");
    auto *bin = m_viewer->QBBinHex();
    // The value handed over stays as it is here, and the fallback to the last used value is not
    // reached either.
    if (!fromSelection) {
        FViewerObjectCurrentPosition = m_viewer->PosOffset();
        FIsInitialized = true;
        return;
    }
    if (m_viewer->selLength() <= 0) {
        // Selecting the word can move its start out of view, for instance when the caret is
        // outside the visible part, hence the scrolling.
        bin->SelectLineAtPos(TQBATBinHex::SelectWord, bin->caretTextPosition());
        if (bin->selLength() > 0 && !bin->isPosVisible(bin->selStart()))
            bin->scrollToOffset(bin->selStart());
    }
    if (m_viewer->selLength() > 0) {
        QString v = m_viewer->TextSelTextShortW();
        while (v.startsWith(QLatin1Char('\r')) || v.startsWith(QLatin1Char('\n')))
            v.remove(0, 1);
        v = v.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0);
        setSearchValue(v);
    }
    if (FSearchValue.isEmpty())
        setSearchValue(FLastSearchValueUsed);
    // Read after the word selection above, which may just have created the selection whose start
    // counts here.
    FViewerObjectCurrentPosition = m_viewer->selLength() > 0 ? m_viewer->selStart() : m_viewer->PosOffset();
    FIsInitialized = true;
}

// Forgets the last match, so the search begins at FViewerObjectCurrentPosition, or at the
// beginning if a failed forward search asked for a wrap.
bool TQBViewerSearch::Search()
{
    FSearchIsStarted = false;
    return SearchNext();
}

bool TQBViewerSearch::hexToBytes(const QString &text, QByteArray &bytes)
{
    QString t = text;
    if (t.size() % 2)
        t.prepend(QLatin1Char('0'));
    t.remove(QLatin1Char(' '));
    if (t.isEmpty() || t.size() % 2)
        return false;
    // Checked beforehand because QByteArray::fromHex silently skips characters that are not
    // hexadecimal. Anything outside ASCII is swapped for 'g', which keeps the argument in the
    // range isxdigit accepts and makes the test fail.
    for (QChar c : t)
        if (!std::isxdigit(c.unicode() < 128 ? c.unicode() : 'g'))
            return false;
    bytes = QByteArray::fromHex(t.toLatin1());
    return true;
}

// Leaves bytes empty for a text search and fills them for a hexadecimal one. On a bad hexadecimal
// value the user is told here, so the caller just gives up without a message of its own.
bool TQBViewerSearch::buildFinalExpr(QByteArray &bytes)
{
    bytes.clear();
    FFinalSearchExpr = FSearchValue;
    if (!FValueIsHexa)
        return true;
    if (!hexToBytes(FSearchValue, bytes)) {
        AppMessageBox(withArg(QStringLiteral("QBListFindErrHexaCaption"), FSearchValue), MB_ICONERROR);
        return false;
    }
    return true;
}

// The result tells whether a search was carried out or started, not whether something was found;
// that comes through the feedback callback. An empty value or a bad hexadecimal one returns false
// without calling it.
bool TQBViewerSearch::run(bool backward)
{
    if (m_code)
        return runCodeView(backward);
    if (!m_viewer)
        return true;
    // Turning round makes this a first search again, with its options built afresh and
    // FViewerObjectCurrentPosition as its start.
    if (FSearchIsStarted && m_lastBackward != backward)
        FSearchIsStarted = false;
    // Kept for onFound, which runs when the search has ended and has no other way to know the
    // direction or whether this was a following search.
    m_pendingBackward = backward;
    m_pendingWasNext = FSearchIsStarted;
    // Has to come after the change of direction is dealt with, since it moves the start position
    // only for a first search.
    wrapIfAsked(backward, m_viewer->fileSize());
    if (FSearchIsStarted) {
        m_lastBackward = backward;
        m_viewer->FindNext(backward);
        return true;
    }
    if (FSearchValue.isEmpty())
        return false;
    if (!buildFinalExpr(m_finalBytes))
        return false;
    int options = TQBATViewer::soFromPosition;
    if (FCaseSensitive)
        options |= TQBATViewer::soCaseSensitive;
    if (FWholeWordOnly)
        options |= TQBATViewer::soWholeWords;
    if (FHighlightAll)
        options |= TQBATViewer::soShowAll;
    if (backward)
        options |= TQBATViewer::soBackward;
    m_lastBackward = backward;
    m_viewer->FindFirst(FFinalSearchExpr, m_finalBytes, options, FViewerObjectCurrentPosition);
    return true;
}

void TQBViewerSearch::onFound(bool found)
{
    // A following search that finds nothing: the next first search starts at the beginning (or
    // the end).
    if (!found && m_pendingWasNext)
        FViewerObjectCurrentPosition = m_pendingBackward && m_viewer ? m_viewer->fileSize() : 0;
    // Goes before the callback, so that a handler asking SearchIsStarted or WrapsAround already
    // sees the state after this result.
    noteResult(found, m_pendingBackward);
    if (FFindResultFeedback)
        FFindResultFeedback(found);
}

// A search that found nothing, the first as well as a following one: the next search in that
// direction wraps around (see wrapIfAsked).
void TQBViewerSearch::noteResult(bool found, bool backward)
{
    // A miss clears this, so the next step takes the first-search path, the only one that uses the
    // wrapped start position.
    FSearchIsStarted = found;
    m_wrapPending = !found;
    m_wrapBackward = backward;
}

// A first search that follows a search that found nothing in its direction starts at the
// beginning (forward) or the end (backward).
void TQBViewerSearch::wrapIfAsked(bool backward, qint64 end)
{
    // After a forward miss the next forward search starts at 0; after a backward miss in a text of
    // 800 it starts at 800. A search in the other direction keeps the position it has.
    if (!FSearchIsStarted && WrapsAround(backward))
        FViewerObjectCurrentPosition = backward ? end : 0;
}

void TQBViewerSearch::highlightAll()
{
    TfrmScintilla *e = m_code;
    e->send(QsciScintillaBase::SCI_INDICSETSTYLE, 0, long(QsciScintillaBase::INDIC_ROUNDBOX));
    e->send(QsciScintillaBase::SCI_INDICSETSTYLE, 2, long(QsciScintillaBase::INDIC_ROUNDBOX));
    e->send(QsciScintillaBase::SCI_SETINDICATORCURRENT, 0);
    // Old marks are cleared before the early return below, so switching the option off also
    // removes them.
    e->send(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, e->textLength());
    if (!FHighlightAll || FSearchValue.isEmpty())
        return;
    // The UTF-8 byte count serves both as the length of the search text and as the length of the
    // mark: "é" counts as 2.
    const QByteArray needle = FSearchValue.toUtf8();
    const long len = e->textLength();
    e->send(QsciScintillaBase::SCI_SETSEARCHFLAGS, (FCaseSensitive ? QsciScintillaBase::SCFIND_MATCHCASE : 0)
                                                               | (FWholeWordOnly ? QsciScintillaBase::SCFIND_WHOLEWORD : 0));
    long from = 0;
    for (int count = 0; count < 1000 && from < len; ++count) { // at most 1,000 marks
        // Both ends are set on each round because a successful SCI_SEARCHINTARGET shrinks the
        // target to the match it found.
        e->send(QsciScintillaBase::SCI_SETTARGETSTART, ulong(from));
        e->send(QsciScintillaBase::SCI_SETTARGETEND, ulong(len));
        const long at = e->send(QsciScintillaBase::SCI_SEARCHINTARGET, ulong(needle.size()), needle.constData());
        if (at < 0)
            break;
        e->send(QsciScintillaBase::SCI_INDICATORFILLRANGE, ulong(at), long(needle.size()));
        // Goes on behind the match, so marks do not overlap: "aa" in "aaaa" is marked at 0 and 2.
        from = at + std::max<long>(1, needle.size());
    }
}

// Unlike the other view, this one has its result before returning, so the feedback callback runs
// inside the call. The marks are renewed on each search, which is how a changed value or option
// reaches them.
bool TQBViewerSearch::runCodeView(bool backward)
{
    if (FSearchValue.isEmpty())
        return false;
    highlightAll();
    TfrmScintilla &c = *m_code;
    const qint64 len = c.textLength();
    wrapIfAsked(backward, len);
    bool found;
    if (!FSearchIsStarted || FSciLastValidSearchStart < 0) {
        found = c.find(FSearchValue, FCaseSensitive, FWholeWordOnly, !backward,
                       backward ? std::max<qint64>(FViewerObjectCurrentPosition, 0) : FViewerObjectCurrentPosition);
    } else if (!backward) {
        // Starts one position after the last match's start, not after its end, so "aa" in "aaa" is
        // found at 0 and then at 1. If nothing follows, the second call wraps to the beginning
        // within the same step.
        found = c.find(FSearchValue, FCaseSensitive, FWholeWordOnly, true, FSciLastValidSearchStart + 1)
                || c.find(FSearchValue, FCaseSensitive, FWholeWordOnly, true, 0);
    } else {
        // The mirror of the forward case: one position before the last match, then once more from
        // the end of the text.
        found = c.find(FSearchValue, FCaseSensitive, FWholeWordOnly, false, FSciLastValidSearchStart - 1)
                || c.find(FSearchValue, FCaseSensitive, FWholeWordOnly, false, len);
    }
    TfrmScintilla *e = &c;
    if (found) {
        // The match is taken from the selection, so this relies on find leaving the found text
        // selected.
        FSciLastValidSearchStart = e->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        FSciLastValidSearchLength = e->send(QsciScintillaBase::SCI_GETSELECTIONEND) - FSciLastValidSearchStart;
        e->send(QsciScintillaBase::SCI_SCROLLCARET);
    } else {
        // A miss collapses the selection to its start, so no earlier match looks like the result,
        // and the -1 sends the next search down the first-search branch.
        const long s = e->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        e->send(QsciScintillaBase::SCI_SETSEL, ulong(s), long(s));
        FSciLastValidSearchStart = -1;
    }
    m_lastBackward = backward;
    noteResult(found, backward);
    if (FFindResultFeedback)
        FFindResultFeedback(found);
    return true;
}

bool TQBViewerSearch::SearchNext()
{
    return run(false);
}

bool TQBViewerSearch::SearchPrev()
{
    if (!m_viewer && !m_code)
        return false;
    return run(true);
}

// The next SearchNext becomes a first search. Only the viewer control can have a search still
// under way; one in the code view has ended before its call returns.
void TQBViewerSearch::CloseSearch()
{
    FSearchIsStarted = false;
    if (m_viewer && m_viewer->isSearching())
        m_viewer->QBBinHex()->cancelSearch();
}

// ---- go-to dialog ------------------------------------------------------------------------------

TQBFrmGoto::TQBFrmGoto(QWidget *owner)
    : QDialog(owner)
    , m_mode(new QComboBox(this))
    , m_value(new QLineEdit(this))
{
    setObjectName(QStringLiteral("QBFrmGoto"));
    setWindowTitle(tr("Go to"));
    auto *grid = new QGridLayout(this);
    auto *lblMode = new QLabel(tr("Choose the goto &mode"), this);
    lblMode->setObjectName(QStringLiteral("lblGotoMode"));
    lblMode->setBuddy(m_mode);
    auto *lblValue = new QLabel(tr("Choose the &value"), this);
    lblValue->setObjectName(QStringLiteral("lblGotoValue"));
    lblValue->setBuddy(m_value);
    m_mode->setObjectName(QStringLiteral("cbGotoMode"));
    // The order is the numbering of TGotoRecord::Mode: ShowGotoDialog stores the index as the
    // mode, and tryAccept takes index 3 for hexadecimal.
    m_mode->addItems({tr("Line"), tr("Percent"), tr("Offset"), tr("Hexadecimal Offset")});
    m_value->setObjectName(QStringLiteral("edGotoValue"));
    auto *ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    grid->addWidget(lblMode, 0, 0);
    grid->addWidget(m_mode, 1, 0);
    grid->addWidget(lblValue, 2, 0);
    grid->addWidget(m_value, 3, 0);
    grid->addWidget(buttons, 4, 0);
    // OK goes through tryAccept and not straight to accept, so a value that does not parse keeps
    // the dialog open.
    connect(ok, &QPushButton::clicked, this, &TQBFrmGoto::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(280);
}

bool TQBFrmGoto::parseValue(const QString &text, bool hexadecimal, qint64 &value)
{
    QString t = text.trimmed();
    bool ok = false;
    // "$1F", "0x1F" and "1F" all give 31 here, while the decimal branch refuses the first two. A
    // number beyond 64 bits fails in both, and a failed conversion sets value to 0.
    if (hexadecimal) {
        if (t.startsWith(QLatin1Char('$')))
            t.remove(0, 1);
        else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            t.remove(0, 2);
        value = t.toLongLong(&ok, 16);
    } else {
        value = t.toLongLong(&ok, 10);
    }
    return ok && !t.isEmpty();
}

void TQBFrmGoto::tryAccept()
{
    const bool hex = m_mode->currentIndex() == 3;
    // Only the number format is checked; whether the line, percentage or offset exists is left to
    // the caller.
    if (parseValue(m_value->text(), hex, m_parsed)) {
        accept();
        return;
    }
    if (hex) {
        TaskMessageDlg(withArg(QStringLiteral("QBListFindErrHexaCaption"), m_value->text()),
                       qbText(QStringLiteral("QBListFindErrHexaTitle")), TCommonButtons {cbOK}, ticError);
        m_value->setFocus();
    } else {
        TaskMessageDlg(withArg(QStringLiteral("QBErrNumericValueCaption"), m_value->text()),
                       qbText(QStringLiteral("QBErrNumericValueTitle")), TCommonButtons {cbOK}, ticError);
    }
}

void TQBFrmGoto::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done at each showing, since the dialog object is reused and the theme may have changed in
    // between.
    ApplyThemeToControlTree(this);
    // For a window of 1000 by 800 at 0,0 and a dialog of 280 by 200, the centres 499,399 and
    // 139,99 put the dialog at 360,300.
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    m_mode->setFocus();
}

int ShowGotoDialog(QWidget *owner, TGotoRecord &record)
{
    // The owner deletes the dialog as its child; the QPointer then turns null and the next call
    // creates a new one.
    static QPointer<TQBFrmGoto> dialog;
    if (!dialog)
        dialog = new TQBFrmGoto(owner);
    // A mode above 3 is shown as the last entry.
    dialog->modeList()->setCurrentIndex(std::min<int>(record.Mode, 3));
    dialog->valueEdit()->setText(QStringLiteral("1"));
    const int result = runModalDialog(*dialog) == QDialog::Accepted ? 1 : 2;
    // The record is filled on Cancel too, so the caller must look at the result before using it.
    record.Mode = quint8(std::max(0, dialog->modeList()->currentIndex()));
    record.Value = dialog->value();
    return result;
}

} // namespace qb

// The casts give both branches one common type. The result is null when no view is attached or the
// attached one has been destroyed.
QObject *qb::TQBViewerSearch::ViewerObject() const
{
    return m_code ? static_cast<QObject *>(m_code.data()) : static_cast<QObject *>(m_viewer.data());
}
