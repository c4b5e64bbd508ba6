// SPDX-License-Identifier: GPL-3.0-or-later
// The breadcrumb bar on real folders and on a small path-listing model: crumbs from PIDLs and
// text paths (FTP, inside archives), clicks, arrows, drop-downs and edit mode.
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace
{

void makeDir(const QString &path)
{
    QVERIFY2(::mkdir(fileNameToBytes(path).constData(), 0755) == 0, qPrintable(path));
}

void makeFile(const QString &path)
{
    const int fd = openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, qPrintable(path));
    ::close(fd);
}

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

// A model that lists folders by path, as archive and FTP models do: "/" is its root.
class PathListingModel : public IFolderLister
{
public:
    QMap<QString, QStringList> folders; // "/dir/" -> subfolder names
    int enumerations = 0;
    bool EnumeratePIDL(const PIDL &, bool, bool, QList<PIDL> &) override { return false; }
    bool EnumeratePath(const QString &RootPath, bool, bool, bool, QStringList &ItemList) override
    {
        ++enumerations;
        for (const QString &name : folders.value(RootPath))
            ItemList.append(RootPath + name + QLatin1Char('/'));
        return true;
    }
    bool HasSubFolder(const QString &FullPath) override { return !folders.value(FullPath).isEmpty(); }
};

struct Choice {
    QString path;
    PIDL pidl;
    int count = 0;
};

// Clicks an arrow and waits for its drop-down (listed on a worker) or its beep; false when
// neither came.
[[nodiscard]] bool clickArrow(TQBCrumbBar &bar, int index)
{
    QSignalSpy beeps(&bar, &TCustomQBCrumbBar::beeped);
    bar.ClickArrow(index);
    return QTest::qWaitFor([&] { return bar.PopupComboVT()->isVisible() || !beeps.isEmpty(); }, 5000);
}

} // namespace

class tst_QBCrumbBar : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_root; // holds "a&b/c", "empty", "sub" with children

    void hook(TQBCrumbBar &bar, Choice &choice)
    {
        bar.OnNewPath = [&choice](const QString &path, const PIDL &pidl) {
            choice.path = path;
            choice.pidl = pidl;
            ++choice.count;
        };
    }

private Q_SLOTS:
    void initTestCase();
    void levelsOfAFolder();
    void samePIDLRebuildsOnce();
    void desktopAlwaysRebuilds();
    void ftpLocations_data();
    void ftpLocations();
    void ftpPasswordIsNotShown();
    void pathInsideAnArchive();
    void longArchivePathIsWhole();
    void pathWithNothingExistingLeavesBar();
    void clickingCrumbs();
    void arrowOfEmptyFolderBeeps();
    void arrowOfPathWithoutSubfoldersBeeps();
    void dropDownListsSortedWithHidden();
    void dropDownChoosesWithEnter();
    void dropDownEscapeRaisesNothing();
    void dropDownOfPathModel();
    void rootArrowListsDesktop();
    void dropDownAndPictureWhenFirstNeeded();
    void paneModelsServeThroughTheAdapter();
    void cascadeRightAndLeft();
    void cascadeOnEmptyFolderDropsArrow();
    void outsideClickClosesCascade();
    void mouseOnArrowOpensSubList();
    void editModeEscape();
    void editModeConfirm_data();
    void editModeConfirm();
    void longPathScrollsToLastCrumb();
    void namesThatAreNotUtf8();
    void contextPopupInScreenCoordinates();
};

void tst_QBCrumbBar::initTestCase()
{
    InitShellGlobals();
    QVERIFY(m_tmp.isValid());
    m_root = m_tmp.path();
    makeDir(m_root + "/a&b");
    makeDir(m_root + "/a&b/c");
    makeDir(m_root + "/empty");
    makeDir(m_root + "/sub");
    makeDir(m_root + "/sub/beta");
    makeDir(m_root + "/sub/Alpha");
    makeDir(m_root + "/sub/.hidden");
    makeDir(m_root + "/sub/gamma");
    makeDir(m_root + "/sub/gamma/inner");
    makeDir(m_root + "/sub/gamma/inner/deep");
    makeDir(m_root + "/sub/zeta-empty");
    makeFile(m_root + "/sub/file.txt");
    makeFile(m_root + "/arch.zip");
}

