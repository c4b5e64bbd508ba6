// SPDX-License-Identifier: GPL-3.0-or-later
// A real main window whose left pane shows a folder on a FUSE mount (hangfs) that answered until
// now and then stops answering, as when the server behind a network mount dies; and the user's
// actions on that pane, by name. Shared by the window's test and its lateness bench.
#pragma once

#include "app/clsAppBar.h"
#include "app/frmDiskInfos.h"
#include "app/frmMain.h"
#include "app/frmMainMenus.h"
#include "app/MainToolLaunch.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/QBCrumbBar.h"
#include "models/frmLVControler.h"
#include "tests/LoopLateness.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/helpers/HangFsMount.h"

#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace qbtest
{

// Lateness the GUI loop may show: far below a call held on a dead mount, above a loaded machine.
inline constexpr qint64 MaxLatenessMs = 100;
// A call held on these mounts holds the loop until the row ends (they never answer, or only once
// released): seconds. Lateness short of that, while the GUI thread's own work between two turns
// stayed under the limit, is a busy machine slowing that work (the figures are the bench's).
inline constexpr qint64 HeldOnMountMs = 1000;

// Empty when the loop was never held on the folder, else what was seen.
inline QString heldBy(LoopLatenessProbe &probe)
{
    const qint64 late = probe.excess();
    if (late < MaxLatenessMs || (late < HeldOnMountMs && probe.worstTurnCpu() < MaxLatenessMs))
        return {};
    return QStringLiteral("the loop was held %1 ms (%2 ms of work in one turn)").arg(late).arg(probe.worstTurnCpu());
}

class DeadFolderScene
{
public:
    // Mounts the file system in `root` + "/mnt" and opens it in the left pane of a new window;
    // empty when ready, else why not (for QSKIP).
    QString open(const QString &root)
    {
        m_root = root;
        m_mount = root + QStringLiteral("/mnt");
        QDir().mkpath(m_mount);
        if (const QString why = m_fs.mount(m_mount, 120000, root + QStringLiteral("/stop")); !why.isEmpty())
            return why;
        // Everything the actions need of the folder is known while it still answers.
        m_mountPIDL = qb::TryPathToPIDL(m_mount);
        m_subPIDL = qb::TryPathToPIDL(m_mount + QStringLiteral("/sub"));
        if (m_mountPIDL.isNull() || m_subPIDL.isNull())
            return QStringLiteral("the mounted folder gives no PIDL");
        QFile same(root + QStringLiteral("/a.txt"));
        if (!same.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write in the temporary folder");
        same.close();
        m_window.emplace();
        showActive(*m_window);
        window().Frame22->ChangePath(root);
        if (!settle(window().Frame22))
            return QStringLiteral("the other pane's folder did not list");
        // The history holds the folder before and the mounted one.
        pane()->ChangePath(root);
        if (!settle(pane()))
            return QStringLiteral("the first folder did not list");
        pane()->ChangePath(m_mount);
        if (!settle(pane()) || indexOf(pane(), QStringLiteral("a.txt")) < 0)
            return QStringLiteral("the mounted folder did not list");
        window().FrmLVFocused = pane();
        return {};
    }

    // What an action needs made while the folder still answers (as the user made it before).
    void prepare(const QString &action)
    {
        if (action == QLatin1String("favorites manager with its subfolder"))
            window().MyQBFavList->AddFav(m_subPIDL, QString(), QStringLiteral("sub"));
    }

    void stopAnswering() { m_fs.stopAnswering(); }

    // The window first, then the file system (which frees every call held on it).
    void close()
    {
        m_disk.reset();
        m_window.reset();
        m_fs.unmount();
    }

    qb::TfrmMainGui &window() { return *m_window; }
    qb::TFrame2 *pane() { return m_window->Frame21; }
    const QString &mount() const { return m_mount; }

    // The user's actions on the pane, by name; each only starts what it does (the window goes on).
    static QStringList actionNames()
    {
        return {QStringLiteral("click into the list"),   QStringLiteral("refresh (Ctrl+R)"),
                QStringLiteral("refresh after a change"), QStringLiteral("open its subfolder"),
                QStringLiteral("window activated"),      QStringLiteral("disk gauge"),
                QStringLiteral("disk properties list"),  QStringLiteral("history menu"),
                QStringLiteral("typed path below it"),   QStringLiteral("edit its file (F4)"),
                QStringLiteral("compare its file"),      QStringLiteral("copy its file (Ctrl+C)"),
                QStringLiteral("cut its file (Ctrl+X)"), QStringLiteral("open its file (Enter)"),
                QStringLiteral("copy its file (F5)"),    QStringLiteral("move its file (F6)"),
                QStringLiteral("link its file (F8)"),    QStringLiteral("recycle its file (Del)"),
                QStringLiteral("delete its file (Shift+Del)"), QStringLiteral("rename its file (F2)"),
                QStringLiteral("its file's properties (Alt+Enter)"), QStringLiteral("pack its file (Alt+F5)"),
                QStringLiteral("its subfolder's launcher button"), QStringLiteral("drop on its subfolder's launcher button"),
                QStringLiteral("favorites manager with its subfolder")};
    }

    // The actions on the focused file that wait until its folder answers.
    static bool waitsForItsFile(const QString &action)
    {
        return !fileActionName(action).isEmpty() || action == QLatin1String("open its file (Enter)") ||
               action.endsWith(QLatin1String("its subfolder's launcher button"));
    }

    void perform(const QString &action)
    {
        qb::TfrmMainGui &w = window();
        qb::TFrame2 *p = pane();
        if (action == QLatin1String("click into the list")) {
            w.Frame22->frmLVSyncsManager1->CurrentListView()->setFocus();
            QWidget *list = p->frmLVSyncsManager1->CurrentListView();
            QTest::mouseClick(list->window(), Qt::LeftButton, {}, list->mapTo(list->window(), QPoint(4, 4)));
            list->setFocus(Qt::MouseFocusReason);
        } else if (action == QLatin1String("refresh (Ctrl+R)")) {
            w.Action(QStringLiteral("ActRefresh"))->trigger();
        } else if (action == QLatin1String("refresh after a change")) {
            p->tbToolRefreshClick(false);
        } else if (action == QLatin1String("open its subfolder")) {
            p->ChangePath(m_subPIDL, qb::PIDL());
        } else if (action == QLatin1String("window activated")) {
            w.RefreshOnActivate = true;
            Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        } else if (action == QLatin1String("disk gauge")) {
            p->OnQueryMoreDiskInfos(p);
        } else if (action == QLatin1String("disk properties list")) {
            m_disk = std::make_unique<qb::TDiskInfos>(&w);
            m_disk->DiskToAnalyse = QStringLiteral("/");
            m_disk->DriveList()->addItem(m_mount, m_mount);
            m_disk->chooseEntry(m_disk->DriveList()->count() - 1);
        } else if (action == QLatin1String("history menu")) {
            QMenu *menu = w.Menus()->HistoryMenu(QStringLiteral("ActHistoryL"));
            w.Menus()->FillHistoryMenu(menu, QStringLiteral("ActHistoryL"));
        } else if (action == QLatin1String("typed path below it")) {
            p->QBCrumbBar1->SetEditing(true);
            p->QBCrumbBar1->EditCrumb()->setText(m_mount + QStringLiteral("/sub"));
            QTest::keyClick(p->QBCrumbBar1->EditCrumb(), Qt::Key_Return);
        } else if (action == QLatin1String("edit its file (F4)")) {
            qb::EditFiles = {qb::TEditFile{QStringLiteral("*.*"), QStringLiteral("/bin/true %1")}};
            p->MyFrmLVControler()->SetFocusedByFileName(QStringLiteral("a.txt"));
            w.Action(QStringLiteral("ActEdit"))->trigger();
        } else if (action == QLatin1String("compare its file")) {
            // With the file of the same name in the other pane.
            qb::SetChildProgramForTests(QStringLiteral("/bin/true"));
            p->MyFrmLVControler()->SetFocusedByFileName(QStringLiteral("a.txt"));
            w.Action(QStringLiteral("actDiff"))->trigger();
        } else if (action == QLatin1String("copy its file (Ctrl+C)") || action == QLatin1String("cut its file (Ctrl+X)")) {
            p->MyFrmLVControler()->SetFocusedByFileName(QStringLiteral("a.txt"));
            w.Action(action.startsWith(QLatin1String("copy")) ? QStringLiteral("ActCopyItems")
                                                              : QStringLiteral("ActCutItems"))
                ->trigger();
        } else if (const QString name = fileActionName(action); !name.isEmpty()) {
            p->MyFrmLVControler()->SetFocusedByFileName(QStringLiteral("a.txt"));
            w.Action(name)->trigger();
        } else if (action == QLatin1String("open its file (Enter)")) {
            p->MyFrmLVControler()->SetFocusedByFileName(QStringLiteral("a.txt"));
            QWidget *list = p->frmLVSyncsManager1->CurrentListView();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
        } else if (action == QLatin1String("favorites manager with its subfolder")) {
            // With the favourite made in prepare(): the manager lists it.
            p->OnQueryFavoritesShow(p);
        } else if (action.endsWith(QLatin1String("its subfolder's launcher button"))) {
            // A button the user made while the folder answered.
            qb::TAppBar &bar = *w.AppBarManager;
            auto rec = std::make_unique<qb::TRecAppBar>();
            rec->FullPidl = m_subPIDL;
            rec->Path = m_mount + QStringLiteral("/sub");
            rec->Hint = QStringLiteral("sub");
            bar.AppendRecord(std::move(rec), true);
            QAction *button = bar.ButtonAction(bar.Count() - 1);
            if (action.startsWith(QLatin1String("drop"))) {
                // What the window's drop target does with items dropped on a button.
                bar.DropWhenAnswering(bar.Count() - 1, {m_root + QStringLiteral("/a.txt")}, [](const qb::PIDL &) {
                    QFAIL("the items were handed to a folder that does not answer");
                });
            } else {
                button->trigger();
            }
        } else {
            QFAIL(qPrintable(QStringLiteral("no action ") + action));
        }
    }

private:
    // The window's action for an action on the focused file named by its key, else empty.
    static QString fileActionName(const QString &action)
    {
        static const QHash<QString, QString> names{
            {QStringLiteral("copy its file (F5)"), QStringLiteral("ActCopyToOtherList")},
            {QStringLiteral("move its file (F6)"), QStringLiteral("ActMoveToOtherList")},
            {QStringLiteral("link its file (F8)"), QStringLiteral("ActMakeShortcut")},
            {QStringLiteral("recycle its file (Del)"), QStringLiteral("ActRecycle")},
            {QStringLiteral("delete its file (Shift+Del)"), QStringLiteral("ActKill")},
            {QStringLiteral("rename its file (F2)"), QStringLiteral("ActRename")},
            {QStringLiteral("its file's properties (Alt+Enter)"), QStringLiteral("ActShowPropItem")},
            {QStringLiteral("pack its file (Alt+F5)"), QStringLiteral("actCreateArchive")}};
        return names.value(action);
    }

    QString m_root, m_mount;
    HangFsMount m_fs;
    qb::PIDL m_mountPIDL, m_subPIDL;
    std::optional<qb::TfrmMainGui> m_window;
    std::unique_ptr<qb::TDiskInfos> m_disk;
};

} // namespace qbtest
