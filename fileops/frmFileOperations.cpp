// SPDX-License-Identifier: GPL-3.0-or-later
// The operation dialog and the "-QBOperation" role (see frmFileOperations.h).
#include "fileops/frmFileOperations.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/RollPanel.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/clsQBImageList.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "fileops/OperationCommandFile.h"
#include "fileops/RecentDestinations.h"
#include "platform/AskingUser.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"
#include "platform/ProgramFolders.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QEventLoop>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qb {

namespace {

const CatalogueTexts frmFileOperationsTexts{
    {"QBErrDestRelativeAndSrcAmbiguous", "The source path of the item is ambiguous\r\nTo avoid errors, please set the full destination path."},
    {"QBErrNoFileToHandle", "There is no file to handle in this operation"},
    {"QBDialogOpenSelectDir", "Select a folder"},
};

// The same cap goes to the loading, the pushing and the storing of the recent destinations, so the
// list in memory and the one in the file keep one limit.
constexpr int MaxRecent = 50;

// The sample whose height sizes the item list's header and rows: an accent above, strokes below.
const QString TextHeightSample = QStringLiteral("\u00C9{_j");

// Gives every row of the item list one height, and paints the selected and the focused row in
// the dialog's colours (a row of its own colour, an item left out, keeps it).
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    RowHeightDelegate(QTreeWidget *view, const TformFileOp *form) : QStyledItemDelegate(view), m_view(view), m_form(form) {}
    // Set by applyTreeMetrics. While it is 0, sizeHint leaves the height the style computes.
    int rowHeight = 0;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (rowHeight > 0)
            size.setHeight(rowHeight);
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        const bool selected = opt.state & QStyle::State_Selected;
        // The row is compared, not the index, so both columns of the current row take the focus
        // colours. A row that is both selected and focused is painted as focused.
        const bool focused = m_view->hasFocus() && m_view->currentIndex().row() == index.row();
        if (selected || focused) {
            // The background is filled first and the two state flags are then cleared. With them
            // still set, the base class would let the style draw its own highlight and focus frame
            // over this fill.
            painter->fillRect(opt.rect, focused ? m_form->FocusBackColor : m_form->SelBackColor);
            // The row's own colour shows the selection and the focus.
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            // A row with a foreground of its own, the red that refreshTree gives, keeps it on top
            // of the selection colour.
            if (!index.data(Qt::ForegroundRole).isValid())
                opt.palette.setColor(QPalette::Text, focused ? m_form->FocusTextColor : m_form->SelTextColor);
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    QTreeWidget *m_view;
    const TformFileOp *m_form;
};

// The overlay slot of a listed item's icon: links and unreadable items show theirs; shared
// items the share emblem when the settings force it.
int overlayOf(const TFileOperated &fo)
{
    // A listed item may have just a path. Its PIDL is then derived here for the lookup and is not
    // stored in the item. The result -1 stands for no overlay, as distinct from the -2 of an item
    // not looked up yet.
    const PIDL pidl = fo.FullPIDL.isNull() ? TryPathToPIDL(fo.FOFilePath) : fo.FullPIDL;
    if (pidl.isNull())
        return -1;
    if (ForceSharedOverlay) {
        IShellFolder parent;
        PIDL child;
        if (SUCCEEDED(BindToParentOfPIDL(pidl, nullptr, parent, child)) && ChildPIDLIsShared(parent, child))
            return OverlaySlotShare;
    }
    return QueryOverlayIndexOfPIDL(pidl);
}

// Last component of a path, with trailing slashes ignored: "/home/docs//" gives "docs". The loop
// stops at one character, so "/" survives it, and its empty last component makes the function
// return "/" itself. An empty path gives an empty name.
QString nameOf(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const QString name = p.mid(p.lastIndexOf(u'/') + 1);
    return name.isEmpty() ? p : name;
}

} // namespace

