// SPDX-License-Identifier: GPL-3.0-or-later
// The application launcher: a tool bar of shell items (programs, launchers, documents, folders,
// virtual folders) with separators, kept in the [AppBar] section of QBFavorites.ini, with an icon
// cache in the data folder so that the bar is drawn at start-up without asking the icon theme.
//
// Running an item never goes through a shell: a program gets an argument list, a launcher
// (.desktop file) its Exec= words, anything else opens with its default application.
#pragma once

#include "common/OffGuiCall.h"
#include "common/clsQBImageList.h"
#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMimeData;

namespace qb {

// Window states of ShowCmd (kept in the file; a Linux desktop decides the window state itself).
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;

// One launcher button (or separator).
struct TRecAppBar {
    quint32 PositionInBar = 0;
    PIDL FullPidl;        // nil for a separator and for a button whose stored PIDL text is unusable
    PIDL SimplePIDL;      // the last item ID of FullPidl
    IShellFolder ShellFolder;
    QString IconFilePath; // the file that holds the icon; empty: the item's own theme icon
    int LocalIconID = -1; // index in the bar's two image lists
    int SysIconID = -1;   // index of the icon inside IconFilePath
    QString FileOp;       // kept for the file; items run with their default action here
    QString Parameters;
    QString StartDir;
    int ShowCmd = 1;
    QString Path;
    QString Hint;
    QString PersonalHint; // may hold line breaks (CR LF)
    bool Clickable = true;
    bool RunAs = false;
    bool IsExecutable = false;
    bool IsSeparator = false;
    // The stored PIDL text of a button whose text yields no PIDL: written back as it was read,
    // so that saving the bar never loses what it could not understand.
    QString UnreadPidlText;
};

using TOnFolderToBrowse = std::function<void(const PIDL &fullPidl, const PIDL &preselect)>;

class TAppBar : public QObject
{
    Q_OBJECT
public:
    // Takes the tool bar (not owned): its context menu asks OnContextMenu, its images come from
    // the small list.
    explicit TAppBar(QToolBar *toolbar, QObject *parent = nullptr);
    ~TAppBar() override;

    QString FIniPath;
    QString FIniSection = QStringLiteral("AppBar");
    TOnFolderToBrowse FOnFolderToBrowse;
    bool FIsUpdating = false;
    // Called for the bar's context menu: the index of the button under the mouse (-1 for empty
    // space) and the global position. The item editor installs its menu here.
    std::function<void(int index, const QPoint &globalPos)> OnContextMenu;

    QToolBar *ToolBar() const { return FTBXBar; }
    int Count() const { return int(FRecords.size()); }
    TRecAppBar *Rec(int index) const;
    TQBImageList &SmallImages() { return FImageList; }
    TQBImageList &LargeImages() { return FImageListLarge; }
    bool UsesLargeIcons() const { return FLargeIcons; }
    void SetUseLargeIcons(bool large);

    // The section as described in the file; loading ends with the tool bar rebuilt. An empty or
    // missing section gives the default applications for text and web addresses and a separator.
    // With no record saved, the desktop's default applications are added: at once, or only when
    // AddPendingDefaultButtons() is called (the window adds them after its first paint).
    enum class Defaults { Now, Later };
    void LoadFromIni(Defaults defaults = Defaults::Now);
    void AddPendingDefaultButtons();
    // Rewrites the section atomically. A failure is answered false, the old file staying whole;
    // it is told to the user here unless `error` takes the reason for the caller to tell.
    bool SaveToIni(QString *error = nullptr);

    // A button (or a separator for a nil PIDL) made from the PIDL. A separator is never added
    // right after another one (nor, inserted, right before one).
    void AppendAppToBar(const PIDL &fullPidl, bool updateButtons);
    void InsertIntoBar(const PIDL &fullPidl, int index);
    // Takes a finished record (the item editor's Apply).
    void AppendRecord(std::unique_ptr<TRecAppBar> rec, bool updateButtons);
    void RemoveAppFromBar(int index, bool clearCache);
    void ClearAppBar(bool clearCache);
    bool IsAlrearyInAppBar(const PIDL &fullPidl) const;

