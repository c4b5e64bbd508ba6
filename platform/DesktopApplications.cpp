// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop entries, mimeapps.list and program starts.
#include "platform/DesktopApplications.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace qb {

namespace {

// Finds desktop entries and MIME associations in the XDG folders, writes entries, and turns an
// entry plus files into a started program. Lookups go through two ordered folder lists, data and
// configuration, the user's own folder first. readGroups parses both .desktop files and
// mimeapps.list; readDesktopEntry builds a DesktopEntry on top of it, and the MIME queries combine
// the two through findDesktopFile. A start goes from the entry's raw Exec through splitExec and
// execArguments to startProgram. Nothing is cached: each query reads the files again.
QString dataHome()
{
    const QString v = qEnvironmentVariable("XDG_DATA_HOME");
    return v.startsWith(QLatin1Char('/')) ? v : QDir::homePath() + QStringLiteral("/.local/share");
}

// Relative parts of the variable are skipped, and the two standard folders step in only when no
// absolute part is left. "share:/opt/share" gives just /opt/share, while "share" alone gives
// /usr/local/share and /usr/share. The order is kept because callers treat an earlier folder as
// the more important one.
QStringList dataDirs()
{
    QStringList dirs;
    for (const QString &d : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (d.startsWith(QLatin1Char('/')))
            dirs << d;
    }
    if (dirs.isEmpty())
        dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return dirs;
}

// An unset, empty or relative value falls back to .config in the home folder, so the result
// doesn't depend on the current folder.
QString configHome()
{
    const QString v = qEnvironmentVariable("XDG_CONFIG_HOME");
    return v.startsWith(QLatin1Char('/')) ? v : QDir::homePath() + QStringLiteral("/.config");
}

// Works as dataDirs does, with /etc/xdg as the only fallback. The user's own folder is not part of
// it; mimeAppsFiles puts that one in front.
QStringList configDirs()
{
    QStringList dirs;
    for (const QString &d : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (d.startsWith(QLatin1Char('/')))
            dirs << d;
    }
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

// Groups of an ini-like file: group -> (key -> raw value), keys with a locale suffix left out.
using Groups = QHash<QString, QHash<QString, QString>>;

// Returns no groups at all when the file can't be opened or is larger than `maxSize`, so callers
// see an unreadable file and an empty one alike. Values stay raw, with their escapes; each caller
// unescapes what it needs.
Groups readGroups(const QString &path, qint64 maxSize = 1024 * 1024)
{
    Groups groups;
    QFile f;
    const int fd = openPath(path, O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || f.size() > maxSize) {
        // Once QFile has opened the descriptor, AutoCloseHandle makes it the owner, also on the
        // way out for an oversized file. Only when QFile did not take it must it be closed by
        // hand; closing it in both cases would close it twice.
        if (fd >= 0 && !f.isOpen())
            ::close(fd);
        return groups;
    }
    QString group;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            // Creates the group even if no key follows, so a lookup can tell an empty group from
            // an absent one. A group that appears twice is continued, not cleared.
            groups[group];
            continue;
        }
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // Skips lines without "=", lines with an empty key, and keys that come before the first
        // group header.
        if (eq <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.contains(QLatin1Char('[')))
            continue;
        // The first of several equal keys in a group wins; later ones are ignored.
        if (!groups[group].contains(key))
            groups[group].insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// Empty pieces are dropped, so the usual closing semicolon adds no entry: "text/plain;image/png;"
// gives two items. A missing value gives an empty list.
QStringList listValue(const QString &value)
{
    return desktopEntryUnescape(value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Only the exact lower-case word counts; a missing key, "True" or "1" reads as false.
bool boolValue(const QString &value)
{
    return value.trimmed() == QLatin1String("true");
}

// The order is the precedence: configuration before data, and in each the user's folder before the
// system's. defaultApplicationFor takes the first usable default it meets in this order, and
// applicationsFor lets a removal act on the files after it. Files that don't exist are listed too;
// readGroups returns nothing for them.
QStringList mimeAppsFiles()
{
    QStringList files;
    files << configHome() + QStringLiteral("/mimeapps.list");
    for (const QString &d : configDirs())
        files << d + QStringLiteral("/mimeapps.list");
    files << dataHome() + QStringLiteral("/applications/mimeapps.list");
    for (const QString &d : dataDirs())
        files << d + QStringLiteral("/applications/mimeapps.list");
    return files;
}

// The requested name comes first, then the database's own name for it if the request was an alias,
// then the ancestors. Lists may register an application under either name, so both are tried
// before any parent type. A type unknown to the database yields only itself.
QStringList typeAndParents(const QString &mimeType)
{
    QStringList types{mimeType};
    const QMimeType t = QMimeDatabase().mimeTypeForName(mimeType);
    if (t.isValid()) {
        if (!types.contains(t.name()))
            types << t.name();
        for (const QString &p : t.allAncestors()) {
            if (!types.contains(p))
                types << p;
        }
    }
    return types;
}

// Every installed desktop entry, each id once (the first folder wins).
QList<DesktopEntry> installedApplications()
{
    // Looks only at the top level of each folder, with the file name as the id;
    // listInstalledApplications is the one that descends into subfolders.
    QList<DesktopEntry> result;
    QSet<QString> seen;
    for (const QString &dir : applicationDirs()) {
        QDir d(dir);
        for (const QFileInfo &fi : d.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable)) {
            if (seen.contains(fi.fileName()))
                continue;
            // The id is taken before the entry is read, so a Hidden entry in the user's folder
            // also masks the system's entry with the same file name.
            seen.insert(fi.fileName());
            DesktopEntry e;
            if (readDesktopEntry(fi.filePath(), e) && e.type == QLatin1String("Application") && !e.hidden)
                result.append(e);
        }
    }
    return result;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool replace, QString *error)
{
    // The temporary file is made in the target's own folder, because neither rename nor link works
    // across file systems. For "/home/u/a.desktop" it is "/home/u/.qb-new-" plus a random number
    // in base 36; a path without a slash puts it in the current folder.
    const QByteArray target = fileNameToBytes(path);
    const int slash = int(target.lastIndexOf('/'));
    // Created with the user's umask, as any new file of theirs.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (slash >= 0 ? target.left(slash + 1) : QByteArray()) + ".qb-new-"
               + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // O_EXCL guarantees a new file, never one that already exists or a link someone left
        // there. Only a name collision is worth another try; any other error would come back the
        // same and ends the loop.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (error)
            *error = errnoText(errno);
        return false;
    }
    qsizetype done = 0;
    // A write may take fewer bytes than asked for, so the loop goes on from `done`. An interrupted
    // call is repeated; any other failure leaves `done` short, which the next step turns into an
    // error.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // The data is synced before the file gets its final name, so that the name doesn't lead to
    // content that hasn't reached the disk. The error is picked up here, before close can change
    // errno.
    const int err = done == bytes.size() ? (::fsync(fd) == 0 ? 0 : errno) : (errno ? errno : EIO);
    ::close(fd);
    int rc = err;
    bool moved = false;
    if (rc == 0 && replace) {
        rc = ::rename(temp.constData(), target.constData()) == 0 ? 0 : errno;
        moved = rc == 0;
    } else if (rc == 0) {
        // A hard link never replaces; file systems without them get a rename that never does.
        rc = ::link(temp.constData(), target.constData()) == 0 ? 0 : errno;
        if (rc == EPERM || rc == EOPNOTSUPP || rc == ENOSYS) {
            rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
            moved = rc == 0;
        }
    }
    // After a rename the temporary name is gone. After a successful link the file has two names
    // and this drops the temporary one; after a failure it removes the leftover.
    if (!moved)
        ::unlink(temp.constData());
    if (rc != 0 && error)
        *error = errnoText(rc);
    return rc == 0;
}

// Unknown escapes keep their backslash, and so does a backslash at the very end. splitExec relies
// on this: a \" in Exec has to survive this pass so that the quoting pass can resolve it.
QString desktopEntryUnescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            switch (n.unicode()) {
            case 's': out += QLatin1Char(' '); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case '\\': out += QLatin1Char('\\'); break;
            default: out += QLatin1Char('\\'); out += n; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Inverse of desktopEntryUnescape for values that readGroups will trim. Only the outermost blanks
// need "\s": " a b " becomes "\sa b\s", and the blank in the middle stays as it is.
QString desktopEntryEscape(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        // Values are read trimmed: blanks at either end are kept as "\s".
        case ' ': out += i == 0 || i == value.size() - 1 ? QStringLiteral("\\s") : QStringLiteral(" "); break;
        default: out += c; break;
        }
    }
    return out;
}

// `out` is assigned only on success, so a failed read leaves the caller's entry untouched. A group
// without a Type counts as a failure too, which keeps isValid true for every entry returned here.
bool readDesktopEntry(const QString &filePath, DesktopEntry &out)
{
    const Groups groups = readGroups(filePath);
    const auto it = groups.constFind(QStringLiteral("Desktop Entry"));
    if (it == groups.constEnd())
        return false;
    const QHash<QString, QString> &g = *it;
    DesktopEntry e;
    e.filePath = filePath;
    // The id is the bare file name here. For an entry in a subfolder, listInstalledApplications
    // replaces it with the id that includes the folder.
    e.id = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    e.type = desktopEntryUnescape(g.value(QStringLiteral("Type")));
    if (e.type.isEmpty())
        return false;
    e.name = desktopEntryUnescape(g.value(QStringLiteral("Name")));
    e.genericName = desktopEntryUnescape(g.value(QStringLiteral("GenericName")));
    e.comment = desktopEntryUnescape(g.value(QStringLiteral("Comment")));
    e.exec = g.value(QStringLiteral("Exec")); // Exec keeps its escapes for splitExec
    e.tryExec = desktopEntryUnescape(g.value(QStringLiteral("TryExec")));
    e.icon = desktopEntryUnescape(g.value(QStringLiteral("Icon")));
    e.url = desktopEntryUnescape(g.value(QStringLiteral("URL")));
    e.workingDirectory = desktopEntryUnescape(g.value(QStringLiteral("Path")));
    e.mimeTypes = listValue(g.value(QStringLiteral("MimeType")));
    e.terminal = boolValue(g.value(QStringLiteral("Terminal")));
    e.noDisplay = boolValue(g.value(QStringLiteral("NoDisplay")));
    e.hidden = boolValue(g.value(QStringLiteral("Hidden")));
    out = e;
    return true;
}

// The early existence check gives a clear message before any work is done. The binding check is
// the one in writeFileAtomically, which also holds if the file appears in between.
bool writeDesktopEntry(const QString &filePath, const DesktopEntry &e, bool replace, QString *error)
{
    if (!replace && pathExists(filePath)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(filePath, errnoText(EEXIST));
        return false;
    }
    QByteArray text = "[Desktop Entry]\n";
    // Empty values leave their key out altogether. Escaping turns line breaks into "\n" or "\r",
    // so a value can't run on into a line of its own.
    auto put = [&text](const char *key, const QString &value) {
        if (!value.isEmpty())
            text += QByteArray(key) + '=' + desktopEntryEscape(value).toUtf8() + '\n';
    };
    put("Type", e.type.isEmpty() ? QStringLiteral("Application") : e.type);
    put("Name", e.name);
    put("Comment", e.comment);
    // Exec comes in its file form (quoted and escaped); a raw line break would start a new key.
    if (e.exec.contains(QLatin1Char('\n')) || e.exec.contains(QLatin1Char('\r'))) {
        if (error)
            *error = QStringLiteral("%1: a line break in the command").arg(filePath);
        return false;
    }
    // Written without desktopEntryEscape, since readDesktopEntry also keeps Exec in its raw form;
    // escaping it here would double its backslashes on each read and write.
    if (!e.exec.isEmpty())
        text += "Exec=" + e.exec.toUtf8() + '\n';
    put("Icon", e.icon);
    put("URL", e.url);
    put("Path", e.workingDirectory);
    if (e.terminal)
        text += "Terminal=true\n";
    QString why;
    if (!writeFileAtomically(filePath, text, replace, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(filePath, why);
        return false;
    }
    return true;
}

QStringList applicationDirs()
{
    QStringList dirs{dataHome() + QStringLiteral("/applications")};
    for (const QString &d : dataDirs())
        dirs << d + QStringLiteral("/applications");
    return dirs;
}

// Expects `filePath` to begin with `applicationsDir` and cuts off that many characters without
// comparing them. Slashes left at the front go first, otherwise the id would start with "-".
QString desktopFileId(const QString &applicationsDir, const QString &filePath)
{
    QString rel = filePath.mid(applicationsDir.size());
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return rel.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QList<DesktopEntry> listInstalledApplications()
{
    QList<DesktopEntry> out;
    QSet<QString> seen;
    for (const QString &dir : applicationDirs()) {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // The iterator promises no order; sorting makes the result the same on each run and
        // decides which file wins when two in one folder give the same id, such as "a-b.desktop"
        // and "a/b.desktop".
        files.sort();
        for (const QString &file : files) {
            const QString id = desktopFileId(dir, file);
            DesktopEntry entry;
            // A file that cannot be read hides nothing: the same id further down still counts.
            if (seen.contains(id) || !readDesktopEntry(file, entry))
                continue;
            // Marked before the NoDisplay and Hidden test, so that an entry left out here still
            // masks the same id in later folders.
            seen.insert(id);
            if (entry.type != QLatin1String("Application") || entry.noDisplay || entry.hidden)
                continue;
            entry.id = id;
            out << entry;
        }
    }
    return out;
}

// Ids come from mimeapps.list, so one with a slash or a leading dot is refused: it could name
// something outside the applications folders.
QString findDesktopFile(const QString &id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return {};
    for (const QString &dir : applicationDirs()) {
        const QString path = dir + QLatin1Char('/') + id;
        if (isFilePath(path))
            return path;
        // "vendor-app.desktop" may live in "vendor/app.desktop".
        const int dash = int(id.indexOf(QLatin1Char('-')));
        // Only the first dash is tried as a folder boundary: "a-b-c.desktop" is looked for as
        // "a/b-c.desktop", not as "a/b/c.desktop". A dash at the start would give an empty folder
        // name and is skipped.
        if (dash > 0) {
            const QString nested = dir + QLatin1Char('/') + id.left(dash) + QLatin1Char('/') + id.mid(dash + 1);
            if (isFilePath(nested))
                return nested;
        }
    }
    return {};
}

DesktopEntry defaultApplicationFor(const QString &mimeType)
{
    const QStringList files = mimeAppsFiles();
    QList<Groups> lists;
    for (const QString &f : files)
        lists << readGroups(f);
    // The type is the outer loop, so anything registered for the exact type beats a default set
    // for a parent. For text/x-csrc, an application that merely supports it is chosen before the
    // default of text/plain.
    for (const QString &type : typeAndParents(mimeType)) {
        for (const Groups &g : lists) {
            // A default whose desktop file is missing, unreadable or Hidden is passed over, and
            // the next id or the next list gets its turn.
            for (const QString &id : listValue(g.value(QStringLiteral("Default Applications")).value(type))) {
                DesktopEntry e;
                const QString path = findDesktopFile(id);
                if (!path.isEmpty() && readDesktopEntry(path, e) && !e.hidden)
                    return e;
            }
        }
        const QList<DesktopEntry> apps = applicationsFor(type);
        if (!apps.isEmpty())
            return apps.first();
    }
    return {};
}

// Matches the exact type only; walking up to the parents is up to the caller, as
// defaultApplicationFor does. Ids named in the lists come first, in file order, then installed
// entries whose MimeType contains the type.
QList<DesktopEntry> applicationsFor(const QString &mimeType)
{
    QList<DesktopEntry> result;
    QSet<QString> removed, ids;
    for (const QString &f : mimeAppsFiles()) {
        const Groups g = readGroups(f);
        // Removals are collected before the same file's additions and stay in force for the files
        // after it and for the installed entries. An id already added by an earlier, more
        // important file stays in the result.
        for (const QString &id : listValue(g.value(QStringLiteral("Removed Associations")).value(mimeType)))
            removed.insert(id);
        for (const QString &key : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")}) {
            for (const QString &id : listValue(g.value(key).value(mimeType))) {
                DesktopEntry e;
                const QString path = findDesktopFile(id);
                if (!ids.contains(id) && !removed.contains(id) && !path.isEmpty() && readDesktopEntry(path, e)) {
                    ids.insert(id);
                    result.append(e);
                }
            }
        }
    }
    for (const DesktopEntry &e : installedApplications()) {
        if (!ids.contains(e.id) && !removed.contains(e.id) && e.mimeTypes.contains(mimeType)) {
            ids.insert(e.id);
            result.append(e);
        }
    }
    return result;
}

// Works in two passes: the value escapes are resolved first, then quotes and blanks. In the file,
// "a\\"b" with its outer quotes becomes "a\"b" after the first pass and the single word a"b after
// the second. `words` is cleared at the start and may hold part of the words when the result is
// false.
bool splitExec(const QString &exec, QStringList &words)
{
    words.clear();
    const QString text = desktopEntryUnescape(exec);
    QString word;
    bool inWord = false, quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                word += text[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            // Set by the opening quote itself, so that "" yields an empty word instead of
            // vanishing.
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words << word;
    return !words.isEmpty();
}

// The line is split before the codes are filled in, so a file name with blanks or quotes stays one
// argument. With "view %F" and two files the result is view followed by both paths, each on its
// own.
QStringList execArguments(const DesktopEntry &entry, const QStringList &files)
{
    QStringList words;
    if (!splitExec(entry.exec, words))
        return {};
    auto asPath = [](const QString &f) { return f.startsWith(QLatin1String("file://")) ? QUrl(f).toLocalFile() : f; };
    auto asUrl = [](const QString &f) {
        return f.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(f).toString(QUrl::FullyEncoded) : f;
    };
    QStringList args;
    bool filesUsed = false;
    for (const QString &w : words) {
        if (w == QLatin1String("%f") || w == QLatin1String("%u")) {
            if (!files.isEmpty())
                args << (w == QLatin1String("%f") ? asPath(files.first()) : asUrl(files.first()));
            // Set even when `files` is empty: the code has then been handled and simply adds no
            // argument.
            filesUsed = true;
        } else if (w == QLatin1String("%F") || w == QLatin1String("%U")) {
            for (const QString &f : files)
                args << (w == QLatin1String("%F") ? asPath(f) : asUrl(f));
            filesUsed = true;
        } else if (w == QLatin1String("%i")) {
            // Expands to two separate arguments, and to none when the entry has no icon.
            if (!entry.icon.isEmpty())
                args << QStringLiteral("--icon") << entry.icon;
        } else {
            QString a;
            for (int i = 0; i < w.size(); ++i) {
                // Codes inside a longer word are replaced in place: "--title=%c" takes the entry's
                // name, and "100%%" becomes "100%". A lone "%" at the end of a word is kept.
                if (w[i] == QLatin1Char('%') && i + 1 < w.size()) {
                    const QChar code = w[++i];
                    if (code == QLatin1Char('%'))
                        a += QLatin1Char('%');
                    else if (code == QLatin1Char('c'))
                        a += entry.name;
                    else if (code == QLatin1Char('k'))
                        a += entry.filePath;
                    // other (deprecated) codes are dropped
                } else {
                    a += w[i];
                }
            }
            args << a;
        }
    }
    // An Exec without a file code still gets the files at its end, as launchers do.
    if (!filesUsed)
        for (const QString &f : files)
            args << asPath(f);
    return args;
}

// A name with a slash is returned unchecked, and a plain name that PATH doesn't have gives an
// empty string; startProgram tests for both.
QString findProgram(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    return QStandardPaths::findExecutable(program);
}

// Checks the program first to give precise errors, then converts the arguments to bytes and
// spawns. True means that the program was started, not that it went on to succeed; its exit status
// is not reported.
bool startProgram(const QStringList &arguments, const QString &workingDirectory, QString *error, int *errorCode)
{
    auto fail = [&](int err, const QString &text) {
        if (error)
            *error = text;
        if (errorCode)
            *errorCode = err;
        return false;
    };
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return fail(ENOENT, QStringLiteral("No program to start"));
    const QString program = findProgram(arguments.first());
    if (program.isEmpty() || !pathExists(program))
        return fail(ENOENT, QStringLiteral("%1: %2").arg(arguments.first(), errnoText(ENOENT)));
    // Every argument travels as the bytes it stands for: a file name that is not UTF-8 reaches
    // the program unchanged (QProcess would re-encode it).
    const QByteArray programBytes = fileNameToBytes(program);
    if (::access(programBytes.constData(), X_OK) != 0)
        return fail(EACCES, QStringLiteral("%1: %2").arg(program, errnoText(EACCES)));
    std::vector<QByteArray> argBytes;
    argBytes.reserve(size_t(arguments.size()));
    for (const QString &a : arguments)
        argBytes.push_back(fileNameToBytes(a));
    // `argv` holds pointers into `argBytes`, so it is filled only after that vector is complete,
    // and `argBytes` must stay unchanged until the spawn returns. argv[0] is the name as the
    // caller gave it, not the resolved path. The closing null is required by posix_spawn.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray dir = fileNameToBytes(workingDirectory);

    // The program is spawned in a session of its own without copying this process: the caller
    // waits only until the program runs, and the failure of the change into `workingDirectory`
    // or of the program's start comes back as posix_spawn's result. A child that waits on a
    // folder that stopped answering shares our pages instead of a copy of them, so the threads
    // that go on are not slowed by copies made on each write.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask is inherited across a program start. The empty set keeps signals blocked in
    // the calling thread from staying blocked in the new program.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawnErr = ::posix_spawn(&child, programBytes.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and doesn't report through errno, so the result
    // is passed on directly.
    if (spawnErr != 0)
        return fail(spawnErr, QStringLiteral("%1: %2").arg(program, errnoText(spawnErr)));
    // The program is our child: a thread of its own collects it when it ends, so that no zombie
    // stays behind it.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    if (errorCode)
        *errorCode = 0;
    return true;
}

} // namespace qb
