// SPDX-License-Identifier: GPL-3.0-or-later
// The main window of the compare process.
#include "frmDiff/uFormDiffs.h"

#include "common/QuillbarrowSetting.h"
#include "common/RoleSkin.h"
#include "common/SettingsChanges.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/ToolBarOverflow.h"
#include "frmDiff/DiffPathInput.h"
#include "frmDiff/frmDiffDir.h"
#include "frmDiff/frmDiffText.h"
#include "platform/ContentFile.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QScopeGuard>

namespace qb {

// Runs the compare window from the command line to the saved settings. The constructor loads
// settings and skin, builds a text frame and a folder frame in one stack with a shared tool bar,
// and applies the stored placement and options. The first show paints the theme and, once the
// window is exposed, handles the command line: it picks the mode from the kinds of the two paths,
// loads the sides and compares. FDiffMode decides which frame each command reaches, so it must be
// set before paths are given. Requests from the folder frame start separate processes, and closing
// writes the settings once.
static const CatalogueTexts uFormDiffsTexts{
    {"frmDiffsSwitchFile", "Switch to File mode"},
    {"frmDiffsSwitchFolder", "Switch to Folder mode"},
    {"frmDiffsSelectFileA", "Select file A"},
    {"frmDiffsSelectFileB", "Select file B"},
    {"frmDiffsSelectFolderA", "Select folder A"},
    {"frmDiffsSelectFolderB", "Select folder B"},
    {"frmDiffsSaveReport", "Save diff report"},
    {"frmDiffsCompare", "Compare"},
    {"frmDiffsNextDiff", "Goto next diff"},
    {"frmDiffsPrevDiff", "Goto previous diff"},
    {"frmDiffsLastDiff", "Goto last diff"},
    {"frmDiffsFirstDiff", "Goto first diff"},
    {"frmDiffsHelp", "&Help"},
    {"frmDiffsCancel", "&Cancel"},
    {"QBDiffSelect2Items", "Please select 2 files or 2 folders or 2 images to compare."},
    {"QBDiffNoHandlerQuickView", "No handler for Quick View of \r\n"},
    {"QBDiffNoHandlerCompare", "No handler for File Comparison of \r\n"},
    {"QBDiffNoHandlerEdit", "No handler for Edit of \r\n"},
    {"QBDiffReportError", "The report cannot be written:\r\n%s"},
    {"QBDiffEditorError", "The editor cannot be started:\r\n%s"},
    {"QBWebSiteDocDiffFiles", "https://www.quillbarrow.org/doc/compare-files"},
    {"QBWebSiteDocDiffDirs", "https://www.quillbarrow.org/doc/compare-folders"},
};

namespace {
// Holds the window placement; loadSettings and writeOwnSettings share both section names, so the
// two sides can't drift apart.
const QString SectionComparison = QStringLiteral("Comparison");
// Holds the folder comparison's options and its display filters.
const QString SectionFolders = QStringLiteral("FolderComparison");
// The name a compared item goes by in the caption: its last part, also when the path was given
// with a trailing "/" (the root keeps its "/").
QString compareCaptionName(QString path)
{
    // The size test stops at one character, so "/home/docs/" becomes "/home/docs" while "/" is
    // left whole.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // "/home/docs" gives "docs". For "/" the file name is empty, so the next line falls back to
    // the path itself.
    const QString name = QFileInfo(path).fileName();
    return displayFileName(name.isEmpty() ? path : name);
}

// The image of a tool-bar command, a freedesktop icon name.
const char *commandImage(const char *command)
{
    // Keyed by the object names passed to `add` in the constructor; a command added there needs a
    // row here to get an image.
    static const std::pair<const char *, const char *> images[] = {
        {"actSwitchToFiles", "text-x-generic-symbolic"},
        {"actSwitchToFolders", "folder-symbolic"},
        {"actSelectFileA", "document-open-symbolic"},
        {"actSelectFileB", "document-open-symbolic"},
        {"actSelectFolderA", "folder-open-symbolic"},
        {"actSelectFolderB", "folder-open-symbolic"},
        {"actSaveReport", "document-save-symbolic"},
        {"actCompare", "view-refresh-symbolic"},
        {"actNextDiff", "go-down-symbolic"},
        {"actPrevDiff", "go-up-symbolic"},
        {"actLastDiff", "go-bottom-symbolic"},
        {"actFirstDiff", "go-top-symbolic"},
    };
    // A linear search is enough for a dozen rows that are looked up once per command while the
    // tool bar is built.
    for (const auto &[name, image] : images)
        if (qstrcmp(name, command) == 0)
            return image;
    // An empty string rather than null, so the caller can wrap the result in a QLatin1String
    // without a check.
    return "";
}

} // namespace

// Returns a reference to the one shared starter, so assigning to the result replaces it for all
// windows of the process.
TFormDiffs::ProcessStarter &TFormDiffs::processStarter()
{
    // Built on the first call. The default returns whether the detached process could be started,
    // which StartEdit relies on for its error box.
    static ProcessStarter starter = [](const QString &program, const QStringList &args, const QString &dir) {
        return QProcess::startDetached(program, args, dir);
    };
    return starter;
}

// Compared by ownExecutable with the running program's file name, without regard to case.
QString TFormDiffs::ownExecutableName()
{
    return QStringLiteral("quillbarrow");
}

// The order matters: settings and skin come before the widgets, the frames before loadSettings,
// which writes options into m_dir, and the tool-bar commands before SetDiffMode, which looks them
// up by name and uses the result unchecked.
TFormDiffs::TFormDiffs(const QStringList &arguments, QWidget *parent) : QMainWindow(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("FormDiffs"));
    InitSettingsPaths();
    LoadSettings(IniFilePath);
    LoadSkinsFromFolders();
    // The skin is the fifth argument; value(4) yields an empty string when it was not given, and
    // the skin from the start-up above then stays.
    m_skin = RoleSkinName(m_arguments.value(4));
    // An unknown skin falls back to "Default" here, but m_skin keeps the requested name, which is
    // what the child processes receive.
    if (!m_skin.isEmpty())
        SkinManager().SetSkin(SkinManager().HasSkin(m_skin) ? m_skin : QStringLiteral("Default"));

