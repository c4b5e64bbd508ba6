// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding detection (with a character across a block boundary) and application commands.
#include "common/CommonHelpers.h"

#include <QBuffer>
#include <QTest>

using namespace qb;

// Runs DetectStreamEncoding over small and block-sized buffers and checks both the encoding and
// where the stream is left, since callers read on from there. A second test maps message
// parameters, keys and mouse buttons to application command numbers, with 0 for no command.
Q_DECLARE_METATYPE(qb::TTextEncoding)

class TestCommonHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // posAfter is the length of a byte-order mark, 3 or 2, and 0 without one, so the sampled text
    // is read again from the start. In the block row 32767 letters put E2 at the last offset of a
    // 32768-byte block and 82 AC in the next. In the limit row C3 is the last byte of the first
    // MiB and A9 lies just past it; the FF after that would spoil the UTF-8 if it were read.
    void detect_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TTextEncoding>("encoding");
        QTest::addColumn<qint64>("posAfter");
        QTest::newRow("pure ascii is ansi")
            << QByteArray("plain text\r\n") << TTextEncoding::Ansi << qint64(0);
        QTest::newRow("one utf-8 letter")
            << QByteArray("caf\xC3\xA9 au lait") << TTextEncoding::Utf8 << qint64(0);
        QTest::newRow("lone E9 is ansi") << QByteArray("caf\xE9 au lait") << TTextEncoding::Ansi << qint64(0);
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFtext") << TTextEncoding::Utf8 << qint64(3);
        QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFEt\0", 4) << TTextEncoding::Utf16LE << qint64(2);
        QTest::newRow("utf-16be bom only")
            << QByteArray("\xFE\xFF", 2) << TTextEncoding::Utf16BE << qint64(2);
        // E2 announces three bytes and only two are there, so the text does not count as UTF-8.
        QTest::newRow("truncated at the end") << QByteArray("ab\xE2\x82") << TTextEncoding::Ansi << qint64(0);
        QTest::newRow("bad continuation") << QByteArray("\xC3(") << TTextEncoding::Ansi << qint64(0);
        QTest::newRow("empty") << QByteArray() << TTextEncoding::Ansi << qint64(0);
        // A three-byte character whose first byte is the last of the first 32 KiB block.
        QTest::newRow("character across blocks")
            << QByteArray(32767, 'a') + QByteArray("\xE2\x82\xAC end") << TTextEncoding::Utf8 << qint64(0);
        // Past the first MiB nothing more is read, except the end of a character in progress.
        QTest::newRow("character across the scan limit")
            << QByteArray(1048575, 'a') + QByteArray("\xC3\xA9\xFF") << TTextEncoding::Utf8 << qint64(0);
    }
    void detect()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TTextEncoding, encoding);
        QFETCH(qint64, posAfter);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(DetectStreamEncoding(buffer), encoding);
        QCOMPARE(buffer.pos(), posAfter);
    }

    void appCommands()
    {
        // The high word is 0x8001; without its top bits the command 1 remains.
        QCOMPARE(GetAppCommandFromLParam(0x80010000LL), 1); // device bits of the high word cleared
        // Packing and unpacking must give back the same number.
        QCOMPARE(GetAppCommandFromLParam(MakeAppCommandLParam(APPCOMMAND_MEDIA_PLAY)), 46);
        QCOMPARE(AppCommandFromKey(Qt::Key_Back), int(APPCOMMAND_BROWSER_BACKWARD));
        QCOMPARE(AppCommandFromKey(Qt::Key_Refresh), int(APPCOMMAND_BROWSER_REFRESH));
        QCOMPARE(AppCommandFromKey(Qt::Key_MediaTogglePlayPause), int(APPCOMMAND_MEDIA_PLAY_PAUSE));
        // A plain letter, like the left button below, must map to 0 so that ordinary input is not
        // taken for a command.
        QCOMPARE(AppCommandFromKey(Qt::Key_A), 0);
        QCOMPARE(AppCommandFromMouseButton(Qt::ForwardButton), int(APPCOMMAND_BROWSER_FORWARD));
        QCOMPARE(AppCommandFromMouseButton(Qt::LeftButton), 0);
    }
};

QTEST_GUILESS_MAIN(TestCommonHelpers)
#include "tst_CommonHelpers.moc"
