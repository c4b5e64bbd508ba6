// SPDX-License-Identifier: GPL-3.0-or-later
// The folder drop-down on its own: icon requests for the rows on screen, results applied only to
// the entry they were asked for, flushed with the list; plain entries; placement; painting.
#include "common/MPThreadManagerQB.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/FormSpComboVT.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"
#include "platform/StringOrder.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace qb;

namespace
{

int releasedRequests = 0;

// The locale without collation rules, as a desktop session under LANG=C.UTF-8 has it; set before
// the application reads the locale.
const bool cLocale = qputenv("LC_ALL", "C.UTF-8");

class CountedIconRequest : public TShellIconThreadRequest
{
public:
    ~CountedIconRequest() override { ++releasedRequests; }
};

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

// Delivers a result the way the manager does.
void deliver(TPopupComboVT &form, quint64 serial, const PIDL &pidl, int imageIndex, bool open)
{
    auto *r = new CountedIconRequest;
    r->ID = ThreadRequestShellIcon;
    r->PIDL = pidl;
    r->Item = reinterpret_cast<const void *>(quintptr(serial));
    r->ImageIndex = imageIndex;
    r->Open = open;
    r->RefCount = 1;
    TWMThreadRequest msg(WM_COMMONTHREADCALLBACK, ThreadRequestShellIcon, r);
    QApplication::sendEvent(&form, &msg);
}

} // namespace

class tst_FormSpComboVT : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_many; // 200 subfolders

private Q_SLOTS:
    void initTestCase();
    void iconRequestsForVisibleRowsFirst();
    void resultsOnlyForTheSameEntry();
    void iconsArriveFromTheWorker();
    void closedListTakesNoResult();
    void plainEntriesAndSeparators();
    void foldersInTheListsOrder();
    void positionKeptOnScreen();
    void hotRowIsPaintedLikeAMenu();
};

void tst_FormSpComboVT::initTestCase()
{
    InitShellGlobals();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    m_many = m_tmp.path() + "/many";
    QCOMPARE(::mkdir(fileNameToBytes(m_many).constData(), 0755), 0);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(
            ::mkdir(
                fileNameToBytes(m_many + QStringLiteral("/d%1").arg(i, 3, 10, QLatin1Char('0'))).constData(),
                0755),
            0);
}

void tst_FormSpComboVT::iconRequestsForVisibleRowsFirst()
{
    TPopupComboVT f;
    f.SetRootPIDL(pidlOf(m_many));
    QCOMPARE(f.ItemCount(), 200);
    f.setMaximumSize(300, 400);
    f.move(10, 10);
    f.Popup();
    const int perPage = f.VT()->viewport()->height() / f.RowHeight() + 1;
    QVERIFY(perPage < 40);
    // Two requests (closed and open icon) for each row on screen, none for the others yet.
    QCOMPARE(f.IconRequestsQueued(), 2 * (perPage + 1));
    QVERIFY(!f.Node(199).IconsRequested);
    f.VT()->verticalScrollBar()->setValue(f.VT()->verticalScrollBar()->maximum());
    QVERIFY(f.Node(199).IconsRequested);
    QVERIFY(!f.Node(100).IconsRequested); // never on screen, never asked for
    QVERIFY(f.IconRequestsQueued() <= 4 * (perPage + 1));
    f.CloseSilently();
}

void tst_FormSpComboVT::resultsOnlyForTheSameEntry()
{
    TPopupComboVT f;
    f.SetRootPIDL(pidlOf(m_many));
    const quint64 serial = f.Node(5).Serial;
    const PIDL pidl = f.Node(5).FullPIDL;
    const int icon = IconRegistry::HardDrive;
    releasedRequests = 0;

    deliver(f, serial, pidl.parent(), icon, false); // another PIDL under the same entry
    QCOMPARE(f.Node(5).ClosedImageIndex, int(IconRegistry::ClosedFolder));
    deliver(f, serial + 100000, pidl, icon, false); // an entry that is not listed
    QCOMPARE(f.IconResultsApplied(), 0);
    deliver(f, serial, pidl, icon, true);
    QCOMPARE(f.Node(5).OpenedImageIndex, icon);
    QCOMPARE(f.Node(5).ClosedImageIndex, int(IconRegistry::ClosedFolder));
    QCOMPARE(f.IconResultsApplied(), 1);

    // After a new listing the same PIDL is a new entry: the old request is not its own.
    f.SetRootPIDL(pidlOf(m_many));
    deliver(f, serial, pidl, icon, false);
    QCOMPARE(f.IconResultsApplied(), 1);
    QCOMPARE(releasedRequests, 4); // every result is released, used or not
}

void tst_FormSpComboVT::iconsArriveFromTheWorker()
{
    TPopupComboVT f;
    f.SetRootPIDL(pidlOf(m_many));
    f.setMaximumSize(300, 200);
    f.move(10, 10);
    f.Popup();
    QVERIFY(f.IconRequestsQueued() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.IconResultsApplied(), f.IconRequestsQueued(), 10000);
    QVERIFY(f.Node(0).ClosedImageIndex >= 0);
    f.CloseSilently();
}

