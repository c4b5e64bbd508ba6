// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: its window, page tree, pages and their controls, navigation, texts and
// placement. Filling and storing the pages is in QBOptionsPages.cpp.
#include "app/QBOptionsUnit.h"

#include "app/QBOptionsWidgets.h"
#include "app/frmMapsSettings.h"
#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qb {

// The position of a name here is the page's number throughout the dialog: PageCaptions, the icons
// in pageIcon, the builders called by the constructor, the tree's root nodes and the stack all use
// the same order. Inserting or moving a page means changing each of them together, or a node opens
// the wrong page. Each name becomes its page's object name and is what showEvent compares
// OptionRequestedPage with, so renaming one also affects whoever asks for that page.
const std::array<const char *, OptionsPageCount> OptionsPageNames = {
    "tiDisplay", "tiExploration", "tiColors", "tiFileColors", "tiFileEdition", "tiThumbs", "tiDiff", "tiViewers"};

namespace {

// Used for a side whose stored value is zero or negative. Width and height are tested separately,
// so one may come from the settings and the other from here.
constexpr int DesignedWidth = 800;
constexpr int DesignedHeight = 600;
// Both the tree's fixed width and the amount by which showEvent narrows the dialog when it hides
// the tree and restoreTree widens it again. The three uses have to stay equal.
constexpr int TreeWidth = 215;

// The built-in English captions. Each goes to the tree node and to the page's window title; the
// title is the copy that gets translated, and showEvent and retranslate copy it back to the node.
const char *const PageCaptions[OptionsPageCount] = {
    "General", "File exploration", "Colors", "Files and Folders color", "File edition", "Thumbnails", "Diff",
    "Viewers"};

// The number is not checked, so the caller has to stay within 0 to OptionsPageCount - 1, as the
// constructor's loop does.
QStyle::StandardPixmap pageIcon(int page)
{
    static const QStyle::StandardPixmap icons[OptionsPageCount] = {
        QStyle::SP_ComputerIcon,       QStyle::SP_DirOpenIcon,           QStyle::SP_DesktopIcon,
        QStyle::SP_FileDialogListView, QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogContentsView,
        QStyle::SP_BrowserReload,      QStyle::SP_FileDialogInfoView};
    return icons[page];
}

// The name is the key under which rememberTexts keeps the label's text and retranslate finds the
// label again, so it must be unique in the dialog. Wrapping is decided once, from the English
// text: "Display mode" with 12 characters does not wrap, "Click on the button to configure the
// Maps Providers" with 51 does, and a later translation of another length leaves that choice as it
// was.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(text.size() > 40); // short captions stay on one line
    return label;
}

