// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's ribbon, classic menu bar, run-time menus, favorites bar and launcher drop.
#include "app/frmMainMenus.h"

#include "app/clsAppBar.h"
#include "app/frmAboutBox.h"
#include "app/uFrmAutoUpdater.h"
#include "common/DialogRunner.h"
#include "common/OffGuiCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SettingsChanges.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/ToolBarOverflow.h"
#include "common/frmNewShortcut.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/clsQBHistorique.h"
#include "frmLV/frmLV.h"
#include "platform/DesktopShowing.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/IniDocument.h"
#include "platform/ShellTypes.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBListerManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace qb
{

namespace
{

// Builds the window's two interchangeable layouts, a tabbed ribbon and a classic menu bar with
// tool bars, from one shared set of actions and menus. Install runs the build steps in a fixed
// order, since later steps use widgets made by earlier ones, and then applies the saved layout.
// Tables decide where an action goes; act() looks it up through m_host and records it, so that
// Install can add it to the window. Menus whose content changes are refilled as they open. The
// rest handles skins, the news feed, drops on the launcher bar and starting outside programs.
const CatalogueTexts frmMainMenusTexts{
    {"QBWebSite", "https://www.quillbarrow.org/"},
    {"QBWebSiteDoc", "https://www.quillbarrow.org/doc/"},
    {"QBWebSiteChangeLog", "https://www.quillbarrow.org/doc/changelog/"},
    {"QBWebSiteDonate", "https://www.quillbarrow.org/donate/"},
    {"QBWebSiteReport", "https://www.quillbarrow.org/contact-me/"},
    {"QBDialogFiltersSkins", "Skin files"},
    {"QBDialogFiltersAllFiles", "All Files"},
    {"frmMainSkinError", "Not a correct skin file"},
    {"frmMainSkinAlreadyLoaded",
     "A skin with the same name is already loaded.\r\nDo you want to overwrite it?"},
    {"QBNoFavorites", "There are no favorites to show"},
    {"frmMainRunCaption", "Run"},
    {"frmMainRunPrompt", "Type the name of a program, with its arguments:"},
    {"frmMainRunFailed", "Could not start \"%s\"."},
};

using R = TRibbonTab;
using C = TClassicMenu;

// Each action on the ribbon tab of its group (Home: navigation, panes, clipboard, operations;
// Manage: archives, compare, hash, sizes, properties, system tools; Selection; View: modes,
// sorting, list options, widths, bars; Tools: viewers, editor, search, options, help) and in the
// classic menu of the same group. Actions of the submenus below are placed with their submenu.
const std::vector<TActionPlace> kPlaces = {
    // Program and window
    {"actNewInstance", R::File, C::File},
    {"actNewInstanceAdmin", R::File, C::File},
    {"ActSendToTray", R::File, C::File},
    {"ActCloseToTray", R::File, C::File},
    {"ActExitQB", R::File, C::File},
    // Navigation
    {"ActBackward", R::Home, C::Navigate},
    {"ActForward", R::Home, C::Navigate},
    {"ActHistory", R::Home, C::Navigate},
    {"ActGoUpDir", R::Home, C::Navigate},
    {"ActGotoRoot", R::Home, C::Navigate},
    {"ActRefresh", R::Home, C::Navigate},
    {"ActRefreshBoth", R::Home, C::Navigate},
    {"ActEditPath", R::Home, C::Navigate},
    {"ActLeftIsRight", R::Home, C::Navigate},
    {"ActInvertLists", R::Home, C::Navigate},
    {"ActExecuteShell", R::Home, C::Navigate},
    {"ActForceInArchive", R::Home, C::Navigate},
    // Clipboard and operations
    {"ActCutItems", R::Home, C::Edit},
    {"ActCopyItems", R::Home, C::Edit},
    {"ActPasteItems", R::Home, C::Edit},
    {"ActCopyToOtherList", R::Home, C::Edit},
    {"ActMoveToOtherList", R::Home, C::Edit},
    {"ActMakeShortcut", R::Home, C::Edit},
    {"ActMakeDir", R::Home, C::Edit},
    {"ActRename", R::Home, C::Edit},
    {"ActRecycle", R::Home, C::Edit},
    {"ActKill", R::Home, C::Edit},
    // Archives, compare, hash, sizes, properties
    {"actCreateArchive", R::Manage, C::Manage},
    {"actUnArchive", R::Manage, C::Manage},
    {"actDiff", R::Manage, C::Manage},
    {"actDiffPaths", R::Manage, C::Manage},
    {"actHash", R::Manage, C::Manage},
    {"ActCalcDirsSizes", R::Manage, C::Manage},
    {"ActCalcOneDirSize", R::Manage, C::Manage},
    {"ActPropDir", R::Manage, C::Manage},
    {"ActShowPropItem", R::Manage, C::Manage},
    {"ActShowCtxtMenuDir", R::Manage, C::Manage},
    {"ActShowCtxtItem", R::Manage, C::Manage},
    {"ActShowPopupLst", R::Manage, C::Manage},
    {"ActShowTooltip", R::Manage, C::Manage},
    // System tools
    {"ActDiskProperties", R::Manage, C::Tools},
    {"ActNetConnect", R::Manage, C::Tools},
    {"ActNetDisconnect", R::Manage, C::Tools},
    {"ActCmdLine", R::Manage, C::Tools},
    {"ActCmdLineAdmin", R::Manage, C::Tools},
    // Selection
    {"ActSelAllItems", R::Selection, C::Edit},
    {"ActSelOnlyFiles", R::Selection, C::Edit},
    {"ActDeselAll", R::Selection, C::Edit},
    {"ActInvertSel", R::Selection, C::Edit},
    {"ActRestoreSelection", R::Selection, C::Edit},
    {"actFilterSelection", R::Selection, C::Edit},
    {"actFilterDeselection", R::Selection, C::Edit},
    {"actFilterSetting", R::Selection, C::Edit},
    // List options
    {"ActShowHideHiddenItems", R::View, C::View},
    {"ActSortFolder", R::View, C::View},
    {"ActSortWithLogicalOrder", R::View, C::View},
    {"ActLVCheckBoxes", R::View, C::View},
    {"ActLVRectangleMarquee", R::View, C::View},
    {"ActThumbInInfoTip", R::View, C::View},
    {"ActLVAutoShowInfotip", R::View, C::View},
    // Viewers, editor, search, options
    {"ActQuickView", R::Tools, C::Tools},
    {"ActQuickViewOut", R::Tools, C::Tools},
    {"ActEdit", R::Tools, C::Tools},
    {"ActSearchForShellItem", R::Tools, C::Tools},
    {"ActPreferences", R::Tools, C::Tools},
    {"ActImmersiveTheme", R::Tools, C::Themes},
};

// One submenu of actions with its place in both layouts. placeActions builds a single QMenu from
// it and puts that same menu in the ribbon and in the classic layout.
struct TSubmenuPlace {
    const char *ObjectName;
    const char *Caption;
    // A null entry stands for a separator. Names the window has no action for are skipped when the
    // menu is built.
    std::vector<const char *> Actions;
    TRibbonTab Ribbon;
    // ViewAndTools is the special case: it puts the submenu on the TBXtbMain01 tool bar as a
    // button, not into a menu of the menu bar.
    TClassicMenu Classic;
};

// Submenus made of actions only. Each is shown once in each layout.
const std::vector<TSubmenuPlace> kSubmenus = {
    {"mnuCopyNames",
     "Copy names",
     {"ActCopyFileName", "ActCopyFileDir", "ActCopyFilePath", "ActCopyFileNameList", "ActCopyFileDirList",
      "ActCopyFilePathList", nullptr, "ActCopyFileName83", "ActCopyFileDir83", "ActCopyFilePath83",
      "ActCopyFileNameList83", "ActCopyFileDirList83", "ActCopyFilePathList83"},
     R::Home,
     C::Edit},
    {"mnuLeftPane",
     "Left pane",
     {"ActGotoRootL", "ActGoUpDirL", "ActRefreshL", "ActBackwardL", "ActForwardL", "ActHistoryL",
      "ActOpenInOppositePaneL"},
     R::Home,
     C::Navigate},
    {"mnuRightPane",
     "Right pane",
     {"ActGotoRootR", "ActGoUpDirR", "ActRefreshR", "ActBackwardR", "ActForwardR", "ActHistoryR",
      "ActOpenInOppositePaneR"},
     R::Home,
     C::Navigate},
    {"mnuPanes",
     "Panes",
     {"ActShowHideDrivePaneL", "ActShowHideTreeL", "ActShowHideDrivePaneR", "ActShowHideTreeR"},
     R::Home,
     C::View},
    {"mnuFolderTabs",
     "Folder tabs",
     {"actTCFNew", "actTCFNewBack", "actTCFDelete", "actTCFScrollLeft",
      "actTCFScrollRight", nullptr, "actTCFToggleLock", "actTCFAllUnlocked", nullptr, "actShowHideFolderTab",
      "actShowHideFolderTabL", "actShowHideFolderTabR", "actTCFShowHideTabFolders"},
     R::Home,
     C::Navigate},
    {"mnuViewModes",
     "View mode",
     {"ActReport", "ActReportLarge", "ActIcons", "ActList", "ActThumbs", "ActFlow"},
     R::Home,
     C::ViewAndTools},
    {"mnuViewModesL",
     "Left pane view",
     {"ActReportL", "ActReportLargeL", "ActIconsL", "ActListL", "ActThumbsL", "ActFlowL"},
     R::View,
     C::View},
    {"mnuViewModesR",
     "Right pane view",
     {"ActReportR", "ActReportLargeR", "ActIconsR", "ActListR", "ActThumbsR", "ActFlowR"},
     R::View,
     C::View},
    {"subitSplitter",
     "Splitter",
     {"actMaximizeLeft", "actMaximizeRight", "actEqualizeBothPanels", nullptr, "act20_80", "act30_70",
      "act40_60", "act50_50", "act60_40", "act70_30", "act80_20"},
     R::View,
     C::View},
    {"mnuToolBars",
     "ToolBars",
     {"ActShowMainTB", "ActShowLListTB", "ActShowRListTB", "ActShowHideCentreBar", "ActShowHideFavtab",
      "ActShowHideAppBar", "ActDisplayAppBarWithBigIcons", nullptr, "ActFolderTabBottom"},
     R::View,
     C::View},
};

// Each name gets a drop-down menu of its own in buildSubmenus, which HistoryMenu finds again by
// this name. The left and right pane submenus take the L and R menus from here without a null
// test, so those names have to stay in the list.
const char *const kHistoryActions[] = {"ActHistory",  "ActHistoryL",  "ActHistoryR",
                                       "ActBackward", "ActBackwardL", "ActBackwardR",
                                       "ActForward",  "ActForwardL",  "ActForwardR"};

// Replaces every "%s" with the same argument, so it suits texts with one value. The text is taken
// by value because replace changes it in place.
QString fmt(QString text, const QString &arg)
{
    return text.replace(QStringLiteral("%s"), arg);
}

// Reads a whole (small) file through its bytes; false when it cannot be read.
bool readSmallFile(const QString &path, QByteArray &data)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs started while the file is
    // open.
    const int fd = ::open(fileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    // After a successful open the QFile owns the descriptor and closes it when it goes out of
    // scope. If the open fails, the descriptor is closed here by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    data = file.read(4 * 1024 * 1024);
    return true;
}

// Our own "Run" box: a command line split into words and started without a shell.
class TfrmRun : public QDialog
{
public:
    // The box only collects the text. QBRun1Click reads it after the dialog is accepted, then
    // splits it and starts the program.
    explicit TfrmRun(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmRun"));
        setWindowTitle(qbText(QStringLiteral("frmMainRunCaption")));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(qbText(QStringLiteral("frmMainRunPrompt")), this));
        edtCommand = new QLineEdit(this);
        edtCommand->setObjectName(QStringLiteral("edtCommand"));
        layout->addWidget(edtCommand);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
    // Owned by the dialog as its Qt child, so it can be read only while the dialog object exists.
    QLineEdit *edtCommand = nullptr;
};

} // namespace

// Qt menus take a single "&" as the mark of a shortcut letter. Doubled, it is shown as itself:
// "R&D" becomes "R&&D" and appears as "R&D".
QString doubleAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Hands out the same table that placeActions walks. It is static data, so the reference stays
// valid while the program runs.
const std::vector<TActionPlace> &ActionPlaces()
{
    return kPlaces;
}

// A static, replaceable function shared by all TMainMenus objects. OpenHelpLink goes through it,
// so assigning another function changes how help links open, and an empty one turns them off.
std::function<void(const QUrl &)> TMainMenus::UrlOpener = [](const QUrl &url) {
    QDesktopServices::openUrl(url);
};

// ---------------------------------------------------------------------------------------------
// Free helpers

THistoryMenuEntry SplitHistoryEntry(const QString &text)
{
    // Matches a "%" followed by one to three digits at the very end. "/home/a%12" splits into
    // "/home/a" and 12, while "/home/a%1234" has too many digits and stays whole. Being static,
    // the pattern is built once.
    static const QRegularExpression suffix(QStringLiteral("%([0-9]{1,3})$"));
    THistoryMenuEntry entry;
    const QRegularExpressionMatch m = suffix.match(text);
    if (m.hasMatch()) {
        // capturedStart() is the position of the "%", so the path ends just before it.
        entry.Path = text.left(m.capturedStart());
        entry.Index = m.captured(1).toInt();
    } else {
        // Without a suffix the whole text is the path, and Index keeps its default.
        entry.Path = text;
    }
    return entry;
}

// Turns one pane's history into menu entries. The full history comes as plain paths with the
// current one marked; the backward and forward lists come with an index suffix that has to be
// split off.
QList<THistoryMenuEntry> HistoryMenuEntries(THistoryMenuKind kind, const THistorique &history,
                                            const QString &currentPath)
{
    QStringList items;
    QList<THistoryMenuEntry> entries;
    switch (kind) {
    case THistoryMenuKind::History:
        // Plain paths: a path ending in "%12" keeps its digits.
        history.GetHistoryItems(items);
        // The last field marks the entry equal to the current path. The index is 0 because these
        // items carry none.
        for (const QString &item : std::as_const(items))
            entries.append({item, 0, item == currentPath});
        return entries;
    // Backward and forward only choose which list is fetched. They share the loop below, which
    // moves each "%" suffix into Index.
    case THistoryMenuKind::Backward:
        history.GetPreviousItems(items);
        break;
    case THistoryMenuKind::Forward:
        history.GetNextItems(items);
        break;
    }
    for (const QString &item : std::as_const(items))
        entries.append(SplitHistoryEntry(item));
    return entries;
}

// Shortens first and doubles the ampersands after, so the cut can't split a "&&" pair and the
// limit counts real characters. A text of 60 characters is shown whole; one of 61 becomes its
// first 50 plus "...", 53 in all.
QString MenuCaptionOfPath(const QString &text)
{
    QString shown = text.size() > 60 ? text.left(50) + QStringLiteral("...") : text;
    return doubleAmpersands(shown);
}

// Checks the file, registers and activates the skin, then tries to copy the file into skinsDir.
// The result tells how far it got: a failure before activation gives NotASkin, and one during the
// copy gives LoadedNotCopied. The callback is asked only when a skin of the same name is already
// loaded.
TSkinLoadResult LoadSkinFromDisk(const QString &path, const QString &skinsDir,
                                 const std::function<bool(const QString &name)> &replaceLoaded)
{
    IniDocument ini;
    ini.setBytes(IniDocument::Bytes::ForeignText); // a skin file may be Windows-1252, as the skin manager reads it
    if (!ini.load(path))
        return TSkinLoadResult::NotASkin;
    // A file without a name in its "Skin" section is turned down before the skin manager is asked
    // to register it.
    const QString name = ini.readString(QStringLiteral("Skin"), QStringLiteral("Name")).trimmed();
    if (name.isEmpty())
        return TSkinLoadResult::NotASkin;
    // When the caller declines to replace the loaded skin, that one is made current and the chosen
    // file is neither registered nor copied.
    if (SkinManager().HasSkin(name) && !replaceLoaded(name)) {
        SkinManager().SetSkin(name);
        return TSkinLoadResult::SwitchedToLoaded;
    }
    // Registering the file replaces a loaded skin of the same name.
    const QString added = SkinManager().AddSkinFromFile(path);
    if (added.isEmpty())
        return TSkinLoadResult::NotASkin;
    // From here on the skin is in use. Whatever fails below affects only the copy, so it is
    // reported as LoadedNotCopied and not as a bad file.
    SkinManager().SetSkin(added);

    if (!QDir().mkpath(skinsDir))
        return TSkinLoadResult::LoadedNotCopied;
    // Only the file's name is kept: a file "a.skn" from some other folder goes to "a.skn" in
    // skinsDir.
    const QString dest = QDir(skinsDir).filePath(QFileInfo(path).fileName());
    // A file already there is left as it is. This also covers a skin picked from skinsDir itself,
    // where source and destination are the same file.
    if (fileprim::entryInfo(dest).exists())
        return TSkinLoadResult::LoadedNotCopied;
    QByteArray data;
    if (!readSmallFile(path, data))
        return TSkinLoadResult::LoadedNotCopied;
    // Written beside it under a temporary name, then named without replacing what may have
    // appeared meanwhile.
    const QString part = fileprim::createUniqueTempFile(skinsDir, QStringLiteral(".skin-"));
    if (part.isEmpty())
        return TSkinLoadResult::LoadedNotCopied;
    // Both calls return 0 on success, and the rename isn't tried after a failed write. Either
    // failure removes the temporary file, so no partly written skin remains under the final name.
    if (fileprim::writeWholeFile(part, data) != 0 || renameNoReplace(part, dest) != 0) {
        fileprim::removeFile(part);
        return TSkinLoadResult::LoadedNotCopied;
    }
    return TSkinLoadResult::Loaded;
}

// ---------------------------------------------------------------------------------------------
// Building

TMainMenus::TMainMenus(TMainMenuHost &host, QObject *parent) : QObject(parent), m_host(host)
{
}

TMainMenus::~TMainMenus() = default;

// Besides looking the action up, this records it in m_placed, and Install adds the recorded
// actions to the window. Use it when placing an action, and m_host.ActionByName when only reading
// one. A null or unknown name gives null, which callers take as "skip this item".
QAction *TMainMenus::act(const char *name) const
{
    QAction *a = name ? m_host.ActionByName(QString::fromLatin1(name)) : nullptr;
    if (a)
        m_placed.insert(a);
    return a;
}

// The window is the Qt parent, so it deletes the menu. One menu can therefore be shown by several
// bars and buttons without any of them owning it.
QMenu *TMainMenus::newMenu(const QString &objectName, const QString &caption)
{
    auto *menu = new QMenu(caption, m_host.Window());
    menu->setObjectName(objectName);
    // QMenu doesn't show its actions' tooltips unless told to.
    menu->setToolTipsVisible(true);
    return menu;
}

// Called with shown true as the menu opens and false as it closes. The menu holds the actions
// without a side, so the state is read from the left or right variant of each.
void TMainMenus::markFocusedPaneViewMode(QMenu *menu, bool shown)
{
    // The items act on the focused pane: while the menu is open each is marked as that pane's
    // own mode item is.
    TFrame2 *pane = m_host.FocusedPane();
    // A side letter added to the action's name gives the pane's own variant: "ActReport" becomes
    // "ActReportR" for the right pane. Panes other than the right one use L.
    const QChar side = pane == m_host.RightPane() ? u'R' : u'L';
    for (QAction *a : menu->actions()) {
        const QAction *own = a->isSeparator() ? nullptr : m_host.ActionByName(a->objectName() + side);
        // A check mark shows only on a checkable action. With shown false the actions stop being
        // checkable, so the same actions on a tool bar look like plain buttons again.
        a->setCheckable(shown && own && own->isCheckable());
        // A focused pane that is neither the left nor the right one gets no mark, although L was
        // chosen for it above.
        a->setChecked(own && own->isChecked() && (pane == m_host.LeftPane() || pane == m_host.RightPane()));
    }
}

namespace
{

// A tool button whose menu has closed with the pointer elsewhere drops its hovered look. The
// menu held the pointer while it was open, so the button saw the pointer neither leave nor go;
// without this, it kept its raised frame until the pointer next crossed it. Queued: the button
// is done with its menu only once the menu's own loop has ended.
void letGoOfPointerWhenMenuCloses(QMenu *menu, QToolButton *button)
{
    // The button is the context object of both the connection and the queued call, so neither runs
    // after the button has been deleted.
    QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
        QMetaObject::invokeMethod(button, [button] {
            // Nothing needs undoing when the button no longer counts as hovered, or when the
            // pointer really is on it.
            if (!button->underMouse() || button->rect().contains(button->mapFromGlobal(QCursor::pos())))
                return;
            // These steps stand in for the leave events the button missed: the hover attribute is
            // cleared, then HoverLeave and Leave are sent by hand. The point (-1, -1) lies just
            // outside the button, whose own area starts at (0, 0).
            button->setAttribute(Qt::WA_UnderMouse, false);
            const QPointF outside(-1, -1);
            QHoverEvent hoverLeave(QEvent::HoverLeave, outside, button->mapToGlobal(outside), outside);
            QCoreApplication::sendEvent(button, &hoverLeave);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
            button->update();
        }, Qt::QueuedConnection);
    });
}

} // namespace

