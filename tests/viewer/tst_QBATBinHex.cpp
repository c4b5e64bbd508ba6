// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's text/binary/hex/Unicode control on real files: rows, decoding, caret keys,
// positions, search on its worker, files that change while shown.
#include "viewer/QBATBinHex.h"

#include "tests/TestFiles.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTest>
#include "platform/FileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using qb::TQBATBinHex;

class tst_QBATBinHex : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const char *name, const QByteArray &data)
    {
        return qbtest::writtenFile(m_dir.filePath(QString::fromUtf8(name)), data);
    }

    static void key(TQBATBinHex &v, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&v, &e);
    }

    // A shown control of `rows` full rows.
    static void showWithRows(TQBATBinHex &v, int rows)
    {
        v.resize(600, 100);
        v.show();
        const int frame = v.height() - v.viewport()->height();
        v.resize(600, rows * v.lineHeight() + frame + v.lineHeight() / 2);
        QCoreApplication::processEvents();
        QCOMPARE(v.fullRows(), rows);
    }

    static QStringList rowTexts(TQBATBinHex &v)
    {
        QStringList out;
        for (const auto &r : v.visibleRows())
            out << r.text;
        return out;
    }

private Q_SLOTS:
    void refusesWhatIsNoRegularFile()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        TQBATBinHex v;
        QCOMPARE(v.openFile(fifo), qb::ViewerFileSource::OpenResult::NotRegular); // never blocks
        QCOMPARE(v.openFile(QStringLiteral("/dev/zero")), qb::ViewerFileSource::OpenResult::NotRegular);
        QCOMPARE(v.openFile(m_dir.filePath(QStringLiteral("absent"))), qb::ViewerFileSource::OpenResult::NotFound);
        // a name that is not UTF-8 opens through its bytes
        const QString odd = qb::fileNameFromBytes(QFile::encodeName(m_dir.path()) + "/n\xE9.txt");
        const int fd = qb::openPath(odd, O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "x\n", 2), 2);
        ::close(fd);
        QCOMPARE(v.openFile(odd), qb::ViewerFileSource::OpenResult::Ok);
        QCOMPARE(v.fileSize(), 2);
        v.closeFile();
        ::unlink(qb::fileNameToBytes(odd).constData()); // QTemporaryDir cannot name it
    }

    void rowsSplitAtLineEndsAndMaxLength_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("LF CRLF CR") << QByteArray("ab\ncd\r\nef\rgh") << 100
                                    << QStringList{"ab", "cd", "ef", "gh"};
        QTest::newRow("trailing LF gives an empty last row") << QByteArray("ab\n") << 100 << QStringList{"ab", ""};
        QTest::newRow("long line split") << QByteArray("0123456789abcdefghijKLMNO") << 10
                                         << QStringList{"0123456789", "abcdefghij", "KLMNO"};
        QTest::newRow("NUL and controls as dots") << QByteArray("a\0b\x01" "c", 5) << 100 << QStringList{"a.b.c"};
        QTest::newRow("invalid UTF-8 is Windows-1252") << QByteArray("ok \xC3\xA9 \x80 x") << 100
                                                       << QStringList{QString::fromUtf8("ok \xC3\x83\xC2\xA9 \xE2\x82\xAC x")};
        QTest::newRow("empty file") << QByteArray() << 100 << QStringList{""};
    }
    void rowsSplitAtLineEndsAndMaxLength()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, maxLength);
        QFETCH(QStringList, rows);
        TQBATBinHex v;
        v.setMaxLineLength(maxLength);
        showWithRows(v, 8);
        QCOMPARE(v.openFile(file("rows.txt", data)), qb::ViewerFileSource::OpenResult::Ok);
        QCOMPARE(rowTexts(v), rows);
        v.grab(); // paints without fault
    }

    // "ANSI" text is UTF-8 when its multi-byte sequences are valid but for a few bad bytes (each
    // shown as one U+FFFD), and Windows-1252 when its high bytes mostly stand alone.
    void ansiTellsUtf8WithBadBytesFrom1252_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("rows"); // the first rows shown
        const QString bad = QString(QChar(0xFFFD));
        QTest::newRow("utf-8 with one bad byte")
            << QByteArray("\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage, caf\xC3\xA9 cr\xC3\xA8me \xE9 fin")
            << QStringList{QStringLiteral("été à la plage, café crème ") + bad + QStringLiteral(" fin")};
        QByteArray big = "Ligne num\xC3\xA9ro 1, d\xC3\xA9j\xC3\xA0 vue\nd\xE9" "fini\n";
        for (int i = 0; i < 4000; ++i)
            big += "Ligne num\xC3\xA9ro " + QByteArray::number(i) + ", d\xC3\xA9j\xC3\xA0 vue\n";
        QTest::newRow("long utf-8 file, bad byte at its start")
            << big
            << QStringList{QStringLiteral("Ligne numéro 1, déjà vue"), QStringLiteral("d") + bad + QStringLiteral("fini")};
        QTest::newRow("windows-1252")
            << QByteArray("caf\xE9 na\xEFve \x93quoted\x94 \x80 5")
            << QStringList{QStringLiteral("café naïve “quoted” € 5")};
        QTest::newRow("windows-1252 with a pair that is valid utf-8")
            << QByteArray("\xC3\xA9t\xE9 \xE0 la plage, caf\xE9 cr\xE8me")
            << QStringList{QStringLiteral("Ã©té à la plage, café crème")};
    }
    void ansiTellsUtf8WithBadBytesFrom1252()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, rows);
        TQBATBinHex v;
        v.setMaxLineLength(200);
        showWithRows(v, 4);
        QCOMPARE(v.openFile(file("ansi.txt", data)), qb::ViewerFileSource::OpenResult::Ok);
        QCOMPARE(rowTexts(v).mid(0, rows.size()), rows);
    }

    void utf8CodepageShowsReplacementPerBadByte()
    {
        TQBATBinHex v;
        showWithRows(v, 3);
        v.openFile(file("bad.txt", "ok \xC3\xA9 \xFF\xFE \xE2\x82 x"));
        v.setCodepage(qb::viewerCodepageCount() - 1); // UTF-8
        QCOMPARE(rowTexts(v).first(), QString::fromUtf8("ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD x"));
        v.setCodepage(15); // Windows-1251 through iconv
        QCOMPARE(rowTexts(v).first().left(3), QStringLiteral("ok "));
        v.setCodepage(38); // Shift-JIS, several bytes a character
        QVERIFY(!rowTexts(v).first().isEmpty());
        v.grab();
    }

    void unicodeWithOddSizeAndLoneSurrogates()
    {
        // "A", a lone high surrogate, LF, "B", then one stray byte
        const QByteArray data("A\0\x00\xD8\n\0B\0\x7F", 9);
        TQBATBinHex v;
        showWithRows(v, 5);
        v.openFile(file("u16.txt", data));
        v.setMode(TQBATBinHex::ModeUnicode);
        QCOMPARE(rowTexts(v), (QStringList{QString::fromUtf8("A\xEF\xBF\xBD"), QString::fromUtf8("B\xEF\xBF\xBD")}));
        // Left and Right move by two bytes
        v.setFocus();
        v.setPosOffset(0);
        key(v, Qt::Key_Right);
        QCOMPARE(v.caretTextPosition(), 2);
        key(v, Qt::Key_Right);
        QCOMPARE(v.caretTextPosition(), 4);
        key(v, Qt::Key_Left);
        QCOMPARE(v.caretTextPosition(), 2);
        v.setUnicodeHex(true);
        QCOMPARE(v.visibleRows().size(), 1);
        v.grab();
    }

    void caretKeys()
    {
        QByteArray data;
        for (int i = 0; i < 20; ++i)
            data += "line " + QByteArray::number(i).rightJustified(2, '0') + " word\n";
        TQBATBinHex v;
        showWithRows(v, 5);
        v.openFile(file("keys.txt", data));
        v.setFocus();

        // Left at the start of a row stays on that row
        v.setPosOffset(13); // start of row 2
        key(v, Qt::Key_Left);
        QCOMPARE(v.caretTextPosition(), 13);

        // Down on the last full row scrolls one row; the caret keeps its screen row
        v.setPosOffset(4 * 13 + 2);
        QCOMPARE(v.topOffset(), 0);
        key(v, Qt::Key_Down);
        QCOMPARE(v.topOffset(), 13);
        QCOMPARE(v.caretTextPosition(), 5 * 13 + 2);

        // Home, then Shift+End selects the whole line (its text)
        key(v, Qt::Key_Home);
        QCOMPARE(v.caretTextPosition(), 5 * 13);
        key(v, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(v.selStart(), 5 * 13);
        QCOMPARE(v.selLength(), 12);

        // Shift+Home then Shift+End: the anchor stays where the selection began
        v.setPosOffset(6 * 13 + 5);
        key(v, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(v.selStart(), 6 * 13);
        QCOMPARE(v.selLength(), 5);
        key(v, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(v.selStart(), 6 * 13 + 5);
        QCOMPARE(v.selLength(), 7);

        // Ctrl+Right goes after the next word's end; Ctrl+Left back to its start
        v.setPosOffset(7 * 13);
        key(v, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(v.caretTextPosition(), 7 * 13 + 4);
        key(v, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(v.caretTextPosition(), 7 * 13 + 7);
        key(v, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(v.caretTextPosition(), 7 * 13 + 5);

        // Ctrl+End: the end of the file in view, the caret at the bottom-left
        key(v, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v.visibleRows().value(v.fullRows() - 1).start, 20 * 13);
        QCOMPARE(v.caretTextPosition(), 20 * 13);
        key(v, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(v.caretTextPosition(), 0);
        QCOMPARE(v.topOffset(), 0);

        // Page Down keeps the screen row
        v.setPosOffset(13 + 3);
        key(v, Qt::Key_PageDown);
        QCOMPARE(v.topOffset(), 4 * 13);
        QCOMPARE(v.caretTextPosition(), 5 * 13 + 3);
    }

    // 20 lines of 13 bytes ("line NN word\n"), 5 full rows shown: caret, top and selection after one key.
    void keyTable_data()
    {
        QTest::addColumn<qint64>("top");
        QTest::addColumn<qint64>("caret");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("mods");
        QTest::addColumn<qint64>("caretAfter");
        QTest::addColumn<qint64>("topAfter");
        QTest::addColumn<qint64>("selLength");
        const int none = 0, shift = int(Qt::ShiftModifier), ctrl = int(Qt::ControlModifier);
        QTest::newRow("Left at row start stays") << 0LL << 13LL << int(Qt::Key_Left) << none << 13LL << 0LL << 0LL;
        QTest::newRow("Left") << 0LL << 15LL << int(Qt::Key_Left) << none << 14LL << 0LL << 0LL;
        QTest::newRow("Right at line end stays") << 0LL << 12LL << int(Qt::Key_Right) << none << 12LL << 0LL << 0LL;
        QTest::newRow("Shift+Right selects") << 0LL << 0LL << int(Qt::Key_Right) << shift << 1LL << 0LL << 1LL;
        QTest::newRow("Up on top row scrolls") << 13LL << 15LL << int(Qt::Key_Up) << none << 2LL << 0LL << 0LL;
        QTest::newRow("Up at file top stays") << 0LL << 2LL << int(Qt::Key_Up) << none << 2LL << 0LL << 0LL;
        QTest::newRow("Down") << 0LL << 2LL << int(Qt::Key_Down) << none << 15LL << 0LL << 0LL;
        QTest::newRow("Ctrl+Down scrolls, caret keeps its screen row") << 0LL << 15LL << int(Qt::Key_Down) << ctrl << 28LL << 13LL << 0LL;
        QTest::newRow("Ctrl+Up at top moves up") << 0LL << 15LL << int(Qt::Key_Up) << ctrl << 2LL << 0LL << 0LL;
        QTest::newRow("Home") << 0LL << 18LL << int(Qt::Key_Home) << none << 13LL << 0LL << 0LL;
        QTest::newRow("End") << 0LL << 13LL << int(Qt::Key_End) << none << 25LL << 0LL << 0LL;
        QTest::newRow("Shift+End") << 0LL << 13LL << int(Qt::Key_End) << shift << 25LL << 0LL << 12LL;
        QTest::newRow("Ctrl+Home") << 130LL << 140LL << int(Qt::Key_Home) << ctrl << 0LL << 0LL << 0LL;
        QTest::newRow("Page Up keeps the screen row") << 130LL << 145LL << int(Qt::Key_PageUp) << none << 93LL << 78LL << 0LL;
        QTest::newRow("Ctrl+Page Up goes to the top row") << 130LL << 171LL << int(Qt::Key_PageUp) << ctrl << 132LL << 130LL << 0LL;
        QTest::newRow("Ctrl+Page Down goes to the last full row") << 0LL << 2LL << int(Qt::Key_PageDown) << ctrl << 54LL << 0LL << 0LL;
        QTest::newRow("Page Down at the end stays on the last page") << 195LL << 197LL << int(Qt::Key_PageDown) << none << 210LL << 208LL << 0LL;
    }
    void keyTable()
    {
        QFETCH(qint64, top);
        QFETCH(qint64, caret);
        QFETCH(int, pressed);
        QFETCH(int, mods);
        QFETCH(qint64, caretAfter);
        QFETCH(qint64, topAfter);
        QFETCH(qint64, selLength);
        QByteArray data;
        for (int i = 0; i < 20; ++i)
            data += "line " + QByteArray::number(i).rightJustified(2, '0') + " word\n";
        TQBATBinHex v;
        showWithRows(v, 5);
        v.openFile(file("table.txt", data));
        v.setFocus();
        v.scrollToOffset(top);
        v.setPosOffset(caret);
        QCOMPARE(v.topOffset(), top);
        key(v, pressed, Qt::KeyboardModifiers(mods));
        QCOMPARE(v.caretTextPosition(), caretAfter);
        QCOMPARE(v.topOffset(), topAfter);
        QCOMPARE(v.selLength(), selLength);
    }

    // A click puts the caret where it lands and clears the selection; a double-click selects the
    // word there with the caret at its end, a third click the line; a drag selects from where the
    // button went down.
    void mouseCaretAndSelection()
    {
        TQBATBinHex v;
        showWithRows(v, 4);
        v.openFile(file("mouse.txt", "alpha beta gamma\nsecond line\n"));
        v.setFocus();
        QWidget *area = v.viewport();
        auto at = [&](qint64 pos) { return v.posToPoint(pos) + QPoint(1, v.lineHeight() / 2); };
        QTest::mouseClick(area, Qt::LeftButton, {}, at(7));
        QCOMPARE(v.caretTextPosition(), 7);
        QCOMPARE(v.selLength(), 0);
        QTest::mouseDClick(area, Qt::LeftButton, {}, at(7));
        QCOMPARE(v.selStart(), 6);
        QCOMPARE(v.selLength(), 4);
        QCOMPARE(v.caretTextPosition(), 10);
        // a third click at once selects the line, the caret at its end
        QTest::mouseClick(area, Qt::LeftButton, {}, at(7));
        QCOMPARE(v.selStart(), 0);
        QCOMPARE(v.selLength(), 17);
        QCOMPARE(v.caretTextPosition(), 17);
        QTest::qWait(QApplication::doubleClickInterval() + 100); // a click now is no triple-click
        QTest::mouseClick(area, Qt::LeftButton, {}, at(0));
        QCOMPARE(v.selLength(), 0);
        QTest::mousePress(area, Qt::LeftButton, {}, at(2));
        QMouseEvent move(QEvent::MouseMove, at(13), area->mapToGlobal(at(13)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, at(13));
        QCOMPARE(v.selStart(), 2);
        QCOMPARE(v.selLength(), 11);
        QCOMPARE(v.caretTextPosition(), 13);
    }

    void positions()
    {
        TQBATBinHex v;
        showWithRows(v, 4);
        const QByteArray data = "a\nbb\nccc\ndddd\n";
        v.openFile(file("pos.txt", data));
        v.setPosOffset(data.size());
        QCOMPARE(v.caretTextPosition(), data.size());
        v.setPosPercent(150);
        QCOMPARE(v.caretTextPosition(), data.size());
        v.setPosPercent(50);
        QCOMPARE(v.caretTextPosition(), data.size() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(v.lineIndexComplete(), 20000);
        QVERIFY(v.setPosLine(3));
        QCOMPARE(v.caretTextPosition(), 5);
        QCOMPARE(v.CaretRowNumber(), 3);
        QCOMPARE(v.CaretPositionOffset(), 6);
        QVERIFY(!v.setPosLine(9));
    }

    void search_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("found");
        // "alpha Beta alphabet beta\n"
        QTest::newRow("forward") << 1 << "beta" << false << false << false << qint64(0) << qint64(6);
        QTest::newRow("case sensitive") << 1 << "beta" << true << false << false << qint64(0) << qint64(20);
        QTest::newRow("whole word") << 1 << "alpha" << false << true << false << qint64(1) << qint64(-1);
        QTest::newRow("part of word") << 1 << "alpha" << false << false << false << qint64(1) << qint64(11);
        QTest::newRow("backward") << 1 << "alpha" << false << false << true << qint64(25) << qint64(11);
        QTest::newRow("absent") << 1 << "gamma" << false << false << false << qint64(0) << qint64(-1);
        QTest::newRow("hex mode") << 3 << "Beta" << true << false << false << qint64(0) << qint64(6);
    }
    void search()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(bool, backward);
        QFETCH(qint64, from);
        QFETCH(qint64, found);
        TQBATBinHex v;
        showWithRows(v, 4);
        v.openFile(file("search.txt", "alpha Beta alphabet beta\n"));
        v.setMode(TQBATBinHex::Mode(mode));
        QSignalSpy spy(&v, &TQBATBinHex::searchFinished);
        v.startSearch(text, {}, caseSensitive, wholeWord, backward, from);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), found >= 0);
        if (found >= 0) {
            QCOMPARE(v.selStart(), found);
            QCOMPARE(v.selLength(), text.size());
            QCOMPARE(v.caretTextPosition(), found + text.size()); // the caret at the match's end
        }
    }

    void searchInLargeSparseFileIsCancelled()
    {
        const QString path = m_dir.filePath(QStringLiteral("sparse.bin"));
        qbtest::writeFile(path, "x");
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), qint64(6) << 30), 0);
        TQBATBinHex v;
        showWithRows(v, 10);
        QCOMPARE(v.openFile(path), qb::ViewerFileSource::OpenResult::Ok);
        v.setMode(TQBATBinHex::ModeHex);
        v.setFocus();
        key(v, Qt::Key_End, Qt::ControlModifier); // beyond 4 GiB: 64-bit offsets
        QVERIFY(v.topOffset() > (qint64(5) << 30));
        v.setPosOffset((qint64(5) << 30) + 17);
        QCOMPARE(v.caretTextPosition(), (qint64(5) << 30) + 17);
        QSignalSpy spy(&v, &TQBATBinHex::searchFinished);
        v.startSearch(QStringLiteral("absent"), {}, true, false, false, 0);
        QVERIFY(v.isSearching());
        key(v, Qt::Key_Escape);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        v.grab();
    }

    void fileChangedWhileShown()
    {
        const QString path = file("changing.txt", QByteArray(100000, 'a') + "\nend\n");
        TQBATBinHex v;
        showWithRows(v, 10);
        v.openFile(path);
        v.setFocus();
        key(v, Qt::Key_End, Qt::ControlModifier);
        v.setSelection(99990, 10);
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), 50), 0);
        v.grab(); // reads past the new end: absent bytes, no fault
        v.reload();
        QCOMPARE(v.fileSize(), 50);
        QVERIFY(v.caretTextPosition() <= 50);
        QCOMPARE(v.selLength(), 0);
        QCOMPARE(rowTexts(v).first(), QString(50, QLatin1Char('a')));
        // replaced by another file: the control reports it
        QSignalSpy spy(&v, &TQBATBinHex::fileChangedOnDisk);
        qbtest::writeFile(path + ".new", "new\n");
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
        v.reload();
        QCOMPARE(spy.count(), 1);
    }

    void longLineScrollsInPieces()
    {
        // a 3 MiB line without a break: rows of the maximum length, from any offset
        const QString path = file("long.txt", QByteArray(3 << 20, 'x'));
        TQBATBinHex v;
        showWithRows(v, 10);
        v.openFile(path);
        QCOMPARE(v.visibleRows().first().text.size(), 1000);
        v.scrollToOffset(2 << 20);
        QVERIFY(v.topOffset() <= (2 << 20));
        QVERIFY(v.topOffset() > (2 << 20) - 1000);
        v.setFocus();
        key(v, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v.visibleRows().last().textEnd, qint64(3 << 20));
        v.grab();
    }
};

QTEST_MAIN(tst_QBATBinHex)
#include "tst_QBATBinHex.moc"