void tst_QBCrumbBar::levelsOfAFolder()
{
    TQBCrumbBar bar;
    const PIDL pidl = pidlOf(m_root + "/a&b/c");
    QVERIFY(!pidl.isNull());
    bar.SetPIDL(pidl);
    QCOMPARE(bar.Path(), m_root + "/a&b/c");
    // Every level has its own PIDL; the desktop itself is no level of a folder below it.
    QCOMPARE(bar.CrumbCount(), pidl.count());
    for (int i = 0; i < bar.CrumbCount(); ++i) {
        QCOMPARE(bar.CrumbPIDL(i), pidl.first(i + 1));
        QCOMPARE(bar.CrumbPath(i), GetPIDLParsingName(pidl.first(i + 1)));
    }
    const int last = bar.CrumbCount() - 1;
    QCOMPARE(bar.CrumbCaption(last), QString("c"));
    // "&" is shown as it is, never as a mnemonic.
    QCOMPARE(bar.CrumbCaption(last - 1), QString("a&b"));
    QCOMPARE(bar.CrumbNameItem(last - 1)->text(), QString("a&&b"));
    QCOMPARE(bar.objectName(), QString("QBCrumbBar"));
    QVERIFY(bar.findChild<QScrollArea *>("QBCrumb_ScrollWindow"));
    QVERIFY(bar.findChild<QWidget *>("QBCrumb_DynamicToolBar"));
}

void tst_QBCrumbBar::samePIDLRebuildsOnce()
{
    TQBCrumbBar bar;
    const PIDL pidl = pidlOf(m_root + "/sub");
    bar.SetPIDL(pidl);
    QPointer<QToolButton> first = bar.CrumbNameItem(0);
    bar.SetPIDL(pidl);
    QVERIFY(first); // not rebuilt
    bar.SetPIDL(pidlOf(m_root + "/empty"));
    QTRY_VERIFY_WITH_TIMEOUT(!first, 20000);
}

void tst_QBCrumbBar::desktopAlwaysRebuilds()
{
    TQBCrumbBar bar;
    bar.SetPIDL(PIDL::desktop());
    QCOMPARE(bar.CrumbCount(), 1);
    QPointer<QToolButton> first = bar.CrumbNameItem(0);
    bar.SetPIDL(PIDL::desktop());
    QTRY_VERIFY_WITH_TIMEOUT(!first, 20000);
    QCOMPARE(bar.CrumbCount(), 1);
    QVERIFY(bar.CrumbPIDL(0).isDesktop());
}

void tst_QBCrumbBar::ftpLocations_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("host") << "ftp://host/"
                          << "ftp://host" << QStringList{"ftp://host"} << QStringList{"/"};
    QTest::newRow("deep") << "ftp://host/dir/sub/"
                          << "ftp://host/dir/sub" << QStringList{"ftp://host", "dir", "sub"}
                          << QStringList{"/", "/dir/", "/dir/sub/"};
    QTest::newRow("ftps") << "FTPS://h:2121/x"
                          << "FTPS://h:2121/x" << QStringList{"FTPS://h:2121", "x"}
                          << QStringList{"/", "/x/"};
}

void tst_QBCrumbBar::ftpLocations()
{
    QFETCH(QString, value);
    QFETCH(QString, path);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, paths);
    TQBCrumbBar bar;
    PathListingModel model;
    bar.ModelToUseToEnum = &model;
    bar.SetPath(value);
    QCOMPARE(bar.Path(), path);
    QVERIFY(bar.PIDL().isNull());
    QCOMPARE(bar.CrumbCount(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(bar.CrumbCaption(i), captions.at(i));
        QCOMPARE(bar.CrumbPath(i), paths.at(i));
        QVERIFY(bar.CrumbPIDL(i).isNull());
        QCOMPARE(bar.CrumbModel(i), &model);
    }
    // Typing in a server's path completes nothing from the local disk ("/ro" is no "/root").
    bar.SetEditing(true);
    QVERIFY(!bar.EditCrumb()->completer());
    bar.SetEditing(false);
    bar.SetPath(m_root);
    bar.SetEditing(true);
    QVERIFY(bar.EditCrumb()->completer());
}

