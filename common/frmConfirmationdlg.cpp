// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation dialog of running operations.
#include "common/frmConfirmationdlg.h"

#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libDrawing.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace qb
{

// A question is put to the user and the pressed button comes back as a TDlgMessModalResult. The
// constructor builds all the buttons hidden, Design shows the requested ones and sizes the window,
// and ShowModal runs it until a handler calls done() with the answer. Rename takes a longer path:
// it opens a file picker through askRenameTarget and, if that is cancelled, asks a second question
// with another instance of the same dialog. The path travels through the global
// ConfirmDialogRenameTarget, which the caller fills before the question and reads after a
// dmmrRename answer.
QString ConfirmDialogRenameTarget;
// May be replaced by an empty function, which makes the dialog silent; showEvent tests for that.
std::function<void()> TfrmConfirmDialog::Bell = [] { QApplication::beep(); };

// The keys are the ones askRenameTarget and rename pass to qbText, so they have to change
// together.
static const CatalogueTexts frmConfirmationdlgTexts{
    {"QBOpsTrdSaveAs", "Change the item name"},
    {"QBOpsTrdSaveAsAborted",
     "If you want to cancel the operation on this file, press 'Ignore'.\\r\\nIf you want to cancel the "
     "operation "
     "for all files, press 'Cancel'.\\r\\nIf you want to go back to the rename window, press 'Rename'."},
};

namespace
{
constexpr int ButtonWidth = 80;
constexpr int ElevateWidth = 100;
constexpr int ButtonHeight = 34;
// The button row uses twice this value, 6 pixels, for its spacing and side margins; Design
// reserves four times it, 12 pixels, per visible button.
constexpr int ButtonMargin = 3;
constexpr int MaxTextWidth = 750;
constexpr int MinTextHeight = 100;
// Serves both as the log pane's minimum height and as the amount viewLog adds to the window, so
// that opening the log does not squeeze the text.
constexpr int LogHeight = 96;
} // namespace

// Needs pnlBtns to exist already, as it becomes the parent. The button is hidden explicitly
// because updateApplyToAll and reject read isHidden() to learn which buttons are in use. Adding it
// to the layout is left to the constructor.
QPushButton *TfrmConfirmDialog::makeButton(const char *name, const char *caption, const char *hint, int width)
{
    auto *button = new QPushButton(tr(caption), pnlBtns);
    button->setObjectName(QString::fromLatin1(name));
    if (hint)
        button->setToolTip(tr(hint));
    button->setMinimumSize(width, ButtonHeight);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->hide();
    return button;
}

// Without an owner the active window becomes the parent, so that the dialog stays above it.
TfrmConfirmDialog::TfrmConfirmDialog(QWidget *owner) : QDialog(owner ? owner : QApplication::activeWindow())
{
    setObjectName(QStringLiteral("frmConfirmDialog"));
    setWindowTitle(tr("Confirmation needed"));
    setModal(true);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    SpTBXPanel1 = new QWidget(this);
    SpTBXPanel1->setObjectName(QStringLiteral("SpTBXPanel1"));
    auto *top = new QHBoxLayout(SpTBXPanel1);
    top->setContentsMargins(0, 8, 12, 8);
    VirtualImage1 = new QLabel(SpTBXPanel1);
    VirtualImage1->setObjectName(QStringLiteral("VirtualImage1"));
    VirtualImage1->setFixedWidth(81);
    VirtualImage1->setAlignment(Qt::AlignCenter);
    lblText = new QLabel(SpTBXPanel1);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText); // ampersands show as written, no accelerators
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(VirtualImage1);
    top->addWidget(lblText, 1);
    main->addWidget(SpTBXPanel1, 1);

    MemLog = new QPlainTextEdit(this);
    MemLog->setObjectName(QStringLiteral("MemLog"));
    MemLog->setReadOnly(true);
    MemLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemLog->setMinimumHeight(LogHeight);
    MemLog->hide();
    main->addWidget(MemLog, 1);

    pnlApplyToAll = new QWidget(this);
    pnlApplyToAll->setObjectName(QStringLiteral("pnlApplyToAll"));
    pnlApplyToAll->setFixedHeight(27);
    auto *applyLayout = new QHBoxLayout(pnlApplyToAll);
    applyLayout->setContentsMargins(12, 0, 12, 0);
    chkApplytoAll = new QCheckBox(tr("&Apply my choice to following similar questions"), pnlApplyToAll);
    chkApplytoAll->setObjectName(QStringLiteral("chkApplytoAll"));
    // A click on the box leaves the focus where it was, so the default button keeps it.
    chkApplytoAll->setFocusPolicy(Qt::TabFocus);
    applyLayout->addWidget(chkApplytoAll);
    main->addWidget(pnlApplyToAll);

    pnlBtns = new QWidget(this);
    pnlBtns->setObjectName(QStringLiteral("pnlBtns"));
    pnlBtns->setMinimumHeight(40);
    auto *row = new QHBoxLayout(pnlBtns);
    row->setContentsMargins(ButtonMargin * 2, ButtonMargin, ButtonMargin * 2, ButtonMargin);
    row->setSpacing(ButtonMargin * 2);
    // The stretch takes up the spare width and pushes the buttons to the right edge.
    row->addStretch(1);

    // Left to right on screen.
    btnElevate = makeButton("btnElevate", "&Try Elevated",
                            "Try to resolve this error by using higher privileges", ElevateWidth);
    btnYes = makeButton("btnYes", "&Yes", nullptr, ButtonWidth);
    btnNo = makeButton("btnNo", "&No", nullptr, ButtonWidth);
    btnOK = makeButton("btnOK", "&OK", nullptr, ButtonWidth);
    btnIgnore = makeButton("btnIgnore", "&Ignore", "Ignore this exception and continue the current operation",
                           ButtonWidth);
    btnRetry = makeButton("btnRetry", "&Retry", "Retry the same operation for the current item", ButtonWidth);
    btnRename = makeButton("btnRename", "Rena&me", "Give a new name to the destination item", ButtonWidth);
    btnViewLog =
        makeButton("btnViewLog", "Vie&wLog", "Display a log of the operation in this window", ButtonWidth);
    btnCancel = makeButton("btnCancel", "&Cancel", "Cancel the current operation", ButtonWidth);
    btnElevate->setIcon(ShieldIcon());
    // The order of this list is the order on screen, whatever order the buttons were created in.
    for (QPushButton *b :
         {btnElevate, btnYes, btnNo, btnOK, btnIgnore, btnRetry, btnRename, btnViewLog, btnCancel})
        row->addWidget(b);
    main->addWidget(pnlBtns);

    // Each call links onto the end of the previous one, so the order of the calls matters. Try
    // Elevated is leftmost on screen but is reached by Tab only after Cancel, followed by the
    // check box.
    QWidget::setTabOrder(btnYes, btnNo);
    QWidget::setTabOrder(btnNo, btnOK);
    QWidget::setTabOrder(btnOK, btnIgnore);
    QWidget::setTabOrder(btnIgnore, btnRetry);
    QWidget::setTabOrder(btnRetry, btnRename);
    QWidget::setTabOrder(btnRename, btnViewLog);
    QWidget::setTabOrder(btnViewLog, btnCancel);
    QWidget::setTabOrder(btnCancel, btnElevate);
    QWidget::setTabOrder(btnElevate, chkApplytoAll);

    connect(btnElevate, &QPushButton::clicked, this, [this] { done(dmmrTryElevated); });
    // Yes, No and Ignore go through answerWithApplyToAll because they have a variant for all
    // items; the other closing buttons return one fixed answer.
    connect(btnYes, &QPushButton::clicked, this, [this] { answerWithApplyToAll(dmmrYes, dmmrYesToAll); });
    connect(btnNo, &QPushButton::clicked, this, [this] { answerWithApplyToAll(dmmrNo, dmmrNoToAll); });
    connect(btnOK, &QPushButton::clicked, this, [this] { done(dmmrOK); });
    connect(btnIgnore, &QPushButton::clicked, this,
            [this] { answerWithApplyToAll(dmmrIgnore, dmmrIgnoreAll); });
    connect(btnRetry, &QPushButton::clicked, this, [this] { done(dmmrRetry); });
    connect(btnRename, &QPushButton::clicked, this, &TfrmConfirmDialog::rename);
    connect(btnViewLog, &QPushButton::clicked, this, &TfrmConfirmDialog::viewLog);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(dmmrCancel); });

    // Comes last, when all the widgets of the form exist with their names and English captions.
    TextCatalogue::instance().translateForm(this);
}

