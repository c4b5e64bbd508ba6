// SPDX-License-Identifier: GPL-3.0-or-later
// Archives in the panes of a real main window, with the real 7-Zip engine: an archive the engine
// will not open says why and leaves the pane where it was; extracting and packing show the
// archive's real totals and end as they really did.
#include "common/SpTBXSkins.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/QBCrumbBar.h"
#include "models/frmLVNonFSModel.h"
#include "models/uNonWinFS.h"
#include "platform/TextCatalogue.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSet>
#include <QStorageInfo>
#include <QTimer>

using namespace qb;
using namespace qbtest;

namespace
{

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every operation window that shows up while it lives: its counters are read once the work ended.
class ProgressWatch
{
public:
    ProgressWatch()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TfrmFileOpProgr *>(w))
                m_known.insert(p);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    void look()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TfrmFileOpProgr *>(w); p && !m_known.contains(p)) {
                m_known.insert(p);
                m_controls.push_back(p->control());
            }
    }
    // The counters of the operations seen, once each has ended.
    QList<TOperationProgress> ended() const
    {
        QList<TOperationProgress> list;
        for (const auto &c : m_controls)
            if (!c->ThreadRunning)
                list << c->snapshot();
        return list;
    }
    int seen() const { return int(m_controls.size()); }

private:
    QSet<TfrmFileOpProgr *> m_known;
    std::vector<std::shared_ptr<TOperationControl>> m_controls;
    QTimer m_timer;
};

} // namespace

