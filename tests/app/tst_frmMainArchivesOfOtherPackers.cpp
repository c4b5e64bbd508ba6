// SPDX-License-Identifier: GPL-3.0-or-later
// Archives other programs made, and the program's own self-extracting archive, in the panes of a
// real main window with the real 7-Zip engine: a tar of "./x" names lists its members at the
// archive's root; a self-extracting 7z made with Alt+F5 opens as an archive on Enter; a file the
// pane lists as an archive that does not open is told and never started; entries other programs
// wrote are listed at their size and F5 copies them out as bsdtar writes them.
#include "common/libShellExecute.h"
#include "fileops/frmDoArchive.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/QBCrumbBar.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/models/LhaArchive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

class tst_frmMainArchivesOfOtherPackers : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;
    QStringList m_shown;   // the texts of the message boxes shown
    QStringList m_started; // starts that were tried and failed (ShowErrorDlg)

    // A key where the X server would send it: to the widget that has the focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, key, modifiers);
    }

    // What the pane's list shows in the column `column` for its row `name` (`role`: the text or
    // the icon); null when there is no such cell.
    static QVariant cellShown(TFrame2 *pane, const QString &name, const QString &column, int role = Qt::DisplayRole)
    {
        const QAbstractItemModel *m = listOf(pane)->model();
        int wanted = -1;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == column)
                wanted = c;
        for (int r = 0; r < m->rowCount() && wanted >= 0; ++r)
            if (m->data(m->index(r, 0)).toString() == name)
                return m->data(m->index(r, wanted), role);
        return {};
    }
    // The icon the list draws for its row `name` (by its place among the desktop's icons).
    static int iconShown(TFrame2 *pane, const QString &name)
    {
        bool ghosted = false;
        int icon = -1;
        pane->MyFrmLVControler()->GetNodeImageIndex(indexOf(pane, name), 0, false, ghosted, icon);
        return icon;
    }
    static QString linkTarget(const QString &path)
    {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
        return n > 0 ? QString::fromUtf8(target, n) : QString();
    }
    static bool present(const QString &path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    int answerBox(QDialog &d)
    {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            m_shown << box->text();
        return int(QMessageBox::Ok);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        SetShowErrorDlgHandler([this](const QString &instruction, const QString &text) {
            m_started << instruction + u' ' + text;
        });
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        m_shown.clear();
        m_started.clear();
    }

    void cleanup()
    {
        m_w.reset();
        QFile::remove(m_tmp.filePath(QStringLiteral("config/mimeapps.list")));
    }

    // A tar.gz made with "tar -czf x.tar.gz ." shows its members at its root: no folder "." to
    // enter, no "." in the breadcrumb; Down and Enter go into its folder.
    void dotSlashTarListsItsMembersAtTheRoot()
    {
        writeFile(m_left + QStringLiteral("/t/a.txt"), "a");
        writeFile(m_left + QStringLiteral("/t/sub/b.txt"), "b");
        QVERIFY(runTool(QStringLiteral("tar"),
                        {QStringLiteral("-C"), QStringLiteral("t"), QStringLiteral("-czf"),
                         QStringLiteral("x.tar.gz"), QStringLiteral(".")},
                        m_left));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("x.tar.gz"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("a.txt")) >= 0, 20000);
        QCOMPARE(indexOf(left, QStringLiteral(".")), -1);
        QVERIFY(indexOf(left, QStringLiteral("sub")) >= 0);
        QVERIFY2(!left->QBCrumbBar1->Path().endsWith(QStringLiteral("/.")),
                 qPrintable(left->QBCrumbBar1->Path()));
        // Down to "sub" (the list is sorted folders first, after ".."), Enter. The list gets the
        // keyboard as a click gives it (where the keyboard goes after entering is another matter).
        left->frmLVSyncsManager1->SetFocusedItemIndex(0);
        listOf(left)->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == listOf(left), 20000);
        press(Qt::Key_Down);
        QCOMPARE(focusedName(left), QStringLiteral("sub"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("b.txt")) >= 0, 20000);
        QVERIFY2(!left->QBCrumbBar1->Path().contains(QStringLiteral("/./")),
                 qPrintable(left->QBCrumbBar1->Path()));
        QVERIFY2(left->QBCrumbBar1->Path().endsWith(QStringLiteral("/sub")),
                 qPrintable(left->QBCrumbBar1->Path()));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
    }

    // Archives other programs wrote, entered with Return in a pane: the entry is listed once, at
    // the size the pane showed for the file it was made from, and F5 copies it out to the other
    // pane whole (a sparse file with its holes), as bsdtar writes it.
    void entriesComeOutAsTheyWentIn_data()
    {
        QTest::addColumn<QString>("make"); // makes the folder t/ holding `entry` and the archive
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("told"); // what a box says on entering, else none shows
        // As the lha tool writes a link: the method and the attribute of a folder (written below).
        QTest::newRow("lha, a link with the folder method")
            << QStringLiteral("mkdir t && printf hello > t/file.txt && ln -s file.txt t/sym.txt") << "a.lzh"
            << "sym.txt" << QString();
        QTest::newRow("tar, a link to a folder")
            << QStringLiteral("mkdir -p t/sub && printf x > t/sub/x && ln -s sub t/tosub && tar -C t -cf a.tar sub tosub")
            << "a.tar" << "tosub" << QString();

        const QString sparse = QStringLiteral(
            "mkdir t && truncate -s 3M t/sp && printf head | dd of=t/sp conv=notrunc status=none && "
            "printf tail | dd of=t/sp bs=1 seek=2000000 conv=notrunc status=none && tar -S -C t ");
        QTest::newRow("tar, GNU sparse 1.0")
            << sparse + QStringLiteral("-cf a.tar sp --format=posix --sparse-version=1.0") << "a.tar" << "sp"
                                         << QString();
        QTest::newRow("tar, GNU sparse 0.0")
            << sparse + QStringLiteral("-cf a.tar sp --format=posix --sparse-version=0.0") << "a.tar" << "sp"
                                         << QString();
        QTest::newRow("tar.gz, GNU sparse 0.1")
            << sparse + QStringLiteral("-czf a.tar.gz sp --format=posix --sparse-version=0.1") << "a.tar.gz"
            << "sp" << QString();
        QTest::newRow("iso, a zisofs file")
            << QStringLiteral("mkdir t && seq 1 30000 > t/big.txt && "
                              "xorriso -outdev a.iso -map t / -set_filter --zisofs /big.txt -- -commit 2>/dev/null")
            << "a.iso" << "big.txt" << QString();
        // 3,800 bytes made zisofs data by hand (header, table of one block, the block), stored plain.
        QTest::newRow("iso, a plain file of zisofs data")
            << QStringLiteral("mkdir t && python3 -c \""
                              "import zlib, struct; d = (b'zisofs ' * 543)[:3800]; b = zlib.compress(d); "
                              "h = b'\\x37\\xe4\\x53\\x96\\xc9\\xdb\\xd6\\x07' + struct.pack('<IBBxx', len(d), 4, 15); "
                              "open('t/looks.z', 'wb').write(h + struct.pack('<II', 24, 24 + len(b)) + b)\" && "
                              "xorriso -as mkisofs -quiet -R -J -o a.iso t")
            << "a.iso" << "looks.z" << QStringLiteral("(Rock Ridge) are not read");
        QTest::newRow("tar, Solaris ACL headers") << QStringLiteral(R"(mkdir t && printf data > t/f.txt && python3 -c "
import tarfile, io
acl = b'01000004\0user::rwx,group::r-x,mask:r-x,other:r-x\0'
t = tarfile.open('a.tar', 'w', format=tarfile.USTAR_FORMAT)
for kind, data in ((b'A', acl), (tarfile.REGTYPE, b'data')):
    i = tarfile.TarInfo('f.txt')
    i.type, i.size, i.mode = kind, len(data), 0o644
    t.addfile(i, io.BytesIO(data))
t.close()
")") << "a.tar" << "f.txt" << QString();
        // Windows writes the name in its code page (437 here) and the field its UTF-8 form.
        QTest::newRow("zip, a Windows name and its Unicode Path field")
            << QStringLiteral(R"(mkdir t && printf data > 't/File 4 - å.txt' && python3 -c "
import struct, zlib
stored, name, data = 'File 4 - å.txt'.encode('cp437'), 'File 4 - å.txt'.encode(), b'data'
body = b'\x01' + struct.pack('<I', zlib.crc32(stored)) + name
extra = struct.pack('<HH', 0x7075, len(body)) + body
common = struct.pack('<HHHHHIIIHH', 20, 0, 0, 0, 0x21, zlib.crc32(data), 4, 4, len(stored), len(extra))
local = b'PK\x03\x04' + common + stored + extra + data
central = b'PK\x01\x02' + struct.pack('<H', 0x14) + common + struct.pack('<HHHII', 0, 0, 0, 0x20, 0) + stored + extra
end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, 1, 1, len(central), len(local), 0)
open('a.zip', 'wb').write(local + central + end)
")") << "a.zip" << QStringLiteral("File 4 - å.txt") << QString();
    }
    void entriesComeOutAsTheyWentIn()
    {
        QFETCH(QString, make);
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        QFETCH(QString, told);
        QVERIFY(runTool(QStringLiteral("sh"), {QStringLiteral("-c"), make}, m_left));
        if (archive == QLatin1String("a.lzh"))
            writeFile(m_left + QStringLiteral("/a.lzh"),
                      lhaArchive({{"file.txt", "hello", "-lh0-", 0x20, 0100644},
                                  {"sym.txt|file.txt", {}, "-lhd-", 0x10, 0120777}}));
        const QString original = m_left + QStringLiteral("/t/") + entry;
        QVERIFY(QFileInfo::exists(original));
        const auto restore = qScopeGuard([dialogs = ArchiveDialogs()] { ArchiveDialogs() = dialogs; });
        extractArchivesInto(m_right);
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left + QStringLiteral("/t"), m_right);
        TFrame2 *left = m_w->Frame21;
        const QString size = cellShown(left, entry, QStringLiteral("Size")).toString();
        QVERIFY(!size.isEmpty() || QFileInfo(original).isDir());
        const int icon = iconShown(left, entry);
        QVERIFY(icon >= 0);

        left->ChangePath(m_left);
        QVERIFY(settle(left));
        focusItem(*m_w, left, archive);
        press(Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left) && showsArchive(left) && indexOf(left, entry) >= 0,
                                  qPrintable(m_shown.join(u'|') + missingItem(left, entry)), 20000);
        QCOMPARE(listOf(left)->model()->match(listOf(left)->model()->index(0, 0), Qt::DisplayRole, entry, -1,
                                              Qt::MatchExactly).size(),
                 1);
        QCOMPARE(cellShown(left, entry, QStringLiteral("Size")).toString(), size);
        // (A link to a file takes its target's icon on the disk, found later, in the background.)
        if (!QFileInfo(original).isSymLink() || QFileInfo(original).isDir())
            QTRY_COMPARE_WITH_TIMEOUT(iconShown(left, entry), icon, 10000); // (icons come after the names)

        focusItem(*m_w, left, entry);
        press(Qt::Key_F5);
        const QString copy = m_right + u'/' + entry;
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && present(copy) && ProgressWindowCount() == 0, 30000);
        const bool symLink = !linkTarget(original).isEmpty();
        QCOMPARE(linkTarget(copy), linkTarget(original));
        QVERIFY(symLink || readFile(copy) == readFile(original));
        // (bsdtar reads no lha archive written here: it says "Bad LHa file".)
        if (archive == QLatin1String("a.lzh"))
            QVERIFY(runTool(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("mkdir ref && cp -P t/* ref/")},
                            m_left));
        else
            QVERIFY(runTool(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("mkdir ref && LC_ALL=C.UTF-8 bsdtar -xf ") + archive +
                                                       QStringLiteral(" -C ref")},
                            m_left));
        const QString peer = m_left + QStringLiteral("/ref/") + entry;
        QCOMPARE(linkTarget(peer), linkTarget(copy));
        QVERIFY(symLink || readFile(peer) == readFile(copy));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(copy).constData(), &st), 0);
        QVERIFY2(entry != QLatin1String("sp") || st.st_blocks * 512 < 1024 * 1024, "the holes were written");
        QVERIFY2(told.isEmpty() ? m_shown.isEmpty() : m_shown.join(u'|').contains(told), qPrintable(m_shown.join(u'|')));
    }

    // A cpio in a gzip: Enter on it lists the cpio, Enter on the cpio lists its files (an ASCII
    // cpio header is no tar's).
    void cpioInAGzipOpensAsFolders()
    {
        writeFile(m_left + QStringLiteral("/d/a.txt"), "a");
        writeFile(m_left + QStringLiteral("/d/b.txt"), "b");
        QVERIFY(runTool(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("cd d && ls | cpio --quiet -o -H newc | gzip > ../c.cpio.gz")},
                        m_left));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("c.cpio.gz"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("c.cpio")) >= 0, 20000);
        focusItem(*m_w, left, QStringLiteral("c.cpio"));
        press(Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("a.txt")) >= 0 &&
                                      indexOf(left, QStringLiteral("b.txt")) >= 0,
                                  qPrintable(m_shown.join(u'|') + missingItem(left, QStringLiteral("a.txt"))),
                                  20000);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
    }

    // Alt+F5, "Create an SFX", OK: the self-extracting 7z keeps its ".7z" name, and Enter on it
    // shows what it holds; nothing is run.
    void selfExtractingArchiveMadeThenEntered()
    {
        if (!QFile::exists(QStringLiteral("/usr/lib/p7zip/7zCon.sfx")))
            QSKIP("no self-extracting module");
        writeFile(m_left + QStringLiteral("/sub/in.txt"), "inside");
        formCreateArchive().IniFilePath = IniFilePath;
        ScopedModalDialogRunner runner([this](QDialog &d) {
            if (d.objectName() != QLatin1String("formCreateArchive"))
                return answerBox(d);
            d.show();
            d.findChild<QComboBox *>(QStringLiteral("cboArcFormat"))->setCurrentIndex(0); // 7zip
            auto *sfx = d.findChild<QCheckBox *>(QStringLiteral("chkCreateSFX"));
            if (!sfx->isChecked())
                sfx->click();
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21, *right = m_w->Frame22;
        focusItem(*m_w, left, QStringLiteral("sub"));
        press(Qt::Key_F5, Qt::AltModifier);
        const QString made = m_right + QStringLiteral("/sub.7z");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(made).size() > 0 && QFileInfo(made).isExecutable(), 30000);
        // The operation's window closes after the archive got its name; it keeps the activation until then.
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 30000);
        focusItem(*m_w, right, QStringLiteral("sub.7z"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            settle(right) && showsArchive(right) && indexOf(right, QStringLiteral("sub")) >= 0, 20000);
        QCOMPARE(right->QBCrumbBar1->Path(), made);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QVERIFY(!QFileInfo::exists(m_right + QStringLiteral("/sub"))); // it did not run
    }

    // F5 into a self-extracting archive (which can only be read: a rewrite would lose its
    // program) says so at once, before any question about the copy, and changes nothing.
    void readOnlyArchiveSaysSoBeforeTheCopyIsAsked()
    {
        if (!QFile::exists(QStringLiteral("/usr/lib/p7zip/7zCon.sfx")))
            QSKIP("no self-extracting module");
        writeFile(m_right + QStringLiteral("/work/in.txt"), "inside");
        const QString sfx = m_right + QStringLiteral("/x.7z");
        QVERIFY(runTool(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-sfx7zCon.sfx"),
                                                sfx, QStringLiteral("in.txt")},
                        m_right + QStringLiteral("/work")));
        const QByteArray before = readFile(sfx);
        writeFile(m_left + QStringLiteral("/added.txt"), "added");
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21, *right = m_w->Frame22;
        focusItem(*m_w, right, QStringLiteral("x.7z"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settle(right) && showsArchive(right) && indexOf(right, QStringLiteral("in.txt")) >= 0,
                                 20000);
        focusItem(*m_w, left, QStringLiteral("added.txt"));
        press(Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown.isEmpty(), 20000);
        QVERIFY(settle(right));
        QVERIFY2(m_shown.first().contains(QLatin1String("read only")), qPrintable(m_shown.join(u'|')));
        // The refusal names the archive as the pane shows it.
        QVERIFY2(m_shown.first().contains(right->QBCrumbBar1->Path()), qPrintable(m_shown.join(u'|')));
        QVERIFY2(!m_shown.join(u'|').contains(QLatin1String("Copy the selected items")), qPrintable(m_shown.join(u'|')));
        QCOMPARE(readFile(sfx), before);
    }

    // A healthy .deb, whose "debian-binary" the engine leaves out: opening it asks nothing (the
    // status bar notes it); extracting every row ends not complete, counts the member not
    // extracted and names it, while a selection that could not hold it ends as it should.
    void debianBinaryIsNotedAndCountedNotDone_data()
    {
        QTest::addColumn<bool>("everyRow");
        QTest::newRow("every row") << true;
        QTest::newRow("one row") << false;
    }
    void debianBinaryIsNotedAndCountedNotDone()
    {
        QFETCH(bool, everyRow);
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            QSKIP("dpkg-deb is not installed");
        writeFile(m_left + QStringLiteral("/t/DEBIAN/control"),
                  "Package: p\nVersion: 1\nArchitecture: all\nMaintainer: m <m@example.org>\nDescription: d\n");
        writeFile(m_left + QStringLiteral("/t/usr/share/p/f.txt"), "f");
        QVERIFY(runTool(QStringLiteral("dpkg-deb"),
                        {QStringLiteral("-Zxz"), QStringLiteral("-b"), QStringLiteral("t"), QStringLiteral("p.deb")},
                        m_left));
        QStringList ends, asked;
        bool endedWithError = false;
        const auto restore = qScopeGuard([] {
            TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert;
            TfrmFileOpProgr::questionDialog() = OperationQuestionDialog;
        });
        TfrmFileOpProgr::desktopAlert() = [&](const QString &, const QString &text, bool error) {
            ends << text;
            endedWithError = error;
        };
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &q) {
            asked << q.text;
            return TQuestionAnswer{dmmrOK, {}};
        };
        extractArchivesInto(m_right);
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("p.deb"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("data.tar.xz")) >= 0, 20000);
        QTest::qWait(100); // a box would come once the pane shows the archive
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QTRY_VERIFY2_WITH_TIMEOUT(left->stbLbl0->text().contains(QLatin1String("debian-binary")),
                                  qPrintable(left->stbLbl0->text()), 20000);

        focusItem(*m_w, left, QStringLiteral("data.tar.xz"));
        if (everyRow)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && !ends.isEmpty(), 30000);
        QVERIFY(QFile::exists(m_right + QStringLiteral("/data.tar.xz")));
        if (!everyRow) {
            QVERIFY2(!endedWithError, qPrintable(ends.join(u'|')));
            QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u'|')));
            return;
        }
        QVERIFY(QFile::exists(m_right + QStringLiteral("/control.tar.xz")));
        QVERIFY(endedWithError);
        QVERIFY2(ends.first().contains(QLatin1String("2 of 3 items done, 1 not done.")), qPrintable(ends.first()));
        QVERIFY2(ends.first().contains(QLatin1String("debian-binary")), qPrintable(ends.first()));
    }

    // Adding a file to a gzip, which holds one file only: refused, named, and counted.
    void additionToAOneFileGzIsCountedNotDone()
    {
        writeFile(m_right + QStringLiteral("/one.txt"), "one");
        QVERIFY(runTool(QStringLiteral("gzip"), {QStringLiteral("-k"), QStringLiteral("one.txt")}, m_right));
        QFile::remove(m_right + QStringLiteral("/one.txt"));
        writeFile(m_left + QStringLiteral("/added.txt"), "added");
        const QByteArray before = readFile(m_right + QStringLiteral("/one.txt.gz"));
        QStringList ends, asked;
        const auto restore = qScopeGuard([] {
            TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert;
            TfrmFileOpProgr::questionDialog() = OperationQuestionDialog;
        });
        TfrmFileOpProgr::desktopAlert() = [&](const QString &, const QString &text, bool) { ends << text; };
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &q) {
            asked << q.text;
            return TQuestionAnswer{dmmrOK, {}};
        };
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21, *right = m_w->Frame22;
        focusItem(*m_w, right, QStringLiteral("one.txt.gz"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settle(right) && showsArchive(right) && indexOf(right, QStringLiteral("one.txt")) >= 0,
                                 20000);
        const QString shown = right->QBCrumbBar1->Path();
        focusItem(*m_w, left, QStringLiteral("added.txt"));
        press(Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && !ends.isEmpty(), 30000);
        QVERIFY2(ends.first().contains(QLatin1String("0 of 1 items done, 1 not done.")), qPrintable(ends.first()));
        QVERIFY2(ends.first().contains(m_left + QStringLiteral("/added.txt")), qPrintable(ends.first()));
        QVERIFY2(asked.join(u'|').contains(shown), qPrintable(asked.join(u'|') + u'|' + shown));
        QCOMPARE(readFile(m_right + QStringLiteral("/one.txt.gz")), before);
    }

    // A file named as an archive that is none (here a script that cannot start: a start tried
    // fails at once and says so) is told on Enter and never started, whether the desktop has an
    // application for the type or not.
    void anArchiveThatDoesNotOpenIsNeverStarted_data()
    {
        QTest::addColumn<bool>("application");
        QTest::newRow("no application for 7z") << false;
        QTest::newRow("an application for 7z") << true;
    }
    void anArchiveThatDoesNotOpenIsNeverStarted()
    {
        QFETCH(bool, application);
        if (application) {
            writeFile(m_tmp.filePath(QStringLiteral("data/applications/qbtest-archiver.desktop")),
                      "[Desktop Entry]\nType=Application\nName=Test archiver\nExec=/bin/true %f\n"
                      "MimeType=application/x-7z-compressed;\n");
            writeFile(m_tmp.filePath(QStringLiteral("config/mimeapps.list")),
                      "[Default Applications]\napplication/x-7z-compressed=qbtest-archiver.desktop\n");
        }
        const QString bad = m_left + QStringLiteral("/bad.7z");
        writeFile(bad, "#!/nonexistent/interpreter\necho ran\n");
        QVERIFY(QFile::setPermissions(bad, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(IsRunnableFile(bad));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("bad.7z"));
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown.isEmpty() || !m_started.isEmpty(), 20000);
        QVERIFY(settle(left));
        QVERIFY2(m_started.isEmpty(), qPrintable(m_started.join(u'|')));
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.first().contains(bad), qPrintable(m_shown.first()));
        QVERIFY(!showsArchive(left));
        QCOMPARE(left->FPath, m_left);
        QCOMPARE(focusedName(left), QStringLiteral("bad.7z"));
        // A start, when tried, is seen: started on purpose, the file says it could not start.
        ShellExecuteFile(nullptr, bad, QString(), SW_SHOWNORMAL);
        QCOMPARE(m_started.size(), 1);
    }
};

QTEST_MAIN(tst_frmMainArchivesOfOtherPackers)
#include "tst_frmMainArchivesOfOtherPackers.moc"
