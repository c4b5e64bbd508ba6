// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmAppBarParams.h"

#include "app/frmChooseApp.h"
#include "common/DialogRunner.h"
#include "common/FormSpComboList.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

namespace {

// Edits the shortcuts of an application bar on a working copy of its records, so the bar's own
// list changes only when Apply rebuilds it from that copy and saves it. The fields show one
// selected record; leaving it for another first checks the fields and commits them into the copy.
// Callers set the bar and the wanted index, then prepare the dialog, then run it, as
// ShowAppBarParams does. The same object also owns the bar's context menu, whose actions work on
// the bar directly and not on the copy. Closing goes through done(), which asks about pending
// changes unless the Cancel button was used.
const CatalogueTexts frmAppBarParamsTexts{
    {"frmAppBarWinModeHidden", "HIDDEN"},
    {"frmAppBarWinModeNormal", "NORMAL"},
    {"frmAppBarWinModeMinimized", "MINIMIZED"},
    {"frmAppBarWinModeMaximized", "MAXIMIZED"},
    {"frmAppBarWinModeNotActive", "NOT ACTIVATED"},
    {"frmAppBarSeparator", "Separator"},
    {"frmAppBarNoPathItem", "The path of the item doesn't exist!"},
    {"frmAppBarNoPathIcon", "The path of the icon doesn't exist!"},
    {"frmAppBarErrorIcon", "The selected file is not a supported icon container"},
    {"frmAppBarErrorIconTitle", "Invalid icon selected"},
    {"frmAppBarRemSeparator", "Remove separator"},
    {"frmAppBarRemButton", "Remove button"},
    {"QBConfirmRemoveItem", "Are you sure you want to remove this item?"},
    {"QBConfirmRemoveAllItems", "Are you sure you want to remove all the items?"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBConfirmApplyChanges", "Some changes have been made.\r\nDo you want to apply the changes?"},
    {"QBDialogOpenSelectFile", "Select a file"},
    {"QBDialogOpenSelectDir", "Select a folder"},
    {"QBDialogFiltersAllFiles", "All Files"},
    {"QBDialogFiltersIcon", "Icons"},
};

bool textsDiffer(const QString &a, const QString &b)
{
    // Blanks at either end do not count as a change, which fits CommitCurrentItem, where the text
    // fields are trimmed before they are stored.
    return QString::compare(a.trimmed(), b.trimmed(), Qt::CaseInsensitive) != 0;
}

// Line breaks of the info tip: CR LF in the record, LF in the editor.
QString memoText(const QString &hint)
{
    // replace() works in place, so it runs on a copy and the caller's string keeps its CR LF.
    return QString(hint).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The inverse of memoText. It expects bare LF, as the editor returns it; a text that already held
// CR LF would come out with two CRs per line.
QString hintText(const QString &memo)
{
    return QString(memo).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// How many icons an icon location holds.
int iconCountOf(const QString &file)
{
    // Desktop entries only name an icon, so the count comes from trying to load one at 16 pixels:
    // 1 if that works, 0 if not.
    if (file.endsWith(QLatin1String(".desktop")) || file.endsWith(QLatin1String("/.directory")))
        return TAppBar::IconOfLocation(file, 0, 16).isNull() ? 0 : 1;
    QImageReader reader(file);
    if (!reader.canRead())
        return 0;
    // Qt reports 0 images for formats that cannot count them, so a readable file counts as at
    // least one. A reader that answers 0 gives 1, an icon file with three images gives 3.
    return qMax(reader.imageCount(), 1);
}

} // namespace

TformAppBarParams::TformAppBarParams(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formAppBarParams"));
    setWindowTitle(QStringLiteral("Applications parameters"));

    SpTBXAppToolbar = new QToolBar(this);
    SpTBXAppToolbar->setObjectName(QStringLiteral("SpTBXAppToolbar"));
    SpTBXAppToolbar->setIconSize(QSize(32, 32));
    SpTBXAppToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Exclusive, so checking one item of the row unchecks the one before it; SelectItem has to
    // undo that when it refuses to leave an item.
    FRowGroup = new QActionGroup(this);
    FRowGroup->setExclusive(true);
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("SpTBXPageScroller"));
    scroller->setWidget(SpTBXAppToolbar);
    // The toolbar keeps its own width inside the scroller instead of being squeezed into it, which
    // is why FillEditorToolbar calls adjustSize() after each rebuild.
    scroller->setWidgetResizable(false);
    scroller->setFixedHeight(64);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto rowButton = [this](const char *name, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        return b;
    };
    TBXBtnMoveLeft = rowButton("TBXBtnMoveLeft", QStringLiteral("Select previous application shortcut"),
                               QStyle::SP_ArrowLeft);
    TBXBtnRemoveApp = rowButton("TBXBtnRemoveApp", QStringLiteral("Remove selected application shortcut"),
                                QStyle::SP_TrashIcon);
    TBXBtnMoveRight = rowButton("TBXBtnMoveRight", QStringLiteral("Select next application shortcut"),
                                QStyle::SP_ArrowRight);
    TBXBtnAddApp = rowButton("TBXBtnAddApp", QStringLiteral("Add a new Application shortcut"),
                             QStyle::SP_FileDialogNewFolder);
    auto *row = new QHBoxLayout;
    row->addWidget(TBXBtnMoveLeft);
    row->addWidget(scroller, 1);
    row->addWidget(TBXBtnMoveRight);
    row->addWidget(TBXBtnRemoveApp);
    row->addWidget(TBXBtnAddApp);

    chkAppBarBigIcons = new QCheckBox(QStringLiteral("Display big icons in AppBar"), this);
    chkAppBarBigIcons->setObjectName(QStringLiteral("chkAppBarBigIcons"));

    // Both pointers are passed by reference: the helper creates the widgets and stores them in the
    // members it is given, then returns the row that holds them.
    auto lineWithButton = [this](QLineEdit *&edit, const char *editName, QToolButton *&button, const char *buttonName) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(buttonName));
        button->setText(QStringLiteral("..."));
        auto *box = new QHBoxLayout;
        box->addWidget(edit, 1);
        box->addWidget(button);
        return box;
    };
    auto heading = [this](const char *name, const QString &caption) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(name));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        return label;
    };
    auto *fields = new QFormLayout;
    fields->addRow(heading("lblCommand", QStringLiteral("Command")));
    QHBoxLayout *pathRow = lineWithButton(SpTBXBEdPath, "SpTBXBEdPath", btnPathBrowse, "btnPathBrowse");
    btnPathList = new QToolButton(this);
    btnPathList->setObjectName(QStringLiteral("btnPathList"));
    btnPathList->setArrowType(Qt::DownArrow);
    // Position 1 puts the drop-down arrow between the edit (0) and the browse button, which moves
    // to 2.
    pathRow->insertWidget(1, btnPathList);
    fields->addRow(QStringLiteral("Application &Path"), pathRow);
    SpTBXEdParams = new QLineEdit(this);
    SpTBXEdParams->setObjectName(QStringLiteral("SpTBXEdParams"));
    fields->addRow(QStringLiteral("Para&meters"), SpTBXEdParams);
    fields->addRow(QStringLiteral("&Start Folder"),
                   lineWithButton(TntEdStartDir, "TntEdStartDir", btnStartDirBrowse, "btnStartDirBrowse"));
    TntCbWindowMode = new QComboBox(this);
    TntCbWindowMode->setObjectName(QStringLiteral("TntCbWindowMode"));
    fields->addRow(QStringLiteral("&Window Mode"), TntCbWindowMode);
    SpTBXChkRunAs = new QCheckBox(QStringLiteral("&Run As"), this);
    SpTBXChkRunAs->setObjectName(QStringLiteral("SpTBXChkRunAs"));
    fields->addRow(QString(), SpTBXChkRunAs);
    fields->addRow(heading("lblDisplay", QStringLiteral("Display")));
    fields->addRow(QStringLiteral("Ico&n Path (ico, dll, exe, ...)"),
                   lineWithButton(TntEdIconPath, "TntEdIconPath", btnIconBrowse, "btnIconBrowse"));
    TntCbImgIndex = new QComboBox(this);
    TntCbImgIndex->setObjectName(QStringLiteral("TntCbImgIndex"));
    fields->addRow(QStringLiteral("&Icon"), TntCbImgIndex);
    TntMemoPersonalHint = new QPlainTextEdit(this);
    TntMemoPersonalHint->setObjectName(QStringLiteral("TntMemoPersonalHint"));
    TntMemoPersonalHint->setMaximumHeight(70);
    fields->addRow(QStringLiteral("Info&tip"), TntMemoPersonalHint);

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnHelp = button("btnHelp", QStringLiteral("&Help"));
    btnApply = button("btnApply", QStringLiteral("&Apply"));
    btnOK = button("btnOK", QStringLiteral("&OK"));
    btnCancel = button("btnCancel", QStringLiteral("&Cancel"));
    // Enter in a single-line field therefore acts as OK and runs through the checks in done().
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(chkAppBarBigIcons);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // The menu shared with the launcher.
    TntPopupAppBar = new QMenu(this);
    // Its actions rely on FPopupIndex, so PreparePopup has to run before the menu is shown.
    TntPopupAppBar->setObjectName(QStringLiteral("TntPopupAppBar"));
    auto item = [this](const char *name, const QString &caption) {
        QAction *a = TntPopupAppBar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    AppBarLaunch = item("AppBarLaunch", QStringLiteral("Run"));
    AppBarRunAs = item("AppBarRunAs", QStringLiteral("Run As"));
    TntPopupAppBar->addSeparator();
    AppBarAddseparator = item("AppBarAddseparator", QStringLiteral("Add separator"));
    AppBarAddPrograms = item("AppBarAddPrograms", QStringLiteral("Add Programs"));
    AppBarGotoAppDir = item("AppBarGotoAppDir", QStringLiteral("Go to it"));
    TntPopupAppBar->addSeparator();
    AppBarDeletebutton = item("AppBarDeletebutton", qbText(QStringLiteral("frmAppBarRemButton")));
    AppBarDeleteAllbuttons = item("AppBarDeleteAllbuttons", QStringLiteral("Remove all buttons"));
    TntPopupAppBar->addSeparator();
    AppBarBigIcons = item("AppBarBigIcons", QStringLiteral("Display big icons in AppBar"));
    AppBarBigIcons->setCheckable(true);
    AppBarProperties = item("AppBarProperties", QStringLiteral("Properties"));

    connect(AppBarLaunch, &QAction::triggered, this, [this] { runPopupItem(false); });
    connect(AppBarRunAs, &QAction::triggered, this, [this] { runPopupItem(true); });
    // An empty PIDL stands for a separator, as it does in Apply. With no item under the menu it
    // goes to the end of the bar, otherwise it is inserted at the clicked index.
    connect(AppBarAddseparator, &QAction::triggered, this, [this] {
        if (!FAppBarMngr)
            return;
        if (FPopupIndex < 0)
            FAppBarMngr->AppendAppToBar(PIDL(), true);
        else
            FAppBarMngr->InsertIntoBar(PIDL(), FPopupIndex);
        FAppBarMngr->SaveToIni();
    });
    connect(AppBarAddPrograms, &QAction::triggered, this, [this] {
        if (FAppBarMngr && ChooseApplicationsFor(FAppBarMngr, parentWidget())) {
            FAppBarMngr->SaveToIni();
            // The bar has gained items that the working copy does not hold, so an open dialog
            // takes a new copy and rebuilds its row.
            if (isVisible())
                PrepareShowing();
        }
    });
    connect(AppBarGotoAppDir, &QAction::triggered, this, [this] {
        const TRecAppBar *rec = FAppBarMngr ? FAppBarMngr->Rec(FPopupIndex) : nullptr;
        // The handler gets the containing folder first and the item itself second, so that it can
        // open the one and point to the other.
        if (rec && !rec->FullPidl.isNull() && FAppBarMngr->FOnFolderToBrowse)
            FAppBarMngr->FOnFolderToBrowse(rec->FullPidl.parent(), rec->FullPidl);
    });
    connect(AppBarDeletebutton, &QAction::triggered, this, [this] {
        if (!FAppBarMngr || !FAppBarMngr->Rec(FPopupIndex))
            return;
        const int answer = TaskMessageDlgRemChoice(QStringLiteral("AppBar_ConfirmRemoveItem"),
                                                   qbText(QStringLiteral("QBConfirmRemoveItem")),
                                                   qbText(QStringLiteral("QBMsgRememberChoice")), {cbYes, cbNo},
                                                   ticQuestion);
        if (answer == IDNO || answer == IDCANCEL)
            return;
        FAppBarMngr->RemoveAppFromBar(FPopupIndex, true);
        FAppBarMngr->SaveToIni();
    });
    connect(AppBarDeleteAllbuttons, &QAction::triggered, this, [this] {
        if (!FAppBarMngr)
            return;
        const int answer = AppMessageBox(qbText(QStringLiteral("QBConfirmRemoveAllItems")), MB_ICONWARNING | MB_YESNO);
        if (answer == IDNO)
            return;
        FAppBarMngr->ClearAppBar(true);
        FAppBarMngr->SaveToIni();
    });
    // This acts on the bar at once and is not part of what Apply or Cancel decide. The menu action
    // and the check box mirror each other without looping, because toggled fires only on a real
    // change: ticking the box checks the action, which sets the box to the state it already has,
    // and there it ends.
    connect(AppBarBigIcons, &QAction::toggled, this, [this](bool on) {
        if (FAppBarMngr)
            FAppBarMngr->SetUseLargeIcons(on);
        chkAppBarBigIcons->setChecked(on);
    });
    connect(chkAppBarBigIcons, &QCheckBox::toggled, AppBarBigIcons, &QAction::setChecked);
    connect(AppBarProperties, &QAction::triggered, this, [this] {
        if (!FAppBarMngr)
            return;
        // With no item under the menu the index is -1, which becomes 0, so the dialog opens on the
        // first item.
        ShowAppBarParams(*this, FAppBarMngr, qMax(FPopupIndex, 0));
    });

    connect(TBXBtnMoveLeft, &QToolButton::clicked, this, &TformAppBarParams::MoveLeft);
    connect(TBXBtnMoveRight, &QToolButton::clicked, this, &TformAppBarParams::MoveRight);
    connect(TBXBtnRemoveApp, &QToolButton::clicked, this, &TformAppBarParams::RemoveItem);
    connect(TBXBtnAddApp, &QToolButton::clicked, this, &TformAppBarParams::AddItem);
    // Typing, pasting and setText all refill the icon list through this signal; LoadItemFields and
    // ClearItemFields block it and deal with the list themselves.
    connect(TntEdIconPath, &QLineEdit::textChanged, this, [this] { FillIconIndexList(); });
    // activated comes only from a choice by the user, so the index changes made while
    // FillIconIndexList fills the box do not load icons into the bar's image lists.
    connect(TntCbImgIndex, &QComboBox::activated, this, &TformAppBarParams::chooseIcon);
    FormEditPathList = new TMyFormSpComboList(this);
    // The list is hidden first because SelectItem may put up a message when the current item
    // cannot be committed. Its rows are added in record order, so the row number is the record
    // index.
    FormEditPathList->OnSelectItem = [this] {
        FormEditPathList->hide();
        SelectItem(FormEditPathList->ItemIndex());
    };
    connect(btnPathList, &QToolButton::clicked, this, &TformAppBarParams::ShowPathList);
    connect(btnPathBrowse, &QToolButton::clicked, this, [this] {
        // The start folder is the record's path itself if that is a folder, else the folder that
        // contains it.
        const QString start = TmpPRecAppBar ? TmpPRecAppBar->Path : QString();
        QFileDialog dialog(this, qbText(QStringLiteral("QBDialogOpenSelectFile")),
                           isFolderPath(start) ? start : ExtractFilePath(start),
                           qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)"));
        dialog.setObjectName(QStringLiteral("dlgSelectPath"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (ShowHiddenSystem)
            dialog.setFilter(dialog.filter() | QDir::Hidden);
        if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !FAppBarMngr)
            return;
        const QString file = dialog.selectedFiles().first();
        SpTBXBEdPath->setText(file);
        // The chosen file gives a whole new record, with its own icon and start values. Only the
        // personal hint is carried over from the old one.
        auto rec = FAppBarMngr->CreateRecFromPath(file);
        if (TmpPRecAppBar)
            rec->PersonalHint = TmpPRecAppBar->PersonalHint;
        // The upper bound is the count, not the last index, so an empty list gives 0 and the
        // record is appended. With three items and the last one selected it gives 2 and replaces
        // that one.
        const int index = qBound(0, PreSelectedItem, WorkingCount());
        if (index < WorkingCount())
            ClonedAppBarList[size_t(index)] = std::move(rec);
        else
            ClonedAppBarList.push_back(std::move(rec));
        PreSelectedItem = index;
        // The assignment above destroyed the record this pointer referred to, so it must be set
        // again before refreshRow and LoadItemFields read it.
        TmpPRecAppBar = WorkingRec(index);
        refreshRow();
        LoadItemFields();
    });
    connect(btnStartDirBrowse, &QToolButton::clicked, this, [this] {
        QFileDialog dialog(this, qbText(QStringLiteral("QBDialogOpenSelectDir")), TntEdStartDir->text());
        dialog.setObjectName(QStringLiteral("dlgSelectDir"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (runModalDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            TntEdStartDir->setText(dialog.selectedFiles().first());
    });
    connect(btnIconBrowse, &QToolButton::clicked, this, [this] {
        const QString start = TmpPRecAppBar ? ExtractFilePath(TmpPRecAppBar->Path) : QString();
        QFileDialog dialog(this, qbText(QStringLiteral("QBDialogOpenSelectFile")), start);
        dialog.setObjectName(QStringLiteral("dlgSelectIcon"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({qbText(QStringLiteral("QBDialogFiltersIcon")) +
                                   QStringLiteral(" (*.ico *.png *.svg *.xpm *.desktop)"),
                               qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)")});
        if (ShowHiddenSystem)
            dialog.setFilter(dialog.filter() | QDir::Hidden);
        if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString previous = TntEdIconPath->text();
        // setText refills the icon list before it returns, so an empty list on the next line means
        // that no icon could be read from the file. Putting the previous text back refills the
        // list in the same way.
        TntEdIconPath->setText(dialog.selectedFiles().first());
        if (TntCbImgIndex->count() == 0) {
            TaskMessageDlg(qbText(QStringLiteral("frmAppBarErrorIcon")), qbText(QStringLiteral("frmAppBarErrorIconTitle")),
                           {cbOK}, ticError);
            TntEdIconPath->setText(previous);
        }
        // Setting the index in code does not emit activated, so the icon is applied by hand. If
        // the list is empty the index is -1 and chooseIcon does nothing.
        chooseIcon(TntCbImgIndex->currentIndex());
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // Must be set before reject(), which leads to done(): the flag makes done() skip the
        // question. Escape also ends in reject() but without the flag, so there the question is
        // asked.
        CancelChangesDone = true;
        reject();
    });
    // Comes last, when the widgets and menu actions it has to translate exist and carry their
    // object names.
    TextCatalogue::instance().translateForm(this);
}

TformAppBarParams::~TformAppBarParams() = default;

void TformAppBarParams::setAppBarMngr(TAppBar *bar)
{
    FAppBarMngr = bar;
    // A handler that is already in place is kept. The one set here holds a guarded pointer,
    // because the bar may outlive this form and the menu that belongs to it.
    if (bar && !bar->OnContextMenu) {
        QPointer<TformAppBarParams> self(this);
        bar->OnContextMenu = [self](int index, const QPoint &pos) {
            if (!self)
                return;
            self->PreparePopup(index);
            self->TntPopupAppBar->popup(pos);
        };
    }
}

// Null for an index outside the working copy, so -1 can be passed freely. The list keeps
// ownership: the pointer holds while records are swapped, but not after its entry is replaced or
// erased or the list is cleared.
TRecAppBar *TformAppBarParams::WorkingRec(int index) const
{
    return index >= 0 && index < WorkingCount() ? ClonedAppBarList[size_t(index)].get() : nullptr;
}

// ---- The context menu ----

void TformAppBarParams::PreparePopup(int index)
{
    // The previous call may have hidden some entries for another kind of item, so each call starts
    // with all of them visible and then hides what does not apply.
    for (QAction *a : TntPopupAppBar->actions())
        a->setVisible(true);
    const TRecAppBar *rec = FAppBarMngr ? FAppBarMngr->Rec(index) : nullptr;
    // An index without a record is stored as -1, the value the menu actions take to mean that no
    // item was clicked.
    FPopupIndex = rec ? index : -1;
    AppBarDeletebutton->setText(qbText(QStringLiteral("frmAppBarRemButton")));
    if (FAppBarMngr)
        AppBarBigIcons->setChecked(FAppBarMngr->UsesLargeIcons());
    if (!rec) {
        // Outside the buttons only the entries that need no item remain, such as adding, removing
        // all and the icon size.
        for (QAction *a : {AppBarGotoAppDir, AppBarLaunch, AppBarRunAs, AppBarDeletebutton})
            a->setVisible(false);
    } else if (rec->IsSeparator) {
        for (QAction *a : {AppBarAddseparator, AppBarGotoAppDir, AppBarLaunch, AppBarRunAs})
            a->setVisible(false);
        AppBarDeletebutton->setText(qbText(QStringLiteral("frmAppBarRemSeparator")));
    } else {
        AppBarGotoAppDir->setToolTip(rec->Path);
        AppBarRunAs->setVisible(rec->IsExecutable);
    }
}

void TformAppBarParams::runPopupItem(bool runAs)
{
    if (FAppBarMngr)
        FAppBarMngr->RunWhenAnswering(FPopupIndex, runAs);
}

// ---- Showing and the row ----

void TformAppBarParams::CloneRecords()
{
    // The selected record lives in this list, so the pointer to it is dropped together with the
    // list. Callers have to select an item again afterwards.
    ClonedAppBarList.clear();
    TmpPRecAppBar = nullptr;
    if (!FAppBarMngr)
        return;
    // Each record is copied as a value, so edits here leave the bar's own records alone.
    for (int i = 0; i < FAppBarMngr->Count(); ++i)
        ClonedAppBarList.push_back(std::make_unique<TRecAppBar>(*FAppBarMngr->Rec(i)));
}

void TformAppBarParams::PrepareShowing()
{
    CancelChangesDone = false;
    btnApply->setEnabled(true);
    chkAppBarBigIcons->setChecked(FAppBarMngr && FAppBarMngr->UsesLargeIcons());
    // While updates are suspended the working copy is kept and only the lists and captions are
    // rebuilt.
    if (!bSuspendPRecUpdate) {
        CloneRecords();
        CurrentItemPIDL = PIDL();
    }
    // clear() resets the index to -1, so the position is saved and set again after the captions
    // are refilled in the current language.
    const int mode = TntCbWindowMode->currentIndex();
    TntCbWindowMode->clear();
    // The order of the entries matters: the position in the box is stored directly as ShowCmd,
    // from 0 for hidden and 1 for normal up to 4 for shown without activation.
    for (const char *key : {"frmAppBarWinModeHidden", "frmAppBarWinModeNormal", "frmAppBarWinModeMinimized",
                            "frmAppBarWinModeMaximized", "frmAppBarWinModeNotActive"})
        TntCbWindowMode->addItem(qbText(QString::fromLatin1(key)));
    TntCbWindowMode->setCurrentIndex(mode);
    FillEditorToolbar();
    // Read after FillEditorToolbar, which has brought it into range: a request for item 7 of three
    // items is 2 by now. For an empty list it is -1, and SelectItem(0) below then finds no record
    // and clears the fields.
    const int wanted = PreSelectedItem;
    if (!bSuspendPRecUpdate)
        TmpPRecAppBar = nullptr; // a fresh copy: nothing to commit before selecting
    PreSelectedItem = -1;
    SelectItem(wanted < 0 ? 0 : wanted);
}

void TformAppBarParams::FillEditorToolbar()
{
    const QString pathText = SpTBXBEdPath->text();
    FormEditPathList->Clear();
    QList<QIcon> listIcons;
    SpTBXAppToolbar->clear();
    // Clearing the toolbar does not empty the group, which keeps its own list of actions, so the
    // old row is taken out of it separately.
    for (QAction *a : FRowGroup->actions())
        FRowGroup->removeAction(a);
    // Each record gets exactly one action, in order, so a position in the toolbar equals the index
    // in the working copy. SelectItem and refreshRow depend on this when they look up actions by
    // index.
    for (int i = 0; i < WorkingCount(); ++i) {
        const TRecAppBar &rec = *ClonedAppBarList[size_t(i)];
        QAction *a;
        if (rec.IsSeparator) {
            // An ordinary action stands in for a separator, so that it can be clicked, checked and
            // moved like the other items.
            a = SpTBXAppToolbar->addAction(QStringLiteral("|"));
            a->setToolTip(QLatin1Char('[') + qbText(QStringLiteral("frmAppBarSeparator")) + QLatin1Char(']'));
        } else {
            a = SpTBXAppToolbar->addAction(ExtractFileName(rec.Path));
            // A record without an icon of its own has a negative index and is shown with image 0.
            if (FAppBarMngr)
                a->setIcon(QIcon(FAppBarMngr->LargeImages().Pixmap(qMax(rec.LocalIconID, 0))));
            a->setToolTip(FAppBarMngr ? QString(FAppBarMngr->HintOf(rec)).replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                      : rec.Path);
        }
        listIcons << (rec.IsSeparator || !FAppBarMngr
                          ? QIcon()
                          : QIcon(FAppBarMngr->SmallImages().Pixmap(qMax(rec.LocalIconID, 0))));
        // Only the first line of the tool tip is used, since each list row shows one line.
        FormEditPathList->AddItem(a->toolTip().section(QLatin1Char('\n'), 0, 0), i);
        a->setObjectName(QStringLiteral("AppBarItem%1").arg(i));
        a->setData(i);
        a->setCheckable(true);
        FRowGroup->addAction(a);
        // The index captured here is valid for this row only; after any change of order or count
        // the row has to be rebuilt.
        connect(a, &QAction::triggered, this, [this, i] { SelectItem(i); });
    }
    const int small = FAppBarMngr ? FAppBarMngr->SmallImages().Width() : 16;
    FormEditPathList->setImages(listIcons, QSize(small, small));
    SpTBXAppToolbar->adjustSize();
    SpTBXBEdPath->setText(pathText);
    // Keeps the index usable when the list has shrunk: 5 with three items becomes 2, -1 becomes 0,
    // and an empty list gives -1. The selected record pointer is not updated here; that is left to
    // the caller.
    PreSelectedItem = WorkingCount() == 0 ? -1 : qBound(0, PreSelectedItem, WorkingCount() - 1);
}

void TformAppBarParams::ShowPathList()
{
    if (FormEditPathList->ItemCount() == 0)
        return;
    FormEditPathList->setItemIndex(PreSelectedItem);
    // Shows at most 12 rows: with 15 items of height 20 the list is 12 * 20 + 4 = 244 pixels high
    // and the rest is reached by scrolling.
    const int rows = std::clamp(FormEditPathList->ItemCount(), 1, 12);
    FormEditPathList->setFixedSize(SpTBXBEdPath->width(), rows * FormEditPathList->itemHeight() + 4);
    FormEditPathList->move(SpTBXBEdPath->mapToGlobal(QPoint(0, SpTBXBEdPath->height())));
    FormEditPathList->show();
}

// Rebuilds the row after the working copy has changed but leaves the fields alone, so edits not
// yet committed survive. The suspend flag is put back to its former value, not just cleared, in
// case the caller had set it.
void TformAppBarParams::refreshRow()
{
    const bool suspended = bSuspendPRecUpdate;
    bSuspendPRecUpdate = true;
    FillEditorToolbar();
    if (QAction *a = SpTBXAppToolbar->actions().value(PreSelectedItem))
        a->setChecked(true);
    bSuspendPRecUpdate = suspended;
    updateFieldStates();
}

bool TformAppBarParams::SelectItem(int index)
{
    // Edits of the item being left are committed first. If that fails the selection stays, and
    // because the click has already checked the new button in the exclusive group, the old one is
    // checked again.
    if (TmpPRecAppBar && index != PreSelectedItem && ItemChanged() && !CommitCurrentItem(PreSelectedItem)) {
        if (QAction *a = SpTBXAppToolbar->actions().value(PreSelectedItem))
            a->setChecked(true);
        return false;
    }
    // An index out of range is a valid way to select nothing: the fields are emptied and the call
    // still succeeds.
    if (index < 0 || index >= WorkingCount()) {
        PreSelectedItem = -1;
        TmpPRecAppBar = nullptr;
        ClearItemFields();
        updateFieldStates();
        return true;
    }
    PreSelectedItem = index;
    TmpPRecAppBar = WorkingRec(index);
    if (QAction *a = SpTBXAppToolbar->actions().value(index)) {
        a->setChecked(true);
        // A scroll area places its widget inside a viewport, so the scroller is the toolbar's
        // grandparent, not its parent.
        if (auto *scroller = qobject_cast<QScrollArea *>(SpTBXAppToolbar->parentWidget()->parentWidget()))
            if (QWidget *w = SpTBXAppToolbar->widgetForAction(a))
                scroller->ensureWidgetVisible(w, 20, 0);
    }
    if (!bSuspendPRecUpdate)
        LoadItemFields();
    updateFieldStates();
    return true;
}

void TformAppBarParams::updateFieldStates()
{
    // A separator or an empty new item leaves only the path editable; entering a path there and
    // committing it is how it becomes an application.
    const bool button = TmpPRecAppBar && !TmpPRecAppBar->IsSeparator;
    SpTBXBEdPath->setEnabled(TmpPRecAppBar != nullptr);
    btnPathBrowse->setEnabled(TmpPRecAppBar != nullptr);
    for (QWidget *w : std::initializer_list<QWidget *>{SpTBXEdParams, TntEdStartDir, btnStartDirBrowse,
                                                       TntCbWindowMode, TntEdIconPath, btnIconBrowse,
                                                       TntCbImgIndex, TntMemoPersonalHint, SpTBXChkRunAs})
        w->setEnabled(button);
    TBXBtnMoveLeft->setEnabled(PreSelectedItem > 0);
    // With four items the right button is enabled for indexes 0 to 2, and with none selected it is
    // off.
    TBXBtnMoveRight->setEnabled(PreSelectedItem >= 0 && PreSelectedItem < WorkingCount() - 1);
    TBXBtnRemoveApp->setEnabled(TmpPRecAppBar != nullptr);
}

// ---- Fields ----

void TformAppBarParams::LoadItemFields()
{
    const TRecAppBar *rec = TmpPRecAppBar;
    if (!rec) {
        ClearItemFields();
        return;
    }
    SpTBXBEdPath->setText(rec->Path);
    SpTBXEdParams->setText(rec->Parameters);
    TntEdStartDir->setText(rec->StartDir);
    // A mode outside the box's range shows as no selection. The -1 of a new item falls under this.
    TntCbWindowMode->setCurrentIndex(rec->ShowCmd >= 0 && rec->ShowCmd < TntCbWindowMode->count() ? rec->ShowCmd : -1);
    SpTBXChkRunAs->setChecked(rec->RunAs);
    {
        // The signal is blocked because the list is filled explicitly below. That call is needed
        // in any case: two records can share an icon path, and then textChanged would not fire
        // although the icon number differs.
        const QSignalBlocker block(TntEdIconPath);
        TntEdIconPath->setText(rec->IconFilePath.trimmed());
    }
    FillIconIndexList();
    TntMemoPersonalHint->setPlainText(memoText(rec->PersonalHint));
    CurrentItemPIDL = rec->FullPidl;
}

void TformAppBarParams::ClearItemFields()
{
    SpTBXBEdPath->clear();
    SpTBXEdParams->clear();
    TntEdStartDir->clear();
    TntCbWindowMode->setCurrentIndex(-1);
    SpTBXChkRunAs->setChecked(false);
    {
        const QSignalBlocker block(TntEdIconPath);
        TntEdIconPath->clear();
    }
    TntCbImgIndex->clear();
    TntMemoPersonalHint->clear();
}

void TformAppBarParams::FillIconIndexList()
{
    TntCbImgIndex->clear();
    // The text may contain environment variables; they are expanded for the lookup only and the
    // field keeps what was typed.
    const QString file = ExpandEnvironmentVars(TntEdIconPath->text().trimmed());
    if (file.isEmpty() || !isFilePath(file))
        return;
    const int count = iconCountOf(file);
    for (int i = 0; i < count; ++i)
        TntCbImgIndex->addItem(QIcon(QPixmap::fromImage(TAppBar::IconOfLocation(file, i, FIconList.Width()))),
                               QString::number(i));
    if (count == 0)
        return;
    TntCbImgIndex->setCurrentIndex(0);
    const int sysIcon = TmpPRecAppBar ? TmpPRecAppBar->SysIconID : 0;
    // A negative number matches no position, so it gets an entry of its own at the end. With three
    // icons and SysIconID -5 the entry "-5" is added at position 3 and selected.
    if (sysIcon < 0) {
        TntCbImgIndex->addItem(QString::number(sysIcon));
        TntCbImgIndex->setCurrentIndex(TntCbImgIndex->count() - 1);
    } else if (sysIcon < count && TmpPRecAppBar && ExpandEnvironmentVars(TmpPRecAppBar->IconFilePath) == file) {
        TntCbImgIndex->setCurrentIndex(sysIcon);
    }
}

void TformAppBarParams::chooseIcon(int position)
{
    if (!TmpPRecAppBar || !FAppBarMngr || position < 0)
        return;
    const QString file = ExpandEnvironmentVars(TntEdIconPath->text().trimmed());
    // The number comes from the caption, not the position, because the entry for a negative number
    // sits at a position unrelated to it.
    const int number = TntCbImgIndex->itemText(position).toInt();
    const QImage large = TAppBar::IconOfLocation(file, number, FAppBarMngr->LargeImages().Width());
    if (large.isNull())
        return;
    // One LocalIconID is used for both image lists, so they have to grow in step: each chosen icon
    // is inserted into the small and the large list.
    FAppBarMngr->SmallImages().InsertGlyphInImgl(
        TAppBar::IconOfLocation(file, number, FAppBarMngr->SmallImages().Width()));
    // Only the picture shown in the row changes here. SysIconID keeps its old value, so
    // ItemChanged sees the difference and the commit stores the new number.
    TmpPRecAppBar->LocalIconID = FAppBarMngr->LargeImages().InsertGlyphInImgl(large);
    refreshRow();
}

bool TformAppBarParams::ItemChanged() const
{
    const TRecAppBar *rec = TmpPRecAppBar;
    // With no record selected or with updates suspended, nothing counts as an edit.
    if (!rec || bSuspendPRecUpdate)
        return false;
    if (textsDiffer(SpTBXBEdPath->text(), rec->Path) || textsDiffer(SpTBXEdParams->text(), rec->Parameters) ||
        textsDiffer(TntEdStartDir->text(), rec->StartDir) || TntCbWindowMode->currentIndex() != rec->ShowCmd ||
        textsDiffer(TntEdIconPath->text(), rec->IconFilePath) ||
        textsDiffer(hintText(TntMemoPersonalHint->toPlainText()), rec->PersonalHint) ||
        SpTBXChkRunAs->isChecked() != rec->RunAs)
        return true;
    // An empty list says nothing about the icon number and so does not count as a change.
    return TntCbImgIndex->count() > 0 && TntCbImgIndex->currentText().toInt() != rec->SysIconID;
}

bool TformAppBarParams::CommitCurrentItem(int index)
{
    if (!FAppBarMngr)
        return false;
    const QString path = ExpandEnvironmentVars(SpTBXBEdPath->text().trimmed());
    // A path that is not on disk may still resolve to a PIDL, so it is refused only if both
    // lookups fail. An empty path passes as well.
    const PIDL pidl = path.isEmpty() ? PIDL() : TryPathToPIDL(path);
    if (!path.isEmpty() && !pathExists(path) && pidl.isNull()) {
        AppMessageBox(qbText(QStringLiteral("frmAppBarNoPathItem")), MB_ICONERROR);
        SpTBXBEdPath->setFocus();
        return false;
    }
    const QString icon = ExpandEnvironmentVars(TntEdIconPath->text().trimmed());
    if (!icon.isEmpty() && !isFilePath(icon)) {
        AppMessageBox(qbText(QStringLiteral("frmAppBarNoPathIcon")), MB_ICONERROR);
        TntEdIconPath->setFocus();
        return false;
    }
    // On this line either the path is empty or exists, or the PIDL is known to be valid from the
    // check above.
    std::unique_ptr<TRecAppBar> rec = (path.isEmpty() || pathExists(path)) ? FAppBarMngr->CreateRecFromPath(path)
                                                                           : FAppBarMngr->CreateRecFromPIDL(pidl);
    if (!rec->IsSeparator) {
        // The icon found for the path is remembered before the fields overwrite it, so that it is
        // loaded again only if the user chose a different file or number.
        const QString resolvedIcon = rec->IconFilePath;
        const int resolvedIndex = rec->SysIconID;
        rec->IconFilePath = icon;
        // Without an icon path, or with a file that yields no entries, the number is 0.
        rec->SysIconID = icon.isEmpty() ? 0 : (TntCbImgIndex->count() > 0 ? TntCbImgIndex->currentText().toInt() : 0);
        rec->Parameters = SpTBXEdParams->text().trimmed();
        rec->StartDir = TntEdStartDir->text().trimmed();
        rec->PersonalHint = hintText(TntMemoPersonalHint->toPlainText().trimmed());
        // An item committed without a chosen mode runs in a normal window.
        rec->ShowCmd = TntCbWindowMode->currentIndex() < 0 ? SW_SHOWNORMAL : TntCbWindowMode->currentIndex();
        rec->RunAs = SpTBXChkRunAs->isChecked();
        if (rec->IconFilePath != resolvedIcon || rec->SysIconID != resolvedIndex)
            FAppBarMngr->LoadIconFromDiskAndApply(*rec);
    }
    // No selection counts as position 0. An index beyond the end appends, so with an empty list
    // the record becomes item 0.
    index = qMax(index, 0);
    if (index < WorkingCount())
        ClonedAppBarList[size_t(index)] = std::move(rec);
    else {
        ClonedAppBarList.push_back(std::move(rec));
        index = WorkingCount() - 1;
    }
    // The old record was destroyed when the new one took its slot; the pointer and index must be
    // right before refreshRow uses them.
    TmpPRecAppBar = WorkingRec(index);
    PreSelectedItem = index;
    refreshRow();
    return true;
}

bool TformAppBarParams::OrderChanged() const
{
    if (!FAppBarMngr || WorkingCount() != FAppBarMngr->Count())
        return true;
    // PositionInBar still holds the place a record had in the bar, so after swapping the first two
    // items slot 0 holds a record with position 1. The PIDL comparison also catches a different
    // item with a matching position. The equal counts checked above make Rec(i) valid here.
    for (int i = 0; i < WorkingCount(); ++i)
        if (ClonedAppBarList[size_t(i)]->PositionInBar != quint32(i) ||
            ClonedAppBarList[size_t(i)]->FullPidl != FAppBarMngr->Rec(i)->FullPidl)
            return true;
    return false;
}

// ---- Row buttons ----

void TformAppBarParams::MoveLeft()
{
    if (PreSelectedItem <= 0 || PreSelectedItem >= WorkingCount())
        return;
    // The record itself moves one place to the left and the selection follows it. Only the owning
    // pointers are swapped, so TmpPRecAppBar still refers to the same record and uncommitted edits
    // in the fields stay with it.
    std::swap(ClonedAppBarList[size_t(PreSelectedItem)], ClonedAppBarList[size_t(PreSelectedItem - 1)]);
    --PreSelectedItem;
    refreshRow();
}

void TformAppBarParams::MoveRight()
{
    if (PreSelectedItem < 0 || PreSelectedItem >= WorkingCount() - 1)
        return;
    // As in MoveLeft, PositionInBar is left unchanged; the mismatch with the new slot is what
    // OrderChanged looks for.
    std::swap(ClonedAppBarList[size_t(PreSelectedItem)], ClonedAppBarList[size_t(PreSelectedItem + 1)]);
    ++PreSelectedItem;
    refreshRow();
}

void TformAppBarParams::RemoveItem()
{
    if (PreSelectedItem < 0 || PreSelectedItem >= WorkingCount())
        return;
    ClonedAppBarList.erase(ClonedAppBarList.begin() + PreSelectedItem);
    // Cleared at once because the record is gone, and so that SelectItem below does not try to
    // commit its edits.
    TmpPRecAppBar = nullptr;
    // Taken before the row is rebuilt, as that changes PreSelectedItem. Removing index 1 of four
    // items selects 1 again, removing index 3 selects 2, and removing the only item gives -1,
    // which empties the fields.
    const int next = qMin(PreSelectedItem, WorkingCount() - 1);
    FillEditorToolbar();
    PreSelectedItem = -1;
    // The fields show the item that takes the place, never the removed one's edits.
    SelectItem(next);
}

void TformAppBarParams::AddItem()
{
    // Edits of the current item are committed first, since the fields are about to be emptied; if
    // the commit fails nothing is added.
    if (TmpPRecAppBar && ItemChanged() && !CommitCurrentItem(PreSelectedItem))
        return;
    if (PreSelectedItem < 0 || PreSelectedItem >= WorkingCount())
        PreSelectedItem = qMax(WorkingCount() - 1, 0);
    auto empty = std::make_unique<TRecAppBar>();
    // Equal to the index of an empty mode box, so an untouched new item does not count as changed
    // on that account.
    empty->ShowCmd = -1;
    empty->LocalIconID = 0;
    // The largest 32-bit value matches no slot, so OrderChanged reports the new item.
    empty->PositionInBar = quint32(-1);
    const int index = qMin(PreSelectedItem, WorkingCount());
    // The new item goes in front of the selected one: with index 1 selected it becomes item 1 and
    // the former item 1 moves to 2.
    ClonedAppBarList.insert(ClonedAppBarList.begin() + index, std::move(empty));
    PreSelectedItem = index;
    TmpPRecAppBar = WorkingRec(index);
    refreshRow();
    // refreshRow leaves the fields as they were, so they still show the previous item and have to
    // be emptied here.
    ClearItemFields();
    updateFieldStates();
}

// ---- Apply and closing ----

bool TformAppBarParams::Apply()
{
    if (!FAppBarMngr)
        return false;
    btnApply->setEnabled(false);
    // A commit that fails keeps the working copy with every other edit in it.
    if (ItemChanged() && !CommitCurrentItem(PreSelectedItem))
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set while the records are exchanged and reset before the single RebuildBar call at the end.
    FAppBarMngr->FIsUpdating = true;
    FAppBarMngr->ClearAppBar(false);
    for (const auto &working : ClonedAppBarList) {
        // The bar gets copies, so the working copy stays whole until it is taken afresh below.
        auto rec = std::make_unique<TRecAppBar>(*working);
        // A record whose PIDL text was kept unread is left as it is; only a record with neither a
        // PIDL nor such text is turned into a separator.
        if (rec->FullPidl.isNull() && rec->UnreadPidlText.isEmpty()) {
            rec->IsSeparator = true; // an item left empty is a separator
            rec->ShowCmd = -1;
        }
        FAppBarMngr->AppendRecord(std::move(rec), false);
    }
    FAppBarMngr->FIsUpdating = false;
    FAppBarMngr->RebuildBar();
    QApplication::restoreOverrideCursor();
    // The bar now holds new records, so the copy is renewed from them. This also clears the
    // selected record, which keeps SelectItem below from committing the fields a second time.
    CloneRecords();
    FillEditorToolbar();
    const int keep = PreSelectedItem;
    PreSelectedItem = -1;
    SelectItem(keep);
    FAppBarMngr->SaveToIni();
    return true;
}

bool TformAppBarParams::confirmClose()
{
    bool changed = false;
    if (ItemChanged()) {
        if (!CommitCurrentItem(PreSelectedItem))
            return false;
        // Must be remembered here: once committed, the fields match the record again, and
        // OrderChanged compares only positions and PIDLs, so a changed parameter would go
        // unnoticed.
        changed = true;
    }
    if (changed || OrderChanged()) {
        const int answer = AppMessageBox(qbText(QStringLiteral("QBConfirmApplyChanges")), MB_ICONQUESTION | MB_YESNOCANCEL);
        // Cancel keeps the dialog open with the edits in the working copy. No lets it close and
        // leaves the bar unchanged, and Yes closes only if Apply succeeds.
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES && !Apply())
            return false;
    }
    return true;
}

void TformAppBarParams::showEvent(QShowEvent *event)
{
    ApplyThemeToControlTree(this);
    QDialog::showEvent(event);
    btnOK->setFocus();
}

void TformAppBarParams::done(int result)
{
    // OK, Escape and closing the window all end here, so OK asks about pending changes too.
    // Returning without calling the base class keeps the dialog open.
    if (!CancelChangesDone && !confirmClose())
        return;
    // The working copy lives only while the dialog is open; the pointer into it is reset with it,
    // and PrepareShowing builds both again.
    ClonedAppBarList.clear();
    TmpPRecAppBar = nullptr;
    CurrentItemPIDL = PIDL();
    PreSelectedItem = qMax(PreSelectedItem, 0);
    QDialog::done(result);
}

int ShowAppBarParams(TformAppBarParams &form, TAppBar *bar, int index)
{
    // The order matters: PrepareShowing copies the records of the bar set here and brings the
    // index set here into range.
    form.setAppBarMngr(bar);
    form.PreSelectedItem = index;
    form.PrepareShowing();
    return runModalDialog(form);
}

TformAppBarParams *AppBarParamsForm()
{
    // The guarded pointer becomes null when the form is deleted, so a later call would build a new
    // one instead of returning a dangling pointer.
    static QPointer<TformAppBarParams> form;
    if (!form) {
        form = new TformAppBarParams(nullptr);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, form.data(), &QObject::deleteLater);
    }
    return form;
}

} // namespace qb
