// The operation dialog: what OK checks, the kind and items it hands to the thread, the recent
// destinations, under the offscreen platform with real folders.
#include "common/RollPanel.h"
#include "common/libQBPIDLFcts.h"
#include "fileops/frmFileOperations.h"
#include "platform/IniDocument.h"
#include "tests/TestFiles.h"

#include <QComboBox>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace qb;

using qbtest::writeFile;

namespace {

} // namespace

class tst_frmFileOperations : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QStringList m_errors;

    std::unique_ptr<TformFileOp> dialog(TOperationBetweenFrames kind, const QStringList &paths, const QString &target)
    {
        auto form = std::make_unique<TformFileOp>();
        form->showError = [this](const QString &text) { m_errors << text; };
        form->OperationType = kind;
        form->PIDLTarget = target;
        form->IniFilePath = m_tmp.path() + "/settings.ini";
        for (const QString &p : paths)
            form->ListFOParams(form->AddFOToList(), p, false);
        form->show();
        return form;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + "/data"));
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
    }

    void init() { m_errors.clear(); }

    void okRunsTheCopyAndRemembersTheDestination()
    {
        writeFile(m_tmp.path() + "/s/a.txt", "a");
        writeFile(m_tmp.path() + "/s/b.txt", "b");
        QDir().mkpath(m_tmp.path() + "/d");
        auto form = dialog(opCopy, {m_tmp.path() + "/s/b.txt", m_tmp.path() + "/s/a.txt"}, m_tmp.path() + "/d");
        QCOMPARE(form->BEdDestination->currentText(), m_tmp.path() + "/d");
        QVERIFY(form->rbCopy->isChecked());
        form->btOKClick();
        QVERIFY(m_errors.isEmpty());
        QVERIFY(form->lastOperation()->EveryOpAreDone);
        QVERIFY(QFile::exists(m_tmp.path() + "/d/a.txt") && QFile::exists(m_tmp.path() + "/d/b.txt"));
        QCOMPARE(form->recentDestinations().value(0), m_tmp.path() + "/d");
        QCOMPARE(IniDocument(m_tmp.path() + "/settings.ini").readString("RecentDest", "Rec1"), m_tmp.path() + "/d");
    }

    void okRefusesWhatItCannotDo_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("currentDirectory");
        QTest::addColumn<bool>("itemExists");
        QTest::addColumn<QString>("error");
        QTest::newRow("no destination") << int(opCopy) << "" << "" << true << "The destination path has not been specified";
        QTest::newRow("relative without a source folder") << int(opCopy) << "sub" << "" << true
            << "The source path of the item is ambiguous\nTo avoid errors, please set the full destination path.";
        QTest::newRow("nothing allowed") << int(opLink) << "/tmp" << "" << false << "There is no file to handle in this operation";
    }

    void okRefusesWhatItCannotDo()
    {
        QFETCH(int, kind);
        QFETCH(QString, destination);
        QFETCH(QString, currentDirectory);
        QFETCH(bool, itemExists);
        const QString item = m_tmp.path() + (itemExists ? "/r/item.txt" : "/r/none.txt");
        if (itemExists)
            writeFile(item, "x");
        auto form = dialog(TOperationBetweenFrames(kind), {item}, {});
        form->CurrentDirectory = currentDirectory;
        form->BEdDestination->setEditText(destination);
        form->btOKClick();
        QFETCH(QString, error);
        QCOMPARE(m_errors, QStringList{error});
        QVERIFY(!form->lastOperation());
        QVERIFY(form->isVisible()); // left open for a correction
    }

    void deletionKindsAndTheWarning()
    {
        writeFile(m_tmp.path() + "/k/gone.txt", "x");
        auto form = dialog(opKill, {m_tmp.path() + "/k/gone.txt"}, {});
        QVERIFY(form->rbDeletion->isChecked() && form->rbDefinitely->isChecked());
        QVERIFY(form->lblWarning->isVisible());
        QVERIFY(!form->BEdDestination->isEnabled());
        form->rbToRecycleBin->setChecked(true);
        QCOMPARE(form->OperationType, opRecycle);
        QVERIFY(!form->lblWarning->isVisible());
        form->rbDefinitely->setChecked(true);
        const QStringList recentBefore = form->recentDestinations();
        form->btOKClick();
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!QFile::exists(m_tmp.path() + "/k/gone.txt"));
        QCOMPARE(form->recentDestinations(), recentBefore); // deletions have no destination to remember
    }

    void trashAsTargetMeansRecycle()
    {
        writeFile(m_tmp.path() + "/t/x.txt", "x");
        auto form = dialog(opMoveRename, {m_tmp.path() + "/t/x.txt"}, "::{645FF040-5081-101B-9F08-00AA002F954E}");
        QCOMPARE(form->OperationType, opRecycle);
        QVERIFY(form->rbDeletion->isChecked() && form->rbToRecycleBin->isChecked());
    }

    // The namespace hands the items and the target over as PIDLs; they become the paths the
    // engine uses, and the list shows each item's name and icon.
    void pidlItemsAndTargetRunTheOperation()
    {
        const QString item = m_tmp.path() + "/p/one.txt";
        writeFile(item, "1");
        QDir().mkpath(m_tmp.path() + "/pd");
        TformFileOp form;
        form.showError = [this](const QString &text) { m_errors << text; };
        form.IniFilePath = m_tmp.path() + "/settings.ini";
        form.OperationType = opCopy;
        form.setPIDLTarget(TryPathToPIDL(m_tmp.path() + "/pd"));
        form.ListFOParams(form.AddFOToList(), TryPathToPIDL(item), true);
        form.show();
        QCOMPARE(form.GetFO(0).FOFilePath, item);
        QCOMPARE(form.GetFO(0).FODisplayName, QString("one.txt"));
        QCOMPARE(form.BEdDestination->currentText(), m_tmp.path() + "/pd");
        QVERIFY(!form.VT->topLevelItem(0)->icon(0).isNull());
        form.btOKClick();
        QVERIFY(m_errors.isEmpty());
        QVERIFY(form.lastOperation()->EveryOpAreDone);
        QVERIFY(QFile::exists(m_tmp.path() + "/pd/one.txt"));
    }

    void threadTakesPIDLs()
    {
        const QString item = m_tmp.path() + "/q/two.txt";
        writeFile(item, "2");
        TtrdFileOperations op(true, false);
        op.setItemPIDLs({TryPathToPIDL(item), GetRecycleBinPIDL(), PIDL()});
        op.setDestPathPIDL(TryPathToPIDL(m_tmp.path()));
        QCOMPARE(op.ListPaths, QStringList{item});
        QCOMPARE(op.ListFullPIDLs, QStringList{"::{645FF040-5081-101B-9F08-00AA002F954E}"});
        QCOMPARE(op.DestPath, m_tmp.path());
        QCOMPARE(op.DestPathPIDL, m_tmp.path());
    }

    // The details roll in and out as the settings say, and the state is kept.
    void detailsPanelFollowsTheSetting()
    {
        const QString ini = m_tmp.path() + "/details.ini";
        {
            IniDocument doc(ini);
            doc.writeBool("FileOp", "DetailsVisible", false);
            doc.save();
        }
        TformFileOp form;
        form.IniFilePath = ini;
        form.show();
        QVERIFY(!form.ShowDetails);
        QCOMPARE(form.RollPanel1->RollState(), rsCollapsed);
        QVERIFY(!form.gbDetails->isVisible());
        form.RollPanel1->PanelButton()->click();
        QCOMPARE(form.RollPanel1->RollState(), rsExpanded);
        QVERIFY(form.ShowDetails && form.gbDetails->isVisible());
        form.reject();
        QVERIFY(IniDocument(ini).readBool("FileOp", "DetailsVisible", false));
    }

    void removeSelectedItems()
    {
        writeFile(m_tmp.path() + "/u/1.txt", "1");
        writeFile(m_tmp.path() + "/u/2.txt", "2");
        auto form = dialog(opCopy, {m_tmp.path() + "/u/1.txt", m_tmp.path() + "/u/2.txt"}, m_tmp.path());
        QVERIFY(!form->bbRemoveSelected->isEnabled());
        form->VT->topLevelItem(0)->setSelected(true);
        QVERIFY(form->bbRemoveSelected->isEnabled());
        form->bbRemoveSelected->click();
        QCOMPARE(form->count(), 1);
        QCOMPARE(form->GetFO(0).FOFilePath, m_tmp.path() + "/u/2.txt");
    }
};

QTEST_MAIN(tst_frmFileOperations)
#include "tst_frmFileOperations.moc"