// Hands back the same pointer with its own type, so that a control can be created, named and
// assigned in one expression. A control left without a name is skipped by rememberTexts and so
// keeps whatever text it has when the language changes.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Builds the whole dialog before anything is shown, all pages included. The order matters: the
// controls exist before signals are connected to slots that use them, the placement is applied
// once the layout is complete, and the texts are remembered before they are translated. The pages
// are filled later, when pageSelected calls fillPage.
TQBOptions::TQBOptions(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("QBOptions"));
    setWindowTitle(QStringLiteral("Quillbarrow Options"));
    setModal(true);

    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    main->addLayout(body, 1);

    tvPages = named(new QTreeWidget(this), "tvPages");
    tvPages->setHeaderHidden(true);
    tvPages->setRootIsDecorated(false);
    tvPages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvPages->setFixedWidth(TreeWidth);
    tvPages->setIconSize(QSize(16, 16));
    // Nodes are appended in page order, which lets pageSelected use a node's top-level index
    // directly as the page number.
    for (int i = 0; i < OptionsPageCount; ++i) {
        auto *node = new QTreeWidgetItem(tvPages, {QLatin1String(PageCaptions[i])});
        node->setIcon(0, style()->standardIcon(pageIcon(i)));
        QFont bold = node->font(0);
        bold.setBold(true); // every page is a root node
        node->setFont(0, bold);
    }
    tvPages->expandAll();
    body->addWidget(tvPages);

    auto *right = new QVBoxLayout;
    auto *header = new QHBoxLayout;
    imgPageHeader = named(new QLabel(this), "imgPageHeader");
    imgPageHeader->setFixedSize(24, 24);
    lblPageHeader = named(new QLabel(this), "lblPageHeader");
    QFont headerFont = lblPageHeader->font();
    headerFont.setPointSize(12);
    headerFont.setBold(true);
    lblPageHeader->setFont(headerFont);
    header->addWidget(imgPageHeader);
    header->addWidget(lblPageHeader, 1);
    right->addLayout(header);

    pcPages = named(new QStackedWidget(this), "pcPages");
    // The builders create their pages without a parent; adding them to the stack below gives them
    // one, and with it an owner. Their order must match OptionsPageNames.
    QWidget *pages[OptionsPageCount] = {buildGeneralPage(),   buildExplorationPage(), buildColorsPage(),
                                        buildFileColorsPage(), buildFileEditionPage(), buildThumbsPage(),
                                        buildDiffPage(),       buildViewersPage()};
    for (int i = 0; i < OptionsPageCount; ++i) {
        pages[i]->setObjectName(QLatin1String(OptionsPageNames[i]));
        // The tab item's caption: the tree's node texts follow it (and so the language).
        pages[i]->setWindowTitle(QLatin1String(PageCaptions[i]));
        pcPages->addWidget(pages[i]);
    }
    right->addWidget(pcPages, 1);
    body->addLayout(right, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = named(new QPushButton(QStringLiteral("&OK"), this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    btnApply = named(new QPushButton(QStringLiteral("&Apply"), this), "btnApply");
    btnOK->setDefault(true);
    // The enabled state of this button doubles as the mark that something waits to be applied:
    // changed() sets it and the OK button reads it.
    btnApply->setEnabled(false);
    for (QPushButton *b : {btnOK, btnCancel, btnApply}) {
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    main->addLayout(buttons);

    // With nothing changed the Apply button is disabled, so OK closes at once without calling
    // Apply. Otherwise the dialog closes only after Apply has returned true.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnApply->isEnabled() && !Apply())
            return; // the restart question was cancelled: the dialog stays
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    // Connected after the nodes and pages have been made, because pageSelected uses the stack and
    // the header labels.
    connect(tvPages, &QTreeWidget::currentItemChanged, this, &TQBOptions::pageSelected);

    // Creation: the stored placement, kept on the desktop.
    int left = 0, top = 0, width = 0, height = 0;
    // The position and size are taken as a stored placement only if both width and height are
    // positive, which is settled before the defaults replace them. With a stored width of 0 and
    // height of 700, m_placed is false, the dialog is resized to 800 x 700 and the stored left and
    // top are not used.
    bool maximized = false;
    LoadFormPlacement(QStringLiteral("Options"), left, top, width, height, maximized);
    m_placed = width > 0 && height > 0;
    if (width <= 0)
        width = DesignedWidth;
    if (height <= 0)
        height = DesignedHeight;
    if (QGuiApplication::primaryScreen()) {
        const QRect desktop = QGuiApplication::primaryScreen()->availableVirtualGeometry();
        // The stored placement is the frame's, kept on the desktop with its title bar.
        if (m_placed)
            ApplyFrameGeometry(this, FrameOnDesktop(QRect(left, top, width, height), desktop));
        else
            resize(width, height);
    }

    ChckCentralToolBar->setChecked(CentralToolBarVisible);
    rememberApplied();
    // A default that can be replaced after construction, since the maps button looks the callback
    // up at each click.
    CallBackOpenMapsSettings = [] { ShowMapsSettings(); };
    // Has to come before translateForm: the texts are read from the controls themselves, and after
    // a translation they would be recorded as the built-in ones, leaving retranslate nothing to go
    // back to.
    rememberTexts();
    TextCatalogue::instance().translateForm(this);
}

TQBOptions::~TQBOptions() = default;

// For boxes whose state waits for Apply: the call to watch() makes each toggle enable the button.
// Boxes bound to one of the main window's actions are created directly instead, without that
// connection.
QCheckBox *TQBOptions::makeCheck(QWidget *parent, const char *name, const char *caption)
{
    auto *box = named(new QCheckBox(QLatin1String(caption), parent), name);
    watch(box);
    return box;
}

// Picks the signal that reports a new value from the control's actual type. QFontComboBox is a
// QComboBox and so takes the combo branch. A type without a branch, such as QSlider, is passed
// over silently, so a new kind of control needs a branch here or its own connection. Choosing
// another radio button reports twice, once for the button going off and once for the one going on,
// which does no harm because changed() can be repeated.
void TQBOptions::watch(QWidget *control)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        connect(box, &QCheckBox::toggled, this, &TQBOptions::changed);
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        connect(combo, &QComboBox::currentIndexChanged, this, &TQBOptions::changed);
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        connect(edit, &QLineEdit::textChanged, this, &TQBOptions::changed);
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        connect(spin, &QSpinBox::valueChanged, this, &TQBOptions::changed);
    else if (auto *picker = qobject_cast<TColourPicker *>(control))
        connect(picker, &TColourPicker::colourChanged, this, &TQBOptions::changed);
    else if (auto *radio = qobject_cast<QRadioButton *>(control))
        connect(radio, &QRadioButton::toggled, this, &TQBOptions::changed);
}

// While m_filling is not zero, values are being set by the program rather than the user, and the
// signals this causes must not enable Apply. Code that fills controls has to raise the counter and
// lower it again by the same amount, or Apply stays disabled for good.
void TQBOptions::changed()
{
    if (m_filling == 0)
        btnApply->setEnabled(true);
}

// The language and theme boxes are not passed to watch(). They are connected through activated,
// which is emitted for a choice by the user and not when code fills the list or sets the index, so
// filling them does not switch the language or theme.
QWidget *TQBOptions::buildGeneralPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(makeLabel(page, "lblLanguage", QStringLiteral("Language")), 0, 0);
    cbLanguage = named(new QComboBox(page), "cbLanguage");
    grid->addWidget(cbLanguage, 0, 1);
    grid->addWidget(makeLabel(page, "lblUpdateFrequency", QStringLiteral("Check for update frequency")), 1, 0);
    cbUpdateFrequency = named(new QComboBox(page), "cbUpdateFrequency");
    // The entries are added before watch(): the first entry put into an empty combo box moves its
    // index from -1 to 0, and that would otherwise count as a change.
    cbUpdateFrequency->addItems({QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly"),
                                 QStringLiteral("Never")});
    watch(cbUpdateFrequency);
    grid->addWidget(cbUpdateFrequency, 1, 1);
    grid->addWidget(makeLabel(page, "lblTheme", QStringLiteral("Theme")), 2, 0);
    cbTheme = named(new QComboBox(page), "cbTheme");
    grid->addWidget(cbTheme, 2, 1);
    grid->setColumnStretch(1, 1);

    // Rows 0 to 2 hold the combo boxes above. The seven check boxes take rows 3 to 9, the custom
    // font box row 10 and the font controls row 11, so the stretch ends up on row 12, which is
    // empty and takes the spare height.
    int row = 3;
    ChckCentralToolBar = makeCheck(page, "ChckCentralToolBar", "Display Central toolbar");
    chkRunOnce = makeCheck(page, "chkRunOnce", "Allow only one Instance of Quillbarrow");
    chkSysTrayMinimize = makeCheck(page, "chkSysTrayMinimize", "Put icon in System Tray when minimized");
    chkSysTrayClose = makeCheck(page, "chkSysTrayClose", "Put icon in System Tray when closed");
    chkClassicUI = makeCheck(page, "chkClassicUI", "Use Classic UI instead of Ribbon UI");
    chkNewsRSS = makeCheck(page, "chkNewsRSS", "Display RSS news from Author");
    // Bound to an action, so it is created without watch(), and retranslate gives it the action's
    // caption in place of this one.
    chkAppBarBigIcons = named(new QCheckBox(QStringLiteral("Display big icons in AppBar"), page), "chkAppBarBigIcons");
    for (QCheckBox *box : {ChckCentralToolBar, chkRunOnce, chkSysTrayMinimize, chkSysTrayClose, chkClassicUI,
                           chkNewsRSS, chkAppBarBigIcons})
        grid->addWidget(box, row++, 0, 1, 2);

    chkCustomFont = makeCheck(page, "chkCustomFont", "Use custom font (not recommended and need a restart)");
    grid->addWidget(chkCustomFont, row++, 0, 1, 2);
    auto *fontRow = new QHBoxLayout;
    fontRow->setContentsMargins(20, 0, 0, 0);
    cbFont = named(new QFontComboBox(page), "cbFont");
    watch(cbFont);
    seFontSize = named(new QSpinBox(page), "seFontSize");
    // The spin box clamps to this range, so a size of 24 set by code would show as 18. Setting the
    // range also lifts the initial value 0 to 7; watch() follows afterwards so that this step is
    // not reported as a change.
    seFontSize->setRange(7, 18);
    watch(seFontSize);
    fontRow->addWidget(cbFont, 1);
    fontRow->addWidget(seFontSize);
    grid->addLayout(fontRow, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);

    connect(cbLanguage, &QComboBox::activated, this, &TQBOptions::languageChosen);
    connect(cbTheme, &QComboBox::activated, this, &TQBOptions::themeChosen);
    // Unlike activated above, toggled is also emitted when code changes the box, so
    // customFontToggled runs during filling too whenever the state really changes.
    connect(chkCustomFont, &QCheckBox::toggled, this, &TQBOptions::customFontToggled);
    return page;
}

QWidget *TQBOptions::buildExplorationPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    chkGridLines = makeCheck(page, "chkGridLines", "Display grid lines in pane lists");
    chkPaneToolbar = makeCheck(page, "chkPaneToolbar", "Display pane toolbar");
    chk64bitsContextMenu = makeCheck(page, "chk64bitsContextMenu", "Use 64 bits context menu");
    chkSingleClick = makeCheck(page, "chkSingleClick", "Use single click to open items");
    chkUnderlineFolders = makeCheck(page, "chkUnderlineFolders", "Underline folders");
    // This box and the three after it belong to actions of the main window. They are not watched
    // here, and retranslate shows the captions of their actions.
    chkFolderTabBottom = named(new QCheckBox(QStringLiteral("Folder tabs at bottom"), page), "chkFolderTabBottom");
    chkAutoInfotip = named(new QCheckBox(QStringLiteral("Show infotip automatically"), page), "chkAutoInfotip");
    chkItemCheckBoxes = named(new QCheckBox(QStringLiteral("Item check boxes"), page), "chkItemCheckBoxes");
    chkRectangleMarquee = named(new QCheckBox(QStringLiteral("Rectangle marquee"), page), "chkRectangleMarquee");
    for (QCheckBox *box : {chkGridLines, chkPaneToolbar, chk64bitsContextMenu, chkSingleClick, chkUnderlineFolders,
                           chkFolderTabBottom, chkAutoInfotip, chkItemCheckBoxes, chkRectangleMarquee})
        v->addWidget(box);

    gbColumns = named(new QGroupBox(QStringLiteral("Additional Columns Visibility"), page), "gbColumns");
    auto *cols = new QVBoxLayout(gbColumns);
    cols->addWidget(makeLabel(gbColumns, "lblColumns",
                              QStringLiteral("Select the additional columns to show when in regular folders")));
    chkColAttributes = makeCheck(gbColumns, "chkColAttributes", "Show 'Attributes' column");
    chkColCreationDate = makeCheck(gbColumns, "chkColCreationDate", "Show 'Creation date' column");
    chkColLastAccDate = makeCheck(gbColumns, "chkColLastAccDate", "Show 'Last accessed date' column");
    for (QCheckBox *box : {chkColAttributes, chkColCreationDate, chkColLastAccDate})
        cols->addWidget(box);
    v->addWidget(gbColumns);

    // The two pane groups share the row, half each.
    auto *panes = new QHBoxLayout;
    // The combo box is passed as a reference to a pointer, so the lambda sets the member itself,
    // cbDisplayModeLeft or cbDisplayModeRight. The lambda captures locals by reference and is used
    // only while this function runs.
    auto makePane = [&](const char *name, const char *caption, const char *comboName, QComboBox *&combo) {
        auto *group = named(new QGroupBox(QLatin1String(caption), page), name);
        auto *g = new QVBoxLayout(group);
        // Wrapping one side in string_view compares the characters; comparing two const char
        // pointers would compare addresses.
        g->addWidget(makeLabel(group, name == std::string_view("gbLeftPane") ? "lblDisplayModeLeft" : "lblDisplayModeRight",
                               QStringLiteral("Display mode")));
        combo = named(new QComboBox(group), comboName);
        watch(combo);
        g->addWidget(combo);
        panes->addWidget(group, 1);
        return group;
    };
    gbLeftPane = makePane("gbLeftPane", "Left Pane", "cbDisplayModeLeft", cbDisplayModeLeft);
    gbRightPane = makePane("gbRightPane", "Right Pane", "cbDisplayModeRight", cbDisplayModeRight);
    v->addLayout(panes);
    v->addStretch(1);
    return page;
}

