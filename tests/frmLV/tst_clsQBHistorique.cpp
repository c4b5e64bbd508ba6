// SPDX-License-Identifier: GPL-3.0-or-later
// Back/forward history of a pane.
#include "frmLV/clsQBHistorique.h"

#include <QTest>

using namespace qb;

class tst_clsQBHistorique : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newHistory();
    void newLocationDropsForward();
    void distinctPaths();
    void limits();
    void menuTexts();
    void menuTextSplit_data();
    void menuTextSplit();
    void chosenIndexStaysInRange();
    void pidlsAreValues();
    void ftpPasswordNeverKept();
};

void tst_clsQBHistorique::newHistory()
{
    THistorique h;
    QVERIFY(!h.CanGoBackward());
    QVERIFY(!h.CanGoForward());
    QVERIFY(h.GetPreviousPath().isEmpty());
    h.AddPath("/a");
    QCOMPARE(h.CurrentIndex(), 0);
    QVERIFY(!h.CanGoBackward());
    QVERIFY(!h.CanGoForward());
}

void tst_clsQBHistorique::newLocationDropsForward()
{
    THistorique h;
    for (const char *p : {"/a", "/b", "/c"})
        h.AddPath(p);
    QCOMPARE(h.GetPreviousPath(), QString("/b"));
    QCOMPARE(h.GetPreviousPath(), QString("/a"));
    QVERIFY(h.CanGoForward());
    h.AddPath("/d");
    QVERIFY(!h.CanGoForward());
    QCOMPARE(h.Count(), 2);
    QCOMPARE(h.GetPreviousPath(), QString("/a"));
    QCOMPARE(h.GetNextPath(), QString("/d"));
}

void tst_clsQBHistorique::distinctPaths()
{
    THistorique h;
    h.AddPath("/a");
    h.AddPath("/b");
    h.AddPath("/a");
    h.AddPath("/A"); // another folder here: paths compare exactly
    QCOMPARE(h.Count(), 4);
    QCOMPARE(h.PathHistory(), QStringList({"/A", "/b", "/a"}));
    QStringList sorted;
    h.GetHistoryItems(sorted);
    QCOMPARE(sorted.size(), 3);
}

void tst_clsQBHistorique::limits()
{
    THistorique h;
    for (int i = 0; i < 51; ++i)
        h.AddPath(QStringLiteral("/p%1").arg(i));
    QCOMPARE(h.PathHistory().size(), 50);
    QCOMPARE(h.PathHistory().first(), QString("/p50"));
    QVERIFY(!h.PathHistory().contains("/p0"));

    for (int i = 51; i < 600; ++i)
        h.AddPath(QStringLiteral("/p%1").arg(i));
    QCOMPARE(h.Count(), 500);
    QCOMPARE(h.CurrentIndex(), 499);
    QCOMPARE(h.CurrentPath(), QString("/p599"));
    QCOMPARE(h.GetPreviousPath(), QString("/p598"));
}

void tst_clsQBHistorique::menuTexts()
{
    THistorique h;
    h.AddPath("/a");
    h.AddPath("   ");
    h.AddPath("/c%d");
    h.AddPath("/d");
    QStringList prev;
    h.GetPreviousItems(prev);
    QCOMPARE(prev, QStringList({"/c%d%2", "/a%0"}));
    h.ChosenPathTagIndex(0);
    QStringList next;
    h.GetNextItems(next);
    QCOMPARE(next, QStringList({"/c%d%2", "/d%3"}));
}

void tst_clsQBHistorique::menuTextSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::newRow("plain") << "/a%3" << true << "/a" << 3;
    QTest::newRow("percent in path") << "/50%off%12" << true << "/50%off" << 12;
    QTest::newRow("no index") << "/a" << false << "" << 0;
    QTest::newRow("not a number") << "/a%x" << false << "" << 0;
}

void tst_clsQBHistorique::menuTextSplit()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString path;
    int index = 0;
    QCOMPARE(THistorique::SplitMenuText(text, path, index), ok);
    if (ok) {
        QTEST(path, "path");
        QTEST(index, "index");
    }
}

void tst_clsQBHistorique::chosenIndexStaysInRange()
{
    THistorique h;
    h.AddPath("/a");
    h.AddPath("/b");
    h.ChosenPathTagIndex(7);
    QCOMPARE(h.CurrentIndex(), 1);
    h.ChosenPathTagIndex(-3);
    QCOMPARE(h.CurrentIndex(), 1);
    h.ChosenPathTagIndex(0);
    QCOMPARE(h.CurrentIndex(), 0);
}

void tst_clsQBHistorique::pidlsAreValues()
{
    THistorique h;
    const PIDL a = PIDL::ofItem(PIDL::KindVirtual, "home");
    h.AddPath("/home/a", a);
    h.AddPath("ftp://host/x");
    const PIDL back = h.GetPreviousID();
    QCOMPARE(back, a);
    h.AddPath("/elsewhere"); // may drop entries: the PIDL we hold stays whole
    QCOMPARE(back, a);
    QVERIFY(h.GetNextID().isNull());
}

void tst_clsQBHistorique::ftpPasswordNeverKept()
{
    THistorique h;
    h.AddPath("ftp://user:secret@example.org/pub");
    h.AddPath("ftps://user:secret@example.org:2121/");
    QStringList all;
    h.GetHistoryItems(all);
    QVERIFY(!all.join(' ').contains("secret"));
    QCOMPARE(h.CurrentPath(), QString("ftps://user@example.org:2121/"));
}

QTEST_GUILESS_MAIN(tst_clsQBHistorique)
#include "tst_clsQBHistorique.moc"
