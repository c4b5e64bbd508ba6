// SPDX-License-Identifier: GPL-3.0-or-later
// Report columns: the default header, folder columns, and the stored column order.
#include "common/QuillbarrowSetting.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVSyncs.h"

#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

using namespace qb;

// Each test gets a new manager with a new header. Column numbers here are logical indexes, which
// stay with a column for good; dragging changes only its visual index, the place where it is
// shown.
class tst_clsColumnHeaders : public QObject
{
    Q_OBJECT

    std::unique_ptr<TfrmLVSyncsManager> m;
    // Both helpers ask the current manager each time, since init() replaces it for every test and
    // a kept pointer would dangle.
    TQBColumnHeader *cols() { return m->QBColumnHeaders(); }
    QHeaderView *header() { return m->ReportHeader(); }

private slots:
    // The three settings are globals, so they are set anew for each test, and before the manager
    // is built, because its default header follows them: columns 5 and 7 are hidden, 6 is shown.
    void init()
    {
        ShowColumnLastAccDate = false;
        ShowColumnCreationDate = true;
        ShowColumnAttributes = false;
        m = std::make_unique<TfrmLVSyncsManager>();
        m->resize(900, 400);
        m->SetViewMode(vmReport);
        m->show();
        QVERIFY(QTest::qWaitForWindowExposed(m.get()));
    }

    void cleanup() { m.reset(); }

    void defaultHeader()
    {
        QVERIFY(cols()->IsDefaultColumns);
        QCOMPARE(header()->count(), 8);
        QCOMPARE(cols()->Count(), 8);
        // The online-status column has an internal title, but its header cell must stay empty.
        QCOMPARE(cols()->ColDefaultTitleText.value(1), QStringLiteral("QBOnlineStatus"));
        QCOMPARE(m->VirtualTree->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QVERIFY(m->VirtualTree->model()->headerData(1, Qt::Horizontal).toString().isEmpty());
        // Hidden: the online status (no cloud folders), last access and attributes (settings).
        QVERIFY(header()->isSectionHidden(1));
        QVERIFY(header()->isSectionHidden(5));
        QVERIFY(!header()->isSectionHidden(6));
        QVERIFY(header()->isSectionHidden(7));
        QCOMPARE(header()->sectionResizeMode(1), QHeaderView::Fixed);
        // The column has to be shown before its width is read, since a hidden section reports a
        // size of 0.
        cols()->SetIsOnlineStorageFolder(true);
        QCOMPARE(header()->sectionSize(1), 26);
        cols()->SetIsOnlineStorageFolder(false);
        QCOMPARE(cols()->ColumnItem(2)->Alignment, Qt::AlignRight);
        QCOMPARE(cols()->ColumnItem(4)->Flag, ColumnFlagDate);
    }

    void defaultHeaderTwiceKeepsUserLayout()
    {
        header()->resizeSection(3, 222);
        // moveSection() takes visual places, so the logical number is translated first. Moving
        // column 2 to place 4 turns "01234567" into "01342567".
        header()->moveSection(header()->visualIndex(2), 4);
        QCOMPARE(cols()->ColDefaultTitleSizes[3], 222);
        const QString order = cols()->GetColumnsArrayAsString();
        // The second call meets a header that the first has just been through; neither may add
        // columns again or reset what the user changed.
        cols()->InsertDefaultColumnHeaders();
        cols()->InsertDefaultColumnHeaders();
        QCOMPARE(header()->sectionSize(3), 222);
        QCOMPARE(cols()->GetColumnsArrayAsString(), order);
        QCOMPARE(header()->visualIndex(2), 4);
    }

    // A language change rebuilds the header with the new titles, widths and order kept.
    void languageChangeRebuilds()
    {
        header()->resizeSection(3, 180);
        header()->moveSection(header()->visualIndex(3), 1);
        const QString order = cols()->GetColumnsArrayAsString();
        cols()->SetDefaultColumnsTitles();
        // Plays the part of a translated title. It is set after the default titles are filled in,
        // and the change flag is raised before the header is inserted again.
        cols()->ColDefaultTitleText[0] = QStringLiteral("Nom");
        cols()->IsDefaultColumnChanged = true;
        cols()->InsertDefaultColumnHeaders();
        QCOMPARE(m->VirtualTree->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));
        QCOMPARE(header()->sectionSize(3), 180);
        QCOMPARE(cols()->GetColumnsArrayAsString(), order);
    }