// Decides which buttons exist for this question and computes the minimum sizes from them and from
// the text. It can be called again on the same dialog, since visibility, icon and sizes are all
// set anew.
void TfrmConfirmDialog::Design(TBtnTypes BtnsTypes, TDlgType DialogType, const QString &Text,
                               const QString &aTitle)
{
    setWindowTitle(aTitle.isEmpty() ? QGuiApplication::applicationDisplayName() : aTitle);
    lblText->setText(QString(Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));

    // SP_CustomBase stands for "no icon" here; dtCustom leaves it in place and the picture is
    // cleared below.
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    switch (DialogType) {
    case dtWarning:
        icon = QStyle::SP_MessageBoxWarning;
        break;
    case dtError:
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case dtInformation:
        icon = QStyle::SP_MessageBoxInformation;
        break;
    case dtConfirmation:
        icon = QStyle::SP_MessageBoxQuestion;
        break;
    case dtCustom:
        break;
    }
    if (icon != QStyle::SP_CustomBase)
        VirtualImage1->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
    else
        VirtualImage1->clear();
    pDialogType = DialogType;

    // btNoToAll, btYesToAll, btHelp and btIgnoreAll have no button of their own, so putting them
    // in `BtnsTypes` shows nothing. The "all" answers come from the check box instead.
    const std::pair<TBtnType, QPushButton *> buttons[] = {
        {btYes, btnYes},       {btNo, btnNo},           {btOK, btnOK},
        {btCancel, btnCancel}, {btRetry, btnRetry},     {btIgnore, btnIgnore},
        {btRename, btnRename}, {btElevate, btnElevate}, {btViewLog, btnViewLog},
    };
    int minimumWidth = 0;
    for (const auto &[type, button] : buttons) {
        button->setVisible(BtnsTypes.contains(type));
        // Adds 80 + 12 = 92 pixels for an ordinary button and 100 + 12 = 112 for Try Elevated, so
        // Yes, No and Cancel together need 276.
        if (BtnsTypes.contains(type))
            minimumWidth += button->minimumWidth() + 4 * ButtonMargin;
    }
    // Has to follow the loop, because it reads the visibility just set.
    updateApplyToAll();

    // The text area: wrapped at 750 pixels, at least 100 high.
    const QRect measured = lblText->fontMetrics().boundingRect(QRect(0, 0, MaxTextWidth, INT_MAX / 2),
                                                               Qt::TextWordWrap, lblText->text());
    // A single word too long to wrap can measure wider than the rectangle, hence the cap.
    const int textWidth = std::min(measured.width(), MaxTextWidth);
    lblText->setMinimumWidth(textWidth);
    lblText->setMinimumHeight(std::max(measured.height(), MinTextHeight));
    // 81 is the fixed width of the icon label and 12 the right margin of the text panel. A text
    // 300 pixels wide needs 393, which outweighs the 276 of three ordinary buttons.
    setMinimumWidth(std::max(minimumWidth, 81 + textWidth + 12));
    // Runs after the minimums are set, so that the new size respects them.
    adjustSize();
}

