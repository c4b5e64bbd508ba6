// SPDX-License-Identifier: GPL-3.0-or-later
// A pane that closes tells whoever closes it that its folder tabs could not be saved, rather
// than only writing it to the debug output; a save that works tells nothing.
#include "PaneHarness.h"

#include "common/QuillbarrowSetting.h"
#include "frmLV/frmLVGlue.h"
#include "tests/TestFiles.h"

#include <QTest>

using namespace qb;
using namespace qb::test;

class tst_FolderTabsNotSaved : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closingPaneTellsTabsNotSaved_data()
    {
        QTest::addColumn<bool>("savable");
        QTest::newRow("settings folder is a file") << false;
        QTest::newRow("settings folder is fine") << true;
    }

    void closingPaneTellsTabsNotSaved()
    {
        QFETCH(bool, savable);
        PaneHarness harness;
        auto *glue = new TPaneGlue(harness.pane);
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath(QStringLiteral("file")), "in the way");
        IniFilePath = savable ? dir.filePath(QStringLiteral("Quillbarrow.ini"))
                              : dir.filePath(QStringLiteral("file/Quillbarrow.ini"));
        auto restore = qScopeGuard([] { IniFilePath.clear(); });
        harness.pane->LVInit();
        QVERIFY(harness.open(harness.root));
        QVERIFY(glue->TabFolder());
        const QString error = harness.pane->LVClose();
        QCOMPARE(error.isEmpty(), savable);
        if (savable)
            QCOMPARE(IniDocument(IniFilePath).readInteger(QStringLiteral("TabFolder1"), QStringLiteral("Count"), 0), 1);
    }
};

QTEST_MAIN(tst_FolderTabsNotSaved)
#include "tst_FolderTabsNotSaved.moc"
