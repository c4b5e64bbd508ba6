// SPDX-License-Identifier: GPL-3.0-or-later
// One settings file, several windows: a save keeps the recent texts another window wrote
// meanwhile, and writes this window's own when it changed them.
#include "common/QuillbarrowSetting.h"
#include "platform/IniDocument.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

class tst_SettingsSharedFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recentTextsOfAnotherWindowStay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillbarrow.ini");
        {
            IniDocument seed(path);
            seed.writeString("Files", "FilterString", "*.txt");
            QVERIFY(seed.save());
        }
        QVERIFY(LoadSettings(path));
        {
            IniDocument other(path); // the compare window adds a mask and saves
            other.writeString("Files", "FilterString", "*.md%*.txt");
            QVERIFY(other.save());
        }
        QVERIFY(SaveSettings(path));
        QCOMPARE(IniDocument(path).readString("Files", "FilterString"), QString("*.md%*.txt"));
        // A mask added here is written.
        AddFilterStringMRU("*.cpp");
        QVERIFY(SaveSettings(path));
        QCOMPARE(IniDocument(path).readString("Files", "FilterString"), QString("*.cpp%*.txt"));
    }
};

QTEST_MAIN(tst_SettingsSharedFile)
#include "tst_SettingsSharedFile.moc"