    auto *central = new QWidget(this);
    auto *col = new QVBoxLayout(central);
    col->setContentsMargins(0, 0, 0, 0);
    auto *stack = new QStackedWidget(central);
    // Both frames live as long as the window. Switching mode only changes which one is shown, so
    // each keeps its sides.
    m_txt = new TFrameDiffTxt(stack);
    m_dir = new TFrameDiffDir(stack);
    stack->addWidget(m_txt);
    stack->addWidget(m_dir);
    col->addWidget(stack, 1);
    auto *bottom = new QDialogButtonBox(central);
    QPushButton *help = bottom->addButton(qbText("frmDiffsHelp"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("btnHelp"));
    QPushButton *cancel = bottom->addButton(qbText("frmDiffsCancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(help, &QPushButton::clicked, this, &TFormDiffs::openHelp);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    col->addWidget(bottom);
    setCentralWidget(central);

    auto *bar = addToolBar(QStringLiteral("Diff"));
    bar->setObjectName(QStringLiteral("tbDiffs"));
    KeepOverflowChevronInSkin(bar);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Each command shows its image above its caption, from the desktop's icon theme.
    EnsureIconTheme();
    // One call makes a complete command. `name` serves as object name, as key for commandImage and
    // as key for action(), while `key` selects the caption in the text catalogue.
    auto add = [this, bar](const char *name, const char *key, const QKeySequence &keys, std::function<void()> fn) {
        auto *a = bar->addAction(ThemeIcon(QLatin1String(commandImage(name))), qbText(QLatin1String(key)));
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        connect(a, &QAction::triggered, this, std::move(fn));
        // The list feeds action() and UpdateToolbar; a command left out of it could not be found
        // or enabled by them.
        m_actions << a;
    };
    add("actSwitchToFiles", "frmDiffsSwitchFile", {}, [this] { SetDiffMode(dmFiles); });
    add("actSwitchToFolders", "frmDiffsSwitchFolder", {}, [this] { SetDiffMode(dmFolders); });
    add("actSelectFileA", "frmDiffsSelectFileA", {}, [this] { selectFile(true); });
    add("actSelectFileB", "frmDiffsSelectFileB", {}, [this] { selectFile(false); });
    add("actSelectFolderA", "frmDiffsSelectFolderA", {}, [this] { selectFolder(true); });
    add("actSelectFolderB", "frmDiffsSelectFolderB", {}, [this] { selectFolder(false); });
    add("actSaveReport", "frmDiffsSaveReport", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { saveDiffReport(); });
    add("actCompare", "frmDiffsCompare", QKeySequence(Qt::Key_F5), [this] { Compare(); });
    // The navigation commands read FDiffMode when triggered, not when created, so one shortcut
    // serves whichever frame is current.
    add("actNextDiff", "frmDiffsNextDiff", QKeySequence(Qt::ALT | Qt::Key_Down),
        [this] { FDiffMode == dmFiles ? m_txt->FocusNextDiff() : m_dir->FocusNextDiff(); });
    add("actPrevDiff", "frmDiffsPrevDiff", QKeySequence(Qt::ALT | Qt::Key_Up),
        [this] { FDiffMode == dmFiles ? m_txt->FocusPrevDiff() : m_dir->FocusPrevDiff(); });
    add("actLastDiff", "frmDiffsLastDiff", QKeySequence(Qt::ALT | Qt::Key_End),
        [this] { FDiffMode == dmFiles ? m_txt->FocusLastDiff() : m_dir->FocusLastDiff(); });
    add("actFirstDiff", "frmDiffsFirstDiff", QKeySequence(Qt::ALT | Qt::Key_Home),
        [this] { FDiffMode == dmFiles ? m_txt->FocusFirstDiff() : m_dir->FocusFirstDiff(); });
    // Added to the window and not to m_actions, so Escape has no button and UpdateToolbar leaves
    // it alone.
    auto *esc = new QAction(this);
    esc->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(esc, &QAction::triggered, this, &QWidget::close);
    addAction(esc);

    // Two colours cover three states: items added and items deleted are both drawn in the
    // "missing" colour.
    const QColor modified = colorFromTColor(quint32(ColorModified)), missing = colorFromTColor(quint32(ColorMissing));
    m_txt->setColorModified(modified);
    m_txt->setColorAdded(missing);
    m_txt->setColorDeleted(missing);
    m_dir->setColors(modified, missing, missing);
    // The folder frame only asks for views, edits and file comparisons; this window starts the
    // processes that carry them out.
    connect(m_dir, &TFrameDiffDir::OnQuickViewWanted, this, &TFormDiffs::ShowQuickView);
    connect(m_dir, &TFrameDiffDir::OnEditWanted, this, &TFormDiffs::StartEdit);
    connect(m_dir, &TFrameDiffDir::OnFileCompareWanted, this, &TFormDiffs::StartFileCompare);
    AddFilterStringMRU(QString(), nullptr);
    m_dir->fillMaskHistory(FilterStringMRU);
    connect(stack, &QStackedWidget::currentChanged, this, [] {});
    loadSettings();
    SetDiffMode(dmFiles);
    TextCatalogue::instance().translateForm(this);
}

// Covers a window destroyed without being closed. After a close m_saved is already set and this
// does nothing. It runs while the child frames still exist, which writeOwnSettings needs.
TFormDiffs::~TFormDiffs()
{
    saveSettings();
}

// Gives null for an unknown name. SetDiffMode and UpdateToolbar use the result directly, so
// renaming a command means changing its name there too.
QAction *TFormDiffs::action(const QString &objectName) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == objectName)
            return a;
    return nullptr;
}

// Restores the placement, then the folder options, and finally hands the starting state to
// m_ownSettings. It needs the finished widgets, both for the least size and for m_dir.
void TFormDiffs::loadSettings()
{
    const IniDocument ini(IniFilePath);
    int left = 0, top = 0, width = 0, height = 0;
    bool maximized = false;
    LoadFormPlacement(SectionComparison, left, top, width, height, maximized, &ini);
    const QScreen *screen = QApplication::primaryScreen();
    // Without a screen a desktop of 1280 x 800 is assumed.
    const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // No usable stored size means three quarters of the desktop: 960 x 600 on one of 1280 x 800.
    if (width <= 0)
        width = desk.width() * 3 / 4;
    if (height <= 0)
        height = desk.height() * 3 / 4;
    // A size below the window's least (a larger font or another language since) is what the
    // window grows to: its frame is kept on the desktop at that size. Else the window manager
    // grew it from where the title bar lay, above the screen.
    const QSize least = minimumSizeHint().expandedTo(minimumSize());
    width = std::max(width, least.width());
    height = std::max(height, least.height());
    // The placement is the frame's: a placement off the desktop (a monitor since removed, or a
    // title bar above its top) comes back to its edges.
    ApplyFrameGeometry(this, FrameOnDesktop(QRect(left, top, width, height), desk));
    // Set after the geometry, so that leaving the maximized state returns the window to the frame
    // placed above.
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // An option whose key is absent from the file is taken as on.
    auto b = [&ini](const char *key) { return ini.readBool(SectionFolders, QLatin1String(key), true); };
    m_dir->setIgnoreNameCase(b("IgnoreNameCase"));
    m_dir->setRecursive(b("Recursive"));
    m_dir->setIgnoreDate(b("IgnoreDate"));
    m_dir->setIgnoreContent(b("IgnoreContent"));
    m_dir->setShowDiffOnBoth(b("ShowDiffOnBoth"));
    m_dir->setShowDiffOnLeft(b("ShowDiffOnLeft"));
    m_dir->setShowDiffOnRight(b("ShowDiffOnRight"));
    m_dir->setShowSimilar(b("ShowSimilar"));
    // Comes last, when the loaded values are already in the widgets. The same writer is used again
    // in saveSettings, so both states are described by the same keys.
    m_ownSettings.start(IniFilePath, ini, [this](IniDocument &doc) { writeOwnSettings(doc); });
}

// Reads the current state from the window and m_dir. A new option must be added here and in
// loadSettings, under the same key and section.
void TFormDiffs::writeOwnSettings(IniDocument &ini) const
{
    SaveFormPlacement(SectionComparison, this, &ini);
    const FolderCompareOptions o = m_dir->options();
    ini.writeBool(SectionFolders, QStringLiteral("IgnoreNameCase"), o.IgnoreNameCase);
    ini.writeBool(SectionFolders, QStringLiteral("Recursive"), o.Recursive);
    ini.writeBool(SectionFolders, QStringLiteral("IgnoreDate"), o.IgnoreDate);
    ini.writeBool(SectionFolders, QStringLiteral("IgnoreContent"), o.IgnoreContent);
    ini.writeBool(SectionFolders, QStringLiteral("ShowDiffOnBoth"), m_dir->ShowDiffOnBoth());
    ini.writeBool(SectionFolders, QStringLiteral("ShowDiffOnLeft"), m_dir->ShowDiffOnLeft());
    ini.writeBool(SectionFolders, QStringLiteral("ShowDiffOnRight"), m_dir->ShowDiffOnRight());
    ini.writeBool(SectionFolders, QStringLiteral("ShowSimilar"), m_dir->ShowSimilar());
}

// Writes two sets of settings, the window's own and the shared ones, and returns the message of
// the failure, if there was one.
QString TFormDiffs::saveSettings()
{
    if (m_saved)
        return {};
    // Set before the attempt, so a failed save is not repeated by the destructor after closeEvent
    // has reported it.
    m_saved = true;
    // Only what this window changed goes into the file as it is now: the file manager, a viewer
    // or another compare window may have saved settings since this one opened.
    QString ownError, sharedError;
    const bool ownSaved = m_ownSettings.save(
        IniFilePath, [this](IniDocument &doc) { writeOwnSettings(doc); }, &ownError);
    // Attempted even when the window's own keys failed to save; if both fail, the first error is
    // the one returned.
    const bool sharedSaved = SaveSettings(IniFilePath, &sharedError);
    const QString error = !ownSaved ? ownError : !sharedSaved ? sharedError : QString();
    if (!ownSaved || !sharedSaved)
        qWarning("compare window: settings not saved: %s", qPrintable(error));
    return error;
}

void TFormDiffs::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Applied at each show, whereas the command line is taken up at the first one only.
    applyTheme();
    if (!FTag) {
        // Set before the handling is scheduled, so another show event in the meantime can't start
        // a second comparison.
        FTag = true;
        handleCommandLineOnScreen();
    }
}