// Each colour gets an editable picker for the user's choice and, next to it, a disabled one
// showing the system colour. Every change of an editable picker goes to changed() and to
// updatePreview; the first ignores changes made while filling, the second does not, so the preview
// follows values set by code as well.
QWidget *TQBOptions::buildColorsPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *radios = new QHBoxLayout;
    rbSystemColors = named(new QRadioButton(QStringLiteral("System"), page), "rbSystemColors");
    rbUserColors = named(new QRadioButton(QStringLiteral("User"), page), "rbUserColors");
    rbImmersiveColors = named(new QRadioButton(QStringLiteral("Immersive"), page), "rbImmersiveColors");
    for (QRadioButton *rb : {rbSystemColors, rbUserColors, rbImmersiveColors}) {
        radios->addWidget(rb);
        // Connected to clicked rather than toggled, so that selecting a button from code while the
        // page is filled does not run colourSourceClicked.
        connect(rb, &QRadioButton::clicked, this, &TQBOptions::colourSourceClicked);
    }
    radios->addStretch(1);
    v->addLayout(radios);

    // This table and the three below are read with the same index, which also numbers
    // ColourPickers and SystemSamples. A colour has to keep its position in all of them.
    static const char *const captions[8] = {"List background", "Normal item", "Selected item",
                                            "Selected item background", "Focused item", "Focused item background",
                                            "Compressed item (NTFS)", "Odd lines"};
    static const char *const names[8] = {"cpBackground", "cpText", "cpSelection", "cpBackgrSelection",
                                         "cpCurrText", "cpCurrBckGrText", "cpCompressed", "cpOdd"};
    static const char *const labels[8] = {"lblBackground", "lblText", "lblSelection", "lblBackgrSelection",
                                          "lblCurrText", "lblCurrBckGrText", "lblCompressed", "chkOddLines"};
    static const TColor systemColours[8] = {clWindow,           clWindowText,        TColor(0xFF00000E),
                                            clHighlight,        TColor(0xFF00000E),  TColor(0xFF00001D),
                                            clWindowText,       clWindow};
    auto *grid = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        // Fills two blocks of four rows, three columns each. For i = 5 the row is 1 and the column
        // 3, so the label goes to column 3, the picker to column 4 and the system sample to column
        // 5.
        const int row = i % 4, col = (i / 4) * 3;
        // The last colour can be switched off, so a check box stands where the others have a
        // label, and its name in the labels table is that of the box.
        if (i == 7) {
            chkOddLines = makeCheck(page, labels[i], captions[i]);
            grid->addWidget(chkOddLines, row, col);
            connect(chkOddLines, &QCheckBox::toggled, this, [this] {
                updateColourPickers();
                updatePreview();
            });
        } else {
            grid->addWidget(makeLabel(page, labels[i], QLatin1String(captions[i])), row, col);
        }
        ColourPickers[i] = named(new TColourPicker(page), names[i]);
        watch(ColourPickers[i]);
        connect(ColourPickers[i], &TColourPicker::colourChanged, this, &TQBOptions::updatePreview);
        // A sample is for display and is neither watched nor connected to the preview. The suffix
        // keeps its name apart from the editable picker's: cpText has cpTextSystem beside it,
        // which matters because retranslate finds controls by name.
        SystemSamples[i] = new TColourPicker(page);
        SystemSamples[i]->setObjectName(QLatin1String(names[i]) + QStringLiteral("System"));
        SystemSamples[i]->setColour(systemColours[i]);
        SystemSamples[i]->setEnabled(false);
        grid->addWidget(ColourPickers[i], row, col + 1);
        grid->addWidget(SystemSamples[i], row, col + 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);
    chkSelectedBold = makeCheck(page, "chkSelectedBold", "Selected items in bold text");
    connect(chkSelectedBold, &QCheckBox::toggled, this, &TQBOptions::updatePreview);
    v->addWidget(chkSelectedBold);
    ColourPreview = named(new TColourPreview(page), "ColourPreview");
    ColourPreview->rowTexts = {QStringLiteral("Compressed item (NTFS)"), QStringLiteral("Selected item"),
                               QStringLiteral("Selected item"), QStringLiteral("Focused item"),
                               QStringLiteral("Normal item"), QStringLiteral("Normal item")};
    v->addWidget(ColourPreview);
    v->addStretch(1);
    return page;
}