    // The digit at place p is the logical number of the column shown there. With column 2 dragged
    // to place 1, the text becomes "02134567".
    void orderText()
    {
        QCOMPARE(cols()->GetColumnsArrayAsString(), QStringLiteral("01234567"));
        // The size column dragged before the online-status column.
        header()->moveSection(header()->visualIndex(2), 1);
        QVERIFY(cols()->GetColumnsArrayAsString().startsWith(QStringLiteral("021")));
        cols()->SetColumnsArrayFromString(QStringLiteral("01234567"));
        QCOMPARE(header()->visualIndex(2), 2);
        cols()->SetColumnsArrayFromString(QStringLiteral("03124567"));
        QCOMPARE(header()->logicalIndex(1), 3);
        QCOMPARE(cols()->GetColumnsArrayAsString(), QStringLiteral("03124567"));
    }

    // Whatever is stored, the result must hold each column from 0 to 7 exactly once. A place
    // without a usable digit gets its own number if that is free: in "00234567" the second 0 is a
    // repeat, so place 1 gets column 1.
    void storedOrderRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unmoved") << "01234567"
                                 << "01234567";
        QTest::newRow("moved") << "02134567"
                               << "02134567";
        QTest::newRow("empty") << ""
                               << "01234567";
        QTest::newRow("short") << "021"
                               << "02134567";
        QTest::newRow("repeated digit") << "00234567"
                                        << "01234567";
        // Place 0 takes column 2 and place 1 falls back to 1. At place 2 its own number is already
        // used, so it gets the free 0; the rest keep their own numbers.
        QTest::newRow("repeat takes a free column") << "22222222"
                                                    << "21034567";
        QTest::newRow("other characters") << "0x2y4567"
                                          << "01234567";
        // 9 and 8 are no columns, so places 0 and 1 get 0 and 1. The digits from 7 down to 2 are
        // valid and stay where they are.
        QTest::newRow("digits past seven") << "98765432"
                                           << "01765432";
        // Only the first eight characters count.
        QTest::newRow("too long") << "012345670123"
                                  << "01234567";
        QTest::newRow("reversed") << "76543210"
                                  << "76543210";
    }

    void storedOrderRules()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const auto order = TQBColumnHeader::ColumnOrderFromString(stored);
        QString text;
        for (int c : order)
            text += QString::number(c);
        QCOMPARE(text, expected);
    }

    // Column 1 is part of the default header all along; the switch only shows or hides it, and a
    // width set by hand on another column must survive that.
    void onlineStatusShownWithoutRebuild()
    {
        header()->resizeSection(0, 333);
        cols()->SetIsOnlineStorageFolder(true);
        QVERIFY(!header()->isSectionHidden(1));
        cols()->SetIsOnlineStorageFolder(false);
        QVERIFY(header()->isSectionHidden(1));
        QCOMPARE(header()->sectionSize(0), 333);
    }

    void folderColumns()
    {
        QList<TFolderColumnInfo> folder = {
            {QStringLiteral("Name"), Qt::AlignLeft, 0x1 | ColumnStateOnByDefault, 30},
            {QStringLiteral("Original location"), Qt::AlignLeft, 0x1 | ColumnStateOnByDefault, 40},
            {QStringLiteral("Secret"), Qt::AlignLeft, 0x1, 10}, // not on by default: not listed
            {QStringLiteral("Size"), Qt::AlignRight, 0x2 | ColumnStateOnByDefault | ColumnStateHidden, 10},
        };
        // Three of the four columns are on by default. GetColumnsTitles() only gathers them; the
        // header changes with ApplyColumnTitles().
        QCOMPARE(cols()->GetColumnsTitles(folder), 3);
        // The place in the list and the folder's own column number differ once a column is left
        // out: "Size" is third in the list but number 3, counted from 0, in the folder.
        QCOMPARE(cols()->ColumnItem(2)->Index, 3);
        // The name column takes the width kept for the default header, not the 30 given by the
        // folder.
        QCOMPARE(cols()->ColumnItem(0)->Width, cols()->ColDefaultTitleSizes[0]);
        cols()->ApplyColumnTitles(true);
        QVERIFY(!cols()->IsDefaultColumns);
        QCOMPARE(header()->count(), 3);
        QCOMPARE(m->VirtualTree->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Original location"));
        QVERIFY(header()->isSectionHidden(2)); // hidden by default: added, not shown
        QVERIFY(!header()->isSectionHidden(1));

        // -1 stands for a folder that offers no columns, as distinct from a count.
        QCOMPARE(cols()->GetColumnsTitles(QList<TFolderColumnInfo>{}), -1);
        // A folder without detail columns: none read.
        QCOMPARE(cols()->GetColumnsTitles(IShellFolder(), PIDL()), -1);
    }
};

// The tests show real widgets, so they need a full application object and a display platform.
QTEST_MAIN(tst_clsColumnHeaders)
#include "tst_clsColumnHeaders.moc"