// The comparison of the command line answers with boxes ("no difference", a refusal) and a modal
// progress window: they come once the window is on the screen, over it, never alone before it.
// The window is shown to the system only after its show event, and a window manager maps it
// later still: the command line waits for the window's first exposure.
void TFormDiffs::handleCommandLineOnScreen()
{
    QWindow *window = windowHandle();
    // Not exposed yet: the event filter takes over and queues the handling later. Otherwise it is
    // queued right away, so that it runs after this show event has returned.
    if (window && !window->isExposed()) {
        window->installEventFilter(this);
        return;
    }
    QMetaObject::invokeMethod(this, &TFormDiffs::handleCommandLine, Qt::QueuedConnection);
}

bool TFormDiffs::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWindow *>(watched);
    // An expose event is also sent when a window stops being visible, hence the extra isExposed
    // test.
    if (window && window == windowHandle() && event->type() == QEvent::Expose && window->isExposed()) {
        // One exposure is enough; with the filter left in place, each later one would run the
        // command line again.
        window->removeEventFilter(this);
        // After the exposure has painted the window.
        QMetaObject::invokeMethod(this, &TFormDiffs::handleCommandLine, Qt::QueuedConnection);
    }
    // The event is passed on, not consumed, so the window still gets painted.
    return QMainWindow::eventFilter(watched, event);
}

