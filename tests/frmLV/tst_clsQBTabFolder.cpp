// SPDX-License-Identifier: GPL-3.0-or-later
// Folder tabs on real folders: the wrapping tab row, locked tabs, closing, and the settings
// section written and read back (also damaged sections).
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBTabFolder.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "platform/ShellFolder.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace
{

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

// A tab row in a shown window, with its tab folder.
struct Tabs {
    QWidget window;
    TQBTabRow *row = nullptr;
    std::unique_ptr<TTabFolder> folder;
    Tabs()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        row = new TQBTabRow(&window);
        layout->addWidget(row);
        layout->addStretch();
        folder = std::make_unique<TTabFolder>(row);
        window.resize(400, 300);
        window.show();
    }
    int add(const PIDL &pidl, bool background = false)
    {
        return folder->SetTabInfos(-1, pidl, QString(), QString(), QString(), 0, 0, true, 3, false, true,
                                   background, -1);
    }
};

} // namespace

class tst_clsQBTabFolder : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_root;

    QString makeDir(const QString &name)
    {
        const QString path = m_root + QLatin1Char('/') + name;
        ::mkdir(fileNameToBytes(path).constData(), 0755);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_root = m_tmp.path();
        InitShellGlobals();
        makeDir(QStringLiteral("alpha"));
        makeDir(QStringLiteral("beta & gamma"));
        makeDir(QStringLiteral("delta"));
        const int fd = openPath(m_root + QStringLiteral("/pack.zip"), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    void rowWrapsAndGetsRoom()
    {
        Tabs tabs;
        for (int i = 0; i < 12; ++i)
            tabs.add(pidlOf(makeDir(QStringLiteral("wrap folder %1").arg(i))));
        QCOMPARE(tabs.row->shrinkMode(), TQBTabRow::ShrinkMode::Wrap);
        QTRY_VERIFY_WITH_TIMEOUT(tabs.row->rowCount() > 1, 20000);
        // The layout gives the row the height of all its rows, and every tab is shown.
        QTRY_COMPARE_WITH_TIMEOUT(tabs.row->height(), tabs.row->heightForWidth(tabs.row->width()), 20000);
        for (int i = 0; i < 12; ++i) {
            QVERIFY(!tabs.row->tabRect(i).isEmpty());
            QVERIFY(tabs.row->rect().contains(tabs.row->tabRect(i)));
        }
        // With two tabs or more, close buttons; a press on one only raises the event.
        QVERIFY(tabs.row->closeButtons());
        int asked = -1;
        tabs.folder->OnTabCloseButtonClicked = [&](QObject *, int index, bool &) { asked = index; };
        QTest::mouseClick(tabs.row, Qt::LeftButton, {}, tabs.row->closeButtonRect(4).center());
        QCOMPARE(asked, 4);
        QCOMPARE(tabs.folder->Count(), 12);
        // A click on a tab chooses it.
        QTest::mouseClick(tabs.row, Qt::LeftButton, {}, tabs.row->tabRect(7).topLeft() + QPoint(5, 5));
        QCOMPARE(tabs.row->currentIndex(), 7);

        // One row with a chevron: the tabs that do not fit are hidden behind it.
        tabs.folder->SetTabAutoFit(false);
        tabs.row->setShrinkMode(TQBTabRow::ShrinkMode::Chevron);
        QCOMPARE(tabs.row->rowCount(), 1);
        QVERIFY(tabs.row->chevronButton()->isVisible());
        QVERIFY(tabs.row->tabRect(11).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(tabs.row->height(), tabs.row->heightForWidth(tabs.row->width()), 20000);

        // Down to one tab: no close buttons.
        for (int i = tabs.folder->Count() - 1; i > 0; --i)
            tabs.folder->TabFolderDelete(i, -1);
        QVERIFY(!tabs.row->closeButtons());
    }

    void captionsAndHints()
    {
        Tabs tabs;
        const int a = tabs.add(pidlOf(m_root + QStringLiteral("/beta & gamma")));
        QCOMPARE(tabs.row->tabCaption(a), QStringLiteral("beta && gamma"));
        QCOMPARE(tabs.folder->GetHint(a), QStringLiteral("beta & gamma - %1/beta & gamma").arg(m_root));
        // FTP without alias: scheme and host, never the password.
        const int f = tabs.folder->SetTabInfos(-1, PIDL(), QStringLiteral("ftp://joe:secret@example.org/pub/x"),
                                               {}, {}, 0, 0, true, 3, false, true, true, -1);
        QCOMPARE(tabs.row->tabCaption(f), QStringLiteral("ftp://joe@example.org"));
        QVERIFY(!tabs.folder->GetHint(f).contains(QLatin1String("secret")));
    }

    void lockedTabOpensNewTab()
    {
        Tabs tabs;
        const PIDL alpha = pidlOf(m_root + QStringLiteral("/alpha"));
        const PIDL delta = pidlOf(m_root + QStringLiteral("/delta"));
        tabs.add(alpha);
        QCOMPARE(tabs.folder->CurrentUsedByClient(), 0);
        tabs.folder->SetTabUnderPopup(0);
        tabs.folder->ToggleLockPageClick(nullptr);
        QVERIFY(tabs.folder->Item(0)->Lock);
        QCOMPARE(tabs.row->tabImage(0), TTabFolder::LockImageIndex);
        QCOMPARE(tabs.folder->TabUnderPopup(), -1);

        // The pane stores its new folder in the active (locked) tab.
        const int index = tabs.folder->SetTabInfos(0, delta, {}, QStringLiteral("x"), {}, 2, 40, false, 1, true,
                                                   false, true, -1);
        QCOMPARE(index, 1);
        QCOMPARE(tabs.folder->Count(), 2);
        QCOMPARE(tabs.folder->CurrentUsedByClient(), 1);
        QCOMPARE(tabs.row->currentIndex(), 1);
        QCOMPARE(tabs.folder->Item(0)->FullPIDL, alpha);
        QCOMPARE(tabs.row->tabCaption(0), QStringLiteral("alpha"));
        QCOMPARE(tabs.folder->Item(0)->SortColIndex, 2); // the view state moved with the pane
        QCOMPARE(tabs.folder->Item(1)->FullPIDL, delta);
        QCOMPARE(tabs.row->tabCaption(1), QStringLiteral("delta"));
        QCOMPARE(tabs.row->tabImage(1), -1);
    }

    void closing()
    {
        Tabs tabs;
        for (const char *name : {"alpha", "delta", "beta & gamma", "alpha"})
            tabs.add(pidlOf(m_root + QLatin1Char('/') + QLatin1String(name)));
        tabs.folder->TabFolderChoose(1); // most recently used: 1, then 3
        tabs.folder->TabFolderChoose(3);
        QSignalSpy changes(tabs.row, &TQBTabRow::currentChanged);
        int handlerCalls = 0;
        tabs.folder->OnChange = [&](int) { ++handlerCalls; };

        // Closing the active tab picks the most recently used of the others.
        tabs.folder->TabFolderDelete(3, -1);
        QCOMPARE(tabs.folder->CurrentUsedByClient(), 1);
        // Closing another tab keeps the active one, shifted.
        tabs.folder->TabFolderDelete(0, tabs.folder->CurrentUsedByClient());
        QCOMPARE(tabs.folder->CurrentUsedByClient(), 0);
        QCOMPARE(tabs.folder->Item(0)->FullPIDL, pidlOf(m_root + QStringLiteral("/delta")));
        QCOMPARE(tabs.row->currentIndex(), 0);
        QVERIFY(handlerCalls <= changes.size());

        // Closing all unlocked tabs leaves one.
        tabs.add(pidlOf(m_root + QStringLiteral("/alpha")));
        tabs.folder->CloseAllUnlockedPageClick(nullptr);
        QCOMPARE(tabs.folder->Count(), 1);
        QCOMPARE(tabs.folder->Item(0)->FullPIDL, pidlOf(m_root + QStringLiteral("/delta")));
    }

    void saveAndLoad()
    {
        // A folder deep enough for its PIDL text to need several pieces.
        QString deep = m_root;
        for (int i = 0; i < 12; ++i) {
            deep += QStringLiteral("/long-folder-name-%1-").arg(i) + QString(40, QLatin1Char('x'));
            ::mkdir(fileNameToBytes(deep).constData(), 0755);
        }
        const PIDL deepPidl = pidlOf(deep);
        QVERIFY(PIDLToText(deepPidl).size() > 2 * PIDLTextPieceLength);

        IniDocument ini;
        {
            Tabs tabs;
            tabs.add(pidlOf(m_root + QStringLiteral("/alpha")));
            tabs.add(deepPidl);
            tabs.folder->SetTabInfos(-1, pidlOf(m_root + QStringLiteral("/pack.zip")),
                                     m_root + QStringLiteral("/pack.zip/inner"), {}, QStringLiteral("pack"), 1, 0,
                                     false, 4, true, true, true, -1);
            tabs.folder->SetTabInfos(-1, PIDL(), QStringLiteral("ftp://joe:secret@example.org/pub"), {}, {}, 0, 0,
                                     true, 3, false, true, true, -1);
            tabs.folder->SetTabUnderPopup(0);
            tabs.folder->ToggleLockPageClick(nullptr);
            tabs.folder->TabFolderChoose(1);
            tabs.folder->WriteToIni(ini, QStringLiteral("TabFolder1"));
        }
        const QString s = QStringLiteral("TabFolder1");
        const QStringList keys = ini.keys(s);
        QStringList expected{"Visible", "TabAutoFit", "Count"};
        const int deepPieces = (PIDLToText(deepPidl).size() + PIDLTextPieceLength - 1) / PIDLTextPieceLength;
        for (int i = 0; i < 4; ++i) {
            if (i == 0)
                expected << "FullPIDL0-1";
            if (i == 1)
                for (int n = 1; n <= deepPieces; ++n)
                    expected << QStringLiteral("FullPIDL1-%1").arg(n);
            if (i == 2)
                expected << "FullPIDL2-1" << "Path2"; // an archive: its path too
            if (i == 3)
                expected << "Path3";
            for (const char *k : {"SortColIndex", "AscendingSort", "ViewStyle", "Lock", "Active", "ShowThumb", "Alias"})
                expected << QLatin1String(k) + QString::number(i);
        }
        QCOMPARE(keys, expected);
        QCOMPARE(ini.readString(s, "Path3"), QStringLiteral("ftp://joe@example.org/pub"));
        QCOMPARE(ini.readString(s, "Active1"), QStringLiteral("1"));
        QCOMPARE(ini.readString(s, "Active0"), QStringLiteral("0"));

        Tabs back;
        back.folder->LoadFromIni(ini, s);
        QCOMPARE(back.folder->Count(), 4);
        QCOMPARE(back.folder->Item(1)->FullPIDL, deepPidl);
        QCOMPARE(back.folder->CurrentUsedByClient(), 1);
        QCOMPARE(back.row->currentIndex(), 1);
        QVERIFY(back.folder->Item(0)->Lock);
        QCOMPARE(back.row->tabImage(0), TTabFolder::LockImageIndex);
        QCOMPARE(back.folder->Item(2)->ViewStyle, 4);
        QVERIFY(!back.folder->Item(2)->AscendingSort);
        QVERIFY(back.folder->Item(2)->ShowThumb);
        QCOMPARE(back.row->tabCaption(2), QStringLiteral("pack"));
        QCOMPARE(back.folder->Item(3)->Path, QStringLiteral("ftp://joe@example.org/pub"));
        QVERIFY(!back.folder->Item(3)->FullPIDL);
        QCOMPARE(back.row->shrinkMode(), TQBTabRow::ShrinkMode::Wrap);
    }

    void loadDamaged_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("active");
        const QString alpha = PIDLToText(pidlOf(m_root + QStringLiteral("/alpha")));
        const QString gone = PIDLToText(pidlOf(m_root + QStringLiteral("/alpha")).parent().appended(
            ItemIdList::KindFileSystem, QByteArray("no-such-folder")));
        QTest::newRow("empty") << QString() << 0 << -1;
        QTest::newRow("no active key: the last") << QStringLiteral("Count=2\nFullPIDL0-1=%1\nFullPIDL1-1=%1\n").arg(alpha)
                                               << 2 << 1;
        QTest::newRow("deleted folder kept") << QStringLiteral("Count=1\nFullPIDL0-1=%1\n").arg(gone) << 1 << 0;
        QTest::newRow("damaged PIDL, no path")
            << QStringLiteral("Count=2\nFullPIDL0-1=#7#0#3#97\nFullPIDL1-1=%1\n").arg(alpha) << 1 << 0;
        QTest::newRow("damaged PIDL, path") << QStringLiteral("Count=1\nFullPIDL0-1=#999#x\nPath0=/tmp\n") << 1 << 0;
        QTest::newRow("count past entries") << QStringLiteral("Count=50\nFullPIDL0-1=%1\n").arg(alpha) << 1 << 0;
        QTest::newRow("huge count") << QStringLiteral("Count=2147483647\nPath3=/tmp\n") << 1 << 0;
        QTest::newRow("negative count") << QStringLiteral("Count=-4\nPath0=/tmp\n") << 0 << -1;
        QTest::newRow("absurd view style")
            << QStringLiteral("Count=1\nFullPIDL0-1=%1\nViewStyle0=99999999999\nSortColIndex0=-7\n").arg(alpha) << 1 << 0;
    }

    void loadDamaged()
    {
        QFETCH(QString, section);
        QFETCH(int, tabs);
        QFETCH(int, active);
        IniDocument ini;
        ini.parse(("[TabFolder2]\n" + section).toUtf8());
        Tabs t;
        t.folder->LoadFromIni(ini, QStringLiteral("TabFolder2"));
        QCOMPARE(t.folder->Count(), tabs);
        QCOMPARE(t.folder->CurrentUsedByClient(), active);
        QCOMPARE(t.row->count(), tabs);
        for (int i = 0; i < tabs; ++i)
            QVERIFY(!t.row->tabCaption(i).isEmpty());
        if (QTest::currentDataTag() == QLatin1String("absurd view style"))
            QCOMPARE(t.folder->Item(0)->ViewStyle, 3); // out of range: the default
    }

    void saveToFile()
    {
        const QString path = m_root + QStringLiteral("/Quillbarrow.ini");
        {
            IniDocument ini;
            ini.writeString("Options", "Kept", "#4#0#65");
            ini.writeString("TabFolder1", "Stale", "x");
            QVERIFY(ini.saveAs(path));
        }
        Tabs tabs;
        tabs.add(pidlOf(m_root + QStringLiteral("/alpha")));
        QString error;
        QVERIFY2(tabs.folder->SaveToIni(path, QStringLiteral("TabFolder1"), &error), qPrintable(error));
        const IniDocument back(path);
        QCOMPARE(back.readString("Options", "Kept"), QStringLiteral("#4#0#65"));
        QVERIFY(!back.valueExists("TabFolder1", "Stale"));
        QCOMPARE(back.readInteger("TabFolder1", "Count", 0), 1);

        // A file that cannot be written is reported, not swallowed.
        QVERIFY(!tabs.folder->SaveToIni(m_root + QStringLiteral("/no-such-dir/Quillbarrow.ini"),
                                        QStringLiteral("TabFolder1"), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(tst_clsQBTabFolder)
#include "tst_clsQBTabFolder.moc"