void tst_QBCrumbBar::ftpPasswordIsNotShown()
{
    TQBCrumbBar bar;
    bar.SetPath("ftp://joe:s3cret@host/pub");
    QCOMPARE(bar.CrumbCaption(0), QString("ftp://joe@host"));
    QCOMPARE(bar.CrumbPath(1), QString("/pub/"));
}

void tst_QBCrumbBar::pathInsideAnArchive()
{
    // A local path that merely contains "ftp" is no FTP location.
    makeDir(m_root + "/ftp");
    makeFile(m_root + "/ftp/pack.zip");
    TQBCrumbBar bar;
    PathListingModel archive;
    TShellFolderLister shell;
    bar.ShellModel = &shell;
    bar.ModelToUseToEnum = &archive;
    const QString value = m_root + "/ftp/pack.zip/x/y";
    bar.SetPath(value);
    QCOMPARE(bar.Path(), value);
    QVERIFY(bar.PIDL().isNull());
    const PIDL folder = pidlOf(m_root + "/ftp");
    const int n = folder.count();
    QCOMPARE(bar.CrumbCount(), n + 3);
    QCOMPARE(bar.CrumbPIDL(n - 1), folder);
    QCOMPARE(bar.CrumbModel(n - 1), static_cast<IFolderLister *>(&shell)); // listed by the shell model
    QCOMPARE(bar.CrumbCaption(n), QString("pack.zip"));
    QCOMPARE(bar.CrumbPath(n), QString("/"));
    QCOMPARE(bar.CrumbPath(n + 1), QString("/x/"));
    QCOMPARE(bar.CrumbPath(n + 2), QString("/x/y/"));
    QCOMPARE(bar.CrumbModel(n + 2), static_cast<IFolderLister *>(&archive));
    QCOMPARE(bar.ModelToUseToEnum, static_cast<IFolderLister *>(&archive)); // restored
    ::unlink(fileNameToBytes(m_root + "/ftp/pack.zip").constData());
    ::rmdir(fileNameToBytes(m_root + "/ftp").constData());
}

void tst_QBCrumbBar::longArchivePathIsWhole()
{
    TQBCrumbBar bar;
    PathListingModel archive;
    bar.ModelToUseToEnum = &archive;
    QString inner;
    for (int i = 0; i < 40; ++i)
        inner += QStringLiteral("/folder-%1").arg(i, 2, 10, QLatin1Char('0'));
    const QString value = m_root + "/arch.zip" + inner;
    QVERIFY(inner.size() > 300);
    bar.SetPath(value);
    QCOMPARE(bar.CrumbCaption(bar.CrumbCount() - 1), QString("folder-39"));
    QCOMPARE(bar.CrumbPath(bar.CrumbCount() - 1), inner + "/");
}

void tst_QBCrumbBar::pathWithNothingExistingLeavesBar()
{
    TQBCrumbBar bar;
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    const int count = bar.CrumbCount();
    bar.SetPath("nowhere/at/all");
    bar.SetPath("   ");
    QCOMPARE(bar.CrumbCount(), count);
    QCOMPARE(bar.Path(), m_root + "/sub");
}

void tst_QBCrumbBar::clickingCrumbs()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPath("ftp://host/dir/sub");
    QTest::mouseClick(bar.CrumbNameItem(1), Qt::LeftButton);
    QCOMPARE(choice.count, 1);
    QCOMPARE(choice.path, QString("/dir/"));
    QVERIFY(choice.pidl.isNull());

    const PIDL pidl = pidlOf(m_root + "/a&b/c");
    bar.SetPIDL(pidl);
    QTest::mouseClick(bar.CrumbNameItem(bar.CrumbCount() - 2), Qt::LeftButton);
    QCOMPARE(choice.count, 2);
    QCOMPARE(choice.pidl, pidl.parent());
    QCOMPARE(choice.path, m_root + "/a&b");

    bar.ReturnPIDLInNewPathEvent = false;
    bar.ClickCrumb(bar.CrumbCount() - 1);
    QVERIFY(choice.pidl.isNull());
    QCOMPARE(choice.path, m_root + "/a&b/c");
}

