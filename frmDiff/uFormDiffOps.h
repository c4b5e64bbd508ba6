// SPDX-License-Identifier: GPL-3.0-or-later
// The "Sync operations" dialog: what the marked items of a folder comparison will do, by group
// (copy or move in either direction, delete on either side), run one group after the other.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace qb {

enum TSyncOperation { soCopy, soMove, soDelete };

// One group handed to the file operations: the kind, source/destination line pairs, the
// destination folder and whether existing destinations are asked about.
struct SyncGroup {
    enum Kind { Copy, Move, Recycle, Kill } kind = Copy;
    QStringList listPaths; // two lines per item: source, destination (empty for deletions)
    QString destPath;
    bool confirmOverwrites = true;
};

// What one group did: the items it carried out and those it left out (after an error, a
// refusal, a "skip" answer or a cancel).
struct SyncGroupOutcome {
    qint64 done = 0;
    qint64 skipped = 0;
};

// Runs one group and calls `done` (on the GUI thread) when it has ended.
using SyncGroupRunner =
    std::function<void(const SyncGroup &group, std::function<void(const SyncGroupOutcome &)> done)>;

class TfrmDiffOps : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDiffOps(QWidget *parent = nullptr);

    void SetOperation(TSyncOperation value);
    void SetLeftDest(const QString &path);
    void SetRightDest(const QString &path);

    QStringList lstCopyLTR, lstCopyRTL, lstMoveLTR, lstMoveRTL, lstDelL, lstDelR;
    // One line per deleted item, shown under the deletions: what really goes with it.
    QStringList lstDelLNotes, lstDelRNotes;

    // The runner of the groups (default: the file-operation thread).
    static SyncGroupRunner &groupRunner();

    // Prepares the check boxes from the lists, as showing does.
    void prepare();
    // "&OK": runs the checked groups one after the other, then closes. The groups run while
    // the event loop turns; `finished` is raised when the last has ended.
    void runGroups();
    bool everyOpsAreDone() const { return FEveryOpsAreDone; }

Q_SIGNALS:
    void finished2();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void runNext();
    void fitHeight();
    // Tells the user, once the last group has ended, what the synchronisation did.
    void alertEnd();

    TSyncOperation FOperation = soCopy;
    QString FLeftDest, FRightDest;
    bool FEveryOpsAreDone = true;
    std::vector<SyncGroup> m_pending;
    // What the groups run so far did, by kind.
    qint64 m_copied = 0, m_moved = 0, m_deleted = 0, m_skipped = 0;
    int m_groupsRun = 0;
    QWidget *pnlMoveCopy;
    QWidget *pnlDelete;
    QCheckBox *chkCpLTR, *chkCpRTL, *chkMvLTR, *chkMvRTL, *chkDelL, *chkDelR;
    QCheckBox *chkConfirmOverwrite, *chkDel2Recycle;
    QLabel *lblRightFolder, *lblLeftFolder;
    QLineEdit *edRightDest, *edLeftDest;
    QPlainTextEdit *lstDeletions;
    bool m_movePanelShown = true, m_deletePanelShown = true;
};

} // namespace qb
