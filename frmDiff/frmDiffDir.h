// SPDX-License-Identifier: GPL-3.0-or-later
// The folder compare frame: two folders compared on a thread into pairs, shown in two
// synchronised trees filtered by display options, with marks that become synchronisation
// operations, and the folder comparison report.
#pragma once

#include "frmDiff/DiffDirCompare.h"
#include "frmDiff/DiffThemeColors.h"
#include "frmDiff/uFormDiffOps.h"

#include <QColor>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QToolBar;
class QTreeView;
class QSplitter;

namespace qb {

class TFrameDiffDir;
class TformComparisonProgress;
class DiffDirTreeModel;

// Runs one comparison; the frame takes its result when it has finished.
class TTrdCompare : public QThread
{
    Q_OBJECT
public:
    TTrdCompare(std::unique_ptr<FolderComparison> work, std::shared_ptr<CompareControl> control, QObject *parent)
        : QThread(parent), m_work(std::move(work)), m_control(std::move(control))
    {
    }
    std::unique_ptr<FolderComparison> takeResult() { return std::move(m_work); }
    std::shared_ptr<CompareControl> control() const { return m_control; }

protected:
    void run() override { m_work->CompareFolders(*m_control); }

private:
    std::unique_ptr<FolderComparison> m_work;
    std::shared_ptr<CompareControl> m_control;
};

class TFrameDiffDir : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameDiffDir(QWidget *parent = nullptr);
    ~TFrameDiffDir() override;

    void OpenFolder1(const QString &folder);
    void OpenFolder2(const QString &folder);
    QString Folder1() const { return FFolderPath1; }
    QString Folder2() const { return FFolderPath2; }
    void Reset();
    void ResetAndCompare();
    void DoCompare();
    bool SaveDiffReport(const QString &reportPath, QString *error = nullptr);
    bool isComparing() const { return trdCompare != nullptr; }
    // Stops a running comparison and waits for it, then drops the result and both folders.
    void CloseFolders();

    // Comparison options: each change compares again from scratch.
    FolderCompareOptions options() const { return m_options; }
    void setIgnoreNameCase(bool v);
    void setRecursive(bool v);
    void setIgnoreDate(bool v);
    void setIgnoreContent(bool v);
    void setIgnoreReparse(bool v);
    void setIgnoreHardLinks(bool v);
    void setMask(const QString &v);
    void setMaskExclude(const QString &v);

    // Display options: visibility only.
    bool ShowDiffOnBoth() const { return m_showDiffOnBoth; }
    bool ShowDiffOnLeft() const { return m_showDiffOnLeft; }
    bool ShowDiffOnRight() const { return m_showDiffOnRight; }
    bool ShowSimilar() const { return m_showSimilar; }
    void setShowDiffOnBoth(bool v);
    void setShowDiffOnLeft(bool v);
    void setShowDiffOnRight(bool v);
    void setShowSimilar(bool v);
    void SetItemsVisibility();

    void setColors(const QColor &modified, const QColor &added, const QColor &deleted);
    // The skin's colours for the rows: background, text, focused and selected ones.
    void setThemeColors(const TDiffThemeColors &colors);
    QColor ColorModified() const { return FClrModif; }
    QColor ColorAdded() const { return FClrAdd; }
    QColor ColorDeleted() const { return FClrDel; }

    static bool IsOpAllowed(TOperationTodo op, TExistenceInSide existence, bool modified, bool isFolder);
    // The image of a pair in the status column: its mark, else its state (folders 4 further on).
    static int StatusImageIndex(const TFolderDiffItem &pair);
    // Marks the pairs of the selected rows of the right tree, and everything below them.
    void MarkItems(TOperationTodo op);
    void UpdateActions();
    void RunDeletions(TOperationTodo deletion);
    void Synchronize();
    TfrmDiffOps *syncDialog() const { return FfrmOps; }