// Climbs from the path towards the root until a folder exists. With just "/data" on the disk,
// "/data/new/sub" is tried, then "/data/new", then "/data", which is returned. A relative or empty
// path gives an empty string, which btOKClick reports as a destination that cannot be created.
QString NearestExistingFolder(const QString &path)
{
    // Cleaning resolves ".." and doubled slashes by text alone and drops a trailing slash.
    // Otherwise the first step up from "/a/b/" would merely yield "/a/b" again.
    QString folder = QDir::cleanPath(path);
    if (!folder.startsWith(u'/'))
        return {};
    for (;;) {
        if (isFolderPath(folder)) // asked by the folder's own bytes
            return folder;
        if (folder == QLatin1String("/"))
            return {};
        const int slash = folder.lastIndexOf(u'/');
        // For "/new" the last slash is at 0, and left(0) would be empty, so the root is named
        // explicitly. The test for "/" above then ends the loop if even the root fails.
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
}

// Registers the skin files of the resource folders before choosing one by name, since SetSkin has
// to find the name among them. An empty name chooses nothing, and an unknown one costs a warning
// while the operation goes on.
void ApplyOperationRoleSkin(const QString &name)
{
    for (const QString &dir : resourceDirs(QStringLiteral("Skins")))
        for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
            SkinManager().AddSkinFromFile(info.absoluteFilePath());
    if (!name.isEmpty() && !SkinManager().SetSkin(name))
        qWarning("Unknown skin \"%s\": the default look stays", qPrintable(name));
}

TformFileOp::TformFileOp(QWidget *parent, const QStringList &arguments) : QDialog(parent)
{
    setObjectName(QStringLiteral("formFileOp"));
    // The dialog is hidden while the message is up and shown again afterwards. That second show
    // does not reset the user's choices, because showEvent runs FormShow the first time alone.
    showError = [this](const QString &text) {
        hide();
        AppMessageBox(text, MB_ICONERROR);
        show();
    };
    // Argument 0 is the program, so the role's marker is argument 1, compared without regard to
    // case. In the role no widgets are built: the widget pointers stay null, and code that both
    // modes can reach, such as the destructor, has to test them.
    if (arguments.size() > 1 && arguments.at(1).compare(QLatin1String("-QBOperation"), Qt::CaseInsensitive) == 0) {
        m_role = true;
        startRole(arguments);
        return;
    }
    // The settings file and the engine choice are the program's settings.
    IniFilePath = qb::IniFilePath;
    // The qb:: prefix matters here and in the line above: the members have the same names as the
    // program's globals, and without the prefix each would be assigned to itself.
    UseSystemForFileOperationsForVistaUp = qb::UseSystemForFileOperationsForVistaUp;
    // The form is built before it is translated, because the catalogue works on the widgets and
    // their object names. What is filled in later, such as the recent destinations, comes after
    // the translation.
    buildForm();
    TextCatalogue::instance().translateForm(this);
}

TformFileOp::~TformFileOp()
{
    // The combo box is null when the object ran as the operation role. Otherwise this undoes the
    // SetEditAutoComplete of FormShow.
    if (BEdDestination)
        RemoveEditAutoComplete(BEdDestination->lineEdit());
}

// Argument 2 is the command file, 3 whom to notify at the end, 4 the skin and 5 the digest. They
// are read with value(), so a missing one comes out as an empty string instead of an index error.
void TformFileOp::startRole(const QStringList &arguments)
{
    const QString cmdFile = arguments.value(2);
    const QString notifyTo = arguments.value(3);
    ApplyOperationRoleSkin(arguments.value(4));
    if (cmdFile.isEmpty() || !QFileInfo(cmdFile).isFile()) {
        // This runs inside the constructor, before RunOperationRole enters exec(), and an exit()
        // called before the event loop runs has no effect. The zero timer puts the message and
        // exit code 1 off until the loop is running.
        QTimer::singleShot(0, qApp, [] {
            AppMessageBox(qbText(QStringLiteral("QBErrOperFailedRetry")), MB_ICONERROR);
            QCoreApplication::exit(1);
        });
        return;
    }
    // Run as root for another user: what the replay makes is theirs (platform/AskingUser.h).
    fileprim::takeAskingUserFromPkexec();
    // Argument 5: the digest of the content the user approved with the pkexec command line.
    TtrdFileOperations *thread = StartCommandFileOperation(cmdFile, arguments.value(5), {}, true);
    // The control object is kept because the end handler needs its flags at a time when the thread
    // object may have freed itself. The handler captures this pointer and never the thread.
    m_lastOperation = thread->control();
    // With qApp as context and a queued connection, the handler runs in the main thread from the
    // event loop, where exit() takes effect.
    connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, qApp, [notifyTo, control = m_lastOperation] {
        notifyOperationEnded(notifyTo);
        // A cancelled operation and one with any failure give the same exit code, so the starter
        // can tell a complete success, 0, from the rest but not these two from each other.
        QCoreApplication::exit(control->bCancel || control->anyFailure ? OperationRoleEndedWithFailures : 0);
    }, Qt::QueuedConnection);
}

