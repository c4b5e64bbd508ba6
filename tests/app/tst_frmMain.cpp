// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, real and offscreen, in temporary settings and data folders: a walk through
// the file operations from the keyboard, the restart from the saved files, and the tables of
// the pane notifications, the command line, the pane widths and the action set.
#include "app/QBApplication.h"
#include "app/frmAboutBox.h"
#include "tests/app/MainWindowFixture.h"
#include "app/clsAppBar.h"
#include "app/frmAppBarParams.h"
#include "app/frmCreateItem.h"
#include "app/frmFavorites.h"
#include "app/frmMain.h"
#include "app/frmMainMenus.h"
#include "common/CommonHelpers.h"
#include "common/DialogRunner.h"
#include "common/ProcessServer.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/frmLVAltCoverFlow.h"
#include "frmLV/unitFlyingCow.h"
#include "frmLV/clsQBTabFolder.h"
#include "frmLV/frmLVGlue.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/TestFiles.h"
#include "tests/models/SlowFsMount.h"
#include "viewer/QBListerManager.h"
#include "viewer/ViewerIPCProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <sys/stat.h>

#include <optional>

using namespace qb;
using namespace qbtest;

namespace
{

// An object whose events throw, as a faulty handler would.
class Thrower : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

} // namespace

// Calls a function for every event of the application (installed on qApp).
class FunctionEventFilter : public QObject
{
public:
    explicit FunctionEventFilter(std::function<bool(QObject *, QEvent *)> f) : m_f(std::move(f)) {}
    bool eventFilter(QObject *watched, QEvent *e) override { return m_f(watched, e); }

private:
    std::function<bool(QObject *, QEvent *)> m_f;
};

static quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Whether process `pid` holds an inotify watch on the inode `inode` (its fdinfo lists them).
static bool processWatchesInode(qint64 pid, quint64 inode)
{
    const QString needle = QStringLiteral(" ino:%1 ").arg(inode, 0, 16);
    const QDir fdinfo(QStringLiteral("/proc/%1/fdinfo").arg(pid));
    for (const QString &entry : fdinfo.entryList(QDir::Files)) {
        QFile f(fdinfo.filePath(entry));
        if (f.open(QIODevice::ReadOnly) && QString::fromLatin1(f.readAll()).contains(needle))
            return true;
    }
    return false;
}

