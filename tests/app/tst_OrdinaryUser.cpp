// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as an ordinary user meets it: the system's refusals are told with its reason
// and the offer to try elevated (a folder of mode 555, another user's file in a sticky folder,
// /root, a file the user may not read), deleting in the Trash copies nothing first and its items
// can be restored, nothing another user made in a volume's trash is taken for the user's own, the
// Trash follows what other programs trash, and "New instance as Admin" goes through pkexec with a
// living parent and the display, telling the user when it could not start.
//
// CI runs as root, which no permission stops: asOrdinaryUser() makes the fixtures only root can
// make and runs the other functions again as "nobody" (setpriv). They skip, saying so, when run
// any other way.
#include "app/MainToolLaunch.h"
#include "app/frmCreateItem.h"
#include "common/ContextMenuX64/ContextMenu.h"
#include "common/QBNotifPopup/uNotificationPopupForm.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/UMySingleInst.h"
#include "fileops/frmFileOperations.h"
#include "fileops/frmFileOperationsProgress.h"
#include "models/frmLVNonFSModel.h"
#include "platform/FileName.h"
#include "platform/FolderWatcher.h"
#include "platform/IniDocument.h"
#include "platform/LocalSocket.h"
#include "platform/PrivateTempFolder.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/FullVolume.h"
#include "tests/NameBytes.h"
#include "tests/TestProcesses.h"
#include "tests/UserNames.h"
#include "tests/app/MainWindowFixture.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace
{

constexpr uid_t Nobody = 65534;

// The folder of the fixtures root made, when this process is the ordinary user's run.
QString fixtures()
{
    return ::geteuid() != 0 ? qEnvironmentVariable("QB_RIGHTS_FIXTURES") : QString();
}

#define NEEDS_ORDINARY_USER()                                                                                 \
    do {                                                                                                      \
        if (fixtures().isEmpty())                                                                             \
            QSKIP("runs as an ordinary user only: asOrdinaryUser runs it so");                              \
    } while (false)

// Another user of the machine, with a name there or without one.
constexpr uid_t OtherUser = 1001;

// The volumes root mounted for the ordinary user's run (empty where none could be mounted):
// "vol", whose administrator made the shared ".Trash" and where another user made the folder of
// the user's number in it first, and "own", a volume of the user's own without a trash yet.
QString volumes()
{
    return fixtures().isEmpty() ? QString() : qEnvironmentVariable("QB_RIGHTS_VOLUMES");
}

#define NEEDS_VOLUMES()                                                                                      \
    do {                                                                                                     \
        NEEDS_ORDINARY_USER();                                                                               \
        if (volumes().isEmpty())                                                                             \
            QSKIP("no tmpfs could be mounted for the volumes");                                              \
    } while (false)

// Names the tests of volumes, which skip where no volume could be mounted.
const char *const VolumeTests[] = {"volumeTrashOfAnotherUserIsNotTaken", "restoringAnotherUsersFileIsAsked",
                                   "trashPaneFollowsOtherPrograms", "restoreNeverGoesWhereAnotherUserHoldsTheWay",
                                   "sharedTrashOfAnotherUserIsNotUsed", "trashPlaceTakenByAnotherUserIsTold",
                                   "restoreWhereTheSafePlaceIsTakenMeanwhile"};

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(fileNameToBytes(path).constData(), mode) == 0;
}

// `path` given to `uid` with `mode`, made first (a folder when the path ends with "/", else a
// file of `content`).
bool give(const QString &path, uid_t uid, mode_t mode, const QByteArray &content = {})
{
    const bool folder = path.endsWith(u'/');
    if (folder)
        QDir().mkpath(path);
    else
        writeFile(path, content);
    const QByteArray p = fileNameToBytes(folder ? path.chopped(1) : path);
    return ::chown(p.constData(), uid, uid) == 0 && ::chmod(p.constData(), mode) == 0;
}

QByteArray trashRecord(const QByteArray &path)
{
    return "[Trash Info]\nPath=" + path + "\nDeletionDate=2026-01-02T03:04:05\n";
}

// Root's part of the volumes: what only root and the other user could make there.
bool makeVolumeFixtures(const QString &vol, const QString &own)
{
    const QString planted = vol + QStringLiteral("/.Trash/65534");
    const QString mine = vol + QStringLiteral("/.Trash-65534");
    return setMode(vol, 0755) &&
           give(vol + QStringLiteral("/.Trash/"), 0, 01777)
           // The other user's, at the place of the user's number, open to all.
           && give(planted + u'/', OtherUser, 0777) &&
           give(planted + QStringLiteral("/files/"), OtherUser, 0777) &&
           give(planted + QStringLiteral("/info/"), OtherUser, 0777) &&
           give(planted + QStringLiteral("/files/planted.txt"), OtherUser, 0666, "planted") &&
           give(planted + QStringLiteral("/info/planted.txt.trashinfo"), OtherUser, 0644,
                trashRecord("mine/planted.txt"))
           // The user's own, holding a file of the user's and one of the other user's.
           && give(vol + QStringLiteral("/mine/"), Nobody, 0755) && give(mine + u'/', Nobody, 0700) &&
           give(mine + QStringLiteral("/files/"), Nobody, 0700) &&
           give(mine + QStringLiteral("/info/"), Nobody, 0700) &&
           give(mine + QStringLiteral("/files/own.txt"), Nobody, 0644, "own") &&
           give(mine + QStringLiteral("/info/own.txt.trashinfo"), Nobody, 0600,
                trashRecord("mine/own.txt")) &&
           give(mine + QStringLiteral("/files/foreign.txt"), OtherUser, 0644, "foreign") &&
           give(mine + QStringLiteral("/info/foreign.txt.trashinfo"), Nobody, 0600,
                trashRecord("mine/foreign.txt")) &&
           give(own + u'/', Nobody, 0755);
}

// Root's part of two shared volumes open to all (1777), as on a machine's shared disk:
// - "shared": the other user made its ".Trash" (sticky, but his); the user trashed
//   "proj/plan.txt" and "proj2/plan2.txt" (both 0600) and removed the folders, and the other user
//   then made "proj" a link to a 0777 folder of his and "proj2" a 0777 folder of his;
// - "taken": the other user took the place of the user's ".Trash-<uid>".
bool makeSharedVolumeFixtures(const QString &shared, const QString &taken)
{
    const QString mine = shared + QStringLiteral("/.Trash-65534");
    bool ok = setMode(shared, 01777) && setMode(taken, 01777) &&
              give(shared + QStringLiteral("/.Trash/"), OtherUser, 01777) &&
              give(shared + QStringLiteral("/his/"), OtherUser, 0777) &&
              give(shared + QStringLiteral("/proj2/"), OtherUser, 0777) &&
              give(shared + QStringLiteral("/mine/"), Nobody, 0755) &&
              give(shared + QStringLiteral("/mine/del.txt"), Nobody, 0644, "del") && give(mine + u'/', Nobody, 0700) &&
              give(mine + QStringLiteral("/files/"), Nobody, 0700) && give(mine + QStringLiteral("/info/"), Nobody, 0700);
    for (const char *name : {"proj/plan.txt", "proj2/plan2.txt"}) {
        const QString file = QString::fromLatin1(name).section(u'/', 1);
        ok = ok && give(mine + QStringLiteral("/files/") + file, Nobody, 0600, "plan") &&
             give(mine + QStringLiteral("/info/") + file + QStringLiteral(".trashinfo"), Nobody, 0600,
                  trashRecord(name));
    }
    ok = ok && QFile::link(shared + QStringLiteral("/his"), shared + QStringLiteral("/proj")) &&
         ::lchown(fileNameToBytes(shared + QStringLiteral("/proj")).constData(), OtherUser, OtherUser) == 0;
    return ok && give(taken + QStringLiteral("/.Trash-65534/"), OtherUser, 0700) &&
           give(taken + QStringLiteral("/.Trash-65534/files/"), OtherUser, 0700) &&
           give(taken + QStringLiteral("/.Trash-65534/info/"), OtherUser, 0700) &&
           give(taken + QStringLiteral("/mine/"), Nobody, 0755) &&
           give(taken + QStringLiteral("/mine/kept.txt"), Nobody, 0644, "kept");
}