// Creates the widgets, names them and wires their signals; runs once, from the constructor, and
// not in the role. The object names must stay stable: UpdateAllowedItems finds the warning picture
// by its name.
void TformFileOp::buildForm()
{
    setWindowTitle(QStringLiteral("Operation confirmation"));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(DPIScaled(355), DPIScaled(581));
    auto *layout = new QVBoxLayout(this);

    auto *destBox = new QGroupBox(QStringLiteral("&Destination"), this);
    destBox->setObjectName(QStringLiteral("gbDestination"));
    auto *destRow = new QHBoxLayout(destBox);
    BEdDestination = new QComboBox(destBox);
    BEdDestination->setObjectName(QStringLiteral("BEdDestination"));
    BEdDestination->setEditable(true);
    // Enter in the edit must not add a half-typed path to the list. Its entries come from
    // m_recent, which btOKClick extends once a destination has passed the checks.
    BEdDestination->setInsertPolicy(QComboBox::NoInsert);
    btnBrowse = new QToolButton(destBox);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    btnBrowse->setToolTip(QStringLiteral("Click this button to browse for a destination folder"));
    destRow->addWidget(BEdDestination, 1);
    destRow->addWidget(btnBrowse);
    layout->addWidget(destBox);
    connect(btnBrowse, &QToolButton::clicked, this, &TformFileOp::browseForDestination);

    rgOperation = new QGroupBox(QStringLiteral("Common operations"), this);
    rgOperation->setObjectName(QStringLiteral("rgOperation"));
    auto *opGrid = new QGridLayout(rgOperation);
    // Radio buttons with the same parent exclude one another. Giving each button its group box as
    // parent therefore makes the operation and the way of deleting two independent choices.
    auto radio = [](QWidget *parent, const char *name, const char *text) {
        auto *r = new QRadioButton(QString::fromUtf8(text), parent);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    rbCopy = radio(rgOperation, "rbCopy", "Cop&y");
    rbMove = radio(rgOperation, "rbMove", "Mo&ve");
    rbDeletion = radio(rgOperation, "rbDeletion", "D&eletion");
    rbShortcut = radio(rgOperation, "rbShortcut", "&Shortcut creation");
    opGrid->addWidget(rbCopy, 0, 0);
    opGrid->addWidget(rbMove, 0, 1);
    opGrid->addWidget(rbDeletion, 1, 0);
    opGrid->addWidget(rbShortcut, 1, 1);
    layout->addWidget(rgOperation);

    rgDelete = new QGroupBox(QStringLiteral("Delete"), this);
    rgDelete->setObjectName(QStringLiteral("rgDelete"));
    auto *delRow = new QHBoxLayout(rgDelete);
    rbToRecycleBin = radio(rgDelete, "rbToRecycleBin", "To the &Trash");
    rbDefinitely = radio(rgDelete, "rbDefinitely", "Def&initely");
    rbToRecycleBin->setChecked(true);
    delRow->addWidget(rbToRecycleBin);
    delRow->addWidget(rbDefinitely);
    // Enabled by rgOperationClick when deletion is chosen. Its enabled state is also read
    // elsewhere as the sign of a deletion: for the destination controls and for the warning.
    rgDelete->setEnabled(false);
    layout->addWidget(rgDelete);

    // The warning of permanent deletion: bold red on cream, with a 24-pixel warning picture.
    pnlWarning = new QWidget(this);
    pnlWarning->setObjectName(QStringLiteral("pnlWarning"));
    pnlWarning->setAutoFillBackground(true);
    QPalette cream = pnlWarning->palette();
    cream.setColor(QPalette::Window, QColor(0xFF, 0xF8, 0xDC));
    cream.setColor(QPalette::WindowText, Qt::red);
    pnlWarning->setPalette(cream);
    auto *warningRow = new QHBoxLayout(pnlWarning);
    // Its picture is drawn when the panel first shows (UpdateAllowedItems).
    auto *imgWarning = new QLabel(pnlWarning);
    imgWarning->setObjectName(QStringLiteral("imgWarning"));
    imgWarning->setFixedSize(DPIScaled(24), DPIScaled(24));
    lblWarning = new QLabel(QStringLiteral("You are about to delete items in a way they cannot be restored. Be careful."), pnlWarning);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setWordWrap(true);
    lblWarning->setAlignment(Qt::AlignCenter);
    QFont bold = lblWarning->font();
    bold.setBold(true);
    lblWarning->setFont(bold);
    lblWarning->setStyleSheet(QStringLiteral("QLabel { color: red; }")); // stays red under every skin
    warningRow->addWidget(imgWarning);
    warningRow->addWidget(lblWarning, 1);
    pnlWarning->hide();
    layout->addWidget(pnlWarning);

    RollPanel1 = new TRollPanel(this);
    RollPanel1->setObjectName(QStringLiteral("RollPanel1"));
    RollPanel1->SetHeaderCaption(QStringLiteral("Details"));
    RollPanel1->HeaderColor = QColor(0xFF, 0xFB, 0xF0); // cream
    RollPanel1->HeaderTextColor = Qt::black;
    RollPanel1->PanelHeader()->setBackground(RollPanel1->HeaderColor);
    RollPanel1->ApplyHeightVariationToParent = true;
    RollPanel1->ExpandedHeigth = DPIScaled(380);
    // The flag follows the state the panel has after the click, and applyDetailsState then brings
    // the group box in line. The flag is what the settings keep.
    RollPanel1->OnHeaderClick = [this] {
        ShowDetails = RollPanel1->RollState() == rsExpanded;
        applyDetailsState();
    };
    auto *rollLayout = new QVBoxLayout(RollPanel1);
    // The layout must not impose a minimum size on the panel, which has to shrink to the height of
    // its header when rolled up.
    rollLayout->setSizeConstraint(QLayout::SetNoConstraint);
    // The top margin keeps the header's height free, so that the details are not laid over the
    // header.
    rollLayout->setContentsMargins(0, RollPanel1->HeaderHeight() + DPIScaled(2), 0, 0);
    auto *details = new QGroupBox(QStringLiteral("O&peration details"), RollPanel1);
    details->setObjectName(QStringLiteral("gbDetails"));
    gbDetails = details;
    rollLayout->addWidget(details);
    auto *detLayout = new QVBoxLayout(details);
    auto *detTop = new QHBoxLayout;
    auto *hint = new QLabel(QStringLiteral("You can drag and drop other items to the below list"), details);
    hint->setObjectName(QStringLiteral("lblDragDrop"));
    bbRemoveSelected = new QPushButton(details);
    bbRemoveSelected->setObjectName(QStringLiteral("bbRemoveSelected"));
    IconRegistry &icons = IconRegistry::instance();
    bbRemoveSelected->setIcon(QIcon(icons.pixmap(icons.indexOfIconNames({QStringLiteral("list-remove"),
                                                                         QStringLiteral("edit-delete")}),
                                                 DPIScaled(16))));
    bbRemoveSelected->setAccessibleName(QStringLiteral("Remove selected"));
    bbRemoveSelected->setToolTip(QStringLiteral("Remove selected"));
    bbRemoveSelected->setEnabled(false);
    detTop->addWidget(hint, 1);
    detTop->addWidget(bbRemoveSelected);
    detLayout->addLayout(detTop);
    VT = new QTreeWidget(details);
    VT->setObjectName(QStringLiteral("VT"));
    VT->setHeaderLabels({QStringLiteral("Item Name"), QStringLiteral("Item Path")});
    VT->setColumnWidth(0, DPIScaled(150));
    VT->setColumnWidth(1, DPIScaled(180));
    VT->setRootIsDecorated(false);
    VT->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VT->setUniformRowHeights(true);
    // applyTreeMetrics casts the view's delegate to this class without a check, so another
    // delegate set here would have to change that function too.
    VT->setItemDelegate(new RowHeightDelegate(VT, this));
    VT->viewport()->setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, not at the view, hence the
    // filter and the drop acceptance are set there.
    VT->viewport()->installEventFilter(this);
    detLayout->addWidget(VT);
    layout->addWidget(RollPanel1, 1);
    connect(VT, &QTreeWidget::itemSelectionChanged, this,
            [this] { bbRemoveSelected->setEnabled(!VT->selectedItems().isEmpty()); });
    connect(bbRemoveSelected, &QPushButton::clicked, this, &TformFileOp::removeSelected);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    btOK = new QPushButton(QStringLiteral("&OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setToolTip(QStringLiteral("Apply the settings and close this dialog box"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setToolTip(QStringLiteral("Cancel action, discard settings and close this dialog box"));
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    layout->addLayout(bottom);
    // Comes after the list and its delegate exist, since it ends in applyTreeMetrics, which uses
    // both. FormShow calls it again once the settings have been read.
    applyGuiFont();
    applyThemeColours();
    connect(&SkinManager(), &TSpTBXSkinManager::skinChanged, this, [this] {
        applyThemeColours();
        refreshTree();
    });
    connect(btOK, &QPushButton::clicked, this, &TformFileOp::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A change of choice emits toggled twice, for the button going off and the one going on;
    // reacting to the latter handles it once. The signal also comes for setChecked from the
    // program, so FormShow passes through rgOperationClick as well.
    for (QRadioButton *r : {rbCopy, rbMove, rbDeletion, rbShortcut, rbToRecycleBin, rbDefinitely})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rgOperationClick();
        });
}

// Appends an empty item and returns its index for ListFOParams to fill. The index holds until the
// list is sorted or an item before it is removed.
int TformFileOp::AddFOToList()
{
    ListFO.append(TFileOperated{});
    return ListFO.size() - 1;
}

// Fills the item at Index from a path; an index out of range is ignored. With Sort on, the item
// may move, so the caller's index must not be used afterwards.
void TformFileOp::ListFOParams(int Index, const QString &path, bool Sort)
{
    if (Index < 0 || Index >= ListFO.size())
        return;
    TFileOperated &fo = ListFO[Index];
    // A new path makes the cached identity and pictures wrong. Image -1 and overlay -2 mean not
    // looked up yet, and refreshTree fetches them when it next builds the rows. The same path
    // keeps what was found.
    if (fo.FOFilePath != path) {
        fo.FullPIDL = PIDL();
        fo.FOImageIndex = -1;
        fo.FOOverlayIndex = -2;
    }
    fo.FOFilePath = path;
    fo.FODisplayName = nameOf(path);
    if (Sort)
        sortFOList();
}

void TformFileOp::sortFOList()
{
    // Names that differ just in case count as equal, and the stable sort leaves such items in the
    // order they were added.
    std::stable_sort(ListFO.begin(), ListFO.end(), [](const TFileOperated &a, const TFileOperated &b) {
        return a.FODisplayName.compare(b.FODisplayName, Qt::CaseInsensitive) < 0;
    });
    refreshTree();
}

// Fills the item from a PIDL. A negative ImageIndex leaves the icon to be looked up by
// refreshTree.
void TformFileOp::ListFOParams(int Index, const PIDL &FullPIDL, bool Sort, int ImageIndex)
{
    if (Index < 0 || Index >= ListFO.size() || FullPIDL.isNull())
        return;
    // The path version has to run first: when the path changes it clears the PIDL and the image
    // index, so values stored before this call would be lost. It is called without sorting to keep
    // Index valid for the lines below.
    ListFOParams(Index, GetPIDLParsingName(FullPIDL), false);
    TFileOperated &fo = ListFO[Index];
    fo.FullPIDL = FullPIDL;
    fo.FOImageIndex = ImageIndex;
    const QString display = GetPIDLDisplayName(FullPIDL);
    // An empty display name leaves the last component of the path, set by the call above.
    if (!display.isEmpty())
        fo.FODisplayName = display;
    if (Sort)
        sortFOList();
}

void TformFileOp::setPIDLTarget(const PIDL &target)
{
    // The target is held as its parsing name, a string, which FormShow compares with a shell name
    // or puts into the edit. A null PIDL clears it.
    PIDLTarget = target.isNull() ? QString() : GetPIDLParsingName(target);
}

// Changes the list alone. The rows no longer match it until refreshTree runs, which removeSelected
// does once after its last removal.
void TformFileOp::RemoveFO(int Index)
{
    if (Index >= 0 && Index < ListFO.size())
        ListFO.removeAt(Index);
}

void TformFileOp::LoadFromIni(const QString &IniFile, const QString &Section)
{
    if (IniFile.isEmpty())
        return;
    const IniDocument ini(IniFile);
    // A size of 0 or less is the sign that this process has not loaded the font settings.
    // loadGuiFontSettings leaves a positive size, so it does not run a second time.
    if (GUIFontSize <= 0)
        loadGuiFontSettings(ini);
    // Stored in 96-dpi units.
    const int h = ini.readInteger(Section, QStringLiteral("FormHeight"), 0);
    const int w = ini.readInteger(Section, QStringLiteral("FormWidth"), 0);
    // Both measures have to be present and positive; with one missing, the size set by buildForm
    // stays.
    if (h > 0 && w > 0)
        resize(DPIScaled(w), DPIScaled(h));
    ShowDetails = ini.readBool(Section, QStringLiteral("DetailsVisible"), true);
    applyDetailsState();
    m_recent = LoadRecentDestinations(ini, MaxRecent);
    // Comes last, because the writer it is given reads the size, the details flag and the recent
    // list that the lines above have just set. Later saves are compared with this state.
    m_ownSettings.start(IniFile, ini, [this, Section](IniDocument &doc) { writeOwnSettings(doc, Section); });
}

// Both btOKClick and done call this. After OK the settings are written before the work starts, and
// the flag makes the call from done, when the dialog closes, do nothing. On Cancel, done is the
// one that saves. A failed save is not tried again, as the flag is set first.
void TformFileOp::saveSettingsOnce()
{
    if (m_role || m_settingsSaved)
        return;
    m_settingsSaved = true;
    SaveToIni(IniFilePath, IniSection);
}

void TformFileOp::SaveToIni(const QString &IniFile, const QString &Section) const
{
    if (IniFile.isEmpty())
        return;
    // Nothing changed writes nothing: the save waits until the file is on the disk, and the
    // work of the OK that saves it waits with it. Other windows may have saved since the dialog
    // read the file, the recent destinations among them.
    QString error;
    // A failure to write is logged and goes no further: the operation the user confirmed does not
    // depend on it.
    if (!m_ownSettings.save(
            IniFile, [this, &Section](IniDocument &ini) { writeOwnSettings(ini, Section); }, &error))
        qWarning("The settings file %s could not be written: %s", qPrintable(IniFile), qPrintable(error));
}

// Used both for the state remembered at loading and for the save, so the two cover the same keys.
// A setting added here takes part in the comparison by itself, but LoadFromIni must read it too.
void TformFileOp::writeOwnSettings(IniDocument &ini, const QString &Section) const
{
    // Device-independent pixels already are 96-dpi units.
    ini.writeInteger(Section, QStringLiteral("FormHeight"), height());
    ini.writeInteger(Section, QStringLiteral("FormWidth"), width());
    ini.writeBool(Section, QStringLiteral("DetailsVisible"), ShowDetails);
    StoreRecentDestinations(ini, m_recent, MaxRecent);
}

// The GUI font when the settings have not been loaded in this process: the desktop's font when
// the user chose it (or as the default of what is missing), else the one of the settings.
void TformFileOp::loadGuiFontSettings(const IniDocument &ini)
{
    const QString general = QStringLiteral("General");
    const QFont system = QGuiApplication::font();
    GUIFontUseSystem = ini.readBool(general, QStringLiteral("GUIFontUseSystem"), true);
    GUIFont = system.family();
    // Qt gives a point size of -1 for a font whose size was set in pixels; 9 takes its place.
    GUIFontSize = system.pointSize() > 0 ? system.pointSize() : 9;
    if (!GUIFontUseSystem) {
        GUIFont = ini.readString(general, QStringLiteral("GUIFont"), GUIFont);
        const int size = ini.readInteger(general, QStringLiteral("GUIFontSize"), GUIFontSize);
        // A stored size of 0 or less is ignored and the size set above stays.
        if (size > 0)
            GUIFontSize = size;
    }
}

void TformFileOp::applyDetailsState()
{
    if (!RollPanel1)
        return;
    // The group is hidden as well as rolled up, so its controls cannot take the keyboard focus
    // while the user does not see them.
    gbDetails->setVisible(ShowDetails);
    RollPanel1->SetRollState(ShowDetails ? rsExpanded : rsCollapsed);
}

void TformFileOp::applyGuiFont()
{
    if (!GUIFont.isEmpty()) {
        QFont font(GUIFont);
        if (GUIFontSize > 0)
            font.setPointSize(GUIFontSize);
        setFont(font);
        // The list gets the font directly, since applyTreeMetrics measures with the list's own
        // font. With no font name set, the inherited font stays and the heights are still
        // computed.
        VT->setFont(font);
    }
    applyTreeMetrics();
}

// Header and rows fit the tree's font; a row also fits a small icon.
void TformFileOp::applyTreeMetrics()
{
    // Example, where DPIScaled leaves numbers as they are: a text height of 17 gives a header of
    // 19, and with icons 16 high the rows get max(17 + 4, 16 + 2) = 21. Icons 22 high would make
    // it 24.
    const int textHeight = QFontMetrics(VT->font()).size(Qt::TextSingleLine, TextHeightSample).height();
    VT->header()->setFixedHeight(textHeight + DPIScaled(2));
    const int iconHeight = GetSmallSystemImageList().Height();
    static_cast<RowHeightDelegate *>(VT->itemDelegate())->rowHeight =
        qMax(textHeight + DPIScaled(4), iconHeight + DPIScaled(2));
    // The view has laid its rows out with the former height, so it must measure them again.
    VT->doItemsLayout();
}

// The item list in the skin's roles: text and background for the rows, the selected and the
// focused row's own pair; a skin of colours also colours the header's text, the desktop's look
// keeps the header as the desktop draws it.
void TformFileOp::applyThemeColours()
{
    // The order is the role number passed to GetSkinRoleQColor, 0 for the text up to 5 for the
    // focus background. Moving an entry would swap colours without any error.
    QColor *roles[] = {&TextColor, &BackColor, &SelTextColor, &SelBackColor, &FocusTextColor, &FocusBackColor};
    for (int role = 0; role < 6; ++role)
        *roles[role] = GetSkinRoleQColor(role);
    QPalette pal = VT->palette();
    pal.setColor(QPalette::Base, BackColor);
    pal.setColor(QPalette::Text, TextColor);
    pal.setColor(QPalette::Highlight, SelBackColor);
    pal.setColor(QPalette::HighlightedText, SelTextColor);
    VT->setPalette(pal);
    // Starts from the application's palette and not from the header's present one, so going from a
    // coloured skin back to one without colours drops the former text colour.
    QPalette header = QApplication::palette(VT->header());
    if (!SkinManager().CurrentSkin().HasNoColours()) {
        header.setColor(QPalette::ButtonText, TextColor);
        header.setColor(QPalette::WindowText, TextColor);
    }
    VT->header()->setPalette(header);
    // RowHeightDelegate reads the focus and selection colours from the form when it paints, and
    // the focus pair is in no palette, so a repaint is asked for explicitly.
    VT->viewport()->update();
}

void TformFileOp::browseForDestination()
{
    std::unique_ptr<QFileDialog> picker(CreateBrowseForFolderDialog(qbText(QStringLiteral("QBDialogOpenSelectDir")),
                                                                    BEdDestination->currentText(), false, this));
    QString folder = BEdDestination->currentText();
    // The edit is changed if the helper reports a folder; otherwise what the user had typed stays.
    // The chosen folder enters the recent list at OK, not here.
    if (ApplyBrowseForFolderResult(*picker, runModalDialog(*picker), folder))
        BEdDestination->setEditText(folder);
}

void TformFileOp::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first show fills the dialog. Later shows, such as the one after an error message, must
    // leave the user's entries alone.
    if (!m_shown && !m_role) {
        m_shown = true;
        FormShow();
    }
}

void TformFileOp::FormShow()
{
    // Read first, because the font, the recent list and the details state used below come from it.
    LoadFromIni(IniFilePath, IniSection);
    applyGuiFont();
    // Runs before the controls are set, so changes its receiver makes to the operation type, the
    // target or the current directory still count below.
    if (OnFrmFileOpCreated)
        OnFrmFileOpCreated(this);
    BEdDestination->clear();
    BEdDestination->addItems(m_recent);
    // Adding items to an empty combo box selects the first of them. Index -1 clears that, so the
    // latest destination is not offered as if it had been chosen.
    BEdDestination->setCurrentIndex(-1);
    switch (OperationType) {
    case opMoveRename: rbMove->setChecked(true); break;
    case opRecycle: rbDeletion->setChecked(true); rbToRecycleBin->setChecked(true); break;
    // The order matters. Checking rbDeletion runs rgOperationClick at once, which sets
    // OperationType to opRecycle while rbDefinitely is still off; checking rbDefinitely then
    // brings it back to opKill. The switch has read its value by then and is not affected.
    case opKill:
        rbDeletion->setChecked(true);
        rbDefinitely->setChecked(true);
        btCancel->setFocus();
        break;
    case opLink: rbShortcut->setChecked(true); break;
    default: rbCopy->setChecked(true);
    }
    // This shell name as target turns the operation into a move to the Trash, whatever type was
    // set before.
    if (PIDLTarget.startsWith(QLatin1String("::{645FF040-5081-101B-9F08-00AA002F954E}"))) {
        OperationType = opRecycle;
        rbDeletion->setChecked(true);
        // Needed after opKill, where the other button of the pair has been checked above.
        rbToRecycleBin->setChecked(true);
    } else if (!PIDLTarget.isEmpty()) {
        BEdDestination->setEditText(PIDLTarget);
    }
    // Completion takes relative entries against the same directory that btOKClick uses for a
    // relative destination.
    SetEditAutoComplete(BEdDestination->lineEdit(), true, CurrentDirectory);
    ApplyThemeToControlTree(this);
    applyThemeColours();
    // setChecked on a button that is already on emits nothing, so the enabled states and the rows
    // are brought up to date here in any case.
    rgOperationClick();
    // A destination to confirm or type: the edit; a deletion: OK, or Cancel when permanent.
    if (OperationType == opKill)
        btCancel->setFocus();
    else if (OperationType == opRecycle)
        btOK->setFocus();
    else
        BEdDestination->setFocus();
}

// Takes the state from the radio buttons: which controls are enabled, OperationType, and then the
// marks of the items. The buttons are the source, so assigning OperationType later than FormShow
// has no effect once this runs again.
void TformFileOp::rgOperationClick()
{
    if (!rbCopy)
        return;
    // Has to come first: the destination controls below and the warning in UpdateAllowedItems
    // follow the enabled state of this group.
    rgDelete->setEnabled(rbDeletion->isChecked());
    BEdDestination->setEnabled(!rgDelete->isEnabled());
    btnBrowse->setEnabled(!rgDelete->isEnabled());
    if (rbCopy->isChecked())
        OperationType = opCopy;
    else if (rbMove->isChecked())
        OperationType = opMoveRename;
    else if (rbDeletion->isChecked())
        OperationType = rbDefinitely->isChecked() ? opKill : opRecycle;
    else if (rbShortcut->isChecked())
        OperationType = opLink;
    UpdateAllowedItems(OperationType);
}

// Looks at the disk again for the listed items and marks them for this kind of operation. The
// marks depend on the kind, so it runs after a change of operation, after a drop and once more at
// OK.
void TformFileOp::UpdateAllowedItems(TOperationBetweenFrames Kind)
{
    const bool warn = rgDelete->isEnabled() && rbDefinitely->isChecked();
    auto *imgWarning = pnlWarning->findChild<QLabel *>(QStringLiteral("imgWarning"));
    // The picture is made the first time it is needed and then kept.
    if (warn && imgWarning && imgWarning->pixmap().isNull())
        imgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(imgWarning->size()));
    pnlWarning->setVisible(warn);
    m_acceptsDrops = true;
    for (TFileOperated &fo : ListFO) {
        const fileprim::EntryInfo info = fileprim::entryInfo(fo.FOFilePath);
        // Example with a name that is not on the disk: for a copy the item is virtual and allowed;
        // for a shortcut it is not virtual, falls through to the test of existence below and is
        // left out. An empty path is left out for both.
        fo.FOVirtual = !(fo.FOFilePath.isEmpty() || info.exists() || Kind == opLink);
        m_acceptsDrops = !fo.FOVirtual;
        if (fo.FOVirtual) {
            fo.FOAllowed = Kind != opLink;
            continue;
        }
        // Any item on disk may be copied, moved, deleted or linked as far as the item goes:
        // whether this user may read it, or change its folder, is the system's answer, which the
        // operation tells with its reason and the offer to try elevated.
        fo.FOAllowed = info.exists();
    }
    refreshTree();
}

