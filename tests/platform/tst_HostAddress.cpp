// SPDX-License-Identifier: GPL-3.0-or-later
// Which numeric host addresses are this machine's: what the network clients allow plain HTTP to.
#include "platform/HostAddress.h"

#include <QTest>

using namespace qb;

// A table of host strings is run through isLoopbackAddress, one row at a time. The check goes by
// the numeric address and not by how it is spelled, and a host name is refused even if it would
// resolve to this machine.
class tst_HostAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << u"127.0.0.1"_qs << true;
        QTest::newRow("127.255.3.4") << u"127.255.3.4"_qs << true;
        QTest::newRow("::1") << u"::1"_qs << true;
        QTest::newRow("::1 written out") << u"0:0:0:0:0:0:0:1"_qs << true;
        QTest::newRow("IPv4 loopback mapped") << u"::ffff:127.0.0.1"_qs << true;
        QTest::newRow("IPv4 other mapped") << u"::ffff:10.0.0.1"_qs << false;
        QTest::newRow("128.0.0.1") << u"128.0.0.1"_qs << false;
        QTest::newRow("a name") << u"localhost"_qs << false;
        QTest::newRow("a name starting with 127") << u"127.0.0.1.example.org"_qs << false;
        QTest::newRow("::2") << u"::2"_qs << false;
        QTest::newRow("bracketed") << u"[::1]"_qs << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("NUL inside") << QStringLiteral("127.0.0.1") + QChar(0) + u"x"_qs << false;
    }

    void loopback()
    {
        QFETCH(QString, host);
        QTEST(isLoopbackAddress(host), "loopback");
    }
};

QTEST_GUILESS_MAIN(tst_HostAddress)
#include "tst_HostAddress.moc"
