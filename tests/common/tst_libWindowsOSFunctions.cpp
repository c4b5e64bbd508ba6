// SPDX-License-Identifier: GPL-3.0-or-later
// Release detection from the version query's fields, and what this system answers.
#include "common/libWindowsOSFunctions.h"

#include <QTest>

using namespace qb;

// Feeds hand-made version queries to WindowsVersionFromQuery() and compares the release it names,
// then checks the fixed answers given on this system. Each table row fills one TOSVersionQuery, so
// the release is decided by the row's fields alone and not by the machine running the test. The
// declaration here lets TWindowsVersion travel through the QVariant-based test columns.
Q_DECLARE_METATYPE(TWindowsVersion)

class TestLibWindowsOSFunctions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void releaseTable_data()
    {
        QTest::addColumn<quint32>("platform");
        QTest::addColumn<quint32>("major");
        QTest::addColumn<quint32>("minor");
        QTest::addColumn<quint32>("build");
        QTest::addColumn<QString>("servicePack");
        QTest::addColumn<bool>("workstation");
        QTest::addColumn<bool>("serverR2");
        QTest::addColumn<TWindowsVersion>("expected");
        // The typed parameters turn the plain literals into quint32 and QString. QtTest requires
        // the streamed types to match the columns, and a bare int would not.
        auto row = [](const char *name, quint32 platform, quint32 major, quint32 minor, quint32 build,
                      const QString &csd, bool ws, bool r2, TWindowsVersion v) {
            QTest::newRow(name) << platform << major << minor << build << csd << ws << r2 << v;
        };
        row("Win32s", 0, 3, 10, 0, "", false, false, wvWin31);
        row("95", 1, 4, 0, 950, " A", false, false, wvWin95OSR1);
        row("95 OSR2", 1, 4, 0, 1111, " B", false, false, wvWin95OSR2);
        row("95 short service-pack text", 1, 4, 0, 950, "", false, false, wvWin95OSR1);
        // With build 950, a B ahead of the blank still gives OSR1.
        row("95 mark is trimmed", 1, 4, 0, 950, "B ", false, false, wvWin95OSR1);
        row("98", 1, 4, 10, 1998, "", false, false, wvWin98OSR1);
        row("98 SE", 1, 4, 10, 2222, " A ", false, false, wvWin98OSR2);
        // The build field also packs the version into its high word: 0x045A is 4 and 90, and the
        // low word 0x0BB8 is 3000. The next row passes the bare 3000 and is not recognised.
        row("Me", 1, 4, 90, 0x045A0BB8, "", false, false, wvWinMe);
        row("Me with another build", 1, 4, 90, 3000, "", false, false, wvUnknown);
        row("other 9x", 1, 4, 50, 0, "", false, false, wvWin9x);
        row("NT 3.51", 2, 3, 51, 1057, "", true, false, wvWinNT35);
        row("NT 4", 2, 4, 0, 1381, "", true, false, wvWinNT4);
        row("2000", 2, 5, 0, 2195, "", true, false, wvWin2000);
        row("XP", 2, 5, 1, 2600, "", true, false, wvWinXP);
        row("Server 2003", 2, 5, 2, 3790, "", false, false, wvWinServer2003);
        // Same fields as the row above; the R2 flag alone makes the difference.
        row("Server 2003 R2", 2, 5, 2, 3790, "", false, true, wvWinServer2003R2);
        // An unlisted minor version of 5 or 6 falls back to the general NT value, as 6.5 does
        // below, while an unlisted major version such as 7 gives wvUnknown.
        row("NT 5.3", 2, 5, 3, 0, "", true, false, wvWinNT);
        row("Vista", 2, 6, 0, 6002, "", true, false, wvWinVista);
        row("Server 2008", 2, 6, 0, 6002, "", false, false, wvWinServer2008);
        row("Seven", 2, 6, 1, 7601, "", true, false, wvWinSeven);
        row("Server 2008 R2", 2, 6, 1, 7601, "", false, false, wvWinServer2008R2);
        row("8", 2, 6, 2, 9200, "", true, false, wvWin8);
        row("Server 2012", 2, 6, 2, 9200, "", false, false, wvWinServer2012);
        row("8.1", 2, 6, 3, 9600, "", true, false, wvWin81);
        row("Server 2012 R2", 2, 6, 3, 9600, "", false, false, wvWinServer2012R2);
        row("NT 6.4", 2, 6, 4, 9841, "", false, false, wvWin10);
        row("NT 6.5", 2, 6, 5, 0, "", true, false, wvWinNT);
        row("NT 7", 2, 7, 0, 0, "", true, false, wvUnknown);
        row("NT 9", 2, 9, 0, 0, "", true, false, wvUnknown);
        row("10 build 19045", 2, 10, 0, 19045, "", true, false, wvWin10);
        row("10 build 21999", 2, 10, 0, 21999, "", true, false, wvWin10);
        // Major 10 is split by build: 21999 is still Windows 10, and 22000 is the first to count
        // as 11.
        row("11 build 22000", 2, 10, 0, 22000, "", true, false, wvWin11);
        // From major 10 on, the workstation flag no longer selects a separate server release.
        row("11 server build", 2, 10, 0, 26100, "", false, false, wvWin11);
        row("NT 11.0", 2, 11, 0, 0, "", true, false, wvWin11);
        row("NT 11.1", 2, 11, 1, 0, "", true, false, wvUnknown);
        row("NT 2", 2, 2, 0, 0, "", true, false, wvUnknown);
        row("NT 12", 2, 12, 0, 0, "", true, false, wvUnknown);
        // Version 10.0 is known on platform 2, but platform 3 rules it out whatever the version
        // says.
        row("CE platform", 3, 10, 0, 0, "", true, false, wvUnknown);
    }
    void releaseTable()
    {
        QFETCH(quint32, platform);
        QFETCH(quint32, major);
        QFETCH(quint32, minor);
        QFETCH(quint32, build);
        QFETCH(QString, servicePack);
        QFETCH(bool, workstation);
        QFETCH(bool, serverR2);
        QFETCH(TWindowsVersion, expected);
        TOSVersionQuery q;
        q.PlatformId = platform;
        q.MajorVersion = major;
        q.MinorVersion = minor;
        q.BuildNumber = build;
        q.CSDVersion = servicePack;
        // 3 serves as a product type other than NtWorkstation, which selects the server names for
        // 6.0 to 6.3.
        q.ProductType = workstation ? TOSVersionQuery::NtWorkstation : 3;
        q.ServerR2 = serverR2;
        QCOMPARE(WindowsVersionFromQuery(q), expected);
    }

    void thisSystem()
    {
        QCOMPARE(CurrentWindowsVersion, wvWin11);
        QVERIFY(IsWinNTPlatform);
        QVERIFY(!RunningUnderWow64);
        QVERIFY(ExplorerShowsCompressedColor);
        QCOMPARE(GetWindowsVersionName(), QString("Windows 11"));
        QCOMPARE(WindowsVersionDisplayName(wvUnknown), QString("?"));
        QCOMPARE(WindowsVersionDisplayName(wvWinSeven), QString("Windows Seven"));
        // There is no redirection to switch off here, so the returned state is 0, and handing that
        // 0 back must be harmless.
        QCOMPARE(DisableFsRedirection(), quintptr(0));
        RevertFsRedirection(0);
        bool isNumber = false;
        // The user's identifier must read as a plain unsigned number; toUInt() clears the flag for
        // other text.
        GetCurrentUserSid().toUInt(&isNumber);
        QVERIFY(isNumber);
    }
};

QTEST_GUILESS_MAIN(TestLibWindowsOSFunctions)
#include "tst_libWindowsOSFunctions.moc"
