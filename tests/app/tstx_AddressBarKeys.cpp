// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's address bar driven by the real keyboard (xdotool) on a real X server, with openbox as
// the window manager (the test starts it): Alt+D opens the editor of the focused pane, and the
// desktop's address of the Trash typed there, then Return, opens the Trash as its button on the
// drive panel does, without a word of refusal.
#include "frmLV/QBCrumbBar.h"
#include "frmLV/framePanelDrive.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

using namespace qb;
using namespace qbtest;

namespace
{

// The texts a modal dialog shows.
QString dialogText(QDialog &d)
{
    QStringList texts;
    if (auto *box = qobject_cast<QMessageBox *>(&d))
        texts << box->text() << box->informativeText();
    for (QLabel *label : d.findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u'\n');
}

// The titles of the columns the pane's list shows.
QStringList columnTitles(TFrame2 *pane)
{
    QStringList titles;
    QAbstractItemModel *model = listOf(pane)->model();
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    return titles;
}

} // namespace

class tstx_AddressBarKeys : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    WindowManager m_wm;
    std::unique_ptr<TfrmMainGui> m_w;

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = pointerMissing())
            QSKIP(why);
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_wm.start();
    }

    void cleanupTestCase() { m_wm.stop(); }

    void cleanup() { m_w.reset(); }

    void trashAddressOpensTheTrash_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("trash:///") << "trash:///";
        QTest::newRow("trash:") << "trash:";
        QTest::newRow("trash:/") << "trash:/";
    }

    void trashAddressOpensTheTrash()
    {
        QFETCH(QString, typed);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        writeFile(left + QStringLiteral("/gone.txt"), "gone");
        QCOMPARE(Trash::moveToTrash(left + QStringLiteral("/gone.txt")), S_OK);
        writeFile(left + QStringLiteral("/a.txt"), "a");
        openPanesWindow(m_w, left, right);
        QTRY_VERIFY_WITH_TIMEOUT(framed(*m_w), 20000);
        TFrame2 *pane = m_w->Frame21;
        QVERIFY(settle(pane));
        QStringList told;
        ScopedModalDialogRunner runner([&told](QDialog &d) {
            told << dialogText(d);
            return int(QDialog::Accepted);
        });
        QVERIFY(clickAt(onScreen(listOf(pane)->viewport(), {20, 20})));
        QTRY_VERIFY_WITH_TIMEOUT(m_w->FrmLVFocused == pane && listOf(pane)->hasFocus(), 20000);

        QVERIFY(press(QStringLiteral("alt+d")));
        QLineEdit *editor = pane->QBCrumbBar1->EditCrumb();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), editor, 20000);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), typed}));
        QTRY_COMPARE_WITH_TIMEOUT(editor->text(), typed, 20000);
        QVERIFY(press(QStringLiteral("Return")));

        const PIDL trash = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
        QTRY_VERIFY_WITH_TIMEOUT(pane->MyFrmLVControler()->FullPIDL() == trash, 20000);
        QVERIFY(settle(pane));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, QStringLiteral("gone.txt")) >= 0, 20000);
        const QStringList typedColumns = columnTitles(pane);
        QVERIFY2(told.isEmpty(), qPrintable(told.join(u'|')));

        // As the Trash's button opens it: the same place, the same columns, the same crumbs.
        pane->ChangePath(left);
        QVERIFY(settle(pane));
        glueOf(pane)->FrmPanelDrive1->OnBtnDriveClick(trash);
        QTRY_VERIFY_WITH_TIMEOUT(pane->MyFrmLVControler()->FullPIDL() == trash, 20000);
        QVERIFY(settle(pane));
        QCOMPARE(columnTitles(pane), typedColumns);
        QCOMPARE(pane->QBCrumbBar1->PIDL(), trash);
        QVERIFY2(told.isEmpty(), qPrintable(told.join(u'|')));
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_AddressBarKeys>(argc, argv);
}

#include "tstx_AddressBarKeys.moc"
