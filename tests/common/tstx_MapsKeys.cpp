// SPDX-License-Identifier: GPL-3.0-or-later
// The map services' API keys: never in the settings file; in the Secret Service when one
// answers (this test runs in its own session bus with a keyring), else in memory only.
#include "common/QuillbarrowSetting.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class TestMapsKeys : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    bool saveMaps(bool &stored)
    {
        bool finished = false;
        const bool written = SaveMapsSettings(nullptr, nullptr, [&](bool allStored) {
            stored = allStored;
            finished = true;
        });
        return written && QTest::qWaitFor([&] { return finished; }, 20000);
    }

    bool loadKeys()
    {
        bool finished = false;
        LoadStaticMapsKeys(this, [&] { finished = true; });
        return QTest::qWaitFor([&] { return finished; }, 20000);
    }

private Q_SLOTS:
    void keysGoToTheSecretServiceNotTheFile()
    {
        const bool haveService = !qEnvironmentVariableIsEmpty("QB_EXPECT_SECRET_SERVICE");
        if (!haveService)
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        IniFilePath = m_tmp.filePath("Quillbarrow.ini");
        QFile file(IniFilePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Maps]\nStaticMapsService=4\nGoogleMaps=key-left-in-clear\n");
        file.close();
        QVERIFY(LoadSettings(IniFilePath));
        QCOMPARE(StaticMapsKeys[4], QString("key-left-in-clear"));
        StaticMapsKeys[2] = QStringLiteral("here-secret");
        bool stored = !haveService;
        QVERIFY(saveMaps(stored));
        QCOMPARE(stored, haveService);
        const IniDocument ini(IniFilePath);
        QVERIFY(!ini.valueExists("Maps", "GoogleMaps"));
        QVERIFY(!ini.valueExists("Maps", "HEREMaps"));
        QFile saved(IniFilePath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(!bytes.contains("here-secret") && !bytes.contains("key-left-in-clear"));
        QCOMPARE(ini.readInteger("Maps", "StaticMapsService", 0), 4);

        StaticMapsKeys = {};
        QVERIFY(loadKeys());
        QCOMPARE(StaticMapsKeys[2], QString("here-secret"));
        QCOMPARE(StaticMapsKeys[4], QString("key-left-in-clear"));

        // Clearing a key removes it.
        StaticMapsKeys[2].clear();
        QVERIFY(saveMaps(stored));
        StaticMapsKeys = {};
        QVERIFY(loadKeys());
        QCOMPARE(StaticMapsKeys[2], QString());
        QCOMPARE(StaticMapsKeys[4], QString("key-left-in-clear"));
    }

    void keysSurviveASecondLoadOfTheSettings()
    {
        // Save, load, load, save, load: the window that reads the settings again (the options
        // dialog, a second form) must not erase the keys the Secret Service holds.
        StaticMapsKeys = {};
        StaticMapsKeys[1] = QStringLiteral("kept-key");
        bool stored = false;
        QVERIFY(saveMaps(stored));
        QVERIFY(LoadSettings(IniFilePath));
        QVERIFY(loadKeys());
        QCOMPARE(StaticMapsKeys[1], QString("kept-key"));
        QVERIFY(LoadSettings(IniFilePath));
        QCOMPARE(StaticMapsKeys[1], QString("kept-key"));
        QVERIFY(saveMaps(stored));
        StaticMapsKeys = {};
        QVERIFY(loadKeys());
        QCOMPARE(StaticMapsKeys[1], QString("kept-key"));
    }
};

QTEST_GUILESS_MAIN(TestMapsKeys)
#include "tstx_MapsKeys.moc"