// With a primary action the button runs that action, and its arrow opens the menu. Without one the
// whole button opens the menu. Returns null when the bar made something other than a QToolButton
// for the entry.
QToolButton *TMainMenus::addMenuButton(QToolBar *bar, QMenu *menu, QAction *primary)
{
    // The button is the tool bar's own, made for an action: when the bar is too narrow for it, the
    // bar's overflow list offers that action (a menu as its submenu), where a widget put on the bar
    // would be left out.
    QAction *entry = primary ? primary : menu->menuAction();
    bar->addAction(entry);
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(entry));
    if (!button)
        return nullptr;
    button->setObjectName(QStringLiteral("btn") + menu->objectName());
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (primary) {
        // The entry is the primary action here, so the menu has to be attached by hand. In the
        // other branch the entry is the menu's own action, which already brings its menu.
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        button->setPopupMode(QToolButton::InstantPopup);
    }
    letGoOfPointerWhenMenuCloses(menu, button);
    return button;
}

// Routes the launcher bar's drag and drop events to eventFilter. Does nothing while there is no
// bar, and can be called again later: the filter is removed before it is installed, so it is in
// place once.
void TMainMenus::AttachLauncher()
{
    if (TAppBar *appBar = m_host.AppBar(); appBar && appBar->ToolBar()) {
        appBar->ToolBar()->setAcceptDrops(true);
        appBar->ToolBar()->removeEventFilter(this);
        appBar->ToolBar()->installEventFilter(this);
    }
}

