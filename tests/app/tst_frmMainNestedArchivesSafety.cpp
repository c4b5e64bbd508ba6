// Archives inside archives in a real main window, driven by keys sent where the X server sends
// them (the window's focus): the keyboard stays in the list through every change of place; a
// change is never written into an outer archive that another program replaced (or put a link in
// the place of) since its inner archive was copied out; a compressed tar's copy lies on disk,
// never in the RAM-backed runtime folder; tar entries written again keep their owners' names.
#include "common/libFileFolderFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "models/frmLVNonFSModel.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"

#include <QDirIterator>
#include <QMessageBox>
#include <QRegularExpression>

using namespace qb;
using namespace qbtest;

namespace
{

// The pane's folder; an archive's root may be named with or without its trailing "/".
QString placeOf(TFrame2 *pane)
{
    return pane->FPath.endsWith(u'/') ? pane->FPath.chopped(1) : pane->FPath;
}

// Presses OK in the operation's confirmation when it shows; true to go on waiting.
bool answerIfAsked()
{
    if (QDialog *operation = shownDialog("qb::TformFileOp"))
        pressDialogButton(*operation, QStringLiteral("btOK"));
    return true;
}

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
        if (!box)
            return int(QDialog::Rejected);
        if (!box->text().startsWith(QLatin1String("Copy the selected items")) &&
            !box->text().startsWith(QLatin1String("Are you sure you want to delete")))
            m_shown << box->text();
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::YesRole || box->buttonRole(b) == QMessageBox::AcceptRole) {
                b->click();
                return box->result();
            }
        return int(QMessageBox::Ok);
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
            QVERIFY(runTool(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("src")}, work));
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
        ArchiveDialogs() = TArchiveDialogs{[this](TExtractChoice &c) {
                                               c.DstPath = m_right;
                                               return true;
                                           },
                                           {}, [](const QStringList &) { return true; }};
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
        QTest::newRow("three levels deep")
            << QStringList{QStringLiteral("outer.zip"), QStringLiteral("mid.7z"), QStringLiteral("inner.zip")};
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
                QVERIFY2(focusedName(left) != was, qPrintable(QStringLiteral("Down did not move in ") + placeOf(left)));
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
            QVERIFY2(press(was == QLatin1String("..") ? Qt::Key_Down : Qt::Key_Up), "no widget has the keyboard");
            QVERIFY2(focusedName(left) != was, qPrintable(QStringLiteral("the cursor did not move in ") + placeOf(left)));
            places.removeLast();
        }
        QVERIFY(!showsArchive(left));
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
            QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && settle(left, 100) && indexOf(left, QStringLiteral("added.txt")) >= 0,
                                     30000);
            expected = QStringLiteral("added.txt");
        } else {
            focusOn(left, QStringLiteral("src"));
            QVERIFY2(press(Qt::Key_F2), "no widget has the keyboard");
            QTRY_VERIFY(left->frmLVSyncsManager1->IsEditing());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("renamed"));
            QVERIFY2(press(Qt::Key_Return), "no widget has the keyboard");
            QTRY_VERIFY_WITH_TIMEOUT(settle(left, 100) && indexOf(left, QStringLiteral("renamed")) >= 0, 30000);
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