    // Runs a button: a folder (or a link to one) opens through FOnFolderToBrowse; a launcher runs
    // its Exec=; a program runs with Parameters split into words in StartDir; other items open
    // with their default application. An unclickable button only beeps. False when nothing started.
    bool ExecuteApp(int index);
    // What a click on a button (and the menu's Run and Run As) does: the item is looked at on a
    // worker first, so that a button for an item of a mount that stopped answering never holds
    // the window (the user is told instead); then it runs as ExecuteApp, with RunAs set for the
    // call when `runAs`.
    void RunWhenAnswering(int index, bool runAs = false);
    // Hands dropped items (paths) to a button: answers the button's PIDL when it is a folder
    // (the caller then copies or moves into it); otherwise runs it with the items, one argument
    // each, and answers nil.
    PIDL ExecuteAppWithParams(int index, const QStringList &droppedPaths, const QMimeData *dataObject = nullptr);
    // What a drop of items on a button does: as ExecuteAppWithParams, once the button's item was
    // looked at on a worker (see RunWhenAnswering); a folder button hands its PIDL to
    // `intoFolder`, which copies or moves the items into it.
    void DropWhenAnswering(int index, const QStringList &droppedPaths,
                           std::function<void(const PIDL &folder)> intoFolder);
    // The folder part of the button's Path.
    QString GetAppDir(int index) const;

    // The icon cache: writes the two icons of a record (resolving them again when none are
    // given). False when nothing was cached.
    bool ExtractAndSaveIcon(TRecAppBar &rec, QImage smallIcon = {}, QImage largeIcon = {});
    // Gives a record read from the file its icon (from the cache when it has one); false when
    // no icon could be had (LocalIconID then stays -1).
    bool LoadIconFromDiskAndApply(TRecAppBar &rec);
    // The two cache files of a record: "<MD5>.ico" in the Small and Large folders.
    static QString IconCacheName(const QString &iconFilePath, int sysIconId);
    static QString IconCacheFolder(bool large);
    QString IconCacheFile(const TRecAppBar &rec, bool large) const;

    // Resolves where an item's icon lives: sets IconFilePath and SysIconID and gives the icons.
    void ResolveIconLocation(TRecAppBar &rec, QImage *smallIcon, QImage *largeIcon) const;
    // The icon `index` of an icon location at `size` pixels (follows launchers' and folder
    // descriptions' Icon=); null when the location holds no such icon.
    static QImage IconOfLocation(const QString &file, int index, int size);

    QString HintOf(const TRecAppBar &rec) const;
    void CreateHints(int itemIndex);

    // New records for the item editor (their icons are added to the lists and cached).
    std::unique_ptr<TRecAppBar> CreateRecFromPIDL(const PIDL &fullPidl);
    std::unique_ptr<TRecAppBar> CreateRecFromPath(const QString &path);
    // Recreates the tool bar's buttons from the records. Whether each item is a program is asked
    // again on a worker (an item may lie on a mount that stopped answering); the records and
    // hints follow when the answer comes.
    void RebuildBar();

    // The tool-bar item of a button (null for a bad index).
    QAction *ButtonAction(int index) const;
    // Whether the button is a folder for running and drops; the folder to open in `target`.
    bool IsFolderItem(const TRecAppBar &rec, PIDL *target = nullptr) const;
    // The argument list that runs a button with `dropped` items; empty with `error` when it cannot
    // run (a launcher with a broken Exec=). `workDir` receives the working folder; `opensAsDocument`
    // is set when the item is not a program and opens with its default application instead.
    QStringList LaunchArguments(const TRecAppBar &rec, const QStringList &dropped, QString &workDir,
                                bool &opensAsDocument, QString *error = nullptr) const;

Q_SIGNALS:
    void barRebuilt();

private:
    void fillDefaultButtons();
    bool m_defaultsPending = false;
    void fillRecordFromPidl(TRecAppBar &rec, const PIDL &fullPidl) const;
    int addIcons(const QImage &smallIcon, const QImage &largeIcon);
    int addSystemIcon(const TRecAppBar &rec);
    int addIconsOfIndex(int index);
    void askPendingSystemIcons();
    bool m_systemIconsLater = false;
    std::vector<const TRecAppBar *> m_pendingSystemIcons;
    bool canAppendSeparatorAt(int index) const;
    bool runRecord(const TRecAppBar &rec, const QStringList &dropped);
    void showContextMenu(const QPoint &pos);
    void refreshExecutableFlags();
    // Runs `act` with the button's index once its item answered (at once for an item without
    // one); nothing when the button went meanwhile.
    void whenItemAnswers(int index, std::function<void(int index)> act);

    QPointer<QToolBar> FTBXBar;
    TQBImageList FImageList{false, ilsSmall};
    TQBImageList FImageListLarge{false, ilsLarge};
    bool FLargeIcons = false;
    std::vector<std::unique_ptr<TRecAppBar>> FRecords;
    TLatestAnswer m_runs;
    TLatestAnswer m_flagChecks;
};

// The argument list that starts `arguments` (program first) elevated through pkexec, with the
// display variables the elevated program needs.
QStringList ElevatedLaunchArguments(const QStringList &arguments);

} // namespace qb