// Runs `script` with sh as another program would, and waits for its end.
bool runShell(const QString &script)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    return sh.waitForFinished(20000) && sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0;
}

// A pkexec that refuses as the machine's does when the user is not authorised; first in PATH
// for the object's lifetime.
class RefusingPkexec
{
public:
    explicit RefusingPkexec(const QString &folder) : m_path(qgetenv("PATH"))
    {
        writeFile(
            folder + QStringLiteral("/pkexec"),
            "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n");
        setMode(folder + QStringLiteral("/pkexec"), 0755);
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~RefusingPkexec() { qputenv("PATH", m_path); }

private:
    QByteArray m_path;
};

// Every question of a file operation, answered "Cancel".
struct QuestionRecorder {
    QList<TOperationQuestion> asked;
    std::function<TQuestionAnswer(QWidget *, const TOperationQuestion &)> previous;
    QuestionRecorder()
    {
        previous = TfrmFileOpProgr::questionDialog();
        TfrmFileOpProgr::questionDialog() = [this](QWidget *, const TOperationQuestion &q) {
            asked << q;
            return TQuestionAnswer{dmmrCancel, {}};
        };
    }
    ~QuestionRecorder() { TfrmFileOpProgr::questionDialog() = previous; }
};

// The texts of the message boxes shown; each is answered with its yes or OK button when
// `accept`, else with No or Cancel. Other dialogs are left to `other`.
struct MessageRecorder {
    QStringList texts;
    bool accept = true;
    std::function<int(QDialog &)> other;
    std::function<void()> whileAsked; // what happens while a box is open, before it is answered
    ScopedModalDialogRunner runner{[this](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d)) {
            texts << box->text();
            if (whileAsked)
                whileAsked();
            for (QAbstractButton *b : box->buttons()) {
                const QMessageBox::ButtonRole role = box->buttonRole(b);
                const bool yes = role == QMessageBox::YesRole || role == QMessageBox::AcceptRole;
                const bool no = role == QMessageBox::NoRole || role == QMessageBox::RejectRole;
                if ((accept && yes) || (!accept && no) || box->buttons().size() == 1) {
                    b->click();
                    return box->result();
                }
            }
            return int(QDialog::Rejected);
        }
        return other ? other(d) : int(QDialog::Rejected);
    }};
};

// Once the next menu pops up: its captions, then `choose` chosen with the keys as a user does (an
// empty caption closes the menu instead).
void whenMenuShows(QStringList *captions, const QString &choose)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, captions, choose] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *wanted = nullptr;
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator())
                *captions << a->text();
            if (!choose.isEmpty() && a->text() == choose)
                wanted = a;
        }
        timer->deleteLater();
        if (!wanted) {
            menu->close();
            return;
        }
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
}

