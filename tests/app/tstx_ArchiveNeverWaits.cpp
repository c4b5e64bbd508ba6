// SPDX-License-Identifier: GPL-3.0-or-later
// The main window never waits on an archive whose folder stopped answering (a real 7-Zip archive
// served by a FUSE mount whose server then dies): refreshing the archive's pane, activating the
// window, opening the archive again, copying or moving out of it and the breadcrumb's drop-downs
// leave the GUI loop free; the user is told when the archive cannot be read, and the pane stays.
// Copying out of an archive into a folder that stopped answering does the same.
#include "app/QBApplication.h"
#include "frmLV/FormSpComboVT.h"
#include "models/frmLVNonFSModel.h"
#include "tests/LoopLateness.h"
#include "tests/TestProcesses.h"
#include "tests/app/DeadFolderScene.h"

#include <QProcess>
#include <QProgressDialog>

using namespace qb;
using namespace qbtest;

namespace
{
// A window whose left pane shows a 7-Zip archive ("inside.txt" and the folder "docs") and whose
// right pane shows `other`. The archive lies on a hangfs mount (root/mnt/a.7z), or, with
// `archiveOnMount` false, in `root` itself (root/pack.7z) while the right pane shows the mount.
class ArchiveScene
{
public:
    QString open(const QString &root, bool archiveOnMount)
    {
        m_root = root;
        m_mount = root + QStringLiteral("/mnt");
        QDir().mkpath(m_mount);
        QDir().mkpath(root + QStringLiteral("/src/docs"));
        QDir().mkpath(root + QStringLiteral("/out"));
        for (const char *name : {"src/inside.txt", "src/docs/deep.txt"}) {
            QFile f(root + u'/' + QLatin1String(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(2000, 'x')) != 2000)
                return QStringLiteral("cannot write in the temporary folder");
        }
        const QString made = root + QStringLiteral("/pack.7z");
        // An archive inside the archive too.
        if (!run7z(root + QStringLiteral("/src"),
                   {QStringLiteral("a"), QStringLiteral("inner.zip"), QStringLiteral("inside.txt")}) ||
            !run7z(root + QStringLiteral("/src"), {QStringLiteral("a"), made, QStringLiteral("inside.txt"),
                                                   QStringLiteral("docs"), QStringLiteral("inner.zip")}))
            return QStringLiteral("7z could not make the archive");
        m_fs.serveFile(made);
        if (const QString why = m_fs.mount(m_mount, 120000, root + QStringLiteral("/stop")); !why.isEmpty())
            return why;
        m_archive = archiveOnMount ? m_mount + QStringLiteral("/a.7z") : made;
        m_window.emplace();
        m_window->resize(1000, 700);
        showActive(*m_window);
        // The right pane: a live folder beside an archive on the mount, else the mount's folder.
        m_window->Frame22->ChangePath(archiveOnMount ? root + QStringLiteral("/out") : m_mount + QStringLiteral("/sub"));
        if (!settle(m_window->Frame22))
            return QStringLiteral("the other pane's folder did not list");
        pane()->ChangePath(ExtractFileDir(m_archive));
        if (!settle(pane()))
            return QStringLiteral("the archive's folder did not list");
        pane()->ChangePath(m_archive);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && !(settle(pane()) && showsArchive(pane()) && indexOf(pane(), QStringLiteral("inside.txt")) >= 0))
            QTest::qWait(20);
        if (!showsArchive(pane()) || indexOf(pane(), QStringLiteral("inside.txt")) < 0)
            return QStringLiteral("the archive did not open");
        return {};
    }

    void stopAnswering() { m_fs.stopAnswering(); }

    void close()
    {
        m_window.reset();
        m_fs.unmount();
    }

    TfrmMainGui &window() { return *m_window; }
    TFrame2 *pane() { return m_window->Frame21; }
    TFrame2 *other() { return m_window->Frame22; }
    const QString &archive() const { return m_archive; }
    const QString &mount() const { return m_mount; }
    const QString &root() const { return m_root; }

private:
    QString m_root, m_mount, m_archive;
    HangFsMount m_fs;
    std::optional<TfrmMainGui> m_window;
};

} // namespace

