// SPDX-License-Identifier: GPL-3.0-or-later
// Line reading: encodings by byte-order mark, line-end styles, long lines, binary detection.
#include "common/BufferedStreamReaderWide.h"

#include <QBuffer>
#include <QPointer>
#include <QStringEncoder>
#include <QTest>
#include <stdexcept>

using namespace qb;

namespace {

// Feeds small in-memory files to the reader and compares the lines, lengths, character set and
// line-end style that come back. The data functions supply rows of bytes and expected values. The
// test functions wrap the bytes in a QBuffer, which points at the array instead of copying it, so
// the array must outlive the reader. Reading goes through readAll, whose lines and lengths run in
// parallel. Line-end style is checked after reading to the end, while character set and text or
// binary family are checked straight after construction.
struct ReadResult {
    QStringList lines;
    QList<int> lengths;
};

// Reads to the end; gives up after `cap` lines so a reader that stops making progress fails
// the test instead of hanging it.
ReadResult readAll(TWideBufferedStreamReader &reader, int cap = 100000)
{
    ReadResult r;
    QString line;
    // A negative result is the only end signal; 0 is an empty line and must not stop the loop.
    for (int n; (n = reader.GetWideLine(line)) >= 0;) {
        r.lines << line;
        r.lengths << n;
        // Tested after the append, so a stuck reader returns cap + 1 lines, 101 for a cap of 100,
        // and the caller's comparison then fails.
        if (r.lines.size() > cap)
            break;
    }
    return r;
}

QByteArray utf16(const QString &text, QStringEncoder::Encoding enc)
{
    // The mark has to be asked for: without WriteBom the encoder emits bare UTF-16 and the reader
    // would have no mark to recognise.
    return QStringEncoder(enc, QStringEncoder::Flag::WriteBom).encode(text);
}

} // namespace

Q_DECLARE_METATYPE(TEOLStyle)
Q_DECLARE_METATYPE(TStreamCharSet)

