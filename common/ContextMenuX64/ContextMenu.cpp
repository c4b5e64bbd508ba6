// SPDX-License-Identifier: GPL-3.0-or-later
// Our own context menu over the shell namespace.
#include "common/ContextMenuX64/ContextMenu.h"

#include "common/ContextMenuX64/DesktopApps.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"
#include "common/libQBPIDLFcts.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <deque>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace qb
{

// Builds, shows and carries out a context menu for items of the shell namespace. Init turns the
// items into m_pidls and m_paths, two lists that match index by index; an empty path marks an item
// without a place on disk. BuildMenu derives the entries from them, Popup shows these as a QMenu,
// and ResultForCommand either returns a code for the caller to act on or runs the verb through
// ExecuteCommand, which picks the method that does the work. Init has to come first, as
// ExecuteCommand refuses an empty list. The paste and properties handlers are shared by all menus.
static const CatalogueTexts ContextMenuTexts{
    {"QBCtxOpen", "&Open"},
    {"QBCtxOpenWith", "Open &With"},
    {"QBCtxCut", "Cu&t"},
    {"QBCtxCopy", "&Copy"},
    {"QBCtxPaste", "&Paste"},
    {"QBCtxCreateLink", "Create &Link"},
    {"QBCtxDelete", "Move to &Trash"},
    {"QBCtxRestore", "R&estore"},
    {"QBCtxDeleteForGood", "&Delete permanently"},
    {"QBCtxRestoreTaken", "%s\r\nalready exists.\r\nRestore the item there under the name \"%s\"?"},
    {"QBCtxRestoreFailed", "Cannot restore\r\n%s\r\n%s"},
    {"QBCtxRestoreOthers", "%s\r\nbelongs to the user \"%s\", not to you.\r\nRestore it all the same?"},
    // Each path begins a line: after other words on its line, a long one would wrap right after
    // its first "/".
    {"QBCtxRestoreForeignWay", "%s\r\ncannot go back there safely:\r\n%s.\r\nRestore it as\r\n%s\r\ninstead?"},
    {"QBCtxRename", "Rena&me"},
    {"QBCtxProperties", "P&roperties"},
    {"QBCtxLinkTo", "Link to %s"},
    {"QBCtxPropertiesText", "Location: %1\nType: %2\nSize: %3\nModified: %4"},
    {"QBCtxPropertiesTitle", "Properties"},
    {"QBCtxPropertiesSizing", "adding up\u2026"},
};

namespace
{

// Adds up the sizes of what the folder `path` holds (links counted as links, never followed) on a
// worker, then puts `text(total)` into the shown properties box whose content still reads
// `shown`. Setting the returned flag stops the walk.
std::shared_ptr<std::atomic<bool>> sumFolderInto(const QString &path, const QString &shown,
                                                 std::function<QString(qint64)> text)
{
    // Owned by the caller and the detached thread together, so it lives until both have let go of
    // it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread([stop, path, shown, text = std::move(text)] {
        qint64 total = 0;
        // Folders still to be read wait in a queue, so a deep tree costs no stack.
        std::deque<QString> folders{path};
        while (!folders.empty() && !stop->load()) {
            const QString folder = folders.front();
            folders.pop_front();
            readFolder(folder, true, [&](const FolderEntry &e) {
                if (S_ISDIR(e.mode))
                    folders.push_back(folder + u'/' + fileNameFromBytes(e.rawName));
                else
                    total += GetFindDataSize(e.findData, true);
                return !stop->load();
            });
        }
        // A stopped walk has only part of the total, so it shows nothing.
        const bool complete = !stop->load();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || !complete)
            return;
        // Widgets may be touched only on the GUI thread, so the update is queued to the
        // application object. The box is searched for there instead of being held by pointer,
        // because it may have been closed by then.
        QMetaObject::invokeMethod(app, [shown, text, total] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // Comparing the text keeps the sum out of a box that shows something else.
                auto *label = top->findChild<QLabel *>(QStringLiteral("lblContent"));
                if (top->objectName() == QLatin1String("TaskDialog") && label && label->text() == shown)
                    label->setText(taskDialogLineBreaks(text(total)));
            }
        }, Qt::QueuedConnection);
    }).detach();
    return stop;
}