void tst_QBCrumbBar::arrowOfEmptyFolderBeeps()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/empty"));
    QSignalSpy beeps(&bar, &TCustomQBCrumbBar::beeped);
    QTest::mouseClick(bar.CrumbArrowItem(bar.CrumbCount() - 1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(beeps.size(), 1, 5000);
    QVERIFY(!bar.PopupComboVT()->isVisible());
    QVERIFY(!bar.CrumbArrowItem(bar.CrumbCount() - 1)->isChecked());
    QCOMPARE(choice.count, 0);
}

void tst_QBCrumbBar::arrowOfPathWithoutSubfoldersBeeps()
{
    TQBCrumbBar bar;
    PathListingModel model;
    model.folders["/"] = {"dir"};
    bar.ModelToUseToEnum = &model;
    bar.show();
    bar.SetPath("ftp://host/dir");
    QSignalSpy beeps(&bar, &TCustomQBCrumbBar::beeped);
    QVERIFY(clickArrow(bar, 1));
    QCOMPARE(beeps.size(), 1);
    QCOMPARE(model.enumerations, 0); // asked HasSubFolder, listed nothing
    QVERIFY(clickArrow(bar, 0));
    QCOMPARE(beeps.size(), 1);
    QVERIFY(bar.PopupComboVT()->isVisible());
    QCOMPARE(bar.PopupComboVT()->ItemCount(), 1);
    QCOMPARE(bar.PopupComboVT()->Node(0).FullPath, QString("/dir/"));
    QCOMPARE(bar.PopupedItem(), bar.CrumbArrowItem(0));
    QVERIFY(bar.CrumbArrowItem(0)->isChecked());
    bar.PopupComboVT()->CloseSilently();
}

void tst_QBCrumbBar::dropDownListsSortedWithHidden()
{
    TQBCrumbBar bar;
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub/gamma"));
    // The arrow after "sub" lists sub's folders: hidden ones too, files never, sorted without case.
    QVERIFY(clickArrow(bar, bar.CrumbCount() - 2));
    TPopupComboVT *f = bar.PopupComboVT();
    QVERIFY(f->isVisible());
    QStringList names;
    for (int i = 0; i < f->ItemCount(); ++i)
        names << f->Node(i).DisplayName;
    QCOMPARE(names, (QStringList{".hidden", "Alpha", "beta", "gamma", "zeta-empty"}));
    QVERIFY(f->Node(0).IsGhosted);
    // The folder shown and its ancestors are bold.
    QCOMPARE(f->BoldedNode(), 3);
    QVERIFY(!f->Node(2).Bolded);
    QVERIFY(f->IsPIDLEnum());
    QVERIFY(!f->VT()->isColumnHidden(1));
    QCOMPARE(f->VT()->objectName(), QString("VT"));
    // The arrow column lies inside the list, at its right edge.
    QTRY_COMPARE_WITH_TIMEOUT(f->VT()->columnWidth(0) + f->VT()->columnWidth(1), f->VT()->viewport()->width(), 20000);
    QCOMPARE(f->VT()->columnWidth(1), TPopupComboVT::ArrowColumnWidth);
    // Sized to its entries within the limits.
    QVERIFY(f->width() >= TCustomQBCrumbBar::PopupMinWidth &&
            f->width() <= TCustomQBCrumbBar::DefaultPopupMaxWidth);
    QVERIFY(f->height() <= TCustomQBCrumbBar::DefaultPopupMaxHeight);
    QVERIFY(f->height() >= 5 * f->RowHeight());
    f->CloseSilently();
}

void tst_QBCrumbBar::dropDownChoosesWithEnter()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub/gamma"));
    QVERIFY(clickArrow(bar, bar.CrumbCount() - 2));
    TPopupComboVT *f = bar.PopupComboVT();
    QVERIFY(f->isVisible());
    QTest::keyClick(f->VT(), Qt::Key_Home);
    QTest::keyClick(f->VT(), Qt::Key_Down);
    QTest::keyClick(f->VT(), Qt::Key_Return);
    QCOMPARE(choice.count, 1);
    QCOMPARE(choice.pidl, pidlOf(m_root + "/sub/Alpha"));
    QCOMPARE(choice.path, m_root + "/sub/Alpha");
    QVERIFY(!f->isVisible());
    QCOMPARE(f->ItemCount(), 0);
    QVERIFY(!bar.PopupedItem());
    QVERIFY(!bar.CrumbArrowItem(bar.CrumbCount() - 2)->isChecked());
}