// Every file below `folder` whose name is `name`.
QStringList filesNamed(const QString &folder, const QString &name)
{
    QStringList found;
    QDirIterator it(folder, {name}, QDir::AllEntries | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class tst_OrdinaryUser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TfrmMainGui> m_w;

    void openWindow(const QString &left, const QString &right)
    {
        QFile::remove(IniFilePath);
        writeOfflineSettings(IniFilePath);
        openPanesWindow(m_w, left, right);
    }

    // A folder of the user's own, `mode` once `files` are in it.
    QString ownFolder(const QString &name, const QStringList &files, mode_t mode)
    {
        const QString folder = m_home + u'/' + name + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QDir().mkpath(folder);
        for (const QString &f : files)
            writeFile(folder + u'/' + f, "content of " + f.toUtf8());
        setMode(folder, mode);
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (fixtures().isEmpty())
            return;
        m_home = qEnvironmentVariable("HOME");
        useTemporarySettings(m_tmp);
        SetChildProgramForTests(QStringLiteral(QB_BIN_DIR "/quillbarrow"));
    }

    // A test's operations end whole, their progress windows too, before the window goes and the
    // next test opens its own: a late progress window would take the activation from it.
    void cleanup()
    {
        QVERIFY(WaitForOperationsToEnd(30000));
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 30000);
        m_w.reset();
    }

    // Root makes what a user cannot (another user's file in a sticky folder, volumes with their
    // trash folders), then the functions below run as "nobody" in a home of its own; each must
    // pass there. Nothing of it is left afterwards.
    void asOrdinaryUser()
    {
        if (!fixtures().isEmpty())
            QSKIP("this is the ordinary user's run");
        if (::geteuid() != 0)
            QSKIP("needs root: to make another user's file and to run the window as another user");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed: the window cannot run as another user here");
        QString basePath;
        runAsOrdinaryUser(setpriv, basePath);
        // Nothing of the run is left, names that are not UTF-8 included.
        QVERIFY2(basePath.isEmpty() || !QFileInfo::exists(basePath), qPrintable(basePath));
    }

private:
    // The fixtures, the run as the user, and their end: the volumes unmounted, then the folder
    // that holds it all removed (`basePath` says where it was).
    void runAsOrdinaryUser(const QString &setpriv, QString &basePath)
    {
        ScratchFolder base(QStringLiteral("/tmp/qb-rights-XXXXXX"));
        QVERIFY(base.isValid());
        basePath = base.path();
        QVERIFY(setMode(base.path(), 0755));
        const QString home = base.path() + QStringLiteral("/home");
        const QString sticky = base.path() + QStringLiteral("/sticky");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/tmp")));
        QVERIFY(QDir().mkpath(sticky));
        for (const QString &p : {home, home + QStringLiteral("/run"), home + QStringLiteral("/tmp")}) {
            QCOMPARE(::chown(fileNameToBytes(p).constData(), Nobody, Nobody), 0);
            QVERIFY(setMode(p, 0700));
        }
        QVERIFY(setMode(sticky, 01777));
        writeFile(sticky + QStringLiteral("/roots.txt"), "root's");
        // root's socket where the user's single instance would go without XDG_RUNTIME_DIR.
        LocalServer heldPlace;
        QVERIFY(heldPlace.listen(sticky + QStringLiteral("/Quillbarrow." QB_VERSION ".%1").arg(Nobody)));
        QVERIFY(setMode(sticky + QStringLiteral("/roots.txt"), 0644));
        // root's file the user may not read, in a folder the user may list.
        QVERIFY(give(base.path() + QStringLiteral("/secret/"), 0, 0755));
        QVERIFY(give(base.path() + QStringLiteral("/secret/secret.txt"), 0, 0600, "root's secret"));
        // The volumes go before the folder that holds them.
        const QString vol = base.path() + QStringLiteral("/vol"), own = base.path() + QStringLiteral("/own");
        FullVolume volume(vol, "size=4m"), ownVolume(own, "size=4m");
        const QString shared = base.path() + QStringLiteral("/shared"), taken = base.path() + QStringLiteral("/taken");
        FullVolume sharedVolume(shared, "size=4m"), takenVolume(taken, "size=4m");
        const bool mounted = volume.mounted() && ownVolume.mounted() && sharedVolume.mounted() && takenVolume.mounted();
        if (mounted) {
            QVERIFY(makeVolumeFixtures(vol, own));
            QVERIFY(makeSharedVolumeFixtures(shared, taken));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QB_PRIVATE_TMP", "PKEXEC_UID"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp")); // all goes with the fixtures
        env.insert(QStringLiteral("QB_RIGHTS_FIXTURES"), base.path());
        if (mounted)
            env.insert(QStringLiteral("QB_RIGHTS_VOLUMES"), base.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // What the new instance must be handed (the window itself draws offscreen).
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        env.insert(QStringLiteral("XAUTHORITY"), home + QStringLiteral("/.Xauthority"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(home);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--"),
                              QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(280000)) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray out = child.readAll();
        // The user's run is shown whole: QtTest cuts a long failure message.
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 "the ordinary user's run failed (its output is above)");
        // Every function ran as the user: none was skipped there but this one (and those of the
        // volumes where none could be mounted).
        qsizetype skipped = 1;
        for (const char *name : VolumeTests)
            skipped += mounted ? 0 : 1;
        QCOMPARE(out.count("SKIP   :"), skipped);
        QVERIFY(out.contains("PASS   : tst_OrdinaryUser::folderNotEnterableIsTold()"));
    }

private Q_SLOTS:
    // Del, Shift+Del and F6 in a folder the user may not change: the item is offered as it is
    // (not struck out), and the system's refusal comes with its reason, in the question's text,
    // and "Try Elevated".
    // Cancelled there, the item is where it was, and nothing of it went to the Trash.
    void changesInAFolderNotWritable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("question");
        QTest::newRow("Del") << int(Qt::Key_Delete) << 0 << "QBOpsTrdErrFileDelete";
        QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "QBOpsTrdErrFileDelete";
        QTest::newRow("F6") << int(Qt::Key_F6) << 0 << "";
    }

    void changesInAFolderNotWritable()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, question);
        const QString ro = ownFolder(QStringLiteral("ro"), {QStringLiteral("file.txt")}, 0555);
        const QString target = ownFolder(QStringLiteral("target"), {}, 0755);
        MessageRecorder messages;
        QuestionRecorder questions;
        openWindow(ro, target);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("file.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        TformFileOp *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<TformFileOp *>(shownDialog("qb::TformFileOp"))), 20000);
        QCOMPARE(dialog->count(), 1);
        QVERIFY2(dialog->GetFO(0).FOAllowed, "the item is struck out before the system was asked");
        pressDialogButton(*dialog, QStringLiteral("btOK"));
        QTRY_VERIFY_WITH_TIMEOUT(!questions.asked.isEmpty(), 20000);
        const TOperationQuestion q = questions.asked.first();
        if (!question.isEmpty())
            QCOMPARE(q.key, question);
        // The reason is in the text the user reads, not only in the log behind it.
        QVERIFY2(q.text.contains(QLatin1String("Permission denied")), qPrintable(q.key + u' ' + q.text + u' ' + q.log));
        QVERIFY2(q.text.contains(QLatin1String("file.txt")), qPrintable(q.text));
        QVERIFY2(q.buttons.contains(btElevate), qPrintable(q.key));
        QVERIFY2(messages.texts.filter(QStringLiteral("no file to handle"), Qt::CaseInsensitive).isEmpty(),
                 qPrintable(messages.texts.join(u'\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!shownDialog("qb::TfrmFileOpProgr"), 20000);
        QCOMPARE(readFile(ro + QStringLiteral("/file.txt")), QByteArray("content of file.txt"));
        // A move copies first and asks when the source cannot go: the copy is whole there.
        if (key == Qt::Key_F6)
            QCOMPARE(readFile(target + QStringLiteral("/file.txt")), QByteArray("content of file.txt"));
        QCOMPARE(filesNamed(Trash::homeTrashDir(), QStringLiteral("file.txt*")), QStringList());
    }

    // F7 in a folder the user may not change says the system's reason.
    void newFolderInAFolderNotWritable()
    {
        NEEDS_ORDINARY_USER();
        const QString ro = ownFolder(QStringLiteral("ro-f7"), {QStringLiteral("a.txt")}, 0555);
        MessageRecorder messages;
        messages.other = [](QDialog &d) {
            auto *create = qobject_cast<TformCreateItem *>(&d);
            if (!create)
                return int(QDialog::Rejected);
            create->show();
            create->edItemName->setText(QStringLiteral("made"));
            return pressDialogButton(d, QStringLiteral("btnOK"));
        };
        openWindow(ro, m_home);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F7);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.texts.isEmpty(), 20000);
        const QString told = messages.texts.join(u'\n');
        QVERIFY2(told.contains(QLatin1String("Cannot create the folder")) && told.contains(QLatin1String("Permission denied")),
                 qPrintable(told));
        QVERIFY(!QFileInfo::exists(ro + QStringLiteral("/made")));
    }

    // F2 on another user's file in a sticky folder: the system's own words, not a guess.
    void renameInAStickyFolderTellsTheRealError()
    {
        NEEDS_ORDINARY_USER();
        const QString sticky = fixtures() + QStringLiteral("/sticky");
        openWindow(sticky, m_home);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("roots.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F2);
        TfrmLVSyncsManager &views = *m_w->Frame21->frmLVSyncsManager1;
        QTRY_VERIFY_WITH_TIMEOUT(views.IsEditing(), 20000);
        views.LabelEditor()->setText(QStringLiteral("mine.txt"));
        QTest::keyClick(views.LabelEditor(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->Frame21->LastRenameError.isEmpty(), 20000);
        QVERIFY2(m_w->Frame21->LastRenameError.contains(QLatin1String("Operation not permitted")),
                 qPrintable(m_w->Frame21->LastRenameError));
        QVERIFY(QFile::exists(sticky + QStringLiteral("/roots.txt")));
        QVERIFY(!QFile::exists(sticky + QStringLiteral("/mine.txt")));
        // The editor stays open for a correction; the user gives up.
        QTest::keyClick(views.LabelEditor(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!views.IsEditing(), 20000);
    }

    // Enter on /root: the pane stays in "/" with /root focused, and says why.
    void folderNotEnterableIsTold()
    {
        NEEDS_ORDINARY_USER();
        if (QDir(QStringLiteral("/root")).isReadable())
            QSKIP("/root can be read by everyone on this machine");
        openWindow(QStringLiteral("/"), m_home);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("root"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_w->Frame21->stbLbl0->text().contains(QLatin1String("Permission denied")), 20000);
        QVERIFY(settle(m_w->Frame21));
        QCOMPARE(m_w->Frame21->FPath, QStringLiteral("/"));
        QCOMPARE(focusedName(m_w->Frame21), QStringLiteral("root"));
        QVERIFY2(m_w->Frame21->stbLbl0->text().contains(QLatin1String("/root")), qPrintable(m_w->Frame21->stbLbl0->text()));
    }

    // Del, Shift+Del and F2 on an item of the Trash: nothing is copied anywhere before (or after)
    // the answer; the item goes only when the user says so.
    void deletingInTheTrashCopiesNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("accept");
        QTest::newRow("Del, cancelled") << int(Qt::Key_Delete) << 0 << false;
        QTest::newRow("Del") << int(Qt::Key_Delete) << 0 << true;
        QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << true;
        QTest::newRow("F2") << int(Qt::Key_F2) << 0 << false;
    }

    void deletingInTheTrashCopiesNothing()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, accept);
        const QString name = QStringLiteral("trashed-") + QString::number(QTest::currentDataTag()[0]) +
                             QString::number(modifiers) + QString::number(accept) + QStringLiteral(".bin");
        const QString from = ownFolder(QStringLiteral("totrash"), {name}, 0755) + u'/' + name;
        QString trashed;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(from, &trashed)));
        MessageRecorder messages;
        messages.accept = accept;
        openWindow(m_home, m_home);
        m_w->Frame21->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(m_w->Frame21));
        focusItem(*m_w, m_w->Frame21, name);
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (key == Qt::Key_F2) {
            // A trashed item keeps the name it had; where an editor opens, the name typed
            // goes nowhere either.
            TfrmLVSyncsManager &views = *m_w->Frame21->frmLVSyncsManager1;
            QTest::qWait(500);
            if (views.IsEditing()) {
                views.LabelEditor()->setText(QStringLiteral("renamed.bin"));
                QTest::keyClick(views.LabelEditor(), Qt::Key_Return);
                QTest::keyClick(views.LabelEditor(), Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!views.IsEditing(), 20000);
            }
            QVERIFY(QFile::exists(trashed));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!messages.texts.isEmpty(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(trashed), !accept, 20000);
        }
        QCOMPARE(filesNamed(privateTempFolder(), name), QStringList());
        if (!accept && key != Qt::Key_F2)
            QCOMPARE(readFile(trashed), QByteArray("content of ") + name.toUtf8());
    }

    // Extracting into a folder the user may not change says the system's reason, once, and
    // writes nothing: copied out of an open archive (F5), or the archive unpacked (Alt+F6). The
    // end box counts both entries as not done and names each with the reason.
    void extractionIntoAFolderNotWritable_data()
    {
        QTest::addColumn<bool>("fromInside");
        QTest::newRow("F5 out of the archive") << true;
        QTest::newRow("Alt+F6 unpack") << false;
    }

    void extractionIntoAFolderNotWritable()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(bool, fromInside);
        const QString src =
            ownFolder(QStringLiteral("arc"), {QStringLiteral("src/inner.txt"), QStringLiteral("src/other.txt")}, 0755);
        const QString archive = src + QStringLiteral("/pack.zip");
        QVERIFY(run7z(src, {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("src")}));
        const QString ro = ownFolder(QStringLiteral("ro-x"), {QStringLiteral("keep.txt")}, 0555);
        const auto saved = ArchiveDialogs();
        auto restore = qScopeGuard([&] { ArchiveDialogs() = saved; });
        ArchiveDialogs().Extract = [ro](TExtractChoice &c) {
            c.DstPath = ro;
            return true;
        };
        QStringList ends;
        const auto restoreAlert = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert; });
        TfrmFileOpProgr::desktopAlert() = [&ends](const QString &, const QString &text, bool) { ends << text; };
        MessageRecorder messages;
        QuestionRecorder questions;
        openWindow(src, ro);
        TFrame2 *left = m_w->Frame21;
        if (fromInside) {
            left->ChangePath(archive);
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && left->MyFrmLVControler()->ModelInUse() ==
                                                         left->MyFrmLVControler()->ModelInUseForNonWinFS(), 20000);
            focusItem(*m_w, left, QStringLiteral("src"));
            QTest::keyClick(listOf(left), Qt::Key_F5);
        } else {
            focusItem(*m_w, left, QStringLiteral("pack.zip"));
            QTest::keyClick(listOf(left), Qt::Key_F6, Qt::AltModifier);
        }
        auto told = [&] {
            if (QDialog *operation = shownDialog("qb::TformFileOp"))
                pressDialogButton(*operation, QStringLiteral("btOK"));
            QStringList all = messages.texts;
            for (const TOperationQuestion &q : std::as_const(questions.asked))
                all << q.text + u'\n' + q.log;
            return all.join(u'\n');
        };
        QTRY_VERIFY2_WITH_TIMEOUT(told().contains(QLatin1String("Permission denied")), qPrintable(told()), 30000);
        QTest::qWait(300);
        QCOMPARE(told().count(QLatin1String("Permission denied")), 1);
        QCOMPARE(QDir(ro).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"keep.txt"});
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 20000);
        const QString end = ends.first();
        QVERIFY2(end.contains(QLatin1String("0 of 2 items done, 2 not done")), qPrintable(end));
        for (const char *entry : {"src/inner.txt - ", "src/other.txt - "}) {
            const qsizetype at = end.indexOf(QLatin1String(entry));
            QVERIFY2(at >= 0, qPrintable(end));
            const qsizetype lineEnd = end.indexOf(u'\n', at);
            QVERIFY2(end.mid(at, lineEnd < 0 ? -1 : lineEnd - at).contains(QLatin1String("Permission denied")),
                     qPrintable(end));
        }
    }

    // F5 and F6 on a trashed item towards a folder: asked first, then the item's bytes land there
    // under the name it had; a move takes it out of the Trash with its record. Names keep their
    // bytes.
    void copyAndMoveOutOfTheTrash_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("F5") << int(Qt::Key_F5) << QByteArray("copied.txt");
        QTest::newRow("F6") << int(Qt::Key_F6) << QByteArray("moved.txt");
        QTest::newRow("F5, not UTF-8") << int(Qt::Key_F5) << QByteArray("caf\xe9-copied.txt");
        QTest::newRow("F6, not UTF-8") << int(Qt::Key_F6) << QByteArray("caf\xe9-moved.txt");
    }

    void copyAndMoveOutOfTheTrash()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(int, key);
        QFETCH(QByteArray, name);
        const QString fileName = fileNameFromBytes(name);
        const QString from = ownFolder(QStringLiteral("tofetch"), {}, 0755);
        const QString target = ownFolder(QStringLiteral("fetched"), {}, 0755);
        {
            // Made from the name's bytes: QFile would write a name that is not UTF-8 as UTF-8.
            const int fd = ::open(fileNameToBytes(from + u'/' + fileName).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "trashed bytes", 13), ssize_t(13));
            ::close(fd);
        }
        QString trashed;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(from + u'/' + fileName, &trashed)));
        MessageRecorder messages;
        openWindow(m_home, target);
        m_w->Frame21->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(m_w->Frame21));
        focusItem(*m_w, m_w->Frame21, QFileInfo(trashed).fileName());
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key(key));
        const QByteArray landed = fileNameToBytes(target + u'/' + fileName);
        QTRY_VERIFY_WITH_TIMEOUT(::access(landed.constData(), F_OK) == 0, 20000);
        struct stat st {};
        QCOMPARE(::stat(landed.constData(), &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(13));
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().startsWith(key == Qt::Key_F5 ? QLatin1String("Copy of 1 item(s) to ")
                                                                     : QLatin1String("Move of 1 item(s) to ")),
                 qPrintable(messages.texts.first()));
        // The question says what is done: no clipboard takes part in it.
        QVERIFY2(!messages.texts.first().contains(QLatin1String("clipboard")), qPrintable(messages.texts.first()));
        TrashEntry entry;
        const bool stillTrashed = Trash::entryOf(trashed, entry);
        QCOMPARE(stillTrashed, key == Qt::Key_F5);
        QCOMPARE(::access(fileNameToBytes(trashed).constData(), F_OK) == 0, key == Qt::Key_F5);
    }

    // The way out of the Trash is a file operation like any other: it runs on the worker with its
    // progress window, which asks about a name taken there (nothing replaced unasked); Cancel
    // leaves both where they are, the trashed folder still in the Trash with its record.
    void outOfTheTrashRunsAsAnOperation()
    {
        NEEDS_ORDINARY_USER();
        const QString from = ownFolder(QStringLiteral("tobring"), {}, 0755);
        const QString target = ownFolder(QStringLiteral("taken"), {}, 0755);
        for (int i = 0; i < 20; ++i)
            writeFile(from + QStringLiteral("/album/track%1.ogg").arg(i), QByteArray(4096, 'x'));
        writeFile(target + QStringLiteral("/album"), "a file in the way");
        QString trashed;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(from + QStringLiteral("/album"), &trashed)));
        TrashEntry entry;
        QVERIFY(Trash::entryOf(trashed, entry));
        MessageRecorder messages;
        QList<TOperationQuestion> asked;
        int windowsWhenAsked = 0;
        const auto previous = TfrmFileOpProgr::questionDialog();
        const auto restore = qScopeGuard([&previous] { TfrmFileOpProgr::questionDialog() = previous; });
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &q) {
            asked << q;
            windowsWhenAsked = ProgressWindowCount();
            return TQuestionAnswer{dmmrCancel, {}};
        };
        openWindow(m_home, target);
        m_w->Frame21->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(m_w->Frame21));
        focusItem(*m_w, m_w->Frame21, QFileInfo(trashed).fileName());
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F6);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
        QVERIFY2(asked.first().text.contains(target + QStringLiteral("/album")), qPrintable(asked.first().text));
        QCOMPARE(windowsWhenAsked, 1);
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 20000);
        QCOMPARE(messages.texts.size(), 1); // the question before the move, nothing more
        QCOMPARE(readFile(target + QStringLiteral("/album")), QByteArray("a file in the way"));
        QVERIFY(QFileInfo(trashed + QStringLiteral("/track19.ogg")).isFile());
        QVERIFY(QFileInfo::exists(entry.infoPath()));
    }

    // A trashed item's menu offers "Restore", not "Move to Trash"; it puts the item back, and
    // where that place is taken, beside it under a free name when the user says so.
    void trashItemsAreRestored()
    {
        NEEDS_ORDINARY_USER();
        const QString folder = ownFolder(QStringLiteral("restore"), {QStringLiteral("back.txt"), QStringLiteral("taken.txt")}, 0755);
        QString back, taken;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(folder + QStringLiteral("/back.txt"), &back)));
        QVERIFY(SUCCEEDED(Trash::moveToTrash(folder + QStringLiteral("/taken.txt"), &taken)));
        writeFile(folder + QStringLiteral("/taken.txt"), "made since");
        const PIDL trash = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
        auto pidlOf = [&](const QString &trashedPath) {
            return trash.appended(ItemIdList::KindTrashItem, fileNameToBytes(trashedPath));
        };
        TShellContextMenu menu(nullptr, nullptr);
        QVERIFY(menu.Init(QList<PIDL>{pidlOf(back), pidlOf(taken)}));
        QStringList captions;
        for (const TShellMenuEntry &e : menu.BuildMenu(false))
            captions << e.Caption;
        QVERIFY2(captions.contains(QStringLiteral("R&estore")), qPrintable(captions.join(u'|')));
        QVERIFY2(!captions.contains(QStringLiteral("Move to &Trash")), qPrintable(captions.join(u'|')));
        MessageRecorder messages;
        QVERIFY(menu.ExecuteCommand(QStringLiteral("restore")));
        QCOMPARE(readFile(folder + QStringLiteral("/back.txt")), QByteArray("content of back.txt"));
        QCOMPARE(readFile(folder + QStringLiteral("/taken.txt")), QByteArray("made since"));
        QCOMPARE(readFile(folder + QStringLiteral("/taken (2).txt")), QByteArray("content of taken.txt"));
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY(!QFile::exists(back) && !QFile::exists(taken));
    }

    // "Restore" in a trashed item's menu, with the Trash open in the pane: the item is back where
    // it was, and its row leaves the Trash's list at once (a Del there would find nothing).
    void restoreLeavesTheTrashList()
    {
        NEEDS_ORDINARY_USER();
        const QString folder = ownFolder(QStringLiteral("restored"), {QStringLiteral("f3.txt")}, 0755);
        QString trashed;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(folder + QStringLiteral("/f3.txt"), &trashed)));
        const QString row = QFileInfo(trashed).fileName();
        MessageRecorder messages;
        openWindow(m_home, m_home);
        m_w->Frame21->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(m_w->Frame21));
        focusItem(*m_w, m_w->Frame21, row);
        QStringList captions;
        whenMenuShows(&captions, QStringLiteral("R&estore"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + QStringLiteral("/f3.txt")), QByteArray("content of f3.txt"), 20000);
        QVERIFY2(captions.contains(QStringLiteral("R&estore")), qPrintable(captions.join(u'|')));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(m_w->Frame21, row) < 0, 20000);
        QVERIFY(!QFile::exists(trashed));
        QVERIFY(messages.texts.isEmpty());
    }

    // A trashed item keeps the name it had: its menu offers no "Rename", and F2 says why rather
    // than do nothing. The item stays in the Trash as it was.
    void trashedItemOffersNoRename()
    {
        NEEDS_ORDINARY_USER();
        const QString folder = ownFolder(QStringLiteral("norename"), {QStringLiteral("kept.txt")}, 0755);
        QString trashed;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(folder + QStringLiteral("/kept.txt"), &trashed)));
        const QString row = QFileInfo(trashed).fileName();
        openWindow(m_home, m_home);
        TFrame2 *pane = m_w->Frame21;
        pane->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(pane));
        focusItem(*m_w, pane, row);
        QStringList captions;
        whenMenuShows(&captions, QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!captions.isEmpty(), 20000);
        QVERIFY2(captions.contains(QStringLiteral("R&estore")), qPrintable(captions.join(u'|')));
        QVERIFY2(!captions.contains(QStringLiteral("Rena&me")), qPrintable(captions.join(u'|')));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 20000);

        focusItem(*m_w, pane, row);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QTRY_VERIFY2_WITH_TIMEOUT(pane->stbLbl0->text().contains(QLatin1String("is in the Trash")),
                                  qPrintable(pane->stbLbl0->text()), 20000);
        QVERIFY2(pane->stbLbl0->text().contains(QLatin1String("kept.txt")), qPrintable(pane->stbLbl0->text()));
        QVERIFY(!pane->frmLVSyncsManager1->IsEditing());
        QVERIFY(QFile::exists(trashed));
    }

    // Without XDG_RUNTIME_DIR the single instance's place is in the temporary folder users share,
    // where another user (root here) holds it: the instance does not take it, and the user is
    // told once, over the window (not only on stderr).
    void singleInstanceHeldByAnotherUserIsTold()
    {
        NEEDS_ORDINARY_USER();
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            m_w.reset();
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("TMPDIR", tmp);
            FreeSingleInst();
        });
        qunsetenv("XDG_RUNTIME_DIR");
        const QString sticky = fixtures() + QStringLiteral("/sticky");
        qputenv("TMPDIR", QFile::encodeName(sticky));
        RegisterMySingleInst();
        FreeSingleInst();
        QFile::remove(IniFilePath);
        writeOfflineSettings(IniFilePath);
        {
            IniDocument ini(IniFilePath);
            ini.writeBool(QStringLiteral("General"), QStringLiteral("RunOnce"), true);
            QVERIFY(ini.save());
        }
        MessageRecorder messages;
        m_w = std::make_unique<TfrmMainGui>();
        // As the program's start does: the window made, the place taken, the window shown.
        QString why;
        QVERIFY(!GetSingleInst().Listen(&why));
        QVERIFY(!GetSingleInst().IsListening());
        m_w->resize(1000, 700);
        showActive(*m_w);
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts.filter(QStringLiteral("another user")).size(), 1, 20000);
        const QString told = messages.texts.filter(QStringLiteral("another user")).first();
        QVERIFY2(told.contains(sticky + QStringLiteral("/Quillbarrow.")), qPrintable(told));
        QCOMPARE(why, told);
        QVERIFY(GetSingleInst().TakeHeldByAnotherUserNotice().isEmpty()); // once
    }

    // "New instance as Admin" runs pkexec with a living parent and the display; what pkexec
    // refuses is told with its own words. Once through a pkexec that records how it was started,
    // once through the machine's own pkexec as far as it goes here.
    void newInstanceAsAdmin_data()
    {
        QTest::addColumn<bool>("realPkexec");
        QTest::newRow("recorded") << false;
        QTest::newRow("the machine's pkexec") << true;
    }

    void newInstanceAsAdmin()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(bool, realPkexec);
        const QByteArray path = qgetenv("PATH");
        auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        const QString record = m_home + QStringLiteral("/pkexec-started");
        if (!realPkexec) {
            const QString bin = m_home + QStringLiteral("/fakebin");
            writeFile(bin + QStringLiteral("/pkexec"),
                      "#!/bin/sh\n"
                      "{ if [ \"$PPID\" != 1 ] && kill -0 \"$PPID\" 2>/dev/null; then echo parent-alive; fi\n"
                      "  for a in \"$@\"; do echo \"$a\"; done; } > '" + record.toUtf8() + "'\n"
                      "echo 'Error executing command as another user: No authentication agent found.' >&2\n"
                      "exit 127\n");
            QVERIFY(setMode(bin + QStringLiteral("/pkexec"), 0755));
            qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        } else if (QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty()) {
            QSKIP("pkexec is not installed here");
        }
        MessageRecorder messages;
        openWindow(m_home, m_home);
        QAction *admin = m_w->findChild<QAction *>(QStringLiteral("actNewInstanceAdmin"));
        QVERIFY(admin);
        admin->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!messages.texts.isEmpty(), 60000);
        const QString told = messages.texts.join(u'\n');
        QVERIFY2(told.contains(QLatin1String("could not be started")), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("dead parents")), qPrintable(told));
        if (realPkexec)
            return;
        QVERIFY2(told.contains(QLatin1String("No authentication agent found")), qPrintable(told));
        const QStringList started = QString::fromUtf8(readFile(record)).split(u'\n');
        QCOMPARE(started.value(0), QStringLiteral("parent-alive"));
        QVERIFY2(started.contains(QStringLiteral("DISPLAY=:97")), qPrintable(started.join(u' ')));
        QVERIFY2(started.contains(QStringLiteral("XAUTHORITY=") + m_home + QStringLiteral("/.Xauthority")),
                 qPrintable(started.join(u' ')));
        QVERIFY(started.contains(QStringLiteral(QB_BIN_DIR "/quillbarrow")));
        QVERIFY(started.contains(QStringLiteral("-New")));
    }

    // A volume where another user made the folder of the user's number in the shared ".Trash"
    // first: the Trash lists the user's own ".Trash-<uid>" there and nothing of theirs, and a
    // file deleted there goes to the user's own folder, from where it is listed.
    void volumeTrashOfAnotherUserIsNotTaken()
    {
        NEEDS_VOLUMES();
        const QString vol = volumes() + QStringLiteral("/vol");
        const QStringList dirs = Trash::trashDirs();
        QVERIFY2(dirs.contains(vol + QStringLiteral("/.Trash-65534")), qPrintable(dirs.join(u' ')));
        QVERIFY2(!dirs.contains(vol + QStringLiteral("/.Trash/65534")), qPrintable(dirs.join(u' ')));
        writeFile(vol + QStringLiteral("/mine/deleted.txt"), "deleted");
        QString trashed;
        QVERIFY(SUCCEEDED(Trash::moveToTrash(vol + QStringLiteral("/mine/deleted.txt"), &trashed)));
        QCOMPARE(trashed, vol + QStringLiteral("/.Trash-65534/files/deleted.txt"));
        openWindow(m_home, m_home);
        TFrame2 *pane = m_w->Frame21;
        pane->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(pane));
        for (const QString &name : {QStringLiteral("own.txt"), QStringLiteral("deleted.txt")})
            QVERIFY2(indexOf(pane, name) >= 0, qPrintable(name));
        QCOMPARE(indexOf(pane, QStringLiteral("planted.txt")), -1);
        TrashEntry entry;
        QVERIFY(!Trash::entryOf(vol + QStringLiteral("/.Trash/65534/files/planted.txt"), entry));
    }

    // "Restore" of a file of another user that lies in the user's own trash says whose it is
    // first: "No" leaves it in the Trash, "Yes" puts it back.
    void restoringAnotherUsersFileIsAsked()
    {
        NEEDS_VOLUMES();
        const QString vol = volumes() + QStringLiteral("/vol");
        const QString trashed = vol + QStringLiteral("/.Trash-65534/files/foreign.txt");
        const PIDL item = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash)
                              .appended(ItemIdList::KindTrashItem, fileNameToBytes(trashed));
        for (const bool accept : {false, true}) {
            TShellContextMenu menu(nullptr, nullptr);
            QVERIFY(menu.Init(QList<PIDL>{item}));
            MessageRecorder messages;
            messages.accept = accept;
            QCOMPARE(menu.ExecuteCommand(QStringLiteral("restore")), accept);
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY2(messages.texts.first().contains(QLatin1String("belongs to the user")) &&
                         messages.texts.first().contains(vol + QStringLiteral("/mine/foreign.txt")),
                     qPrintable(messages.texts.first()));
            QCOMPARE(QFile::exists(vol + QStringLiteral("/mine/foreign.txt")), accept);
            QCOMPARE(QFile::exists(trashed), !accept);
        }
    }

    // "Restore" from the Trash pane where the other user made the item's folder a link to his
    // own, or a folder of his open to all: the user is asked, told whose the place is, and
    // offered the volume's root instead. "No" leaves the item in the Trash; "Yes" puts it there,
    // still the user's and 0600. Nothing reaches the other user's folders.
    void restoreNeverGoesWhereAnotherUserHoldsTheWay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("why");
        QTest::newRow("a link of his") << "plan.txt" << "proj" << QStringLiteral("is a link that ") + qbtest::belongsTo(OtherUser);
        QTest::newRow("a 0777 folder of his") << "plan2.txt" << "proj2" << qbtest::belongsTo(OtherUser);
    }

    void restoreNeverGoesWhereAnotherUserHoldsTheWay()
    {
        NEEDS_VOLUMES();
        QFETCH(QString, name);
        QFETCH(QString, held);
        QFETCH(QString, why);
        const QString shared = volumes() + QStringLiteral("/shared");
        const QString trashed = shared + QStringLiteral("/.Trash-65534/files/") + name;
        openWindow(m_home, m_home);
        TFrame2 *pane = m_w->Frame21;
        for (const bool accept : {false, true}) {
            MessageRecorder messages;
            messages.accept = accept;
            pane->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
            QVERIFY(settle(pane));
            focusItem(*m_w, pane, name);
            QStringList captions;
            whenMenuShows(&captions, QStringLiteral("R&estore"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 20000);
            const QString told = messages.texts.first().replace(QLatin1String("\r\n"), QLatin1String("\n"));
            QVERIFY2(told.contains(shared + u'/' + held + u'/' + name) && told.contains(shared + u'/' + held + u' ') &&
                         told.contains(why) && told.contains(shared + u'/' + name),
                     qPrintable(told));
            QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(trashed), !accept, 20000);
            QCOMPARE(QDir(shared + QStringLiteral("/his")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
            QCOMPARE(QDir(shared + QStringLiteral("/proj2")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
        }
        struct stat st;
        QCOMPARE(::lstat(fileNameToBytes(shared + u'/' + name).constData(), &st), 0);
        QCOMPARE(st.st_uid, Nobody);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(readFile(shared + u'/' + name), QByteArray("plan"));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, name) < 0, 20000);
    }

    // The safe place offered for a restore is taken while the question is open: the next
    // question names that place (not the item's old one) and offers a free name beside it, where
    // the item then goes.
    void restoreWhereTheSafePlaceIsTakenMeanwhile()
    {
        NEEDS_VOLUMES();
        const QString shared = volumes() + QStringLiteral("/shared");
        const QString mine = shared + QStringLiteral("/.Trash-65534");
        writeFile(mine + QStringLiteral("/files/plan3.txt"), "plan");
        writeFile(mine + QStringLiteral("/info/plan3.txt.trashinfo"), trashRecord("proj/plan3.txt"));
        openWindow(m_home, m_home);
        TFrame2 *pane = m_w->Frame21;
        MessageRecorder messages;
        messages.whileAsked = [&] {
            if (messages.texts.size() == 1)
                writeFile(shared + QStringLiteral("/plan3.txt"), "someone's");
        };
        pane->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(pane));
        focusItem(*m_w, pane, QStringLiteral("plan3.txt"));
        QStringList captions;
        whenMenuShows(&captions, QStringLiteral("R&estore"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(mine + QStringLiteral("/files/plan3.txt")), 20000);
        QCOMPARE(messages.texts.size(), 2);
        // Each path of the first question begins its line, so that it wraps only where it must.
        const QStringList firstLines = messages.texts[0].split(QRegularExpression(QStringLiteral("\r?\n")));
        QVERIFY2(firstLines.filter(QRegularExpression(QStringLiteral("^%1/proj[ /]").arg(QRegularExpression::escape(shared)))).size() == 2,
                 qPrintable(firstLines.join(u'|')));
        const QString second = messages.texts[1].replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QVERIFY2(second.startsWith(shared + QStringLiteral("/plan3.txt\n")) &&
                     second.contains(QLatin1String("\"plan3 (2).txt\"")) && !second.contains(QLatin1String("/proj/")),
                 qPrintable(second));
        QCOMPARE(readFile(shared + QStringLiteral("/plan3 (2).txt")), QByteArray("plan"));
        QCOMPARE(readFile(shared + QStringLiteral("/plan3.txt")), QByteArray("someone's"));
        QCOMPARE(QDir(shared + QStringLiteral("/his")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Del on a volume whose shared ".Trash" another user made (sticky all the same): the file
    // goes to the user's own ".Trash-<uid>", and the Trash pane lists it from there.
    void sharedTrashOfAnotherUserIsNotUsed()
    {
        NEEDS_VOLUMES();
        const QString shared = volumes() + QStringLiteral("/shared");
        MessageRecorder messages;
        openWindow(shared + QStringLiteral("/mine"), m_home);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("del.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_Delete);
        answerOperation();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared + QStringLiteral("/.Trash-65534/files/del.txt")), 20000);
        QVERIFY(!QFileInfo::exists(shared + QStringLiteral("/.Trash/65534")));
        m_w->Frame22->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(m_w->Frame22));
        QVERIFY2(indexOf(m_w->Frame22, QStringLiteral("del.txt")) >= 0,
                 qPrintable(missingItem(m_w->Frame22, QStringLiteral("del.txt"))));
    }

    // Del on a volume where another user took the place of the user's ".Trash-<uid>": the
    // question says which place and whose it is before anything is deleted for good; Cancel
    // leaves the file, and nothing goes into the other user's folder.
    void trashPlaceTakenByAnotherUserIsTold()
    {
        NEEDS_VOLUMES();
        const QString taken = volumes() + QStringLiteral("/taken");
        QuestionRecorder questions;
        openWindow(taken + QStringLiteral("/mine"), m_home);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("kept.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_Delete);
        answerOperation();
        QTRY_VERIFY_WITH_TIMEOUT(!questions.asked.isEmpty(), 20000);
        const TOperationQuestion q = questions.asked.first();
        QCOMPARE(q.key, QStringLiteral("QBOpsTrdNukeOnDelete"));
        QVERIFY2(q.text.contains(taken + QStringLiteral("/.Trash-65534 ") + qbtest::belongsTo(OtherUser)),
                 qPrintable(q.text));
        QTRY_VERIFY_WITH_TIMEOUT(!shownDialog("qb::TfrmFileOpProgr"), 20000);
        QCOMPARE(readFile(taken + QStringLiteral("/mine/kept.txt")), QByteArray("kept"));
    }

    // The Trash shown, another program trashes into a volume's trash, then makes the first trash
    // of a volume that had none: the pane lists each item by itself, no refresh asked.
    void trashPaneFollowsOtherPrograms()
    {
        NEEDS_VOLUMES();
        const QString vol = volumes() + QStringLiteral("/vol"), own = volumes() + QStringLiteral("/own");
        openWindow(m_home, m_home);
        TFrame2 *pane = m_w->Frame21;
        pane->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL());
        QVERIFY(settle(pane));
        FolderWatcher *watcher = pane->ShellChangeNotifier();
        QTRY_VERIFY_WITH_TIMEOUT(watcher->paths().contains(vol + QStringLiteral("/.Trash-65534/info")) &&
                                     watcher->paths().contains(own + QStringLiteral("/.Trash-65534")),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(watcher->isWatching(), 20000);
        const auto trashBy = [](const QString &trash, const QString &name, const QByteArray &recorded) {
            return runShell(
                QStringLiteral("mkdir -p '%1/files' '%1/info' && chmod 700 '%1' '%1/files' '%1/info' && "
                               "echo by-another > '%1/files/%2' && printf '%3' > '%1/info/%2.trashinfo'")
                    .arg(trash, name,
                         QString::fromUtf8(trashRecord(recorded)).replace(u'\n', QStringLiteral("\\n"))));
        };
        QVERIFY(
            trashBy(vol + QStringLiteral("/.Trash-65534"), QStringLiteral("other.txt"), "mine/other.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, QStringLiteral("other.txt")) >= 0, 20000);
        QVERIFY(trashBy(own + QStringLiteral("/.Trash-65534"), QStringLiteral("fresh.txt"), "fresh.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, QStringLiteral("fresh.txt")) >= 0, 20000);
    }

    // F5 of a file the user may not read: offered as it is, not struck out; the system's reason
    // comes with "Try Elevated", and the elevation that pkexec refuses is told in pkexec's words.
    void unreadableSourceIsAskedOfTheSystem()
    {
        NEEDS_ORDINARY_USER();
        const QString secret = fixtures() + QStringLiteral("/secret");
        const QString target = ownFolder(QStringLiteral("copies"), {}, 0755);
        RefusingPkexec pkexec(m_home + QStringLiteral("/refusing"));
        MessageRecorder messages;
        QList<TOperationQuestion> asked;
        const auto previous = TfrmFileOpProgr::questionDialog();
        const auto restore = qScopeGuard([&previous] { TfrmFileOpProgr::questionDialog() = previous; });
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &q) {
            asked << q;
            return TQuestionAnswer{q.buttons.contains(btElevate) ? dmmrTryElevated : dmmrCancel, {}};
        };
        openWindow(secret, target);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("secret.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F5);
        TformFileOp *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<TformFileOp *>(shownDialog("qb::TformFileOp"))),
                                 20000);
        QVERIFY2(dialog->GetFO(0).FOAllowed, "the file is struck out before the system was asked");
        pressDialogButton(*dialog, QStringLiteral("btOK"));
        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 20000);
        const TOperationQuestion q = asked.first();
        QVERIFY2(q.text.contains(QLatin1String("Permission denied")) &&
                     q.text.contains(QLatin1String("secret.txt")),
                 qPrintable(q.text));
        QVERIFY(q.buttons.contains(btElevate));
        QTRY_VERIFY2_WITH_TIMEOUT(messages.texts.join(u'\n').contains(QLatin1String("Not authorized")),
                                  qPrintable(messages.texts.join(u'\n')), 30000);
        QVERIFY2(messages.texts.filter(QStringLiteral("no file to handle"), Qt::CaseInsensitive).isEmpty(),
                 qPrintable(messages.texts.join(u'\n')));
        QVERIFY(!QFile::exists(target + QStringLiteral("/secret.txt")));
    }

    // F8 into a folder the user may not change: the end box counts the links as not done and
    // names each with the system's reason.
    void shortcutIntoAFolderNotWritable_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("one file") << QStringList{QStringLiteral("a.txt")};
        QTest::newRow("two files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    }

    void shortcutIntoAFolderNotWritable()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(QStringList, files);
        const QString from = ownFolder(QStringLiteral("linked"), files, 0755);
        const QString ro = ownFolder(QStringLiteral("ro-f8"), {}, 0555);
        QStringList ends;
        const auto restore = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert; });
        TfrmFileOpProgr::desktopAlert() = [&ends](const QString &, const QString &text, bool) {
            ends << text;
        };
        MessageRecorder messages;
        openWindow(from, ro);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
        if (files.size() > 1)
            QTest::keyClick(listOf(m_w->Frame21), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F8);
        TformFileOp *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<TformFileOp *>(shownDialog("qb::TformFileOp"))),
                                 20000);
        QCOMPARE(dialog->count(), files.size());
        pressDialogButton(*dialog, QStringLiteral("btOK"));
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 20000);
        const QString told = ends.first();
        QVERIFY2(told.count(QLatin1String("Permission denied")) == files.size(), qPrintable(told));
        for (const QString &file : files) {
            QVERIFY2(told.contains(ro + u'/' + file), qPrintable(told));
            QVERIFY(!QFileInfo(ro + u'/' + file).isSymLink());
        }
        const QString counts = QStringLiteral("0 of %1 items done, %1 not done").arg(files.size());
        QVERIFY2(told.contains(counts), qPrintable(told));
    }

    // The same end box read from its window: the counts and the system's reason show whole,
    // without scrolling, in both skins, at a small and a large font.
    void endBoxShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<int>("pointSize");
        QTest::newRow("Default, 6 pt") << "Default" << 6;
        QTest::newRow("Dark, 6 pt") << "Dark" << 6;
        QTest::newRow("Default, 16 pt") << "Default" << 16;
        QTest::newRow("Dark, 16 pt") << "Dark" << 16;
    }

    void endBoxShowsItsWholeText()
    {
        NEEDS_ORDINARY_USER();
        QFETCH(QString, skin);
        QFETCH(int, pointSize);
        const QString from = ownFolder(QStringLiteral("boxed"), {QStringLiteral("a.txt")}, 0755);
        const QString ro = ownFolder(QStringLiteral("ro-box"), {}, 0555);
        QVERIFY(SkinManager().SetSkin(skin));
        const auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
        MessageRecorder messages;
        openWindow(from, ro);
        QFont font = m_w->font();
        font.setPointSize(pointSize);
        m_w->setFont(font);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
        QTest::keyClick(listOf(m_w->Frame21), Qt::Key_F8);
        TformFileOp *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<TformFileOp *>(shownDialog("qb::TformFileOp"))),
                                 20000);
        pressDialogButton(*dialog, QStringLiteral("btOK"));
        const auto shownAlert = []() -> TSpTBXFormDesktopAlert * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *a = qobject_cast<TSpTBXFormDesktopAlert *>(w); a && a->isVisible())
                    return a;
            return nullptr;
        };
        TSpTBXFormDesktopAlert *alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = shownAlert()), 20000);
        QLabel *label = alert->lblText;
        const QString text = label->text();
        QVERIFY2(text.contains(QLatin1String("0 of 1 items done, 1 not done")) &&
                     text.contains(QLatin1String("Permission denied")) && text.contains(ro),
                 qPrintable(text));
        // Every line whole: the label as high as its lines at its width, all of it in view, no
        // word wider than the label, and the box on the screen.
        QTRY_VERIFY2_WITH_TIMEOUT(label->height() >= label->heightForWidth(label->width()) &&
                                      alert->sbText->viewport()->height() >= label->heightForWidth(label->width()),
                                  qPrintable(QStringLiteral("%1 of %2 px shown")
                                                 .arg(alert->sbText->viewport()->height())
                                                 .arg(label->heightForWidth(label->width()))),
                                  5000);
        const QFontMetrics fm(label->font());
        for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            QVERIFY2(fm.horizontalAdvance(word) <= label->contentsRect().width(), qPrintable(word));
        QVERIFY(alert->screen()->availableGeometry().contains(alert->frameGeometry()));
        // Readable: the text stands out of the box's background.
        const QColor ink = label->palette().color(label->foregroundRole());
        const QColor paper = alert->palette().color(QPalette::Window);
        QVERIFY2(qAbs(ink.lightness() - paper.lightness()) >= 100,
                 qPrintable(ink.name() + QStringLiteral(" on ") + paper.name()));
        alert->close();
    }
};

QTEST_MAIN(tst_OrdinaryUser)
#include "tst_OrdinaryUser.moc"