TShellContextMenu::PasteHandler &pasteHandler()
{
    // Made on first use, so setting a handler does not depend on the order in which static objects
    // of other source files are built. An unset handler tests as false.
    static TShellContextMenu::PasteHandler handler;
    return handler;
}

TShellContextMenu::PropertiesHandler &propertiesHandler()
{
    static TShellContextMenu::PropertiesHandler handler;
    return handler;
}

TShellContextMenu::VolumePropertiesHandler &volumePropertiesHandler()
{
    static TShellContextMenu::VolumePropertiesHandler handler;
    return handler;
}

bool isVolumeItem(const PIDL &pidl)
{
    return !pidl.isNull() && pidl.lastItem().kind == ItemIdList::KindVolume;
}

bool isExecutableProgram(const QString &path)
{
    // Being marked executable is not enough: a file also has to begin with the ELF signature or
    // with #!. Others are treated as documents and open in their application.
    if (!isExecutableFile(path))
        return false;
    QFile f;
    if (!openFileForReading(f, path))
        return false;
    const QByteArray head = f.read(4);
    return head == QByteArray("\x7f"
                              "ELF",
                              4) ||
           head.startsWith("#!");
}

QString mimeTypeOf(const QString &path)
{
    return mimeTypeOfPath(path).name();
}

QString folderOfPath(const QString &path)
{
    // /home/a.txt gives /home; /a.txt, and a name without any slash, give /.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOfPath(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// An entry of the menu; what is not given keeps its default.
TShellMenuEntry shellMenuEntry(int id, const QString &verb, const QString &caption, const QString &icon = {},
                               bool enabled = true)
{
    TShellMenuEntry entry;
    entry.Id = id;
    entry.Verb = verb;
    entry.Caption = caption;
    entry.IconName = icon;
    entry.Enabled = enabled;
    return entry;
}

TShellMenuEntry shellMenuSeparator()
{
    TShellMenuEntry entry;
    entry.Separator = true;
    return entry;
}

} // namespace

void TShellContextMenu::setPasteHandler(PasteHandler handler)
{
    pasteHandler() = std::move(handler);
}

void TShellContextMenu::setPropertiesHandler(PropertiesHandler handler)
{
    propertiesHandler() = std::move(handler);
}

void TShellContextMenu::setVolumePropertiesHandler(VolumePropertiesHandler handler)
{
    volumePropertiesHandler() = std::move(handler);
}

bool TShellContextMenu::anyVolume() const
{
    // One volume among the items is enough.
    return std::any_of(m_pidls.begin(), m_pidls.end(), isVolumeItem);
}

TShellContextMenu::TShellContextMenu(QObject *owner, QWidget *parentWindow)
    : QObject(owner), m_parentWindow(parentWindow)
{
}

bool TShellContextMenu::initPaths(const QList<PIDL> &pidls)
{
    // Drops the caller's additions too, so ItemStringToAdd0 to 2, ItemSubMenu2 and
    // LastIsUnselectedCursorRow have to be set after Init and before the menu is built.
    ItemStringToAdd0.clear();
    ItemStringToAdd1.clear();
    ItemStringToAdd2.clear();
    ItemSubMenu2.clear();
    LastIsUnselectedCursorRow = false;
    m_pidls.clear();
    m_paths.clear();
    FParentPath.clear();
    if (pidls.isEmpty() || pidls.first().isNull() || pidls.first().isDesktop())
        return false;
    ToDesktopPIDL = pidls.first();
    for (const PIDL &p : pidls) {
        // One null or desktop item fails the whole call. The items before it are already stored by
        // then, so the caller has to heed the result.
        if (p.isNull() || p.isDesktop())
            return false;
        // The items come from a listing or a path just resolved; the disk is not asked again
        // here, as a folder that stopped answering would hold the window. A verb on an item
        // that went away meanwhile meets its absence itself.
        QString path;
        ShellFolder::resolve(p, &path);
        // The path is stored even when it is empty. That keeps both lists in step and lets later
        // code find such items with contains(QString()).
        m_pidls << p;
        m_paths << path;
    }
    // Taken from the first item alone; openWith starts its programs in this folder.
    if (!m_paths.first().isEmpty())
        FParentPath = folderOfPath(m_paths.first());
    return true;
}

