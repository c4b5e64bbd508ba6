// SPDX-License-Identifier: GPL-3.0-or-later
// Archives inside archives and compressed tars in the panes of a real main window, with the real
// 7-Zip engine and the real tar: a compressed tar lists the tar's entries; an archive inside an
// archive opens as a folder under the outer one and is left for it; copies out of both and into
// both reach the real archive file, or are refused when its format cannot be written.
#include "common/libFileFolderFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "models/frmLVNonFSModel.h"
#include "models/uNonWinFS.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"

#include <QDirIterator>
#include <QMessageBox>
#include <QStandardPaths>

using namespace qb;
using namespace qbtest;

namespace
{

// What `tar` lists of an archive, one name a line.
QStringList tarListing(const QString &archive)
{
    QByteArray out;
    if (!runTool(QStringLiteral("tar"), {QStringLiteral("-tf"), archive}, QString(), &out))
        return {QStringLiteral("<tar failed>")};
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

// What 7z lists of an archive, the paths only.
QStringList sevenZipListing(const QString &archive)
{
    QByteArray out;
    if (!runTool(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), archive}, QString(), &out))
        return {QStringLiteral("<7z failed>")};
    QStringList paths;
    for (const QString &line : QString::fromUtf8(out).split(u'\n'))
        if (line.startsWith(QLatin1String("Path = ")))
            paths << line.mid(7);
    return paths.mid(1); // the first names the archive itself
}

// The private copies of archives named `name` left in the program's folders: on disk in the
// user's cache, never in the RAM-backed temporary folder (a copy there fails the test).
QStringList copiesNamed(const QString &name)
{
    QStringList found;
    for (const QString &folder : {QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                      QStringLiteral("/Quillbarrow/Copies"),
                                  GetAppTempDir()}) {
        QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
    }
    [&] { QVERIFY2(!found.join(u'|').contains(GetAppTempDir()), qPrintable(found.join(u'|'))); }();
    return found;
}

} // namespace

