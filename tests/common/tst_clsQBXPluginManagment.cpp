// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail plug-ins loaded for real: valid ones, broken ones, lookup order and the ini list.
#include "common/clsQBXPluginManagment.h"
#include "platform/IniDocument.h"

#include <QFile>
#include <QTest>

using namespace qb;

// The path is put together without looking at the disk, so plugin("absent") yields a name ending
// in /qbxtest/absent.so for the "missing file" row.
static QString plugin(const char *name)
{
    return QStringLiteral(QB_BIN_DIR "/qbxtest/") + QLatin1String(name) + QStringLiteral(".so");
}

class TestQBXPlugins : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loading_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << plugin("red") << true;
        QTest::newRow("no PluginName") << plugin("noname") << false;
        QTest::newRow("no IsPluginForQB") << plugin("notplugin") << false;
        QTest::newRow("crashes while loading") << plugin("crash") << false;
        QTest::newRow("answers no") << plugin("refuses") << false;
        QTest::newRow("missing file") << plugin("absent") << false;
        QTest::newRow("not a library") << QStringLiteral(QB_TEST_DATA_DIR "/Lang/Broken.lng") << false;
    }
    void loading()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        TQBPluginManagment manager;
        // The return value and the list must agree: a rejected file answers false and leaves no
        // entry behind.
        QCOMPARE(manager.TestAndHandleQBX(path, {".dwg"}), valid);
        QCOMPARE(manager.QBPlugins.size(), size_t(valid ? 1 : 0));
        if (valid)
            QCOMPARE(manager.QBPlugins[0]->QBPIName, QString("red.so : Red drawer"));
    }

    void thumbnailsByExtension()
    {
        TQBPluginManagment manager;
        // Both plug-ins claim .dwg, in different case. Red is loaded first and so draws
        // drawing.dwg; x.XYZ can only go to blue.
        QVERIFY(manager.TestAndHandleQBX(plugin("red"), {".DWG", ".abc"}));
        QVERIFY(manager.TestAndHandleQBX(plugin("blue"), {".dwg", ".xyz"}));
        // The image starts white, so a red pixel at (7, 5), the last one of 8 by 6, shows that the
        // plug-in painted as far as the corner.
        QImage thumb(8, 6, QImage::Format_RGB32);
        thumb.fill(Qt::white);
        // Case-insensitive lookup; the first plug-in loaded for an extension is the only one asked.
        QVERIFY(manager.GiveMeThumbForThisFile("/d/drawing.dwg", thumb));
        QCOMPARE(thumb.size(), QSize(8, 6));
        QCOMPARE(thumb.pixelColor(7, 5), QColor(Qt::red));
        QVERIFY(manager.GiveMeThumbForThisFile("/d/x.XYZ", thumb));
        QCOMPARE(thumb.pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(!manager.GiveMeThumbForThisFile("/d/empty.dwg", thumb));
        QVERIFY(!manager.GiveMeThumbForThisFile("/d/throw.dwg", thumb)); // an exception counts as nothing
        QVERIFY(!manager.GiveMeThumbForThisFile("/d/other.png", thumb));
        QVERIFY(!manager.GiveMeThumbForThisFile("/d/noext", thumb));
    }

    void listFromSettings()
    {
        IniDocument ini;
        // Only red.so is expected to survive: "dxf" gains its missing dot, the path leading out of
        // the folder with "../" is not taken though blue.so itself loads elsewhere in this class,
        // and crash.so fails.
        ini.parse("[PluginsQBX]\nPIPlugin001=red.so\nPIAssoc001=.dwg;dxf\n"
                  "PIPlugin002=../qbxtest/blue.so\nPIAssoc002=.xyz\n"
                  "PIPlugin003=crash.so\nPIAssoc003=.abc\n");
        auto manager = LoadQBXPlugins(ini, QStringLiteral(QB_BIN_DIR "/qbxtest"));
        QCOMPARE(manager->QBPlugins.size(), size_t(1));
        QCOMPARE(manager->QBPlugins[0]->Extensions, QStringList({".dwg", ".dxf"}));
        // Loading only returns a manager. It becomes the shared one when moved into
        // setQBPluginManager(), and nullptr clears it again, so no later test finds it set.
        QVERIFY(!QBPluginManager());
        setQBPluginManager(std::move(manager));
        QVERIFY(QBPluginManager());
        setQBPluginManager(nullptr);
        QVERIFY(!QBPluginManager());
    }
};

// QImage needs no GUI application, so the core one is enough here.
QTEST_GUILESS_MAIN(TestQBXPlugins)
#include "tst_clsQBXPluginManagment.moc"