void tst_QBCrumbBar::dropDownEscapeRaisesNothing()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    QVERIFY(clickArrow(bar, bar.CrumbCount() - 1));
    TPopupComboVT *f = bar.PopupComboVT();
    QVERIFY(f->isVisible());
    QTest::keyClick(f->VT(), Qt::Key_Escape);
    QVERIFY(!f->isVisible());
    QCOMPARE(choice.count, 0);
}

void tst_QBCrumbBar::dropDownOfPathModel()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    PathListingModel model;
    model.folders["/"] = {"docs", "src"};
    model.folders["/src/"] = {"lib"};
    bar.ModelToUseToEnum = &model;
    bar.show();
    bar.SetPath("ftp://host/src");
    QVERIFY(clickArrow(bar, 0));
    TPopupComboVT *f = bar.PopupComboVT();
    QCOMPARE(f->ItemCount(), 2);
    QCOMPARE(f->Node(1).DisplayName, QString("src"));
    QVERIFY(f->Node(1).HasSubFolder);
    QVERIFY(!f->Node(0).HasSubFolder);
    // Right opens the model's sub-list; Enter there chooses its path.
    f->SetItemIndex(1);
    QTest::keyClick(f->VT(), Qt::Key_Right);
    QVERIFY(f->IsShowingSubMenu());
    TPopupComboVT *sub = f->SubForm();
    QVERIFY(sub && sub->isVisible());
    QCOMPARE(sub->ItemCount(), 1);
    sub->SetItemIndex(0);
    QTest::keyClick(sub->VT(), Qt::Key_Return);
    QCOMPARE(choice.count, 1);
    QCOMPARE(choice.path, QString("/src/lib/"));
    QVERIFY(choice.pidl.isNull());
    QVERIFY(!f->isVisible());
}

void tst_QBCrumbBar::rootArrowListsDesktop()
{
    TQBCrumbBar bar;
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    QVERIFY(clickArrow(bar, -1));
    TPopupComboVT *f = bar.PopupComboVT();
    QVERIFY(f->isVisible());
    QVERIFY(f->ItemCount() >= 3);
    QVERIFY(f->Node(0).FullPIDL.isDesktop());
    QVERIFY(f->Node(1).IsSeparator);
    QCOMPARE(f->Node(2).FullPIDL,
             ShellFolder::virtualFolderPIDL(ShellFolder::Place::Home)); // the shell's order
    QVERIFY(f->width() <= TCustomQBCrumbBar::DefaultRootPopupMaxWidth);
    // Enter on the separator chooses nothing.
    f->SetItemIndex(1);
    Choice choice;
    hook(bar, choice);
    QTest::keyClick(f->VT(), Qt::Key_Return);
    QCOMPARE(choice.count, 0);
    f->CloseSilently();
}

// A bar is made without its drop-down list, which its first arrow click makes; its folder's
// picture is the small system list's, whatever it showed before.
void tst_QBCrumbBar::dropDownAndPictureWhenFirstNeeded()
{
    TQBCrumbBar bar;
    bar.show();
    QVERIFY(!bar.findChild<TPopupComboVT *>());
    const PIDL sub = pidlOf(m_root + "/sub");
    bar.SetPIDL(sub);
    const QImage expected = GetSmallSystemImageList().Pixmap(bar.MainIconIndex()).toImage();
    QCOMPARE(bar.MainToolbarButton()->icon().pixmap(expected.size()).toImage().convertToFormat(expected.format()),
             expected);
    QVERIFY(!bar.findChild<TPopupComboVT *>());
    bar.ClickArrow(-1);
    QTRY_VERIFY_WITH_TIMEOUT(bar.findChild<TPopupComboVT *>() && bar.findChild<TPopupComboVT *>()->isVisible(),
                             5000);
    QCOMPARE(bar.findChild<TPopupComboVT *>(), bar.PopupComboVT());
    bar.PopupComboVT()->CloseSilently();
}