// Takes the colours from the skin in force at this moment and hands both frames the same set, so
// the text and folder views match.
void TFormDiffs::applyTheme()
{
    ApplyThemeToControlTree(this);
    m_txt->UpdateVTFont();
    const TDiffThemeColors colors = TDiffThemeColors::fromSkin();
    m_txt->setThemeColors(colors);
    m_txt->setThemeHotColor(GetSkinRoleQColor(8));
    m_dir->setThemeColors(colors);
}

void TFormDiffs::handleCommandLine()
{
    // The guard emits the signal on every way out, including the early returns and after a
    // comparison that showed boxes.
    const auto handled = qScopeGuard([this] { Q_EMIT commandLineHandled(); });
    // Four entries are the minimum: program, "-QBDiff", path A, path B. The skin after them is
    // optional.
    if (m_arguments.size() <= 3 || m_arguments.at(1).compare(QLatin1String("-QBDiff"), Qt::CaseInsensitive) != 0)
        return;
    const QFileInfo a(m_arguments.at(2)), b(m_arguments.at(3)); // for their absolute forms only
    const ItemKind ka = itemKindOf(a.absoluteFilePath()), kb = itemKindOf(b.absoluteFilePath());
    // Whatever exists and is not a folder counts as a file here.
    auto isFile = [](ItemKind k) { return k != ItemKind::Missing && k != ItemKind::Folder; };
    if (isFile(ka) && isFile(kb))
        SetDiffMode(dmFiles);
    else if (ka == ItemKind::Folder && kb == ItemKind::Folder)
        SetDiffMode(dmFolders);
    else
        return; // a file and a folder, or missing paths: the window opens empty
    // The mode is settled by now, which the path setters depend on. Files are opened as a pair in
    // one call, folders one side at a time.
    if (FDiffMode == dmFiles) {
        FPathA = a.absoluteFilePath();
        FPathB = b.absoluteFilePath();
        m_txt->OpenFiles(FPathA, FPathB);
    } else {
        SetPathA(a.absoluteFilePath());
        SetPathB(b.absoluteFilePath());
    }
    Compare();
}