// Builds the list display settings and the editor for colour rules. The mask field and its picker
// are a draft for the next rule and are not watched: typing a mask changes no setting until the
// Add button calls addFileColor.
QWidget *TQBOptions::buildFileColorsPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    top->addWidget(makeLabel(page, "lblSizeFormat", QStringLiteral("Size format")));
    cbSizeFormat = named(new QComboBox(page), "cbSizeFormat");
    cbSizeFormat->addItems({QStringLiteral("Bytes"), QStringLiteral("KiloBytes"), QStringLiteral("MegaBytes"),
                            QStringLiteral("GigaBytes"), QStringLiteral("TeraBytes"), QStringLiteral("Dynamic")});
    watch(cbSizeFormat);
    top->addWidget(cbSizeFormat);
    top->addStretch(1);
    v->addLayout(top);
    chkAlternateNames = makeCheck(page, "chkAlternateNames", "Display alternative names (MSDOS 8.3 names)");
    chkShowHidden = makeCheck(page, "chkShowHidden", "Show hidden and system items");
    chkSortFolders = makeCheck(page, "chkSortFolders", "Sort folders");
    chkLogicalOrder = makeCheck(page, "chkLogicalOrder", "Sort with Logical Order");
    chkColorize = makeCheck(page, "chkColorize", "Colorize items following given masks");
    chkZipNamesLocale = makeCheck(page, "chkZipNamesLocale",
                                  "Read zip names made without UTF-8 in the system's locale (else as DOS names)");
    // The order here is the order on the page, not that of creation: chkColorize comes last so
    // that it stands directly above the mask controls it switches.
    for (QCheckBox *box :
         {chkAlternateNames, chkShowHidden, chkSortFolders, chkLogicalOrder, chkZipNamesLocale, chkColorize})
        v->addWidget(box);
    // In addition to the watch made by makeCheck. The clicked signal limits alternateNamesToggled
    // to the user's own clicks, leaving out changes made by filling.
    connect(chkAlternateNames, &QCheckBox::clicked, this, &TQBOptions::alternateNamesToggled);

    lblFileColorMasks = makeLabel(page, "lblFileColorMasks",
                                  QStringLiteral("Insert masks below. Separate them with semicolons if there are "
                                                 "more than one. Then select the color and finally press the "
                                                 "'Add' button."));
    v->addWidget(lblFileColorMasks);
    auto *add = new QHBoxLayout;
    edtFileColorMask = named(new QLineEdit(page), "edtFileColorMask");
    cpFileColor = named(new TColourPicker(page), "cpFileColor");
    btnAddFileColor = named(new QPushButton(QStringLiteral("Add"), page), "btnAddFileColor");
    add->addWidget(edtFileColorMask, 1);
    add->addWidget(cpFileColor);
    add->addWidget(btnAddFileColor);
    v->addLayout(add);
    lbFileColors = named(new QListWidget(page), "lbFileColors");
    v->addWidget(lbFileColors, 1);

    // One small editor serves all rows of the list: it reports the hovered row to
    // fileColorRowHovered, and its picker and delete button act on the rule numbered
    // m_hoveredFileColor.
    FileColorEditor = named(new TRowHoverEditor(lbFileColors, 0), "FileColorEditor");
    auto *h = new QHBoxLayout(FileColorEditor);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    cpRuleColor = named(new TColourPicker(FileColorEditor), "cpRuleColor");
    btnDeleteRule = named(new QToolButton(FileColorEditor), "btnDeleteRule");
    btnDeleteRule->setText(QStringLiteral("✘"));
    h->addWidget(cpRuleColor);
    h->addWidget(btnDeleteRule);
    FileColorEditor->rowHovered = [this](int row) { fileColorRowHovered(row); };

    // Reacts to toggled, so the mask controls follow the box when code changes it as well as when
    // the user does. The rules stay in the list while it is disabled.
    connect(chkColorize, &QCheckBox::toggled, this, [this](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *>{edtFileColorMask, cpFileColor, btnAddFileColor, lbFileColors})
            w->setEnabled(on);
    });
    connect(btnAddFileColor, &QPushButton::clicked, this, &TQBOptions::addFileColor);
    // The mask being typed is shown in the chosen colour, as a sample of what the rule will look
    // like.
    connect(cpFileColor, &TColourPicker::colourChanged, this, [this] {
        QPalette pal = edtFileColorMask->palette();
        pal.setColor(QPalette::Text, cpFileColor->qcolour());
        edtFileColorMask->setPalette(pal);
    });
    connect(cpRuleColor, &TColourPicker::colourChanged, this, [this](TColor colour) {
        // Row n of the list stands for FileColors[n], so one index serves both, and anything that
        // adds, removes or moves a rule must do it in both. The test skips the update when no row
        // is hovered or the number lies past the end.
        if (m_hoveredFileColor >= 0 && m_hoveredFileColor < FileColors.size()) {
            FileColors[m_hoveredFileColor].FileColor = colour;
            lbFileColors->item(m_hoveredFileColor)->setForeground(TColorToQColor(colour));
        }
    });
    connect(btnDeleteRule, &QToolButton::clicked, this, &TQBOptions::removeHoveredFileColor);
    connect(lbFileColors, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { fileColorDoubleClicked(lbFileColors->row(item)); });
    return page;
}

