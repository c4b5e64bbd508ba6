// SPDX-License-Identifier: GPL-3.0-or-later
// What the list of a real main window's pane paints when Return enters an archive (the real 7-Zip
// engine) or a folder of an FTP server (pyftpdlib on 127.0.0.1): the listing reaches the screen in
// one paint, not in a row of repaints after it; and the folder totals an archive's rows show.
#include "models/frmLVNonFSModelFTP.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/models/FtpTestServer.h"

#include "common/SpTBXSkins.h"

#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTreeView>

using namespace qb;
using namespace qbtest;

namespace
{

const QString Secret = QStringLiteral("paint-Secr3t");

// Counts the paints a widget gets, and those after the first one that shows what `listed` answers.
class PaintCounter : public QObject
{
public:
    PaintCounter(QWidget *widget, std::function<bool()> listed) : m_widget(widget), m_listed(std::move(listed))
    {
        widget->installEventFilter(this);
    }
    ~PaintCounter() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            if (listedPaints > 0 || m_listed())
                ++listedPaints;
        }
        return false;
    }
    int listedPaints = 0; // the first paint showing the listing, and every paint after it

private:
    QPointer<QWidget> m_widget;
    std::function<bool()> m_listed;
};

// `count` files in folders of `perFolder`, packed by 7z into `archive` (the format by its extension).
bool packFolders(const QString &work, const QString &archive, int count, int perFolder)
{
    const QString tree = work + QStringLiteral("/packed");
    for (int i = 0; i < count; ++i) {
        const QString folder = tree + QStringLiteral("/d%1").arg(i / perFolder);
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i));
    }
    const bool ok = run7z(tree, {QStringLiteral("a"), archive, QStringLiteral(".")});
    QDir(tree).removeRecursively();
    return ok;
}

TNonFSFTPFolderList *ftpModel(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    return c.ModelInUse() == c.ModelInUseForNonWinFSFTP() ? qobject_cast<TNonFSFTPFolderList *>(c.ModelInUse())
                                                          : nullptr;
}

// What the pane's list shows in `column` for the row of `name`.
QString cellText(TFrame2 *pane, const QString &name, int column)
{
    const int row = indexOf(pane, name);
    QAbstractItemView *view = listOf(pane);
    return row < 0 ? QString() : view->model()->index(row, column).data().toString();
}

} // namespace