void TFormDiffs::SetDiffMode(TDiffMode mode)
{
    // There is no image frame: dmImages is stored as dmFiles, so DiffMode() then answers dmFiles.
    FDiffMode = mode == dmImages ? dmFiles : mode;
    // The stack became the frame's parent through addWidget, which saves keeping a member for it.
    // Putting m_txt inside another container would break this cast.
    auto *stack = qobject_cast<QStackedWidget *>(m_txt->parentWidget());
    stack->setCurrentWidget(FDiffMode == dmFiles ? static_cast<QWidget *>(m_txt) : m_dir);
    for (const char *n : {"actSelectFileA", "actSelectFileB"})
        action(QLatin1String(n))->setVisible(FDiffMode == dmFiles);
    for (const char *n : {"actSelectFolderA", "actSelectFolderB"})
        action(QLatin1String(n))->setVisible(FDiffMode == dmFolders);
    UpdateToolbar();
}

void TFormDiffs::UpdateToolbar()
{
    // Everything is enabled first, then the commands that don't fit the mode are switched off.
    // Saving, comparing and the navigation thus stay available in both modes.
    for (QAction *a : m_actions)
        a->setEnabled(true);
    action("actSwitchToFiles")->setEnabled(FDiffMode != dmFiles);
    action("actSwitchToFolders")->setEnabled(FDiffMode != dmFolders);
    action("actSelectFileA")->setEnabled(FDiffMode == dmFiles);
    action("actSelectFileB")->setEnabled(FDiffMode == dmFiles);
    action("actSelectFolderA")->setEnabled(FDiffMode == dmFolders);
    action("actSelectFolderB")->setEnabled(FDiffMode == dmFolders);
}

