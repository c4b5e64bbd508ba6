// SPDX-License-Identifier: GPL-3.0-or-later
// What the list of a real main window's pane paints when Return enters an archive (the real 7-Zip
// engine) or a folder of an FTP server (pyftpdlib on 127.0.0.1): the listing reaches the screen in
// one paint, not in a row of repaints after it; and the folder totals an archive's rows show.
#include "models/frmLVNonFSModelFTP.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/models/FtpTestServer.h"

#include <QPointer>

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

    void cleanup() { m_w.reset(); }

    // Return on an archive, or on a folder of a server, shows the listing at once: what follows
    // the listing (sorting, the focus, the columns, the status bar, the cover flow's pictures of
    // the rows) does not paint the list again row by row. Each list is painted once, an archive's
    // too, whose columns change as it is entered.
    void listingIsPaintedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows"); // with ".."
        QTest::addColumn<int>("paintsAtMost");
        QTest::newRow("zip of 2,000 entries in 40 folders") << QStringLiteral("zip") << 41 << 1;
        QTest::newRow("7z of 2,000 entries in 40 folders") << QStringLiteral("7z") << 41 << 1;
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
};

QTEST_MAIN(tst_frmMainListedPaints)
#include "tst_frmMainListedPaints.moc"