// Builds the rows anew in the order of ListFO. Row n is item n, and removeSelected relies on that,
// so a change to ListFO has to be followed by this call. The selection is lost with the old rows.
void TformFileOp::refreshTree()
{
    if (!VT)
        return;
    VT->clear();
    TQBImageList &icons = GetSmallSystemImageList();
    for (TFileOperated &fo : ListFO) {
        auto *row = new QTreeWidgetItem(VT, {fo.FODisplayName, fo.FOFilePath});
        // The icon and overlay are stored in the item, so rebuilding the rows does not look them
        // up again. An overlay of -1 is a finished answer and is not asked for a second time,
        // unlike -2.
        if (fo.FOImageIndex < 0)
            fo.FOImageIndex = fo.FullPIDL.isNull() ? icons.GetSystemIconIndex(fo.FOFilePath)
                                                   : GetSysIconIndexOfPIDL(fo.FullPIDL);
        if (fo.FOOverlayIndex == -2)
            fo.FOOverlayIndex = overlayOf(fo);
        if (fo.FOImageIndex >= 0)
            row->setIcon(0, QIcon(PixmapWithOverlay(icons.Pixmap(fo.FOImageIndex), fo.FOOverlayIndex)));
        // Red marks both cases, but the line through the text marks just the items that are left
        // out. A virtual item that is allowed is red and not struck out.
        if (!fo.FOAllowed || fo.FOVirtual) {
            for (int c = 0; c < 2; ++c) {
                row->setForeground(c, Qt::red);
                QFont f = row->font(c);
                f.setStrikeOut(!fo.FOAllowed);
                row->setFont(c, f);
            }
        }
    }
}

