// SPDX-License-Identifier: GPL-3.0-or-later
// Archives inside archives in a real main window, driven by keys sent where the X server sends
// them (the window's focus): the keyboard stays in the list through every change of place; a
// change is never written into an outer archive that another program replaced (or put a link in
// the place of) since its inner archive was copied out; a compressed tar's copy lies on disk,
// never in the RAM-backed runtime folder; tar entries written again keep their owners' names.
#include "app/frmCreateItem.h"
#include "common/libFileFolderFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/clsQBTabFolder.h"
#include "models/frmLVNonFSModel.h"
#include "tests/FullVolume.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"

#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <optional>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace
{

// A key pressed where the X server sends it: to the widget with the keyboard. False when no
// widget has it.
[[nodiscard]] bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QTest::keyClick(focus, Qt::Key(key), modifiers);
    return true;
}

// The place the pane's current tab keeps.
QString tabPlace(TFrame2 *pane)
{
    TTabFolder *tabs = glueOf(pane)->TabFolder();
    PIDL pidl;
    QString path, focused;
    int sortColumn = 0, offset = 0, style = 0;
    bool ascending = true, thumbs = false;
    if (!tabs || !tabs->GetTabInfos(glueOf(pane)->TCFolderTabs->currentIndex(), pidl, path, focused,
                                    sortColumn, offset, ascending, style, thumbs))
        return {};
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

// The status bar counts what the list shows.
bool statusCountsTheList(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    const qint64 items = c.Count() - (c.Count() > 0 && c.ItemIsUpDirDotDot(0) ? 1 : 0);
    return pane->stbLbl0->text().startsWith(QStringLiteral("%1 items (%2 folders, %3 files")
                                                .arg(items)
                                                .arg(c.NbrOfFolders())
                                                .arg(c.NbrOfFiles()));
}

// The files named `name` below `folder`.
QStringList filesNamed(const QString &folder, const QString &name)
{
    QStringList found;
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class tst_frmMainNestedArchivesSafety : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;
    QStringList m_shown; // the texts of the message boxes shown

    // Answers a question Yes (the copy's and the deletion's own questions) and notes what any
    // other box told.
    int answerBox(QDialog &d)
    {
        auto *box = qobject_cast<QMessageBox *>(&d);
        if (!box) {
            // An operation's own question (an error it met): its texts, answered as closed.
            QStringList texts;
            for (const QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            for (const QPlainTextEdit *log : d.findChildren<QPlainTextEdit *>())
                texts << log->toPlainText();
            m_shown << texts.join(u' ');
            return int(QDialog::Rejected);
        }
        return answerYesNotingTold(*box, m_shown);
    }

    // The list of `pane` has the keyboard, with `name` focused in it.
    void focusOn(TFrame2 *pane, const QString &name) { focusItem(*m_w, pane, name); }

    // src/docs/a.txt, src/top.txt packed into `archive` (a zip, a 7z or a tar.gz by its name).
    void packSource(const QString &archive)
    {
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/src/docs")));
        writeFile(work + QStringLiteral("/src/docs/a.txt"), QByteArray(1000, 'a'));
        writeFile(work + QStringLiteral("/src/top.txt"), QByteArray(34, 't'));
        if (archive.endsWith(QLatin1String(".tar.gz")))
            QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("src")},
                            work));
        else
            QVERIFY(run7z(work, {QStringLiteral("a"), archive, QStringLiteral("src")}));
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
        m_shown.clear();
        extractArchivesInto(m_right);
    }

    void cleanup()
    {
        m_w.reset();
        ArchiveDialogs() = TArchiveDialogs{};
    }

    // Entering an inner archive, a compressed tar, a folder in them, and leaving them, all by
    // keys: after each, the next key reaches the list (Down moves its cursor, Enter opens).
    void keysReachTheListAfterEachChangeOfPlace_data()
    {
        QTest::addColumn<QStringList>("levels"); // the archives entered, outermost first
        QTest::newRow("inner.zip") << QStringList{QStringLiteral("outer.zip"), QStringLiteral("inner.zip")};
        QTest::newRow("pack.tar.gz") << QStringList{QStringLiteral("pack.tar.gz")};
        QTest::newRow("three levels deep") << QStringList{
            QStringLiteral("outer.zip"), QStringLiteral("mid.7z"), QStringLiteral("inner.zip")};
    }

    void keysReachTheListAfterEachChangeOfPlace()
    {
        QFETCH(QStringList, levels);
        // Each level holds the next one; the innermost holds src.
        QString inner = m_left + QStringLiteral("/work/") + levels.last();
        packSource(inner);
        for (qsizetype i = levels.size() - 2; i >= 0; --i) {
            const QString outer = m_left + QStringLiteral("/work/") + levels[i];
            QVERIFY(run7z(m_left + QStringLiteral("/work"), {QStringLiteral("a"), outer, inner}));
            inner = outer;
        }
        QVERIFY(QFile::rename(inner, m_left + u'/' + levels.first()));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusOn(left, levels.first());
        QStringList places{m_left};
        for (const QString &level : levels) {
            // Down until the cursor stands on the archive to enter (the cursor starts on "..").
            QTRY_VERIFY(indexOf(left, level) >= 0);
            while (focusedName(left) != level) {
                const QString was = focusedName(left);
                QVERIFY2(press(Qt::Key_Down), "no widget has the keyboard");
                QVERIFY2(focusedName(left) != was,
                         qPrintable(QStringLiteral("Down did not move in ") + placeOf(left)));
            }
            QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
            places << places.last() + u'/' + level;
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == places.last(), 30000);
        }
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        // Down then Enter opens the inner archive's folder.
        QTRY_VERIFY(indexOf(left, QStringLiteral("src")) >= 0);
        QVERIFY2(press(Qt::Key_Down), "no widget has the keyboard");
        QCOMPARE(focusedName(left), QStringLiteral("src"));
        QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
        places << places.last() + QStringLiteral("/src");
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == places.last(), 30000);
        QTRY_VERIFY(indexOf(left, QStringLiteral("top.txt")) >= 0);
        // Out again, level by level, by Backspace: each time Down moves the cursor.
        places.removeLast();
        while (!places.isEmpty()) {
            QVERIFY2(press(Qt::Key_Backspace), "no widget has the keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == places.last(), 30000);
            const QString was = focusedName(left);
            QVERIFY2(press(was == QLatin1String("..") ? Qt::Key_Down : Qt::Key_Up),
                     "no widget has the keyboard");
            QVERIFY2(focusedName(left) != was,
                     qPrintable(QStringLiteral("the cursor did not move in ") + placeOf(left)));
            places.removeLast();
        }
        QVERIFY(!showsArchive(left));
    }

    // Another program replaces the outer archive (with another version of it, or with a link to
    // another archive) while the pane shows an archive inside it: a change made there writes
    // nothing into whatever the outer path holds now; the user is told, the pane shows what it
    // holds now (and names it), and the change can be made again there.
    void changeAfterTheOuterArchiveWasReplaced_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("link"); // a link to an unrelated archive, else another version
        QTest::addColumn<bool>("deep"); // the archive changed lies in an archive inside the outer one
        QTest::addColumn<bool>("during"); // replaced while the change writes the outer archive, else before
        QTest::newRow("copy in (F5), another version") << "copy" << false << false << false;
        QTest::newRow("copy in (F5), a link") << "copy" << true << false << false;
        QTest::newRow("copy in (F5), three levels deep") << "copy" << false << true << false;
        QTest::newRow("rename (F2), another version") << "rename" << false << false << false;
        QTest::newRow("new folder (F7), another version") << "folder" << false << false << false;
        QTest::newRow("move out (F6), another version") << "move" << false << false << false;
        QTest::newRow("delete (Del), a link") << "delete" << true << false << false;
        QTest::newRow("copy in (F5), another version, while written") << "copy" << false << false << true;
        QTest::newRow("delete (Del), a link, while written") << "delete" << true << false << true;
    }

    void changeAfterTheOuterArchiveWasReplaced()
    {
        QFETCH(QString, change);
        QFETCH(bool, link);
        QFETCH(bool, deep);
        QFETCH(bool, during);
        const QString work = m_left + QStringLiteral("/work");
        const QString outer = m_left + QStringLiteral("/outer.zip");
        // outer.zip holds dir/inner.zip (or dir/mid.7z holding inner.zip), which holds src.
        const auto makeOuter = [&](const QString &into, bool withOther) {
            const QString dir = work + QStringLiteral("/dir");
            QDir(dir).removeRecursively();
            QVERIFY(QDir().mkpath(dir));
            const QString inner = (deep ? work : dir) + QStringLiteral("/inner.zip");
            QFile::remove(inner);
            packSource(inner);
            if (withOther) {
                writeFile(work + QStringLiteral("/other.txt"), QByteArray(3, 'o'));
                QVERIFY(run7z(work, {QStringLiteral("a"), inner, QStringLiteral("other.txt")}));
            }
            if (deep) {
                QFile::remove(dir + QStringLiteral("/mid.7z"));
                QVERIFY(run7z(work, {QStringLiteral("a"), dir + QStringLiteral("/mid.7z"), inner}));
            }
            writeFile(dir + QStringLiteral("/note.txt"), QByteArray(5, 'x'));
            QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), into, QStringLiteral("dir")}));
        };
        makeOuter(outer, false);
        const QString version = m_left + QStringLiteral("/replacement/outer.zip");
        QVERIFY(QDir().mkpath(ExtractFileDir(version)));
        makeOuter(version, true);
        const QString unrelated = m_left + QStringLiteral("/replacement/unrelated.zip");
        writeFile(work + QStringLiteral("/unrelated.txt"), QByteArray(4, 'u'));
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), unrelated,
                             QStringLiteral("unrelated.txt")}));
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(77, 'n'));
        ScopedModalDialogRunner runner([this](QDialog &d) {
            if (auto *create = qobject_cast<TformCreateItem *>(&d)) {
                create->show();
                create->edItemName->setText(QStringLiteral("made"));
                return pressDialogButton(d, QStringLiteral("btnOK"));
            }
            return answerBox(d);
        });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        QStringList path{QStringLiteral("outer.zip"), QStringLiteral("dir")};
        if (deep)
            path << QStringLiteral("mid.7z");
        path << QStringLiteral("inner.zip");
        for (const QString &step : std::as_const(path)) {
            focusOn(left, step);
            QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left).endsWith(u'/' + step), 30000);
        }
        const QString shown = outer + u'/' + path.mid(1).join(u'/');
        QTRY_VERIFY(indexOf(left, QStringLiteral("src")) >= 0);

        // Another program puts another file, or a link, in the outer archive's place: before the
        // change, or while the change writes the outer archive's new file.
        const QString taken = link ? unrelated : version;
        const QByteArray before = readFile(taken);
        const auto replace = [&] {
            QFile::remove(outer);
            if (link)
                QFile::link(unrelated, outer);
            else
                QFile::copy(version, outer);
        };
        const auto noHook = qScopeGuard([] { TArcSevenZipNonWinFS::whileReplacingArchive() = {}; });
        std::atomic<bool> replaced{false}; // the hook runs on the operation's thread
        if (during)
            TArcSevenZipNonWinFS::whileReplacingArchive() = [&](const QString &archive) {
                if (archive == outer && !replaced.exchange(true))
                    replace();
            };
        else
            replace();

        const auto act = [&] {
            if (change == QLatin1String("copy")) {
                focusOn(right, QStringLiteral("added.txt"));
                QVERIFY2(press(Qt::Key_F5), "no widget has the keyboard");
            } else if (change == QLatin1String("rename")) {
                focusOn(left, QStringLiteral("src"));
                QVERIFY2(press(Qt::Key_F2), "no widget has the keyboard");
                QTRY_VERIFY(left->frmLVSyncsManager1->IsEditing());
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("renamed"));
                QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
            } else if (change == QLatin1String("folder")) {
                focusOn(left, QStringLiteral("src"));
                QVERIFY2(press(Qt::Key_F7), "no widget has the keyboard");
            } else if (change == QLatin1String("move")) {
                focusOn(left, QStringLiteral("src"));
                QVERIFY2(press(Qt::Key_F6), "no widget has the keyboard");
            } else {
                focusOn(left, QStringLiteral("src"));
                QVERIFY2(press(Qt::Key_Delete), "no widget has the keyboard");
            }
        };
        act();
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && !m_shown.isEmpty(), 30000);
        QVERIFY(settle(left));
        TArcSevenZipNonWinFS::whileReplacingArchive() = {};
        // Nothing written, the user told.
        QCOMPARE(readFile(taken), before);
        QCOMPARE(QFileInfo(outer).isSymLink(), link);
        QVERIFY2(m_shown.first().contains(QLatin1String("changed on disk")) &&
                     m_shown.first().contains(outer),
                 qPrintable(m_shown.join(u'|')));
        // What the outer path holds now, named by the breadcrumb and the tab.
        const QString now = link ? outer : shown;
        QTRY_VERIFY_WITH_TIMEOUT(settle(left, 100) && placeOf(left) == now, 30000);
        QVERIFY2(indexOf(left, link ? QStringLiteral("unrelated.txt") : QStringLiteral("other.txt")) >= 0,
                 qPrintable(missingItem(left, QStringLiteral("other.txt"))));
        QTRY_COMPARE_WITH_TIMEOUT(left->QBCrumbBar1->Path(), now, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(tabPlace(left), now, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(statusCountsTheList(left), qPrintable(left->stbLbl0->text()), 20000);
        if (change != QLatin1String("copy") || link)
            return;
        // Made again, the change goes into what the archive holds now.
        m_shown.clear();
        act();
        QTRY_VERIFY_WITH_TIMEOUT(
            answerIfAsked() && settle(left, 100) && indexOf(left, QStringLiteral("added.txt")) >= 0, 30000);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        const QString check = m_tmp.filePath(
            QStringLiteral("check-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(run7z(m_left, {QStringLiteral("x"), QStringLiteral("-o") + check, outer}));
        QString innerCopy = check + QStringLiteral("/dir/");
        if (deep) {
            QVERIFY(run7z(m_left, {QStringLiteral("x"), QStringLiteral("-o") + check + QStringLiteral("/mid"),
                                   innerCopy + QStringLiteral("mid.7z")}));
            innerCopy = check + QStringLiteral("/mid/");
        }
        QVERIFY(run7z(m_left, {QStringLiteral("x"), QStringLiteral("-o") + check + QStringLiteral("/inner"),
                               innerCopy + QStringLiteral("inner.zip")}));
        for (const char *name : {"/inner/other.txt", "/inner/added.txt", "/inner/src/top.txt"})
            QVERIFY2(QFileInfo::exists(check + QLatin1String(name)), name);
    }

    // A change that cannot be written back (the outer archive's volume is full) is told, and the
    // pane shows the outer archive as it is, named so by the breadcrumb, the tab and the status bar.
    void failedWriteBackNamesWhatTheListShows()
    {
        const QString volume = m_left + QStringLiteral("/volume");
        FullVolume full(volume, "size=4m");
        if (!full.mounted())
            QSKIP("mounting a small volume needs root");
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/dir")));
        packSource(work + QStringLiteral("/dir/inner.zip"));
        writeFile(work + QStringLiteral("/dir/note.txt"), QByteArray(5, 'x'));
        const QString outer = volume + QStringLiteral("/outer.zip");
        QVERIFY(run7z(work, {QStringLiteral("a"), QStringLiteral("-tzip"), outer, QStringLiteral("dir")}));
        const QByteArray before = readFile(outer);
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(77, 'n'));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, volume, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        for (const QString &step :
             {QStringLiteral("outer.zip"), QStringLiteral("dir"), QStringLiteral("inner.zip")}) {
            focusOn(left, step);
            QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left).endsWith(u'/' + step), 30000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(left->QBCrumbBar1->Path(), outer + QStringLiteral("/dir/inner.zip"), 20000);
        QVERIFY(full.fill());
        focusOn(right, QStringLiteral("added.txt"));
        QVERIFY2(press(Qt::Key_F5), "no widget has the keyboard");
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && !m_shown.isEmpty(), 30000);
        QVERIFY2(m_shown.join(u'|').contains(FullVolume::reason()), qPrintable(m_shown.join(u'|')));
        QCOMPARE(readFile(outer), before);
        const QString now = outer + QStringLiteral("/dir");
        QTRY_VERIFY_WITH_TIMEOUT(settle(left, 100) && placeOf(left) == now, 30000);
        QVERIFY(indexOf(left, QStringLiteral("note.txt")) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(left->QBCrumbBar1->Path(), now, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(tabPlace(left), now, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(statusCountsTheList(left), qPrintable(left->stbLbl0->text()), 20000);
        full.clear();
        m_w.reset();
    }

    // A compressed tar's tar is copied to a private folder on disk (the user's cache), never to
    // the RAM-backed runtime folder, and goes with the pane leaving it; where the disk has not the
    // room for it, the user is told so, and the compressed file shows as it is.
    void compressedTarIsCopiedToDiskWithItsRoomChecked_data()
    {
        QTest::addColumn<bool>("room");
        QTest::newRow("room enough") << true;
        QTest::newRow("not enough room") << false;
    }

    void compressedTarIsCopiedToDiskWithItsRoomChecked()
    {
        QFETCH(bool, room);
        const QString copies = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                               QStringLiteral("/Quillbarrow/Copies");
        std::optional<FullVolume> small;
        if (!room) {
            small.emplace(copies, "size=1m");
            if (!small->mounted())
                QSKIP("mounting a small volume needs root");
        }
        // A tar of 3 MB that packs into a few kilobytes.
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/src")));
        writeFile(work + QStringLiteral("/src/zeros.bin"), QByteArray(3 << 20, '\0'));
        const QString archive = m_left + QStringLiteral("/pack.tar.gz");
        QVERIFY(
            runTool(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("src")}, work));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusOn(left, QStringLiteral("pack.tar.gz"));
        QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
        if (!room) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_shown.isEmpty(), 30000);
            QVERIFY2(m_shown.first().contains(QLatin1String("not enough free space")) &&
                         m_shown.first().contains(archive + QStringLiteral("/pack.tar")) &&
                         m_shown.first().contains(QLocale().formattedDataSize(3 << 20).left(1)),
                     qPrintable(m_shown.first()));
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == archive, 30000);
            QVERIFY(indexOf(left, QStringLiteral("pack.tar")) >= 0);
            QCOMPARE(filesNamed(copies, QStringLiteral("pack.tar")), QStringList());
            QCOMPARE(filesNamed(GetAppTempDir(), QStringLiteral("pack.tar")), QStringList());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QCOMPARE(filesNamed(copies, QStringLiteral("pack.tar")).size(), 1);
        QVERIFY(QFileInfo(filesNamed(copies, QStringLiteral("pack.tar")).value(0)).size() > qint64(3 << 20));
        QCOMPARE(filesNamed(GetAppTempDir(), QStringLiteral("pack.tar")), QStringList());
        QVERIFY2(press(Qt::Key_Backspace), "no widget has the keyboard");
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == m_left, 30000);
        QCOMPARE(filesNamed(copies, QStringLiteral("pack.tar")), QStringList());
    }

    // A compressed tar whose size is not stored (bzip2) or is stored wrong (a gzip of two members
    // tells the last one's) passes the check made before the copy: its copy, when the pane enters
    // it, and its extraction by F5 (of the tar, or, once entered, of its folder) stop before the
    // volume is full, and the user is told which archive, which folder and how much; nothing cut
    // short keeps a name, and the pane goes on.
    void extractionOfUnknownSizeStopsBeforeTheVolumeIsFull_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("roomForTheCopy");
        QTest::newRow("tar.bz2") << QStringLiteral("pack.tar.bz2") << false;
        QTest::newRow("tar.gz of two members") << QStringLiteral("pack.tar.gz") << false;
        QTest::newRow("tar.bz2 entered") << QStringLiteral("pack.tar.bz2") << true;
    }

    void extractionOfUnknownSizeStopsBeforeTheVolumeIsFull()
    {
        QFETCH(QString, name);
        QFETCH(bool, roomForTheCopy);
        const QString copies = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                               QStringLiteral("/Quillbarrow/Copies");
        std::optional<FullVolume> smallCopies;
        if (!roomForTheCopy)
            smallCopies.emplace(copies, "size=2m");
        FullVolume smallRight(m_right, "size=2m");
        if ((smallCopies && !smallCopies->mounted()) || !smallRight.mounted())
            QSKIP("mounting a small volume needs root");
        // A tar of 6 MB without a block of zeros, which packs into a few kilobytes.
        const QString work = m_left + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/src")));
        writeFile(work + QStringLiteral("/src/text.txt"), QByteArray("line of text\n").repeated((6 << 20) / 13));
        const QString archive = m_left + u'/' + name;
        if (name.endsWith(QLatin1String(".bz2")))
            QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-cjf"), archive, QStringLiteral("src")}, work));
        else
            QVERIFY(runTool(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("tar -cf pack.tar src && n=$(stat -c %s pack.tar) && "
                                                                  "head -c $((n - 10240)) pack.tar | gzip > \"$1\" && "
                                                                  "tail -c 10240 pack.tar | gzip >> \"$1\""),
                             QStringLiteral("sh"), archive},
                            work));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        const auto toldOfRoom = [&](const QString &folder) {
            QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && !m_shown.isEmpty(), 30000);
            const QString told = m_shown.join(u'|');
            QVERIFY2(m_shown.size() == 1, qPrintable(told));
            QVERIFY2(told.contains(QLatin1String("not enough free space")) && told.contains(archive) &&
                         told.contains(folder) && told.contains(QLatin1String("were written")) &&
                         told.contains(FullVolume::reason()),
                     qPrintable(told));
        };
        focusOn(left, name);
        QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
        if (roomForTheCopy) {
            // Entered: F5 of its folder names the archive as the pane does, not its private copy.
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
            focusOn(left, QStringLiteral("src"));
            QVERIFY2(press(Qt::Key_F5), "no widget has the keyboard");
            toldOfRoom(m_right);
            QVERIFY2(!m_shown.first().contains(copies), qPrintable(m_shown.first()));
            QCOMPARE(entriesOf(m_right + QStringLiteral("/src")), QStringList());
            return;
        }
        // Entered: its copy stops, and the copies' folder goes with what it held.
        toldOfRoom(copies + u'/');
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == archive, 30000);
        QVERIFY(indexOf(left, QStringLiteral("pack.tar")) >= 0);
        QCOMPARE(filesNamed(copies, QStringLiteral("*")), QStringList());
        // Extracted by F5 into the other pane's folder: it stops there the same way.
        m_shown.clear();
        focusOn(left, QStringLiteral("pack.tar"));
        QVERIFY2(press(Qt::Key_F5), "no widget has the keyboard");
        toldOfRoom(m_right);
        QCOMPARE(entriesOf(m_right), QStringList());
        // The pane goes on, the archive shown as before: Backspace leaves it, and Enter opens a folder.
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == archive, 30000);
        focusOn(left, QStringLiteral("pack.tar"));
        QVERIFY2(press(Qt::Key_Backspace), "no widget has the keyboard");
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == m_left, 30000);
        focusOn(left, QStringLiteral("work"));
        QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == work, 30000);
        m_w.reset();
    }

    // Another user's link planted at the folder of the copies is not followed: entering a
    // compressed tar says which folder and whose link stands there, and the pane stays.
    void copiesFolderRefusedNamesWhereAndWhy()
    {
        const QString copies = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                               QStringLiteral("/Quillbarrow/Copies");
        QDir(copies).removeRecursively();
        QVERIFY(QDir().mkpath(ExtractFileDir(copies)));
        const QString elsewhere = m_left + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, copies));
        const auto unplant = qScopeGuard([&] { QFile::remove(copies); });
        if (::getuid() == 0)
            QVERIFY(::lchown(QFile::encodeName(copies).constData(), 4321, 4321) == 0);
        const QString archive = m_left + QStringLiteral("/pack.tar.gz");
        packSource(archive);
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusOn(left, QStringLiteral("pack.tar.gz"));
        QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown.isEmpty(), 30000);
        const QString told = m_shown.first();
        QVERIFY2(told.contains(copies) && told.contains(QLatin1String("link of")) && told.contains(elsewhere),
                 qPrintable(told));
        if (::getuid() == 0)
            QVERIFY2(told.contains(QLatin1String("4321")), qPrintable(told));
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && placeOf(left) == archive, 30000);
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A file copied into a compressed tar, and an entry renamed in it, keep the names of their
    // owner and group in the tar written back, as the entries left alone do.
    void tarEntriesWrittenAgainKeepTheirOwners_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("copied in (F5)") << "copy";
        QTest::newRow("renamed (F2)") << "rename";
    }

    void tarEntriesWrittenAgainKeepTheirOwners()
    {
        QFETCH(QString, change);
        const QString archive = m_left + QStringLiteral("/pack.tar.gz");
        packSource(archive);
        writeFile(m_right + QStringLiteral("/added.txt"), QByteArray(77, 'n'));
        ScopedModalDialogRunner runner([this](QDialog &d) { return answerBox(d); });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrame2 *right = m_w->Frame22;
        focusOn(left, QStringLiteral("pack.tar.gz"));
        QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && indexOf(left, QStringLiteral("src")) >= 0, 30000);
        QString expected; // the entry that changed, as tar lists it
        if (change == QLatin1String("copy")) {
            focusOn(right, QStringLiteral("added.txt"));
            QVERIFY2(press(Qt::Key_F5), "no widget has the keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && settle(left, 100) &&
                                         indexOf(left, QStringLiteral("added.txt")) >= 0,
                                     30000);
            expected = QStringLiteral("added.txt");
        } else {
            focusOn(left, QStringLiteral("src"));
            QVERIFY2(press(Qt::Key_F2), "no widget has the keyboard");
            QTRY_VERIFY(left->frmLVSyncsManager1->IsEditing());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("renamed"));
            QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(settle(left, 100) && indexOf(left, QStringLiteral("renamed")) >= 0,
                                     30000);
            expected = QStringLiteral("renamed/top.txt");
        }
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join(u'|')));
        QByteArray listing;
        QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-tvzf"), archive}, QString(), &listing));
        // "-rw-r--r-- user/group size date time name"
        QStringList owners;
        QString changed;
        for (const QString &line : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            owners << fields.value(1);
            if (line.endsWith(u' ' + expected))
                changed = fields.value(1);
        }
        QVERIFY2(!changed.isEmpty(), listing.constData());
        owners.removeDuplicates();
        QCOMPARE(owners.size(), 1); // one owner for all, named
        QVERIFY2(!changed.contains(QRegularExpression(QStringLiteral("^\\d+/\\d+$"))), listing.constData());
    }
};

QTEST_MAIN(tst_frmMainNestedArchivesSafety)
#include "tst_frmMainNestedArchivesSafety.moc"