bool TShellContextMenu::Init(const PIDL &FullPIDL)
{
    return initPaths({FullPIDL});
}

bool TShellContextMenu::Init(const QString &NomFichier)
{
    PIDL pidl;
    if (ShellFolder::pidlOfPath(NomFichier, pidl) != 0 || pidl.isNull())
        return false;
    return initPaths({pidl});
}

bool TShellContextMenu::Init(const QList<PIDL> &pidlList)
{
    return initPaths(pidlList);
}

QList<TShellMenuEntry> TShellContextMenu::BuildMenu(bool NoRename) const
{
    QList<TShellMenuEntry> menu;
    // An own entry's number comes from its slot, not from its place in the menu: with only the
    // second text set, the entry still gets CtxOwnEntry0 + 1.
    const QString own[3] = {ItemStringToAdd0, ItemStringToAdd1, ItemStringToAdd2};
    for (int i = 0; i < 3; ++i) {
        if (own[i].isEmpty())
            continue;
        TShellMenuEntry entry = shellMenuEntry(CtxOwnEntry0 + i, {}, own[i]);
        // With a submenu the third entry only opens it and gets the number 0. Its sub-entries
        // count up from CtxOwnSubEntryFirst; separators use no number, and entries beyond
        // CtxOwnSubEntryLast keep the Id they came with.
        if (i == 2 && !ItemSubMenu2.isEmpty()) {
            entry.Id = 0;
            int id = CtxOwnSubEntryFirst;
            for (TShellMenuEntry sub : ItemSubMenu2) {
                if (!sub.Separator && id <= CtxOwnSubEntryLast)
                    sub.Id = id++;
                entry.SubMenu << sub;
            }
        }
        menu << entry;
    }
    if (!menu.isEmpty())
        menu << shellMenuSeparator();
    if (m_pidls.isEmpty())
        return menu;

    // Numbers are handed out in the order in which entries are added, so the same verb can have
    // another number for another selection. Only the verb identifies a command for good, which is
    // why ResultForCommand looks it up again.
    int next = CtxFirstShellCommand;
    auto add = [&](const QString &verb, const char *key, const QString &icon, bool enabled = true) {
        menu << shellMenuEntry(next++, verb, qbText(QString::fromLatin1(key)), icon, enabled);
    };
    auto separator = [&] { menu << shellMenuSeparator(); };

    // A single item without a path reduces the shell part of the menu to open and properties,
    // since the other verbs need a path for each item.
    const bool allFiles = !m_paths.contains(QString());
    const bool single = m_paths.size() == 1;
    const bool singleFolder = single && allFiles && isFolderPath(m_paths.first());

    add(QStringLiteral("open"), "QBCtxOpen", QStringLiteral("document-open"));
    if (allFiles) {
        // Applications that open every selected item's type.
        QList<TDesktopApp> common;
        // Each type is looked up once, however many items share it.
        QSet<QString> types;
        for (const QString &p : m_paths)
            types.insert(mimeTypeOf(p));
        bool first = true;
        for (const QString &type : std::as_const(types)) {
            const QList<TDesktopApp> apps = DesktopAppsForMimeType(type);
            // Keeps the applications known for every type so far: for a text and a picture, just
            // those that open both. The flag marks the first round because an empty list cannot:
            // if the first type has no application, common has to stay empty and not be filled by
            // the second type.
            if (first)
                common = apps;
            else
                common.erase(std::remove_if(common.begin(), common.end(),
                                            [&](const TDesktopApp &a) { return !apps.contains(a); }),
                             common.end());
            first = false;
        }
        if (!common.isEmpty()) {
            // The entry has the number 0 and no verb, as it only opens the list. The application's
            // Id travels behind the prefix of each sub-entry's verb, and ExecuteCommand cuts it
            // off again.
            TShellMenuEntry openWith = shellMenuEntry(0, {}, qbText(QStringLiteral("QBCtxOpenWith")));
            for (const TDesktopApp &app : std::as_const(common))
                openWith.SubMenu << shellMenuEntry(next++, QStringLiteral("openwith:") + app.Id, app.Name, app.Icon);
            menu << openWith;
        }
        // One volume takes cut, rename and the move to the Trash away from the whole selection.
        // ExecuteCommand checks cut and delete again, because a verb can reach it without this
        // menu.
        const bool volume = anyVolume();
        separator();
        if (!volume)
            add(QStringLiteral("cut"), "QBCtxCut", QStringLiteral("edit-cut"));
        add(QStringLiteral("copy"), "QBCtxCopy", QStringLiteral("edit-copy"));
        // Paste is offered for one folder only, and stands there disabled while no paste handler
        // is set.
        if (singleFolder)
            add(QStringLiteral("paste"), "QBCtxPaste", QStringLiteral("edit-paste"), bool(pasteHandler()));
        separator();
        // True only when every item lies in the Trash; a mixed selection gets the ordinary
        // entries.
        const bool trashed = allInTrash();
        if (!trashed)
            add(QStringLiteral("link"), "QBCtxCreateLink", QStringLiteral("insert-link"));
        if (trashed) {
            // Items of the Trash go back where they came from, or away for good.
            add(QStringLiteral("restore"), "QBCtxRestore", QStringLiteral("edit-undo"));
            // The verb is the same as for the move to the Trash, so ResultForCommand answers
            // CtxDelete for both, and the caller has to tell the two cases apart.
            add(QStringLiteral("delete"), "QBCtxDeleteForGood", QStringLiteral("edit-delete"));
        } else if (!volume) {
            add(QStringLiteral("delete"), "QBCtxDelete", QStringLiteral("user-trash"));
        }
        // A trashed item keeps the name it had until it is restored: it offers no rename.
        if (!NoRename && !volume && !trashed)
            add(QStringLiteral("rename"), "QBCtxRename", QStringLiteral("edit-rename"));
    }
    separator();
    add(QStringLiteral("properties"), "QBCtxProperties", QStringLiteral("document-properties"));
    return menu;
}

