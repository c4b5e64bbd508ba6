// SPDX-License-Identifier: GPL-3.0-or-later
// The "Sync operations" dialog.
#include "frmDiff/uFormDiffOps.h"

#include "common/SpTBXSkinsHelper.h"
#include "fileops/frmFileOperationsProgress.h"
#include "fileops/trdFileOperations.h"
#include "platform/TextCatalogue.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qb {

// Lets the user choose which prepared copy, move or delete lists to carry out, then runs the
// chosen ones one after another. The lists must be filled before the dialog is shown, as
// showEvent() has prepare() turn them into ticks, counts and notes, while SetOperation() decides
// which panel counts. OK leads to runGroups(), which queues the groups in m_pending; runNext()
// hands one at a time to groupRunner(), and the end of each group adds to the counters and
// schedules runNext() again. An empty queue ends the dialog.
static const CatalogueTexts uFormDiffOpsTexts{
    {"QBDiffSyncCopyNItemsL2R", "Copy %s item(s) from left to right"},
    {"QBDiffSyncCopyNItemsR2L", "Copy %s item(s) from right to left"},
    {"QBDiffSyncMoveNItemsL2R", "Move %s item(s) from left to right"},
    {"QBDiffSyncMoveNItemsR2L", "Move %s item(s) from right to left"},
    {"QBDiffSyncDeleteNItemsL", "Delete %s item(s) from left"},
    {"QBDiffSyncDeleteNItemsR", "Delete %s item(s) from right"},
    {"QBDiffSyncConfirmOverwrite", "Confirm overwrite on collision"},
    {"QBDiffSyncDestR2L", "Destination for right to left operations"},
    {"QBDiffSyncDestL2R", "Destination for left to right operations"},
    {"QBDiffSyncDeleteToRecycleBin", "Move deleted items to the Trash"},
    {"QBDiffSyncDeletedFromL", "Deleted from left:"},
    {"QBDiffSyncDeletedFromR", "Deleted from right:"},
    {"frmDiffOpsCaption", "Sync operations"},
    {"QBDiffSyncEnd", "Synchronization finished"},
    {"QBDiffSyncEndCounts", "%1 item(s) copied, %2 moved, %3 deleted, %4 skipped"},
};

namespace {

// Each group goes to the file-operation thread with our own engine, source/destination pairs
// given by the caller, and its own progress window kept on top.
void runWithFileOperations(const SyncGroup &group, std::function<void(const SyncGroupOutcome &)> done)
{
    auto *thread = new TtrdFileOperations(true, true);
    switch (group.kind) {
    case SyncGroup::Copy:
        thread->OperationKind = okCopy;
        break;
    case SyncGroup::Move:
        thread->OperationKind = okMove;
        break;
    case SyncGroup::Recycle:
        thread->OperationKind = okRecycle;
        break;
    case SyncGroup::Kill:
        thread->OperationKind = okKill;
        break;
    }
    // The counters are whole once the thread has ended, which is when this runs. The dialog
    // tells the end of the whole synchronisation itself.
    thread->ActionToPerformAtTerminate = [thread = QPointer<TtrdFileOperations>(thread), done = std::move(done)] {
        SyncGroupOutcome outcome;
        // `done` is called even if the thread object is gone, so the queue goes on; the outcome
        // then keeps its initial values.
        if (thread) {
            // The done count includes skipped files: with 20 in total, 10 done and 3 of them
            // skipped, 7 are reported as done. If the group was cancelled there, the 10 not
            // reached join the 3, giving 13 skipped.
            outcome.done = std::max<qint64>(0, thread->NbDoneFiles - thread->NbSkipped);
            outcome.skipped = thread->NbSkipped;
            // A cancelled group leaves out what it had not reached.
            if (TfrmFileOpProgr *progress = thread->progressWindow(); progress && progress->bCancel())
                outcome.skipped += std::max<qint64>(0, thread->NbTotFiles - thread->NbDoneFiles);
        }
        done(outcome);
    };
    if (TfrmFileOpProgr *progress = thread->progressWindow())
        progress->ShowDesktopAlert = false;
    thread->UseSystemForFileOperationsForVistaUp = false;
    // The list holds pairs for deletions too, and the step of 2 keeps the first of each: {a, x, b,
    // y} gives a and b.
    if (group.kind == SyncGroup::Recycle || group.kind == SyncGroup::Kill) {
        // Deletions are whole top-level items: each goes to the Trash as one entry, or is
        // deleted with all it holds; the dialog has said what they hold.
        for (qsizetype i = 0; i < group.listPaths.size(); i += 2)
            thread->ListPaths << group.listPaths.at(i);
        // As with overwriting below, aqConfirmOnce is an answer given in advance, so folders with
        // content raise no question.
        thread->ActOnDirNotEmpty = aqConfirmOnce;
        thread->ActOnSystemHidden = aqConfirmOnce; // the dialog named the hidden items
    } else {
        // Here the list keeps its alternating sources and destinations, and the thread has to be
        // told so.
        thread->SrcAndDstPopulatedByCaller = true;
        thread->ListPaths = group.listPaths;
    }
    // Empty for deletions, which have no destination.
    thread->DestPath = group.destPath;
    thread->SetCurDir(group.destPath);
    if (!group.confirmOverwrites)
        thread->ActOnExistingDestination = aqConfirmOnce; // replace without asking
    thread->ProgressOnTop = true;
    // Everything the thread reads has to be set before this point. The function then returns while
    // the group is still running; its end is told through `done`.
    thread->Resume();
}

} // namespace

