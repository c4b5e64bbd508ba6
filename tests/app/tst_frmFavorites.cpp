// SPDX-License-Identifier: GPL-3.0-or-later
// The Favorites Manager driven through the dialog runner: the rows and their states, the System
// group, the add wizard, editing with its collision question, removing, opening in the pane.
#include "app/frmFavorites.h"
#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"
#include "platform/ShellFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace qb;

namespace {

// Turns a path into the form in which favourites are stored. It builds the test entries and also
// the value expected from GetPIDL() after the wizard.
PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

} // namespace

// A test queues its answers in m_answers, then calls a form method that opens dialogs; answerer()
// takes one answer for each dialog and notes in m_seen what was asked. The queue must therefore
// follow the order of the dialogs. A form works on the list whose pointer it gets, so the list is
// declared first in each test and outlives it.
class TestFavorites : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // Raised by the form's TbFavTabsUpdate callback. It shows that a completed change is announced
    // once and a cancelled or declined one not at all.
    int m_tabUpdates = 0;
    QStringList m_seen;    // what each dialog asked (message texts, "input", "question", "picker")
    QStringList m_answers; // "text:<value>" for inputs, or a button name, in order

    QString path(const QString &rel) const { return m_root.filePath(rel); }

    // Answers every dialog from m_answers.
    ModalDialogRunner answerer()
    {
        // Captures this and not a copy of the queue, so answers added after the runner was made
        // are still found.
        return [this](QDialog &d) {
            // With the queue empty a dialog is cancelled, so an unexpected one closes instead of
            // waiting for input.
            const QString answer = m_answers.isEmpty() ? QStringLiteral("btnCancel") : m_answers.takeFirst();
            if (auto *picker = qobject_cast<QFileDialog *>(&d)) {
                m_seen << "picker";
                if (answer == QLatin1String("btnCancel"))
                    return int(QDialog::Rejected);
                // Sections 0 to -2 drop the last part: "/tmp/x/New place" opens the picker in
                // "/tmp/x", where the folder is then selected.
                picker->setDirectory(answer.section('/', 0, -2));
                picker->selectFile(answer);
                // accept() is protected in QFileDialog, so it is invoked by name. The direct
                // connection makes it run before result() is read.
                QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
                return picker->result();
            }
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_seen << box->text();
                return pressDialogButton(d, answer);
            }
            // The edQuery field is what tells an input dialog from a plain question. Its text is
            // noted before it is changed, so a test can check the value proposed.
            if (auto *edit = d.findChild<QLineEdit *>("edQuery")) {
                m_seen << "input:" + edit->text();
                if (answer.startsWith("text:")) {
                    // Cuts the five characters of "text:" and keeps blanks as typed: "text:" alone
                    // enters an empty string.
                    edit->setText(answer.mid(5));
                    return pressDialogButton(d, "btnOK");
                }
                return pressDialogButton(d, answer);
            }
            m_seen << "question";
            return pressDialogButton(d, answer);
        };
    }

    // Adds one favourite for each alias, in order, with a real folder of the same name behind it.
    // "Two" gets the comment "Two comment".
    void fillList(TQBFavList &list, const QStringList &aliases)
    {
        for (const QString &alias : aliases) {
            QVERIFY(QDir().mkpath(path(alias)));
            QVERIFY(list.AddFav(pidlOf(path(alias)), alias + " comment", alias));
        }
    }

    // Collects the states of the rows below the User group, stopping at the first state that is
    // not negative or at the last row. Favourites count down from -3, so list index 0 has -3 and
    // index 2 has -5.
    QList<int> userStates(const TfrmFavorites &form) const
    {
        QList<int> states;
        for (int r = form.UserRow() + 1; r < form.RowCount() && form.StateOf(r) < 0; ++r)
            states << form.StateOf(r);
        return states;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InitShellGlobals();
    }

    void init()
    {
        m_tabUpdates = 0;
        m_seen.clear();
        m_answers.clear();
    }

    void rowsAndRemove()
    {
        TQBFavList list;
        fillList(list, {"One", "Two", "Three"});
        TfrmFavorites form(&list);
        form.TbFavTabsUpdate = [this] { ++m_tabUpdates; };
        form.PrepareShowing();
        // At first the System group is closed and the User group open, so the favourites can be
        // seen at once.
        QCOMPARE(form.StateOf(form.SystemRow()), int(TfrmFavorites::StateCollapsed));
        QCOMPARE(form.StateOf(form.UserRow()), int(TfrmFavorites::StateExpanded));
        QCOMPARE(userStates(form), (QList<int>{-3, -4, -5}));
        QCOMPARE(form.RowName(form.UserRow() + 2), QStringLiteral("Two"));
        // Each favourite's folder icon, found on a worker.
        QTRY_VERIFY(!form.ListView1->topLevelItem(form.UserRow() + 3)->icon(1).isNull());

        // The group's own row is UserRow(), so + 2 is the second favourite, "Two".
        form.SelectRow(form.UserRow() + 2);
        QVERIFY(form.bbDeleteItem->isEnabled() && form.bbEditItem->isEnabled() && form.bbOpen->isEnabled());
        QCOMPARE(form.lblComment->text(), QStringLiteral("  Two comment"));

        ScopedModalDialogRunner runner(answerer());
        // The first removal is cancelled and must leave the list whole. The second, on the same
        // selection, is confirmed.
        m_answers << "btnCancel";
        form.RemoveItem();
        QCOMPARE(list.Count(), 3);
        m_answers << "btnOK";
        form.RemoveItem();
        QCOMPARE(list.Count(), 2);
        // States follow the position and not the entry: "Three" moves up into the row of "Two" and
        // takes its -4.
        QCOMPARE(userStates(form), (QList<int>{-3, -4}));
        QCOMPARE(form.RowName(form.UserRow() + 2), QStringLiteral("Three"));
        QCOMPARE(m_tabUpdates, 1);
    }

    void editWithCollision_data()
    {
        QTest::addColumn<QString>("collisionAnswer");
        QTest::addColumn<QStringList>("aliasesAfter");
        // The edited "Docs" takes the place of "Music", leaving one entry under the new spelling.
        QTest::newRow("overwrite") << "btnYes" << QStringList{"music"};
        QTest::newRow("declined") << "btnNo" << QStringList{"Music", "Docs"};
    }

    void editWithCollision()
    {
        QFETCH(QString, collisionAnswer);
        QFETCH(QStringList, aliasesAfter);
        TQBFavList list;
        fillList(list, {"Music", "Docs"});
        TfrmFavorites form(&list);
        form.TbFavTabsUpdate = [this] { ++m_tabUpdates; };
        form.PrepareShowing();
        form.SelectRow(form.UserRow() + 2);
        ScopedModalDialogRunner runner(answerer());
        // Four dialogs in turn: alias, comment, summary, and the collision question. The alias is
        // trimmed and compared without regard to case, so "  music " meets the existing "Music".
        m_answers << "text:  music " << "text:new comment" << "btnOK" << collisionAnswer;
        form.EditItem();
        QCOMPARE(m_seen.first(), QStringLiteral("input:Docs"));
        QCOMPARE(m_seen.last(), QStringLiteral("question"));
        // Index 2 is the summary, after the two inputs. It names the trimmed alias and the folder,
        // which the edit does not change.
        QVERIFY(m_seen[2].contains("PATH = " + path("Docs")));
        QVERIFY(m_seen[2].contains("ALIAS = music") && m_seen[2].contains("COMMENT = new comment"));
        QStringList aliases;
        for (int i = 0; i < list.Count(); ++i)
            aliases << list.GetAlias(i);
        QCOMPARE(aliases, aliasesAfter);
        QCOMPARE(m_tabUpdates, collisionAnswer == "btnYes" ? 1 : 0);
        if (collisionAnswer == "btnYes")
            QCOMPARE(list.GetComment(0), QStringLiteral("new comment"));
    }

    void editEmptyAliasTakesFolderName()
    {
        TQBFavList list;
        fillList(list, {"Projects"});
        // The alias is made to differ from the folder's name, so "Projects" can come back only
        // from the folder.
        list.SetAlias(0, QStringLiteral("P"));
        TfrmFavorites form(&list);
        form.PrepareShowing();
        form.SelectRow(form.UserRow() + 1);
        ScopedModalDialogRunner runner(answerer());
        // An alias of blanks only counts as empty; the comment is left empty too.
        m_answers << "text:   " << "text:" << "btnOK";
        form.EditItem();
        QCOMPARE(list.GetAlias(0), QStringLiteral("Projects"));
        QCOMPARE(form.RowName(form.UserRow() + 1), QStringLiteral("Projects"));
    }

    void addWizard()
    {
        TQBFavList list;
        TfrmFavorites form(&list);
        form.TbFavTabsUpdate = [this] { ++m_tabUpdates; };
        form.PrepareShowing();
        QVERIFY(QDir().mkpath(path("New place")));
        ScopedModalDialogRunner runner(answerer());
        // Two answers are enough, since cancelling at the alias ends the wizard and the folder
        // already picked is dropped.
        m_answers << path("New place") << "btnCancel"; // cancelled at the alias
        form.AddNew();
        QCOMPARE(list.Count(), 0);
        // The full run: folder, alias, comment, confirmation.
        m_answers << path("New place") << "text:Place" << "text:Where things go" << "btnOK";
        form.AddNew();
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.GetAlias(0), QStringLiteral("Place"));
        QCOMPARE(list.GetComment(0), QStringLiteral("Where things go"));
        QCOMPARE(list.GetPIDL(0), pidlOf(path("New place")));
        QCOMPARE(userStates(form), QList<int>{-3});
        QCOMPARE(m_tabUpdates, 1);
    }

    void systemGroupAndOpen()
    {
        const QStringList folders = TfrmFavorites::SystemFolders();
        QVERIFY(folders.contains(QStringLiteral("/")));
        // The system folders have no trailing slash, so the temporary folder is compared without
        // its own.
        QVERIFY(folders.contains(ExcludeTrailingPathDelimiter(GetTempDir())));
        // A set drops duplicates, so equal sizes mean that no folder is listed twice.
        QCOMPARE(QSet<QString>(folders.begin(), folders.end()).size(), folders.size());

        TQBFavList list;
        fillList(list, {"Fav"});
        TfrmFavorites form(&list);
        QStringList opened;
        // Both callbacks write to one list as paths, so the checks do not depend on whether an
        // entry is opened by text or by PIDL.
        form.CallingFrame.ChangePathText = [&](const QString &p) { opened << p; };
        form.CallingFrame.ChangePathPIDL = [&](const PIDL &p) { opened << GetPIDLParsingName(p); };
        form.PrepareShowing();
        const int system = form.SystemRow();
        form.RowDoubleClicked(system);
        QCOMPARE(form.StateOf(system), int(TfrmFavorites::StateExpanded));
        QStringList names;
        // The System entries lie between the two group rows, so the walk ends at the User group,
        // whose state differs.
        for (int r = system + 1; form.StateOf(r) == TfrmFavorites::StateSystem; ++r)
            names << form.RowName(r);
        QCOMPARE(names.size(), folders.size());
        // Comparing neighbours is enough to prove the order, which ignores case.
        for (int i = 1; i < names.size(); ++i)
            QVERIFY(QString::compare(names[i - 1], names[i], Qt::CaseInsensitive) <= 0);

        form.SelectRow(system + 1);
        QVERIFY(form.bbOpen->isEnabled() && !form.bbEditItem->isEnabled());
        form.RowDoubleClicked(system + 1);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(opened.size(), 1);
        // A system folder is opened with a trailing slash, unlike the favourite opened below.
        QVERIFY(opened.first().endsWith('/'));

        // UserRow() is asked again because the expanded System entries have pushed the User group
        // down.
        form.SelectRow(form.UserRow() + 1);
        form.Open();
        QCOMPARE(opened.last(), path("Fav"));

        form.RowDoubleClicked(system); // collapses again
        QCOMPARE(form.StateOf(system + 1), int(TfrmFavorites::StateExpanded)); // the User group follows
    }

    // A group opens and closes with a click on its state image and with Right and Left; a click on
    // its name only selects it, and entries have no state image.
    void stateImageAndKeysToggleGroups()
    {
        TQBFavList list;
        fillList(list, {"Fav"});
        TfrmFavorites form(&list);
        form.PrepareShowing();
        form.show();
        // Item rectangles and mouse clicks need a laid-out window, so the test waits until it is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // An item view handles the mouse in its viewport, and the item rectangles are in the
        // viewport's coordinates.
        QWidget *viewport = form.ListView1->viewport();
        const int system = form.SystemRow();
        QVERIFY(!form.StateImageRect(form.UserRow()).isEmpty());
        QVERIFY(form.StateImageRect(form.UserRow() + 1).isEmpty()); // an entry

        QTest::mouseClick(viewport, Qt::LeftButton, {}, form.StateImageRect(system).center());
        QCOMPARE(form.StateOf(system), int(TfrmFavorites::StateExpanded));
        QCOMPARE(form.StateOf(system + 1), int(TfrmFavorites::StateSystem));
        // The rectangle is asked for again, since the first click changed the rows.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, form.StateImageRect(system).center());
        QCOMPARE(form.StateOf(system), int(TfrmFavorites::StateCollapsed));

        const QRect name = form.ListView1->visualItemRect(form.ListView1->topLevelItem(system));
        // 60 pixels from the left edge lies past the state image, so the click falls on the name.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(name.left() + 60, name.center().y()));
        QCOMPARE(form.StateOf(system), int(TfrmFavorites::StateCollapsed));
        QCOMPARE(form.SelectedRow(), system);

        // The keys go to the row selected by the click above, so focus is all that is needed
        // before pressing them.
        form.ListView1->setFocus();
        QTest::keyClick(form.ListView1, Qt::Key_Right);
        QCOMPARE(form.StateOf(system), int(TfrmFavorites::StateExpanded));
        QTest::keyClick(form.ListView1, Qt::Key_Left);
        QCOMPARE(form.StateOf(system), int(TfrmFavorites::StateCollapsed));

        // Read after System has closed again, because its entries would shift this row.
        const int user = form.UserRow();
        form.SelectRow(user + 1);
        QTest::keyClick(form.ListView1, Qt::Key_Left); // an entry: nothing toggles
        QCOMPARE(form.StateOf(user), int(TfrmFavorites::StateExpanded));
        QCOMPARE(form.RowName(user + 1), QStringLiteral("Fav"));
    }
};

// The macro supplies main() with the application object that widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFavorites)
#include "tst_frmFavorites.moc"