const TShellMenuEntry *TShellContextMenu::findEntry(const QList<TShellMenuEntry> &entries, int id) const
{
    // Searches each entry before its submenu. The pointer leads into the list passed in, so that
    // list has to outlive it; ResultForCommand keeps its menu in a local variable for this.
    for (const TShellMenuEntry &e : entries) {
        if (e.Id == id && !e.Separator)
            return &e;
        if (const TShellMenuEntry *inner = findEntry(e.SubMenu, id))
            return inner;
    }
    return nullptr;
}

int TShellContextMenu::ResultForCommand(int Command, bool NoRename)
{
    // 0 means that nothing was chosen, but it is also the number of entries that only open a
    // submenu. It has to be turned away before findEntry, which would match such an entry.
    if (Command == 0)
        return CtxCancelled;
    if ((Command >= CtxOwnEntry0 && Command <= CtxOwnEntry2) ||
        (Command >= CtxOwnSubEntryFirst && Command <= CtxOwnSubEntryLast))
        return Command;
    // The menu is built a second time, so its numbers fit only if the items and NoRename are the
    // same as when it was shown. Without the rename entry, for example, properties moves down by
    // one.
    const QList<TShellMenuEntry> menu = BuildMenu(NoRename);
    const TShellMenuEntry *entry = findEntry(menu, Command);
    if (!entry)
        return CtxCancelled;
    const QString verb = entry->Verb.toLower();
    // Rename and delete are not carried out here: the caller gets the code, and nothing has
    // happened to the items yet.
    if (verb == QLatin1String("rename"))
        return CtxRename;
    if (verb == QLatin1String("find"))
        return CtxFind;
    if (verb == QLatin1String("delete"))
        return CtxDelete;
    if (verb == QLatin1String("opencontaining"))
        return CtxOpenContaining;
    // The outcome of the verb is not passed on; the caller learns only which command was chosen.
    ExecuteCommand(entry->Verb);
    return Command;
}

