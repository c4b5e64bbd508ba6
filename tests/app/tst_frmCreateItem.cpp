// SPDX-License-Identifier: GPL-3.0-or-later
// The new-item dialog driven as a user does, on a real pane model of a temporary folder: the
// proposed names, what each kind makes and where, refused names, the shortcut kind's own dialog,
// and the after-creation action that runs only for an item that was made.
#include "app/frmCreateItem.h"
#include "common/DialogRunner.h"
#include "common/MPThreadManagerQB.h"
#include "common/frmNewShortcut.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "common/libShellNew.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileSystem.h"
#include "tests/TestFiles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;
using namespace qbtest;

// A runner lambda is set up before ShowCreateItemDialog is called, because that call blocks until
// its dialog closes; the lambda then types and presses as a user would. Outcomes are read from
// three places: the path returned, the folder on disk, and m_boxes, which gathers the texts of
// error reports and message boxes alike.
class TestCreateItem : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // The folder of the running test. A data row counts as a test here, since init() runs before
    // each row.
    QString m_dir;
    // A bare object standing for the pane: registered once as a control with the thread manager,
    // then handed to each new model as the owner of its work.
    QObject m_pane;
    // Declared before m_model, which is given a raw pointer to it, so that even implicit
    // destruction takes the model first.
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TIShellFolderList> m_model;
    QStringList m_boxes;

    // Gives the dialog entry of the ".txt" template, or -1 without one. Three fixed kinds come
    // before the templates (folder is entry 1, shortcut 2), so template 0 is entry 3 and template
    // 4 is entry 7.
    int textKindEntry() const
    {
        for (int i = 0; i < FileNewTypes().size(); ++i)
            if (FileNewTypes().at(i).Extension == QLatin1String(".txt"))
                return i + 3;
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Both variables are set before InitShellGlobals() and LoadShellNewTypes(), so that what
        // those look up under the XDG folders comes from the temporary root and not from the
        // user's own settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("data")));
        InitShellGlobals();
        GetCommonThreadManager()->RegisterControl(&m_pane);
        LoadShellNewTypes();
        // Replaces the error dialog by a record of its text, so a reported error needs no answer
        // and still counts in m_boxes.
        SetShowErrorDlgHandler([this](const QString &, const QString &text) { m_boxes << text; });
    }

    void init()
    {
        // Static, so the number goes on across tests and rows (case1, case2 and so on) and no
        // leftover of an earlier row can satisfy a later one.
        static int n = 0;
        m_dir = m_root.filePath(QStringLiteral("case%1").arg(++n));
        QVERIFY(QDir().mkpath(m_dir));
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_model = std::make_unique<TIShellFolderList>();
        m_model->InitFS(m_views.get(), &m_pane);
        m_model->SetPath(m_dir, true);
        // The listing runs apart from this thread. The tests need a settled model, so a listing
        // not done within 20 seconds fails the test here.
        QVERIFY(m_model->WaitForListing(20000));
        m_boxes.clear();
    }

    void cleanup()
    {
        // The model goes first because it was initialised with the manager's pointer.
        m_model.reset();
        m_views.reset();
    }

    void proposedNames()
    {
        const int text = textKindEntry();
        QVERIFY(text >= 3);
        TformCreateItem dialog;
        dialog.setControlerToUse(m_model.get());
        dialog.SelectItemType(text);
        // The tag is the template's index in FileNewTypes(): entry 3 has tag 0.
        QCOMPARE(dialog.ItemToCreateTag(), text - 3);
        QString caption = FileNewTypes().at(text - 3).FileType;
        QCOMPARE(dialog.edItemName->text(), QStringLiteral("New ") + caption);
        QVERIFY(dialog.ActionAfterCreationEnabled());
        dialog.SelectItemType(1); // a folder: no after-creation action
        QVERIFY(!dialog.ActionAfterCreationEnabled());
        QVERIFY(dialog.edItemName->isEnabled());
        dialog.SelectItemType(2); // a shortcut: its own dialog asks for the name
        QVERIFY(!dialog.edItemName->isEnabled());
        QVERIFY(dialog.edItemName->text().isEmpty());
        QVERIFY(!dialog.ActionAfterCreationEnabled());
    }

    void creates_data()
    {
        QTest::addColumn<int>("kind");     // the New index: -3 file, -2 folder, 0.. a template
        QTest::addColumn<QString>("typed"); // "@" stands for the case folder, "#" for the root
        QTest::addColumn<QString>("made");  // the item expected, "" when nothing is made
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("empty file") << -3 << "notes" << "@/notes" << false;
        QTest::newRow("name with blanks and quotes") << -3 << "a \"b\" $(c)" << "@/a \"b\" $(c)" << false;
        QTest::newRow("folder") << -2 << "Sub folder" << "@/Sub folder" << true;
        QTest::newRow("absolute path elsewhere") << -3 << "#/elsewhere/made.txt" << "#/elsewhere/made.txt" << false;
        // For a file, a relative name with a slash is refused, while the folder kind below takes
        // the same slash as a separator of levels.
        QTest::newRow("slash inside a name") << -3 << "a/b" << "" << false;
        QTest::newRow("dot dot") << -2 << ".." << "" << true;
        QTest::newRow("folder with its levels") << -2 << "a/b/c" << "@/a/b/c" << true;
        // Empty levels are dropped: "a//b/" leaves "a" and "b".
        QTest::newRow("folder levels, doubled and trailing slashes") << -2 << "a//b/" << "@/a/b" << true;
        QTest::newRow("folder levels by an absolute path") << -2 << "@/x/y/z" << "@/x/y/z" << true;
        // Refused although the path would resolve to "b" inside the same folder: a dot level is
        // not accepted even when it leads nowhere else.
        QTest::newRow("folder level dot dot") << -2 << "a/../b" << "" << true;
        QTest::newRow("folder level dot") << -2 << "a/./b" << "" << true;
    }

    void creates()
    {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, made);
        QFETCH(bool, isFolder);
        // The absolute-path row needs this parent to exist, as creating a file does not make
        // missing folders.
        QVERIFY(QDir().mkpath(m_root.filePath("elsewhere")));
        typed.replace("@", m_dir).replace("#", m_root.path());
        made.replace("@", m_dir).replace("#", m_root.path());
        bool stayedOpen = false;
        // The lambda is entered again while it is still running: pressing OK on a refused name
        // opens a message box, which is answered by the inner call before the outer press returns.
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_boxes << box->text();
                return pressDialogButton(d, box->buttons().value(0)->objectName());
            }
            auto *dialog = qobject_cast<TformCreateItem *>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->edItemName->setText(typed);
            // The spy has to exist before OK is pressed, since finished is emitted during the
            // press. An empty spy afterwards means that the dialog stayed open.
            QSignalSpy finished(dialog, &QDialog::finished);
            const int result = pressDialogButton(d, "btnOK");
            if (!finished.isEmpty())
                return result;
            stayedOpen = true; // refused: the user gives up
            return pressDialogButton(d, "btnCancel");
        });
        const QString created = ShowCreateItemDialog(m_model.get(), kind);
        if (made.isEmpty()) {
            QVERIFY(stayedOpen);
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY(created.isEmpty());
            // Nothing may be left half made, such as the "a" of "a/../b".
            QCOMPARE(QDir(m_dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            return;
        }
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(isFolder ? isFolderPath(made) : isFilePath(made));
        if (!isFolder)
            QCOMPARE(created, made);
        // A folder made in the folder shown takes the cursor by its first level.
        if (isFolder && made.startsWith(m_dir + u'/')) {
            // Skips the folder and its slash, then keeps the first level: "@/a/b/c" gives "a", the
            // only part that the pane itself lists.
            const QString first = made.mid(m_dir.size() + 1).section(u'/', 0, 0);
            QVERIFY(m_model->WaitForListing(20000));
            // Focus can arrive after the listing has ended, so it is polled.
            QTRY_VERIFY(m_model->GetFSItemFocused());
            QCOMPARE(m_model->GetFSItemFocused()->DisplayName, first);
        }
    }

    // The shortcut kind hands over to the new-link dialog for the pane's folder.
    void shortcutKindOpensTheLinkDialog()
    {
        const QString target = writtenFile(m_root.filePath("target.txt"), "t");
        // Only the link dialog gets texts. Another dialog on the way there is simply confirmed.
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *link = qobject_cast<TfrmNewShortcut *>(&d)) {
                link->edtTarget->setText(target);
                link->edtName->setText(QStringLiteral("to target"));
                return pressDialogButton(d, "btnOK");
            }
            return pressDialogButton(d, "btnOK");
        });
        const QString created = ShowCreateItemDialog(m_model.get(), -1);
        QCOMPARE(created, m_dir + QStringLiteral("/to target"));
        QCOMPARE(symbolicLinkTarget(created), target);
    }

    // The after-creation action runs for an item that was made, never for a failed creation.
    void actionOnlyAfterSuccess()
    {
        QStringList edited;
        TCreateItemHooks hooks;
        // Records the path in place of starting an editor.
        hooks.LaunchEditor = [&](const QString &p) { edited << p; };
        QString typed;
        // "typed" is captured by reference, so this one runner serves both creations below with
        // different names.
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *dialog = qobject_cast<TformCreateItem *>(&d)) {
                dialog->edItemName->setText(typed);
                dialog->rbAction[1]->setChecked(true);
            }
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                m_boxes << box->text();
            return pressDialogButton(d, "btnOK");
        });
        typed = QStringLiteral("made.txt");
        QCOMPARE(ShowCreateItemDialog(m_model.get(), -3, hooks), m_dir + QStringLiteral("/made.txt"));
        QCOMPARE(edited, QStringList{m_dir + QStringLiteral("/made.txt")});

        typed = m_root.filePath("no such folder/lost.txt");
        // Drops what the first run may have shown, so the count of 1 below belongs to this failure
        // alone.
        m_boxes.clear();
        QVERIFY(ShowCreateItemDialog(m_model.get(), -3, hooks).isEmpty());
        // Still the single entry of the first run: the failed creation did not reach the hook.
        QCOMPARE(edited.size(), 1);
        QCOMPARE(m_boxes.size(), 1); // the failure was told
        QVERIFY(!pathExists(typed));
    }

    // A pane that cannot take new items is told so before any dialog.
    void virtualFolderRefused()
    {
        m_model->SetPath(GetMyComputerPIDL(), PIDL(), 0);
        QVERIFY(m_model->WaitForListing(20000));
        int dialogs = 0;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            // Message boxes are kept apart from other dialogs, so a zero count proves that the
            // item dialog never opened.
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                m_boxes << box->text();
            else
                ++dialogs;
            return pressDialogButton(d, "btnOK");
        });
        QVERIFY(ShowCreateItemDialog(m_model.get(), -2).isEmpty());
        QCOMPARE(dialogs, 0);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("No Item can be added to this path")});
        // A null model also yields an empty path and no item dialog.
        QVERIFY(ShowCreateItemDialog(nullptr, -2).isEmpty());
        QCOMPARE(dialogs, 0);
    }
};

QTEST_MAIN(TestCreateItem)
#include "tst_frmCreateItem.moc"