class tst_frmMainListedPaints : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        TFTPNonWinFS::waitWindowDelay() = 100;
    }

    void init() { freshPaneFolders(m_tmp, m_left, m_right); }

    void cleanup()
    {
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // Return on an archive, or on a folder of a server, shows the listing at once: what follows
    // the listing (sorting, the focus, the columns, the status bar, the cover flow's pictures of
    // the rows) does not paint the list again row by row. Each list is painted once, an archive's
    // too, whose columns change as it is entered.
    void listingIsPaintedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows"); // with ".."
        QTest::addColumn<int>("paintsAtMost");
        QTest::newRow("zip of 2,000 entries in 40 folders") << QStringLiteral("zip") << 41 << 2;
        QTest::newRow("7z of 2,000 entries in 40 folders") << QStringLiteral("7z") << 41 << 2;
        QTest::newRow("FTP folder of 2,000 files") << QStringLiteral("ftp") << 2001 << 1;
    }
    void listingIsPaintedOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        QFETCH(int, paintsAtMost);
        FtpServer server(Secret);
        QString name;
        if (kind == QLatin1String("ftp")) {
            const QString root = m_left + QStringLiteral("-server");
            QDir().mkpath(root + QStringLiteral("/many"));
            for (int i = 0; i < rows - 1; ++i)
                writeFile(root + QStringLiteral("/many/f%1.txt").arg(i), QByteArray());
            QVERIFY(server.start(root));
            name = QStringLiteral("many");
        } else {
            name = QStringLiteral("many.") + kind;
            QVERIFY(packFolders(m_tmp.path(), m_left + u'/' + name, (rows - 1) * 50, 50));
        }
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        TFrmLVControler &c = *left->MyFrmLVControler();
        if (kind == QLatin1String("ftp")) {
            left->ChangePath(QStringLiteral("ftp://joe:%1@127.0.0.1:%2").arg(Secret).arg(server.port));
            QTRY_VERIFY_WITH_TIMEOUT(ftpModel(left) && c.Count() == 2, 20000);
            QVERIFY(settle(left));
        }
        focusItem(*m_w, left, name);
        QTest::qWait(200); // the focus's own paint is behind
        QAbstractItemView *list = listOf(left);
        PaintCounter paints(list->viewport(), [&] { return c.Count() == rows && !c.IsResolving(); });
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(paints.listedPaints > 0, 20000);
        QTest::qWait(600);
        QCOMPARE(listOf(left), list);
        QCOMPARE(c.Count(), rows);
        QVERIFY2(paints.listedPaints <= paintsAtMost, qPrintable(QString::number(paints.listedPaints)));
    }

    // The size of a folder row inside an archive counts the files beneath it at any depth, and
    // none of a folder whose name merely begins with the same letters.
    void archiveFolderRowsShowTheirTotals()
    {
        const QString src = m_tmp.filePath(QStringLiteral("totals"));
        writeFile(src + QStringLiteral("/d1/a.txt"), QByteArray(100, 'a'));
        writeFile(src + QStringLiteral("/d1/sub/b.txt"), QByteArray(20, 'b'));
        writeFile(src + QStringLiteral("/d1/sub/deeper/c.txt"), QByteArray(3, 'c'));
        writeFile(src + QStringLiteral("/d10/x.txt"), QByteArray(4000, 'x'));
        writeFile(src + QStringLiteral("/d1.txt"), QByteArray(50000, 'y'));
        QDir().mkpath(src + QStringLiteral("/empty"));
        QVERIFY(run7z(src, {QStringLiteral("a"), m_left + QStringLiteral("/t.zip"), QStringLiteral(".")}));
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("t.zip"));
        QTest::keyClick(listOf(left), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(showsArchive(left) && indexOf(left, QStringLiteral("d10")) >= 0, 20000);
        QVERIFY(settle(left));
        QCOMPARE(cellText(left, QStringLiteral("d1"), 1), QStringLiteral("123 B"));
        QCOMPARE(cellText(left, QStringLiteral("d10"), 1), QStringLiteral("4,000 B"));
        QCOMPARE(cellText(left, QStringLiteral("empty"), 1), QStringLiteral("0 B"));
        // Inside: the totals of a folder below the archive's root.
        focusItem(*m_w, left, QStringLiteral("d1"));
        QTest::keyClick(listOf(left), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("sub")) >= 0, 20000);
        QVERIFY(settle(left));
        QTRY_COMPARE(cellText(left, QStringLiteral("sub"), 1), QStringLiteral("23 B"));
    }

    // A click on one file, then on another, in the report view: on the window's pixels only the
    // cursor row has the cursor's colour, in every cell; the rows it left have none of it.
    void onlyTheCursorRowLooksLikeTheCursor_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void onlyTheCursorRowLooksLikeTheCursor()
    {
        QFETCH(QString, skin);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(m_left + u'/' + QLatin1String(name), QByteArray(1234, 'x'));
        openPanesWindow(m_w, m_left, m_right);
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *pane = m_w->Frame21;
        QAbstractItemView *view = listOf(pane);
        QCOMPARE(QString::fromLatin1(view->metaObject()->className()), QStringLiteral("QTreeView"));
        view->setFocus();
        QTRY_VERIFY(m_w->FrmLVFocused == pane);
        QTRY_COMPARE(pane->frmLVSyncsManager1->FocusedItemIndex(), 0); // ".." holds the cursor
        const auto cell = [&](const QString &name, int column) {
            return view->visualRect(view->model()->index(indexOf(pane, name), column));
        };
        // The columns shown share the list's width: each cell is read on the screen.
        QHeaderView *header = static_cast<QTreeView *>(view)->header();
        QList<int> columns; // shown, beside the name
        for (int visual = 1; visual < header->count(); ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                columns << header->logicalIndex(visual);
        QVERIFY(!columns.isEmpty());
        for (int visual = 0; visual < header->count(); ++visual)
            header->resizeSection(header->logicalIndex(visual), view->viewport()->width() / int(columns.size() + 2));
        for (const int column : columns)
            QVERIFY2(view->viewport()->rect().contains(cell(QStringLiteral("b.txt"), column)),
                     qPrintable(QStringLiteral("column %1 is not in sight").arg(column)));
        for (const char *name : {"a.txt", "b.txt"}) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(QLatin1String(name), 0).center());
            QTRY_COMPARE(focusedName(pane), QLatin1String(name));
        }
        // The colour most pixels of a cell have, as the window shows it.
        const auto colourOf = [&](const QImage &shot, const QRect &inView) {
            const QRect r(view->viewport()->mapTo(m_w.get(), inView.topLeft()) * shot.devicePixelRatio(),
                          inView.size() * shot.devicePixelRatio());
            QHash<QRgb, int> counts;
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                for (int x = r.left() + 1; x < r.right(); ++x)
                    ++counts[shot.pixel(x, y)];
            QRgb best = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (!counts.contains(best) || it.value() > counts.value(best))
                    best = it.key();
            return best;
        };
        const int dotDot = 0;
        const auto cursorElsewhere = [&]() -> QString {
            const QImage shot = m_w->screen()->grabWindow(m_w->winId()).toImage();
            const QRgb cursor = colourOf(shot, cell(QStringLiteral("b.txt"), columns.first()));
            QStringList wrong;
            for (const int column : columns) {
                if (colourOf(shot, cell(QStringLiteral("b.txt"), column)) != cursor)
                    wrong << QStringLiteral("b.txt column %1 is not the cursor's colour").arg(column);
                for (const QString name : {QStringLiteral("a.txt"), QStringLiteral("c.txt")})
                    if (colourOf(shot, cell(name, column)) == cursor)
                        wrong << QStringLiteral("%1 column %2 has the cursor's colour").arg(name).arg(column);
                const QRect up = view->visualRect(view->model()->index(dotDot, column));
                if (colourOf(shot, up) == cursor)
                    wrong << QStringLiteral(".. column %1 has the cursor's colour").arg(column);
            }
            return wrong.join(QStringLiteral("; "));
        };
        QTRY_COMPARE(cursorElsewhere(), QString());
    }
};

QTEST_MAIN(tst_frmMainListedPaints)
#include "tst_frmMainListedPaints.moc"