// The order matters. buildClassic puts the help menu from buildSubmenus, the feed widgets and
// btnRibbonFile to use, so these must exist by then. placeActions comes after both layouts because
// it fills their menus and bars. The window's actions are added once placement has recorded them.
void TMainMenus::Install()
{
    QMainWindow *window = m_host.Window();
    buildSubmenus();
    buildNewsFeedButtons();
    buildRibbon();
    buildClassic();
    placeActions();

    // A main window takes a single menu widget, so the menu bar and the ribbon are stacked in one
    // container, and ApplyLayoutSettings picks the layout.
    m_menuArea = new QWidget(window);
    m_menuArea->setObjectName(QStringLiteral("pnlMenuArea"));
    auto *layout = new QVBoxLayout(m_menuArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(SpTBXTlbMainMenu);
    layout->addWidget(m_ribbon);
    window->setMenuWidget(m_menuArea);
    window->addToolBar(Qt::TopToolBarArea, TBXtbMain01);
    window->addToolBar(Qt::TopToolBarArea, tbFavTabs);

    // Every placed action keeps its shortcut whichever layout shows it.
    act("ActEscape");
    // ActEscape has no entry in the tables above; fetching it is enough to record it, so this loop
    // makes its shortcut work too.
    for (QAction *a : std::as_const(m_placed))
        window->addAction(a);

    AttachLauncher();

    connect(&SkinManager(), &TSpTBXSkinManager::skinChanged, this, &TMainMenus::OnSkinChanged);
    TbFavTabsUpdate(true);

    // Comes once both layouts are in the window, since it switches between them.
    ApplyLayoutSettings();
    m_installed = true;
}

void TMainMenus::ApplyLayoutSettings()
{
    // The wanted state is put aside, and ShowRibbonExpanded is set to what the window shows now,
    // so that the toggle starts from the real state. If the setting says collapsed while the pages
    // are showing, the two differ and the toggle runs once; if they agree, nothing changes.
    const bool expanded = ShowRibbonExpanded;
    // isHidden() tells whether the pages themselves were hidden. isVisible() would also be false
    // while the window hasn't been shown yet.
    ShowRibbonExpanded = !m_ribbonPages->isHidden(); // what shows now
    if (ShowRibbonExpanded != expanded)
        itToggleRibbonCollapseClick();
    if (ShowOldToolbars)
        itSwitchToMenuUIClick();
    else
        itSwitchToRibbonUIClick();
}

// Creates the menus that buildClassic and placeActions put in place later. Fixed items are added
// here, while changing ones are filled from aboutToShow handlers, so what a menu shows belongs to
// the moment it opens.
void TMainMenus::buildSubmenus()
{
    QMainWindow *window = m_host.Window();
    // "File" submenus.
    QBShellNew1 = newMenu(QStringLiteral("QBShellNew1"), tr("New item"));
    QBCurrentMainDir1 = newMenu(QStringLiteral("QBCurrentMainDir1"), tr("Current path"));
    for (const char *name :
         {"ActShowCtxtMenuDir", "ActPropDir", "ActEditPath", "ActAddLeftPathToFav", "ActAddRightPathToFav"})
        if (QAction *a = act(name))
            QBCurrentMainDir1->addAction(a);
    QBCurrentSHItem1 = newMenu(QStringLiteral("QBCurrentSHItem1"), tr("Current item"));
    for (const char *name : {"ActExecuteShell", "ActShowCtxtItem", "ActShowPropItem", "ActShowTooltip",
                             "ActRename", "ActOpenInOppositePaneL", "ActOpenInOppositePaneR"})
        if (QAction *a = act(name))
            QBCurrentSHItem1->addAction(a);
    // Both menus share one handler, which runs each time either of them opens.
    connect(QBCurrentMainDir1, &QMenu::aboutToShow, this, &TMainMenus::fillCurrentMenus);
    connect(QBCurrentSHItem1, &QMenu::aboutToShow, this, &TMainMenus::fillCurrentMenus);

    mnuColumnSort = newMenu(QStringLiteral("itSimpRibSortColumn"), tr("Column sorting"));
    // The focused pane is looked up as the menu opens, so the columns offered follow the focus.
    connect(mnuColumnSort, &QMenu::aboutToShow, this,
            [this] { FillColumnSortMenu(mnuColumnSort, m_host.FocusedPane()); });

    mnuViewers = newMenu(QStringLiteral("TBXSubmenuListerList"), tr("External viewers"));
    if (QAction *a = act("ActCloseAllListers"))
        mnuViewers->addAction(a);
    else
        mnuViewers->addAction(QString()); // keeps the two leading items the list starts after
    mnuViewers->addSeparator();
    connect(mnuViewers, &QMenu::aboutToShow, this, [this] { FillViewersListMenu(mnuViewers); });

    popLanguages = newMenu(QStringLiteral("popLanguages"), tr("Languages"));
    // English is added by hand and a language file with the same id is skipped below, so it
    // appears once, and first.
    auto *english = popLanguages->addAction(QStringLiteral("English"));
    english->setData(TextCatalogue::DefaultLanguageId);
    for (const LanguageFile &lang : TextCatalogue::availableLanguages())
        if (lang.languageId != TextCatalogue::DefaultLanguageId)
            popLanguages->addAction(lang.name)->setData(lang.languageId);
    // Runs after the whole list is complete, so English gets the same treatment as the languages
    // from files. The id is read from the action's data when it is chosen.
    for (QAction *a : popLanguages->actions()) {
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [a] { TextCatalogue::instance().setLanguage(a->data().toInt()); });
    }
    connect(popLanguages, &QMenu::aboutToShow, this, &TMainMenus::popLanguagesInitPopup);

    mnuNavFavorites = newMenu(QStringLiteral("mnuNavFavorites"), tr("Favorites"));
    connect(mnuNavFavorites, &QMenu::aboutToShow, this, &TMainMenus::fillNavigateFavorites);

    mnuSkins = newMenu(QStringLiteral("SpTBXSkinGroupItem1"), tr("Skins"));
    connect(mnuSkins, &QMenu::aboutToShow, this, &TMainMenus::SpTBXSkinGroupItem1FillStrings);

    QBOtherSysWiz1 = newMenu(QStringLiteral("QBOtherSysWiz1"), tr("System tools"));
    auto *newShortcut = QBOtherSysWiz1->addAction(tr("New shortcut"), this, &TMainMenus::QBNewShortcut1Click);
    newShortcut->setObjectName(QStringLiteral("QBNewShortcut1"));
    auto *findFiles = QBOtherSysWiz1->addAction(tr("Find files"), this, [this] {
        if (QAction *a = act("ActSearchForShellItem"))
            a->trigger();
    });
    findFiles->setObjectName(QStringLiteral("QBFindFiles1"));
    QBOtherSysWiz1->addAction(tr("Run dialog box"), this, &TMainMenus::QBRun1Click)
        ->setObjectName(QStringLiteral("QBRun1"));
    // These items carry the key of a desktop tool, not a command. The key is turned into a command
    // when the menu opens, to decide whether the item shows, and again on the click.
    addSystemToolItem(QBOtherSysWiz1, "QBDisplayProps1", "Display properties", QStringLiteral("display"));
    addSystemToolItem(QBOtherSysWiz1, "QBAddRemove1", "Installed software", QStringLiteral("software"));
    addSystemToolItem(QBOtherSysWiz1, "QBTimeProps1", "Date and time properties", QStringLiteral("time"));
    addSystemToolItem(QBOtherSysWiz1, "QBShutDown1", "Shut down", QStringLiteral("shutdown"));
    connect(QBOtherSysWiz1, &QMenu::aboutToShow, this, [this] {
        TFrame2 *pane = m_host.FocusedPane();
        // A new shortcut needs a real folder to be written to, so the item is disabled for search
        // results, for virtual paths and when there is no pane.
        const bool folder = pane && !pane->SearchMode() && !pane->ReturnIsPathVirtual();
        if (QAction *a = QBOtherSysWiz1->findChild<QAction *>(QStringLiteral("QBNewShortcut1")))
            a->setEnabled(folder);
        // The desktop's dialogs are looked for as the menu opens (not at start): one installed
        // or removed meanwhile shows or goes.
        for (QAction *a : QBOtherSysWiz1->actions())
            if (const QString tool = a->property("qbDesktopTool").toString(); !tool.isEmpty())
                a->setVisible(!DesktopToolCommand(tool).isEmpty());
    });

    // Arranging other programs' windows is the window manager's own business here: tiling and
    // cascading have no request a program may send, so those items exist for the language files
    // but stay hidden; "Minimize all" is the window manager's "show the desktop" where it offers
    // one, and the menu shows only then.
    mnuSystemDisplay = newMenu(QStringLiteral("mnuSystemDisplay"), tr("System display"));
    const std::pair<const char *, QString> arrangements[] = {{"ileHorizontal1", tr("Tile horizontally")},
                                                             {"ileVertical1", tr("Tile vertically")},
                                                             {"Cascade1", tr("Cascade")},
                                                             {"MinimizeAll1", tr("Minimize all")}};
    for (const auto &[name, caption] : arrangements) {
        QAction *a = mnuSystemDisplay->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // The items start hidden. Only MinimizeAll1 is ever shown again here, by the handler
        // placeActions connects to the "View" menu.
        a->setVisible(false);
    }
    // findChild works because an action created through addAction with a text is a child of the
    // menu. The names set in the loop above have to match.
    QAction *minimizeAll = mnuSystemDisplay->findChild<QAction *>(QStringLiteral("MinimizeAll1"));
    connect(minimizeAll, &QAction::triggered, this, [] { SetShowingDesktop(true); });
    // Hiding the menu's own action removes the whole submenu entry, which would otherwise open an
    // empty menu.
    mnuSystemDisplay->menuAction()->setVisible(false);

    mnuHelp = newMenu(QStringLiteral("mnuHelp"), tr("Help"));
    const std::pair<const char *, const char *> links[] = {{"itHelp", "QBWebSiteDoc"},
                                                           {"itVersionHistory", "QBWebSiteChangeLog"},
                                                           {"itDonate", "QBWebSiteDonate"},
                                                           {"itReport", "QBWebSiteReport"},
                                                           {"itVisitWebSite", "QBWebSite"}};
    // Matched to the links above by position, so both arrays have to keep the same order and
    // length.
    const QString captions[] = {tr("Help"), tr("Version history"), tr("Donate"), tr("Report a problem"),
                                tr("Visit the web site")};
    int i = 0;
    for (const auto &[object, key] : links) {
        const QString k = QString::fromLatin1(key);
        // The key is captured by value because the click comes long after the loop has ended.
        auto *a = mnuHelp->addAction(captions[i++], this, [k] { OpenHelpLink(k); });
        a->setObjectName(QString::fromLatin1(object));
    }
    mnuHelp->addSeparator();
    mnuHelp->addAction(tr("Check for updates"), this, [] { CheckForUpdates(true); })
        ->setObjectName(QStringLiteral("itCheckForUpdates"));
    mnuHelp->addAction(tr("About"), this, [] { ShowAboutBox(); })->setObjectName(QStringLiteral("itAbout"));

    // History, backward and forward menus.
    for (const char *name : kHistoryActions) {
        // The object name is built from the action's, as in "mnuActBackwardL". The property holds
        // the plain action name, which both HistoryMenu and the fill handler go by.
        auto *menu = newMenu(QStringLiteral("mnu") + QString::fromLatin1(name), tr("History"));
        menu->setProperty("qbHistoryAction", QString::fromLatin1(name));
        connect(menu, &QMenu::aboutToShow, this,
                [this, menu] { FillHistoryMenu(menu, menu->property("qbHistoryAction").toString()); });
        // The list lets placeActions attach each menu to its action's button. An action without a
        // menu in it becomes a plain button.
        m_historyMenus.append(menu);
    }

    // Favorites bar and its menu.
    tbFavTabs = new QToolBar(tr("Favorites tab"), window);
    tbFavTabs->setObjectName(QStringLiteral("tbFavTabs"));
    tbFavTabs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tbFavTabs, &QWidget::customContextMenuRequested, this, &TMainMenus::favBarContextMenu);
    PopUpFavTnt = newMenu(QStringLiteral("PopUpFavTnt"), QString());
    // Null entries are separators. The actions are fetched through act(), so they also become
    // actions of the window.
    for (const char *name : std::initializer_list<const char *>{
             "ActOpenThisItem", "ActDeleteThisItem", nullptr, "ActInvertSort", "ActAddLeftPathToFav",
             "ActAddRightPathToFav", "ActDeleteAll", "ActDeleteUnexistingPaths", nullptr,
             "ActFavoritesManager", "ActShowHideFavtab"}) {
        if (!name)
            PopUpFavTnt->addSeparator();
        else if (QAction *a = act(name))
            PopUpFavTnt->addAction(a);
    }
}

