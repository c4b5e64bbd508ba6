// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless conversion of file names between bytes and text, and the real files it reaches.
#include "platform/FileName.h"

#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace qb;

// Checks the name conversion from both ends: data tables feed byte strings through
// fileNameFromBytes and back, and one test makes a real file to see that the kernel accepts the
// result. Each _data method fills the rows for the test of the same name, which QTest runs once
// per row. The tests share no state, so their order does not matter.
class tst_FileName : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void everyByte();
    void display();
    void realFile();
    void fileUrls_data();
    void fileUrls();
};

void tst_FileName::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("escaped");
    QTest::newRow("ascii") << QByteArray("plain.txt") << false;
    QTest::newRow("utf8") << QByteArray("caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80") << false;
    QTest::newRow("latin1 byte") << QByteArray("caf\xe9.txt") << true;
    QTest::newRow("cut sequence at end") << QByteArray("a\xe6\x97") << true;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << true;
    // These three bytes would decode to U+DC80, a lone surrogate, which strict UTF-8 forbids, so
    // they have to count as undecodable.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80") << true;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80\xbf") << true;
    // U+10080 is the pair D800 DC80 in UTF-16: a valid character whose low half equals the
    // surrogate of the row above. The 0xff after it forces an escape into the same text.
    QTest::newRow("U+10080 then bad byte") << QByteArray("\xf0\x90\x82\x80\xff") << true;
}

void tst_FileName::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, escaped);
    const QString text = fileNameFromBytes(bytes);
    QCOMPARE(hasEscapedBytes(text), escaped);
    QCOMPARE(fileNameToBytes(text), bytes);
}

void tst_FileName::everyByte()
{
    QByteArray all;
    // Starts at 1 because a file name cannot hold a zero byte.
    for (int b = 1; b <= 255; ++b)
        all += char(b);
    QCOMPARE(fileNameToBytes(fileNameFromBytes(all)), all);
}

void tst_FileName::display()
{
    const QString text = fileNameFromBytes(QByteArray("caf\xe9\xc3\xa9"));
    // 0xe9 opens a three-byte sequence but 0xc3 cannot continue it, so it alone becomes U+FFFD and
    // the valid pair after it stays.
    QCOMPARE(displayFileName(text), QString::fromUtf8("caf\xef\xbf\xbd\xc3\xa9"));
    QCOMPARE(displayFileName(QStringLiteral("ok")), QStringLiteral("ok"));
}

void tst_FileName::fileUrls_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("/tmp/a b") << QByteArray("file:///tmp/a%20b");
    QTest::newRow("utf-8") << QByteArray("/tmp/caf\xc3\xa9") << QByteArray("file:///tmp/caf%C3%A9");
    QTest::newRow("latin-1 byte") << QByteArray("/tmp/caf\xe9") << QByteArray("file:///tmp/caf%E9");
    QTest::newRow("percent and hash") << QByteArray("/tmp/100%#?") << QByteArray("file:///tmp/100%25%23%3F");
}

void tst_FileName::fileUrls()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, encoded);
    const QUrl url = fileUrlOfPath(fileNameFromBytes(path));
    QCOMPARE(url.toEncoded(), encoded);
    QCOMPARE(fileNameToBytes(pathOfFileUrl(url)), path);
    // The same path must also come out of a URL parsed from its encoded text, not just from one
    // built here.
    QCOMPARE(fileNameToBytes(pathOfFileUrl(QUrl::fromEncoded(encoded))), path);
    QVERIFY(pathOfFileUrl(QUrl(QStringLiteral("https://example.org/x"))).isEmpty());
    // A file of another machine is not one of ours; "localhost" is this machine.
    QVERIFY(pathOfFileUrl(QUrl(QStringLiteral("file://otherhost/etc/passwd"))).isEmpty());
    QCOMPARE(pathOfFileUrl(QUrl(QStringLiteral("file://LocalHost/tmp/a"))), QStringLiteral("/tmp/a"));
}

void tst_FileName::realFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray raw = QFile::encodeName(dir.path()) + "/r\xe9sum\xe9";
    // Created with the raw bytes, so the conversion under test has no part in making the name.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);

    DIR *d = ::opendir(QFile::encodeName(dir.path()).constData());
    QVERIFY(d);
    QString listed;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            listed = fileNameFromBytes(QByteArray(e->d_name));
    }
    ::closedir(d);

    // Without O_CREAT this succeeds only if the listed text turns back into the exact bytes on
    // disk.
    const int again = openPath(dir.path() + QLatin1Char('/') + listed, O_RDONLY);
    QVERIFY(again >= 0);
    ::close(again);
}

QTEST_GUILESS_MAIN(tst_FileName)
#include "tst_FileName.moc"