// A list model as the pane holds it: not a lister itself.
struct PaneModel {
    QStringList asked;
    bool EnumeratePIDL(const PIDL &, bool, bool, QList<PIDL> &) { return false; }
    bool EnumeratePath(const QString &root, bool, bool, bool, QStringList &out)
    {
        asked << root;
        out << root + "inner/";
        return true;
    }
    bool HasSubFolder(const QString &) { return true; }
};

void tst_QBCrumbBar::paneModelsServeThroughTheAdapter()
{
    PaneModel model;
    TModelFolderLister<PaneModel> lister(&model);
    TQBCrumbBar bar;
    bar.ModelToUseToEnum = &lister;
    bar.show();
    bar.SetPath("ftp://host/a");
    QVERIFY(clickArrow(bar, 1));
    QCOMPARE(model.asked, QStringList{"/a/"});
    QCOMPARE(bar.PopupComboVT()->Node(0).FullPath, QString("/a/inner/"));
    bar.PopupComboVT()->CloseSilently();
}

void tst_QBCrumbBar::cascadeRightAndLeft()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    QVERIFY(clickArrow(bar, bar.CrumbCount() - 1));
    TPopupComboVT *f = bar.PopupComboVT();
    f->SetItemIndex(3); // gamma
    QTest::keyClick(f->VT(), Qt::Key_Right);
    QTRY_VERIFY(f->SubForm() && f->SubForm()->isVisible()); // listed on a worker
    TPopupComboVT *sub = f->SubForm();
    QVERIFY(f->Node(3).Expanded);
    QCOMPARE(sub->Node(0).DisplayName, QString("inner"));
    // The sub-list opens beside its entry, overlapping by 4 pixels, or to the left without room.
    const bool roomRight = f->x() + f->width() - 4 + sub->width() <= f->screen()->geometry().right() + 1;
    if (roomRight)
        QCOMPARE(sub->x(), f->x() + f->width() - 4);
    else
        QCOMPARE(sub->x(), qMax(f->screen()->geometry().left(), f->x() - sub->width()));
    sub->SetItemIndex(0);
    QTest::keyClick(sub->VT(), Qt::Key_Right);
    QTRY_VERIFY(sub->SubForm() && sub->SubForm()->isVisible());
    TPopupComboVT *sub2 = sub->SubForm();
    // Left closes only the last sub-list.
    QTest::keyClick(sub2->VT(), Qt::Key_Left);
    QVERIFY(!sub2->isVisible());
    QVERIFY(sub->isVisible());
    QVERIFY(f->isVisible());
    QVERIFY(!sub->IsShowingSubMenu());
    QTest::keyClick(sub->VT(), Qt::Key_Escape);
    QVERIFY(!sub->isVisible());
    QVERIFY(f->isVisible());
    QVERIFY(!f->Node(3).Expanded);
    QCOMPARE(choice.count, 0);
    QTest::keyClick(f->VT(), Qt::Key_Escape);
    QVERIFY(!f->isVisible());
}

void tst_QBCrumbBar::cascadeOnEmptyFolderDropsArrow()
{
    TQBCrumbBar bar;
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    QVERIFY(clickArrow(bar, bar.CrumbCount() - 1));
    TPopupComboVT *f = bar.PopupComboVT();
    QCOMPARE(f->Node(4).DisplayName, QString("zeta-empty"));
    QVERIFY(f->Node(4).HasSubFolder); // the shell says a folder may have subfolders
    QVERIFY(f->OpenSubList(4)); // asked; found empty on the worker
    QTRY_VERIFY(!f->Node(4).HasSubFolder);
    QVERIFY(!f->IsListingSubList());
    QVERIFY(!f->IsShowingSubMenu());
    QVERIFY(f->isVisible());
    f->CloseSilently();
}

