// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of a folder comparison.
#include "frmDiff/frmComparisonProgress.h"

#include <QApplication>

#include "frmDiff/DiffDirCompare.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

// Shows how far a folder comparison has got and lets the user pause it, abort it or switch its
// content check. setThreadRunning hands over the shared CompareControl, and showForRun starts a
// timer that copies its counters into the labels and the bar. Cancel, the close box, Esc and the
// switch all go through tryClose, which asks first and then aborts through the control. The window
// is let go only once ThreadFinished is set or no control is held, so the owner must report the
// end of each run.
static const CatalogueTexts frmComparisonProgressTexts{
    {"QBOpsPrgsPause", "&Pause"},
    {"QBOpsPrgsResume", "&Resume"},
    {"QBOpsConfirmAbort", "Are you sure you want to abort the operation?"},
    {"QBYes", "Yes"},
    {"QBNo", "No"},
    {"frmComparisonProgressCaption", "Folder comparison"},
    {"frmComparisonProgressItems", "Number of items :"},
    {"frmComparisonProgressCompared", "Compared items :"},
    {"frmComparisonProgressCancel", "Cancel"},
};

TformComparisonProgress::TformComparisonProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formComparisonProgress"));
    setWindowTitle(qbText("frmComparisonProgressCaption"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    auto *form = new QFormLayout;
    lblNumberOfItemsValue = new QLabel(QStringLiteral("0"), this);
    lblNumberOfItemsValue->setObjectName(QStringLiteral("lblNumberOfItemsValue"));
    lblNumberOfItemsComparedValue = new QLabel(QStringLiteral("0"), this);
    lblNumberOfItemsComparedValue->setObjectName(QStringLiteral("lblNumberOfItemsComparedValue"));
    form->addRow(qbText("frmComparisonProgressItems"), lblNumberOfItemsValue);
    form->addRow(qbText("frmComparisonProgressCompared"), lblNumberOfItemsComparedValue);
    prgComparison = new QProgressBar(this);
    prgComparison->setObjectName(QStringLiteral("prgComparison"));
    // An empty range makes the bar a busy indicator until the first refresh sets a real one.
    prgComparison->setRange(0, 0);
    lblIgnoreContent = new QLabel(this);
    lblIgnoreContent->setObjectName(QStringLiteral("lblIgnoreContent"));
    ToggleIgnoreContent = new QCheckBox(qbText("QBYes"), this);
    ToggleIgnoreContent->setObjectName(QStringLiteral("ToggleIgnoreContent"));
    ToggleIgnoreContent->setChecked(true);
    btnPause = new QPushButton(qbText("QBOpsPrgsPause"), this);
    btnPause->setObjectName(QStringLiteral("btnPause"));
    btnCancel = new QPushButton(qbText("frmComparisonProgressCancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(prgComparison);
    auto *toggleRow = new QHBoxLayout;
    toggleRow->addWidget(lblIgnoreContent);
    toggleRow->addWidget(ToggleIgnoreContent);
    toggleRow->addStretch(1);
    root->addLayout(toggleRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPause);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    connect(btnPause, &QPushButton::clicked, this, &TformComparisonProgress::togglePause);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (tryClose())
            hide();
    });
    // The clicked signal comes from the user only; setChecked does not raise it, so setting the
    // switch from code cannot abort a run.
    connect(ToggleIgnoreContent, &QCheckBox::clicked, this, &TformComparisonProgress::switchToggled);
    // The counters are read on a timer rather than signalled per item.
    m_poll = new QTimer(this);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, [this] {
        // The total goes first because SetItemsTotal only stores its value, while SetItemsCompared
        // may redraw and would otherwise show the previous total.
        if (m_control) {
            SetItemsTotal(m_control->itemsToCompare.load());
            SetItemsCompared(m_control->itemsCompared.load());
        }
    });
}

// A null control counts as finished, which lets tryClose agree at once. The pause flag and caption
// start over because a pause is made on the control, and the former one is dropped here.
void TformComparisonProgress::setThreadRunning(std::shared_ptr<CompareControl> control)
{
    m_control = std::move(control);
    ThreadFinished = !m_control;
    FCompareAborted = false;
    m_pausedByButton = false;
    btnPause->setText(qbText("QBOpsPrgsPause"));
}

void TformComparisonProgress::SetItemsCompared(int value)
{
    FItemsCompared = value;
    refresh(false);
}

