// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's item editor and application chooser, driven by object names through the dialog
// runner: edits applied or dropped at closing, a bad path that keeps the selection, a failed
// Apply that keeps the other edits, empty items turned separators, the context menu, and the
// chooser over a fixture of desktop entries (duplicates, NoDisplay, Hidden, broken files).
#include "app/clsAppBar.h"
#include "app/frmAppBarParams.h"
#include "app/frmChooseApp.h"
#include "common/DialogRunner.h"
#include "common/FormSpComboList.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "platform/DesktopApplications.h"
#include "platform/ShellFolder.h"
#include "tests/TestFiles.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace qb;
using namespace qbtest;

namespace {

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

void writeEntry(const QString &file, const QByteArray &body)
{
    QDir().mkpath(file.left(file.lastIndexOf('/')));
    writeFile(file, "[Desktop Entry]\n" + body);
}

} // namespace

class TestAppBarParams : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_a, m_b, m_ini;
    QStringList m_boxes;
    QStringList m_answers; // buttons pressed in the message boxes, in order

    QString path(const QString &rel) const { return m_root.filePath(rel); }

    // A launcher with: folder A, a separator, folder B.
    void fill(TAppBar &bar)
    {
        bar.FIniPath = m_ini;
        bar.AppendAppToBar(pidlOf(m_a), false);
        bar.AppendAppToBar(PIDL(), false);
        bar.AppendAppToBar(pidlOf(m_b), true);
    }

    // Runs the editor with `script` standing in for the user; message boxes are answered from
    // m_answers ("btnYes", "btnNo", "btnCancel"; OK boxes with their only button).
    int runEditor(TformAppBarParams &form, TAppBar &bar, int index, const std::function<void(TformAppBarParams &)> &script)
    {
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_boxes << box->text();
                const QString wanted = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
                const int r = wanted.isEmpty() ? -1 : pressDialogButton(d, wanted);
                return r >= 0 ? r : pressDialogButton(d, box->buttons().value(0)->objectName());
            }
            if (&d == &form) {
                script(form);
                return form.result();
            }
            return pressDialogButton(d, "btnYes");
        });
        return ShowAppBarParams(form, &bar, index);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InitShellGlobals();
        DataDir = path("qbdata") + '/';
        m_a = path("folder A");
        m_b = path("folder B");
        QVERIFY(QDir().mkpath(m_a) && QDir().mkpath(m_b));
        m_ini = path("QBFavorites.ini");
        SetShowErrorDlgHandler([this](const QString &, const QString &text) { m_boxes << text; });

        // The chooser's fixture: a user folder and two system folders of desktop entries.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("home")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path("sysA") + ':' + path("sysB")));
        writeEntry(path("home/applications/masked.desktop"), "Type=Application\nName=Masked\nExec=m\nNoDisplay=true\n");
        writeEntry(path("sysA/applications/masked.desktop"), "Type=Application\nName=Shown anyway\nExec=m\n");
        writeEntry(path("sysA/applications/alpha.desktop"), "Type=Application\nName=alpha\nExec=alpha-prog %F\n");
        writeEntry(path("sysA/applications/Zeta.desktop"), "Type=Application\nName=Zeta\nExec=zeta\n");
        writeEntry(path("sysA/applications/hidden.desktop"), "Type=Application\nName=Hidden\nExec=h\nHidden=true\n");
        writeEntry(path("sysA/applications/link.desktop"), "Type=Link\nName=A link\nURL=https://example.org\n");
        writeEntry(path("sysA/applications/kde/beta.desktop"), "Type=Application\nName=Beta\nExec=\"beta prog\"\n");
        writeFile(path("sysA/applications/broken.desktop"), QByteArray("\xff\xfe garbage\0\n[Nope]\nType=", 25));
        writeEntry(path("sysB/applications/alpha.desktop"), "Type=Application\nName=Alpha again\nExec=a2\n");
        writeEntry(path("sysB/applications/broken.desktop"), "Type=Application\nName=Recovered\nExec=r\n");
    }

    void init()
    {
        m_boxes.clear();
        m_answers.clear();
        QFile::remove(m_ini);
    }

    void editsAppliedOnOk()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        m_answers << "btnYes";
        const int result = runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            QVERIFY(f.SelectItem(2));
            QCOMPARE(f.SpTBXBEdPath->text(), m_b);
            QVERIFY(!f.ItemChanged());
            f.SpTBXEdParams->setText(QStringLiteral("  -x 'y z'  "));
            QVERIFY(f.ItemChanged());
            pressDialogButton(f, "btnOK");
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().contains("Do you want to apply the changes?"));
        QCOMPARE(bar.Count(), 3);
        QCOMPARE(bar.Rec(2)->Parameters, QStringLiteral("-x 'y z'"));
        QCOMPARE(bar.Rec(2)->FullPidl, pidlOf(m_b));
        QVERIFY(readFile(m_ini).contains("Parameters2=-x 'y z'\n"));
    }

    void movedButAnsweredNo()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        m_answers << "btnNo";
        runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            f.MoveRight();
            QCOMPARE(f.PreSelectedItem, 1);
            QVERIFY(f.WorkingRec(0)->IsSeparator);
            QVERIFY(f.OrderChanged());
            pressDialogButton(f, "btnOK");
        });
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(bar.Rec(0)->FullPidl, pidlOf(m_a));
        QVERIFY(bar.Rec(1)->IsSeparator);
        QVERIFY(!QFile::exists(m_ini));
    }

    void cancelAsksNothing()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            f.RemoveItem();
            pressDialogButton(f, "btnCancel");
        });
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(bar.Count(), 3);
    }

    // The list under the path field names every item by the first line of its hint, opens on the
    // edited one, and choosing an entry edits that item.
    void pathListChoosesTheItem()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            f.btnPathList->click();
            QListWidget *list = f.FormEditPathList->list();
            QVERIFY(f.FormEditPathList->isVisible());
            QCOMPARE(list->count(), 3);
            QCOMPARE(list->item(0)->text(), bar.Rec(0)->Hint);
            QCOMPARE(list->item(1)->text(), QStringLiteral("[Separator]"));
            QVERIFY(!list->item(0)->icon().isNull());
            QCOMPARE(list->currentRow(), 0);
            QCOMPARE(f.FormEditPathList->width(), f.SpTBXBEdPath->width());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
            QVERIFY(!f.FormEditPathList->isVisible());
            QCOMPARE(f.PreSelectedItem, 2);
            QCOMPARE(f.SpTBXBEdPath->text(), m_b);
            // From the keyboard: the list opens on the edited item, Up moves, Enter chooses.
            f.btnPathList->click();
            QCOMPARE(list->currentRow(), 2);
            QTest::keyClick(list, Qt::Key_Up);
            QTest::keyClick(list, Qt::Key_Up);
            QTest::keyClick(list, Qt::Key_Return);
            QVERIFY(!f.FormEditPathList->isVisible());
            QCOMPARE(f.PreSelectedItem, 0);
            QCOMPARE(f.SpTBXBEdPath->text(), m_a);
            pressDialogButton(f, "btnCancel");
        });
    }

    // A path that does not exist is refused when leaving the item; the selection stays.
    void badPathKeepsSelection()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            f.SpTBXBEdPath->setText(path("no such item"));
            QVERIFY(!f.SelectItem(2));
            QCOMPARE(f.PreSelectedItem, 0);
            QCOMPARE(m_boxes, QStringList{"The path of the item doesn't exist!"});
            f.SpTBXBEdPath->setText(m_a);
            f.TntEdIconPath->setText(path("no such icon.ico"));
            QVERIFY(!f.SelectItem(2));
            QCOMPARE(m_boxes.last(), QStringLiteral("The path of the icon doesn't exist!"));
            pressDialogButton(f, "btnCancel");
        });
    }

    // Apply with an item that cannot be committed keeps every other edit of the working copy.
    void failedApplyKeepsWorkingCopy()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            f.MoveRight(); // A moves after the separator
            f.SpTBXBEdPath->setText(path("no such item"));
            QVERIFY(!f.Apply());
            QCOMPARE(f.WorkingCount(), 3);
            QVERIFY(f.WorkingRec(0)->IsSeparator);
            QCOMPARE(f.WorkingRec(1)->FullPidl, pidlOf(m_a));
            QCOMPARE(bar.Rec(0)->FullPidl, pidlOf(m_a)); // the launcher is untouched
            f.SpTBXBEdPath->setText(m_a);
            QVERIFY(f.Apply());
            QVERIFY(bar.Rec(0)->IsSeparator);
            QCOMPARE(bar.Rec(1)->FullPidl, pidlOf(m_a));
            pressDialogButton(f, "btnCancel");
        });
        QVERIFY(readFile(m_ini).contains("PIDL0-1=#\n"));
    }

    // A new item left empty becomes a separator, but never right after another one.
    void emptyItemBecomesSeparator()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        runEditor(form, bar, 0, [&](TformAppBarParams &f) {
            f.AddItem(); // before A
            QCOMPARE(f.WorkingCount(), 4);
            QVERIFY(f.SpTBXBEdPath->text().isEmpty());
            QVERIFY(f.SelectItem(3));
            QVERIFY(f.SelectItem(2)); // the separator
            f.AddItem();              // right after the separator
            QCOMPARE(f.WorkingCount(), 5);
            QVERIFY(f.Apply());
            pressDialogButton(f, "btnCancel");
        });
        QCOMPARE(bar.Count(), 4); // separator, A, separator, B
        QVERIFY(bar.Rec(0)->IsSeparator);
        QCOMPARE(bar.Rec(1)->FullPidl, pidlOf(m_a));
        QVERIFY(bar.Rec(2)->IsSeparator);
        QCOMPARE(bar.Rec(3)->FullPidl, pidlOf(m_b));
    }

    void contextMenu()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        fill(bar);
        TformAppBarParams form;
        form.setAppBarMngr(&bar);
        QVERIFY(bool(bar.OnContextMenu));
        form.PreparePopup(1);
        QVERIFY(!form.AppBarLaunch->isVisible() && !form.AppBarAddseparator->isVisible());
        QCOMPARE(form.AppBarDeletebutton->text(), QStringLiteral("Remove separator"));
        form.PreparePopup(-1);
        QVERIFY(!form.AppBarDeletebutton->isVisible() && !form.AppBarGotoAppDir->isVisible());
        QVERIFY(form.AppBarAddPrograms->isVisible());
        form.PreparePopup(0);
        QCOMPARE(form.AppBarDeletebutton->text(), QStringLiteral("Remove button"));
        QVERIFY(!form.AppBarRunAs->isVisible()); // a folder is no program
        QCOMPARE(form.AppBarGotoAppDir->toolTip(), m_a);

        PIDL browsed, preselected;
        bar.FOnFolderToBrowse = [&](const PIDL &p, const PIDL &s) { browsed = p, preselected = s; };
        form.AppBarGotoAppDir->trigger();
        QCOMPARE(browsed, pidlOf(m_root.path()));
        QCOMPARE(preselected, pidlOf(m_a));

        ScopedModalDialogRunner runner([&](QDialog &d) { return pressDialogButton(d, "btnYes"); });
        form.PreparePopup(0);
        form.AppBarDeletebutton->trigger();
        QCOMPARE(bar.Count(), 2);
        form.PreparePopup(-1);
        form.AppBarAddseparator->trigger(); // after B
        QCOMPARE(bar.Count(), 3);
        QVERIFY(readFile(m_ini).contains("PIDL2-1=#\n"));
    }

    // The listing: Type=Application entries, each id once in XDG order, without NoDisplay, Hidden
    // or unreadable files (an unreadable one hides nothing further down).
    void installedApplicationsListing()
    {
        QStringList names;
        for (const DesktopEntry &e : listInstalledApplications())
            names << e.name + '=' + e.id;
        QCOMPARE(names, (QStringList{"Zeta=Zeta.desktop", "alpha=alpha.desktop", "Beta=kde-beta.desktop",
                                     "Recovered=broken.desktop"}));
    }

    void chooser()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        const QString zeta = path("sysA/applications/Zeta.desktop");
        bar.AppendAppToBar(pidlOf(zeta), true);
        TfrmChooseApp chooser;
        chooser.setAppBarMngr(&bar);
        chooser.PrepareShowing();
        QStringList shown;
        for (const TAppRec &rec : chooser.AppList())
            shown << rec.Application;
        QCOMPARE(shown, (QStringList{"alpha", "Beta", "Recovered", "Zeta"}));
        QCOMPARE(chooser.AppList()[1].CmdLine, QStringLiteral("\"beta prog\""));
        const int z = chooser.IndexOfPath(zeta);
        QVERIFY(chooser.IsChecked(z) && chooser.IsPreSelected(z));
        chooser.setChecked(z, false); // refused: it is on the launcher
        QVERIFY(chooser.IsChecked(z));
        chooser.setChecked(chooser.IndexOfPath(path("sysA/applications/alpha.desktop")), true);
        chooser.AddBrowsedFile(writtenFile(path("tool"), "#!/bin/sh\n"));
        QVERIFY(chooser.IsChecked(chooser.IndexOfPath(path("tool"))));
        chooser.ApplyChoices();
        QCOMPARE(bar.Count(), 3);
        QCOMPARE(bar.Rec(0)->Path, zeta);
        QCOMPARE(bar.Rec(1)->Path, path("sysA/applications/alpha.desktop"));
        QCOMPARE(bar.Rec(2)->Path, path("tool"));

        // Shown again: everything on the launcher is checked and stays so.
        chooser.PrepareShowing();
        const int a = chooser.IndexOfPath(path("sysA/applications/alpha.desktop"));
        QVERIFY(chooser.IsPreSelected(a));
        chooser.setChecked(a, false);
        QVERIFY(chooser.IsChecked(a));
        QVERIFY(!chooser.IsChecked(chooser.IndexOfPath(path("sysB/applications/broken.desktop"))));
    }
};

QTEST_MAIN(TestAppBarParams)
#include "tst_frmAppBarParams.moc"
