// SPDX-License-Identifier: GPL-3.0-or-later
// Version information: our own executables carry the program's version, other files none;
// the FileVersion split.
#include "common/CEVersionInfo.h"
#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Checks how a version string is cut into four parts and which files yield version information. A
// TCEVersionInfo is filled from a path by its constructor or again by GetInfo, and its part fields
// are expected to agree with SplitFileVersion. Files without information are expected to leave the
// fields empty instead of failing.
class TestCEVersionInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("two parts") << "5.1" << QStringList{"5", "1", "", ""};
        QTest::newRow("four parts") << "10.0.22621.1" << QStringList{"10", "0", "22621", "1"};
        // Only the first three dots cut, so the fourth part takes "15.3" whole.
        QTest::newRow("build keeps the rest") << "2.0.1.15.3" << QStringList{"2", "0", "1", "15.3"};
        QTest::newRow("commas keep their blanks") << "1, 2, 3, 4" << QStringList{"1", " 2", " 3", " 4"};
        // Commas separate only when there is no dot: "1,5.2" cuts at the dot and keeps "1,5" as
        // the major part.
        QTest::newRow("dots win over commas") << "1,5.2" << QStringList{"1,5", "2", "", ""};
        // Without a separator even the major part stays empty; the 7 is not taken over.
        QTest::newRow("no separator") << "7" << QStringList{"", "", "", ""};
        QTest::newRow("empty") << "" << QStringList{"", "", "", ""};
        QTest::newRow("trailing dot") << "3." << QStringList{"3", "", "", ""};
    }
    void split()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, parts);
        const TFileVersionParts p = SplitFileVersion(version);
        QCOMPARE((QStringList{p.MajorVersion, p.MinorVersion, p.Release, p.Build}), parts);
    }

    void runningExecutableCarriesTheVersion()
    {
        TCEVersionInfo info(QCoreApplication::applicationFilePath());
        QCOMPARE(info.FileVersion, QString(QB_VERSION));
        QCOMPARE(info.ProductVersion, QString(QB_VERSION));
        QCOMPARE(info.ProductName, QString("Quillbarrow"));
        QVERIFY(!info.FileDescription.isEmpty());
        // Expected parts come from the splitter, so a new program version needs no change here.
        const TFileVersionParts p = SplitFileVersion(QB_VERSION);
        QCOMPARE(info.MajorVersion, p.MajorVersion);
        QCOMPARE(info.Build, p.Build);
    }

    void programBesideAndOtherFiles()
    {
        QTemporaryDir dir;
        // Both files are empty, so it is name and folder that tell them apart, not content.
        for (const char *name : {"quillbarrow", "other"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        setAppDirOverride(dir.path());
        TCEVersionInfo own(dir.filePath("quillbarrow"));
        TCEVersionInfo other(dir.filePath("other"));
        TCEVersionInfo missing(dir.filePath("missing"));
        // Reset before the first check, because a failed QCOMPARE returns at once and would leave
        // the override set for later tests. The objects already hold what their constructors read.
        setAppDirOverride({});
        QCOMPARE(own.FileVersion, QString(QB_VERSION));
        for (const TCEVersionInfo *info : {&other, &missing}) {
            QVERIFY(info->FileVersion.isEmpty());
            QVERIFY(info->ProductName.isEmpty());
            QVERIFY(info->MajorVersion.isEmpty());
        }
        // Reusing an object must wipe the earlier file's values, the split parts included.
        own.GetInfo(dir.filePath("other"));
        QVERIFY(own.FileVersion.isEmpty());
        QVERIFY(own.MajorVersion.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCEVersionInfo)
#include "tst_CEVersionInfo.moc"
