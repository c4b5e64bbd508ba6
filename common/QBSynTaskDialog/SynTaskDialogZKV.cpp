// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated task dialog: layout rules, answers and the Execute entry point.
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"

#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libDrawing.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <climits>

namespace qb
{

// Builds a task dialog from ordinary Qt widgets and returns the user's answer as a number. Execute
// fills in missing options through prepareTaskDialog, constructs the dialog, runs it modally and
// copies the inputs back into the caller's TTaskDialog. The constructor places the parts from top
// to bottom with explicit co-ordinates, moving a running Y down after each part, so the order of
// its blocks is the order on screen. Buttons carry their answer number, and closing a dialog means
// calling done() with such a number. An m_cancelAnswer of 0 means that Escape has no answer to
// give.
static const CatalogueTexts SynTaskDialogZKVTexts{
    {"SMsgDlgOK", "OK"},         {"SMsgDlgYes", "&Yes"},     {"SMsgDlgNo", "&No"},
    {"SMsgDlgCancel", "Cancel"}, {"SMsgDlgRetry", "&Retry"}, {"SCloseButton", "&Close"},
};

QString commonButtonCaption(TCommonButton button)
{
    // Indexed by the enum's value: the order must follow the declaration of TCommonButton, here
    // and in the two tables of answers and object names below.
    static const char *const keys[] = {"SMsgDlgOK",     "SMsgDlgYes",   "SMsgDlgNo",
                                       "SMsgDlgCancel", "SMsgDlgRetry", "SCloseButton"};
    return qbText(QString::fromLatin1(keys[button]));
}

int commonButtonAnswer(TCommonButton button)
{
    static const int answers[] = {IDOK, IDYES, IDNO, IDCANCEL, IDRETRY, IDCLOSE_EMULATED};
    return answers[button];
}

static QString commonButtonObjectName(TCommonButton button)
{
    static const char *const names[] = {"btnOK", "btnYes", "btnNo", "btnCancel", "btnRetry", "btnClose"};
    return QString::fromLatin1(names[button]);
}

QString taskDialogLineBreaks(const QString &text)
{
    // The texts carry a line break as the two characters backslash and n; this turns each pair
    // into a real one.
    QString result = text;
    return result.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

QStringList taskDialogLines(const QString &list)
{
    QStringList lines;
    QString current;
    for (QChar c : list) {
        // Each control character ends a line, and empty pieces are skipped, so a CR LF pair does
        // not produce a blank entry. The two-character backslash-n sequence is no control
        // character and stays for splitButtonLine.
        if (c.unicode() < 32) {
            if (!current.isEmpty())
                lines << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines << current;
    // Blanks at either end of the whole list go; blanks inside a line stay.
    if (!lines.isEmpty()) {
        // Trims the front of the first line and the end of the last one. A line of blanks alone
        // becomes empty here and is removed below.
        while (!lines.first().isEmpty() && lines.first().front() == QLatin1Char(' '))
            lines.first().remove(0, 1);
        while (!lines.last().isEmpty() && lines.last().back() == QLatin1Char(' '))
            lines.last().chop(1);
        lines.removeAll(QString());
    }
    return lines;
}

// "text\\nhint" -> {text, hint with line breaks}
static std::pair<QString, QString> splitButtonLine(const QString &line)
{
    const int at = line.indexOf(QLatin1String("\\n"));
    if (at < 0)
        return {line, {}};
    // Splits at the first sequence and skips its two characters; later ones become line breaks of
    // the hint.
    return {line.left(at), taskDialogLineBreaks(line.mid(at + 2))};
}

static QString mainWindowTitle()
{
    // Takes the first main window that has a title; the display name serves when there is none.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && !w->windowTitle().isEmpty())
            return w->windowTitle();
    return QGuiApplication::applicationDisplayName();
}

static QIcon systemIcon(int kind)
{
    QStyle *style = QApplication::style();
    switch (kind) {
    case ticWarning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case ticQuestion:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case ticError:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case ticInformation:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case ticShield:
        return ShieldIcon();
    default:
        // A null icon tells the constructor to leave out the icon and its column.
        return {};
    }
}

static int footerToMainIcon(TTaskFooterIcon icon)
{
    // Translates the footer's numbering into that of the main icons, so systemIcon serves both.
    // The order must follow TTaskFooterIcon.
    static const int map[] = {ticNone, ticWarning, ticQuestion, ticError, ticInformation, ticShield};
    return map[icon];
}

// ---------------------------------------------------------------------------------------------

TSynButton::TSynButton(QWidget *parent) : QCommandLinkButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        // The dialog is looked up at the click, so the button may sit in nested panels. An answer
        // of 0 means none was set, and the click then closes nothing.
        if (auto *dlg = qobject_cast<QDialog *>(window()); dlg && m_answer != 0)
            dlg->done(m_answer);
    });
}

TSynButton *TSynButton::CreateKind(QWidget *owner, TCommonButton btn, int left, int right, int width,
                                   int height)
{
    // `right` is kept for callers that place by edges; bounds are left/top + size.
    auto *button = new TSynButton(owner);
    button->setGeometry(left, right, width, height);
    button->setText(commonButtonCaption(btn));
    button->setObjectName(commonButtonObjectName(btn));
    button->setAnswer(commonButtonAnswer(btn));
    if (btn == cbOK)
        button->setDefault(true);
    return button;
}

QPoint TSynButton::dropDownPosition() const
{
    return mapToGlobal(rect().bottomLeft());
}

void TSynButton::DoDropDown()
{
    if (m_dropDownMenu)
        m_dropDownMenu->popup(dropDownPosition());
}

// ---------------------------------------------------------------------------------------------

TTaskDialogOptions prepareTaskDialog(TTaskDialog &dlg, TTaskDialogOptions options)
{
    // Without a button the dialog would offer nothing to press, so OK is added. The custom list is
    // parsed first because a text of line breaks alone yields no button.
    if (options.CommonButtons.isEmpty() && taskDialogLines(dlg.CustomButtons).isEmpty()) {
        options.CommonButtons = {cbOK};
        if (options.DefaultButton == 0)
            options.DefaultButton = IDOK;
    }
    // Written into the caller's object, so the caption is kept for a later Execute on the same
    // object.
    if (dlg.Caption.isEmpty())
        dlg.Caption = mainWindowTitle();
    if (!options.ParentWindow)
        options.ParentWindow = QApplication::activeWindow();
    return options;
}

QLabel *TEmulatedTaskDialog::addLabel(QWidget *panel, const QString &name, const QString &text,
                                      const QFont &font, int x, int &y, int width)
{
    // Adds a wrapped text at (x, y) and moves the caller's y below it, ready for the next part.
    auto *label = new QLabel(panel);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(taskDialogLineBreaks(text));
    const QFontMetrics fm(font);
    const int measured =
        fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, label->text()).height();
    // Takes the larger of the font's measure and the label's own, so the last line is not cut.
    // With 30 and 32 the label gets 32, and y advances by 48.
    const int height = std::max(measured, label->heightForWidth(width));
    label->setGeometry(x, y, width, height);
    y += height + 16;
    return label;
}