// The command is looked up on the click and not kept from when the menu was built, so a program
// removed in the meantime simply does nothing.
void TMainMenus::addSystemToolItem(QMenu *menu, const char *object, const char *caption, const QString &tool)
{
    auto *a = menu->addAction(tr(caption), this, [this, tool] {
        const QStringList command = DesktopToolCommand(tool);
        if (command.isEmpty())
            return;
        TFrame2 *pane = m_host.FocusedPane();
        // The tool starts in the focused pane's folder when that is a real one. An empty directory
        // makes the new process use this program's own working directory.
        const QString workDir = pane && !pane->ReturnIsPathVirtual() ? pane->ReturnPath() : QString();
        if (!QProcess::startDetached(command.first(), command.mid(1), workDir))
            ReportShellExecuteError(SE_ERR_FNF);
    });
    a->setObjectName(QString::fromLatin1(object));
    // The aboutToShow handler of the system tools menu reads this key to show or hide the item.
    // Items without it are left alone.
    a->setProperty("qbDesktopTool", tool);
}

// Returns the first candidate whose program is found, with its arguments, or an empty list when
// none is installed or the key is unknown. Callers use the empty list as "not available".
QStringList TMainMenus::DesktopToolCommand(const QString &tool)
{
    // The settings dialogs of the common desktops, in order of preference.
    static const QHash<QString, QList<QStringList>> candidates = {
        {QStringLiteral("display"),
         {{"gnome-control-center", "display"},
          {"systemsettings", "kcm_kscreen"},
          {"xfce4-display-settings"},
          {"lxqt-config-monitor"},
          {"arandr"}}},
        {QStringLiteral("software"), {{"gnome-software"}, {"plasma-discover"}, {"synaptic-pkexec"}}},
        {QStringLiteral("time"),
         {{"gnome-control-center", "datetime"}, {"systemsettings", "kcm_clock"}, {"time-admin"}}},
        {QStringLiteral("shutdown"),
         {{"gnome-session-quit", "--power-off"}, {"xfce4-session-logout"}, {"lxqt-leave"}}},
    };
    // Each command is copied, so putting the full path in place of the name leaves the static
    // table unchanged.
    for (QStringList command : candidates.value(tool)) {
        const QString program = QStandardPaths::findExecutable(command.first());
        if (!program.isEmpty()) {
            // The found path replaces the bare name. With only "arandr" present, "display" gives a
            // list holding just the path of that program.
            command[0] = program;
            return command;
        }
    }
    return {};
}