// The default editor is a setting and is watched. The masks and command fields are drafts for a
// new row and are not; they count once addEditor runs.
QWidget *TQBOptions::buildFileEditionPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->addWidget(makeLabel(page, "lblDefaultEditor", QStringLiteral("Default file editor")));
    auto *def = new QHBoxLayout;
    edtDefaultEditor = named(new QLineEdit(page), "edtDefaultEditor");
    watch(edtDefaultEditor);
    btnBrowseDefaultEditor = named(new QPushButton(QStringLiteral("..."), page), "btnBrowseDefaultEditor");
    btnBrowseDefaultEditor->setFixedWidth(36);
    def->addWidget(edtDefaultEditor, 1);
    def->addWidget(btnBrowseDefaultEditor);
    v->addLayout(def);

    v->addWidget(makeLabel(page, "lblEditorMasks",
                           QStringLiteral("Custom file masks (separated by semicolons. Example: *.txt;*.ini)")));
    edtEditorMasks = named(new QLineEdit(page), "edtEditorMasks");
    v->addWidget(edtEditorMasks);
    v->addWidget(makeLabel(page, "lblEditorCommand",
                           QStringLiteral("Custom editor command (%1, if present, represents the file to be edited)")));
    auto *cmd = new QHBoxLayout;
    edtEditorCommand = named(new QLineEdit(page), "edtEditorCommand");
    btnBrowseEditor = named(new QPushButton(QStringLiteral("..."), page), "btnBrowseEditor");
    btnBrowseEditor->setFixedWidth(36);
    btnAddEditor = named(new QPushButton(QStringLiteral("Add"), page), "btnAddEditor");
    cmd->addWidget(edtEditorCommand, 1);
    cmd->addWidget(btnBrowseEditor);
    cmd->addWidget(btnAddEditor);
    v->addLayout(cmd);

    auto *list = new QHBoxLayout;
    lvEditors = named(new QTreeWidget(page), "lvEditors");
    lvEditors->setColumnCount(2);
    lvEditors->setHeaderLabels({QStringLiteral("Masks"), QStringLiteral("Editor command")});
    lvEditors->setRootIsDecorated(false);
    lvEditors->header()->resizeSection(0, 160);
    list->addWidget(lvEditors, 1);
    auto *arrows = new QVBoxLayout;
    btnEditorUp = named(new QToolButton(page), "btnEditorUp");
    btnEditorUp->setText(QStringLiteral("▲"));
    btnEditorDown = named(new QToolButton(page), "btnEditorDown");
    btnEditorDown->setText(QStringLiteral("▼"));
    btnEditorDelete = named(new QToolButton(page), "btnEditorDelete");
    btnEditorDelete->setText(QStringLiteral("✘"));
    for (QToolButton *b : {btnEditorUp, btnEditorDown, btnEditorDelete}) {
        b->setFixedSize(28, 28);
        arrows->addWidget(b);
    }
    arrows->addStretch(1);
    list->addLayout(arrows);
    v->addLayout(list, 1);

    // The same method serves both browse buttons and is told which field to work on. A new program
    // in edtDefaultEditor enables Apply through its watched text, while one in edtEditorCommand
    // remains part of the draft.
    connect(btnBrowseDefaultEditor, &QPushButton::clicked, this, [this] { browseProgram(edtDefaultEditor); });
    connect(btnBrowseEditor, &QPushButton::clicked, this, [this] { browseProgram(edtEditorCommand); });
    connect(btnAddEditor, &QPushButton::clicked, this, &TQBOptions::addEditor);
    // Row numbers grow downwards, so -1 moves the selected editor up and 1 moves it down.
    connect(btnEditorUp, &QToolButton::clicked, this, [this] { moveEditor(-1); });
    connect(btnEditorDown, &QToolButton::clicked, this, [this] { moveEditor(1); });
    connect(btnEditorDelete, &QToolButton::clicked, this, &TQBOptions::deleteEditor);
    connect(lvEditors, &QTreeWidget::itemDoubleClicked, this, &TQBOptions::editorDoubleClicked);
    return page;
}

// The slider reports through thumbSizeMoved instead of watch(), which has no branch for sliders.
// Its range is set before the connection is made: that step raises the value from 0 to 50 and
// emits valueChanged while the value label and the preview do not exist yet.
QWidget *TQBOptions::buildThumbsPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->addWidget(makeLabel(page, "lblThumbSize", QStringLiteral("Size of the thumbnails")));
    auto *row = new QHBoxLayout;
    tbThumbSize = named(new QSlider(Qt::Horizontal, page), "tbThumbSize");
    tbThumbSize->setRange(50, 300);
    lblThumbSizeValue = named(new QLabel(page), "lblThumbSizeValue");
    // Room for four digits, while the largest value, 300, has three. The slider therefore keeps
    // its length when the number goes from 99 to 100.
    lblThumbSizeValue->setMinimumWidth(lblThumbSizeValue->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    row->addWidget(tbThumbSize, 1);
    row->addWidget(lblThumbSizeValue);
    v->addLayout(row);
    pnlThumbPreview = named(new TThumbPreview(page), "pnlThumbPreview");
    v->addWidget(pnlThumbPreview);

    auto *group = named(new QGroupBox(QStringLiteral("System thumbnails"), page), "rgSystemThumbs");
    auto *g = new QVBoxLayout(group);
    rbThumbsFirst = named(new QRadioButton(QStringLiteral("Always try to get system thumbnails first"), group), "rbThumbsFirst");
    rbThumbsFallback = named(new QRadioButton(QStringLiteral("Use system thumbnails if internal fails"), group), "rbThumbsFallback");
    rbThumbsNever = named(new QRadioButton(QStringLiteral("Never use system thumbnails"), group), "rbThumbsNever");
    // Sharing the group box as parent is what makes these three buttons exclude one another; radio
    // buttons with another parent are not affected.
    for (QRadioButton *rb : {rbThumbsFirst, rbThumbsFallback, rbThumbsNever}) {
        g->addWidget(rb);
        watch(rb);
    }
    v->addWidget(group);
    chkThumbInInfotip = makeCheck(page, "chkThumbInInfotip", "Show thumbnail in infotips");
    v->addWidget(chkThumbInInfotip);
    v->addStretch(1);
    connect(tbThumbSize, &QSlider::valueChanged, this, &TQBOptions::thumbSizeMoved);
    return page;
}