class TestBufferedStreamReaderWide : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<TEOLStyle>("style");
        // An empty file has no lines at all, not one empty line.
        QTest::newRow("empty file") << QByteArray() << QStringList() << esUnknown;
        // One line end closing the data adds no empty line and leaves the style unknown. A second
        // one changes both: "a\n\n" gives "a" and two empty lines, and the style is then known.
        QTest::newRow("LF at the end") << QByteArray("a\n") << QStringList{"a"} << esUnknown;
        QTest::newRow("two LF: two empty lines follow")
            << QByteArray("a\n\n") << QStringList{"a", "", ""} << esUnix;
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringList{"a", "b"} << esDos;
        QTest::newRow("CR alone") << QByteArray("a\rb\rc") << QStringList{"a", "b", "c"} << esMac;
        QTest::newRow("LF CR is one line end") << QByteArray("a\n\rb") << QStringList{"a", "b"} << esUnix;
        QTest::newRow("LF then CR LF") << QByteArray("a\nb\r\nc") << QStringList{"a", "b", "c"} << esMixed;
        QTest::newRow("mixed stays mixed")
            << QByteArray("a\nb\r\nc\nd") << QStringList{"a", "b", "c", "d"} << esMixed;
        // The explicit 7 is needed because QByteArray would otherwise stop at the zero. The rest
        // of that line, "cd", is dropped, and reading resumes with "x" after the line end.
        QTest::newRow("text stops at a zero") << QByteArray("ab\0cd\nx", 7) << QStringList{"ab", "x"} << esUnix;
    }
    void lineRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(TEOLStyle, style);
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        // The false leaves the buffer with the test. It lives on the stack, so a reader that owned
        // it would delete an object that was never allocated with new.
        TWideBufferedStreamReader reader(&buf, false);
        QCOMPARE(readAll(reader).lines, lines);
        QCOMPARE(reader.EOLStyle(), style);
    }

    // The returned length counts stored units, not characters of the decoded line. "ab\0cd" gives
    // 5 although only "ab" is delivered, and "caf" plus the two bytes C3 A9 gives 5 although the
    // text has 4 characters.
    void lengthCountsUnitsBeforeDecoding()
    {
        QByteArray bytes("ab\0cd\ncaf\xC3\xA9\n", 12);
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        TWideBufferedStreamReader reader(&buf, false);
        const ReadResult r = readAll(reader);
        QCOMPARE(r.lines, (QStringList{"ab", QString::fromUtf8("caf\xC3\xA9")}));
        QCOMPARE(r.lengths, (QList<int>{5, 5}));
    }

    void longLines_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("lengths");
        // A piece holds at most the limit minus one units: 2048 gives 2047, the remaining 953
        // follow as the next line, then "b".
        QTest::newRow("3000 cut at 2047") << 2048 << QByteArray(3000, 'x') + "\nb" << QList<int>{2047, 953, 1};
        // A line of exactly 2047 units still takes its line end with it; otherwise an empty line
        // would show up before "b".
        QTest::newRow("exactly the limit keeps its line end")
            << 2048 << QByteArray(2047, 'x') + "\nb" << QList<int>{2047, 1};
        // Limits 0 and 1 leave no room by the minus-one rule, yet a call must still consume
        // something, so "abc" comes out one unit at a time.
        QTest::newRow("limit 0 still moves on") << 0 << QByteArray("abc\nd") << QList<int>{1, 1, 1, 1};
        QTest::newRow("limit 1 still moves on") << 1 << QByteArray("ab\r\n\nc") << QList<int>{1, 1, 0, 1, 0};
        QTest::newRow("limit 3") << 3 << QByteArray("abcde") << QList<int>{2, 2, 1};
    }
    void longLines()
    {
        QFETCH(int, maxLength);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, lengths);
        for (bool wide : {false, true}) {
            // Latin-1 turns one byte into one UTF-16 unit, so the same expected lengths hold for
            // both widths.
            QByteArray data = wide ? utf16(QString::fromLatin1(bytes), QStringEncoder::Utf16LE) : bytes;
            QBuffer buf(&data);
            buf.open(QIODevice::ReadOnly);
            TWideBufferedStreamReader reader(&buf, false);
            reader.SetMaxLineLength(quint16(maxLength));
            QCOMPARE(readAll(reader, 100).lengths, lengths);
        }
    }

    // 2048 is the highest limit accepted. A larger one throws and leaves the earlier limit, here
    // 100, in force.
    void tooLongLimitRefused()
    {
        QByteArray bytes("a");
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        TWideBufferedStreamReader reader(&buf, false);
        reader.SetMaxLineLength(100);
        try {
            reader.SetMaxLineLength(4096);
            QFAIL("no exception");
        } catch (const std::invalid_argument &e) {
            // The message is compared word for word, so a change to its text in the reader has to
            // be repeated here.
            QCOMPARE(QString::fromUtf8(e.what()),
                     QString("Please choose a shorter line length value. Maximum autorized : 2048"));
        }
        QCOMPARE(reader.MaxLineLength(), quint16(100));
        reader.SetMaxLineLength(2048);
        QCOMPARE(reader.MaxLineLength(), quint16(2048));
    }

    void encodings_data()
    {
        // Characters of 3, 2 and 4 UTF-8 bytes; the last one needs a surrogate pair in UTF-16.
        const QString text = QString::fromUtf8("a\r\n\xE2\x82\xAC\xC3\xA9\r\n\xF0\x9F\x98\x80");
        const QStringList lines{"a", QString::fromUtf8("\xE2\x82\xAC\xC3\xA9"), QString::fromUtf8("\xF0\x9F\x98\x80")};
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TStreamCharSet>("charset");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + text.toUtf8() << csUtf8 << lines;
        QTest::newRow("UTF-16 LE") << utf16(text, QStringEncoder::Utf16LE) << csUnicode << lines;
        QTest::newRow("UTF-16 BE") << utf16(text, QStringEncoder::Utf16BE) << csUnicodeSwapped << lines;
        // Charset reports what the mark says, not how lines are decoded: without a mark it is
        // csAnsi even though these lines are read as UTF-8.
        QTest::newRow("no mark, valid UTF-8") << text.toUtf8() << csAnsi << lines;
        QTest::newRow("no mark, Windows-1252") << QByteArray("caf\xE9 \x80\n\x93q\x94") << csAnsi
                                               << QStringList{QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"),
                                                              QString::fromUtf8("\xE2\x80\x9Cq\xE2\x80\x9D")};
        // The fallback works line by line. E9 is not valid UTF-8, so that line is read as
        // Windows-1252, while the character set stays csUtf8.
        QTest::newRow("UTF-8 mark, broken line falls back")
            << QByteArray("\xEF\xBB\xBFok\ncaf\xE9") << csUtf8 << QStringList{"ok", QString::fromUtf8("caf\xC3\xA9")};
        QTest::newRow("UTF-16 mark only") << QByteArray("\xFF\xFE") << csUnicode << QStringList();
        // The literal is split because "\xFEa" would be read as one hex escape. The fifth byte has
        // no partner and still comes through as "b".
        QTest::newRow("UTF-16 lone last byte") << QByteArray("\xFF\xFE" "a\0b", 5) << csUnicode
                                               << QStringList{"ab"};
        QTest::newRow("two bytes, not a mark") << QByteArray("\xEF\xBB") << csAnsi
                                               << QStringList{QString::fromUtf8("\xC3\xAF\xC2\xBB")};
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TStreamCharSet, charset);
        QFETCH(QStringList, lines);
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        TWideBufferedStreamReader reader(&buf, false);
        QCOMPARE(reader.Charset(), charset);
        QCOMPARE(reader.FileTypeFamily(), ftfText);
        QCOMPARE(readAll(reader).lines, lines);
    }

    void binaryTest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        QByteArray zeroEarly(4000, 'a');
        // Index 2046 is the 2047th byte and makes the file binary; index 2047, the last byte of
        // the sample, does not count.
        zeroEarly[2046] = '\0';
        QByteArray zeroLast(4000, 'a');
        zeroLast[2047] = '\0';
        QTest::newRow("zero before the last sample byte") << zeroEarly << true;
        QTest::newRow("zero as the 2048th byte") << zeroLast << false;
        QTest::newRow("tabs and line ends") << QByteArray("a\tb\r\nc\n") << false;
        QTest::newRow("escape") << QByteArray("a\x1b[0m\n") << true;
        QTest::newRow("control bytes after a UTF-8 mark") << QByteArray("\xEF\xBB\xBF\x01\x02\x03") << false;
    }
    void binaryTest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, binary);
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        TWideBufferedStreamReader reader(&buf, false);
        QCOMPARE(reader.FileTypeFamily(), binary ? ftfBinary : ftfText);
        // Looking at the sample must not use up input: the position is still 0 before the first
        // line is read.
        QCOMPARE(reader.Position(), qint64(0));
    }

    // Many lines over several buffer refills, with line ends split across refills.
    void largeFileAcrossRefills()
    {
        QStringList expected;
        QString text;
        for (int i = 0; i < 5000; ++i) {
            expected << QString::fromUtf8("line \xC3\xA9 %1").arg(i);
            text += expected.last() + (i % 3 == 0 ? "\r\n" : "\n");
        }
        for (auto enc : {QStringEncoder::Utf8, QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
            QByteArray data = QStringEncoder(enc, QStringEncoder::Flag::WriteBom).encode(text);
            QBuffer buf(&data);
            buf.open(QIODevice::ReadOnly);
            TWideBufferedStreamReader reader(&buf, false, 16);
            QCOMPARE(readAll(reader).lines, expected);
            QCOMPARE(reader.EOLStyle(), esMixed);
        }
    }

    void ownedStreamIsDeleted()
    {
        // QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without touching freed memory. The inner block ends the reader's life before the check.
        QPointer<QBuffer> buf = new QBuffer;
        buf->setData("x\ny");
        buf->open(QIODevice::ReadOnly);
        {
            TWideBufferedStreamReader reader(buf, true);
            QCOMPARE(readAll(reader).lines, (QStringList{"x", "y"}));
        }
        QVERIFY(buf.isNull());
    }
};

QTEST_GUILESS_MAIN(TestBufferedStreamReaderWide)
#include "tst_BufferedStreamReaderWide.moc"
