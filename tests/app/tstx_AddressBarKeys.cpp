// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's address bar driven by the real keyboard (xdotool) on a real X server, with openbox as
// the window manager (the test starts it): Alt+D opens the editor of the focused pane, and the
// desktop's address of the Trash typed there, then Return, opens the Trash as its button on the
// drive panel does, without a word of refusal; a server's address typed there, then Esc at its
// password, leaves the keys with the pane, try after try.
#include "common/frmGetPassWord.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/framePanelDrive.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"
#include "tests/models/FtpTestServer.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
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

// The password question, once it is up with the keyboard in it.
TformGetPassword *passwordQuestionWithTheKeys()
{
    auto *question = qobject_cast<TformGetPassword *>(QApplication::activeModalWidget());
    QWidget *focus = QApplication::focusWidget();
    return question && QApplication::activeWindow() == question && focus && question->isAncestorOf(focus)
               ? question
               : nullptr;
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

    // Alt+D, a server's address, Return, Esc at its password after a moment's thought: the pane
    // that had the keys keeps them, every time, in one window as in a window just opened. Down,
    // Ctrl+L, a letter and Tab act there, and the other pane's list has no keyboard.
    void escAtThePasswordKeepsTheKeys_data()
    {
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("triesEach");
        QTest::newRow("ten tries in one window") << 1 << 10;
        QTest::newRow("one try in each of ten new windows") << 10 << 1;
    }

    void escAtThePasswordKeepsTheKeys()
    {
        QFETCH(int, windows);
        QFETCH(int, triesEach);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        for (const char *name : {"a.txt", "b.txt", "c.txt", "m.txt"})
            writeFile(left + u'/' + QLatin1String(name), name);
        writeFile(right + QStringLiteral("/r.txt"), "r");
        const QString root = left + QStringLiteral("-server");
        QVERIFY(QDir().mkpath(root));
        writeFile(root + QStringLiteral("/x.txt"), "x");
        FtpServer server(QStringLiteral("pass-Word9"));
        QVERIFY(server.start(root));
        const QString typed = QStringLiteral("ftp://joe@127.0.0.1:%1/").arg(server.port);

        for (int window = 1; window <= windows; ++window) {
            openPanesWindow(m_w, left, right);
            QTRY_VERIFY_WITH_TIMEOUT(framed(*m_w), 20000);
            TFrame2 *pane = m_w->Frame21, *other = m_w->Frame22;
            QVERIFY(clickAt(onScreen(listOf(pane)->viewport(), {20, 20})));
            QTRY_VERIFY_WITH_TIMEOUT(m_w->FrmLVFocused == pane && listOf(pane)->hasFocus(), 20000);
            const int otherCursor = other->frmLVSyncsManager1->FocusedItemIndex();
            for (int attempt = 1; attempt <= triesEach; ++attempt) {
                const QByteArray where = QStringLiteral("window %1, try %2").arg(window).arg(attempt).toUtf8();
                pane->frmLVSyncsManager1->SetFocusedItemIndex(indexOf(pane, QStringLiteral("a.txt")));

                QVERIFY2(press(QStringLiteral("alt+d")), where);
                QLineEdit *editor = pane->QBCrumbBar1->EditCrumb();
                QTRY_VERIFY2_WITH_TIMEOUT(QApplication::focusWidget() == editor, where, 10000);
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
                QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), typed}));
                QTRY_COMPARE_WITH_TIMEOUT(editor->text(), typed, 10000);
                {
                    // The question turns its own event loop inside the key that opened it: Esc is
                    // pressed from there, once the user has read the question for a moment.
                    QElapsedTimer up;
                    QProcess esc;
                    QTimer poll;
                    QObject::connect(&poll, &QTimer::timeout, [&] {
                        if (!passwordQuestionWithTheKeys())
                            return up.invalidate();
                        if (!up.isValid())
                            return up.start();
                        if (up.elapsed() >= 800 && esc.program().isEmpty())
                            esc.start(xdotoolProgram(), {QStringLiteral("key"), QStringLiteral("Escape")});
                    });
                    poll.start(20);
                    QVERIFY(press(QStringLiteral("Return")));
                    QTRY_VERIFY2_WITH_TIMEOUT(!esc.program().isEmpty(), where, 20000);
                    QTRY_VERIFY_WITH_TIMEOUT(esc.state() == QProcess::NotRunning, 20000);
                    QCOMPARE(esc.exitCode(), 0);
                }
                QTRY_VERIFY2_WITH_TIMEOUT(!QApplication::activeModalWidget(), where, 20000);
                QTRY_VERIFY2_WITH_TIMEOUT(pane->stbLbl0->text().contains(QStringLiteral("was not opened")),
                                          where, 20000);
                QCOMPARE(placeOf(pane), left);

                // The keys, each through the X server.
                QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activeWindow() == m_w.get(), where, 10000);
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(listOf(pane)));
                QVERIFY2(!listOf(other)->hasFocus(), where);
                QVERIFY(press(QStringLiteral("Down")));
                QTRY_VERIFY2_WITH_TIMEOUT(focusedName(pane) == QLatin1String("b.txt"), where, 5000);
                QApplication::clipboard()->clear();
                QVERIFY(press(QStringLiteral("ctrl+l")));
                QTRY_VERIFY2_WITH_TIMEOUT(QApplication::clipboard()->text() == left + QStringLiteral("/b.txt"),
                                          where, 5000);
                QVERIFY(press(QStringLiteral("m")));
                QTRY_VERIFY2_WITH_TIMEOUT(focusedName(pane) == QLatin1String("m.txt"), where, 5000);
                QCOMPARE(other->frmLVSyncsManager1->FocusedItemIndex(), otherCursor);
                QVERIFY(press(QStringLiteral("Tab")));
                QTRY_VERIFY2_WITH_TIMEOUT(QApplication::focusWidget() == listOf(other), where, 5000);
                QVERIFY(press(QStringLiteral("Tab")));
                QTRY_VERIFY2_WITH_TIMEOUT(QApplication::focusWidget() == listOf(pane), where, 5000);
            }
            m_w.reset();
        }
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_AddressBarKeys>(argc, argv);
}

#include "tstx_AddressBarKeys.moc"