class tst_ArchiveNeverWaits : public QObject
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
        writeOfflineSettings(IniFilePath);
        AllWaysSameDirLV1 = 0;
        CheminLV1.clear();
    }

    void actionOnArchiveThatStoppedAnswering_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("archiveOnMount"); // else the other pane's folder is on it
        QTest::addColumn<bool>("told");           // the user hears that it does not answer
        QTest::newRow("refresh (Ctrl+R)") << "refresh" << true << true;
        QTest::newRow("refresh after a change") << "refresh after a change" << true << true;
        QTest::newRow("window activated") << "window activated" << true << false; // nothing to read again
        QTest::newRow("open it again from its folder") << "open again" << true << true;
        QTest::newRow("copy out of it (F5)") << "copy out" << true << true;
        QTest::newRow("move out of it (F6)") << "move out" << true << true;
        QTest::newRow("copy out into a dead folder (F5)") << "copy out" << false << true;
        QTest::newRow("move out into a dead folder (F6)") << "move out" << false << true;
        QTest::newRow("breadcrumb drop-downs") << "breadcrumb" << true << false;
    }

    // Each action: the loop stays free, the pane keeps the archive, and the user is told once
    // when the archive (or the target folder) does not answer.
    void actionOnArchiveThatStoppedAnswering()
    {
        QFETCH(QString, action);
        QFETCH(bool, archiveOnMount);
        QFETCH(bool, told);
        QTemporaryDir root;
        ArchiveScene scene;
        if (const QString why = scene.open(root.path(), archiveOnMount); !why.isEmpty())
            QSKIP(qPrintable(why));
        TfrmMainGui &w = scene.window();
        TFrame2 *p = scene.pane();
        QStringList shown;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                shown << box->text();
                return int(QMessageBox::Ok);
            }
            if (QString::fromLatin1(d.metaObject()->className()).contains(QLatin1String("TaskDialog"))) {
                QStringList texts;
                for (const QLabel *label : d.findChildren<QLabel *>())
                    texts << label->text();
                shown << texts.join(u' ');
                return int(QDialog::Accepted);
            }
            return int(QDialog::Accepted); // the extraction's own questions, as they stand

        });
        const PIDL archivePIDL = p->FullPIDL();
        if (action.endsWith(QLatin1String(" out")))
            focusItem(w, p, QStringLiteral("inside.txt"));
        if (action == QLatin1String("open again")) {
            // The other pane shows the archive's folder, listed while it answered.
            scene.other()->ChangePath(scene.mount());
            QVERIFY(settle(scene.other()));
            focusItem(w, scene.other(), QStringLiteral("a.7z"));
        }
        scene.stopAnswering();
        LoopLatenessProbe probe;
        if (action == QLatin1String("refresh")) {
            w.Action(QStringLiteral("ActRefresh"))->trigger();
        } else if (action == QLatin1String("refresh after a change")) {
            p->tbToolRefreshClick(false);
        } else if (action == QLatin1String("window activated")) {
            w.RefreshOnActivate = true;
            Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        } else if (action == QLatin1String("open again")) {
            QTest::keyClick(listOf(scene.other()), Qt::Key_Return);
        } else if (action == QLatin1String("copy out")) {
            w.Action(QStringLiteral("ActCopyToOtherList"))->trigger();
        } else if (action == QLatin1String("move out")) {
            w.Action(QStringLiteral("ActMoveToOtherList"))->trigger();
        } else if (action == QLatin1String("breadcrumb")) {
            // Every drop-down of the bar: the archive's own folders and the folders above it.
            TQBCrumbBar *bar = p->QBCrumbBar1;
            for (int i = bar->CrumbCount() - 1; i >= 0; --i) {
                bar->ClickArrow(i);
                QTest::qWait(50);
                bar->PopupComboVT()->CloseSilently();
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!told || !shown.isEmpty(), 8000);
        QTest::qWait(300);
        const QString held = heldBy(probe);
        qInfo("the loop ran %lld ms late beyond the machine's own lateness", probe.excess());
        QVERIFY2(held.isEmpty(), qPrintable(held));
        if (told) {
            QCOMPARE(shown.size(), 1);
            // The archive is named, or its folder when the look at the item came first.
            const QString dead = archiveOnMount ? scene.mount() : scene.mount() + QStringLiteral("/sub");
            QVERIFY2(shown.first().contains(dead), qPrintable(shown.first()));
        }
        // The pane stays on the archive.
        QVERIFY(showsArchive(p));
        QCOMPARE(p->FullPIDL(), archivePIDL);
        QVERIFY(indexOf(p, QStringLiteral("inside.txt")) >= 0);
        scene.close();
    }

    // Opening the archive inside the archive once the archive's folder stopped answering: the
    // window waits for the folder with a Cancel that shows and ends the wait within a second, or
    // tells the user that it does not answer (a path typed into it too). The loop is never held on
    // the mount, and the pane stays on the archive.
    void innerArchiveOfAnArchiveThatStoppedAnswering_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter, told") << "told";
        QTest::newRow("Enter, Cancel") << "cancel";
        QTest::newRow("typed path, told") << "typed";
    }

    void innerArchiveOfAnArchiveThatStoppedAnswering()
    {
        QFETCH(QString, how);
        QTemporaryDir root;
        ArchiveScene scene;
        if (const QString why = scene.open(root.path(), true); !why.isEmpty())
            QSKIP(qPrintable(why));
        TfrmMainGui &w = scene.window();
        TFrame2 *p = scene.pane();
        QStringList shown;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                shown << box->text();
            return int(QDialog::Rejected);
        });
        focusItem(w, p, QStringLiteral("inner.zip"));
        const PIDL archivePIDL = p->FullPIDL();
        scene.stopAnswering();
        // The wait runs inside the key's handling: Cancel is pressed from the loop it turns.
        QElapsedTimer clock;
        qint64 waitShown = -1, cancelled = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *wait = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!wait || !wait->isVisible() || waitShown >= 0)
                return;
            waitShown = clock.elapsed();
            if (how == QLatin1String("cancel")) {
                cancelled = clock.elapsed();
                QTest::keyClick(wait, Qt::Key_Escape);
            }
        });
        watch.start(20);
        LoopLatenessProbe probe;
        clock.start();
        if (how == QLatin1String("typed"))
            p->ChangePath(scene.archive() + QStringLiteral("/inner.zip"));
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const qint64 returned = clock.elapsed();
        if (how == QLatin1String("cancel")) {
            QVERIFY2(waitShown >= 0 && waitShown < 1000, qPrintable(QString::number(waitShown)));
            QVERIFY2(returned - cancelled < 1000, qPrintable(QString::number(returned - cancelled)));
            qInfo("the wait showed after %lld ms; the window was free %lld ms after Cancel", waitShown,
                  returned - cancelled);
            QTest::qWait(3500); // beyond the time the folder had to answer: nothing more comes
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'|')));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 8000);
            QTest::qWait(300);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().contains(scene.mount()) &&
                         shown.first().contains(QLatin1String("not ready")),
                     qPrintable(shown.first()));
        }
        QVERIFY(w.isEnabled());
        const QString held = heldBy(probe);
        qInfo("the loop ran %lld ms late beyond the machine's own lateness", probe.excess());
        QVERIFY2(held.isEmpty(), qPrintable(held));
        QVERIFY(showsArchive(p));
        QCOMPARE(p->FullPIDL(), archivePIDL);
        QVERIFY(indexOf(p, QStringLiteral("inner.zip")) >= 0);
        scene.close();
    }
};

int main(int argc, char **argv)
{
    TQBApplication app(argc, argv);
    tst_ArchiveNeverWaits tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tstx_ArchiveNeverWaits.moc"