// isHidden() is used because isVisible() is false for every child until the dialog itself is on
// screen, and Design calls this before that. The three buttons tested are the ones that read the
// check box.
void TfrmConfirmDialog::updateApplyToAll()
{
    pnlApplyToAll->setVisible(!btnYes->isHidden() || !btnNo->isHidden() || !btnIgnore->isHidden());
}

int TfrmConfirmDialog::ShowModal()
{
    return runModalDialog(*this);
}

// With the box ticked, No answers dmmrNoToAll instead of dmmrNo, for example.
void TfrmConfirmDialog::answerWithApplyToAll(TDlgMessModalResult single, TDlgMessModalResult toAll)
{
    done(chkApplytoAll->isChecked() ? toAll : single);
}

// Works once: the button stays disabled and the pane stays open. The test keeps the window from
// growing when the caller has already shown the log.
void TfrmConfirmDialog::viewLog()
{
    btnViewLog->setEnabled(false);
    if (MemLog->isHidden()) {
        MemLog->show();
        resize(width(), height() + LogHeight);
    }
}

QString askRenameTarget(QWidget *parent, const QString &current)
{
    const int slash = int(current.lastIndexOf(QLatin1Char('/')));
    // Covers both a name without a slash (-1) and an item directly in the root (0). "/home/a.txt"
    // gives the folder "/home" and the name "a.txt".
    const QString folder = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    const QString name = current.mid(slash + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    QFileDialog dialog(parent, qbText(QStringLiteral("QBOpsTrdSaveAs")), folder);
    dialog.setObjectName(QStringLiteral("dlgRenameTarget"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // An existing file is accepted without a question, so the caller may receive a path that is
    // already taken.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The suffix is added when the user types a name without one. With `dot > 0` a leading dot
    // does not count: ".profile" has no suffix, while "a.txt" gives "txt".
    dialog.setDefaultSuffix(dot > 0 ? name.mid(dot + 1) : QString());
    dialog.selectFile(displayFileName(name));
    // Qt's picker cannot open a folder whose name holds bytes that are not UTF-8: it starts
    // elsewhere. A name chosen where it started belongs to the folder it was asked for.
    const QString started = dialog.directory().absolutePath();
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    const int chosenSlash = int(chosen.lastIndexOf(QLatin1Char('/')));
    const QString chosenFolder = chosenSlash <= 0 ? QStringLiteral("/") : chosen.left(chosenSlash);
    // If the picker opened in "/home" instead of the requested folder and the user picks
    // "/home/new.txt" there, the result is the requested folder plus "/new.txt". Once the user has
    // moved to another folder, the chosen path is taken literally.
    if (hasEscapedBytes(folder) && chosenFolder == started)
        return (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + chosen.mid(chosenSlash + 1);
    return chosen;
}

// The dialog closes with dmmrRename only after a path was chosen, and the global is written before
// done() so that the asker finds it there. A cancelled picker leaves the global as it was.
void TfrmConfirmDialog::rename()
{
    const QString chosen = askRenameTarget(this, ConfirmDialogRenameTarget);
    if (!chosen.isEmpty()) {
        ConfirmDialogRenameTarget = chosen;
        done(dmmrRename);
        return;
    }
    // The second dialog's own Rename button runs this same method on that instance, so the picker
    // can be opened and cancelled repeatedly, one dialog deeper each time.
    TfrmConfirmDialog again(this);
    again.Design({btCancel, btIgnore, btRename}, dtConfirmation,
                 qbText(QStringLiteral("QBOpsTrdSaveAsAborted")), {});
    switch (again.ShowModal()) {
    case dmmrIgnore:
        done(dmmrIgnore);
        break;
    case dmmrRename:
        // The inner dialog has already stored the new path, so only the answer is passed on.
        done(dmmrRename);
        break;
    default:
        done(dmmrCancel);
        break;
    }
}

// Escape arrives here. QDialog's own version would finish with 0, which is dmmrNone, so dmmrCancel
// is given instead. When the question offers no Cancel button, Escape does nothing.
void TfrmConfirmDialog::reject()
{
    if (!btnCancel->isHidden())
        done(dmmrCancel);
}

// Closing the window answers dmmrCancel even when the Cancel button is hidden. The base version is
// not called, as it goes through reject(), which would refuse in that case.
void TfrmConfirmDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    done(dmmrCancel);
}

void TfrmConfirmDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Repeated here because the buttons are public and a caller may have changed their visibility
    // after Design.
    updateApplyToAll();
    ApplyThemeToControlTree(this);
    // Every kind sounds, a custom question with the plain default sound: the desktop has one bell
    // for all of them.
    if (Bell)
        Bell();
}

} // namespace qb
