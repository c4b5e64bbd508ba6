// SPDX-License-Identifier: GPL-3.0-or-later
// Registered applications of the desktop, read from .desktop files and MIME association lists.
#include "common/ContextMenuX64/DesktopApps.h"

#include "platform/FileName.h"
#include "platform/IniDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace qb
{

// The user's folder comes first, then the system folders in their listed order. Callers depend on
// that order: desktopFilePath stops at its first hit, so a user's entry hides a system entry with
// the same id. An unset variable reads as empty and gets the same fallback as an empty one.
QStringList DesktopDataFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dirs{home};
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are dropped, so "/a::/b" adds two folders; an empty one would turn into a path
    // starting at "/applications".
    dirs += system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

namespace
{

QStringList configDirs()
{
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    QStringList dirs{home};
    QString system = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/etc/xdg");
    dirs += system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

// A closing semicolon adds no empty id: "a.desktop;b.desktop;" gives two ids, and an empty value
// gives none.
QStringList listValue(const QString &value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The .desktop file of an id: "a-b.desktop" may live at applications/a/b.desktop.
QString desktopFilePath(const QString &id)
{
    // Both spellings are tried in one folder before the next is looked at, so a nested file in an
    // earlier folder wins over a plain one in a later folder.
    for (const QString &dir : DesktopDataFolders()) {
        const QString apps = dir + QStringLiteral("/applications/");
        if (QFileInfo::exists(apps + id))
            return apps + id;
        QString nested = id;
        // Each try starts again from the unchanged id and turns one dash into a slash:
        // "a-b-c.desktop" is looked for as "a/b-c.desktop", then as "a-b/c.desktop".
        for (int i = nested.indexOf(QLatin1Char('-')); i >= 0; i = nested.indexOf(QLatin1Char('-'), i + 1)) {
            QString candidate = nested;
            candidate[i] = QLatin1Char('/');
            if (QFileInfo::exists(apps + candidate))
                return apps + candidate;
        }
    }
    return {};
}

} // namespace

// Failure is reported as an entry with an empty Id, which DesktopAppsForMimeType tests for.
TDesktopApp DesktopAppById(const QString &id)
{
    const QString path = desktopFilePath(id);
    if (path.isEmpty())
        return {};
    const IniDocument ini(path);
    const QString group = QStringLiteral("Desktop Entry");
    if (ini.readString(group, QStringLiteral("Type")) != QLatin1String("Application") ||
        ini.readBool(group, QStringLiteral("Hidden"), false) ||
        ini.readString(group, QStringLiteral("Hidden")) == QLatin1String("true") ||
        ini.readString(group, QStringLiteral("NoDisplay")) == QLatin1String("true"))
        return {};
    TDesktopApp app;
    app.Exec = ini.readString(group, QStringLiteral("Exec"));
    if (app.Exec.isEmpty())
        return {};
    // Id is set only after the checks have passed, so a non-empty Id also means that Exec is not
    // empty.
    app.Id = id;
    app.Name = ini.readString(group, QStringLiteral("Name"), id);
    app.Icon = ini.readString(group, QStringLiteral("Icon"));
    return app;
}

// Ids are gathered from the lists first and resolved to applications afterwards. The result keeps
// the order of preference: defaults, then added associations, then the ids from the MIME caches.
QList<TDesktopApp> DesktopAppsForMimeType(const QString &mimeType)
{
    QStringList ordered;
    QSet<QString> removed;
    // mimeapps.list: the config folders first, then the applications folders.
    QStringList lists;
    for (const QString &dir : configDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : DesktopDataFolders())
        lists << dir + QStringLiteral("/applications/mimeapps.list");
    QStringList defaults;
    for (const QString &path : lists) {
        if (!QFileInfo::exists(path))
            continue;
        const IniDocument ini(path);
        for (const QString &id : listValue(ini.readString(QStringLiteral("Removed Associations"), mimeType)))
            removed.insert(id);
        defaults += listValue(ini.readString(QStringLiteral("Default Applications"), mimeType));
        ordered += listValue(ini.readString(QStringLiteral("Added Associations"), mimeType));
    }
    // The caches are read after the association lists so that their ids rank behind the added
    // ones.
    for (const QString &dir : DesktopDataFolders()) {
        const QString cache = dir + QStringLiteral("/applications/mimeinfo.cache");
        if (QFileInfo::exists(cache))
            ordered += listValue(IniDocument(cache).readString(QStringLiteral("MIME Cache"), mimeType));
    }
    QList<TDesktopApp> apps;
    QSet<QString> seen;
    // The first occurrence decides the place: defaults "b" with ordered "a;b;c" give b, a, c.
    for (const QString &id : defaults + ordered) {
        if (seen.contains(id) || removed.contains(id))
            continue;
        // Marked before the lookup, so an id that resolves to nothing is not searched for on disk
        // again.
        seen.insert(id);
        const TDesktopApp app = DesktopAppById(id);
        if (!app.Id.isEmpty())
            apps << app;
    }
    return apps;
}

// Returns the program followed by its arguments, one list element each. The line is split before
// the files are put in, so a path with spaces stays a single argument.
QStringList DesktopAppCommand(const TDesktopApp &app, const QStringList &files)
{
    // Split the Exec line: double quotes group, backslash escapes inside them.
    QStringList words;
    QString current;
    bool quoted = false, inWord = false;
    // Quotes may open inside a word: --x="a b" %F gives the two words --x=a b and %F.
    for (int i = 0; i < app.Exec.size(); ++i) {
        const QChar c = app.Exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < app.Exec.size())
                current += app.Exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << current;
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    // An unclosed quote makes the whole line unusable, and the result is an empty list.
    if (quoted)
        return {};
    // The last word has no space after it to end it, so it is added here.
    if (inWord)
        words << current;

    QStringList command;
    bool filesPlaced = false;
    auto urls = [&] {
        QStringList out;
        for (const QString &f : files)
            out << fileUrlOfPath(f).toString();
        return out;
    };
    for (const QString &word : std::as_const(words)) {
        // first() needs a non-empty list, so without files the code simply yields no argument.
        if (word == QLatin1String("%f") || word == QLatin1String("%u")) {
            // One file per start: the first here (callers start the program once per file).
            if (!files.isEmpty())
                command << (word == QLatin1String("%f") ? files.first() : urls().first());
            filesPlaced = true;
        } else if (word == QLatin1String("%F")) {
            command << files;
            filesPlaced = true;
        } else if (word == QLatin1String("%U")) {
            command << urls();
            filesPlaced = true;
        } else if (word == QLatin1String("%i") || word == QLatin1String("%c") ||
                   word == QLatin1String("%k")) {
            continue; // icon, name and location of the entry: not needed to open files
        } else {
            QString w = word;
            // "%%" is parked as a control character while the codes are removed, so "100%%f" ends
            // as "100%f"; otherwise its "%f" would be taken for a code and cut out.
            w.replace(QLatin1String("%%"), QLatin1String("\x01"));
            static const QStringList codes{"%f", "%F", "%u", "%U", "%d", "%D", "%n", "%N", "%v", "%m"};
            for (const QString &code : codes)
                w.remove(code);
            w.replace(QLatin1Char('\x01'), QLatin1Char('%'));
            // A word that was only a removed code, such as "%m", is now empty and must not reach
            // the program as an empty argument.
            if (!w.isEmpty())
                command << w;
        }
    }
    // An Exec line without a file code still gets the files, at the end: "app --new" with a and b
    // gives app, --new, a, b.
    if (!filesPlaced)
        command << files;
    return command;
}

} // namespace qb