static void fillMenu(QMenu &menu, const QList<TShellMenuEntry> &entries)
{
    for (const TShellMenuEntry &e : entries) {
        if (e.Separator) {
            menu.addSeparator();
        } else if (!e.SubMenu.isEmpty()) {
            fillMenu(*menu.addMenu(e.Caption), e.SubMenu);
        } else {
            // An entry's own icon goes before the theme icon of the given name. The number is
            // stored in the action, from where Popup reads it back.
            QAction *a = menu.addAction(e.Icon.isNull() ? QIcon::fromTheme(e.IconName) : e.Icon, e.Caption);
            a->setData(e.Id);
            a->setEnabled(e.Enabled);
        }
    }
}

int TShellContextMenu::Popup(int X, int Y, bool NoRename)
{
    const QList<TShellMenuEntry> entries = BuildMenu(NoRename);
    if (entries.isEmpty())
        return CtxCancelled;
    QMenu menu(m_parentWindow);
    fillMenu(menu, entries);
    // Runs an event loop of its own until the menu closes. Closing it without a choice gives a
    // null action, which becomes 0 and so CtxCancelled.
    QAction *chosen = menu.exec(QPoint(X, Y));
    return ResultForCommand(chosen ? chosen->data().toInt() : 0, NoRename);
}

bool TShellContextMenu::ExecuteCommand(const QString &Command)
{
    if (m_pidls.isEmpty())
        return false;
    const QString verb = Command.toLower();
    if (verb == QLatin1String("open"))
        return openItems();
    // The prefix is matched in lower case, but the Id is cut from the original Command to keep its
    // capitals; 9 is the length of the prefix with its colon.
    if (verb.startsWith(QLatin1String("openwith:")))
        return openWith(Command.mid(9));
    if ((verb == QLatin1String("cut") || verb == QLatin1String("delete")) && anyVolume())
        return false;
    if (verb == QLatin1String("cut") || verb == QLatin1String("copy"))
        return copyToClipboard(verb == QLatin1String("cut"));
    if (verb == QLatin1String("paste"))
        return paste();
    if (verb == QLatin1String("link"))
        return createLinks();
    if (verb == QLatin1String("delete"))
        return deleteToTrash();
    if (verb == QLatin1String("restore"))
        return restoreFromTrash();
    if (verb == QLatin1String("properties"))
        return showProperties();
    return false;
}

bool TShellContextMenu::openItems()
{
    bool ok = true;
    for (int i = 0; i < m_paths.size(); ++i) {
        const QString &path = m_paths[i];
        if (path.isEmpty()) {
            ok = false; // a virtual folder opens in the program's own pane, not through the desktop
            continue;
        }
        // The call stands before && ok here and in the other loops, so one failure does not keep
        // the remaining items from being tried. A program is started in its own folder.
        if (isExecutableProgram(path))
            ok = startProgram({path}, folderOfPath(path)) && ok;
        else
            ok = QDesktopServices::openUrl(fileUrlOfPath(path)) && ok;
    }
    return ok;
}