void tst_FormSpComboVT::closedListTakesNoResult()
{
    TPopupComboVT f;
    f.SetRootPIDL(pidlOf(m_many));
    f.move(10, 10);
    f.Popup();
    QVERIFY(f.IconRequestsQueued() > 0);
    // Closed and emptied before the event loop ran: what was pending is dropped, and a result
    // that was under way finds no entry.
    f.CloseSilently();
    f.CleanAllItems();
    QTest::qWait(300);
    GetCommonThreadManager()->DispatchPending();
    QCOMPARE(f.IconResultsApplied(), 0);
}

void tst_FormSpComboVT::plainEntriesAndSeparators()
{
    TPopupComboVT f;
    f.SetItems({"one", "two"});
    f.AddItem("-", "", -1);
    f.AddItem("zero", "key0", IconRegistry::HomeFolder, 0);
    QCOMPARE(f.ItemCount(), 4);
    QCOMPARE(f.Node(0).DisplayName, QString("zero"));
    QCOMPARE(f.Node(0).Tag, QString("key0"));
    QCOMPARE(f.Node(0).ClosedImageIndex, int(IconRegistry::HomeFolder));
    QVERIFY(f.Node(3).IsSeparator);
    QCOMPARE(f.height(), 4 * f.RowHeight() + f.FrameExtent());
    f.SetItemIndex(2);
    QCOMPARE(f.ItemIndex(), 2);
    QCOMPARE(f.VT()->currentIndex().row(), 2);
    // A list of nothing is an error the caller sees.
    TPopupComboVT empty;
    const QString folder = m_tmp.path() + "/nothing";
    QCOMPARE(::mkdir(fileNameToBytes(folder).constData(), 0755), 0);
    QVERIFY_THROWS_EXCEPTION(EListError, empty.SetRootPIDL(pidlOf(folder)));
    QCOMPARE(QApplication::overrideCursor(), nullptr); // the hourglass is gone again
}

// The subfolders come in the order the pane's list gives their names (letter case aside, digits
// as numbers), also under a locale without collation rules, where a byte order puts "Apple"
// before "a".
void tst_FormSpComboVT::foldersInTheListsOrder()
{
    QVERIFY(cLocale);
    const QString folder = m_tmp.path() + "/order";
    const QStringList names{"b10", "Apple", "a", "b9", "Zed", "_x"};
    QCOMPARE(::mkdir(fileNameToBytes(folder).constData(), 0755), 0);
    for (const QString &name : names)
        QCOMPARE(::mkdir(fileNameToBytes(folder + u'/' + name).constData(), 0755), 0);
    TPopupComboVT f;
    f.SetRootPIDL(pidlOf(folder));
    QStringList shown;
    for (int i = 0; i < f.ItemCount(); ++i)
        shown << f.Node(i).DisplayName;
    QStringList listed = names;
    std::sort(listed.begin(), listed.end(), [](const QString &a, const QString &b) { return compareLogical(a, b) < 0; });
    QCOMPARE(shown, listed);
    QVERIFY2(shown.indexOf("a") < shown.indexOf("Apple") && shown.indexOf("b9") < shown.indexOf("b10"),
             qPrintable(shown.join(", ")));
}

void tst_FormSpComboVT::positionKeptOnScreen()
{
    TPopupComboVT f;
    f.SetItems({"a", "b", "c"});
    f.resize(150, 300);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    f.move(screen.right() - 50, screen.bottom() - 100);
    f.CorrectFormPosition(400);
    QCOMPARE(f.x(), 400 - 150);                 // no room on the right: beside the caller's left edge
    QCOMPARE(f.y(), screen.bottom() + 1 - 300); // raised to end at the screen's bottom
    f.move(-500, -500);
    f.CorrectFormPosition(0);
    QCOMPARE(f.pos(), screen.topLeft());
}

void tst_FormSpComboVT::hotRowIsPaintedLikeAMenu()
{
    TPopupComboVT f;
    f.SetItems({"first", "second", "third"});
    f.move(10, 10);
    f.Popup();
    f.SetItemIndex(1);
    const QImage image = f.grab().toImage();
    const QRect hot = f.VT()->visualRect(f.indexOf(1));
    const QRect cold = f.VT()->visualRect(f.indexOf(2));
    const QPoint offset = f.VT()->viewport()->mapTo(&f, QPoint(0, 0));
    const QColor hotColour = image.pixelColor(offset + QPoint(hot.right() - 3, hot.center().y()));
    const QColor coldColour = image.pixelColor(offset + QPoint(cold.right() - 3, cold.center().y()));
    QCOMPARE(coldColour, f.VT()->palette().color(QPalette::Window));
    QVERIFY(hotColour != coldColour);
    f.CloseSilently();
}

QTEST_MAIN(tst_FormSpComboVT)
#include "tst_FormSpComboVT.moc"