// Loads the side into the frame of the current mode without comparing; a caller changing the mode
// must do so first.
void TFormDiffs::SetPathA(const QString &path)
{
    FPathA = path;
    FDiffMode == dmFiles ? m_txt->OpenFile1(path) : m_dir->OpenFolder1(path);
}

void TFormDiffs::SetPathB(const QString &path)
{
    FPathB = path;
    FDiffMode == dmFiles ? m_txt->OpenFile2(path) : m_dir->OpenFolder2(path);
}

void TFormDiffs::Compare()
{
    // The frame's sides may have changed through its own path edits, drops or pickers.
    FPathA = FDiffMode == dmFiles ? m_txt->File1() : m_dir->Folder1();
    FPathB = FDiffMode == dmFiles ? m_txt->File2() : m_dir->Folder2();
    // With one side empty the user is told and nothing is compared; the caption keeps its former
    // text.
    if (FPathA.isEmpty() || FPathB.isEmpty()) {
        AppMessageBox(qbText("QBDiffSelect2Items"), MB_ICONERROR, this);
        return;
    }
    if (FDiffMode == dmFiles) {
        // The caption is set before the comparison runs: "/a/old.txt" and "/b/new.txt" give
        // "old.txt <> new.txt".
        setWindowTitle(compareCaptionName(m_txt->File1()) + QStringLiteral(" <> ") + compareCaptionName(m_txt->File2()));
        m_txt->DoCompare();
    } else {
        setWindowTitle(compareCaptionName(m_dir->Folder1()) + QStringLiteral(" <> ") + compareCaptionName(m_dir->Folder2()));
        m_dir->ResetAndCompare();
    }
    UpdateToolbar();
}

// The dialog opens in the folder of the side's present file, or on the desktop when that side is
// empty. A cancelled dialog leaves the side as it was.
void TFormDiffs::selectFile(bool a)
{
    const QString current = a ? FPathA : FPathB;
    const QString start = current.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                            : QFileInfo(current).absolutePath();
    const QString chosen =
        pickFile(this, qbText(a ? QStringLiteral("frmDiffsSelectFileA") : QStringLiteral("frmDiffsSelectFileB")), start);
    if (!chosen.isEmpty())
        a ? SetPathA(chosen) : SetPathB(chosen);
}

void TFormDiffs::selectFolder(bool a)
{
    // `folder` goes in as the starting place and comes back as the choice: for a side at
    // "/data/old" the dialog starts from "/data".
    QString folder = QFileInfo(a ? FPathA : FPathB).absolutePath();
    if (pickFolder(this, qbText(a ? QStringLiteral("frmDiffsSelectFolderA") : QStringLiteral("frmDiffsSelectFolderB")),
                   folder))
        a ? SetPathA(folder) : SetPathB(folder);
}