class tst_frmMainArchives : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

    void openWindow()
    {
        openPanesWindow(m_w, m_left, m_right);
    }

    // A source tree of a folder holding two files and an empty folder, in `m_left`/src.
    void makeSourceTree()
    {
        const QString src = m_left + QStringLiteral("/src");
        QVERIFY(QDir().mkpath(src + QStringLiteral("/docs/empty")));
        writeFile(src + QStringLiteral("/docs/a.txt"), QByteArray(1000, 'a'));
        writeFile(src + QStringLiteral("/docs/b.bin"), QByteArray(250000, 'b'));
        writeFile(src + QStringLiteral("/top.txt"), QByteArray(34, 't'));
    }

    // az.<kind> in `m_left` holding d/g.txt, d/e/f.txt and top.txt (a tar.gz packed in two steps).
    QString packAz(const QString &kind)
    {
        [&] {
            QVERIFY(QDir().mkpath(m_left + QStringLiteral("/d/e")));
            writeFile(m_left + QStringLiteral("/d/g.txt"), "g");
            writeFile(m_left + QStringLiteral("/d/e/f.txt"), "f");
            writeFile(m_left + QStringLiteral("/top.txt"), "t");
        }();
        const QString archive = m_left + QStringLiteral("/az.") + kind;
        const QStringList members{QStringLiteral("d"), QStringLiteral("top.txt")};
        if (kind == QLatin1String("tar.gz")) {
            const QString tar = m_left + QStringLiteral("/az.tar");
            if (!run7z(m_left, QStringList{QStringLiteral("a"), QStringLiteral("-ttar"), tar} + members) ||
                !run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tgzip"), archive, QStringLiteral("az.tar")}) ||
                !QFile::remove(tar))
                return {};
        } else if (!run7z(m_left, QStringList{QStringLiteral("a"), QStringLiteral("-t") + kind, archive} + members)) {
            return {};
        }
        return archive;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
    }

    void cleanup()
    {
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
        TTrdNonFS::passwordPrompt() = nullptr;
        ArchiveDialogs() = TArchiveDialogs{};
    }

    // A zip extraction's window ends on what the extraction did, "100%", even when it ends before
    // the window's first refresh.
    void zipExtractionWindowEndsWhole()
    {
        makeSourceTree();
        const QString archive = m_left + QStringLiteral("/pack.zip");
        QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("src")}));
        extractArchivesInto(m_right);
        QStringList ends; // each ended operation's window, as it was left: title and gauge
        TfrmFileOpProgr::desktopAlert() = [&ends](const QString &, const QString &, bool) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TfrmFileOpProgr *>(w); p && !p->ThreadRunning())
                    ends << p->windowTitle() + u'|' + QString::number(p->GgGenerale->value());
        };
        const auto restore = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert; });
        openWindow();
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("pack.zip"));
        QTest::keyClick(left->frmLVSyncsManager1->CurrentListView(), Qt::Key_F6, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 30000);
        QCOMPARE(bytesOf(m_right + QStringLiteral("/src/docs/b.bin")).size(), 250000);
        QVERIFY2(ends.first().endsWith(QStringLiteral(" 100%|100")), qPrintable(ends.join(u',')));
    }

    // A file copied (F5) into a compressed single file (.gz) that already holds its one file is
    // refused, and the refusal is said once, in its box naming the archive: the end of the copy
    // names the file not copied without saying why again.
    void oneFileArchiveRefusalIsSaidOnce()
    {
        writeFile(m_left + QStringLiteral("/a.txt"), "alpha");
        const QString archive = m_left + QStringLiteral("/one.gz");
        QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tgzip"), archive, QStringLiteral("a.txt")}));
        const QByteArray before = bytesOf(archive);
        writeFile(m_right + QStringLiteral("/added.txt"), "added");
        QStringList boxes;
        ScopedModalDialogRunner runner([&boxes](QDialog &d) {
            QStringList texts;
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                texts << box->text() << box->informativeText();
            for (QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            boxes << texts.join(u'\n');
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return pressYes(*box, int(QDialog::Accepted));
            return int(QDialog::Accepted);
        });
        QStringList ends;
        TfrmFileOpProgr::desktopAlert() = [&ends](const QString &, const QString &text, bool) { ends << text; };
        const auto restore = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert; });
        openWindow();
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(archive);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left), 20000);
        focusItem(*m_w, m_w->Frame22, QStringLiteral("added.txt"));
        QTest::keyClick(m_w->Frame22->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 30000);
        const QString why = qbText(QStringLiteral("QBErrArcOnlyOneFile"));
        const QString said = boxes.join(u'|') + u'|' + ends.join(u'|');
        QVERIFY2(said.count(why) == 1, qPrintable(said));
        QVERIFY2(boxes.filter(why).value(0).contains(archive), qPrintable(said));
        QVERIFY2(ends.first().contains(m_right + QStringLiteral("/added.txt")), qPrintable(said));
        QCOMPARE(bytesOf(archive), before);
    }

    // Cancel in the progress window while an archive is written, by Alt+F5 or by F5 into an
    // archive, ends quietly: no "Function aborted" box after the user's own stop, and nothing half
    // written takes the archive's name (the archive copied into keeps its old content).
    void cancelWhileWritingAnArchiveEndsQuietly_data()
    {
        QTest::addColumn<bool>("intoExisting");
        QTest::newRow("Alt+F5 packs") << false;
        QTest::newRow("F5 into an archive") << true;
    }

    void cancelWhileWritingAnArchiveEndsQuietly()
    {
        QFETCH(bool, intoExisting);
        QVERIFY(runTool(QStringLiteral("python3"),
                        {QStringLiteral("-c"), QStringLiteral("import os\nopen('big.bin','wb').write(os.urandom(48 << 20))\n")},
                        m_left));
        const QString archive = m_right + QStringLiteral("/made.7z");
        writeFile(m_right + QStringLiteral("/z.txt"), "z");
        if (intoExisting)
            QVERIFY(run7z(m_right, {QStringLiteral("a"), archive, QStringLiteral("z.txt")}));
        const QByteArray before = bytesOf(archive);
        ArchiveDialogs() = TArchiveDialogs{{},
                                           [&archive](TCreateChoice &c) {
                                               c.CompressionInfo.ArcFormat = at7z;
                                               c.CompressionInfo.ArcType = nwtARCQBX;
                                               c.CompressionInfo.DestMask = archive;
                                               return true;
                                           },
                                           [](const QStringList &) { return true; }};
        QStringList boxes;
        ScopedModalDialogRunner runner([&boxes](QDialog &d) {
            QStringList texts;
            for (QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            boxes << texts.join(u'\n');
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return pressYes(*box, int(QDialog::Accepted));
            return int(QDialog::Accepted);
        });
        QStringList ends;
        TfrmFileOpProgr::desktopAlert() = [&ends](const QString &, const QString &text, bool) { ends << text; };
        const auto restore = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert; });
        // The user presses Cancel once the first bytes are written.
        std::shared_ptr<TOperationControl> cancelled;
        QTimer watch;
        watch.setInterval(2);
        QObject::connect(&watch, &QTimer::timeout, [&cancelled] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TfrmFileOpProgr *>(w);
                    p && !cancelled && p->ThreadRunning() && p->control()->snapshot().VolDone > 0) {
                    cancelled = p->control();
                    p->btnCancelClick();
                }
        });
        watch.start();
        openWindow();
        TFrame2 *right = m_w->Frame22;
        if (intoExisting) {
            right->ChangePath(archive);
            QTRY_VERIFY_WITH_TIMEOUT(settle(right) && showsArchive(right), 20000);
        }
        focusItem(*m_w, m_w->Frame21, QStringLiteral("big.bin"));
        QTest::keyClick(m_w->Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5,
                        intoExisting ? Qt::NoModifier : Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(cancelled && !cancelled->ThreadRunning, 60000);
        const QString said = boxes.join(u'|') + u'|' + ends.join(u'|');
        QVERIFY2(!said.contains(qbText(QStringLiteral("QBArcErrEAborted"))), qPrintable(said));
        QCOMPARE(bytesOf(archive), before);
        QStringList left = QDir(m_right).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, intoExisting ? QStringList({QStringLiteral("made.7z"), QStringLiteral("z.txt")})
                                    : QStringList{QStringLiteral("z.txt")});
    }

    // Inside one archive, the path of another typed in the breadcrumb bar: the pane lists the
    // other archive and names it everywhere, in the breadcrumb bar, the status bar and the tab.
    void typedPathOfAnotherArchiveIsNamedEverywhere()
    {
        makeSourceTree();
        QVERIFY(QDir().mkpath(m_left + QStringLiteral("/other")));
        writeFile(m_left + QStringLiteral("/other/x.txt"), QByteArray(10, 'x'));
        const QString first = m_left + QStringLiteral("/first.zip"), second = m_left + QStringLiteral("/second.7z");
        QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tzip"), first, QStringLiteral("src"),
                               QStringLiteral("other/x.txt")}));
        QVERIFY(run7z(m_left + QStringLiteral("/src/docs"), {QStringLiteral("a"), second, QStringLiteral("a.txt")}));
        openWindow();
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(first);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("other")) >= 0,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(left->stbLbl0->text().startsWith(QStringLiteral("2 items")), 20000);
        QVERIFY(tabCaptions(left).join(u'|').contains(QStringLiteral("first.zip")));

        listOf(left)->setFocus();
        QTRY_VERIFY(m_w->FrmLVFocused == left);
        m_w->Action(QStringLiteral("ActEditPath"))->trigger();
        QLineEdit *editor = left->QBCrumbBar1->EditCrumb();
        QTRY_VERIFY(editor->isVisible());
        editor->setText(second);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("a.txt")) >= 0 &&
                                     indexOf(left, QStringLiteral("other")) < 0,
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(left->FPath, second, 20000);
        QCOMPARE(left->QBCrumbBar1->Path(), second);
        QVERIFY2(left->stbLbl0->text().startsWith(QStringLiteral("1 items")), qPrintable(left->stbLbl0->text()));
        const QString tabs = tabCaptions(left).join(u'|');
        QVERIFY2(tabs.contains(QStringLiteral("second.7z")) && !tabs.contains(QStringLiteral("first.zip")),
                 qPrintable(tabs));
    }

    // An archive the pane leaves keeps none of its records whichever way it is left; Back enters
    // it again and lists it whole (the history holds no folder the pane only passed through).
    void leftArchiveKeepsNothing_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Backspace") << "backspace";
        QTest::newRow("a folder typed in the breadcrumb bar") << "typed";
        QTest::newRow("the breadcrumb of its folder") << "crumb";
    }

    void leftArchiveKeepsNothing()
    {
        QFETCH(QString, way);
        makeSourceTree();
        const QString archive = m_left + QStringLiteral("/pack.zip");
        QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("src")}));
        openWindow();
        TFrame2 *left = m_w->Frame21;
        TFrmLVControler *controler = left->MyFrmLVControler();
        auto *archiveModel = static_cast<TNonFSFolderList *>(controler->ModelInUseForNonWinFS());
        focusItem(*m_w, left, QStringLiteral("pack.zip"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("src")) >= 0, 20000);
        QVERIFY(archiveModel->NonWinFSHandler);

        if (way == QLatin1String("backspace")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        } else if (way == QLatin1String("typed")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
            QLineEdit *editor = left->QBCrumbBar1->EditCrumb();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor));
            editor->setText(m_left + QStringLiteral("/src"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            TQBCrumbBar *bar = left->QBCrumbBar1;
            QTRY_VERIFY(bar->CrumbCount() >= 2 && bar->CrumbNameItem(bar->CrumbCount() - 2)->isVisible());
            QTest::mouseClick(bar->CrumbNameItem(bar->CrumbCount() - 2), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && !showsArchive(left) && left->FPath.startsWith(m_left), 20000);
        QCOMPARE(controler->ModelInUse(), static_cast<TBaseFrmLVModel *>(controler->ModelInUseForThisFS()));
        QCOMPARE(archiveModel->Count(), 0);
        QVERIFY(!archiveModel->NonWinFSHandler);

        // The keys are the list's again, whichever way the archive was left.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(listOf(left)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("src")) >= 0, 20000);
        QCOMPARE(placeOf(left), archive);
    }

    // Enter on an archive the engine cannot open shows the engine's reason with the archive's
    // path, and the pane stays on its folder with the archive focused.
    void archiveThatCannotOpenSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("damage"); // how the good archive is spoiled
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated 7z") << "cut.7z" << "truncate" << "Unexpected end of data";
        QTest::newRow("7z with spoilt headers") << "spoilt.7z" << "headers" << "Headers error";
        QTest::newRow("7z, wrong password") << "locked.7z" << "password" << "Wrong password";
    }

    void archiveThatCannotOpenSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        makeSourceTree();
        const QString archive = m_left + u'/' + name;
        if (damage == QLatin1String("garbage")) {
            QVERIFY(writeBytes(archive, QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x5a')));
        } else {
            QStringList args{QStringLiteral("a"), archive, QStringLiteral("src")};
            if (damage == QLatin1String("password"))
                args << QStringLiteral("-pright") << QStringLiteral("-mhe=on");
            QVERIFY(run7z(m_left, args));
            QByteArray bytes = bytesOf(archive);
            if (damage == QLatin1String("truncate"))
                bytes.truncate(bytes.size() / 2);
            else if (damage == QLatin1String("headers"))
                bytes.replace(bytes.size() - 20, 20, QByteArray(20, '\xff'));
            QVERIFY(writeBytes(archive, bytes));
        }
        int asked = 0;
        TTrdNonFS::passwordPrompt() = [&asked](const QString &, QString &password) {
            ++asked;
            password = QStringLiteral("wrong");
            return true;
        };
        QStringList shown;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                shown << box->text();
                return int(QMessageBox::Ok);
            }
            return int(QDialog::Rejected);
        });
        openWindow();
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, name);
        QTest::keyClick(left->frmLVSyncsManager1->CurrentListView(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
        const QStringList lines = shown.first().split(u'\n');
        QVERIFY2(lines.contains(archive), qPrintable(shown.first()));
        QVERIFY2(lines.contains(reason), qPrintable(shown.first()));
        QCOMPARE(asked, damage == QLatin1String("password") ? 1 : 0);
        QVERIFY(settle(left));
        QVERIFY(!showsArchive(left));
        QCOMPARE(left->FPath, m_left);
        QCOMPARE(focusedName(left), name);
        QCOMPARE(shown.size(), 1); // told once
    }

    // A zip cut before its central directory opens with what its entries' own headers say, and
    // the pane says it is damaged, as `7z x` does, once it shows it.
    void damagedArchiveOpensAndIsTold()
    {
        makeSourceTree();
        const QString archive = m_left + QStringLiteral("/cut.zip");
        QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("src")}));
        QByteArray bytes = bytesOf(archive);
        bytes.truncate(bytes.indexOf(QByteArray("PK\x01\x02", 4)));
        QVERIFY(writeBytes(archive, bytes));
        QStringList shown;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                shown << box->text();
            return int(QMessageBox::Ok);
        });
        openWindow();
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("cut.zip"));
        QTest::keyClick(left->frmLVSyncsManager1->CurrentListView(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
        const QStringList lines = shown.first().split(u'\n');
        QVERIFY2(shown.first().contains(archive) && lines.contains(QStringLiteral("Unexpected end of archive")),
                 qPrintable(shown.first()));
        QVERIFY(settle(left));
        QVERIFY(showsArchive(left));
        QCOMPARE(shown.size(), 1); // told once
    }

    // The user who cancels the password question is not told anything more.
    void cancelledPasswordSaysNothing()
    {
        makeSourceTree();
        const QString archive = m_left + QStringLiteral("/locked.7z");
        QVERIFY(run7z(m_left, {QStringLiteral("a"), archive, QStringLiteral("src"), QStringLiteral("-pright"),
                               QStringLiteral("-mhe=on")}));
        int asked = 0;
        TTrdNonFS::passwordPrompt() = [&asked](const QString &, QString &) {
            ++asked;
            return false;
        };
        QStringList shown;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                shown << box->text();
            return int(QDialog::Rejected);
        });
        openWindow();
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("locked.7z"));
        QTest::keyClick(left->frmLVSyncsManager1->CurrentListView(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 20000);
        QVERIFY(settle(left));
        QTRY_VERIFY_WITH_TIMEOUT(!showsArchive(left), 20000);
        QCOMPARE(left->FPath, m_left);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'|')));
    }
    // What an extraction or a packing through the window counts: the archive's own items and
    // bytes, all of them done at the end.
    void operationsCountTheirRealTotals_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("items");
        QTest::addColumn<qint64>("bytes"); // -1: the engine's own count of what it rewrites
        QTest::newRow("F5 out of the archive") << "copy out" << qint64(3) << qint64(251034);
        QTest::newRow("Alt+F6 unpacks it") << "unpack" << qint64(3) << qint64(251034);
        QTest::newRow("Alt+F5 packs the folder") << "pack" << qint64(3) << qint64(251034);
        QTest::newRow("F5 into the archive") << "copy in" << qint64(1) << qint64(-1);
        QTest::newRow("Del in the archive") << "delete" << qint64(1) << qint64(-1);
    }

    void operationsCountTheirRealTotals()
    {
        QFETCH(QString, how);
        QFETCH(qint64, items);
        QFETCH(qint64, bytes);
        makeSourceTree();
        const QString archive = m_left + QStringLiteral("/pack.zip");
        if (how != QLatin1String("pack"))
            QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("src")}));
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(777, 'n'));
        ArchiveDialogs() = TArchiveDialogs{
            [this](TExtractChoice &c) {
                c.DstPath = m_right;
                return true;
            },
            [](TCreateChoice &c) {
                c.CompressionInfo.ArcFormat = atZip;
                c.CompressionInfo.ArcType = nwtARCQBX;
                c.CompressionInfo.DestMask = c.DstPath + QStringLiteral("/made.zip");
                return true;
            },
            [](const QStringList &) { return true; }};
        ScopedModalDialogRunner runner([](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return pressYes(*box, int(QDialog::Rejected));
            return int(QDialog::Rejected);
        });
        openWindow();
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        TFrame2 *from = left;
        QString focus = QStringLiteral("src");
        if (how == QLatin1String("copy out") || how == QLatin1String("delete")) {
            left->ChangePath(archive);
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left), 20000);
            if (how == QLatin1String("delete")) {
                left->ChangePath(archive + QStringLiteral("/src"));
                QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("top.txt")) >= 0, 20000);
                focus = QStringLiteral("top.txt");
            }
        } else if (how == QLatin1String("unpack")) {
            focus = QStringLiteral("pack.zip");
        } else if (how == QLatin1String("copy in")) {
            left->ChangePath(archive);
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left), 20000);
            from = right;
            focus = QStringLiteral("added.txt");
        }
        ProgressWatch watch;
        focusItem(*m_w, from, focus);
        QAbstractItemView *list = from->frmLVSyncsManager1->CurrentListView();
        if (how == QLatin1String("unpack"))
            QTest::keyClick(list, Qt::Key_F6, Qt::AltModifier);
        else if (how == QLatin1String("pack"))
            QTest::keyClick(list, Qt::Key_F5, Qt::AltModifier);
        else if (how == QLatin1String("delete"))
            QTest::keyClick(list, Qt::Key_Delete);
        else
            QTest::keyClick(list, Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && watch.seen() > 0 && watch.ended().size() == watch.seen(), 30000);
        // Each operation ends with all it counted done; the last one is the change asked for.
        const QList<TOperationProgress> ended = watch.ended();
        // A delete inside the archive acts on the archive alone: nothing is extracted first.
        if (how == QLatin1String("delete"))
            QCOMPARE(ended.size(), 1);
        for (const TOperationProgress &e : ended) {
            QCOMPARE(e.NbDoneFiles, e.NbTotFiles);
            QCOMPARE(e.VolDone, e.VolTotal);
        }
        const TOperationProgress &p = ended.last();
        QCOMPARE(p.NbTotFiles, items);
        if (bytes >= 0)
            QCOMPARE(p.VolTotal, bytes);
        // And what it did is there.
        if (how == QLatin1String("copy out") || how == QLatin1String("unpack"))
            QCOMPARE(bytesOf(m_right + QStringLiteral("/src/docs/b.bin")).size(), 250000);
        else if (how == QLatin1String("pack"))
            QVERIFY(QFileInfo(m_right + QStringLiteral("/made.zip")).size() > 0);
    }
    // A change made inside an archive (a new folder, a deletion, a rename, a copy or a move out of it
    // or into it) gives the keys back to the pane that had them, on the item the change left
    // focused, and the very first key acts there.
    void changeInsideArchiveKeepsTheKeys_data()
    {
        QTest::addColumn<QString>("kind");  // the archive's type, as 7z names it
        QTest::addColumn<QString>("inner"); // the folder of the archive the change is made in
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("into");       // the keys are in the other pane, a folder copied from
        QTest::addColumn<QString>("focused"); // the item focused once the change is made
        QTest::addColumn<int>("waitMs");      // before the first key, once the keys are back
        // The question leaves no window active, as under X until the window manager hands the
        // keyboard back to the window the question came from.
        QTest::addColumn<bool>("noneActive");
        QTest::newRow("F7 in a zip") << "zip" << "" << int(Qt::Key_F7) << false << "newz" << 0 << false;
        QTest::newRow("F7 three levels deep in a zip")
            << "zip" << "src/docs/empty" << int(Qt::Key_F7) << false << "newz" << 0 << false;
        QTest::newRow("F7 in a 7z") << "7z" << "src" << int(Qt::Key_F7) << false << "newz" << 0 << false;
        QTest::newRow("Del in a 7z") << "7z" << "src" << int(Qt::Key_Delete) << false << "" << 0 << false;
        QTest::newRow("Del in a 7z, a key 4 s later") << "7z" << "src" << int(Qt::Key_Delete) << false << "" << 4000 << false;
        QTest::newRow("Del in a 7z, no window active after the question")
            << "7z" << "src" << int(Qt::Key_Delete) << false << "" << 0 << true;
        QTest::newRow("F7 in a tar.gz") << "tar.gz" << "src/docs" << int(Qt::Key_F7) << false << "newz" << 0 << false;
        QTest::newRow("F2 in a zip") << "zip" << "src" << int(Qt::Key_F2) << false << "renamed.txt" << 0 << false;
        QTest::newRow("F2 two levels deep in a 7z") << "7z" << "src/docs" << int(Qt::Key_F2) << false << "renamed.txt" << 0 << false;
        QTest::newRow("F5 out of a 7z") << "7z" << "src" << int(Qt::Key_F5) << false << "top.txt" << 0 << false;
        QTest::newRow("F6 out of a zip") << "zip" << "src" << int(Qt::Key_F6) << false << "" << 0 << false;
        QTest::newRow("F5 into a 7z") << "7z" << "src" << int(Qt::Key_F5) << true << "added.txt" << 0 << false;
        QTest::newRow("F6 into a zip") << "zip" << "src/docs" << int(Qt::Key_F6) << true << "" << 0 << false;
    }

    void changeInsideArchiveKeepsTheKeys()
    {
        QFETCH(QString, kind);
        QFETCH(QString, inner);
        QFETCH(int, key);
        QFETCH(bool, into);
        QFETCH(QString, focused);
        QFETCH(int, waitMs);
        QFETCH(bool, noneActive);
        makeSourceTree();
        // A file last in every folder: the first key, End, has somewhere to go.
        for (const char *folder : {"src", "src/docs", "src/docs/empty"})
            writeFile(m_left + u'/' + QLatin1String(folder) + QStringLiteral("/zz.txt"), "zz");
        const QString archive = m_left + QStringLiteral("/arch.") + kind;
        if (kind == QLatin1String("tar.gz")) {
            QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-ttar"), m_left + QStringLiteral("/arch.tar"),
                                   QStringLiteral("src")}));
            QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-tgzip"), archive, QStringLiteral("arch.tar")}));
            QVERIFY(QFile::remove(m_left + QStringLiteral("/arch.tar")));
        } else {
            QVERIFY(run7z(m_left, {QStringLiteral("a"), QStringLiteral("-t") + kind, archive, QStringLiteral("src")}));
        }
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(777, 'n'));
        writeFile(m_right + QStringLiteral("/zz.txt"), "zz");
        extractArchivesInto(m_right);
        ScopedModalDialogRunner runner([this, noneActive](QDialog &d) {
            const int answer = createNamedOrAnswerYes(d, QStringLiteral("newz"));
            if (noneActive) { // and the window manager activates the window while the change runs
                QApplication::setActiveWindow(nullptr);
                QTimer::singleShot(0, m_w.get(), [this] { QApplication::setActiveWindow(m_w.get()); });
            }
            return answer;
        });
        openWindow();
        TFrame2 *arch = m_w->Frame21;
        TFrame2 *folder = m_w->Frame22;
        arch->ChangePath(inner.isEmpty() ? archive : archive + u'/' + inner);
        QTRY_VERIFY_WITH_TIMEOUT(settle(arch) && showsArchive(arch), 20000);
        // The pane that has the keys, and the other one.
        TFrame2 *pane = into ? folder : arch;
        TFrame2 *other = into ? arch : folder;
        const QString item = into                                 ? QStringLiteral("added.txt")
                             : inner == QLatin1String("src/docs") ? QStringLiteral("a.txt")
                                                                  : QStringLiteral("top.txt");
        if (key == Qt::Key_F7) {
            listOf(pane)->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(m_w->FrmLVFocused == pane, 20000);
            pane->frmLVSyncsManager1->SetFocusedItemIndex(0);
        } else {
            focusItem(*m_w, pane, item);
        }
        const QString acted = focusedName(pane); // the item the key acts on
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (key == Qt::Key_F2) {
            TfrmLVSyncsManager &views = *pane->frmLVSyncsManager1;
            QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
            views.LabelEditor()->setText(QStringLiteral("renamed.txt"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // What the change made is listed where it belongs.
        const auto done = [&] {
            switch (key) {
            case Qt::Key_F7:
                return indexOf(arch, QStringLiteral("newz")) >= 0;
            case Qt::Key_Delete:
                return indexOf(arch, acted) < 0;
            case Qt::Key_F2:
                return indexOf(arch, QStringLiteral("renamed.txt")) >= 0 && indexOf(arch, acted) < 0;
            default: // F5, F6: the item is in the other pane; a move out of the archive leaves it
                     // nowhere else (an archive takes what it is given as copies)
                return indexOf(other, acted) >= 0 && (key == Qt::Key_F5 || into || indexOf(pane, acted) < 0);
            }
        };
        QTRY_VERIFY2_WITH_TIMEOUT(answerIfAsked() && settle(arch) && settle(folder) && done(),
                                  qPrintable(missingItem(key == Qt::Key_F5 || key == Qt::Key_F6 ? other : arch, acted)),
                                  30000);
        // No activation by the test: the window takes it back as the operation's windows go.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == m_w.get(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), listOf(pane), 20000);
        QCOMPARE(m_w->FrmLVFocused.data(), pane);
        if (!focused.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), focused, 20000);
        // The first key acts in the pane, also a while later: End goes to its last item.
        if (waitMs > 0)
            QTest::qWait(waitMs);
        QVERIFY(pane->frmLVSyncsManager1->FocusedItemIndex() < pane->MyFrmLVControler()->Count() - 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(pane->frmLVSyncsManager1->FocusedItemIndex(), pane->MyFrmLVControler()->Count() - 1);
        const QString keys = keysActIn(*m_w, pane, other);
        QVERIFY2(keys.isEmpty(), qPrintable(keys));
    }

    // Alt+Home inside an archive goes to the archive's root with the cursor on the folder one came
    // from, in each kind of archive and in both skins; in a plain folder the same.
    void goToRootFocusesTheFolderLeft_data()
    {
        QTest::addColumn<QString>("kind"); // empty: a plain folder
        QTest::addColumn<QString>("skin");
        QTest::newRow("zip") << "zip" << "Default";
        QTest::newRow("zip, Dark") << "zip" << "Dark";
        QTest::newRow("7z") << "7z" << "Default";
        QTest::newRow("tar.gz") << "tar.gz" << "Dark";
        QTest::newRow("plain folder") << "" << "Default";
    }

    void goToRootFocusesTheFolderLeft()
    {
        QFETCH(QString, kind);
        QFETCH(QString, skin);
        QVERIFY(QDir().mkpath(m_left + QStringLiteral("/d/e")));
        writeFile(m_left + QStringLiteral("/d/g.txt"), "g");
        writeFile(m_left + QStringLiteral("/d/e/f.txt"), "f");
        writeFile(m_left + QStringLiteral("/top.txt"), "t");
        QString root = m_left, cameFrom = QStringLiteral("d");
        if (!kind.isEmpty()) {
            root = packAz(kind);
            QVERIFY(!root.isEmpty());
        } else {
            // In a plain folder the root is the mount point's: the first folder on the way down.
            const QString mount = QStorageInfo(m_left).rootPath();
            cameFrom = m_left.mid(mount.size()).section(u'/', 0, 0, QString::SectionSkipEmpty);
            root = mount;
        }
        openWindow();
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *pane = m_w->Frame21;
        const QString inner = (kind.isEmpty() ? m_left : root) + QStringLiteral("/d/e");
        pane->ChangePath(inner);
        QTRY_VERIFY_WITH_TIMEOUT(settle(pane) && showsArchive(pane) == !kind.isEmpty() && indexOf(pane, QStringLiteral("f.txt")) >= 0, 20000);
        focusItem(*m_w, pane, QStringLiteral("f.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(pane), root.endsWith(u'/') ? root.chopped(1) : root, 20000);
        QVERIFY(settle(pane));
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), cameFrom, 20000);
        QCOMPARE(showsArchive(pane), !kind.isEmpty());
        // The keys stay in the list: Down moves on from there.
        QCOMPARE(QApplication::focusWidget(), listOf(pane));
    }

    // Inside an archive, at its root or in a folder of it, Show hidden items (on and off), Tab,
    // Return and Go to root leave the pane in the archive: on the item it was on, in the folder
    // entered, or at the archive's root.
    void actionsInsideAnArchiveStayThere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("action");
        QTest::newRow("zip, show hidden") << "zip" << "Default" << "hidden";
        QTest::newRow("7z, show hidden") << "7z" << "Dark" << "hidden";
        QTest::newRow("tar.gz, show hidden") << "tar.gz" << "Default" << "hidden";
        QTest::newRow("tar.gz, show hidden at the root") << "tar.gz" << "Dark" << "hidden at root";
        QTest::newRow("zip, Tab") << "zip" << "Dark" << "tab";
        QTest::newRow("tar.gz, Tab") << "tar.gz" << "Default" << "tab";
        QTest::newRow("tar.gz, Return") << "tar.gz" << "Default" << "return";
        QTest::newRow("7z, Go to root twice") << "7z" << "Default" << "root";
        QTest::newRow("tar.gz, Go to root twice") << "tar.gz" << "Dark" << "root";
    }

    void actionsInsideAnArchiveStayThere()
    {
        QFETCH(QString, kind);
        QFETCH(QString, skin);
        QFETCH(QString, action);
        const QString archive = packAz(kind);
        QVERIFY(!archive.isEmpty());
        openWindow();
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *pane = m_w->Frame21;
        const bool atRoot = action == QLatin1String("hidden at root");
        pane->ChangePath(atRoot ? archive : archive + QStringLiteral("/d"));
        const QString listed = atRoot ? QStringLiteral("top.txt") : QStringLiteral("g.txt");
        QTRY_VERIFY_WITH_TIMEOUT(settle(pane) && showsArchive(pane) && indexOf(pane, listed) >= 0, 20000);
        const QString place = placeOf(pane);
        focusItem(*m_w, pane, listed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QString wantedPlace = place, wantedItem = focusedName(pane);

        if (action.startsWith(QLatin1String("hidden"))) {
            QAction *hidden = m_w->Action(QStringLiteral("ActShowHideHiddenItems"));
            for (int i = 0; i < 2; ++i) { // on and off again
                hidden->trigger();
                QVERIFY(settle(pane));
                QCoreApplication::processEvents();
                QVERIFY(settle(pane));
                QVERIFY2(showsArchive(pane) && placeOf(pane) == place, qPrintable(placeOf(pane)));
            }
        } else if (action == QLatin1String("tab")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), listOf(m_w->Frame22));
        } else if (action == QLatin1String("return")) {
            focusItem(*m_w, pane, QStringLiteral("e"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            wantedPlace = place + QStringLiteral("/e");
            wantedItem = QStringLiteral("f.txt");
            QTRY_VERIFY_WITH_TIMEOUT(settle(pane) && indexOf(pane, wantedItem) >= 0, 20000);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        } else {
            wantedPlace = archive;
            wantedItem = QStringLiteral("d");
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::AltModifier);
                QTRY_COMPARE_WITH_TIMEOUT(placeOf(pane), archive, 20000);
                QVERIFY(settle(pane));
            }
        }
        QVERIFY(settle(pane));
        QVERIFY(showsArchive(pane));
        QCOMPARE(placeOf(pane), wantedPlace);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), wantedItem, 20000);
        QCOMPARE(pane->QBCrumbBar1->Path().chopped(pane->QBCrumbBar1->Path().endsWith(u'/') ? 1 : 0), wantedPlace);
    }
};

QTEST_MAIN(tst_frmMainArchives)
#include "tst_frmMainArchives.moc"