void tst_QBCrumbBar::outsideClickClosesCascade()
{
    QWidget window;
    window.resize(700, 500);
    auto *bar = new TQBCrumbBar(&window);
    bar->setGeometry(0, 0, 700, bar->height());
    Choice choice;
    hook(*bar, choice);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bar->SetPIDL(pidlOf(m_root + "/sub"));
    QVERIFY(clickArrow(*bar, bar->CrumbCount() - 1));
    TPopupComboVT *f = bar->PopupComboVT();
    f->SetItemIndex(3);
    QVERIFY(f->OpenSubList(3));
    QTRY_VERIFY(f->SubForm() && f->SubForm()->isVisible());
    TPopupComboVT *sub = f->SubForm();
    // A click back into the first list closes only the sub-list.
    const QPoint inParent = f->mapToGlobal(QPoint(5, 5));
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->mapFromGlobal(inParent));
    QVERIFY(!sub->isVisible());
    QVERIFY(f->isVisible());
    QVERIFY(f->OpenSubList(3));
    QTRY_VERIFY(f->SubForm() && f->SubForm()->isVisible());
    sub = f->SubForm();
    // A click elsewhere closes everything and chooses nothing.
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->mapFromGlobal(window.mapToGlobal(QPoint(650, 450))));
    QVERIFY(!sub->isVisible());
    QVERIFY(!f->isVisible());
    QCOMPARE(choice.count, 0);
    QVERIFY(!bar->PopupedItem());
}

void tst_QBCrumbBar::mouseOnArrowOpensSubList()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    QVERIFY(clickArrow(bar, bar.CrumbCount() - 1));
    TPopupComboVT *f = bar.PopupComboVT();
    QTreeView *vt = f->VT();
    const QRect arrow = vt->visualRect(f->indexOf(3, 1));
    QVERIFY(arrow.width() > 0);
    // Hovering the arrow opens the sub-list after its delay.
    QTest::mouseMove(vt->viewport(), arrow.center());
    QVERIFY(f->Node(3).HotTrackedButton);
    QTRY_VERIFY_WITH_TIMEOUT(f->IsShowingSubMenu(), 2000);
    QCOMPARE(f->SubForm()->RootPIDL(), pidlOf(m_root + "/sub/gamma"));
    f->SubForm()->CloseSilently();
    QTest::keyClick(f->SubForm()->VT(), Qt::Key_Escape); // its close request returns to the parent
    QVERIFY(!f->IsShowingSubMenu());
    // A click on a name chooses it.
    const QRect name = vt->visualRect(f->indexOf(1, 0));
    QTest::mouseClick(vt->viewport(), Qt::LeftButton, {}, name.center());
    QCOMPARE(choice.count, 1);
    QCOMPARE(choice.pidl, pidlOf(m_root + "/sub/Alpha"));
}

void tst_QBCrumbBar::editModeEscape()
{
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    int begins = 0, ends = 0;
    bar.OnBeginEdit = [&](QObject *) { ++begins; };
    bar.OnEndEdit = [&](QObject *) { ++ends; };
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.SetPIDL(pidlOf(m_root + "/sub"));
    QTest::mouseClick(bar.MainToolbarButton(), Qt::LeftButton);
    QVERIFY(bar.Editing());
    QVERIFY(bar.EditCrumb()->isVisible());
    QVERIFY(bar.GoButton()->isVisible());
    QCOMPARE(bar.EditCrumb()->text(), m_root + "/sub");
    QCOMPARE(begins, 1);
    QTest::keyClicks(bar.EditCrumb(), "xyz");
    QTest::keyClick(bar.EditCrumb(), Qt::Key_Escape);
    QVERIFY(!bar.Editing());
    QVERIFY(!bar.EditCrumb()->isVisible());
    QCOMPARE(ends, 1);
    QCOMPARE(choice.count, 0);
    QCOMPARE(bar.Path(), m_root + "/sub");
    // A click on the empty part of the crumbs also enters edit mode.
    bar.resize(2000, bar.height());
    QTest::mouseClick(bar.ScrollWindow()->viewport(), Qt::LeftButton, {},
                      QPoint(bar.ScrollWindow()->viewport()->width() - 3, 3));
    QVERIFY(bar.Editing());
    bar.SetEditing(false);
    QCOMPARE(ends, 2);
}

