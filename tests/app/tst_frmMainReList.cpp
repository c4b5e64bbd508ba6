// SPDX-License-Identifier: GPL-3.0-or-later
// A pane of a real main window re-lists what another program changed in its folder while the user
// works in it: the selection and cursor the user sets while the new list is being read are the ones
// that hold when it lands, so the next key acts on what the user chose.
#include "frmLV/QBCrumbBar.h"
#include "platform/FolderWatcher.h"
#include "tests/app/MainWindowFixture.h"

#include <QLineEdit>
#include <QSet>

using namespace qb;
using namespace qbtest;

namespace
{

QSet<QString> selectedNames(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    QSet<QString> names;
    for (int i = 0; i < c.Count(); ++i)
        if (c.GetItemSelected(i))
            names.insert(c.ItemFileName(i, false));
    return names;
}


// Runs the event loop until the pane's folder is being read again, without running what the
// reading posts back once it has started; false when none started in time or it already ended.
bool waitForReListInFlight(TFrame2 *pane, int timeoutMs)
{
    TIShellFolderList *model = pane->MyFrmLVControler()->ModelInUseForThisFS();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (model->IsOpening())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QTest::qSleep(1);
    }
    return model->IsOpening();
}

// Shows the window active with its left pane on `folder`, listed and watched (the watcher's first
// merge window gone by).
bool showWatching(TfrmMainGui &w, const QString &folder)
{
    w.resize(1000, 700);
    showActive(w);
    w.Frame21->ChangePath(folder);
    if (!settle(w.Frame21) || !settle(w.Frame22))
        return false;
    QTest::qWait(2 * FolderWatcher::DefaultMergeMs);
    return settle(w.Frame21);
}

} // namespace

class tst_frmMainReList : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        writeOfflineSettings(IniFilePath);
    }

    void selectionMadeDuringReListHolds()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("busy"));
        // Enough names for the reading to take a moment on the worker.
        for (int i = 0; i < 2000; ++i)
            writeFile(folder + QStringLiteral("/f%1.dat").arg(i, 4, 10, QLatin1Char('0')), QByteArray());
        for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(folder + u'/' + QLatin1String(n), "x");

        TfrmMainGui w;
        QVERIFY(showWatching(w, folder));
        TFrame2 *pane = w.Frame21;
        QAbstractItemView *list = pane->frmLVSyncsManager1->CurrentListView();

        bool raced = false;
        for (int attempt = 0; attempt < 20 && !raced; ++attempt) {
            // The user's first choice: a.txt selected.
            focusItem(w, pane, QStringLiteral("a.txt"));
            pane->MyFrmLVControler()->SetItemSelected(indexOf(pane, QStringLiteral("a.txt")), true);

            // Another program adds a file; the pane starts reading its folder again.
            const QString added = QStringLiteral("new%1.txt").arg(attempt);
            writeFile(folder + u'/' + added, "y");
            if (!waitForReListInFlight(pane, 5000)) {
                QVERIFY(settle(pane));
                continue;
            }
            // Meanwhile the user changes the choice with the keys: a.txt out, b.txt and c.txt in.
            QCOMPARE(selectedNames(pane), QSet<QString>{QStringLiteral("a.txt")}); // still shown while reading
            QCOMPARE(focusedName(pane), QStringLiteral("a.txt"));
            QTest::keyClick(list, Qt::Key_Insert);
            QTest::keyClick(list, Qt::Key_Insert);
            QTest::keyClick(list, Qt::Key_Insert);
            const QString cursor = focusedName(pane);
            QCOMPARE(cursor, QStringLiteral("d.txt"));
            raced = pane->MyFrmLVControler()->ModelInUseForThisFS()->IsOpening();
            QVERIFY(settle(pane));
            QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, added) >= 0, 5000);
            QVERIFY(settle(pane));
            if (!raced)
                continue;
            QCOMPARE(selectedNames(pane), (QSet<QString>{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
            QCOMPARE(focusedName(pane), cursor);
        }
        QVERIFY2(raced, "no re-list was caught in flight");
    }

    // A path being typed keeps the keys when the pane re-lists what another program changed.
    void typedPathKeepsTheKeys()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("typed"));
        writeFile(folder + QStringLiteral("/a.txt"), "x");
        TfrmMainGui w;
        QVERIFY(showWatching(w, folder));
        TFrame2 *pane = w.Frame21;
        focusItem(w, pane, QStringLiteral("a.txt"));
        pane->QBCrumbBar1->SetEditing(true);
        QLineEdit *edit = pane->QBCrumbBar1->EditCrumb();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("/tm"));
        writeFile(folder + QStringLiteral("/b.txt"), "y");
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, QStringLiteral("b.txt")) >= 0, 5000);
        QVERIFY(settle(pane));
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, QStringLiteral("p"));
        QCOMPARE(edit->text(), QStringLiteral("/tmp"));
    }

    // A selected item that another program removes drops out of the selection; the rest stays.
    void goneItemsDropOutOfTheSelection()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("gone"));
        for (const char *n : {"a.txt", "b.txt", "c.txt"})
            writeFile(folder + u'/' + QLatin1String(n), "x");
        TfrmMainGui w;
        QVERIFY(showWatching(w, folder));
        TFrame2 *pane = w.Frame21;
        focusItem(w, pane, QStringLiteral("c.txt"));
        for (const char *n : {"a.txt", "b.txt"})
            pane->MyFrmLVControler()->SetItemSelected(indexOf(pane, QLatin1String(n)), true);
        QVERIFY(QFile::remove(folder + QStringLiteral("/a.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, QStringLiteral("a.txt")) < 0, 5000);
        QVERIFY(settle(pane));
        QCOMPARE(selectedNames(pane), QSet<QString>{QStringLiteral("b.txt")});
        QCOMPARE(focusedName(pane), QStringLiteral("c.txt"));
    }
};

QTEST_MAIN(tst_frmMainReList)
#include "tst_frmMainReList.moc"