QWidget *TQBOptions::buildDiffPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *group = named(new QGroupBox(QStringLiteral("Diff colors"), page), "gbDiffColors");
    auto *g = new QGridLayout(group);
    g->addWidget(makeLabel(group, "lblColorMissing", QStringLiteral("Color for missing elements")), 0, 0);
    cpColorMissing = named(new TColourPicker(group), "cpColorMissing");
    g->addWidget(cpColorMissing, 0, 1);
    g->addWidget(makeLabel(group, "lblColorModified", QStringLiteral("Color for modified elements")), 1, 0);
    cpColorModified = named(new TColourPicker(group), "cpColorModified");
    g->addWidget(cpColorModified, 1, 1);
    g->setColumnStretch(0, 1);
    watch(cpColorMissing);
    watch(cpColorModified);
    v->addWidget(group);

    chkExternalDiff = makeCheck(page, "chkExternalDiff", "Use an external diff tool");
    v->addWidget(chkExternalDiff);
    lblExternalDiffTool = makeLabel(page, "lblExternalDiffTool",
                                    QStringLiteral("Select the external tool you want to use in the editbox below"));
    v->addWidget(lblExternalDiffTool);
    auto *tool = new QHBoxLayout;
    edtExternalDiffTool = named(new QLineEdit(page), "edtExternalDiffTool");
    watch(edtExternalDiffTool);
    btnBrowseDiffTool = named(new QPushButton(QStringLiteral("..."), page), "btnBrowseDiffTool");
    btnBrowseDiffTool->setFixedWidth(36);
    tool->addWidget(edtExternalDiffTool, 1);
    tool->addWidget(btnBrowseDiffTool);
    v->addLayout(tool);
    // The %1 and %2 are shown to the user as they stand. The text must not be passed through
    // QString::arg, which would replace them.
    lblExternalDiffParams = makeLabel(
        page, "lblExternalDiffParams",
        QStringLiteral("In the below editbox, define the command line parameters of the external tool.\n"
                       "Example: /switch1 %1 /switch2 %2.\n"
                       " - %1 refers to the item to compare from the focused panel.\n"
                       " - %2 is the item from the opposite panel.\n"
                       "If left empty, Quillbarrow will use \"%1 %2\" by default without additional parameters."));
    v->addWidget(lblExternalDiffParams);
    edtExternalDiffParams = named(new QLineEdit(page), "edtExternalDiffParams");
    watch(edtExternalDiffParams);
    v->addWidget(edtExternalDiffParams);
    v->addStretch(1);
    // As toggled is emitted for changes by code too, externalDiffToggled also runs when filling
    // the page changes the box.
    connect(chkExternalDiff, &QCheckBox::toggled, this, &TQBOptions::externalDiffToggled);
    connect(btnBrowseDiffTool, &QPushButton::clicked, this, [this] { browseProgram(edtExternalDiffTool); });
    return page;
}

// The forced modes are kept in the tree's rows themselves, the mode's number as data and its name
// as text in column 1. The tree is not watched, so code that edits a row directly has to call
// changed() on its own.
QWidget *TQBOptions::buildViewersPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *group = named(new QGroupBox(QStringLiteral("Force View Modes"), page), "gbForceViewModes");
    auto *g = new QVBoxLayout(group);
    g->addWidget(makeLabel(group, "lblForcedModes",
                           QStringLiteral("Insert masks below. Separate them with semicolons if there are more "
                                          "than one. Then select the View Mode and finally press the 'Add' button.")));
    auto *add = new QHBoxLayout;
    edtForcedMasks = named(new QLineEdit(group), "edtForcedMasks");
    cbForcedMode = named(new QComboBox(group), "cbForcedMode");
    btnAddForcedMode = named(new QPushButton(QStringLiteral("Add"), group), "btnAddForcedMode");
    add->addWidget(edtForcedMasks, 1);
    add->addWidget(cbForcedMode);
    add->addWidget(btnAddForcedMode);
    g->addLayout(add);
    lvForcedModes = named(new QTreeWidget(group), "lvForcedModes");
    lvForcedModes->setColumnCount(2);
    lvForcedModes->setHeaderLabels({QStringLiteral("Masks"), QStringLiteral("View mode")});
    lvForcedModes->setRootIsDecorated(false);
    lvForcedModes->header()->resizeSection(0, 240);
    g->addWidget(lvForcedModes, 1);
    v->addWidget(group, 1);

    // Works like the editor of the colour rules: one set of controls moves to the hovered row, and
    // they act on the row numbered m_hoveredForcedMode.
    ForcedModeEditor = named(new TRowHoverEditor(lvForcedModes, 1), "ForcedModeEditor");
    auto *h = new QHBoxLayout(ForcedModeEditor);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    cbRowMode = named(new QComboBox(ForcedModeEditor), "cbRowMode");
    btnDeleteForcedMode = named(new QToolButton(ForcedModeEditor), "btnDeleteForcedMode");
    btnDeleteForcedMode->setText(QStringLiteral("✘"));
    h->addWidget(cbRowMode, 1);
    h->addWidget(btnDeleteForcedMode);
    ForcedModeEditor->rowHovered = [this](int row) { forcedModeRowHovered(row); };

    auto *pdf = named(new QGroupBox(QStringLiteral("SumatraPDF"), page), "gbSumatraPDF");
    auto *p = new QHBoxLayout(pdf);
    p->addWidget(makeLabel(pdf, "lblPdfDisplayMode", QStringLiteral("Default display mode")));
    cbPdfDisplayMode = named(new QComboBox(pdf), "cbPdfDisplayMode");
    // Added before watch(), so that the index going from -1 to 0 with the first entry is not taken
    // for a change.
    cbPdfDisplayMode->addItems({QStringLiteral("Automatic"), QStringLiteral("Single page"), QStringLiteral("Facing"),
                                QStringLiteral("Book view"), QStringLiteral("Continuous"),
                                QStringLiteral("Continuous facing"), QStringLiteral("Continuous book view")});
    watch(cbPdfDisplayMode);
    p->addWidget(cbPdfDisplayMode, 1);
    v->addWidget(pdf);

    auto *maps = named(new QGroupBox(QStringLiteral("Maps"), page), "gbMaps");
    auto *m = new QHBoxLayout(maps);
    m->addWidget(makeLabel(maps, "lblMaps", QStringLiteral("Click on the button to configure the Maps Providers")), 1);
    btnMapsSettings = named(new QPushButton(QStringLiteral("Open maps settings..."), maps), "btnMapsSettings");
    m->addWidget(btnMapsSettings);
    v->addWidget(maps);

    connect(btnAddForcedMode, &QPushButton::clicked, this, &TQBOptions::addForcedMode);
    connect(lvForcedModes, &QTreeWidget::itemDoubleClicked, this, &TQBOptions::forcedModeDoubleClicked);
    connect(cbPdfDisplayMode, &QComboBox::activated, this, &TQBOptions::pdfModeChosen);
    connect(cbRowMode, &QComboBox::activated, this, [this](int mode) {
        // topLevelItem returns null for a number outside the list, so a choice made when no row is
        // hovered does nothing. The combo box index is itself the mode's number: picking the third
        // entry stores 2 and shows modeName(2), so the entries of cbRowMode must stay in mode
        // order.
        if (QTreeWidgetItem *item = lvForcedModes->topLevelItem(m_hoveredForcedMode)) {
            item->setData(1, Qt::UserRole, mode);
            item->setText(1, modeName(mode));
            changed();
        }
    });
    connect(btnDeleteForcedMode, &QToolButton::clicked, this, [this] {
        // Taking the item out of the tree passes ownership to this code, hence the delete. For a
        // number outside the list the result is null and deleting it has no effect. The editor is
        // hidden afterwards because the row it belonged to is gone.
        delete lvForcedModes->takeTopLevelItem(m_hoveredForcedMode);
        ForcedModeEditor->hideEditor();
        changed();
    });
    connect(btnMapsSettings, &QPushButton::clicked, this, [this] {
        if (CallBackOpenMapsSettings)
            CallBackOpenMapsSettings();
    });
    return page;
}