// Writes the report of the current mode's frame. A failure is shown to the user here, so callers
// need not report the returned false again.
bool TFormDiffs::saveReport(const QString &path)
{
    QString error;
    const bool ok = FDiffMode == dmFiles ? m_txt->SaveDiffReport(path, &error) : m_dir->SaveDiffReport(path, &error);
    if (!ok)
        AppMessageBox(qbText("QBDiffReportError").replace(QLatin1String("%s"), error), MB_ICONERROR, this);
    return ok;
}

void TFormDiffs::saveDiffReport()
{
    // The dialog starts on the desktop, then where the last report went.
    if (m_reportFolder.isEmpty())
        m_reportFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString path = pickFile(this, qbText("frmDiffsSaveReport"), m_reportFolder, true, QStringLiteral("DiffReport.txt"));
    if (path.isEmpty())
        return;
    // Remembered before writing, so the next dialog opens there even if this report fails. It
    // lasts for this window only and is not among the saved settings.
    m_reportFolder = QFileInfo(path).absolutePath();
    saveReport(path);
}

void TFormDiffs::openHelp()
{
    // The address comes from the text catalogue, so it can differ by language. Text that is not an
    // http or https address is not opened.
    const QUrl url(qbText(FDiffMode == dmFiles ? QStringLiteral("QBWebSiteDocDiffFiles") : QStringLiteral("QBWebSiteDocDiffDirs")));
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

// The quick view and the file comparison start this same executable with another role switch,
// which works only if it is the expected program. Under another host, such as a test program, the
// user gets `what` followed by the paths instead.
bool TFormDiffs::ownExecutable(const QString &what, const QString &paths)
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (exe.compare(ownExecutableName(), Qt::CaseInsensitive) == 0)
        return true;
    AppMessageBox(qbText(what) + paths, MB_OK, this);
    return false;
}

void TFormDiffs::ShowQuickView(const QString &filename)
{
    if (!ownExecutable(QStringLiteral("QBDiffNoHandlerQuickView"), filename))
        return;
    // The file's own folder becomes the new process's working folder, and the skin is handed on so
    // that it can look like this window.
    processStarter()(QCoreApplication::applicationFilePath(), {QStringLiteral("-QBViewer"), filename, m_skin},
                     QFileInfo(filename).absolutePath());
}

// Opens the pair in a compare window of its own process, so this folder comparison stays as it is.
void TFormDiffs::StartFileCompare(const QString &filename1, const QString &filename2)
{
    if (!ownExecutable(QStringLiteral("QBDiffNoHandlerCompare"), filename1 + QStringLiteral("\n") + filename2))
        return;
    // The order has to match what handleCommandLine and the constructor read: switch at 1, paths
    // at 2 and 3, skin at 4, with the program itself at 0.
    processStarter()(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("-QBDiff"), filename1, filename2, m_skin}, QFileInfo(filename1).absolutePath());
}

void TFormDiffs::StartEdit(const QString &filename)
{
    if (!ownExecutable(QStringLiteral("QBDiffNoHandlerEdit"), filename))
        return;
    // The file name is one argument of its own: its quotes or blanks never split it.
    const QStringList command = EditorArgumentsForFile(filename);
    // The first entry is the program and the rest are its arguments; an empty list yields an empty
    // name, which the next test treats as a failed start.
    const QString program = command.value(0);
    if (program.isEmpty() || !processStarter()(program, command.mid(1), QFileInfo(filename).absolutePath()))
        AppMessageBox(qbText("QBDiffEditorError").replace(QLatin1String("%s"), program), MB_ICONERROR, this);
}

void TFormDiffs::closeEvent(QCloseEvent *event)
{
    // Saved before the frames are emptied, while the options and placement are still as the user
    // left them. A failed save is reported but doesn't keep the window open.
    if (const QString error = saveSettings(); !error.isEmpty())
        ReportSettingsNotSaved(IniFilePath, error, this);
    m_txt->ResetSides(true, true);
    m_dir->CloseFolders();
    event->accept();
}

int RunDiffRole(const QStringList &arguments)
{
    // Lives on the stack, so its destructor runs after the event loop has ended. The QApplication
    // must already exist.
    TFormDiffs window(arguments);
    window.show();
    // Started from the file manager at the user's request: the window comes to the front and
    // takes the keyboard.
    window.raise();
    window.activateWindow();
    return QApplication::exec();
}

} // namespace qb
