// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer search over a real viewer control, and the go-to dialog.
#include "viewer/QBViewerSearch.h"

#include "common/DialogRunner.h"
#include "tests/TestFiles.h"
#include "viewer/QBATViewer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Searches small files whose match positions can be counted by hand, in a viewer that is really
// shown. A search reports through a callback, so step() runs the event loop until it has come and
// turns it into one yes or no. The viewer object has to be set first, then Init() takes the text
// to look for from the viewer, and only then do steps make sense. The go-to dialog is modal, so
// the runner that answers it is set up before the dialog opens.
class tst_QBViewerSearch : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Runs one search step and waits for its result.
    static bool step(TQBViewerSearch &s, bool backward = false)
    {
        bool result = false, done = false;
        s.setOnFindResultFeedback([&](bool v) { result = v; done = true; });
        const bool started = backward ? s.SearchPrev() : s.SearchNext();
        if (started)
            (void)QTest::qWaitFor([&] { return done; }, 5000);
        // The callback refers to this call's locals; left installed, a late result would write to
        // variables that no longer exist.
        s.setOnFindResultFeedback({});
        // False also covers a search that did not start and one without a result in five seconds.
        return started && done && result;
    }

private Q_SLOTS:
    void hexExpressions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("odd length gets a leading 0") << "ABC" << true << QByteArray("\x0A\xBC", 2);
        QTest::newRow("blank leaves three digits") << "AB C" << false << QByteArray();
        // The length counts the blanks: seven characters are odd, so a 0 goes in front and 00ABCD
        // makes three bytes, while the four of "AB C" get none. The size is given because the zero
        // byte in front would end a C string.
        QTest::newRow("pairs with blanks") << "0A BC D" << true << QByteArray("\x00\xAB\xCD", 3);
        QTest::newRow("not hexadecimal") << "XY" << false << QByteArray();
        QTest::newRow("empty") << "" << false << QByteArray();
    }
    void hexExpressions()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        QByteArray got;
        QCOMPARE(TQBViewerSearch::hexToBytes(text, got), valid);
        if (valid)
            QCOMPARE(got, bytes);
    }

    void searchesWordAtCaretAndWrapsAround()
    {
        TQBATViewer v;
        v.resize(500, 200);
        v.show();
        QVERIFY(v.open(qbtest::writtenFile(m_dir.filePath("s.txt"), "foo bar\nbaz foo\nfoo end\n")));
        TQBViewerSearch s;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, s.Init());
        QObject other;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, s.setViewerObject(&other));
        s.setViewerObject(&v);
        v.QBBinHex()->setPosOffset(1); // inside "foo", nothing selected
        s.Init();
        QCOMPARE(s.SearchValue(), QStringLiteral("foo"));
        // The first two lines take eight characters each, so the matches lie at 0, 8 + 4 = 12 and
        // 16.
        QVERIFY(step(s));
        QCOMPARE(v.selStart(), 0);
        QVERIFY(step(s));
        QCOMPARE(v.selStart(), 12);
        QVERIFY(step(s));
        QCOMPARE(v.selStart(), 16);
        QVERIFY(!step(s)); // after the last match forward
        QVERIFY(step(s));  // ... the next one starts from the beginning
        QCOMPARE(v.selStart(), 0);

        // forward then backward starts a new backward search from the start position
        s.setViewerObjectCurrentPosition(20);
        // The pause after this gives the forward search time to report before step() installs its
        // own callback. Position 20 lies in "end", past the last match at 16.
        s.Search();
        QTest::qWait(50);
        QVERIFY(step(s, true));
        QVERIFY(v.selStart() < 20);
    }

    void selectionSpanningLinesSearchesFirstLine()
    {
        TQBATViewer v;
        v.resize(500, 200);
        v.show();
        v.open(qbtest::writtenFile(m_dir.filePath("sel.txt"), "\nabc\ndef\nabc\n"));
        TQBViewerSearch s;
        s.setViewerObject(&v);
        // These eight characters are a line feed, "abc", a line feed and "def"; the empty first
        // line is passed over.
        v.QBBinHex()->setSelection(0, 8);
        s.Init();
        QCOMPARE(s.SearchValue(), QStringLiteral("abc"));
    }

    void gotoDialog()
    {
        qint64 v = 0;
        QVERIFY(TQBFrmGoto::parseValue(QStringLiteral("5000000000"), false, v));
        QCOMPARE(v, 5000000000LL); // 64-bit
        QVERIFY(TQBFrmGoto::parseValue(QStringLiteral("1F"), true, v));
        QCOMPARE(v, 31);
        QVERIFY(!TQBFrmGoto::parseValue(QStringLiteral("1F"), false, v));
        QVERIFY(!TQBFrmGoto::parseValue(QString(), false, v));

        QWidget owner;
        TGotoRecord rec {2, 0};
        QString shownValue;
        int shownMode = -1;
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                auto &g = static_cast<TQBFrmGoto &>(d);
                shownValue = g.valueEdit()->text();
                shownMode = g.modeList()->currentIndex();
                g.valueEdit()->setText(QStringLiteral("42"));
                return pressDialogButton(d, QStringLiteral("btnOK"));
            });
            QCOMPARE(ShowGotoDialog(&owner, rec), 1);
        }
        QCOMPARE(shownValue, QStringLiteral("1"));
        QCOMPARE(shownMode, 2);
        QCOMPARE(rec.Value, 42);
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                shownValue = static_cast<TQBFrmGoto &>(d).valueEdit()->text();
                return pressDialogButton(d, QStringLiteral("btnCancel"));
            });
            // The record still holds 42 from the OK round, so the 1 shown is not taken from it.
            QCOMPARE(ShowGotoDialog(&owner, rec), 2);
        }
        QCOMPARE(shownValue, QStringLiteral("1")); // "1" whatever was typed before
    }
};

QTEST_MAIN(tst_QBViewerSearch)
#include "tst_QBViewerSearch.moc"
