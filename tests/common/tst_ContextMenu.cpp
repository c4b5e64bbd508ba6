// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu: entries for a file, a folder and several items, own entries, the values a
// chosen entry returns, verbs carried out on real files, and the menu manager.
#include "common/ContextMenuX64/ContextMenu.h"
#include "common/ContextMenuX64/DesktopApps.h"
#include "common/ContextMenuX64/uShellCtxtMenuManager.h"
#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/NameBytes.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Builds context menus for files in a temporary folder and checks the entries, the values a chosen
// entry returns and the effects on disk and clipboard. A TShellContextMenu is given its items by
// Init, lists entries with BuildMenu, and turns a chosen id into a result with ResultForCommand,
// while ExecuteCommand runs a verb by name. The manager collects items for a window and shows such
// a menu through a replaceable runner. initTestCase must come first, as it points the XDG
// variables at prepared application lists. The clipboard, the paste handler and the environment
// are shared by the whole process.
class TestContextMenu : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;  // XDG data and config folders
    QTemporaryDir m_files; // items the menus are about

    // Flattens a menu into words that can be compared with a list. An entry with a submenu becomes
    // "openwith>" whatever applications are in it, because those vary with the system. An entry
    // without a verb is shown by its id in hex, so the own entry 0x7000 reads "7000".
    static QStringList verbs(const QList<TShellMenuEntry> &menu)
    {
        QStringList out;
        for (const auto &e : menu) {
            if (e.Separator)
                out << "-";
            else if (!e.SubMenu.isEmpty())
                out << "openwith>";
            else
                out << (e.Verb.isEmpty() ? QString::number(e.Id, 16) : e.Verb);
        }
        return out;
    }
    // Looks one submenu deep as well. 0 means the verb is absent, and ResultForCommand answers 0
    // with -1, as if nothing had been chosen.
    static int idOf(const QList<TShellMenuEntry> &menu, const QString &verb)
    {
        for (const auto &e : menu) {
            if (e.Verb == verb)
                return e.Id;
            for (const auto &s : e.SubMenu)
                if (s.Verb == verb)
                    return s.Id;
        }
        return 0;
    }
    QString file(const QString &name, const QByteArray &content = "text\n")
    {
        // WriteOnly empties an existing file, so a name can be used again by another row or test.
        // The content is flushed when f is destroyed on return.
        QFile f(m_files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }
    static PIDL pidlOf(const QString &path)
    {
        PIDL p;
        ShellFolder::pidlOfPath(path, p);
        return p;
    }
    // Returns void because QVERIFY leaves a function with a bare return. A failure here marks the
    // test as failed but does not stop the caller.
    void writeText(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private Q_SLOTS:
    // QTest calls this once before the other tests. The user's own data and config folders are
    // replaced by temporary ones, so the default application and the order of the list do not
    // depend on who runs the test.
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        // The system's folder stays for the MIME database; its applications may add to the lists.
        qputenv("XDG_DATA_DIRS", (m_home.filePath("sysdata") + ":/usr/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", m_home.filePath("sysconfig").toUtf8());
        const QString apps = m_home.filePath("data/applications/");
        // The four applications differ on purpose: a quoted %F for many paths, %u for one URL,
        // NoDisplay for one that must not be offered, and one registered only for folders.
        writeText(apps + "editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor "
                                           "--new \"%F\"\nMimeType=text/plain;\n");
        writeText(apps + "viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %u\nMimeType=text/plain;\n");
        writeText(apps + "hidden.desktop",
                  "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden %f\nNoDisplay=true\n");
        writeText(apps + "browser.desktop", "[Desktop Entry]\nType=Application\nName=Files\nExec=files %U\n");
        writeText(apps + "mimeinfo.cache",
                  "[MIME Cache]\ntext/plain=editor.desktop;viewer.desktop;hidden.desktop;\n"
                  "inode/directory=browser.desktop;\n");
        // The cache lists the editor first, so the viewer can lead only through this default.
        writeText(m_home.filePath("config/mimeapps.list"),
                  "[Default Applications]\ntext/plain=viewer.desktop\n");
        QVERIFY(m_files.isValid());
    }

    void registeredApplications()
    {
        const QList<TDesktopApp> apps = DesktopAppsForMimeType("text/plain");
        // At least two, not exactly two: applications from /usr/share may follow the prepared
        // ones.
        QVERIFY(apps.size() >= 2);
        QCOMPARE(apps[0].Name, QString("Viewer")); // the default comes first, then the user's own
        QCOMPARE(apps[1].Name, QString("Editor"));
        for (const TDesktopApp &app : apps)
            QVERIFY(app.Name != "Hidden");
        // A quoted %F still becomes one argument per file, and the blank in "/a b" does not split
        // it.
        QCOMPARE(DesktopAppCommand(apps[1], {"/a b", "/c"}), QStringList({"editor", "--new", "/a b", "/c"}));
        QCOMPARE(DesktopAppCommand(apps[0], {"/a b"}), QStringList({"viewer", "file:///a b"}));
    }

    void menuEntries_data()
    {
        QTest::addColumn<QStringList>("names"); // files made (a name ending in "/" is a folder)
        QTest::addColumn<QString>("own0");
        QTest::addColumn<bool>("noRename");
        QTest::addColumn<QStringList>("entries");
        // Paste is offered only for a single folder; the file rows and the several-item row do
        // without it.
        QTest::newRow("file") << QStringList{"a.txt"} << QString() << false
                              << QStringList{"open", "openwith>", "-",      "cut", "copy",      "-",
                                             "link", "delete",    "rename", "-",   "properties"};
        // The own entry comes first with a separator after it, and noRename takes "rename" out
        // without leaving a gap.
        QTest::newRow("file with own entry, no rename")
            << QStringList{"a.txt"} << "Open in other pane" << true
            << QStringList{"7000", "-", "open", "openwith>", "-", "cut",
                           "copy", "-", "link", "delete",    "-", "properties"};
        QTest::newRow("folder") << QStringList{"dir/"} << QString() << false
                                << QStringList{"open", "openwith>", "-",      "cut",    "copy", "paste",
                                               "-",    "link",      "delete", "rename", "-",    "properties"};
        QTest::newRow("several") << QStringList{"a.txt", "b.txt"} << QString() << false
                                 << QStringList{"open", "openwith>", "-",      "cut", "copy",      "-",
                                                "link", "delete",    "rename", "-",   "properties"};
        // "Open with" lists what suits all the items. Here text/plain and inode/directory share no
        // application, so the submenu is left out.
        QTest::newRow("file and folder: no common application")
            << QStringList{"a.txt", "dir/"} << QString() << false
            << QStringList{"open", "-", "cut", "copy", "-", "link", "delete", "rename", "-", "properties"};
    }
    void menuEntries()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, own0);
        QFETCH(bool, noRename);
        QFETCH(QStringList, entries);
        QList<PIDL> pidls;
        for (const QString &n : names) {
            if (n.endsWith('/')) {
                QDir(m_files.path()).mkpath(n);
                // The slash only marks a folder in the test data and is cut off before the path is
                // turned into a PIDL.
                pidls << pidlOf(m_files.filePath(n.chopped(1)));
            } else {
                pidls << pidlOf(file(n));
            }
        }
        TShellContextMenu menu;
        QVERIFY(menu.Init(pidls));
        menu.ItemStringToAdd0 = own0;
        const auto built = menu.BuildMenu(noRename);
        QCOMPARE(verbs(built), entries);
        QCOMPARE(menu.ResultForCommand(0x7000, noRename), 0x7000);
        // Id 0 stands for a menu closed without a choice.
        QCOMPARE(menu.ResultForCommand(0, noRename), -1);
        // With noRename there is no such entry, so idOf would give 0 and the result would be -1.
        if (!noRename)
            QCOMPARE(menu.ResultForCommand(idOf(built, "rename"), noRename), 0x7003);
    }

    // Delete, like rename, is reported by a code of its own, 0x7005, and left to the caller. The
    // file must still be there afterwards.
    void deleteIsReturnedNotCarriedOut()
    {
        const QString path = file("keep.txt");
        TShellContextMenu menu;
        QVERIFY(menu.Init(path));
        QCOMPARE(menu.ResultForCommand(idOf(menu.BuildMenu(false), "delete"), false), 0x7005);
        QVERIFY(QFileInfo::exists(path));
    }

    void copyAndLinkAreCarriedOut()
    {
        const QString path = file("copy me.txt");
        TShellContextMenu menu;
        QVERIFY(menu.Init(pidlOf(path)));
        const auto built = menu.BuildMenu(false);
        const int copy = idOf(built, "copy");
        // A verb the menu carries out itself returns its own id, in contrast to the 0x70xx codes
        // for work left to the caller.
        QCOMPARE(menu.ResultForCommand(copy, false), copy);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        // File managers read this format, in which the first line tells copy from cut.
        QVERIFY(data->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));

        QVERIFY(menu.ExecuteCommand("link"));
        // The second link must not replace the first; it gets " (2)" after its name.
        QVERIFY(menu.ExecuteCommand("link"));
        QCOMPARE(QFileInfo(m_files.filePath("Link to copy me.txt")).symLinkTarget(), path);
        QVERIFY(QFileInfo(m_files.filePath("Link to copy me.txt (2)")).isSymLink());
        QVERIFY(!menu.ExecuteCommand("no such verb"));
    }

    // A name that is not UTF-8: its clipboard URL keeps the byte as %E9 and its link's name and
    // target keep the bytes.
    void nameBytesSurviveCopyAndLink()
    {
        const QByteArray folder = QFile::encodeName(m_files.filePath("bytes"));
        // Raw bytes go straight to the system call and to writeRaw, because a trip through QString
        // could change the E9.
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QByteArray raw = folder + "/caf\xe9.txt";
        QVERIFY(qbtest::writeRaw(raw, "x"));
        TShellContextMenu menu;
        QVERIFY(menu.Init(fileNameFromBytes(raw)));
        QVERIFY(menu.ExecuteCommand("copy"));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        // value(0) gives an empty URL if the clipboard holds none, so the comparison fails instead
        // of indexing past the end. The slashes are kept out of the percent encoding to match a
        // file URL.
        QCOMPARE(data->urls().value(0).toEncoded(), "file://" + raw.toPercentEncoding("/"));
        QCOMPARE(fileNameToBytes(pathOfFileUrl(data->urls().value(0))), raw);
        QVERIFY(menu.ExecuteCommand("link"));
        // rawTree shows a link as "<link>" and its target, so one comparison covers the names, the
        // file's content and the link's target.
        QMap<QByteArray, QByteArray> expected{{"caf\xe9.txt", "x"}, {"Link to caf\xe9.txt", "<link>" + raw}};
        QCOMPARE(qbtest::rawTree(folder), expected);
        QVERIFY(removeTree(fileNameFromBytes(folder)));
    }

    void pasteNeedsAHandler()
    {
        QDir(m_files.path()).mkpath("target");
        const QString folder = m_files.filePath("target");
        TShellContextMenu menu;
        QVERIFY(menu.Init(folder));
        // The handler is static and so common to all menus; the test starts from a known state.
        TShellContextMenu::setPasteHandler({});
        // Builds the menu anew at each call, since Enabled reflects the handler set at that
        // moment.
        auto paste = [&] {
            for (const auto &e : menu.BuildMenu(false))
                if (e.Verb == "paste")
                    return e;
            return TShellMenuEntry{};
        };
        QVERIFY(!paste().Enabled);
        QString pastedInto;
        TShellContextMenu::setPasteHandler([&](const QString &target, const QMimeData *) {
            pastedInto = target;
            return true;
        });
        QVERIFY(paste().Enabled);
        QVERIFY(menu.ExecuteCommand("paste"));
        QCOMPARE(pastedInto, folder);
        // The handler refers to the local pastedInto, so it has to be gone before this function
        // returns.
        TShellContextMenu::setPasteHandler({});
    }

    void verbOnPidls()
    {
        // An empty list and a null PIDL must be refused with false.
        QVERIFY(!ExecuteShellVerbOnPIDLs(nullptr, nullptr, "delete", {}));
        QVERIFY(!ExecuteShellVerbOnPIDL(nullptr, nullptr, "open", PIDL()));
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8()); // the trash lives under it
        const QString path = file("trash me.txt");
        // Unlike a delete chosen in the menu, this call does the work itself: the file is gone
        // from its folder afterwards.
        QVERIFY(ExecuteShellVerbOnPIDL(nullptr, nullptr, "delete", pidlOf(path)));
        QVERIFY(!QFileInfo::exists(path));
    }

    // A special folder joins the next menu's items by its CSIDL; one without a counterpart here
    // adds nothing.
    void managerAddsSpecialFolders_data()
    {
        QTest::addColumn<int>("csidl");
        QTest::addColumn<PIDL>("expected");
        QTest::newRow("trash") << CSIDL_BITBUCKET << ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
        QTest::newRow("computer") << CSIDL_DRIVES << ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer);
        QTest::newRow("home") << CSIDL_PROFILE << ShellFolder::virtualFolderPIDL(ShellFolder::Place::Home);
        // A null PIDL as the expected value marks a folder that must add nothing.
        QTest::newRow("control panel") << CSIDL_CONTROLS << PIDL();
    }

    void managerAddsSpecialFolders()
    {
        QFETCH(int, csidl);
        QFETCH(PIDL, expected);
        QWidget window;
        TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(&window, &window);
        manager->Clear();
        manager->AddFullPath(file("first.txt"));
        manager->AddCSIDL(csidl);
        const QList<PIDL> items = manager->PidlArray();
        // The file added first counts as one, so the list has 2 items with the special folder and
        // 1 without it. The folder must come last, in the order of the calls.
        QCOMPARE(items.size(), expected.isNull() ? 1 : 2);
        if (!expected.isNull())
            QCOMPARE(items.last(), expected);
        manager->Clear();
    }

    void managerShowsInProcessAndClears()
    {
        QWidget window;
        TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(&window, &window);
        // The manager belongs to the window: asking again with another first argument gives the
        // same object.
        QCOMPARE(GetShellCtxtMenuManager(nullptr, &window), manager);
        QVERIFY(!manager->Use64bitsStub);
        manager->Clear();
        manager->AddFullPath(file("m.txt"));
        manager->StringToAdd0 = "First";
        manager->NoRenameInMenu = true;
        int seenResult = 0, calls = 0;
        manager->OnShellCtxtMenuReturned = [&](TShellCtxtMenuManager *m) {
            ++calls;
            seenResult = m->LastResult();
        };
        bool ownEntryFirst = false;
        // Stands in for the popup, which would wait for a user. It receives the menu ready to
        // build and returns the result that LastResult later reports.
        manager->setMenuRunner([&](TShellContextMenu &menu, int, int, bool noRename) {
            const auto built = menu.BuildMenu(noRename);
            // Shows that StringToAdd0 and NoRenameInMenu reached the menu; idOf giving 0 means
            // "rename" is missing.
            ownEntryFirst = built.first().Id == 0x7000 && built.first().Caption == "First" &&
                            built[1].Separator && idOf(built, "rename") == 0;
            return menu.ResultForCommand(0x7000, noRename);
        });
        manager->Use64bitsStub = true; // there is no menu host: the menu shows in process all the same
        manager->ShowMenu(10, 20);
        manager->Use64bitsStub = false;
        QVERIFY(ownEntryFirst);
        QCOMPARE(calls, 1);
        QCOMPARE(seenResult, 0x7000);
        QCOMPARE(manager->TopLeft, QPoint(10, 20));
        // Showing the menu uses up the collected items and the own caption, so they do not turn up
        // in the next menu.
        QVERIFY(manager->PidlArray().isEmpty());
        QVERIFY(manager->StringToAdd0.isEmpty());

        // The last result must be overwritten too: -1 replaces the 0x7000 left by the menu before.
        manager->ShowMenu(0, 0); // nothing collected: no menu, the event still fires
        QCOMPARE(calls, 2);
        QCOMPARE(seenResult, -1);
    }
};

// QTEST_MAIN creates a QApplication here, which the widgets and the clipboard need; the guiless
// form would not do.
QTEST_MAIN(TestContextMenu)
#include "tst_ContextMenu.moc"