// ---- Navigation, show and close ----

int TQBOptions::CurrentPage() const
{
    return pcPages->currentIndex();
}

// A number outside the pages is ignored and the current page stays. Setting the current item
// already triggers pageSelected through the signal, but not when that node was current before; the
// direct call covers that case. pageSelected can therefore run twice for one selection.
void TQBOptions::SelectPage(int index)
{
    if (index < 0 || index >= OptionsPageCount)
        return;
    tvPages->setCurrentItem(tvPages->topLevelItem(index));
    pageSelected();
}

// The single place where the header, the stack and the page's contents are brought in line with
// the tree's current node. It works with the tree hidden as well, since the current item does not
// depend on visibility. It runs on every visit and again from showEvent, so fillPage has to bear
// being called repeatedly for the same page.
void TQBOptions::pageSelected()
{
    QTreeWidgetItem *node = tvPages->currentItem();
    if (!node)
        return;
    const int index = tvPages->indexOfTopLevelItem(node);
    imgPageHeader->setPixmap(node->icon(0).pixmap(24, 24));
    lblPageHeader->setText(node->text(0));
    pcPages->setCurrentIndex(index);
    fillPage(index);
}

// Called from showEvent after ApplyThemeToControlTree, so that these more specific colours are set
// on top of the general theme.
void TQBOptions::themeTree()
{
    // The selected node in the skin's focused colours.
    QPalette pal = tvPages->palette();
    // Both groups are set so that the selected node keeps its colours when another window becomes
    // active.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, GetSkinRoleQColor(5));
        pal.setColor(group, QPalette::HighlightedText, GetSkinRoleQColor(4));
    }
    tvPages->setPalette(pal);
    // The lists' headers in the skin's colours.
    for (QTreeWidget *list : {lvEditors, lvForcedModes}) {
        QPalette header = list->header()->palette();
        // Which of these roles paints a header depends on the widget style, so background and text
        // are each set under both names.
        header.setColor(QPalette::Button, GetSkinRoleQColor(11, true));
        header.setColor(QPalette::Window, GetSkinRoleQColor(11, true));
        header.setColor(QPalette::ButtonText, GetSkinRoleQColor(0, true));
        header.setColor(QPalette::WindowText, GetSkinRoleQColor(0, true));
        list->header()->setPalette(header);
    }
}

// Runs on each show, not just the first, so its steps have to stand repetition. It applies the
// theme, opens either the requested page alone or the full dialog, takes over the translated
// captions and finally records the geometry that done() compares with.
void TQBOptions::showEvent(QShowEvent *event)
{
    ApplyThemeToControlTree(this);
    themeTree();
    // Stays -1 for an empty or unknown name, and the dialog then opens with its tree as usual.
    int requested = -1;
    for (int i = 0; i < OptionsPageCount; ++i)
        if (OptionRequestedPage == QLatin1String(OptionsPageNames[i]))
            requested = i;
    if (requested >= 0) {
        tvPages->hide();
        m_treeHidden = true;
        // Read before the resize, because restoreTree gives exactly this width back.
        m_widthWithTree = width();
        layout()->activate(); // the minimum width without the tree
        resize(width() - TreeWidth, height());
        // Read back after the resize, because the page's minimum width may stop it early. From 800
        // the request is 800 - 215 = 585; if the page needs 640, then 640 is kept here, and
        // restoreTree recognises an untouched width by it.
        m_narrowedWidth = width();
        // A request serves one opening; left in place, it would hide the tree again the next time.
        OptionRequestedPage.clear();
        SelectPage(requested);
    } else if (!tvPages->isHidden()) {
        tvPages->setFocus();
        // The first page is chosen only if none is current, so a page selected before the show, or
        // during an earlier one, is kept.
        if (!tvPages->currentItem())
            SelectPage(0);
    }
    // Tree nodes are not QObjects and have no object name, so they still carry the built-in
    // captions after the constructor's translateForm. They take the page titles here.
    for (int i = 0; i < OptionsPageCount; ++i)
        tvPages->topLevelItem(i)->setText(0, pcPages->widget(i)->windowTitle());
    // Needed after the captions above were updated, since the header shows the node's text.
    pageSelected();
    // Filling ends with the first show: values set between construction and this point, such as
    // those from PrepareOptions, leave Apply disabled. The flag keeps a later show from lowering
    // the counter again, which would take it below zero, and changed() enables Apply only at
    // exactly zero.
    if (!m_shownOnce) {
        m_shownOnce = true;
        --m_filling;
    }
    QDialog::showEvent(event);
    // The starting point for deciding whether the user moved or resized the dialog. The time is
    // kept with it so that moveEvent and resizeEvent can still correct this geometry shortly
    // afterwards.
    m_openedGeometry = geometry();
    m_shownAt = QDateTime::currentMSecsSinceEpoch();
}