// Returns a reference to one runner shared by all dialogs, so assigning to it replaces how every
// later group is run. With an empty function, runNext() finishes without running the queue.
SyncGroupRunner &TfrmDiffOps::groupRunner()
{
    static SyncGroupRunner runner = runWithFileOperations;
    return runner;
}

// The check boxes and labels get no text here; prepare() sets it when the dialog is shown.
TfrmDiffOps::TfrmDiffOps(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDiffOps"));
    setWindowTitle(qbText("frmDiffOpsCaption"));
    auto check = [this](const char *name, QWidget *parentWidget) {
        auto *c = new QCheckBox(parentWidget);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    pnlMoveCopy = new QWidget(this);
    pnlMoveCopy->setObjectName(QStringLiteral("pnlMoveCopy"));
    auto *mc = new QGridLayout(pnlMoveCopy);
    chkCpLTR = check("chkCpLTR", pnlMoveCopy);
    chkCpRTL = check("chkCpRTL", pnlMoveCopy);
    chkMvLTR = check("chkMvLTR", pnlMoveCopy);
    chkMvRTL = check("chkMvRTL", pnlMoveCopy);
    lblRightFolder = new QLabel(pnlMoveCopy);
    lblRightFolder->setObjectName(QStringLiteral("lblRightFolder"));
    lblLeftFolder = new QLabel(pnlMoveCopy);
    lblLeftFolder->setObjectName(QStringLiteral("lblLeftFolder"));
    edRightDest = new QLineEdit(pnlMoveCopy);
    edRightDest->setObjectName(QStringLiteral("edRightDest"));
    edRightDest->setReadOnly(true);
    edLeftDest = new QLineEdit(pnlMoveCopy);
    edLeftDest->setObjectName(QStringLiteral("edLeftDest"));
    edLeftDest->setReadOnly(true);
    // The object name ends in an "s" that the member's name lacks; a lookup by name must use this
    // spelling.
    chkConfirmOverwrite = check("chkConfirmOverwrites", pnlMoveCopy);
    chkConfirmOverwrite->setChecked(true);
    mc->addWidget(chkCpLTR, 0, 0);
    mc->addWidget(chkCpRTL, 0, 1);
    mc->addWidget(chkMvLTR, 1, 0);
    mc->addWidget(chkMvRTL, 1, 1);
    // Each column is a direction, not a side: the left one holds the left to right operations, and
    // so the destination on the right.
    mc->addWidget(lblRightFolder, 2, 0);
    mc->addWidget(lblLeftFolder, 2, 1);
    mc->addWidget(edRightDest, 3, 0);
    mc->addWidget(edLeftDest, 3, 1);
    mc->addWidget(chkConfirmOverwrite, 4, 0, 1, 2);

    pnlDelete = new QWidget(this);
    pnlDelete->setObjectName(QStringLiteral("pnlDelete"));
    auto *dl = new QGridLayout(pnlDelete);
    chkDelL = check("chkDelL", pnlDelete);
    chkDelR = check("chkDelR", pnlDelete);
    chkDel2Recycle = check("chkDel2Recycle", pnlDelete);
    chkDel2Recycle->setChecked(true);
    dl->addWidget(chkDelL, 0, 0);
    dl->addWidget(chkDelR, 0, 1);
    lstDeletions = new QPlainTextEdit(pnlDelete);
    lstDeletions->setObjectName(QStringLiteral("lstDeletions"));
    lstDeletions->setReadOnly(true);
    lstDeletions->setLineWrapMode(QPlainTextEdit::NoWrap);
    dl->addWidget(lstDeletions, 1, 0, 1, 2);
    dl->addWidget(chkDel2Recycle, 2, 0, 1, 2);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // OK does not close the dialog: it stays open, disabled, while the groups run, and runNext()
    // accepts it at the end.
    connect(ok, &QPushButton::clicked, this, &TfrmDiffOps::runGroups);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *root = new QVBoxLayout(this);
    root->addWidget(pnlMoveCopy);
    root->addWidget(pnlDelete);
    root->addWidget(buttons);
    adjustSize();
}

// The two flags record the choice apart from the widgets, because a child's isVisible() is also
// false while the dialog itself is not shown. Any value other than soDelete selects the copy and
// move panel.
void TfrmDiffOps::SetOperation(TSyncOperation value)
{
    FOperation = value;
    m_movePanelShown = value != soDelete;
    m_deletePanelShown = value == soDelete;
    pnlMoveCopy->setVisible(m_movePanelShown);
    pnlDelete->setVisible(m_deletePanelShown);
    fitHeight();
}

// The form is as high as what it shows: without the hidden panel, and without room left between
// the rows of the shown one.
void TfrmDiffOps::fitHeight()
{
    // The layout takes the panels' visibility now, not at its next turn: until then its minimum
    // still counts the hidden panel.
    for (QWidget *panel : {pnlMoveCopy, pnlDelete})
        panel->layout()->activate();
    // The panels come first because this layout's hint is built from theirs; dropping its cached
    // sizes makes sizeHint() below use the new ones.
    layout()->invalidate();
    layout()->activate();
    resize(width(), sizeHint().height());
}

// runGroups() takes the destination from the edit, so the field and the edit have to change
// together.
void TfrmDiffOps::SetLeftDest(const QString &path)
{
    FLeftDest = path;
    edLeftDest->setText(path);
}

void TfrmDiffOps::SetRightDest(const QString &path)
{
    FRightDest = path;
    edRightDest->setText(path);
}

void TfrmDiffOps::prepare()
{
    // An empty list leaves its box unticked and disabled, so it cannot be chosen. Paths come in
    // pairs, hence the halved count: 6 entries are shown as 3 items.
    auto setUp = [](QCheckBox *box, const QStringList &list, const char *key) {
        const bool any = !list.isEmpty();
        box->setChecked(any);
        box->setEnabled(any);
        box->setText(qbText(QLatin1String(key)).replace(QLatin1String("%s"), QString::number(list.size() / 2)));
    };
    setUp(chkCpLTR, lstCopyLTR, "QBDiffSyncCopyNItemsL2R");
    setUp(chkCpRTL, lstCopyRTL, "QBDiffSyncCopyNItemsR2L");
    setUp(chkMvLTR, lstMoveLTR, "QBDiffSyncMoveNItemsL2R");
    setUp(chkMvRTL, lstMoveRTL, "QBDiffSyncMoveNItemsR2L");
    setUp(chkDelL, lstDelL, "QBDiffSyncDeleteNItemsL");
    setUp(chkDelR, lstDelR, "QBDiffSyncDeleteNItemsR");
    QStringList deletions;
    // Left notes come before right ones, and a side without notes gets no heading. With none at
    // all the box is hidden, which is why the height is fitted after prepare().
    for (const auto &[notes, key] : {std::pair{&lstDelLNotes, "QBDiffSyncDeletedFromL"}, {&lstDelRNotes, "QBDiffSyncDeletedFromR"}}) {
        if (notes->isEmpty())
            continue;
        deletions << qbText(QLatin1String(key));
        for (const QString &note : *notes)
            deletions << QStringLiteral("  ") + note;
    }
    lstDeletions->setPlainText(deletions.join(u'\n'));
    lstDeletions->setVisible(!deletions.isEmpty());
    chkConfirmOverwrite->setText(qbText("QBDiffSyncConfirmOverwrite"));
    lblLeftFolder->setText(qbText("QBDiffSyncDestR2L"));
    lblRightFolder->setText(qbText("QBDiffSyncDestL2R"));
    chkDel2Recycle->setText(qbText("QBDiffSyncDeleteToRecycleBin"));
    ApplyThemeToControlTree(this);
}

void TfrmDiffOps::showEvent(QShowEvent *event)
{
    prepare();
    fitHeight(); // the texts and the list of deletions are set now
    QDialog::showEvent(event);
}

// A list becomes a group only if its panel is the selected one, its box is enabled and ticked, and
// it is not empty. The ticks in the other panel therefore have no effect.
void TfrmDiffOps::runGroups()
{
    m_pending.clear();
    // Read once, so all groups of this run carry the same answer.
    const bool confirm = chkConfirmOverwrite->isChecked();
    auto add = [&](QCheckBox *box, bool panelShown, SyncGroup::Kind kind, const QStringList &list, const QString &dest) {
        if (panelShown && box->isEnabled() && box->isChecked() && !list.isEmpty())
            m_pending.push_back({kind, list, dest, confirm});
    };
    const SyncGroup::Kind del = chkDel2Recycle->isChecked() ? SyncGroup::Recycle : SyncGroup::Kill;
    add(chkCpLTR, m_movePanelShown, SyncGroup::Copy, lstCopyLTR, edRightDest->text());
    add(chkCpRTL, m_movePanelShown, SyncGroup::Copy, lstCopyRTL, edLeftDest->text());
    add(chkMvLTR, m_movePanelShown, SyncGroup::Move, lstMoveLTR, edRightDest->text());
    add(chkMvRTL, m_movePanelShown, SyncGroup::Move, lstMoveRTL, edLeftDest->text());
    add(chkDelL, m_deletePanelShown, del, lstDelL, QString());
    add(chkDelR, m_deletePanelShown, del, lstDelR, QString());
    // Copies were added before moves, left to right first. Reversing puts the first one added at
    // the back, where runNext() can take it with pop_back() and still keep that order.
    std::reverse(m_pending.begin(), m_pending.end()); // taken from the back
    runNext();
}

// Each call either starts a single group or, with nothing left, closes the dialog.
void TfrmDiffOps::runNext()
{
    if (m_pending.empty() || !groupRunner()) {
        setEnabled(true);
        // Set before the signal, so whoever receives finished2() already finds the work marked as
        // done while the dialog is still open.
        FEveryOpsAreDone = true;
        // With no box ticked nothing has run, and the dialog closes without an alert.
        if (m_groupsRun > 0)
            alertEnd();
        Q_EMIT finished2();
        accept();
        return;
    }
    // A copy, since pop_back() destroys the element.
    const SyncGroup group = m_pending.back();
    m_pending.pop_back();
    FEveryOpsAreDone = false;
    // Blocks OK and Cancel while a group runs; a second click on OK would rebuild m_pending in the
    // middle of the run.
    setEnabled(false);
    ++m_groupsRun;
    // The next group starts only when this one has ended (and only while the dialog still exists).
    groupRunner()(group, [self = QPointer<TfrmDiffOps>(this), kind = group.kind](const SyncGroupOutcome &outcome) {
        // The dialog may have been destroyed meanwhile; its counters and the rest of the queue
        // went with it. Below, Recycle and Kill both count as deleted.
        if (!self)
            return;
        (kind == SyncGroup::Copy ? self->m_copied : kind == SyncGroup::Move ? self->m_moved : self->m_deleted) +=
            outcome.done;
        self->m_skipped += outcome.skipped;
        // Going through the event loop lets this callback return first, so a runner that reports
        // at once does not nest runNext() in itself. With self as the context, the call is dropped
        // if the dialog is destroyed before it.
        QTimer::singleShot(0, self, &TfrmDiffOps::runNext);
    });
}

void TfrmDiffOps::alertEnd()
{
    // The arguments fill %1 to %4 in turn, so their order has to match the numbering in the text.
    // The counts cover all groups run by this dialog.
    const QString text = qbText("QBDiffSyncEndCounts")
                             .arg(m_copied)
                             .arg(m_moved)
                             .arg(m_deleted)
                             .arg(m_skipped);
    // The last argument is true as soon as one item was skipped.
    TfrmFileOpProgr::desktopAlert()(QCoreApplication::applicationName() + QStringLiteral(" - ") +
                                        qbText("QBDiffSyncEnd"),
                                    text, m_skipped > 0);
}

} // namespace qb