class tst_frmMainNestedArchives : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;
    QStringList m_shown; // the texts of the message boxes shown

    // The tree packed by the tests: src/docs/a.txt, src/docs/b.bin, src/top.txt.
    void makeSourceTree()
    {
        const QString src = m_left + QStringLiteral("/work/src");
        QVERIFY(QDir().mkpath(src + QStringLiteral("/docs")));
        writeFile(src + QStringLiteral("/docs/a.txt"), QByteArray(1000, 'a'));
        writeFile(src + QStringLiteral("/docs/b.bin"), QByteArray(250000, 'b'));
        writeFile(src + QStringLiteral("/top.txt"), QByteArray(34, 't'));
    }

    // Answers a question box Yes (the copy's own question, "Copy the selected items in ..."), and
    // notes what any other box told.
    int answerBox(QDialog &d)
    {
        auto *box = qobject_cast<QMessageBox *>(&d);
        if (!box)
            return int(QDialog::Rejected);
        return answerYesNotingTold(*box, m_shown);
    }

    void enter(TFrame2 *pane, const QString &name)
    {
        focusItem(*m_w, pane, name);
        QTest::keyClick(listOf(pane), Qt::Key_Return);
    }

    // F5 from `from` to the other pane, its questions answered, until the copy ended.
    void copyFocused(TFrame2 *from, const std::function<bool()> &done)
    {
        QTest::keyClick(listOf(from), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && done(), 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        // The desktop has an application for compressed tars (as an archive manager would be):
        // Enter opens them as folders all the same.
        writeFile(m_tmp.filePath(QStringLiteral("data/applications/qbtest-unpacker.desktop")),
                  "[Desktop Entry]\nType=Application\nName=Unpacker\nExec=true %f\n"
                  "MimeType=application/x-compressed-tar;application/x-bzip-compressed-tar;"
                  "application/x-xz-compressed-tar;application/x-zstd-compressed-tar;\n");
        QString defaults = QStringLiteral("[Default Applications]\n");
        for (const char *type : {"x-compressed-tar", "x-bzip-compressed-tar", "x-xz-compressed-tar",
                                 "x-zstd-compressed-tar"})
            defaults += QStringLiteral("application/%1=qbtest-unpacker.desktop\n").arg(QLatin1String(type));
        // Word documents (zip archives inside) open in their application, which leaves a mark.
        writeFile(m_tmp.filePath(QStringLiteral("data/applications/qbtest-writer.desktop")),
                  "[Desktop Entry]\nType=Application\nName=Writer\nExec=mkdir -p " +
                      QFile::encodeName(m_tmp.filePath(QStringLiteral("writer-started"))) +
                      "\nMimeType=application/vnd.openxmlformats-officedocument.wordprocessingml.document;\n");
        writeFile(m_tmp.filePath(QStringLiteral("config/mimeapps.list")), defaults.toUtf8());
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        m_shown.clear();
        extractArchivesInto(m_right);
    }

    void cleanup()
    {
        m_w.reset();
        ArchiveDialogs() = TArchiveDialogs{};
    }

    // A compressed tar lists the tar's own entries (though the desktop has an application for it),
    // copies out of it, and is left at its root for the folder that holds it, its private copy gone.
    void compressedTarListsItsEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tarFlag");
        QTest::newRow("tar.gz") << "pack.tar.gz" << "-z";
        QTest::newRow("tgz") << "pack.tgz" << "-z";
        QTest::newRow("tar.bz2") << "pack.tar.bz2" << "-j";
        QTest::newRow("tar.xz") << "pack.tar.xz" << "-J";
        QTest::newRow("txz") << "pack.txz" << "-J";
        QTest::newRow("tar.zst") << "pack.tar.zst" << "--zstd";
        QTest::newRow("tzst") << "pack.tzst" << "--zstd";
    }

    void compressedTarListsItsEntries()
    {
        QFETCH(QString, name);
        QFETCH(QString, tarFlag);
        makeSourceTree();
        const QString archive = m_left + u'/' + name;
        QVERIFY(runTool(QStringLiteral("tar"), {tarFlag, QStringLiteral("-cf"), archive, QStringLiteral("src")},
                        m_left + QStringLiteral("/work")));
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        enter(left, name);
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left) && showsArchive(left) && indexOf(left, QStringLiteral("src")) >= 0,
                                  qPrintable(missingItem(left, QStringLiteral("src"))), 30000);
        QCOMPARE(left->MyFrmLVControler()->Count(), 2); // ".." and the tar's one folder
        QCOMPARE(placeOf(left), archive);
        QCOMPARE(copiesNamed(QStringLiteral("pack.tar")).size(), 1);

        enter(left, QStringLiteral("src"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("top.txt")) >= 0, 20000);
        QCOMPARE(placeOf(left), archive + QStringLiteral("/src"));
        focusItem(*m_w, left, QStringLiteral("docs"));
        // The tar holds the two files in the order the folder listed them.
        copyFocused(left, [this] {
            return QFileInfo(m_right + QStringLiteral("/docs/b.bin")).size() == 250000 &&
                   QFileInfo(m_right + QStringLiteral("/docs/a.txt")).size() == 1000;
        });
        QCOMPARE(readFile(m_right + QStringLiteral("/docs/a.txt")), QByteArray(1000, 'a'));

        // Up twice: the tar's root, then the folder that holds the compressed file.
        QTest::keyClick(listOf(left), Qt::Key_Backspace);
        QTRY_VERIFY(settle(left));
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(left), archive, 20000);
        QTest::keyClick(listOf(left), Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && !showsArchive(left), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(left), m_left, 20000);
        QCOMPARE(focusedName(left), name);
        QCOMPARE(copiesNamed(QStringLiteral("pack.tar")), QStringList());
    }

    // A file copied into a compressed tar is in the real archive afterwards, still compressed as
    // it was; one the engine cannot write (Zstandard) is refused and left as it was.
    void copyIntoCompressedTar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tarFlag");
        QTest::addColumn<QByteArray>("magic"); // the format's first bytes, kept; empty: refused
        QTest::newRow("tar.gz") << "in.tar.gz" << "-z" << QByteArray("\x1f\x8b", 2);
        QTest::newRow("tar.bz2") << "in.tar.bz2" << "-j" << QByteArray("BZh");
        QTest::newRow("tar.xz") << "in.tar.xz" << "-J" << QByteArray("\xfd" "7zXZ", 5);
        QTest::newRow("tar.zst, refused") << "in.tar.zst" << "--zstd" << QByteArray();
    }

    void copyIntoCompressedTar()
    {
        QFETCH(QString, name);
        QFETCH(QString, tarFlag);
        QFETCH(QByteArray, magic);
        makeSourceTree();
        const QString archive = m_left + u'/' + name;
        QVERIFY(runTool(QStringLiteral("tar"), {tarFlag, QStringLiteral("-cf"), archive, QStringLiteral("src")},
                        m_left + QStringLiteral("/work")));
        const QByteArray before = readFile(archive);
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(777, 'n'));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        enter(left, name);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
        focusItem(*m_w, right, QStringLiteral("added.txt"));
        if (magic.isEmpty()) {
            copyFocused(right, [this] { return !m_shown.isEmpty(); });
            QVERIFY2(m_shown.first().contains(QStringLiteral("can only be read")), qPrintable(m_shown.first()));
            QVERIFY2(m_shown.first().contains(archive), qPrintable(m_shown.first()));
            QCOMPARE(readFile(archive), before);
            QVERIFY(settle(left));
            QCOMPARE(indexOf(left, QStringLiteral("added.txt")), -1);
            return;
        }
        copyFocused(right, [left] { return settle(left, 100) && indexOf(left, QStringLiteral("added.txt")) >= 0; });
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QVERIFY(readFile(archive).startsWith(magic));
        const QStringList listed = tarListing(archive);
        QVERIFY2(listed.contains(QStringLiteral("added.txt")) && listed.contains(QStringLiteral("src/docs/b.bin")),
                 qPrintable(listed.join(u' ')));
        QVERIFY(showsArchive(left));
        QCOMPARE(placeOf(left), archive);
        // No copy of the archive is left beside it.
        QCOMPARE(QDir(m_left).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Enter on a zip inside a zip lists the inner zip under the outer one; a copy goes out of it
    // and into it, a deletion in it, both back into the outer zip on disk; ".." returns to the
    // outer listing, its private copy removed. "Navigate into item" opens an archive whatever its
    // name; a compressed tar in the zip shows its tar, and changes go through both into the zip.
    void archiveInsideArchiveOpensAsFolder_data()
    {
        QTest::addColumn<QString>("innerName");
        QTest::addColumn<bool>("byContent"); // opened with "Navigate into item"
        QTest::newRow("inner.zip, Enter") << "inner.zip" << false;
        QTest::newRow("inner.7z, Enter") << "inner.7z" << false;
        QTest::newRow("zip named data.bin, Navigate into item") << "data.bin" << true;
        QTest::newRow("pack.tar.gz, Enter") << "pack.tar.gz" << false;
    }

    void archiveInsideArchiveOpensAsFolder()
    {
        QFETCH(QString, innerName);
        QFETCH(bool, byContent);
        makeSourceTree();
        const QString work = m_left + QStringLiteral("/work");
        const QString type = innerName.endsWith(QLatin1String(".7z")) ? QStringLiteral("-t7z") : QStringLiteral("-tzip");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/dir")));
        const bool tarGz = innerName.endsWith(QLatin1String(".tar.gz"));
        if (tarGz)
            QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-czf"), QStringLiteral("dir/") + innerName,
                                                    QStringLiteral("src")}, work));
        else
            QVERIFY(run7z(work, {QStringLiteral("a"), type, work + QStringLiteral("/dir/") + innerName,
                                 QStringLiteral("src")}));
        writeFile(work + QStringLiteral("/dir/note.txt"), QByteArray(5, 'x'));
        const QString outer = m_left + QStringLiteral("/outer.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), outer, QStringLiteral("dir")}));
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(777, 'n'));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        enter(left, QStringLiteral("outer.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("dir")) >= 0, 20000);
        enter(left, QStringLiteral("dir"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, innerName) >= 0, 20000);
        focusItem(*m_w, left, innerName);
        if (byContent)
            m_w->Action(QStringLiteral("ActForceInArchive"))->trigger();
        else
            QTest::keyClick(listOf(left), Qt::Key_Return);
        const QString shown = outer + QStringLiteral("/dir/") + innerName;
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0,
                                  qPrintable(missingItem(left, QStringLiteral("src"))), 30000);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QCOMPARE(placeOf(left), shown);
        QTRY_COMPARE_WITH_TIMEOUT(left->QBCrumbBar1->Path(), shown, 20000);
        QCOMPARE(copiesNamed(innerName).size(), 1);

        // Out of the inner archive.
        focusItem(*m_w, left, QStringLiteral("src"));
        copyFocused(left, [this] { return QFileInfo(m_right + QStringLiteral("/src/docs/b.bin")).size() == 250000; });

        // Into it, and a deletion in it: the outer zip on disk holds the inner archive so changed.
        enter(left, QStringLiteral("src"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("top.txt")) >= 0, 20000);
        QCOMPARE(placeOf(left), shown + QStringLiteral("/src"));
        focusItem(*m_w, right, QStringLiteral("added.txt"));
        copyFocused(right, [left] { return settle(left, 100) && indexOf(left, QStringLiteral("added.txt")) >= 0; });
        focusItem(*m_w, left, QStringLiteral("top.txt"));
        QTest::keyClick(listOf(left), Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && settle(left, 100) && indexOf(left, QStringLiteral("top.txt")) < 0 &&
                                     indexOf(left, QStringLiteral("docs")) >= 0,
                                 30000);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QCOMPARE(placeOf(left), shown + QStringLiteral("/src"));
        const QString check = m_tmp.filePath(QStringLiteral("check-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(run7z(m_left, {QStringLiteral("x"), QStringLiteral("-o") + check, outer}));
        const QString innerCopy = check + QStringLiteral("/dir/") + innerName;
        const QStringList inner = tarGz ? tarListing(innerCopy) : sevenZipListing(innerCopy);
        QVERIFY2(inner.contains(QStringLiteral("src/added.txt")) && inner.contains(QStringLiteral("src/docs/b.bin")) &&
                     !inner.contains(QStringLiteral("src/top.txt")),
                 qPrintable(inner.join(u' ')));
        QCOMPARE(readFile(check + QStringLiteral("/dir/note.txt")), QByteArray(5, 'x'));

        // Up to the inner root, then out of it: the outer listing, the inner archive focused.
        focusItem(*m_w, left, QStringLiteral("added.txt"));
        QTest::keyClick(listOf(left), Qt::Key_Backspace);
        QTRY_VERIFY(settle(left));
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(left), shown, 20000);
        QTest::keyClick(listOf(left), Qt::Key_Backspace);
        QTRY_VERIFY(settle(left));
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(left), outer + QStringLiteral("/dir"), 20000);
        QVERIFY(showsArchive(left));
        QCOMPARE(focusedName(left), innerName);
        QVERIFY(indexOf(left, QStringLiteral("note.txt")) >= 0);
        QCOMPARE(copiesNamed(innerName), QStringList());
        QCOMPARE(copiesNamed(QStringLiteral("pack.tar")), QStringList());
    }

    // Enter on a file that is an archive inside but has an application of its own (a document)
    // opens it in that application, also as the first file opened after the pane was sent to
    // its folder.
    void documentOpensInItsApplication()
    {
        makeSourceTree();
        const QString document = m_left + QStringLiteral("/report.docx");
        QVERIFY(run7z(m_left + QStringLiteral("/work"), {QStringLiteral("a"), QStringLiteral("-tzip"), document,
                                                          QStringLiteral("src")}));
        const QString mark = m_tmp.filePath(QStringLiteral("writer-started"));
        QDir(mark).removeRecursively();
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        enter(left, QStringLiteral("report.docx"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(mark).isDir(), 30000);
        QVERIFY(settle(left));
        QVERIFY(!showsArchive(left));
        QCOMPARE(placeOf(left), m_left);
    }

    // A change that cannot go back into the outer archive (it went meanwhile) is told, and the
    // pane does not go on showing the inner copy as if it held the change: the copies go too.
    void changeThatCannotGoBackIsTold()
    {
        makeSourceTree();
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), work + QStringLiteral("/inner.zip"),
                             QStringLiteral("src")}));
        const QString outer = m_left + QStringLiteral("/outer.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), outer, QStringLiteral("inner.zip")}));
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(777, 'n'));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        enter(left, QStringLiteral("outer.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("inner.zip")) >= 0, 20000);
        enter(left, QStringLiteral("inner.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
        QVERIFY(QFile::remove(outer));
        focusItem(*m_w, right, QStringLiteral("added.txt"));
        copyFocused(right, [this] { return !m_shown.isEmpty(); });
        QVERIFY2(m_shown.first().contains(outer), qPrintable(m_shown.join(u'|')));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && !placeOf(left).startsWith(outer + u'/'), 20000);
        QCOMPARE(copiesNamed(QStringLiteral("inner.zip")), QStringList());
        QVERIFY(!QFileInfo::exists(outer));
    }

    // Another program changes the outer archive while the pane shows an archive inside it: a
    // refresh copies the inner archive out of it again and shows what it holds now, in the same
    // folder; when the inner archive went from it, the pane shows the folder that held it.
    void refreshReadsTheChangedOuterArchive()
    {
        makeSourceTree();
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/dir")));
        const QString innerFile = work + QStringLiteral("/dir/inner.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), innerFile, QStringLiteral("src")}));
        writeFile(work + QStringLiteral("/dir/note.txt"), QByteArray(5, 'x'));
        const QString outer = m_left + QStringLiteral("/outer.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), outer, QStringLiteral("dir")}));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        enter(left, QStringLiteral("outer.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("dir")) >= 0, 20000);
        enter(left, QStringLiteral("dir"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("inner.zip")) >= 0, 20000);
        enter(left, QStringLiteral("inner.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
        enter(left, QStringLiteral("src"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("top.txt")) >= 0, 20000);
        const QString shown = outer + QStringLiteral("/dir/inner.zip/src");
        QCOMPARE(placeOf(left), shown);
        QCOMPARE(copiesNamed(QStringLiteral("inner.zip")).size(), 1);

        // The inner archive gains a file, and the outer archive holds it so changed (its time
        // moved on, as a slower change's would).
        const auto changeOuter = [&](const QStringList &command) {
            QVERIFY(run7z(work, command));
            QFile file(outer);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(10),
                                     QFileDevice::FileModificationTime));
        };
        writeFile(work + QStringLiteral("/src/later.txt"), QByteArray(9, 'l'));
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), innerFile, QStringLiteral("src/later.txt")}));
        changeOuter({QStringLiteral("u"), QStringLiteral("-tzip"), outer, QStringLiteral("dir/inner.zip")});
        focusItem(*m_w, left, QStringLiteral("top.txt"));
        QTest::keyClick(listOf(left), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left, 100) && indexOf(left, QStringLiteral("later.txt")) >= 0,
                                  qPrintable(missingItem(left, QStringLiteral("later.txt"))), 30000);
        QCOMPARE(placeOf(left), shown);
        QCOMPARE(focusedName(left), QStringLiteral("top.txt"));
        QCOMPARE(copiesNamed(QStringLiteral("inner.zip")).size(), 1);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));

        // The inner archive is taken out of the outer one: the folder that held it.
        changeOuter({QStringLiteral("d"), QStringLiteral("-tzip"), outer, QStringLiteral("dir/inner.zip")});
        QTest::keyClick(listOf(left), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left, 100) && placeOf(left) == outer + QStringLiteral("/dir"), 30000);
        QVERIFY(showsArchive(left));
        QVERIFY(indexOf(left, QStringLiteral("note.txt")) >= 0);
        QCOMPARE(indexOf(left, QStringLiteral("inner.zip")), -1);
        QCOMPARE(copiesNamed(QStringLiteral("inner.zip")), QStringList());
    }

    // The same for a compressed tar changed on disk: a refresh in its tar shows the new tar.
    void refreshReadsTheChangedCompressedTar()
    {
        makeSourceTree();
        const QString work = m_left + QStringLiteral("/work");
        const QString archive = m_left + QStringLiteral("/pack.tar.gz");
        QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("src")}, work));
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        enter(left, QStringLiteral("pack.tar.gz"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
        enter(left, QStringLiteral("src"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("top.txt")) >= 0, 20000);

        writeFile(work + QStringLiteral("/src/later.txt"), QByteArray(9, 'l'));
        QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("src")}, work));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(10),
                                 QFileDevice::FileModificationTime));
        file.close();
        focusItem(*m_w, left, QStringLiteral("top.txt"));
        QTest::keyClick(listOf(left), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left, 100) && indexOf(left, QStringLiteral("later.txt")) >= 0,
                                  qPrintable(missingItem(left, QStringLiteral("later.txt"))), 30000);
        QCOMPARE(placeOf(left), archive + QStringLiteral("/src"));
        QCOMPARE(focusedName(left), QStringLiteral("top.txt"));
        QCOMPARE(copiesNamed(QStringLiteral("pack.tar")).size(), 1);
    }

    // What the engine finds wrong with an inner archive is told naming it under the outer one,
    // never by its private copy.
    void damagedInnerArchiveIsNamedAsShown()
    {
        makeSourceTree();
        const QString work = m_left + QStringLiteral("/work");
        const QString cut = work + QStringLiteral("/cut.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), cut, QStringLiteral("src")}));
        QByteArray bytes = readFile(cut);
        bytes.truncate(bytes.indexOf(QByteArray("PK\x01\x02", 4)));
        writeFile(cut, bytes);
        const QString outer = m_left + QStringLiteral("/outer.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), outer, QStringLiteral("cut.zip")}));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        enter(left, QStringLiteral("outer.zip"));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("cut.zip")) >= 0, 20000);
        enter(left, QStringLiteral("cut.zip"));
        QTRY_COMPARE_WITH_TIMEOUT(m_shown.size(), 1, 30000);
        QVERIFY2(m_shown.first().contains(outer + QStringLiteral("/cut.zip")) &&
                     !m_shown.first().contains(GetAppTempDir()),
                 qPrintable(m_shown.first()));
        QVERIFY(settle(left));
        QCOMPARE(placeOf(left), outer + QStringLiteral("/cut.zip"));
    }

    // A path typed (or taken from the history) that goes on into an archive of an archive opens
    // it there; Backspace climbs out the way it came.
    void typedPathReachesIntoInnerArchive()
    {
        makeSourceTree();
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/dir")));
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), work + QStringLiteral("/dir/inner.zip"),
                             QStringLiteral("src")}));
        const QString outer = m_left + QStringLiteral("/outer.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), outer, QStringLiteral("dir")}));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        const QString typed = outer + QStringLiteral("/dir/inner.zip/src/docs");
        left->ChangePath(typed);
        QTRY_VERIFY2_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("b.bin")) >= 0,
                                  qPrintable(missingItem(left, QStringLiteral("b.bin"))), 30000);
        QCOMPARE(placeOf(left), typed);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        focusItem(*m_w, left, QStringLiteral("b.bin"));
        for (const QString &up : {QStringLiteral("/dir/inner.zip/src"), QStringLiteral("/dir/inner.zip"),
                                  QStringLiteral("/dir")}) {
            QTest::keyClick(listOf(left), Qt::Key_Backspace);
            QTRY_VERIFY(settle(left));
            QTRY_COMPARE_WITH_TIMEOUT(placeOf(left), outer + up, 20000);
        }
        QCOMPARE(focusedName(left), QStringLiteral("inner.zip"));
    }
};

QTEST_MAIN(tst_frmMainNestedArchives)
#include "tst_frmMainNestedArchives.moc"