void tst_QBCrumbBar::editModeConfirm_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withPIDL");
    const QString root = m_tmp.path();
    QTest::newRow("folder") << root + "/sub/beta" << root + "/sub/beta" << true;
    QTest::newRow("quoted") << "\"" + root + "/sub/beta\"" << root + "/sub/beta" << true;
    QTest::newRow("dots") << root + "/sub/beta/../Alpha" << root + "/sub/Alpha" << true;
    QTest::newRow("variable") << "$QB_CRUMB_TEST/sub" << root + "/sub" << true;
    QTest::newRow("archive") << root + "/arch.zip/x" << root + "/arch.zip/x" << false;
    QTest::newRow("ftp") << "ftp://host/pub"
                         << "ftp://host/pub" << false;
    QTest::newRow("missing") << "/no/such/place"
                             << "/no/such/place" << false;
}

void tst_QBCrumbBar::editModeConfirm()
{
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QFETCH(bool, withPIDL);
    qputenv("QB_CRUMB_TEST", fileNameToBytes(m_root));
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetEditing(true);
    bar.EditCrumb()->clear();
    QTest::keyClicks(bar.EditCrumb(), typed);
    QTest::keyClick(bar.EditCrumb(), Qt::Key_Return);
    QVERIFY(!bar.Editing());
    QTRY_COMPARE_WITH_TIMEOUT(choice.count, 1, 5000);
    QCOMPARE(choice.path, path);
    QCOMPARE(!choice.pidl.isNull(), withPIDL);
    if (withPIDL)
        QCOMPARE(choice.pidl, pidlOf(path));
}

void tst_QBCrumbBar::longPathScrollsToLastCrumb()
{
    QString deep = m_root + "/sub/gamma/inner/deep";
    TQBCrumbBar bar;
    bar.resize(150, bar.height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.SetPIDL(pidlOf(deep));
    QScrollBar *h = bar.ScrollWindow()->horizontalScrollBar();
    QVERIFY(h->maximum() > 0);
    QCOMPARE(h->value(), h->maximum());
    const QWidget *last = bar.CrumbArrowItem(bar.CrumbCount() - 1);
    const QPoint right = last->mapTo(bar.ScrollWindow()->viewport(), QPoint(last->width(), 0));
    QVERIFY(right.x() <= bar.ScrollWindow()->viewport()->width());
    bar.resize(3000, bar.height());
    QTRY_COMPARE_WITH_TIMEOUT(h->value(), 0, 20000);
}

void tst_QBCrumbBar::contextPopupInScreenCoordinates()
{
    TQBCrumbBar bar;
    bar.move(40, 30);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QPoint got;
    bar.SetOnCrumbContextPopup([&](QObject *, const QPoint &pos, bool &) { got = pos; });
    QWidget *tb = bar.DynamicToolBar();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(3, 4), tb->mapToGlobal(QPoint(3, 4)));
    QApplication::sendEvent(tb, &e);
    QCOMPARE(got, tb->mapToGlobal(QPoint(3, 4)));
}

void tst_QBCrumbBar::namesThatAreNotUtf8()
{
    const QString bad = m_root + "/" + fileNameFromBytes(QByteArray("caf\xe9"));
    makeDir(bad);
    const PIDL pidl = pidlOf(bad);
    QVERIFY(!pidl.isNull());
    TQBCrumbBar bar;
    Choice choice;
    hook(bar, choice);
    bar.show();
    bar.SetPIDL(pidl);
    // Painted with U+FFFD, browsed with its own bytes.
    QCOMPARE(bar.CrumbCaption(bar.CrumbCount() - 1), QString("caf") + QChar(0xFFFD));
    bar.ClickCrumb(bar.CrumbCount() - 1);
    QCOMPARE(fileNameToBytes(choice.path), fileNameToBytes(bad));
    // The editor shows the path as painted; confirming it unchanged keeps the bytes.
    bar.SetEditing(true);
    QCOMPARE(bar.EditCrumb()->text(), displayFileName(bad));
    QTest::keyClick(bar.EditCrumb(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(choice.count, 2, 5000); // the folder is confirmed on a worker
    QCOMPARE(choice.pidl, pidl);
    ::rmdir(fileNameToBytes(bad).constData());
}

QTEST_MAIN(tst_QBCrumbBar)
#include "tst_QBCrumbBar.moc"