QPushButton *TEmulatedTaskDialog::addRowButton(QWidget *panel, const QString &name, const QString &caption,
                                               int answer, int x, int &xb, int &y, int width, bool classic)
{
    // The ampersand that marks an access key is dropped, so "&Yes" is both measured and shown as
    // "Yes".
    const QString plain = QString(caption).remove(QLatin1Char('&'));
    const int wb = panel->fontMetrics().horizontalAdvance(plain) + 52;
    xb -= wb;
    // The row fills from right to left, with xb as the left edge of the last slot. At width 420, x
    // 80 and slots of 100 the edges run 320, 220, 120; the next would be 20, below 40, so that
    // button starts a new row at 320.
    if (xb < x / 2) {
        xb = width - wb;
        y += 32;
    }
    auto *button = new QPushButton(plain, panel);
    button->setObjectName(name);
    // The slot is wider than the button by 10 or 12 pixels, which makes the gap to the neighbour.
    button->setGeometry(xb, y, classic ? wb - 10 : wb - 12, classic ? 22 : 28);
    connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    // buttonForAnswer finds the button by this property; the click itself uses the captured
    // number.
    button->setProperty("answer", answer);
    m_buttons << button;
    return button;
}

TEmulatedTaskDialog::TEmulatedTaskDialog(const TTaskDialog &dlg, const TTaskDialogOptions &opt)
    : QDialog(opt.ParentWindow)
{
    setObjectName(QStringLiteral("TaskDialog"));
    setWindowTitle(dlg.Caption);
    setModal(true);

    const bool classic = opt.ClassicLook;
    const int B = classic ? 10 : 24;
    const QFont formFont = QApplication::font("QDialog");
    setFont(formFont);
    // Asked of QFontInfo because QFont::pixelSize() gives -1 for a font that was set in points.
    const int fh = QFontInfo(formFont).pixelSize();
    const QFontMetrics fm(formFont);

    const QStringList customLines = taskDialogLines(dlg.CustomButtons);
    const QStringList radioLines = taskDialogLines(dlg.RadioButtons);
    const QStringList choiceLines = taskDialogLines(dlg.ChoiceItems);
    // Decides where the custom lines go: links below the texts, or ordinary buttons in the bottom
    // row.
    const bool commandLinks = opt.Flags.contains(TDF_USE_COMMAND_LINKS) && !customLines.isEmpty();

    int W = opt.DialogWidth;
    // A width of zero or less means automatic: 480 when the instruction or content would exceed
    // 300 pixels on one line, or the custom button list is longer than 40 characters, else 420.
    if (W <= 0) {
        const bool wide = fm.horizontalAdvance(taskDialogLineBreaks(dlg.Instruction)) > 300 ||
                          fm.horizontalAdvance(taskDialogLineBreaks(dlg.Content)) > 300 ||
                          dlg.CustomButtons.size() > 40;
        W = wide ? 480 : 420;
    }

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlTaskDialog"));
    panel->setAutoFillBackground(true);
    // White like a message box under the desktop's palette; a coloured skin keeps its window colour, on
    // which check boxes and edits stand out.
    const bool skinned = !SkinManager().CurrentSkin().HasNoColours();
    panel->setBackgroundRole(classic || skinned ? QPalette::Window : QPalette::Base);

    // Main icon
    int X, Y;
    QLabel *iconLabel = nullptr;
    const QIcon mainIcon = systemIcon(opt.MainIcon);
    if (!mainIcon.isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel = new QLabel(panel);
        iconLabel->setObjectName(QStringLiteral("imgIcon"));
        iconLabel->setPixmap(mainIcon.pixmap(size, size));
        iconLabel->setGeometry(B, B, size, size);
        // Texts start right of the icon with a margin on both sides of it: a 32 pixel icon gives
        // 32 + 2 * 24 = 80 in the normal look.
        X = size + 2 * B;
        Y = B + (classic ? 8 : 0);
    } else {
        X = Y = classic ? 10 : 48;
    }

    // Texts
    QFont normalFont = formFont;
    QFont largeFont = formFont;
    if (classic) {
        largeFont.setPixelSize(fh + 2);
        largeFont.setBold(true);
    } else {
        largeFont.setPixelSize(fh + 4);
    }
    const int textWidth = W - X - 8;
    QLabel *instruction = nullptr;
    if (!dlg.Instruction.isEmpty())
        instruction =
            addLabel(panel, QStringLiteral("lblInstruction"), dlg.Instruction, largeFont, X, Y, textWidth);
    if (!dlg.Content.isEmpty())
        addLabel(panel, QStringLiteral("lblContent"), dlg.Content, normalFont, X, Y, textWidth);
    if (!dlg.ExpandedText.isEmpty())
        addLabel(panel, QStringLiteral("lblExpanded"), dlg.ExpandedText, normalFont, X, Y, textWidth);

    // Command links
    QList<QWidget *> tabChain;
    // From here on tabChain collects the controls in the order in which Tab shall visit them.
    if (commandLinks) {
        Y += 8;
        QFont linkFont = formFont;
        linkFont.setPixelSize(classic ? fh + 2 : fh + 3);
        linkFont.setBold(classic);
        for (int i = 0; i < customLines.size(); ++i) {
            const auto [text, hint] = splitButtonLine(customLines[i]);
            auto *link = new TSynButton(panel);
            link->setObjectName(QStringLiteral("cmdLink%1").arg(i));
            link->setFont(linkFont);
            link->setText(text);
            link->setToolTip(hint);
            // Links are numbered from FirstCustomButtonId by their place in the list, just like
            // custom buttons in the row, so callers read the same answers in both forms.
            link->setAnswer(FirstCustomButtonId + i);
            link->setGeometry(X, Y, W - X - (classic ? 10 : 16), 40);
            // The same number a second time: setAnswer serves the click, the property serves
            // buttonForAnswer.
            link->setProperty("answer", FirstCustomButtonId + i);
            m_buttons << link;
            tabChain << link;
            Y += 40 + 2;
        }
        Y += 24;
    }

    // Radio buttons
    if (!radioLines.isEmpty()) {
        const int height = fh + 6 + 4; // room for the indicator of our style
        for (int i = 0; i < radioLines.size(); ++i) {
            const auto [text, hint] = splitButtonLine(radioLines[i]);
            auto *radio = new QRadioButton(text, panel);
            radio->setObjectName(QStringLiteral("rbRadio%1").arg(i));
            radio->setToolTip(hint);
            radio->setGeometry(X + 16, Y, W - X - 32, height);
            // The first one is checked as a fallback. A later match with DefaultRadio takes over,
            // since radio buttons of one parent exclude each other; an unknown default leaves the
            // first.
            if (i == 0 || FirstRadioButtonId + i == opt.DefaultRadio)
                radio->setChecked(true);
            m_radios << radio;
            tabChain << radio;
            Y += height;
        }
        Y += 24;
    }

    // Choice or text input
    if (!choiceLines.isEmpty()) {
        m_choice = new QComboBox(panel);
        m_choice->setObjectName(QStringLiteral("cbChoice"));
        // With tfgQuery the list also accepts typed text; without it one of the entries has to be
        // picked.
        m_choice->setEditable(opt.Flags.contains(tfgQuery));
        m_choice->addItems(choiceLines);
        // A text that is not in the list gives -1 and no selection; an editable box then shows it
        // as typed text.
        m_choice->setCurrentIndex(choiceLines.indexOf(dlg.QueryText));
        if (m_choice->isEditable() && m_choice->currentIndex() < 0)
            m_choice->setEditText(dlg.QueryText);
        const int height = std::max(22, m_choice->sizeHint().height());
        m_choice->setGeometry(X, Y, W - X - 32, height);
        tabChain << m_choice;
        Y += height + 20;
    } else if (opt.Flags.contains(tfgQuery)) {
        m_query = new QLineEdit(dlg.QueryText, panel);
        m_query->setObjectName(QStringLiteral("edQuery"));
        if (opt.Flags.contains(tfgQueryMasked))
            m_query->setEchoMode(QLineEdit::Password);
        const int height = std::max(22, m_query->sizeHint().height());
        m_query->setGeometry(X, Y, W - X - 16, height);
        tabChain << m_query;
        Y += height + 20;
    }

    // Button row and verification box
    int XB = 0;
    const bool hasRow = !opt.CommonButtons.isEmpty() || !dlg.VerificationText.isEmpty() ||
                        (!customLines.isEmpty() && !commandLinks);
    if (hasRow) {
        Y += 16;
        // Starts at the right edge. The footer later takes a value other than 0 as the sign that a
        // row exists.
        XB = W;
        if (!commandLinks) {
            // Counted backwards because addRowButton places from the right, so the buttons read in
            // list order. Placed first, the custom ones stand to the right of the common ones.
            for (int i = int(customLines.size()) - 1; i >= 0; --i) {
                const auto [text, hint] = splitButtonLine(customLines[i]);
                QPushButton *b = addRowButton(panel, QStringLiteral("btnCustom%1").arg(i), text,
                                              FirstCustomButtonId + i, X, XB, Y, W, classic);
                b->setToolTip(hint);
            }
        }
        for (int kind = cbClose; kind >= cbOK; --kind) {
            const auto button = TCommonButton(kind);
            if (!opt.CommonButtons.contains(button))
                continue;
            QPushButton *b = addRowButton(panel, commonButtonObjectName(button), commonButtonCaption(button),
                                          commonButtonAnswer(button), X, XB, Y, W, classic);
            if (button == cbOK)
                b->setDefault(true);
        }
        // Escape (and the title bar's close) answers as Cancel, else No, else Close; a box with
        // OK alone is closed with OK.
        for (const TCommonButton button : {cbCancel, cbNo, cbClose, cbOK}) {
            // The first match wins: Yes and No give IDNO, OK and Cancel give IDCANCEL. OK with Yes
            // matches nothing and leaves 0.
            if (m_cancelAnswer == 0 && opt.CommonButtons.contains(button) &&
                (button != cbOK || opt.CommonButtons == TCommonButtons{cbOK}))
                m_cancelAnswer = commonButtonAnswer(button);
        }
        if (!dlg.VerificationText.isEmpty()) {
            m_verification = new QCheckBox(taskDialogLineBreaks(dlg.VerificationText), panel);
            m_verification->setObjectName(QStringLiteral("chkVerification"));
            m_verification->setChecked(dlg.VerificationChecked);
            // XB is now the left edge of the leftmost button in the last row. A check box that
            // does not fit before it moves to a line of its own with the full width.
            if (m_verification->sizeHint().width() + X + 16 > XB) {
                Y += 32;
                XB = W;
            }
            m_verification->setGeometry(X, Y, XB - X, std::max(24, m_verification->sizeHint().height()));
            tabChain << m_verification;
        }
        Y += 36;
    }

    // Footer
    if (!dlg.FooterText.isEmpty()) {
        if (XB != 0) {
            // While the icon still reaches below this height the line starts at the text column,
            // so it does not cut through the icon.
            const int L = (iconLabel && Y < iconLabel->geometry().bottom()) ? X : 2;
            auto *bevel = new QFrame(panel);
            bevel->setObjectName(QStringLiteral("bvlFooter"));
            bevel->setFrameShape(QFrame::HLine);
            bevel->setFrameShadow(QFrame::Sunken);
            bevel->setGeometry(L, Y, W - L - 2, 2);
        }
        Y += 16;
        int footerX = 24;
        const QIcon footerIcon = systemIcon(footerToMainIcon(opt.FooterIcon));
        if (!footerIcon.isNull()) {
            const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
            auto *img = new QLabel(panel);
            img->setObjectName(QStringLiteral("imgFooterIcon"));
            img->setPixmap(footerIcon.pixmap(size, size));
            img->setGeometry(24, Y, size, size);
            // A 16 pixel icon starts at 24 and ends at 40; 16 + 40 = 56 leaves a gap of 16 before
            // the text.
            footerX = size + 40;
        }
        addLabel(panel, QStringLiteral("lblFooter"), dlg.FooterText, normalFont, footerX, Y, W - footerX - 8);
    }

    // Row buttons are tabbed left to right, row by row.
    QList<QPushButton *> row;
    // m_buttons is in order of creation, which runs from right to left in the row. The links are
    // skipped as they are in tabChain already.
    for (QPushButton *b : m_buttons)
        if (!qobject_cast<TSynButton *>(b))
            row << b;
    std::sort(row.begin(), row.end(), [](QPushButton *a, QPushButton *b) {
        // Comparing y before x gives the reading order even when the buttons wrapped onto several
        // rows.
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (QPushButton *b : row)
        tabChain << b;
    for (int i = 1; i < tabChain.size(); ++i)
        setTabOrder(tabChain[i - 1], tabChain[i]);

    panel->setGeometry(0, 0, W, Y);
    // Y now is the sum of all parts. Children have fixed positions, so the window must not be
    // resized.
    setFixedSize(W, Y);

    // Done before the instruction gets its colour, so that colour has the last word whatever the
    // theme sets.
    ApplyThemeToControlTree(this);
    if (instruction && !classic) {
        // The skin's hot button text; without a skin colour, the desktop's link colour.
        const TColor hot = SkinManager().CurrentSkin().Options(skncButton, sknsHotTrack).TextColor;
        QPalette pal = instruction->palette();
        pal.setColor(QPalette::WindowText, hot != clNone ? TColorToQColor(hot) : pal.color(QPalette::Link));
        instruction->setPalette(pal);
    }

    // No button stands for cancelling, so the title bar loses its close button, in keeping with
    // reject(), which then does nothing.
    if (m_cancelAnswer == 0)
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                       ~Qt::WindowCloseButtonHint);

    // The focus starts on the button asked for, else on the default button, else on the first control.
    m_focusButton = buttonForAnswer(opt.DefaultButton);
    if (!m_focusButton)
        m_focusButton = buttonForAnswer(IDOK);
    // An input field takes the focus ahead of the button chosen above, so the user can type at
    // once.
    if (m_query)
        m_focusButton = m_query;
    else if (m_choice)
        m_focusButton = m_choice;
    if (!m_focusButton && !tabChain.isEmpty())
        m_focusButton = tabChain.first();
    if (m_focusButton)
        m_focusButton->setFocus(Qt::OtherFocusReason);
}

QPushButton *TEmulatedTaskDialog::buttonForAnswer(int answer) const
{
    for (QPushButton *b : m_buttons)
        if (b->property("answer").toInt() == answer)
            return b;
    return nullptr;
}

void TEmulatedTaskDialog::collectResults(TTaskDialog &dlg) const
{
    // Index and text are both returned, since the text of an editable list need not be one of its
    // entries.
    if (m_choice) {
        dlg.ChoiceResult = m_choice->currentIndex();
        dlg.QueryText = m_choice->currentText();
    } else if (m_query) {
        dlg.QueryText = m_query->text();
    }
    if (m_verification)
        dlg.VerificationChecked = m_verification->isChecked();
    // Stays 0 when the dialog has no radio buttons.
    dlg.RadioResult = 0;
    for (int i = 0; i < m_radios.size(); ++i)
        if (m_radios[i]->isChecked())
            dlg.RadioResult = FirstRadioButtonId + i;
}

void TEmulatedTaskDialog::reject()
{
    // QDialog calls this for Escape. Without a cancel answer the key is swallowed and the dialog
    // stays open.
    if (m_cancelAnswer != 0)
        done(m_cancelAnswer);
}

void TEmulatedTaskDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Unlike reject(), a close request always ends the dialog, so IDCANCEL fills in when there is
    // no cancel answer.
    done(m_cancelAnswer != 0 ? m_cancelAnswer : IDCANCEL);
}

void TEmulatedTaskDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Set again once the window is shown, after the base class has done its own handling.
    if (m_focusButton)
        m_focusButton->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------

int TTaskDialog::Execute(TCommonButtons CommonButtons, int DefaultButton, TTaskFlags Flags,
                         TTaskIcon MainIcon, TTaskFooterIcon FooterIcon, int DefaultRadio, int DialogWidth,
                         QWidget *ParentWindow, bool ForceEmulation, bool ClassicLook)
{
    Q_UNUSED(ForceEmulation) // the emulated dialog is the only one
    TTaskDialogOptions options{CommonButtons, DefaultButton, Flags,        MainIcon,   FooterIcon,
                               DefaultRadio,  DialogWidth,   ParentWindow, ClassicLook};
    // Must precede the construction: it may fill in the caption of this object, which the dialog
    // reads for its title.
    options = prepareTaskDialog(*this, options);
    TEmulatedTaskDialog dialog(*this, options);
    const int answer = runModalDialog(dialog);
    // Runs after a cancel too, so the text and check box state are overwritten in each case;
    // callers have to look at the answer before using them.
    dialog.collectResults(*this);
    return answer;
}

} // namespace qb