// Makes the menu bar and its empty menus, which placeActions then fills. The "File" menu is one
// object used both by the menu bar and by the ribbon's button.
void TMainMenus::buildClassic()
{
    QMainWindow *window = m_host.Window();
    {
        // The menu bar stays in the window: made as one the desktop's global menu could take, it
        // would first ask the session bus whether that menu is there (a round trip that holds the
        // start) only to be made a window's menu bar again.
        const bool nativeAllowed = !QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar);
        // The attribute covers the whole application, so it is changed only while the menu bar is
        // constructed and then put back. If it was off before, nativeAllowed is true and it is
        // turned off again.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
        SpTBXTlbMainMenu = new QMenuBar(window);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, !nativeAllowed);
    }
    SpTBXTlbMainMenu->setObjectName(QStringLiteral("SpTBXTlbMainMenu"));
    // With the attribute restored, the bar itself still has to be told to stay in the window.
    SpTBXTlbMainMenu->setNativeMenuBar(false);
    const QString captions[] = {tr("&File"), tr("&Edit"),     tr("&Manage"), tr("T&ools"),
                                tr("&View"), tr("&Navigate"), tr("&Themes")};
    const char *objects[] = {"mnuFile", "mnuEdit",     "mnuManage", "mnuTools",
                             "mnuView", "mnuNavigate", "mnuThemes"};
    // The tag indexes both arrays and m_classic, and m_classic is read elsewhere with the values
    // of TClassicMenu. Adding or moving a menu means changing the enumeration and both arrays
    // together.
    for (int tag = 0; tag <= 6; ++tag) {
        QMenu *menu = newMenu(QString::fromLatin1(objects[tag]), captions[tag]);
        menu->setProperty("qbTag", tag);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { MainMenuClick(menu); });
        SpTBXTlbMainMenu->addMenu(menu);
        m_classic[tag] = menu;
    }
    // The help menu was already made by buildSubmenus. The new title gives it a shortcut letter
    // and shows wherever this same menu is used, the ribbon included.
    mnuHelp->setTitle(tr("&Help"));
    SpTBXTlbMainMenu->addMenu(mnuHelp);
    m_classic[int(C::Help)] = mnuHelp;
    m_fileMenu = m_classic[int(C::File)];
    btnRibbonFile->setMenu(m_fileMenu);
    letGoOfPointerWhenMenuCloses(m_fileMenu, btnRibbonFile);
    // The ribbon's "File" button opens the same menu: it is filled the same way.

    // The feed button sits at the right end of the menu bar.
    auto *feed = new QWidget(SpTBXTlbMainMenu);
    auto *feedLayout = new QHBoxLayout(feed);
    feedLayout->setContentsMargins(0, 0, 0, 0);
    // The layout moves the label and button from the window into the corner widget. They were
    // hidden explicitly when made and stay so until there are feed items.
    feedLayout->addWidget(lblRSSDropDown1);
    feedLayout->addWidget(btnRSSDropDown1);
    SpTBXTlbMainMenu->setCornerWidget(feed, Qt::TopRightCorner);

    TBXtbMain01 = new QToolBar(tr("View and tools"), window);
    TBXtbMain01->setObjectName(QStringLiteral("TBXtbMain01"));
}

