// SPDX-License-Identifier: GPL-3.0-or-later
// The report view's cursor row on a real X server with a window manager (openbox, started by the
// test), moved by the real pointer (xdotool), its pixels read from the X server: after clicks on
// one file and then another, only the row the cursor is on looks like the cursor, in every cell.
#include "common/SpTBXSkins.h"
#include "models/frmLVSyncs.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"

#include <QHeaderView>
#include <QTreeView>

using namespace qb;
using namespace qbtest;

class tstx_ListCursorPaints : public QObject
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

    void cleanup()
    {
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // A folder opened (the cursor on ".."), a click on one file, then on another: on the screen
    // only that file's row has the cursor's colour, in every cell; the rows it left have none.
    void onlyTheCursorRowLooksLikeTheCursor_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void onlyTheCursorRowLooksLikeTheCursor()
    {
        QFETCH(QString, skin);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(left + u'/' + QLatin1String(name), QByteArray(1234, 'x'));
        openPanesWindow(m_w, left, right);
        QTRY_VERIFY_WITH_TIMEOUT(framed(*m_w), 20000);
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *pane = m_w->Frame21;
        QAbstractItemView *view = listOf(pane);
        auto *tree = qobject_cast<QTreeView *>(view);
        QVERIFY(tree);
        // The window has the keys before the clicks (its activation repaints the list whole).
        QVERIFY(activateUntilActive(*m_w));
        view->setFocus();
        QTRY_VERIFY(m_w->FrmLVFocused == pane);
        QTRY_COMPARE(pane->frmLVSyncsManager1->FocusedItemIndex(), 0); // ".." holds the cursor
        const auto cell = [&](const QString &name, int column) {
            const int row = name == QLatin1String("..") ? 0 : indexOf(pane, name);
            return view->visualRect(view->model()->index(row, column));
        };
        // Every column shown, each wide enough to be read.
        QHeaderView *header = tree->header();
        QList<int> columns; // shown, beside the name
        for (int visual = 1; visual < header->count(); ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                columns << header->logicalIndex(visual);
        QVERIFY(!columns.isEmpty());
        for (int visual = 0; visual < header->count(); ++visual)
            header->resizeSection(header->logicalIndex(visual), view->viewport()->width() / int(columns.size() + 2));
        XServer x;
        QVERIFY(x.ok());
        const auto shown = [&] { return x.image(quint32(m_w->winId())); };
        // What the listing does after it shows (icons, a late look at the folder) is over: the
        // window stays still for a while.
        QVERIFY(!settledPicture(shown, 1, 1000, 30).isNull());
        // A first click where the cursor is: what the window does on its first click into the
        // list is over before the cursor moves. Then one file, and another, at a user's pace.
        for (const char *name : {"..", "a.txt", "b.txt"}) {
            QVERIFY(clickAt(onScreen(view->viewport(), cell(QLatin1String(name), 0).center())));
            if (qstrcmp(name, "..") == 0)
                QTest::qWait(QApplication::doubleClickInterval() + 100); // not a double click with the next
            else
                QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), QLatin1String(name), 20000);
            QVERIFY(!settledPicture(shown, 1, 1000, 30).isNull());
        }
        // The colour most pixels of a cell have, as the X server shows it.
        const auto colourOf = [&](const QImage &shot, const QRect &inView) {
            const QRect r(onScreen(view->viewport(), inView.topLeft()) - onScreen(m_w.get(), {}),
                          inView.size() * view->devicePixelRatioF());
            QHash<QRgb, int> counts;
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                for (int x = r.left() + 1; x < r.right(); ++x)
                    ++counts[shot.pixel(x, y) | 0xff000000u];
            QRgb best = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (!counts.contains(best) || it.value() > counts.value(best))
                    best = it.key();
            return best;
        };
        const auto cursorElsewhere = [&]() -> QString {
            const QImage shot = settledPicture(shown, 1, 1000, 30);
            if (shot.isNull())
                return QStringLiteral("the window kept changing");
            const QRgb cursor = colourOf(shot, cell(QStringLiteral("b.txt"), 0)); // behind its name
            QStringList wrong;
            for (const int column : columns) {
                if (colourOf(shot, cell(QStringLiteral("b.txt"), column)) != cursor)
                    wrong << QStringLiteral("b.txt column %1 is not the cursor's colour").arg(column);
                for (const QString name : {QStringLiteral(".."), QStringLiteral("a.txt"), QStringLiteral("c.txt")})
                    if (colourOf(shot, cell(name, column)) == cursor)
                        wrong << QStringLiteral("%1 column %2 has the cursor's colour").arg(name).arg(column);
            }
            return wrong.join(QStringLiteral("; "));
        };
        // Read once the window has settled: no later repaint of the whole list may hide rows
        // left looking like the cursor.
        QCOMPARE(cursorElsewhere(), QString());
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_ListCursorPaints>(argc, argv);
}

#include "tstx_ListCursorPaints.moc"
