// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's item editor: all buttons of the launcher in a row, edited, added, removed and
// reordered on a working copy that Apply or OK writes back to the launcher. Its menu is also the
// launcher's context menu.
#pragma once

#include "app/clsAppBar.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace qb {

class TMyFormSpComboList;

class TformAppBarParams : public QDialog
{
    Q_OBJECT
public:
    explicit TformAppBarParams(QWidget *parent = nullptr);
    ~TformAppBarParams() override;

    // The launcher edited; attaching it also makes the editor's menu the launcher's context menu.
    TAppBar *AppBarMngr() const { return FAppBarMngr; }
    void setAppBarMngr(TAppBar *bar);

    // ---- The working copy ----
    int WorkingCount() const { return int(ClonedAppBarList.size()); }
    TRecAppBar *WorkingRec(int index) const;
    int PreSelectedItem = -1;
    bool bSuspendPRecUpdate = false;
    bool CancelChangesDone = false;

    // Before each showing: a fresh working copy (unless suspended), the row and the fields.
    void PrepareShowing();
    void CloneRecords();
    void FillEditorToolbar();
    // Selects a row item as a click does; false when the edits of the current one cannot be kept.
    bool SelectItem(int index);
    bool ItemChanged() const;
    // Makes a new working record at `index` from the fields; false (with the error box) when the
    // path or the icon path does not exist.
    bool CommitCurrentItem(int index);
    bool OrderChanged() const;
    void FillIconIndexList();
    void LoadItemFields();
    void ClearItemFields();
    // Writes the working copy back to the launcher and saves it. False when the edited item could
    // not be committed: the working copy then stays as it is.
    bool Apply();
    // The row buttons.
    void MoveLeft();
    void MoveRight();
    void RemoveItem();
    void AddItem();

    // The launcher's context menu for the button `index` (-1: empty space): shows the items that
    // apply and remembers the index.
    void PreparePopup(int index);
    QMenu *TntPopupAppBar;
    QAction *AppBarLaunch, *AppBarRunAs, *AppBarAddseparator, *AppBarAddPrograms, *AppBarGotoAppDir,
        *AppBarDeletebutton, *AppBarDeleteAllbuttons, *AppBarBigIcons, *AppBarProperties;
    int PopupIndex() const { return FPopupIndex; }

    QToolBar *SpTBXAppToolbar;
    QToolButton *TBXBtnMoveLeft, *TBXBtnRemoveApp, *TBXBtnMoveRight, *TBXBtnAddApp;
    QCheckBox *chkAppBarBigIcons;
    QLineEdit *SpTBXBEdPath;
    QToolButton *btnPathBrowse;
    // The list of every item under the path field (its first hint line and its icon).
    QToolButton *btnPathList;
    TMyFormSpComboList *FormEditPathList;
    void ShowPathList();
    QLineEdit *SpTBXEdParams;
    QLineEdit *TntEdStartDir;
    QToolButton *btnStartDirBrowse;
    QComboBox *TntCbWindowMode;
    QLineEdit *TntEdIconPath;
    QToolButton *btnIconBrowse;
    QComboBox *TntCbImgIndex;
    QCheckBox *SpTBXChkRunAs;
    QPlainTextEdit *TntMemoPersonalHint;
    QPushButton *btnHelp, *btnApply, *btnOK, *btnCancel;

    // Closing with OK, Esc or the window's close (all end here): asks whether to apply pending
    // changes; Cancel closes without questions.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool confirmClose();
    void updateFieldStates();
    void refreshRow();
    void chooseIcon(int position);
    void runPopupItem(bool runAs);

    QPointer<TAppBar> FAppBarMngr;
    std::vector<std::unique_ptr<TRecAppBar>> ClonedAppBarList;
    TRecAppBar *TmpPRecAppBar = nullptr;
    PIDL CurrentItemPIDL;
    QActionGroup *FRowGroup;
    TQBImageList FIconList{false, ilsSmall};
    int FPopupIndex = -1;
};

// The one editor of the process.
TformAppBarParams *AppBarParamsForm();
// Shows `form` modally for `bar` with the button `index` selected; the dialog's result.
int ShowAppBarParams(TformAppBarParams &form, TAppBar *bar, int index);

} // namespace qb
