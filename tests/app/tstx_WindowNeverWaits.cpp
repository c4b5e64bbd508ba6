// SPDX-License-Identifier: GPL-3.0-or-later
// The main window never waits on a user's folder: the actions on a pane whose folder stopped
// answering, and a start on a last folder that is slow or dead, leave the GUI loop free; the
// user leaves such a folder at once, and a late answer never moves a pane the user has moved.
#include "app/QBApplication.h"
#include "common/WhenPathsAnswer.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/FormSpComboVT.h"
#include "frmLV/clsQBTabFolder.h"
#include "tests/LoopLateness.h"
#include "tests/app/DeadFolderScene.h"
#include "tests/models/SlowFsMount.h"

#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QToolBar>

#include <sys/stat.h>

using namespace qb;
using namespace qbtest;


class tst_WindowNeverWaits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("no /dev/fuse here: the folders that stop answering are FUSE file systems");
        QVERIFY(m_settings.isValid());
        useTemporarySettings(m_settings);
    }

    void init()
    {
        QFile::remove(IniFilePath);
        QFile::remove(IniDir + QStringLiteral("QBFavorites.ini")); // each row adds its own favourite
        writeOfflineSettings(IniFilePath);
        AllWaysSameDirLV1 = 0;
        CheminLV1.clear();
    }

    void actionOnFolderThatStoppedAnswering_data()
    {
        QTest::addColumn<QString>("action");
        for (const QString &action : DeadFolderScene::actionNames())
            QTest::newRow(qPrintable(action)) << action;
    }

    // Each action on the pane whose folder stopped answering: the loop stays free, and the pane
    // keeps what it showed.
    void actionOnFolderThatStoppedAnswering()
    {
        QFETCH(QString, action);
        QTemporaryDir root;
        DeadFolderScene scene;
        if (const QString why = scene.open(root.path()); !why.isEmpty())
            QSKIP(qPrintable(why));
        QStringList dialogs, texts;
        ScopedModalDialogRunner runner([&dialogs, &texts](QDialog &d) {
            dialogs << QString::fromLatin1(d.metaObject()->className());
            for (const QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            return int(QDialog::Rejected);
        });
        scene.prepare(action);
        scene.stopAnswering();
        LoopLatenessProbe probe;
        scene.perform(action);
        QTest::qWait(action == QLatin1String("disk gauge") || action == QLatin1String("disk properties list")
                         ? 3500 // until the volume is declared not ready
                         : 600);
        const QString held = heldBy(probe);
        QVERIFY2(held.isEmpty(), qPrintable(held));
        QCOMPARE(scene.pane()->FPath, scene.mount());
        QVERIFY(indexOf(scene.pane(), QStringLiteral("a.txt")) >= 0);
        if (action.startsWith(QLatin1String("disk ")))
            QCOMPARE(dialogs, QStringList{QStringLiteral("QMessageBox")}); // "The drive is not ready"
        else if (action == QLatin1String("compare its file") || action == QLatin1String("edit its file (F4)"))
            QCOMPARE(dialogs, QStringList{}); // the tool was started, nothing refused
        else if (action.contains(QLatin1String("its file (Ctrl+")))
            QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls().value(0).toLocalFile(),
                     scene.mount() + QStringLiteral("/a.txt"));
        else if (DeadFolderScene::waitsForItsFile(action)) {
            // Nothing was started on the file: the user is told that its folder does not answer.
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.size(), 1, PathsAnswerTimeoutMs + 5000);
            QVERIFY2(texts.join(u' ').contains(scene.mount()), qPrintable(texts.join(u' ')));
            QTest::qWait(200);
            QCOMPARE(dialogs.size(), 1);
        }
        scene.close();
    }

    // Computer lists a volume whose file system stopped answering: opening Computer and sorting
    // it by free space leave the loop free; that volume's sizes stay empty, the others' show.
    void computerWithVolumeThatStoppedAnswering()
    {
        // Computer lists what is mounted where users mount volumes.
        const QString point = QStringLiteral("/mnt/qbtest-computer-%1").arg(QCoreApplication::applicationPid());
        const QByteArray pointBytes = fileNameToBytes(point);
        if (::mkdir(pointBytes.constData(), 0755) != 0)
            QSKIP("cannot make a mount point under /mnt");
        auto removePoint = qScopeGuard([&] { ::rmdir(pointBytes.constData()); });
        QTemporaryDir root;
        HangFsMount fs;
        // A window held on the mount goes on only when the watchdog kills it: the checks then fail.
        if (const QString why = fs.mount(point, 30000, root.filePath(QStringLiteral("stop"))); !why.isEmpty())
            QSKIP(qPrintable(why));
        {
            TfrmMainGui w;
            showActive(w);
            TFrame2 *pane = w.Frame21;
            w.FrmLVFocused = pane;
            QVERIFY(settle(pane));
            fs.stopAnswering();
            // Sizes read while it answered (the other pane may show Computer) serve a second more.
            QTest::qWait(1500);

            LoopLatenessProbe probe;
            pane->ChangePath(GetMyComputerPIDL(), PIDL());
            QVERIFY(settle(pane));
            const QString name = point.mid(point.lastIndexOf(QLatin1Char('/')) + 1);
            QVERIFY2(indexOf(pane, name) >= 0, qPrintable(missingItem(pane, name)));
            // The user sorts by free space with a click on its column's title.
            QHeaderView *header = pane->frmLVSyncsManager1->ReportHeader();
            QVERIFY(header->isVisible() && header->count() == 5);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(3) + 4, header->height() / 2));
            QCOMPARE(pane->MyFrmLVControler()->SortColumn(), 3);
            QTest::qWait(600);
            const QString held = heldBy(probe);
            QVERIFY2(held.isEmpty(), qPrintable(held));

            TFrmLVControler &c = *pane->MyFrmLVControler();
            int shown = 0;
            for (int i = 0; i < c.Count(); ++i) {
                QString total, free;
                c.GetNodeText(i, 2, total, 0);
                c.GetNodeText(i, 3, free, 0);
                if (i == indexOf(pane, name))
                    QCOMPARE(total + free, QString());
                else if (!total.isEmpty() && !free.isEmpty())
                    ++shown;
            }
            QVERIFY(shown > 0); // the volumes that answer show their sizes
        }
        QVERIFY(!fs.watchdogFired());
        fs.unmount();
    }

    // The breadcrumb's drop-down lists a folder's entry that stopped answering on a worker: the
    // loop stays free, nothing shows for it, and the sub-list of the next entry the user opens
    // shows at once.
    void crumbSubListOfFolderThatStoppedAnswering()
    {
        QTemporaryDir root;
        const QString mount = root.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mount) && QDir().mkpath(root.filePath(QStringLiteral("other/inner"))));
        HangFsMount fs;
        if (const QString why = fs.mount(mount, 120000, root.filePath(QStringLiteral("stop"))); !why.isEmpty())
            QSKIP(qPrintable(why));
        {
            TQBCrumbBar bar;
            bar.show();
            bar.SetPIDL(TryPathToPIDL(root.path()));
            bar.ClickArrow(bar.CrumbCount() - 1);
            TPopupComboVT *f = bar.PopupComboVT();
            QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), 10000);
            int dead = -1, other = -1;
            for (int i = 0; i < f->ItemCount(); ++i) {
                if (f->Node(i).DisplayName == QLatin1String("mnt"))
                    dead = i;
                else if (f->Node(i).DisplayName == QLatin1String("other"))
                    other = i;
            }
            QVERIFY(dead >= 0 && other >= 0);
            fs.stopAnswering();

            LoopLatenessProbe probe;
            QVERIFY(f->OpenSubList(dead));
            QTest::qWait(600);
            const QString held = heldBy(probe);
            QVERIFY2(held.isEmpty(), qPrintable(held));
            QVERIFY(f->isVisible());
            QVERIFY(f->IsListingSubList());
            QVERIFY(!f->IsShowingSubMenu());
            // The user moves on: the newer sub-list shows, and the older answer will not replace it.
            QVERIFY(f->OpenSubList(other));
            QTRY_VERIFY_WITH_TIMEOUT(f->IsShowingSubMenu() && f->SubForm()->isVisible(), 5000);
            QCOMPARE(f->SubForm()->RootPIDL(), TryPathToPIDL(root.filePath(QStringLiteral("other"))));
            QCOMPARE(f->SubForm()->ItemCount(), 1);
            f->CloseSilently();
        }
        fs.unmount();
    }

    // Started with -QBLeft on a folder whose mount does not answer: the window shows at once and
    // the pane says it waits for that folder (not an empty place named after it), its tab named
    // after it rather than after the folder it showed at the last close; once the folder is given
    // up on, the pane shows the nearest folder above it that answers.
    void askedFolderThatDoesNotAnswerAtStart()
    {
        QTemporaryDir root;
        const QString mount = root.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mount));
        {
            // The left tab as the last close left it.
            IniDocument ini(IniFilePath);
            WritePIDLTextPieces(ini, QStringLiteral("TabFolder1"), QStringLiteral("FullPIDL0"),
                                PIDLToText(TryPathToPIDL(root.path())));
            ini.writeInteger(QStringLiteral("TabFolder1"), QStringLiteral("Count"), 1);
            ini.writeBool(QStringLiteral("TabFolder1"), QStringLiteral("Active0"), true);
            ini.writeString(QStringLiteral("TabFolder1"), QStringLiteral("Alias0"), QStringLiteral("last-closed"));
            QVERIFY(ini.save());
        }
        HangFsMount deadFs;
        if (const QString why = deadFs.mount(mount); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString asked = mount + QStringLiteral("/sub");
        // The notice that the folder does not answer, read as the user answers it.
        QStringList texts;
        ScopedModalDialogRunner runner([&texts](QDialog &d) {
            for (const QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            return int(QDialog::Rejected);
        });
        std::optional<TfrmMainGui> w;
        w.emplace(nullptr, ParseCommandLinePaths({QStringLiteral("qb"), QStringLiteral("-QBLeft"), asked}));
        showActive(*w);
        TFrame2 *pane = w->Frame21;
        QVERIFY2(pane->stbLbl0->text().contains(asked), qPrintable(pane->stbLbl0->text()));
        TQBTabRow *tabs = glueOf(pane)->TCFolderTabs;
        QVERIFY(tabs->count() >= 1);
        QCOMPARE(tabs->tabCaption(tabs->currentIndex()), QStringLiteral("sub"));
        QVERIFY(pane->FullPIDL().isNull()); // nothing shown in its place meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!w->InitialFoldersPending(), 60000);
        QVERIFY(settle(pane));
        QCOMPARE(pane->FPath, root.path());
        QTRY_VERIFY2_WITH_TIMEOUT(texts.join(u' ').contains(QStringLiteral("does not answer")),
                                  qPrintable(texts.join(u' ')), 10000);
        w.reset();
        deadFs.unmount();
    }

    // A launcher button for a folder whose mount does not answer: the window starts and shows
    // the button; a click on it tells the user and leaves the pane where it is.
    void launcherButtonOfFolderThatDoesNotAnswerAtStart()
    {
        QTemporaryDir root;
        const QString mount = root.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mount));
        const PIDL mountPIDL = TryPathToPIDL(mount);
        QVERIFY(!mountPIDL.isNull());
        QFile favorites(IniDir + QStringLiteral("QBFavorites.ini"));
        QVERIFY(favorites.open(QIODevice::WriteOnly));
        favorites.write("[AppBar]\nPIDL0-1=" + PIDLToText(mountPIDL).toUtf8() + "\nHint0=Share\nPath0=" +
                        mount.toUtf8() + "\nStartDir0=" + root.path().toUtf8() + "\n");
        favorites.close();
        HangFsMount deadFs;
        if (const QString why = deadFs.mount(mount); !why.isEmpty())
            QSKIP(qPrintable(why));
        QStringList texts;
        ScopedModalDialogRunner runner([&texts](QDialog &d) {
            for (const QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            return int(QDialog::Rejected);
        });
        // A start held on the mount would never come back from here (the watchdog ends the run).
        std::optional<TfrmMainGui> w;
        w.emplace();
        showActive(*w);
        QCOMPARE(w->AppBarManager->Count(), 1);
        LoopLatenessProbe probe;
        w->AppBarManager->ButtonAction(0)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(texts.join(u' ').contains(root.path()), PathsAnswerTimeoutMs + 5000);
        const QString held = heldBy(probe);
        QVERIFY2(held.isEmpty(), qPrintable(held));
        QVERIFY(w->FrmLVFocused->FPath != mount); // nothing went there
        w.reset();
        deadFs.unmount();
    }

    void leaveLastFolderAtStart_data()
    {
        QTest::addColumn<bool>("dead");     // the mount never answers, else it answers late
        QTest::addColumn<QString>("leave"); // how the user leaves
        for (bool dead : {true, false})
            for (const char *leave : {"Backspace", "Go up", "typed path", "tab", "favourite", "favourite's menu"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(dead ? "dead" : "slow", leave)))
                    << dead << QString::fromLatin1(leave);
    }

    // A start on a last folder that does not answer: the pane says it waits for it, the user
    // leaves it at once, and the answer that comes later does not take the pane back.
    void leaveLastFolderAtStart()
    {
        QFETCH(bool, dead);
        QFETCH(QString, leave);
        QTemporaryDir root;
        const QString mount = root.filePath(QStringLiteral("mnt"));
        const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(mount) && QDir().mkpath(elsewhere));
        const PIDL mountPIDL = TryPathToPIDL(mount), elsewherePIDL = TryPathToPIDL(elsewhere);
        QVERIFY(!mountPIDL.isNull() && !elsewherePIDL.isNull());
        HangFsMount deadFs;
        SlowFsMount slowFs;
        const QString why = dead ? deadFs.mount(mount) : slowFs.mount(mount, root.filePath(QStringLiteral("gate")));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        AllWaysSameDirLV1 = -1;
        CheminLV1 = PIDLToText(mountPIDL);
        QVERIFY(SaveSettings(IniFilePath));

        // The window shows at once (a call held on the mount would hold it until the row's end),
        // saying that the pane waits for that folder.
        std::optional<TfrmMainGui> w;
        w.emplace();
        showActive(*w);
        TFrame2 *pane = w->Frame21;
        QVERIFY2(pane->stbLbl0->text().contains(mount), qPrintable(pane->stbLbl0->text()));
        // Building the window is the GUI thread's own work: the loop is watched from here on.
        LoopLatenessProbe probe;
        w->FrmLVFocused = pane;
        const QString destination = leave == QLatin1String("Backspace") || leave == QLatin1String("Go up")
                                        ? root.path()
                                        : elsewhere;
        if (leave == QLatin1String("Backspace")) {
            QWidget *list = pane->frmLVSyncsManager1->CurrentListView();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Backspace);
        } else if (leave == QLatin1String("Go up")) {
            w->Action(QStringLiteral("ActGoUpDirL"))->trigger();
        } else if (leave == QLatin1String("typed path")) {
            pane->QBCrumbBar1->SetEditing(true);
            pane->QBCrumbBar1->EditCrumb()->setText(elsewhere);
            QTest::keyClick(pane->QBCrumbBar1->EditCrumb(), Qt::Key_Return);
        } else if (leave == QLatin1String("tab")) {
            TTabFolder *tabs = glueOf(pane)->TabFolder();
            const int made = tabs->SetTabInfos(-1, elsewherePIDL, elsewhere, QString(), QStringLiteral("elsewhere"), 0,
                                               0, true, 0, false, true, true, -1);
            QVERIFY(made >= 0);
            glueOf(pane)->TCFolderTabs->setCurrentIndex(made);
        } else {
            // The favourite's button on the favourites bar: clicked, or "Open" in its menu.
            w->MyQBFavList->AddFav(elsewherePIDL, QString(), QString());
            w->Menus()->TbFavTabsUpdate();
            QAction *favourite = nullptr;
            for (QAction *a : w->tbFavTabs->actions())
                if (a->property("qbFavorite").toBool() && w->MyQBFavList->GetPIDL(a->data().toInt()) == elsewherePIDL)
                    favourite = a;
            QVERIFY(favourite && w->tbFavTabs->widgetForAction(favourite));
            if (leave == QLatin1String("favourite")) {
                QTest::mouseClick(w->tbFavTabs->widgetForAction(favourite), Qt::LeftButton);
            } else {
                w->Menus()->PopUpFavTntTag = favourite->data().toInt();
                w->Action(QStringLiteral("ActOpenThisItem"))->trigger();
            }
        }
        // At once: well before the last folder's check gives up on it.
        QTRY_COMPARE_WITH_TIMEOUT(pane->FPath, destination, 3000);
        const QString held = heldBy(probe);
        QVERIFY2(held.isEmpty(), qPrintable(held));

        // The folder answers at last (or is given up on): the pane stays where the user went.
        slowFs.release();
        QTRY_VERIFY_WITH_TIMEOUT(!w->InitialFoldersPending(), 20000);
        QTest::qWait(500);
        QVERIFY(settle(pane));
        QCOMPARE(pane->FPath, destination);
        w.reset();
        deadFs.unmount();
        slowFs.unmount();
        CheminLV1.clear();
    }
};

int main(int argc, char **argv)
{
    TQBApplication app(argc, argv);
    tst_WindowNeverWaits tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tstx_WindowNeverWaits.moc"