void TformComparisonProgress::refresh(bool force)
{
    // At most one redraw per half second: with the timer at 100 ms, most ticks only store the new
    // counts. An invalid checkpoint or force skips the wait.
    if (!force && FItemsComparedLastCheckPoint.isValid() && FItemsComparedLastCheckPoint.elapsed() <= 500)
        return;
    lblNumberOfItemsValue->setText(QString::number(FItemsTotal));
    lblNumberOfItemsComparedValue->setText(QString::number(FItemsCompared));
    // The range never becomes 0 to 0, which would turn the bar into a busy indicator. The value is
    // capped because QProgressBar ignores one outside its range: 12 compared of 10 fills the bar
    // at 10, while the label still says 12.
    prgComparison->setRange(0, std::max(FItemsTotal, 1));
    prgComparison->setValue(std::min(FItemsCompared, std::max(FItemsTotal, 1)));
    FItemsComparedLastCheckPoint.start();
}

void TformComparisonProgress::SetIgnoreContent(bool value)
{
    FIgnoreContent = value;
    const QSignalBlocker block(ToggleIgnoreContent);
    ToggleIgnoreContent->setChecked(value);
    ToggleIgnoreContent->setText(qbText(value ? QStringLiteral("QBYes") : QStringLiteral("QBNo")));
}

void TformComparisonProgress::SetLabelIgnoreContent(const QString &text)
{
    lblIgnoreContent->setText(text);
}

QString TformComparisonProgress::GetLabelIgnoreContent() const
{
    return lblIgnoreContent->text();
}

// The forced refresh shows the counts last set, before the timer has read the control. When the
// window is reused, set both counts first, or the former run's numbers stay until a later tick
// passes the half-second limit.
void TformComparisonProgress::showForRun()
{
    FItemsComparedLastCheckPoint.invalidate();
    ApplyThemeToControlTree(this);
    refresh(true);
    m_poll->start();
    if (!isVisible())
        show();
}

void TformComparisonProgress::togglePause()
{
    if (!m_control)
        return;
    // The flag follows the button's own pauses only. tryClose pauses and resumes the same control
    // without touching it, so the caption stays right after the question.
    if (m_pausedByButton) {
        m_control->resume();
        btnPause->setText(qbText("QBOpsPrgsPause"));
    } else {
        m_control->pause();
        btnPause->setText(qbText("QBOpsPrgsResume"));
    }
    m_pausedByButton = !m_pausedByButton;
}

bool TformComparisonProgress::tryClose()
{
    // Nothing is left to abort, so no question is asked, and the timer stops because the counters
    // no longer matter.
    if (ThreadFinished || !m_control) {
        m_poll->stop();
        return true;
    }
    // This pause comes on top of one from the button; resuming undoes only itself.
    m_control->pause();
    const bool yes = AppMessageBox(qbText("QBOpsConfirmAbort"), MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (yes) {
        // The abort is set before the resume below, so a comparison released by that resume finds
        // it already there instead of going on with more items. After a "No" the same resume
        // simply lifts the pause made for the question.
        FCompareAborted = true;
        m_control->abort();
    }
    m_control->resume();
    return false; // the comparison's end handler closes the window
}

void TformComparisonProgress::switchToggled(bool checked)
{
    // Stored before tryClose, so that code reacting to the abort already reads the new choice from
    // IgnoreContent.
    FIgnoreContent = checked;
    ToggleIgnoreContent->setText(qbText(checked ? QStringLiteral("QBYes") : QStringLiteral("QBNo")));
    if (tryClose())
        hide();
}

// Ignoring the event keeps the window open while the comparison winds down. QDialog's own handler
// is not called, as it would close through reject and so run tryClose again.
void TformComparisonProgress::closeEvent(QCloseEvent *event)
{
    if (tryClose())
        event->accept();
    else
        event->ignore();
}

void TformComparisonProgress::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // This event comes for losing activation as well as for gaining it; handBackKeyboard sorts
    // that out by its own checks.
    if (event->type() == QEvent::ActivationChange)
        handBackKeyboard();
}

void TformComparisonProgress::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    handBackKeyboard();
}

// A short run hides this window about when the window manager gives it the keyboard, and the
// manager may give it even after: the keyboard then stayed with a hidden window (Esc and every
// shortcut of the compare window dead until a click). It goes back to the window this one serves.
void TformComparisonProgress::handBackKeyboard()
{
    // Queued, so the checks run after the current hide or activation event has been handled and
    // see the settled state. With this as context, the call is dropped if the window is destroyed
    // before.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget *served = parentWidget() ? parentWidget()->window() : nullptr;
            // Focus moves only if this window is hidden and yet active. While it is showing, or
            // when the user has gone to another window, nothing is taken away.
            if (served && served->isVisible() && isHidden() && isActiveWindow()) {
                QApplication::setActiveWindow(served);
                served->activateWindow();
            }
        },
        Qt::QueuedConnection);
}

// Esc reaches a QDialog as reject, which would hide it at once; asking tryClose first gives Esc
// the same question as Cancel.
void TformComparisonProgress::reject()
{
    if (tryClose())
        QDialog::reject();
}

} // namespace qb