bool TShellContextMenu::openWith(const QString &appId)
{
    const TDesktopApp app = DesktopAppById(appId);
    // One item without a path refuses the whole selection, since an application can only be given
    // files.
    if (app.Id.isEmpty() || m_paths.contains(QString()))
        return false;
    // Programs that take one file per start are started once per file.
    const bool oneAtATime =
        !app.Exec.contains(QLatin1String("%F")) && !app.Exec.contains(QLatin1String("%U"));
    // Three files and an application with %F or %U make one batch of three; without these codes
    // they make three batches of one.
    QList<QStringList> batches;
    if (oneAtATime)
        for (const QString &p : m_paths)
            batches << QStringList{p};
    else
        batches << m_paths;
    bool ok = true;
    for (const QStringList &files : std::as_const(batches)) {
        QStringList command = DesktopAppCommand(app, files);
        if (command.isEmpty())
            return false;
        ok = startProgram(command, FParentPath) && ok;
    }
    return ok;
}

bool TShellContextMenu::copyToClipboard(bool cut)
{
    if (m_paths.contains(QString()))
        return false;
    auto *data = new QMimeData; // the clipboard takes ownership
    QList<QUrl> urls;
    // The first line names the action and each further line holds one URL. GNOME file managers
    // read this format and KDE reads the cut flag below; the plain URL list alone cannot tell cut
    // from copy.
    QByteArray gnome = cut ? "cut" : "copy";
    for (const QString &p : std::as_const(m_paths)) {
        urls << fileUrlOfPath(p);
        gnome += '\n' + fileUrlOfPath(p).toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    if (cut)
        data->setData(QStringLiteral("application/x-kde-cutselection"), "1");
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

bool TShellContextMenu::paste()
{
    // Repeats the conditions of the menu entry, because the verb can also come straight from
    // ExecuteShellVerbOnPIDLs.
    if (!pasteHandler() || m_paths.size() != 1 || !isFolderPath(m_paths.first()))
        return false;
    // The data object still belongs to the clipboard, so the handler must not delete it, nor keep
    // it beyond the next change of the clipboard.
    return pasteHandler()(m_paths.first(), QGuiApplication::clipboard()->mimeData());
}

QString FreeLinkName(const QString &folder, const QString &name)
{
    const QString base = qbText(QStringLiteral("QBCtxLinkTo")).replace(QLatin1String("%s"), name);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // For a.txt the names tried are the caption with a.txt in it, then the same followed by (2),
    // (3) and so on, until one is free.
    QString candidate = base;
    for (int n = 2; pathExists(prefix + candidate); ++n)
        candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
    return prefix + candidate;
}

bool TShellContextMenu::createLinks()
{
    bool ok = true;
    for (const QString &p : std::as_const(m_paths)) {
        if (p.isEmpty()) {
            ok = false;
            continue;
        }
        // The link is put into the folder of the item it points to.
        ok = fileprim::makeSymlink(p, FreeLinkName(folderOfPath(p), nameOfPath(p))) == 0 && ok;
    }
    return ok;
}

bool TShellContextMenu::deleteToTrash()
{
    bool ok = true;
    for (const QString &p : std::as_const(m_paths)) {
        // A refused item stays where it is and makes the result false, while the others still go
        // to the Trash.
        if (p.isEmpty() || Trash::deletesPermanently(p)) {
            ok = false; // never a silent permanent delete
            continue;
        }
        ok = Trash::moveToTrash(p) == 0 && ok;
    }
    return ok;
}

bool TShellContextMenu::allInTrash() const
{
    const PIDL trash = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
    // all_of is true for an empty list, so the list has to be tested first, or a menu without
    // items would count as trashed.
    return !m_pidls.isEmpty() && std::all_of(m_pidls.cbegin(), m_pidls.cend(),
                                             [&](const PIDL &p) { return trash.isParentOf(p); });
}

namespace
{

// "name (2)", "name (3)", ... beside `path`: the first name that is free there.
QString freeNameBeside(const QString &path)
{
    const QString folder = folderOfPath(path);
    const QString name = nameOfPath(path);
    // A leading dot does not start an extension: .profile becomes .profile (2), while a.tar.gz
    // becomes a.tar (2).gz.
    const int dot = int(name.lastIndexOf(u'.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // The path itself is tried first and comes back unchanged when it is free.
    QString candidate = path;
    for (int n = 2; pathExists(candidate); ++n)
        candidate = (folder.endsWith(u'/') ? folder : folder + u'/') + QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
    return candidate;
}

} // namespace

bool TShellContextMenu::restoreFromTrash()
{
    if (!allInTrash())
        return false;
    QStringList selected = m_paths;
    // With the flag set, the last item is left out unless it is the only one: of three items, two
    // are restored.
    if (LastIsUnselectedCursorRow && selected.size() > 1)
        selected.removeLast();
    bool ok = true;
    for (const QString &p : std::as_const(selected)) {
        TrashEntry entry;
        // An item without a readable Trash entry has no known original place, so it is passed over
        // and the result becomes false.
        if (p.isEmpty() || !Trash::entryOf(p, entry)) {
            ok = false;
            continue;
        }
        // Nothing of another user appears in the user's folders unsaid.
        const QString owner = Trash::otherOwner(entry);
        if (!owner.isEmpty()) {
            QString text = qbText(QStringLiteral("QBCtxRestoreOthers"));
            text.replace(text.indexOf(QLatin1String("%s")), 2, displayFileName(entry.originalPath));
            text.replace(text.indexOf(QLatin1String("%s")), 2, displayFileName(owner));
            // Any answer but Yes leaves this item in the Trash and goes on to the next one.
            if (AppMessageBox(text, MB_YESNO | MB_ICONWARNING) != IDYES) {
                ok = false;
                continue;
            }
        }
        // The way back passes a folder or link that another user holds: the item goes into the
        // last folder before it, when the user says so; nothing is written there.
        QString target;
        const Trash::ForeignPlace foreign = Trash::foreignPlaceOnWayTo(entry.originalPath);
        // Without a foreign place target stays empty, and the item goes to its original path.
        if (!foreign.isNull()) {
            // A safeFolder of / is written as nothing, so that joining gives /name and not //name.
            target = freeNameBeside(
                (foreign.safeFolder == u'/' ? QString() : foreign.safeFolder) + u'/' + entry.originalName());
            const QString text = fillTextPlaces(qbText(QStringLiteral("QBCtxRestoreForeignWay")),
                                                {displayFileName(entry.originalPath), displayFileName(foreign.text()),
                                                 displayFileName(target)});
            if (AppMessageBox(text, MB_YESNO | MB_ICONWARNING) != IDYES) {
                ok = false;
                continue;
            }
        }
        QString why;
        HRESULT hr = Trash::restore(entry, &why, target);
        if (hr == E_FILE_EXISTS) {
            // The place it was going to (its own, or the safe one offered) is taken meanwhile:
            // the item comes back beside it under a free name, when the user says so; never over
            // what is there now.
            const QString wanted = target.isEmpty() ? entry.originalPath : target;
            // Both names lie in the same folder, so the question shows the full path once and then
            // just the new name.
            const QString other = freeNameBeside(wanted);
            QString text = qbText(QStringLiteral("QBCtxRestoreTaken"));
            text.replace(text.indexOf(QLatin1String("%s")), 2, displayFileName(wanted));
            text.replace(text.indexOf(QLatin1String("%s")), 2, displayFileName(nameOfPath(other)));
            if (AppMessageBox(text, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                ok = false;
                continue;
            }
            // There is no third try: whatever this one returns is judged by the test below.
            hr = Trash::restore(entry, &why, other);
        }
        // Each failure gets its own message, and the loop then continues with the next item.
        if (FAILED(hr)) {
            QString text = qbText(QStringLiteral("QBCtxRestoreFailed"));
            text.replace(text.indexOf(QLatin1String("%s")), 2, displayFileName(entry.originalPath));
            text.replace(text.indexOf(QLatin1String("%s")), 2, why);
            AppMessageBox(text, MB_ICONERROR);
            ok = false;
        }
    }
    return ok;
}

bool TShellContextMenu::showProperties()
{
    // Tries three ways in turn: the volume handler for a single volume, the general handler for
    // any selection, and last a plain box made here, which can show only one item that has a path.
    if (m_pidls.size() == 1 && isVolumeItem(m_pidls.first()) && volumePropertiesHandler()) {
        volumePropertiesHandler()(fileNameFromBytes(m_pidls.first().lastItem().name), m_parentWindow);
        return true;
    }
    if (propertiesHandler()) {
        // The list can hold empty strings for items without a path, and the handler has to cope
        // with them.
        propertiesHandler()(m_paths);
        return true;
    }
    if (m_paths.size() != 1 || m_paths.first().isEmpty())
        return false;
    const QString path = m_paths.first();
    WIN32_FIND_DATAW fd;
    if (!findDataOfPath(path, fd))
        return false;
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(fd.ftLastWriteTime));
    // Builds the whole text around a given size, so the box can first show a placeholder and later
    // the sum with the other details unchanged.
    const auto content = [&](const QString &size) {
        return qbText(QStringLiteral("QBCtxPropertiesText"))
            .arg(displayFileName(folderOfPath(path)), mimeTypeOfPath(path).comment(), size,
                 QLocale().toString(modified, QLocale::LongFormat));
    };
    TTaskDialog dlg;
    dlg.Caption = qbText(QStringLiteral("QBCtxPropertiesTitle"));
    dlg.Instruction = displayFileName(nameOfPath(path));
    // A folder's size is the sum of what it holds, added up on a worker while the box shows.
    const bool folder = fd.isDirectory();
    dlg.Content = content(folder ? qbText(QStringLiteral("QBCtxPropertiesSizing"))
                                 : QLocale().formattedDataSize(fd.fileSize()));
    std::shared_ptr<std::atomic<bool>> stop;
    // The text is passed with its line breaks already converted, because sumFolderInto finds the
    // box by comparing it with what the label shows.
    if (folder)
        stop = sumFolderInto(path, taskDialogLineBreaks(dlg.Content),
                             [content](qint64 total) { return content(QLocale().formattedDataSize(total)); });
    dlg.Execute({cbOK}, IDOK, {}, ticInformation, tficNone, 0, 0, m_parentWindow);
    // Execute has returned, so the box is closed and the worker may give up its walk. For a file
    // there is no worker and stop is null.
    if (stop)
        stop->store(true);
    return true;
}

bool ExecuteShellVerbOnPIDLs(QObject *Owner, QWidget *ParentWindow, const QString &Verb,
                             const QList<PIDL> &PIDLs)
{
    if (PIDLs.isEmpty())
        return false;
    // The menu object lives for this call only; its destructor takes it off Owner's list of
    // children. Init leaves LastIsUnselectedCursorRow false, so restore acts on all the items
    // given.
    TShellContextMenu menu(Owner, ParentWindow);
    if (!menu.Init(PIDLs))
        return false;
    return menu.ExecuteCommand(Verb);
}

bool ExecuteShellVerbOnPIDL(QObject *Owner, QWidget *ParentWindow, const QString &Verb, const PIDL &FullPIDL)
{
    // A null or desktop item is turned away by Init, as in the list form.
    return ExecuteShellVerbOnPIDLs(Owner, ParentWindow, Verb, {FullPIDL});
}

} // namespace qb