// Puts the recorded actions and prepared menus into both layouts. An action the window doesn't
// provide is passed over, so the tables may name more than exists. Menus are shared between the
// layouts and not copied, so one fill or check serves both.
void TMainMenus::placeActions()
{
    // The "File" menu (shared with the ribbon's "File" button).
    QMenu *file = m_fileMenu;
    for (const char *name : {"actNewInstance", "actNewInstanceAdmin"})
        if (QAction *a = act(name))
            file->addAction(a);
    file->addSeparator();
    file->addMenu(QBShellNew1);
    file->addMenu(QBCurrentMainDir1);
    file->addMenu(QBCurrentSHItem1);
    file->addSeparator();
    for (const char *name :
         std::initializer_list<const char *>{"ActSendToTray", "ActCloseToTray", nullptr, "ActExitQB"}) {
        if (!name)
            file->addSeparator();
        else if (QAction *a = act(name))
            file->addAction(a);
    }

    // Submenus of actions.
    for (const TSubmenuPlace &place : kSubmenus) {
        // One menu is built per table row and placed twice, once for the classic layout and once
        // for the ribbon.
        QMenu *menu = newMenu(QString::fromLatin1(place.ObjectName), tr(place.Caption));
        for (const char *name : place.Actions) {
            if (!name)
                menu->addSeparator();
            else if (QAction *a = act(name))
                menu->addAction(a);
        }
        // ViewAndTools isn't looked up in m_classic: its submenu becomes a button on the tool bar
        // of that layout.
        if (place.Classic == C::ViewAndTools)
            addMenuButton(TBXtbMain01, menu);
        else
            m_classic[int(place.Classic)]->addMenu(menu);
        addToRibbon(place.Ribbon, nullptr, menu);
        if (qstrcmp(place.ObjectName, "subitSplitter") == 0)
            subitSplitter = menu;
        // These actions have no side and act on the focused pane, so their marks are set as the
        // menu opens and taken away as it closes.
        if (qstrcmp(place.ObjectName, "mnuViewModes") == 0)
        {
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { markFocusedPaneViewMode(menu, true); });
            // The same actions elsewhere (tool bars) stay plain buttons.
            connect(menu, &QMenu::aboutToHide, this, [this, menu] { markFocusedPaneViewMode(menu, false); });
        }
        if (qstrcmp(place.ObjectName, "mnuLeftPane") == 0 || qstrcmp(place.ObjectName, "mnuRightPane") == 0) {
            // The fourth character follows "mnu": it is L in "mnuLeftPane" and R in
            // "mnuRightPane". The test relies on those two names.
            const bool left = place.ObjectName[3] == 'L';
            menu->addSeparator();
            for (const char *h : {"ActHistoryL", "ActBackwardL", "ActForwardL"}) {
                QString name = QString::fromLatin1(h);
                // The list names the left variants. For the right pane the last letter is
                // exchanged, so "ActBackwardL" becomes "ActBackwardR".
                if (!left)
                    name.back() = QLatin1Char('R');
                QMenu *hist = HistoryMenu(name);
                QAction *owner = m_host.ActionByName(name);
                // The menus were all created with the caption "History". The action's own text
                // tells the three apart here, with the action's name as a fallback.
                hist->setTitle(owner ? owner->text() : name);
                menu->addMenu(hist);
            }
        }
    }

    // Single actions. Navigation with a history drops down its menu.
    for (const TActionPlace &place : kPlaces) {
        QAction *a = act(place.Name);
        if (!a)
            continue;
        // Actions of the "File" group are left out here and below, since they were added to the
        // shared "File" menu at the top.
        if (place.Ribbon != R::File) {
            // HistoryMenu gives null for most names. For "ActBackward" and its like it gives the
            // drop-down that goes with the action.
            addToRibbon(place.Ribbon, a, HistoryMenu(QString::fromLatin1(place.Name)));
        }
        if (place.Classic != C::File)
            m_classic[int(place.Classic)]->addAction(a);
    }

    // Menus filled at run time.
    addToRibbon(R::Home, nullptr, mnuNavFavorites);
    // The same menu object as on the ribbon, so its aboutToShow handler fills it whichever layout
    // opens it.
    m_classic[int(C::Navigate)]->addMenu(mnuNavFavorites);
    addToRibbon(R::Manage, nullptr, QBOtherSysWiz1);
    m_classic[int(C::Tools)]->addMenu(QBOtherSysWiz1);
    addToRibbon(R::View, nullptr, mnuColumnSort);
    m_classic[int(C::View)]->addMenu(mnuColumnSort);
    m_classic[int(C::View)]->addMenu(mnuViewers);
    m_classic[int(C::View)]->addMenu(mnuSystemDisplay);
    // The window manager may change while the program runs: asked each time the menu opens.
    connect(m_classic[int(C::View)], &QMenu::aboutToShow, this, [this] {
        // One answer decides both the item and the entry of the submenu, so the submenu can't
        // appear empty.
        const bool offered = CanShowDesktop();
        mnuSystemDisplay->findChild<QAction *>(QStringLiteral("MinimizeAll1"))->setVisible(offered);
        mnuSystemDisplay->menuAction()->setVisible(offered);
    });
    addToRibbon(R::Tools, nullptr, mnuViewers);
    // The viewers menu hangs in three places: the classic "View" menu, the ribbon and this tool
    // bar.
    addMenuButton(TBXtbMain01, mnuViewers);
    addToRibbon(R::Tools, nullptr, popLanguages);
    m_classic[int(C::Tools)]->addMenu(popLanguages);
    addToRibbon(R::Tools, nullptr, mnuSkins);
    m_classic[int(C::Themes)]->addMenu(mnuSkins);
    addToRibbon(R::Tools, nullptr, mnuHelp);
    for (const char *name :
         {"ActQuickViewOut", "ActEdit", "ActSearchForShellItem", "ActCmdLine", "ActPreferences"})
        if (QAction *a = act(name))
            TBXtbMain01->addAction(a);

    // The layout switches.
    auto *toClassic = new QAction(tr("Switch to classic menu"), m_ribbonBars[int(R::Tools)]);
    toClassic->setObjectName(QStringLiteral("itSwitchToMenuUI"));
    connect(toClassic, &QAction::triggered, this, &TMainMenus::itSwitchToMenuUIClick);
    addToRibbon(R::Tools, toClassic);
    // Each layout carries the switch to the other one, so the user can always get back. This one
    // is only in the classic "View" menu.
    auto *toRibbon = m_classic[int(C::View)]->addAction(tr("Switch to Ribbon"), this,
                                                        &TMainMenus::itSwitchToRibbonUIClick);
    toRibbon->setObjectName(QStringLiteral("itSwitchToRibbonUI"));
}

QMenu *TMainMenus::ClassicMenu(TClassicMenu menu) const
{
    // Values outside 0 to 7 have no slot in m_classic and give null.
    const int i = int(menu);
    return i >= 0 && i <= 7 ? m_classic[i] : nullptr;
}

// Searches by the property set in buildSubmenus. Null means that the action has no drop-down,
// which is the normal case for most actions.
QMenu *TMainMenus::HistoryMenu(const QString &actionName) const
{
    for (QMenu *menu : m_historyMenus)
        if (menu->property("qbHistoryAction").toString() == actionName)
            return menu;
    return nullptr;
}

namespace
{

// Keeps only the URLs that stand for a file path. Data without any, such as a dragged web link,
// gives an empty list, and the launcher bar then refuses the drag. Null data is treated in the
// same way.
QStringList localPathsOf(const QMimeData *data)
{
    QStringList paths;
    if (data)
        for (const QUrl &url : data->urls())
            if (const QString path = pathOfFileUrl(url); !path.isEmpty())
                paths << path;
    return paths;
}

} // namespace