class tst_frmMain : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("data"))));
        QDir().mkpath(m_tmp.filePath(QStringLiteral("data")));
        ResetSettingsPaths();
        InitSettingsPaths();
        InitShellGlobals();
        m_left = m_tmp.filePath(QStringLiteral("left"));
        m_right = m_tmp.filePath(QStringLiteral("right"));
        QDir().mkpath(m_left);
        QDir().mkpath(m_right);
    }

    void init()
    {
        QFile::remove(IniFilePath);
        QFile::remove(IniDir + QStringLiteral("QBToolBars.ini"));
        QFile::remove(IniDir + QStringLiteral("QBFavorites.ini"));
        writeOfflineSettings(IniFilePath);
    }

    // Every window shows the program's own icon: the build's renderings of it, each read when drawn.
    // First of the tests: an administrator's window (these tests run as root) puts its own in place.
    void windowsShowTheProgramIcon()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
        const QImage drawn = icon.pixmap(48).toImage();
        QCOMPARE(drawn.size(), QSize(48, 48));
        QCOMPARE(drawn, QImage(QStringLiteral(QB_BIN_DIR "/../share/icons/hicolor/48x48/apps/quillbarrow.png"))
                            .convertToFormat(drawn.format()));
    }

    // The About box shows the program's icon, also beside an administrator's window, whose own
    // icon is a key.
    void aboutBoxShowsTheProgramIcon()
    {
        TfrmMainGui w;
        TFrmAbout box(&w);
        const QLabel *icon = box.findChild<QLabel *>(QStringLiteral("imgAboutIcon"));
        QVERIFY(icon);
        const QImage drawn = icon->pixmap().toImage();
        QCOMPARE(drawn, QImage(QStringLiteral(QB_BIN_DIR "/../share/icons/hicolor/48x48/apps/quillbarrow.png"))
                            .convertToFormat(drawn.format()));
    }

    // The walk: F5, F6, F2, F7 and Del from the keyboard across two panes on real folders,
    // Alt+F4, and a new window from the saved files alone.
    void walkAndRestart()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(m_left + u'/' + QLatin1String(name));
        QDir(m_right).mkdir(QStringLiteral("sub"));
        QStringList savedTabs;
        int savedTab = -1;
        ScopedModalDialogRunner runner([](QDialog &d) {
            if (auto *create = qobject_cast<TformCreateItem *>(&d)) {
                create->show();
                create->edItemName->setText(QStringLiteral("made"));
                return pressDialogButton(d, QStringLiteral("btnOK"));
            }
            return int(QDialog::Rejected);
        });
        {
            TfrmMainGui w;
            w.resize(1000, 700);
            showActive(w);
            w.Frame21->ChangePath(m_left);
            w.Frame22->ChangePath(m_right);
            QVERIFY(settle(w.Frame21));
            QVERIFY(settle(w.Frame22));
            QCOMPARE(w.Frame21->FPath, m_left);
            QCOMPARE(w.Frame22->FPath, m_right);

            // F5: copy to the other pane.
            focusItem(w, w.Frame21, QStringLiteral("a.txt"));
            QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5);
            answerOperation();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_right + QStringLiteral("/a.txt")), 20000);
            QVERIFY(QFile::exists(m_left + QStringLiteral("/a.txt")));

            // F6: move.
            QVERIFY(settle(w.Frame21));
            focusItem(w, w.Frame21, QStringLiteral("b.txt"));
            QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F6);
            answerOperation();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_right + QStringLiteral("/b.txt")), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_left + QStringLiteral("/b.txt")), 20000);

            // F2: rename in place.
            w.Frame21->tbToolRefreshClick(true);
            QVERIFY(settle(w.Frame21));
            focusItem(w, w.Frame21, QStringLiteral("c.txt"));
            QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F2);
            TfrmLVSyncsManager &views = *w.Frame21->frmLVSyncsManager1;
            QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
            views.LabelEditor()->setText(QStringLiteral("renamed.txt"));
            QTest::keyClick(views.LabelEditor(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_left + QStringLiteral("/renamed.txt")), 20000);
            QVERIFY(!QFile::exists(m_left + QStringLiteral("/c.txt")));

            // F7: a new folder through the new-item dialog.
            QVERIFY(settle(w.Frame21));
            focusItem(w, w.Frame21, QStringLiteral("d.txt"));
            QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F7);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_left + QStringLiteral("/made")).isDir(), 20000);

            // Del: to the trash.
            w.Frame21->tbToolRefreshClick(true);
            QVERIFY(settle(w.Frame21));
            focusItem(w, w.Frame21, QStringLiteral("d.txt"));
            QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_Delete);
            answerOperation();
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_left + QStringLiteral("/d.txt")), 20000);
            bool inTrash = false;
            for (const TrashEntry &e : Trash::list())
                inTrash |= e.originalPath == m_left + QStringLiteral("/d.txt");
            QVERIFY(inTrash);

            // A forwarded command line moves the right pane.
            w.ProcessCommandLine({QStringLiteral("quillbarrow"), QStringLiteral("-qbright"),
                                  m_right + QStringLiteral("/sub")});
            QVERIFY(settle(w.Frame22));
            QCOMPARE(w.Frame22->FPath, m_right + QStringLiteral("/sub"));

            // Folder tabs: a second tab on the left with a folder of its own, then switches.
            TPaneGlue *tabs = glueOf(w.Frame21);
            QVERIFY(tabs);
            focusItem(w, w.Frame21, QStringLiteral("a.txt"));
            if (!w.Frame21->SpTBXPnlTabFolder->isVisibleTo(w.Frame21))
                w.Action(QStringLiteral("actTCFShowHideTabFolders"))->trigger();
            const int tabsBefore = tabs->TCFolderTabs->count();
            w.Action(QStringLiteral("actTCFNew"))->trigger();
            QVERIFY(tabs->TCFolderTabs->count() > tabsBefore);
            QVERIFY(tabs->TCFolderTabs->count() >= 2);
            const int madeTab = tabs->TCFolderTabs->currentIndex();
            w.Frame21->ChangePath(m_left + QStringLiteral("/made"));
            QVERIFY(settle(w.Frame21));
            QCOMPARE(w.Frame21->FPath, m_left + QStringLiteral("/made"));
            w.Action(QStringLiteral("actTCFScrollRight"))->trigger();
            QVERIFY(settle(w.Frame21));
            QVERIFY(tabs->TCFolderTabs->currentIndex() != madeTab);
            QCOMPARE(w.Frame21->FPath, m_left);
            w.Action(QStringLiteral("actTCFScrollLeft"))->trigger();
            QVERIFY(settle(w.Frame21));
            QCOMPARE(tabs->TCFolderTabs->currentIndex(), madeTab);
            QCOMPARE(w.Frame21->FPath, m_left + QStringLiteral("/made"));
            // Back to the first folder, the one the restart looks for.
            w.Action(QStringLiteral("actTCFScrollRight"))->trigger();
            QVERIFY(settle(w.Frame21));
            QCOMPARE(w.Frame21->FPath, m_left);
            savedTabs = tabCaptions(w.Frame21);
            savedTab = tabs->TCFolderTabs->currentIndex();

            // A mode and a split to find again.
            w.Action(QStringLiteral("ActIconsR"))->trigger();
            QCOMPARE(w.Frame22->ViewMode(), vmIcon);
            w.Action(QStringLiteral("act30_70"))->trigger();
            QCOMPARE(SplitterPercent, 30);
            // And the classic menu layout.
            w.Menus()->itSwitchToMenuUIClick();
            QVERIFY(w.Menus()->ClassicShown());

            // Alt+F4 closes and saves.
            focusItem(w, w.Frame21, QStringLiteral("a.txt"));
            QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F4, Qt::AltModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
            QVERIFY(QFile::exists(IniFilePath));
            QVERIFY(QFile::exists(IniDir + QStringLiteral("QBToolBars.ini")));
        }
        // Whatever the process still holds, the new window reads the files.
        StyleLV2 = 0;
        SplitterPercent = 50;
        ShowOldToolbars = false;
        CheminLV1.clear();
        CheminLV2.clear();
        TfrmMainGui again;
        again.resize(1000, 700);
        showActive(again);
        QTRY_VERIFY_WITH_TIMEOUT(!again.InitialFoldersPending(), 20000);
        QVERIFY(settle(again.Frame21));
        QVERIFY(settle(again.Frame22));
        QCOMPARE(again.Frame21->FPath, m_left);
        QCOMPARE(again.Frame22->FPath, m_right + QStringLiteral("/sub"));
        QCOMPARE(again.Frame22->ViewMode(), vmIcon);
        QVERIFY(again.Action(QStringLiteral("ActIconsR"))->isChecked());
        QVERIFY(again.Menus()->ClassicShown());
        // The same tabs, the same one active, each with its folder.
        TPaneGlue *tabs = glueOf(again.Frame21);
        QCOMPARE(tabCaptions(again.Frame21), savedTabs);
        QCOMPARE(tabs->TCFolderTabs->currentIndex(), savedTab);
        again.Frame21->frmLVSyncsManager1->CurrentListView()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(again.FrmLVFocused == again.Frame21, 20000);
        again.Action(QStringLiteral("actTCFScrollLeft"))->trigger();
        QVERIFY(settle(again.Frame21));
        QCOMPARE(again.Frame21->FPath, m_left + QStringLiteral("/made"));
        again.Action(QStringLiteral("actTCFScrollRight"))->trigger();
        QVERIFY(settle(again.Frame21));
        QCOMPARE(again.Frame21->FPath, m_left);
        // The split is stored as what the sides measured (whole percents).
        QVERIFY2(qAbs(SplitterPercent - 30) <= 1, qPrintable(QString::number(SplitterPercent)));
        const int total = again.LeftSideWidth() + again.RightSideWidth();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(again.LeftSideWidth() - total * 30 / 100) <= total / 50 + 2, 20000);
    }

    // A last folder that is gone, or on a mount whose lookups never answer: the window is built
    // without waiting for it and the pane opens the nearest ancestor that answers; a folder that
    // did not answer is told, naming it and the folder shown instead.
    void lastFolderFallsBackToNearestAncestor_data()
    {
        QTest::addColumn<QString>("base");     // an existing folder under the temporary one
        QTest::addColumn<QStringList>("gone"); // levels below it that do not answer
        QTest::addColumn<bool>("stuckMount");  // `base` is a mount whose lookups hang
        QTest::newRow("deleted") << "kept" << QStringList{"gone"} << false;
        QTest::newRow("deleted, several levels")
            << "kept" << QStringList{"gone", "deeper", "deepest"} << false;
        QTest::newRow("volume unmounted") << "media/volume" << QStringList{"photos", "2024"} << false;
        QTest::newRow("mount never answers") << "mnt" << QStringList{"sub", "deeper"} << true;
    }

    void lastFolderFallsBackToNearestAncestor()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, gone);
        QFETCH(bool, stuckMount);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(base);
        QVERIFY(QDir().mkpath(folder));
        qbtest::SlowFsMount slow;
        if (stuckMount)
            if (const QString why = slow.mount(folder, root.filePath(QStringLiteral("gate"))); !why.isEmpty())
                QSKIP(qPrintable(why));
        // Built without looking at the disk below `folder`.
        PIDL last = TryPathToPIDL(folder);
        QVERIFY(!last.isNull());
        for (const QString &level : gone)
            last = last.appended(ItemIdList::KindFileSystem, QFile::encodeName(level));
        AllWaysSameDirLV1 = -1;
        CheminLV1 = PIDLToText(last);
        QVERIFY(QDir().mkpath(IniDir));
        QVERIFY(SaveSettings(IniFilePath));
        QStringList told;
        ScopedModalDialogRunner runner([&told](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                told << box->text();
            return int(QMessageBox::Ok);
        });
        std::optional<TfrmMainGui> w;
        w.emplace();
        // The window exists while the stuck lookup still waits.
        if (stuckMount)
            QVERIFY(w->InitialFoldersPending());
        showActive(*w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->InitialFoldersPending(), 20000);
        slow.release();
        QVERIFY(settle(w->Frame21));
        QCOMPARE(w->Frame21->FPath, folder);
        if (stuckMount) {
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
            QVERIFY2(told.first().contains(folder + QStringLiteral("/sub/deeper") + QStringLiteral(" does not answer")) &&
                         told.first().contains(QStringLiteral("shows ") + folder),
                     qPrintable(told.first()));
        } else {
            QTest::qWait(100); // a word would come as a queued call
            QVERIFY2(told.isEmpty(), qPrintable(told.join(u'|')));
        }
        w.reset();
        slow.unmount();
        CheminLV1.clear();
    }

    // The window applies its skin once as it starts (reading the skin files does not apply the
    // current one on the way), and its panes wear it: the skin saved last, else the current one.
    void skinAppliedOnceAtStart_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("worn");
        QTest::newRow("the saved skin") << QStringLiteral("Dark") << QStringLiteral("Dark");
        QTest::newRow("a skin no longer there") << QStringLiteral("Gone") << QString(); // the current one
        QTest::newRow("the default skin") << QStringLiteral("Default") << QStringLiteral("Default");
    }
    void skinAppliedOnceAtStart()
    {
        QFETCH(QString, saved);
        QFETCH(QString, worn);
        {
            IniDocument ini(IniFilePath);
            ini.writeString(QStringLiteral("General"), QStringLiteral("LastTheme"), saved);
            QVERIFY(ini.save());
        }
        if (worn.isEmpty())
            worn = SkinManager().CurrentSkinName();
        int applied = 0;
        const QMetaObject::Connection counting =
            connect(&SkinManager(), &TSpTBXSkinManager::skinChanged, this, [&applied] { ++applied; });
        TfrmMainGui w;
        disconnect(counting);
        QCOMPARE(applied, 1);
        QCOMPARE(SkinManager().CurrentSkinName(), worn);
        const QPalette skin = SkinManager().SkinPalette(SkinManager().CurrentSkin());
        for (TFrame2 *pane : {w.Frame21, w.Frame22})
            QCOMPARE(pane->palette().color(QPalette::Base), skin.color(QPalette::Base));
    }

    // The widths of the list columns: applied from the settings at start, taken back from the
    // panes at shutdown, found again by the next window.
    // Before the window shows, both panes have their start folder's path looked up and their
    // listing begun: none waits for a lookup's answer until the window has shown.
    void firstListingsStartBeforeTheWindowShows()
    {
        QTemporaryDir dir;
        const QString left = dir.filePath(QStringLiteral("left")), right = dir.filePath(QStringLiteral("right"));
        QDir().mkpath(left);
        QDir().mkpath(right);
        TfrmMainGui w(nullptr, ParseCommandLinePaths({QStringLiteral("qb"), QStringLiteral("-QBLeft"), left,
                                                      QStringLiteral("-QBRight"), right}));
        w.StartFirstListings(10000);
        QVERIFY(!w.isVisible());
        for (TFrame2 *pane : {w.Frame21, w.Frame22})
            QVERIFY(!pane->MyFrmLVControler()->IsResolving());
        w.TakeQuickFirstListings(10000);
        QCOMPARE(w.Frame21->FPath, left);
        QCOMPARE(w.Frame22->FPath, right);
    }

    // A window started on two folders paints its panes first with their rows, not empty.
    void firstPaintShowsBothPanesListed()
    {
        QTemporaryDir dir;
        const QString left = dir.filePath(QStringLiteral("left")), right = dir.filePath(QStringLiteral("right"));
        QDir().mkpath(left);
        QDir().mkpath(right + QStringLiteral("/sub"));
        for (int i = 0; i < 50; ++i)
            QFile(left + QStringLiteral("/f%1.txt").arg(i)).open(QIODevice::WriteOnly);
        // As the program starts: the panes open the folders asked in place of their last ones.
        const QStringList arguments{QStringLiteral("qb"), QStringLiteral("-QBLeft"), left, QStringLiteral("-QBRight"), right};
        TfrmMainGui w(nullptr, ParseCommandLinePaths(arguments));
        QHash<QObject *, int> firstPaintRows;
        FunctionEventFilter spy([&](QObject *watched, QEvent *e) {
            if (e->type() == QEvent::Paint)
                for (TFrame2 *pane : {w.Frame21, w.Frame22})
                    if (watched == pane->frmLVSyncsManager1->CurrentListView()->viewport() && !firstPaintRows.contains(watched))
                        firstPaintRows.insert(watched, pane->frmLVSyncsManager1->ItemsCount());
            return false;
        });
        qApp->installEventFilter(&spy);
        w.show();
        w.TakeQuickFirstListings(10000);
        QTRY_COMPARE_WITH_TIMEOUT(firstPaintRows.size(), 2, 20000);
        qApp->removeEventFilter(&spy);
        QCOMPARE(firstPaintRows.value(w.Frame21->frmLVSyncsManager1->CurrentListView()->viewport()), 51); // ".." too
        QCOMPARE(firstPaintRows.value(w.Frame22->frmLVSyncsManager1->CurrentListView()->viewport()), 2);
        // The left pane's cover flow, shown at start, holds the rows listed, whether the listing
        // began before the flow was made or after.
        auto *flow = qobject_cast<TfrmLVAlterCoverFlow *>(w.Frame21->AlternativeFrmLV());
        QVERIFY(flow);
        QTRY_COMPARE(flow->FlyingCow()->Count(), w.Frame21->frmLVSyncsManager1->ItemsCount());
    }

    void columnWidthsRoundTrip()
    {
        ColumnsWidthLV1 = {300, 26, 95, 110, 130, 140, 150, 60};
        ColumnsWidthLV2 = {100, 26}; // a short list: the other columns keep their widths
        QVERIFY(QDir().mkpath(IniDir));
        QVERIFY(SaveSettings(IniFilePath));
        {
            TfrmMainGui w;
            TQBColumnHeader *left = w.Frame21->frmLVSyncsManager1->QBColumnHeaders();
            TQBColumnHeader *right = w.Frame22->frmLVSyncsManager1->QBColumnHeaders();
            QVERIFY(left && right);
            QCOMPARE(left->ColDefaultTitleSizes[0], 300);
            QCOMPARE(left->ColDefaultTitleSizes[7], 60);
            QCOMPARE(right->ColDefaultTitleSizes[0], 100);
            const int designed = right->ColDefaultTitleSizes[2];
            QVERIFY(designed > 0);
            // The user widens the left pane's size column in the report view.
            showActive(w);
            w.Frame21->ChangePath(m_left);
            QVERIFY(settle(w.Frame21));
            w.Action(QStringLiteral("ActReportL"))->trigger();
            auto *view = qobject_cast<QTreeView *>(w.Frame21->frmLVSyncsManager1->CurrentListView());
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(view->header()->count() >= DefaultColumnCount, 20000);
            view->header()->resizeSection(dcSize, 177);
            QCOMPARE(left->ColDefaultTitleSizes[dcSize], 177);
            ColumnsWidthLV1.clear();
            w.close();
            QCOMPARE(ColumnsWidthLV1.size(), DefaultColumnCount);
            QCOMPARE(ColumnsWidthLV1[dcSize], 177u);
            QCOMPARE(ColumnsWidthLV2.size(), DefaultColumnCount);
            QCOMPARE(ColumnsWidthLV2[0], 100u);
            QCOMPARE(ColumnsWidthLV2[2], quint32(designed));
        }
        ColumnsWidthLV1 = {1, 1, 1, 1, 1, 1, 1, 1};
        TfrmMainGui again; // reads the file
        QCOMPARE(again.Frame21->frmLVSyncsManager1->QBColumnHeaders()->ColDefaultTitleSizes[dcSize], 177);
        QCOMPARE(again.Frame21->frmLVSyncsManager1->QBColumnHeaders()->ColDefaultTitleSizes[0], 300);
    }

    // "Close to tray" keeps the program running (minimised where there is no tray); "Exit"
    // closes for real and saves.
    void closeToTrayThenExit()
    {
        TfrmMainGui w;
        showActive(w);
        w.Action(QStringLiteral("ActCloseToTray"))->trigger();
        QVERIFY(PutInSysTrayOnClose);
        const QByteArray before = readFile(IniFilePath);
        w.close();
        QCOMPARE(readFile(IniFilePath), before); // nothing saved
        QVERIFY(w.isVisible() || w.TrayIcon1->isVisible());
        w.Action(QStringLiteral("ActExitQB"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        QVERIFY(QFile::exists(IniFilePath));
        PutInSysTrayOnClose = false;
    }

    // The program without a role is the file manager; SIGTERM closes it for real, with its
    // settings saved.
    void programStartsFileManagerAndSavesOnTerm()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        writeOfflineSettings(home.filePath(QStringLiteral("config/Quillbarrow/Ini/Quillbarrow.ini")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), {QStringLiteral("-QBLeft"), m_left});
        QVERIFY(program.waitForStarted(20000));
        // The window listens for second starts once it is built.
        const QString socket = home.filePath(QStringLiteral("run/Quillbarrow.") + QStringLiteral(QB_VERSION) +
                                             u'.' + QString::number(::getuid()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 60000);
        // The left pane shows its folder once it watches it: an inotify watch on its inode.
        QTRY_VERIFY_WITH_TIMEOUT(processWatchesInode(program.processId(), inodeOf(m_left)), 60000);
        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString ini = home.filePath(QStringLiteral("config/Quillbarrow/Ini/Quillbarrow.ini"));
        QVERIFY(QFile::exists(ini));
        // The left pane's folder of this start is the one kept.
        const IniDocument saved(ini);
        QString text;
        for (int n = 1;
             !saved.readString(QStringLiteral("RootPaths"), QStringLiteral("CheminLV1-%1").arg(n)).isEmpty();
             ++n)
            text += saved.readString(QStringLiteral("RootPaths"), QStringLiteral("CheminLV1-%1").arg(n));
        QVERIFY(TextToPIDL(text) == TryPathToPIDL(m_left));
    }

    // Names and paths to the clipboard: the focused item, or the selection one per line, each
    // line ended by "\n".
    void namesToClipboard()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("clip"));
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/x1.txt"));
        writeFile(folder + QStringLiteral("/x2.txt"));
        TfrmMainGui w;
        showActive(w);
        w.Frame21->ChangePath(folder);
        QVERIFY(settle(w.Frame21));
        focusItem(w, w.Frame21, QStringLiteral("x1.txt"));
        w.Action(QStringLiteral("ActCopyFilePath"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), folder + QStringLiteral("/x1.txt"));
        TFrmLVControler &c = *w.Frame21->MyFrmLVControler();
        c.SetItemSelected(indexOf(w.Frame21, QStringLiteral("x1.txt")), true);
        c.SetItemSelected(indexOf(w.Frame21, QStringLiteral("x2.txt")), true);
        w.Action(QStringLiteral("ActCopyFileNameList"))->trigger();
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.endsWith(u'\n'));
        QVERIFY(!text.contains(u'\r'));
        QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines, QStringList({QStringLiteral("x1.txt"), QStringLiteral("x2.txt")}));
    }

    void paneNotifications_data()
    {
        QTest::addColumn<bool>("leftSender");
        QTest::addColumn<int>("property");
        QTest::addColumn<bool>("value");
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<bool>("shortcutExpected"); // the action keeps its shortcut
        QTest::addColumn<bool>("enabledExpected");
        QTest::newRow("pane focused: shortcuts on")
            << true << int(pcFrame2Focused) << true << "ActRecycle" << true << true;
        QTest::newRow("pane left: shortcuts off")
            << true << int(pcFrame2Focused) << false << "ActRecycle" << false << true;
        QTest::newRow("operation starts: off")
            << false << int(pcFileOperation) << true << "ActRename" << false << true;
        QTest::newRow("operation ends: on")
            << false << int(pcFileOperation) << false << "ActRename" << true << true;
        QTest::newRow("no way back, right")
            << false << int(pcBackWard) << false << "ActBackwardR" << false << false;
        QTest::newRow("a way back, left")
            << true << int(pcBackWard) << true << "ActBackwardL" << false << true;
        QTest::newRow("no way forward, left")
            << true << int(pcForward) << false << "ActForwardL" << false << false;
    }

    void paneNotifications()
    {
        QFETCH(bool, leftSender);
        QFETCH(int, property);
        QFETCH(bool, value);
        QFETCH(QString, actionName);
        QFETCH(bool, shortcutExpected);
        QFETCH(bool, enabledExpected);
        TfrmMainGui w;
        TFrame2 *sender = leftSender ? w.Frame21 : w.Frame22;
        // The opposite state first, so that the notification is what changes it.
        w.OnPaneProperty(sender, TPropertyChanged(property), !value);
        w.OnPaneProperty(sender, TPropertyChanged(property), value);
        QAction *a = w.Action(actionName);
        QVERIFY(a);
        QCOMPARE(!a->shortcut().isEmpty(), shortcutExpected);
        QCOMPARE(a->isEnabled(), enabledExpected);
    }

    void dragFlagsReachBothPanes()
    {
        TfrmMainGui w;
        w.OnPaneProperty(w.Frame21, pcBeginDrag, true);
        QVERIFY(w.Frame21->DragDropFromThisApp && w.Frame22->DragDropFromThisApp);
        w.OnPaneProperty(w.Frame22, pcEndDrag, true);
        QVERIFY(!w.Frame21->DragDropFromThisApp && !w.Frame22->DragDropFromThisApp);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("both") << QStringList{"qb", "-QBLeft", "/a", "-QBRight", "/b"} << "/a"
                              << "/b";
        QTest::newRow("right alone") << QStringList{"qb", "-QBRight", "/b"} << ""
                                     << "/b";
        QTest::newRow("later pair wins") << QStringList{"qb", "-QBLeft", "/a", "-QBLeft", "/c"} << "/c"
                                         << "";
        QTest::newRow("lower case") << QStringList{"qb", "-qbleft", "/a"} << "/a"
                                    << "";
        QTest::newRow("other switch") << QStringList{"qb", "-New", "-QBLeft", "/a"} << ""
                                      << "";
        QTest::newRow("switch without path") << QStringList{"qb", "-QBLeft"} << ""
                                             << "";
        QTest::newRow("second switch without path") << QStringList{"qb", "-QBLeft", "/a", "-QBRight"} << "/a"
                                                    << "";
        QTest::newRow("program only") << QStringList{"qb"} << ""
                                      << "";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, left);
        QFETCH(QString, right);
        const TCommandLinePaths paths = ParseCommandLinePaths(arguments);
        QCOMPARE(paths.Left, left);
        QCOMPARE(paths.Right, right);
    }

    void forwardedPathsAreMadeAbsolute_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("relative") << QStringList{"qb", "-QBLeft", "docs/x"}
                                  << QStringList{"qb", "-QBLeft", "/home/u/docs/x"};
        QTest::newRow("absolute kept")
            << QStringList{"qb", "-QBRight", "/srv"} << QStringList{"qb", "-QBRight", "/srv"};
        QTest::newRow("dot-dot cleaned")
            << QStringList{"qb", "-qbright", "../y"} << QStringList{"qb", "-qbright", "/home/y"};
        QTest::newRow("other words kept") << QStringList{"qb", "-New", "z"} << QStringList{"qb", "-New", "z"};
        QTest::newRow("handed-over folder") << QStringList{"qb", "docs"} << QStringList{"qb", "/home/u/docs"};
        QTest::newRow("handed-over URI") << QStringList{"qb", "file:///srv/x%20y"} << QStringList{"qb", "/srv/x y"};
    }

    // What a desktop hands over as the first argument (the entry's %U): a path, or a URI.
    void desktopHandOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("active");
        QTest::newRow("path") << QStringList{"qb", "/srv/a b"} << "/srv/a b";
        QTest::newRow("file URI") << QStringList{"qb", "file:///srv/a%20b"} << "/srv/a b";
        QTest::newRow("URI scheme in capitals") << QStringList{"qb", "FILE:///srv"} << "/srv";
        QTest::newRow("localhost") << QStringList{"qb", "file://localhost/srv"} << "/srv";
        QTest::newRow("another machine's file") << QStringList{"qb", "file://elsewhere/srv"} << "";
        QTest::newRow("name that is not UTF-8")
            << QStringList{"qb", "file:///srv/caf%E9"} << fileNameFromBytes(QByteArray("/srv/caf\xe9"));
        QTest::newRow("FTP address as it stands") << QStringList{"qb", "ftp://127.0.0.1/pub"} << "ftp://127.0.0.1/pub";
        QTest::newRow("the first of several") << QStringList{"qb", "/a", "/b"} << "/a";
        QTest::newRow("a switch first") << QStringList{"qb", "-New", "/a"} << "";
        QTest::newRow("pane switches") << QStringList{"qb", "-QBLeft", "/a"} << "";
    }

    void desktopHandOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, active);
        const TCommandLinePaths paths = ParseCommandLinePaths(arguments);
        QCOMPARE(paths.Active, active);
        if (!active.isEmpty())
            QVERIFY(paths.Left.isEmpty() && paths.Right.isEmpty());
    }

    // A folder handed over opens in the pane that has the keyboard (the left one at start),
    // and the other pane keeps its folder.
    void handedOverFolderOpensInActivePane()
    {
        const QString handed = m_tmp.filePath(QStringLiteral("handed over"));
        QVERIFY(QDir().mkpath(handed));
        const QString uri = fileUrlOfPath(handed).toString(QUrl::FullyEncoded);
        TfrmMainGui w(nullptr, ParseCommandLinePaths({QStringLiteral("qb"), uri}));
        showActive(w);
        w.TakeQuickFirstListings(10000);
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->FPath, handed);
        w.Frame22->ChangePath(m_right);
        QVERIFY(settle(w.Frame22));
        w.OnPaneEnter(w.Frame22);
        w.ProcessCommandLine({QStringLiteral("qb"), m_left});
        QVERIFY(settle(w.Frame22));
        QCOMPARE(w.Frame22->FPath, m_left);
        QCOMPARE(w.Frame21->FPath, handed);
        w.OnPaneEnter(w.Frame21);
        w.ProcessCommandLine({QStringLiteral("qb"), fileUrlOfPath(m_right).toString(QUrl::FullyEncoded)});
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->FPath, m_right);
        QCOMPARE(w.Frame22->FPath, m_left);
    }

    void forwardedPathsAreMadeAbsolute()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QCOMPARE(AbsoluteCommandLinePaths(arguments, QStringLiteral("/home/u")), expected);
    }

    void paneWidths_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("newLeft");
        QTest::addColumn<int>("stored");
        QTest::newRow("30-70") << int(TPaneWidthCommand::Proportion) << 30 << 500 << 500 << 300 << 30;
        QTest::newRow("80-20 odd total")
            << int(TPaneWidthCommand::Proportion) << 80 << 501 << 500 << 801 << 80;
        QTest::newRow("25 rounds half to even, down")
            << int(TPaneWidthCommand::Proportion) << 50 << 5 << 0 << 2 << 50;
        QTest::newRow("equalize 501+500")
            << int(TPaneWidthCommand::Equalize) << 50 << 501 << 500 << 500 << 50;
        QTest::newRow("equalize 503+500")
            << int(TPaneWidthCommand::Equalize) << 50 << 503 << 500 << 502 << 50;
        QTest::newRow("maximize left")
            << int(TPaneWidthCommand::MaximizeLeft) << 0 << 400 << 600 << 900 << 90;
        QTest::newRow("maximize right")
            << int(TPaneWidthCommand::MaximizeRight) << 0 << 400 << 600 << 100 << 10;
    }

    void paneWidths()
    {
        QFETCH(int, command);
        QFETCH(int, percent);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, newLeft);
        QFETCH(int, stored);
        const TPaneWidths w = ComputePaneWidths(TPaneWidthCommand(command), percent, left, right, 100, 100);
        QCOMPARE(w.Left, newLeft);
        QCOMPARE(w.SplitterPercent, stored);
    }

    void actionSet()
    {
        TfrmMainGui w;
        QSet<QString> names;
        for (QAction *a : w.Actions()) {
            QVERIFY2(!names.contains(a->objectName()), qPrintable(a->objectName()));
            names.insert(a->objectName());
            QVERIFY(w.actions().contains(a)); // shortcuts work without any menu
        }
        QCOMPARE(names.size(), 156);
        // Backspace goes to the focused pane's "Go up" only: Qt runs no action of an ambiguous key.
        int backspace = 0;
        for (QAction *a : w.Actions())
            backspace += a->shortcut() == QKeySequence(Qt::Key_Backspace);
        QCOMPARE(backspace, 1);
        QCOMPARE(w.Action(QStringLiteral("ActGoUpDir"))->shortcut(), QKeySequence(Qt::Key_Backspace));
        w.ClearActionShortcuts();
        for (const char *name :
             {"ActExitQB", "ActGoUpDir", "ActRecycle", "ActRename", "ActSelAllItems", "ActEscape"})
            QVERIFY2(w.Action(QLatin1String(name))->shortcut().isEmpty(), name);
        QCOMPARE(w.Action(QStringLiteral("ActCopyToOtherList"))->shortcut(), QKeySequence(Qt::Key_F5));
        // The view modes of a side are one radio group.
        w.Action(QStringLiteral("ActListL"))->trigger();
        QVERIFY(w.Action(QStringLiteral("ActListL"))->isChecked());
        QVERIFY(!w.Action(QStringLiteral("ActReportL"))->isChecked());
        QCOMPARE(StyleLV1, int(vmList));
        QCOMPARE(w.Frame21->ViewMode(), vmList);
        // The pane's folder menu shows the window's view modes and runs them on its own side.
        QVERIFY(w.Frame22->Icons->isCheckable());
        w.Frame22->Icons->trigger();
        QVERIFY(w.Action(QStringLiteral("ActIconsR"))->isChecked());
        QCOMPARE(w.Frame22->ViewMode(), vmIcon);
        QVERIFY(w.Frame22->Icons->isChecked());
        QCOMPARE(w.Frame22->mnuNonFSCopy->text(), w.Action(QStringLiteral("ActCopyToOtherList"))->text());
        QCOMPARE(w.windowTitle().endsWith(QLatin1String(" (Admin instance)")), IsUserAdmin());
        if (IsUserAdmin())
            QVERIFY(!QApplication::windowIcon().pixmap(24).isNull());
    }

    // A folder added from a pane shows on the favorites bar at once; the Favorites Manager asked for
    // by the right pane opens the chosen favorite in that pane.
    void favoritesManagerOpensInTheAskingPane()
    {
        const QString folder = m_right + QStringLiteral("/favourite");
        QDir().mkpath(folder);
        PIDL pidl;
        QVERIFY(SUCCEEDED(ShellFolder::pidlOfPath(folder, pidl)));
        TfrmMainGui w;
        showActive(w);
        w.Frame21->ChangePath(m_left);
        w.Frame22->ChangePath(m_left);
        QVERIFY(settle(w.Frame21) && settle(w.Frame22));
        w.Frame22->OnQueryAddToFavorites(w.Frame22, pidl, QStringLiteral("fav here"));
        QStringList bar;
        for (QAction *a : w.tbFavTabs->actions())
            bar << a->text();
        QVERIFY2(bar.contains(QStringLiteral("fav here")), qPrintable(bar.join(u'|')));

        bool shown = false;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            auto *favorites = qobject_cast<TfrmFavorites *>(&d);
            if (!favorites)
                return int(QDialog::Rejected);
            shown = true;
            for (int row = 0; row < favorites->RowCount(); ++row)
                if (favorites->RowName(row) == QLatin1String("fav here")) {
                    favorites->SelectRow(row);
                    favorites->RowDoubleClicked(row);
                }
            return favorites->result();
        });
        w.Frame22->OnQueryFavoritesShow(w.Frame22);
        QVERIFY(shown);
        QVERIFY(settle(w.Frame22));
        QCOMPARE(w.Frame22->FPath, folder);
        QCOMPARE(w.Frame21->FPath, m_left);
    }

    // The launcher's context menu is its editor's, made when first asked for.
    void launcherContextMenu()
    {
        TfrmMainGui w;
        showActive(w);
        QVERIFY(w.findChild<TformAppBarParams *>() == nullptr);
        w.AppBarManager->OnContextMenu(-1, w.mapToGlobal(QPoint(20, 40)));
        auto *editor = w.findChild<TformAppBarParams *>();
        QVERIFY(editor);
        QCOMPARE(editor->AppBarMngr(), w.AppBarManager.get());
        QTRY_VERIFY(editor->TntPopupAppBar->isVisible());
        QCOMPARE(editor->PopupIndex(), -1);
        QVERIFY(editor->AppBarAddPrograms->isVisible() && !editor->AppBarDeletebutton->isVisible());
        editor->TntPopupAppBar->close();
        w.AppBarManager->OnContextMenu(-1, w.mapToGlobal(QPoint(20, 40)));
        QCOMPARE(w.findChildren<TformAppBarParams *>().size(), 1); // made once
        editor->TntPopupAppBar->close();
    }

    // A mouse's side buttons walk the pane's history under the mouse.
    void sideButtonsWalkTheHistory()
    {
        QDir(m_left).mkpath(QStringLiteral("side"));
        TfrmMainGui w;
        showActive(w);
        w.Frame21->ChangePath(m_left);
        QVERIFY(settle(w.Frame21));
        w.Frame21->ChangePath(m_left + QStringLiteral("/side"));
        QVERIFY(settle(w.Frame21));
        QWidget *list = w.Frame21->frmLVSyncsManager1->CurrentListView();
        QWidget *target = list->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport"));
        QTest::mouseClick(target ? target : list, Qt::BackButton);
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->FPath, m_left);
        target = w.Frame21->frmLVSyncsManager1->CurrentListView();
        QTest::mouseClick(target, Qt::ForwardButton);
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->FPath, m_left + QStringLiteral("/side"));
    }

    void textFieldKeepsItsKeys()
    {
        TfrmMainGui w;
        showActive(w);
        w.Frame21->ChangePath(m_left);
        QVERIFY(settle(w.Frame21));
        w.Frame21->frmLVSyncsManager1->CurrentListView()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(w.FrmLVFocused == w.Frame21, 20000);
        QVERIFY(!w.Action(QStringLiteral("ActRecycle"))->shortcut().isEmpty());
        // A text field of the window takes the pane shortcuts away while it has the focus.
        auto *edit = new QLineEdit(w.statusBar());
        edit->show();
        edit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 20000);
        QVERIFY(w.Action(QStringLiteral("ActRecycle"))->shortcut().isEmpty());
        edit->setText(QStringLiteral("abc"));
        edit->setCursorPosition(3);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("ab"));
        QCOMPARE(w.Frame21->FPath, m_left); // no "Go up"
    }

    // Backspace, Space, Ctrl+A and Del typed in the window's text fields edit the text; none of
    // them runs the pane's action (go up, folder size, select all, recycle).
    void textFieldsTakeTheirKeys_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("breadcrumb") << "crumb";
        QTest::newRow("rename editor") << "rename";
        QTest::newRow("filter box") << "filter";
    }

    void textFieldsTakeTheirKeys()
    {
        QFETCH(QString, field);
        const QString folder = m_tmp.filePath(QStringLiteral("keys"));
        QDir().mkpath(folder + QStringLiteral("/inner"));
        writeFile(folder + QStringLiteral("/inner/one.txt"));
        writeFile(folder + QStringLiteral("/inner/two.txt"));
        TfrmMainGui w;
        showActive(w);
        w.Frame21->ChangePath(folder + QStringLiteral("/inner"));
        QVERIFY(settle(w.Frame21));
        focusItem(w, w.Frame21, QStringLiteral("one.txt"));
        TFrmLVControler &c = *w.Frame21->MyFrmLVControler();
        QStringList typed;
        // The keys go to the widget with the focus (an editable combo box hands them to its line
        // edit).
        const auto type = [&typed](QLineEdit *edit) {
            edit->setText(QStringLiteral("abc def"));
            edit->setCursorPosition(7);
            QWidget *target = QApplication::focusWidget();
            QTest::keyClick(target, Qt::Key_Backspace);
            typed << edit->text();
            QTest::keyClick(target, Qt::Key_Space);
            typed << edit->text();
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_Delete);
            typed << edit->text();
        };
        if (field == QLatin1String("crumb")) {
            w.Action(QStringLiteral("ActEditPath"))->trigger();
            QLineEdit *edit = w.Frame21->QBCrumbBar1->EditCrumb();
            QVERIFY(edit);
            QTRY_VERIFY_WITH_TIMEOUT(edit->isVisible(), 20000);
            edit->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 20000);
            type(edit);
        } else if (field == QLatin1String("rename")) {
            TfrmLVSyncsManager &views = *w.Frame21->frmLVSyncsManager1;
            QTest::keyClick(views.CurrentListView(), Qt::Key_F2);
            QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing() && views.LabelEditor()->hasFocus(), 20000);
            type(views.LabelEditor());
            QTest::keyClick(views.LabelEditor(), Qt::Key_Escape);
        } else {
            ScopedModalDialogRunner runner([&type](QDialog &d) {
                auto &filter = static_cast<TfrmFilterSettings &>(d);
                filter.show();
                // The modal dialog is the active window, as the desktop makes it.
                QApplication::setActiveWindow(&filter);
                filter.TntChkFileName->setChecked(true); // the name box takes text when it is used
                filter.TntEdFilterName->setFocus();
                if (QTest::qWaitFor([&filter] { return filter.TntEdFilterName->hasFocus(); }, 20000))
                    type(filter.TntEdFilterName->lineEdit());
                return int(QDialog::Rejected);
            });
            w.Action(QStringLiteral("actFilterSetting"))->trigger();
        }
        QCOMPARE(typed, (QStringList{QStringLiteral("abc de"), QStringLiteral("abc de "), QString()}));
        QCOMPARE(w.Frame21->FPath, folder + QStringLiteral("/inner"));     // no "Go up"
        QVERIFY(QFile::exists(folder + QStringLiteral("/inner/one.txt"))); // no recycling
        QVERIFY(c.NbrOfSelectedItems() < 2);                               // no "Select all"
    }

    // A drag of archive items from one pane dropped on a file-system pane: the program extracts
    // them (a copy), and the drop itself is refused; a drag from a folder drops as usual.
    void dropFromArchivePaneIsCopiedByTheProgram()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("drop"));
        QDir().mkpath(folder + QStringLiteral("/src"));
        QDir().mkpath(folder + QStringLiteral("/to"));
        writeFile(folder + QStringLiteral("/src/inside.txt"), "packed");
        const QString zip = folder + QStringLiteral("/pack.zip");
        QProcess zipper;
        zipper.setWorkingDirectory(folder + QStringLiteral("/src"));
        zipper.start(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"),
                                            QStringLiteral("-tzip"), zip, QStringLiteral("inside.txt")});
        QVERIFY(zipper.waitForFinished(60000) && zipper.exitCode() == 0);
        ArchiveDialogs() =
            TArchiveDialogs{[](TExtractChoice &) { return true; }, [](TCreateChoice &) { return false; },
                            [](const QStringList &) { return true; }};
        TfrmMainGui w;
        showActive(w);
        w.Frame22->ChangePath(folder + QStringLiteral("/to"));
        QVERIFY(settle(w.Frame22));

        // From a folder: the drop goes on as the target pane handles it.
        w.Frame21->ChangePath(folder + QStringLiteral("/src"));
        QVERIFY(settle(w.Frame21));
        w.OnPaneProperty(w.Frame21, pcBeginDrag, true);
        w.Frame22->DragOver = true;
        bool continueDrop = false;
        w.OnLeftDropSourceDrop(dtCopy, continueDrop);
        QVERIFY(continueDrop);
        w.OnPaneProperty(w.Frame21, pcEndDrag, true);

        // From the archive, dropped on the right pane's list.
        w.Frame21->ChangePath(zip);
        QTRY_VERIFY_WITH_TIMEOUT(settle(w.Frame21) &&
                                     w.Frame21->MyFrmLVControler()->ModelInUse() ==
                                         w.Frame21->MyFrmLVControler()->ModelInUseForNonWinFS(),
                                 20000);
        QVERIFY(settle(w.Frame21));
        focusItem(w, w.Frame21, QStringLiteral("inside.txt"));
        w.Frame21->MyFrmLVControler()->SetItemSelected(indexOf(w.Frame21, QStringLiteral("inside.txt")),
                                                       true);
        w.OnPaneProperty(w.Frame21, pcBeginDrag, true);
        QMimeData data;
        w.Frame21->MyFrmLVControler()->BeginDrag(&data);
        w.Frame22->DragOver = true;
        int effect = int(DROPEFFECT_COPY);
        w.Frame22->DropFileTarget1Drop(&data, TShiftState(), QPoint(), effect);
        QCOMPARE(effect, 0);
        w.OnPaneProperty(w.Frame21, pcEndDrag, true);
        QDialog *operation = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((operation = shownDialog("qb::TformFileOp")) ||
                                     QFile::exists(folder + QStringLiteral("/to/inside.txt")),
                                 20000);
        if (operation)
            pressDialogButton(*operation, QStringLiteral("btOK"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/to/inside.txt")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(qbtest::readFile(folder + QStringLiteral("/to/inside.txt")),
                                  QByteArray("packed"), 20000);
    }

    // Media keys go to the viewer of the showing "Preview" page, the left one first; other keys
    // and closed previews reach no viewer.
    void mediaKeysReachThePreviewViewer()
    {
        TfrmMainGui w;
        showActive(w);
        // Two viewer processes as the manager knows them once they told their id, each listened
        // for here under its own server name.
        struct Listener {
            qint64 pid;
            QWidget *host;
            TProcessServer *server;
            QList<qint64> commands;
        };
        TProcessServer leftServer, rightServer;
        Listener left{900000000 + ::getpid() % 1000, w.LVisual, &leftServer, {}};
        Listener right{910000000 + ::getpid() % 1000, w.RVisual, &rightServer, {}};
        auto &list =
            const_cast<std::vector<std::unique_ptr<TIPCProcess>> &>(GetListerManager().ProcessList());
        for (Listener *l : {&left, &right}) {
            QVERIFY(l->server->listen(processServerName(l->pid)));
            l->server->addMessageHandler(WM_APPCOMMAND_VIEWER, &w,
                                         [l](qint64 wParam, qint64) { l->commands << wParam; });
            auto entry = std::make_unique<TIPCProcess>();
            entry->ID = QString::number(l->pid);
            entry->ProcessMainformHandle = l->pid;
            entry->EmbedParent = l->host;
            entry->Embedded = true;
            entry->JvProcess = std::make_unique<QProcess>(); // never started: nothing to end
            list.push_back(std::move(entry));
        }
        // (QTest's key clicks take only keys with a text; a media key comes as a bare key press.)
        const auto press = [&w](Qt::Key key) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(w.Frame21->frmLVSyncsManager1->CurrentListView(), &event);
        };
        w.PCLeft->setCurrentWidget(w.LVisual);
        w.PcRight->setCurrentWidget(w.RVisual);
        press(Qt::Key_MediaTogglePlayPause);
        QTRY_COMPARE_WITH_TIMEOUT(left.commands, QList<qint64>{APPCOMMAND_MEDIA_PLAY_PAUSE}, 20000);
        // Only the left one: the right's is checked once the next command has come through.
        w.PCLeft->setCurrentWidget(w.LExpl);
        press(Qt::Key_MediaNext);
        QTRY_COMPARE_WITH_TIMEOUT(right.commands, QList<qint64>{APPCOMMAND_MEDIA_NEXTTRACK}, 20000);
        QCOMPARE(left.commands.size(), 1);
        // Not a media command; and no preview showing.
        press(Qt::Key_VolumeUp);
        w.PcRight->setCurrentWidget(w.RExpl);
        press(Qt::Key_MediaStop);
        w.PCLeft->setCurrentWidget(w.LVisual);
        press(Qt::Key_MediaPrevious); // the marker: everything before it has arrived
        QTRY_COMPARE_WITH_TIMEOUT(left.commands.size(), 2, 20000);
        QCOMPARE(left.commands.last(), qint64(APPCOMMAND_MEDIA_PREVIOUSTRACK));
        QCOMPARE(right.commands.size(), 1);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto &e) {
                                      return e->ProcessMainformHandle == left.pid ||
                                             e->ProcessMainformHandle == right.pid;
                                  }),
                   list.end());
    }

    // Every image an action names is in the installed icon theme; variants share their family's.
    void actionImages()
    {
        TfrmMainGui w;
        int withImage = 0;
        for (QAction *a : w.Actions()) {
            const QString name = ActionImageName(a->objectName());
            if (name.isEmpty())
                continue;
            ++withImage;
            QVERIFY2(QIcon::hasThemeIcon(name), qPrintable(a->objectName() + u' ' + name));
            QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
        }
        QVERIFY(withImage > 100);
        QCOMPARE(ActionImageName(QStringLiteral("ActReportLargeR")),
                 ActionImageName(QStringLiteral("ActReportLarge")));
        QCOMPARE(ActionImageName(QStringLiteral("ActGoUpDirL")), QStringLiteral("go-up"));
        QVERIFY(ActionImageName(QStringLiteral("actDummy")).isEmpty());
    }

    void eventsLog()
    {
        TfrmMainGui w;
        // An action whose handler throws: its entry names the action; the window goes on.
        w.OnToolAction = [](const QString &) { throw std::runtime_error("tool failed"); };
        w.Action(QStringLiteral("actHash"))->trigger();
        const QStringList actionLines = w.Memo1->toPlainText().split(u'\n');
        QCOMPARE(actionLines.size(), 4);
        QCOMPARE(actionLines[1], QStringLiteral("tool failed"));
        QVERIFY(actionLines[2].contains(QLatin1String("actHash")));
        w.OnToolAction = nullptr;
        w.Memo1->clear();
        // An exception escaping an event handler lands in the log, four lines.
        Thrower thrower;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
        const QStringList lines = w.Memo1->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith(QLatin1String(" - Unexpected error")));
        QCOMPARE(lines[1], QStringLiteral("handler failed"));
        QCOMPARE(lines[3], QString(81, u'-'));
        // Above 1000 lines the log is emptied before the next entry.
        for (int i = 0; i < 250; ++i)
            w.LogException(QStringLiteral("m"), QStringLiteral("C"));
        QVERIFY(w.Memo1->document()->blockCount() > 1000);
        w.LogException(QStringLiteral("last"), QStringLiteral("C"));
        QCOMPARE(w.Memo1->document()->blockCount(), 4);
        QCOMPARE(w.Memo1->toPlainText().split(u'\n').value(1), QStringLiteral("last"));
    }

    void commandPromptFolder_data()
    {
        QTest::addColumn<QString>("panePath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("existing") << "@"
                                  << "@";
        QTest::newRow("gone, parent exists") << "@/gone/deeper"
                                             << "@";
        QTest::newRow("virtual location") << "computer:"
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
        // "caf" and the byte 0xE9, which is not UTF-8: the folder is found by its own bytes.
        const QString notUtf8 = QStringLiteral("@/caf") + QChar(0xDCE9);
        QTest::newRow("name not UTF-8") << notUtf8 << notUtf8;
    }

    void commandPromptFolder()
    {
        QFETCH(QString, panePath);
        QFETCH(QString, expected);
        ::mkdir((fileNameToBytes(m_left) + "/caf\xe9").constData(), 0700);
        panePath.replace(u'@', m_left);
        expected.replace(u'@', m_left);
        QCOMPARE(TfrmMainGui::CommandPromptFolder(panePath), expected);
    }
};

int main(int argc, char **argv)
{
    TQBApplication app(argc, argv);
    tst_frmMain tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_frmMain.moc"