    void FocusFirstDiff();
    void FocusLastDiff();
    void FocusNextDiff();
    void FocusPrevDiff();
    TFolderDiffItem *focusedPair() const { return m_focused; }
    void focusPair(TFolderDiffItem *pair);
    // Selects the rows of these pairs in both trees (the focus goes to the first).
    void selectPairs(const std::vector<TFolderDiffItem *> &pairs);

    const FolderComparison *result() const { return m_result.get(); }
    TformComparisonProgress *progressWindow() const { return m_progress; }
    QString stateText() const;
    QAction *action(TOperationTodo op) const;
    QMenu *popupMenu() const { return popVTVs; }

    // Writes the options of [FolderComparison] and reads them back.
    void fillMaskHistory(const QStringList &history);

Q_SIGNALS:
    void OnQuickViewWanted(const QString &filename);
    void OnEditWanted(const QString &filename);
    void OnFileCompareWanted(const QString &filename1, const QString &filename2);
    void comparisonFinished();

private:
    friend class DiffDirTreeModel;
    void OnCompareTerminated();
    void stopComparison();
    void openFolder(int side, const QString &folder);
    void clearResult();
    // Both views drop their rows, then the result behind them goes.
    void dropRows();
    void populate();
    void updateCounts();
    void updateStateLabel();
    void syncFromView(int side);
    void runSyncDialog(TfrmDiffOps *dialog);
    void requestCompare();
    void requestView(bool left, bool edit);
    std::vector<TFolderDiffItem *> selectedPairs() const;
    std::vector<TFolderDiffItem *> allPairsInOrder() const;
    bool isDiff(const TFolderDiffItem *p) const;
    QString entryPath(const TFolderItem *item) const;
    QModelIndex indexOf(int side, TFolderDiffItem *pair) const;
    QWidget *buildOptions();
    // Focuses the nearest differing pair after (step 1) or before (step -1) the focused one.
    void focusNeighbourDiff(int step);
    void applyOption(QCheckBox *box, bool &field, bool value);
    void applyFilter(QCheckBox *box, bool &field, bool value);
    void applyMask(QString &field, const QString &value);
    void addFilterText(const QString &text);

    QString FFolderPath1, FFolderPath2;
    bool bFolderItems1Cleared = true, bFolderItems2Cleared = true;
    FolderCompareOptions m_options;
    bool m_showDiffOnBoth = true, m_showDiffOnLeft = true, m_showDiffOnRight = true, m_showSimilar = true;
    std::unique_ptr<FolderComparison> m_result;
    QPointer<TTrdCompare> trdCompare;
    TformComparisonProgress *m_progress = nullptr;
    QPointer<TfrmDiffOps> FfrmOps;
    TFolderDiffItem *m_focused = nullptr;
    int ItemsModified = 0, ItemsRightOnly = 0, ItemsLeftOnly = 0;
    QColor FClrModif, FClrAdd, FClrDel;
    TDiffThemeColors FThemeColors;
    bool FChanging = false;

    QLineEdit *edPathA, *edPathB;
    QTreeView *VTVDir, *VTVDir2;
    DiffDirTreeModel *m_model1, *m_model2;
    QLabel *lblDiffState;
    QLabel *stbLblDel, *stbLblMod, *stbLblAdd, *stbLblTotalItems;
    QToolBar *m_toolbar;
    QComboBox *cbFileMask, *cbFileMaskExclude;
    QCheckBox *chkIgnoreNameCase, *chkRecursive, *chkIgnoreDate, *chkIgnoreContent, *chkIgnoreReparse,
        *chkIgnoreHardLinks, *chkIgnoreOnlineOnly;
    QCheckBox *chkShowDiffOnBoth, *chkShowDiffOnLeft, *chkShowDiffOnRight, *chkShowSimilar;
    std::vector<QAction *> m_markActions;
    QAction *actSynchronize;
    QMenu *popVTVs;
};

} // namespace qb