// Watches three kinds of object: the launcher bar for drops, the ribbon's tab strip for the tab
// under the pointer, and the ribbon's open pop-up. Drag and drop events on the launcher are
// finished here by returning true; other events are only observed and go on to their widget.
bool TMainMenus::eventFilter(QObject *watched, QEvent *event)
{
    TAppBar *appBar = m_host.AppBar();
    if (appBar && watched == appBar->ToolBar()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            int index = -1;
            // The effect is worked out anew on each move, so the cursor follows the item under the
            // pointer and the Shift key.
            const quint32 effect = localPathsOf(drag->mimeData()).isEmpty()
                                       ? DROPEFFECT_NONE
                                       : AppBarDropTargetAt(drag->position().toPoint(),
                                                            drag->modifiers() & Qt::ShiftModifier, index);
            if (effect == DROPEFFECT_NONE) {
                drag->ignore();
            } else {
                // The action comes from what the bar would do at this spot, not from what the
                // source proposed, so it is set first and then accepted.
                drag->setDropAction(DropActionOfEffect(effect));
                drag->accept();
            }
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // The drop decides again from its own position and keys, without relying on the last
            // drag move.
            if (DropPIDLTargetAppBarDrop(drop->position().toPoint(), drop->modifiers() & Qt::ShiftModifier,
                                         localPathsOf(drop->mimeData())))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
        }
    }
    if (watched == tcRibbon) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            // The position is taken in global coordinates, so the same lookup serves the tab strip
            // and the pop-up. The value is -1 when the pointer leaves the strip.
            RibbonTabIndexUnderMouse = ribbonTabAt(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        } else if (event->type() == QEvent::Leave) {
            RibbonTabIndexUnderMouse = -1;
        }
    } else if (m_flying && watched == m_flying) {
        // The pop-up holds the pointer while it is open, so the tab strip sees none of it: the
        // pop-up tells which tab the pointer is over. A press there closes the pop-up (as any
        // press outside it does), and so does the held button dragged onto another tab; either
        // way that tab's pop-up opens once this one has closed.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            RibbonTabIndexUnderMouse = ribbonTabAt(mouse->globalPosition().toPoint());
            // Closes the pop-up only when the left button is held and the pointer is over another
            // tab from index 1 on. With the pop-up of tab 2 open, dragging to tab 3 closes it,
            // while tab 2, tab 0 or no tab leaves it open.
            if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) &&
                RibbonTabIndexUnderMouse >= 1 && RibbonTabIndexUnderMouse != m_flying->Tag)
                m_flying->close();
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Launcher drop

namespace
{

// Every launcher button and separator carries this mark; other tool-bar items do not.
bool isLauncherItem(const QAction *a)
{
    // An action without data gives 0, so it doesn't count as a launcher item.
    return a && a->data().toInt() == 1;
}

} // namespace

// Tells what a drop at this spot would do. Free space gives a link and index -1, meaning new
// launcher buttons. A launcher item gives its index with copy, or move while Shift is held. Other
// items on the bar, or no bar at all, refuse the drop.
quint32 TMainMenus::AppBarDropTargetAt(const QPoint &pos, bool shiftHeld, int &index) const
{
    index = -1;
    TAppBar *bar = m_host.AppBar();
    if (!bar || !bar->ToolBar())
        return DROPEFFECT_NONE;
    QAction *under = bar->ToolBar()->actionAt(pos);
    if (!under)
        return DROPEFFECT_LINK;
    // The position among the bar's actions is also the index that Rec, InsertIntoBar and
    // DropWhenAnswering are called with.
    index = int(bar->ToolBar()->actions().indexOf(under));
    if (!isLauncherItem(under))
        return DROPEFFECT_NONE;
    return shiftHeld ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
}

// Finds where new buttons go when the drop hits free space; -1 means append at the end. It looks
// to the left first, then a little to the right.
int TMainMenus::AppBarInsertPositionAt(const QPoint &pos) const
{
    TAppBar *bar = m_host.AppBar();
    if (!bar || !bar->ToolBar())
        return -1;
    QToolBar *tb = bar->ToolBar();
    auto indexAt = [tb](const QPoint &p) {
        QAction *a = tb->actionAt(p);
        return a ? int(tb->actions().indexOf(a)) : -1;
    };
    const int count = int(tb->actions().size());
    // Leftwards to the first item: the new items go after it.
    for (int x = pos.x(); x >= 0; --x) {
        const int i = indexAt(QPoint(x, pos.y()));
        // With three items and a drop just right of the second, i is 1 and the result is 2. Right
        // of the last one, i + 1 equals the count, so the result is -1 and the new items are
        // appended.
        if (i >= 0)
            return i + 1 < count ? i + 1 : -1;
    }
    // A few pixels to the right: the new items go before the item found.
    for (int dx = 0; dx <= 5; ++dx) {
        // Reached when nothing lies to the left, as in the margin before the first item. The item
        // found keeps its place after the new ones.
        const int i = indexAt(QPoint(pos.x() + dx, pos.y()));
        if (i >= 0)
            return i;
    }
    // One last try slightly further right and two pixels up. If that spot is empty too, the result
    // is -1 as well.
    return indexAt(QPoint(pos.x() + 6, pos.y() - 2));
}

// Carries out a drop in one of three ways: free space adds buttons, a separator gets the new
// buttons at its place, and another launcher item receives the files. False means that nothing was
// done and the drag is to be ignored.
bool TMainMenus::DropPIDLTargetAppBarDrop(const QPoint &pos, bool shiftHeld, const QStringList &paths)
{
    TAppBar *bar = m_host.AppBar();
    int index = -1;
    const quint32 effect = AppBarDropTargetAt(pos, shiftHeld, index);
    if (effect == DROPEFFECT_NONE || !bar || paths.isEmpty())
        return false;
    if (index < 0) {
        // The place is found once, before the bar changes, because inserting buttons shifts what
        // lies under the drop point.
        const int at = AppBarInsertPositionAt(pos);
        for (const QString &path : paths) {
            const PIDL pidl = PathToPIDL(nullptr, path);
            if (pidl.isNull())
                continue;
            if (at < 0)
                bar->AppendAppToBar(pidl, true);
            else
                bar->InsertIntoBar(pidl, at);
        }
        // Saved once after the whole batch, not for each button.
        bar->SaveToIni();
    } else if (TRecAppBar *rec = bar->Rec(index); rec && rec->IsSeparator) {
        // The separator's own index is used, so there is no need to search for a place.
        for (const QString &path : paths) {
            const PIDL pidl = PathToPIDL(nullptr, path);
            if (!pidl.isNull())
                bar->InsertIntoBar(pidl, index);
        }
        bar->SaveToIni();
    } else {
        // The callback holds copies of the paths and the effect, and a QPointer to this object. It
        // can therefore run after this function has returned, and does nothing if the menus have
        // been deleted by then.
        bar->DropWhenAnswering(index, paths, [self = QPointer<TMainMenus>(this), paths, effect](const PIDL &folder) {
            if (self)
                self->m_host.DropIntoFolder(folder, paths, effect);
        });
    }
    // True says that the drop was taken, not that a file operation has finished.
    return true;
}

// ---------------------------------------------------------------------------------------------
// News feed

void TMainMenus::buildNewsFeedButtons()
{
    // Makes two pairs of label and button, so that each layout can show one, with a single menu
    // behind both. buildClassic takes the pair whose names end in 1.
    QMainWindow *window = m_host.Window();
    mnuRSSItems = new QMenu(window);
    mnuRSSItems->setObjectName(QStringLiteral("mnuRSSItems"));
    // The button and label come in as references to the member pointers, so the lambda fills the
    // members directly.
    const auto make = [window](const char *buttonName, const char *labelName, QToolButton *&button,
                               QLabel *&label) {
        label = new QLabel(tr("Latest author's posts:"), window);
        label->setObjectName(QLatin1String(labelName));
        button = new QToolButton(window);
        button->setObjectName(QLatin1String(buttonName));
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        // Hidden until ShowNewsFeed has something to show.
        label->hide();
        button->hide();
    };
    make("btnRSSDropDown", "lblRSSDropDown", btnRSSDropDown, lblRSSDropDown);
    make("btnRSSDropDown1", "lblRSSDropDown1", btnRSSDropDown1, lblRSSDropDown1);
    for (QToolButton *button : {btnRSSDropDown, btnRSSDropDown1}) {
        // setMenu doesn't take ownership, so both buttons can share the menu, which belongs to the
        // window.
        button->setMenu(mnuRSSItems);
        letGoOfPointerWhenMenuCloses(mnuRSSItems, button);
        // The button itself opens the first item.
        connect(button, &QToolButton::clicked, this, [this] {
            // The items are read at the click, so the button opens what is first in the menu at
            // that moment and does nothing when it is empty.
            const QList<QAction *> items = mnuRSSItems->actions();
            if (!items.isEmpty())
                items.first()->trigger();
        });
    }
}

// Updates both layouts together, so the feed is right after a switch. An empty list hides the feed
// and returns early, since the code below needs a first item.
void TMainMenus::ShowNewsFeed(const TRSSFeedRec &items)
{
    if (items.isEmpty()) {
        HideNewsFeed();
        return;
    }
    FillFeedMenu(*mnuRSSItems, items);
    const QString hint = FeedItemHint(items.first());
    for (QToolButton *button : {btnRSSDropDown, btnRSSDropDown1}) {
        // The button shows the title of the first item, which is the one a click on it opens.
        button->setText(items.first().Title);
        button->setToolTip(hint);
        button->show();
    }
    lblRSSDropDown->show();
    lblRSSDropDown1->show();
}