// The window manager places and sizes a new window shortly after it is shown: that is where the
// dialog opened, not a move by the user.
constexpr qint64 WindowManagerPlacementMs = 500;

// A move 120 ms after the show becomes part of the opening geometry; one at 700 ms leaves that
// geometry alone, so done() sees a difference and saves the placement.
void TQBOptions::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    if (QDateTime::currentMSecsSinceEpoch() - m_shownAt < WindowManagerPlacementMs)
        m_openedGeometry = geometry();
}

void TQBOptions::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Spontaneous events come from the window system. A resize made by the dialog's own code is
    // not, and does not shift the starting point.
    if (QDateTime::currentMSecsSinceEpoch() - m_shownAt < WindowManagerPlacementMs && event->spontaneous())
        m_openedGeometry = geometry();
}

// Undoes the narrowing made by showEvent for a requested page. It does nothing when the tree was
// not hidden, so done() can call it in every case.
void TQBOptions::restoreTree()
{
    if (!m_treeHidden)
        return;
    // Hidden first, so that the dialog is not seen growing while it closes.
    hide();
    // Widened back by the tree's width; untouched since, it gets exactly its width back (a page
    // that did not let it narrow that much would otherwise leave it wider each time).
    resize(width() == m_narrowedWidth ? m_widthWithTree : width() + TreeWidth, height());
    tvPages->show();
    m_treeHidden = false;
}

// OK, Cancel, Escape and the window's close button all end here, because QDialog's accept and
// reject both call done. The steps depend on their order: pending changes are undone first, the
// move is judged before the tree returns, and the base class finishes last.
void TQBOptions::done(int result)
{
    // Cancel (or Escape) takes back what acted at once since the last apply, so that the screen
    // shows the settings that hold and a later save never writes what was cancelled.
    if (result != QDialog::Accepted)
        undoUnapplied();
    // Has to be read before restoreTree, whose resize would look like one made by the user.
    const bool moved = geometry() != m_openedGeometry;
    // Before the placement is saved, so that the stored width is that of the dialog with its tree
    // and not the narrowed one.
    restoreTree();
    // The placement is written only when the user moved or resized the dialog, so that opening
    // and closing it leaves the settings file as it was.
    if (moved && windowHandle())
        SaveFormPlacement(QStringLiteral("Options"), this);
    QDialog::done(result);
}

int TQBOptions::ShowModal()
{
    return runModalDialog(*this);
}

// ---- Texts ----

void TQBOptions::rememberTexts()
{
    // Keeps one text per object name, taken from the property that shows it: the title of a group
    // box, the window title of the form or of a page in the stack, the text of a button or label.
    // retranslate makes the same distinctions when it writes the texts back, so a new kind of
    // control has to be handled in both.
    const auto remember = [this](QObject *o) {
        const QString name = o->objectName();
        // Without a name the object could not be found again.
        if (name.isEmpty())
            return;
        QVariant text;
        if (auto *group = qobject_cast<QGroupBox *>(o))
            text = group->title();
        else if (auto *w = qobject_cast<QWidget *>(o); w && (w->isWindow() || qobject_cast<QStackedWidget *>(w->parentWidget())))
            text = w->windowTitle();
        else if (qobject_cast<QAbstractButton *>(o) || qobject_cast<QLabel *>(o))
            text = o->property("text");
        // Empty texts are left out, so labels filled at run time, such as lblPageHeader, are not
        // emptied by a later retranslation.
        if (text.isValid() && !text.toString().isEmpty())
            m_englishTexts.insert(name, text.toString());
    };
    // findChildren returns descendants only, so the dialog itself is remembered separately.
    remember(this);
    for (QObject *child : findChildren<QObject *>())
        remember(child);
}

// Starting from the built-in texts matters when one translation follows another: a caption the new
// language lacks then appears in English and not in the language before it. Page titles are set
// first, then the nodes are copied from them, then the header from the current node.
void TQBOptions::retranslate()
{
    // Back to the built-in texts, then the active language's (which may leave some as they are).
    for (auto it = m_englishTexts.cbegin(); it != m_englishTexts.cend(); ++it) {
        // The dialog's own name needs its own case, since findChild searches below the object it
        // is called on.
        QObject *o = it.key() == objectName() ? this : findChild<QObject *>(it.key());
        if (!o)
            continue;
        if (auto *group = qobject_cast<QGroupBox *>(o))
            group->setTitle(it.value());
        else if (auto *w = qobject_cast<QWidget *>(o); w && (w->isWindow() || qobject_cast<QStackedWidget *>(w->parentWidget())))
            w->setWindowTitle(it.value());
        else
            o->setProperty("text", it.value());
    }
    TextCatalogue::instance().translateForm(this);
    // A box bound to an action shows the action's caption.
    const std::pair<QCheckBox *, QAction *> bound[] = {
        {chkAppBarBigIcons, ActDisplayAppBarWithBigIcons}, {chkFolderTabBottom, ActFolderTabBottom},
        {chkAutoInfotip, ActLVAutoShowInfotip},             {chkItemCheckBoxes, ActLVCheckBoxes},
        {chkRectangleMarquee, ActLVRectangleMarquee}};
    // Done after the translation, so that the action's caption wins. A box keeps its translated
    // text when its action is null or has an empty caption; the actions are assigned by
    // PrepareOptions, after the constructor has run.
    for (const auto &[box, action] : bound)
        if (action && !action->text().isEmpty())
            box->setText(action->text());
    // A tab's caption is its "Caption" in the language file, the tree's nodes follow.
    for (int i = 0; i < OptionsPageCount; ++i)
        tvPages->topLevelItem(i)->setText(0, pcPages->widget(i)->windowTitle());
    if (tvPages->currentItem())
        lblPageHeader->setText(tvPages->currentItem()->text(0));
    // Turns the layout round when the new language reads in the other direction, and back again.
    setLayoutDirection(CatalogueLayoutDirection());
}

// Qt delivers this event when the application's language changes. The titles and the layout
// direction set by retranslate cause change events of other types, so it does not call itself
// again. The base class receives every event in either case.
void TQBOptions::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

} // namespace qb
