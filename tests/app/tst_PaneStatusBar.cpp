// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's status bars in a real window: the folder's item count is the line a user reads
// first, so when the bar is short of room the free-space text beside it gives way, not the count;
// the selection's size is that of every selected item, also of rows never drawn.
#include "tests/app/MainWindowFixture.h"

#include "common/SpTBXSkins.h"
#include "common/libFileFolderFcts.h"

#include <QTest>

using namespace qb;
using namespace qbtest;

class tst_PaneStatusBar : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void countKeepsItsRoomBesideFreeSpace_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide window") << 1600;
        QTest::newRow("narrow window") << 900;
    }

    void countKeepsItsRoomBesideFreeSpace()
    {
        QFETCH(int, width);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        for (int i = 0; i < 3; ++i)
            writeFile(left + QStringLiteral("/file %1.txt").arg(i), "some bytes");
        std::unique_ptr<TfrmMainGui> w;
        openPanesWindow(w, left, right);
        w->resize(width, 700);
        TFrame2 *pane = w->Frame21;
        // The free space is read on a worker: wait until both texts are in.
        QTRY_VERIFY_WITH_TIMEOUT(pane->stbLbl0->text().startsWith(QStringLiteral("3 items")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->stbLbl1->text().contains(QStringLiteral(" free on ")), 20000);
        QTRY_VERIFY(pane->stbLbl0->width() >= pane->stbLbl0->sizeHint().width());
        QVERIFY2(pane->SpTBXStatusBar1->width() > pane->stbLbl0->sizeHint().width(), "the test's bar is too narrow");
    }

    // A first start on a 1280x1024 screen (the window at three quarters of it), the files
    // selected: every text of both panes' bars reads whole, the free space and the selection in
    // their shorter wording where the whole one has no room, in both skins.
    void textsReadWholeAtFirstSight_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void textsReadWholeAtFirstSight()
    {
        QFETCH(QString, skin);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        for (int i = 0; i < 3; ++i)
            writeFile(left + QStringLiteral("/file %1.txt").arg(i), QByteArray(1000 + i, 'x'));
        std::unique_ptr<TfrmMainGui> w;
        openPanesWindow(w, left, right);
        QVERIFY(SkinManager().SetSkin(skin));
        const auto lightAgain = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
        w->resize(960, 768);
        focusItem(*w, w->Frame21, QStringLiteral("file 1.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        for (TFrame2 *pane : {w->Frame21, w->Frame22})
            QTRY_VERIFY_WITH_TIMEOUT(pane->stbLbl1->text().contains(QStringLiteral(" free on ")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->Frame21->stbLbl2->text().startsWith(QStringLiteral("3 items selected")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->Frame21->stbLbl2->text().contains(QStringLiteral("in selection")), 20000);
        for (TFrame2 *pane : {w->Frame21, w->Frame22})
            for (TStatusLabel *label : {pane->stbLbl0, pane->stbLbl1, pane->stbLbl2}) {
                if (!label->isVisible())
                    continue;
                QTRY_VERIFY2(!label->shownText().contains(u'\u2026'),
                             qPrintable(label->objectName() + QStringLiteral(": ") + label->shownText()));
            }
    }

    // Ctrl+A on a folder longer than the list: most rows were never drawn, and their sizes count.
    void selectionSizeCountsEveryRow()
    {
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        qint64 total = 0;
        for (int i = 0; i < 200; ++i) {
            const QByteArray bytes(1000 + i * 997, 'x');
            writeFile(left + QStringLiteral("/file %1.bin").arg(i, 3, 10, QLatin1Char('0')), bytes);
            total += bytes.size();
        }
        std::unique_ptr<TfrmMainGui> w;
        openPanesWindow(w, left, right);
        TFrame2 *pane = w->Frame21;
        QTRY_VERIFY_WITH_TIMEOUT(pane->stbLbl0->text().startsWith(QStringLiteral("200 items")), 20000);
        QAbstractItemView *list = listOf(pane);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        const QString wanted = QStringLiteral("(") + FormatByteSize(0, double(total)) + QStringLiteral(") in selection");
        QTRY_VERIFY2_WITH_TIMEOUT(pane->stbLbl2->text().startsWith(QStringLiteral("200 items selected")),
                                  qPrintable(pane->stbLbl2->text()), 20000);
        QVERIFY2(pane->stbLbl2->text().endsWith(wanted), qPrintable(pane->stbLbl2->text() + " / " + wanted));
    }
};

QTEST_MAIN(tst_PaneStatusBar)
#include "tst_PaneStatusBar.moc"