void TformFileOp::removeSelected()
{
    QList<int> rows;
    for (QTreeWidgetItem *item : VT->selectedItems())
        rows << VT->indexOfTopLevelItem(item);
    // Removal goes from the highest row down. With rows 1 and 3 selected, taking 1 out first would
    // move item 3 to place 2, and the next removal would hit the wrong item.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows)
        RemoveFO(r);
    refreshTree();
}

bool TformFileOp::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps these events from the view, whose own drop handling would refuse them
    // or treat them as moves of rows.
    if (VT && watched == VT->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter event derives from the move event in Qt, and that from the drop event, so
            // one cast serves both cases and acceptsDrop can take either.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (acceptsDrop(drag)) {
                // The action is forced to copy: the drop merely lists the paths, and a source told
                // of a move might remove its files.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (acceptsDrop(drop)) {
                dropOnTree(drop);
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Files come as file URLs: the program's own drags and the desktop's use them alike.
bool TformFileOp::acceptsDrop(const QDropEvent *event) const
{
    if (!m_acceptsDrops || !(event->possibleActions() & Qt::CopyAction))
        return false;
    const QList<QUrl> urls = event->mimeData()->urls();
    // One local file among the URLs is enough to accept the drop; dropOnTree skips the others.
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

void TformFileOp::dropOnTree(const QDropEvent *event)
{
    for (const QUrl &url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        // The URL of a folder may end in a slash. Without the cleaning, "/a/b/" and "/a/b" would
        // pass the test for duplicates as two items.
        const QString path = QDir::cleanPath(url.toLocalFile());
        const bool listed = std::any_of(ListFO.cbegin(), ListFO.cend(),
                                        [&](const TFileOperated &fo) { return fo.FOFilePath == path; });
        if (!listed)
            ListFOParams(AddFOToList(), path, false);
    }
    // Sorted once after the loop: sorting inside it would be repeated for each path. The marks are
    // set afterwards, since a new item has not been checked against the disk yet.
    sortFOList();
    UpdateAllowedItems(OperationType);
}

TOperationKind TformFileOp::chosenKind() const
{
    if (rbMove->isChecked())
        return okMove;
    if (rbDeletion->isChecked())
        return rbDefinitely->isChecked() ? okKill : okRecycle;
    if (rbShortcut->isChecked())
        return okCreateShortcut;
    // Copy is also the answer when no button is checked.
    return okCopy;
}

// Checks the input first: a failed check shows its message and returns with the dialog still open
// and nothing started. After that it sets up the thread, saves the settings, starts the work and
// closes, at once in the background or after the end otherwise.
void TformFileOp::btOKClick()
{
    const TOperationKind kind = chosenKind();
    const bool needsDestination = kind != okRecycle && kind != okKill;
    QString dest = BEdDestination->currentText().trimmed();
    if (needsDestination) {
        if (dest.isEmpty()) {
            showError(qbText(QStringLiteral("QBErrDestPathNotSet")));
            return;
        }
        // A name starting with "::{" is a shell name and counts as absolute, so it is neither
        // joined to the current directory nor cleaned as a path below.
        const bool relative = !dest.startsWith(u'/') && !dest.startsWith(QLatin1String("::{"));
        if (relative && CurrentDirectory.isEmpty()) {
            showError(qbText(QStringLiteral("QBErrDestRelativeAndSrcAmbiguous")));
            return;
        }
        // With "/home/docs" as current directory, "out/x" becomes "/home/docs/out/x".
        if (relative)
            dest = QDir(CurrentDirectory).absoluteFilePath(dest);
        if (!dest.startsWith(QLatin1String("::{"))) {
            dest = QDir::cleanPath(dest);
            // The target is the part of the destination that exists; the operation asks
            // whether to make the rest.
            const QString folder = NearestExistingFolder(dest);
            if (folder.isEmpty()) {
                showError(qbText(QStringLiteral("QBOpsTrdErrCreateDir")).replace(QLatin1String("%s"), dest));
                return;
            }
            // Example: for "/data/new/sub" with just "/data" on the disk, PIDLTarget becomes
            // "/data" while DestPath below keeps the whole path.
            PIDLTarget = folder;
        }
    }
    // Files may have gone since the dialog was shown, so the marks are taken afresh before the
    // lists for the thread are made from them.
    UpdateAllowedItems(OperationType);
    const bool anyAllowed = std::any_of(ListFO.cbegin(), ListFO.cend(), [](const TFileOperated &fo) { return fo.FOAllowed; });
    if (!anyAllowed) {
        showError(qbText(QStringLiteral("QBErrNoFileToHandle")));
        return;
    }

    // What the work reads is set on the object before Resume is called further down; setting it
    // later would race with the running thread.
    auto *thread = new TtrdFileOperations(true, true);
    thread->ActionToPerformAtTerminate = ActionToPerformAtTerminate;
    thread->OperationKind = kind;
    thread->UseSystemForFileOperationsForVistaUp = UseSystemForFileOperationsForVistaUp;
    // Items of the Trash are handled as the Trash's own (deleted with their records, restored
    // when moved out), which the queued operations know.
    const bool anyVirtual = std::any_of(ListFO.cbegin(), ListFO.cend(), [](const TFileOperated &fo) {
        TrashEntry entry;
        return fo.FOAllowed && (fo.FOVirtual || Trash::entryOf(fo.FOFilePath, entry));
    });
    // One such item, or a shell name as destination, switches the whole operation to this way,
    // over the engine chosen in the settings.
    if ((needsDestination && dest.startsWith(QLatin1String("::{"))) || anyVirtual) {
        thread->UseSystemClipboard = true;
        thread->UseSystemForFileOperationsForVistaUp = false;
    }
    for (const TFileOperated &fo : std::as_const(ListFO)) {
        // For shortcuts an item left out still adds an empty string, so positions in this list
        // match those in ListFO. The other two lists simply omit it.
        if (kind == okCreateShortcut)
            thread->ListPIDLsForShortCut << (fo.FOAllowed ? fo.FOFilePath : QString());
        else if (fo.FOAllowed && fo.FOVirtual)
            thread->ListFullPIDLs << fo.FOFilePath;
        else if (fo.FOAllowed)
            thread->ListPaths << fo.FOFilePath;
    }
    // ListFO is in the order of display names; here the order is by full path, which puts a folder
    // before what lies inside it.
    thread->ListPaths.sort();
    thread->DestPath = dest;
    thread->DestPathPIDL = PIDLTarget;
    thread->SetCurDir(CurrentDirectory);
    // Fetched before the start, as the thread frees itself when it ends.
    m_lastOperation = thread->control();
    // The dialog's settings are saved before the work starts: saved after a large copy, their
    // flush to the disk would wait for the copy's data on the same disk, and the window with it.
    if (kind == okCopy || kind == okMove || kind == okCreateShortcut)
        PushRecentDestination(m_recent, dest, MaxRecent);
    // Comes after the push above, so the new destination is in this save.
    saveSettingsOnce();
    if (OnFrmFileOpLaunched)
        OnFrmFileOpLaunched(this);
    // The end signal comes through the event queue after the work (never before this loop runs),
    // and the loop sleeps until then; the thread object, which frees itself, is not read again.
    QEventLoop waitForEnd;
    // Connected before Resume, so the end of a very short operation cannot be missed. In the
    // background nothing waits and the dialog closes at once.
    if (!DoOnBackGround)
        connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, &waitForEnd, &QEventLoop::quit);
    thread->Resume();

    // The keys pressed from now on go to the window the user came from: a hidden dialog that
    // kept the keyboard would swallow them while the work starts.
    QPointer<QWidget> from = parentWidget() ? parentWidget()->window() : nullptr;
    // The pointer is tested on each call, because the window may be destroyed while the loop below
    // runs; the QPointer is then null.
    auto giveKeysBack = [&from] {
        if (from && from->isVisible())
            from->activateWindow();
    };
    if (!DoOnBackGround) {
        hide();
        giveKeysBack();
        waitForEnd.exec();
    }
    accept();
    // Closing the dialog can change the active window again, so the request is repeated. For a
    // background operation this is the first one.
    giveKeysBack();
}

void TformFileOp::closeEvent(QCloseEvent *event)
{
    // For a visible dialog the base class turns the close button into reject(), which comes
    // through done, so the settings are saved then too.
    QDialog::closeEvent(event);
}

// Accepting and rejecting both end here. The settings are written and the receiver is told before
// the base class closes the dialog, while the form can still be read.
void TformFileOp::done(int r)
{
    if (!m_role) {
        saveSettingsOnce();
        if (OnFrmFileOpDestroyed)
            OnFrmFileOpDestroyed(this);
    }
    QDialog::done(r);
}

int RunOperationRole(const QStringList &arguments)
{
    // The form is never shown; it lives on the stack until exec() returns, while its constructor
    // has started the operation or queued the error message.
    TformFileOp form(nullptr, arguments);
    // Code 2 means the arguments did not ask for the role. Otherwise the result is what startRole
    // passes to exit(): 1 without a usable command file, else the outcome of the operation.
    if (!form.isOperationRole())
        return 2;
    return QCoreApplication::exec();
}

} // namespace qb