void TMainMenus::HideNewsFeed()
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{btnRSSDropDown, btnRSSDropDown1, lblRSSDropDown, lblRSSDropDown1})
        w->hide();
}

// Asks whether the button was hidden explicitly. isVisible() would also be false while the ribbon
// layout hides the menu bar around it.
bool TMainMenus::NewsFeedShown() const
{
    return !btnRSSDropDown1->isHidden();
}

// ---------------------------------------------------------------------------------------------
// Skins

void TMainMenus::OnSkinChanged()
{
    // The whole window is recoloured first and the panes after it, since their lists need palette
    // colours of their own.
    ApplyThemeToControlTree(m_host.Window());
    PaintOverflowChevrons(m_host.Window());
    ApplySkinColorsToPane(m_host.LeftPane());
    ApplySkinColorsToPane(m_host.RightPane());
    // In search mode the focused pane may be neither the left nor the right one, and would
    // otherwise keep its old colours.
    if (TFrame2 *pane = m_host.FocusedPane(); pane && pane->SearchMode())
        ApplySkinColorsToPane(pane);
    const QString name = SkinManager().CurrentSkinName();
    // The setting takes just two values, so a skin is reduced to dark or light by its name.
    SetSumatraPDFSetting(QStringLiteral("Theme"),
                         IsDarkSkinName(name) ? QStringLiteral("Dark") : QStringLiteral("Light"));
    if (TQBListerManager *listers = m_host.ListerManager())
        listers->UpdateSkin(name);
}

// Colours the lists of one pane, including those nested deeper in it. A null pane is accepted, so
// callers needn't test for it.
void TMainMenus::ApplySkinColorsToPane(TFrame2 *pane)
{
    if (!pane)
        return;
    auto color = [](int role) { return GetSkinRoleQColor(role); };
    for (QAbstractItemView *view : pane->findChildren<QAbstractItemView *>()) {
        // Starts from the view's present palette, so the roles not set here keep their colours.
        QPalette pal = view->palette();
        pal.setColor(QPalette::Base, color(1));
        pal.setColor(QPalette::Text, color(0));
        pal.setColor(QPalette::HighlightedText, color(2));
        pal.setColor(QPalette::Highlight, color(3));
        pal.setColor(QPalette::AlternateBase, color(7));
        view->setPalette(pal);
    }
    ApplyThemeToControlTree(pane);
}

// Rebuilds the list from scratch, so skins loaded since the last opening appear and the check mark
// follows the current skin. It runs as the menu opens, and again after a skin was loaded from
// disk.
void TMainMenus::SpTBXSkinGroupItem1FillStrings()
{
    mnuSkins->clear();
    QStringList names = SkinManager().SkinsList();
    const qsizetype dark = names.indexOf(QStringLiteral("Dark"));
    // indexOf gives -1 when "Dark" is missing and 0 when it is already first, and neither needs a
    // move. A list of "Blue", "Dark" becomes "Dark", "Blue".
    if (dark > 0)
        names.move(dark, 0);
    const QString current = SkinManager().CurrentSkinName();
    for (const QString &name : std::as_const(names)) {
        QAction *a = mnuSkins->addAction(name);
        a->setCheckable(true);
        a->setChecked(name.compare(current, Qt::CaseInsensitive) == 0);
        connect(a, &QAction::triggered, this, [name] {
            // The skin is set first, because RememberChosenSkin saves whatever skin is current.
            SkinManager().SetSkin(name);
            RememberChosenSkin();
        });
    }
    mnuSkins->addSeparator();
    mnuSkins->addAction(tr("Load from disk"), this, &TMainMenus::QBSkinFromDiskClick)
        ->setObjectName(QStringLiteral("QBSkinFromDisk"));
}

// Lets the user pick a skin file, loads it through LoadSkinFromDisk and saves the choice. A file
// that isn't a skin gives a message and leaves the saved choice alone.
void TMainMenus::QBSkinFromDiskClick()
{
    const QString skinsDir = DataDir + QStringLiteral("Skins");
    QFileDialog dialog(m_host.Window());
    dialog.setObjectName(QStringLiteral("Win7FileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The first time, the dialog opens in the skins folder, created if needed, or in DataDir when
    // that folder can't be made. Later it opens where the last file was chosen.
    if (m_skinDialogFile.isEmpty()) {
        QDir().mkpath(skinsDir);
        dialog.setDirectory(QFileInfo::exists(skinsDir) ? skinsDir : DataDir);
    } else {
        dialog.setDirectory(QFileInfo(m_skinDialogFile).absolutePath());
    }
    dialog.setNameFilters({qbText(QStringLiteral("QBDialogFiltersSkins")) + QStringLiteral(" (*.skn *.ini)"),
                           qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)")});
    // Adds the hidden entries to the filter already set, so the usual ones stay listed.
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    if (!QFileInfo(path).isFile())
        return;
    // Kept even if the file turns out not to be a skin, so the next try starts in the same folder.
    m_skinDialogFile = path;
    // Answering no makes LoadSkinFromDisk switch to the skin already loaded under that name.
    const TSkinLoadResult result = LoadSkinFromDisk(path, skinsDir, [](const QString &) {
        return AppMessageBox(qbText(QStringLiteral("frmMainSkinAlreadyLoaded")),
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
    });
    if (result == TSkinLoadResult::NotASkin) {
        AppMessageBox(qbText(QStringLiteral("frmMainSkinError")), MB_OK | MB_ICONERROR);
        return;
    }
    // Reached also when the user kept the loaded skin, since that switched the current skin too.
    RememberChosenSkin();
    // The list is refilled only when the file was registered. Switching to a loaded skin adds no
    // name.
    if (result == TSkinLoadResult::Loaded || result == TSkinLoadResult::LoadedNotCopied)
        SpTBXSkinGroupItem1FillStrings();
}

// Saves the skin manager's current skin, so callers have to set it beforehand. If saving fails the
// user is told, and the skin stays in use for this run.
void TMainMenus::RememberChosenSkin()
{
    LastTheme = SkinManager().CurrentSkinName();
    QString error;
    if (!SaveLastTheme(&error))
        ShowErrorDlg(SettingsNotSavedText(IniFilePath, error));
}

// ---------------------------------------------------------------------------------------------
// System tools and help

void TMainMenus::QBNewShortcut1Click()
{
    TFrame2 *pane = m_host.FocusedPane();
    // Tests the same conditions that enable the menu item, since the pane may have changed after
    // the menu last set that state.
    if (!pane || pane->SearchMode() || pane->ReturnIsPathVirtual())
        return;
    NewShortcutHere(m_host.Window(), pane->ReturnPath());
}

void TMainMenus::QBRun1Click()
{
    TfrmRun dialog(m_host.Window());
    if (runModalDialog(dialog) != QDialog::Accepted)
        return;
    const QString text = dialog.edtCommand->text().trimmed();
    // splitCommand only handles double quotes and spaces: gedit "my file" gives two words. No
    // shell is involved, so pipes, wildcards and "~" reach the program as plain text.
    const QStringList words = QProcess::splitCommand(text);
    if (words.isEmpty())
        return;
    TFrame2 *pane = m_host.FocusedPane();
    // A pane in a virtual place has no folder to start in, so the home directory is used.
    const QString workDir = pane && !pane->ReturnIsPathVirtual() ? pane->ReturnPath() : QDir::homePath();
    // A bare name has to be found on the search path. A name with a "/" in it is passed on as
    // typed, and whether it can run shows when it is started.
    const QString program =
        QStandardPaths::findExecutable(words.first()).isEmpty() && !words.first().contains('/')
            ? QString()
            : words.first();
    // Both a name that wasn't found and a failed start end in the same message, which names the
    // first word typed.
    if (program.isEmpty() || !QProcess::startDetached(program, words.mid(1), workDir))
        ShowErrorDlg(fmt(qbText(QStringLiteral("frmMainRunFailed")), words.first()));
}

// The key is looked up in the text catalogue and not used as the address itself, so a language
// file can lead to a page in its own language.
void TMainMenus::OpenHelpLink(const QString &key)
{
    // Calling an empty std::function throws, so an unset opener is skipped.
    if (UrlOpener)
        UrlOpener(QUrl(qbText(key)));
}

} // namespace qb
