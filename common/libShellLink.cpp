// SPDX-License-Identifier: GPL-3.0-or-later
// Shell links: symbolic links, .desktop files and .url files.
#include "common/libShellLink.h"

#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// The URIs other Linux file managers use for the desktop's virtual folders.
const struct {
    // CreateShellLink writes this text as the link's URL and pidlOfTarget matches it exactly, so a
    // changed spelling would stop links already on disk from resolving.
    const char *uri;
    ShellFolder::Place place;
} VirtualUris[] = {
    {"computer:///", ShellFolder::Place::Computer},
    {"trash:///", ShellFolder::Place::Trash},
    {"network:///", ShellFolder::Place::Network},
};

// Returns false so that a caller can report and leave in one expression, as in "rc == 0 ||
// failWith(...)". A null `error` drops the text.
bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Any case of the ending goes: "Notes.LNK" becomes "Notes". The bare name ".lnk" becomes empty,
// which CreateShellLink refuses.
QString withoutLnk(const QString &linkFile)
{
    return linkFile.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive) ? linkFile.chopped(4) : linkFile;
}

QString asDesktopFile(const QString &linkFile)
{
    return linkFile.endsWith(QLatin1String(".desktop")) ? linkFile : linkFile + QStringLiteral(".desktop");
}

// Quotes one word for an Exec= line.
QString execQuoted(const QString &word)
{
    // The list decides only whether quotes are needed. Inside them, just four of these characters
    // also take a backslash: a$b becomes "a\$b".
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = word.isEmpty();
    for (QChar c : word)
        needs = needs || reserved.contains(c);
    QString escaped = word;
    // A single percent sign starts a field code in Exec, so it is doubled whether or not the word
    // gets quotes.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needs)
        return escaped;
    QString out = QStringLiteral("\"");
    for (QChar c : escaped) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// Quotes one argument so that QProcess::splitCommand (which splits TShellLinkInfo::Arguments)
// gives it back whole: blanks, line breaks and quotes included.
QString argumentQuoted(const QString &word)
{
    bool needs = word.isEmpty();
    for (QChar c : word)
        needs = needs || c.isSpace() || c == QLatin1Char('"');
    if (!needs)
        return word;
    QString inner = word;
    // splitCommand reads three quotes in a row as one literal quote, so say "hi" is stored as "say
    // """hi"""".
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Tries the virtual folders first, then absolute paths. Anything else, such as a web address or an
// empty text, has no item and gives nil.
PIDL pidlOfTarget(const QString &target)
{
    for (const auto &v : VirtualUris) {
        if (target == QLatin1String(v.uri))
            return ShellFolder::virtualFolderPIDL(v.place);
    }
    if (target.startsWith(QLatin1Char('/')))
        return TryPathToPIDL(target);
    return {};
}

// Resolves one step of the link and only as text, so a dangling link still yields its path. The
// link /home/u/links/a holding "../docs/x" gives /home/u/docs/x.
QString absoluteLinkTarget(const QString &linkFile)
{
    const QString stored = symbolicLinkTarget(linkFile);
    if (stored.isEmpty())
        return {};
    if (stored.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(stored);
    // A relative target counts from the link's own folder, so the link needs a full path before
    // its folder can be taken.
    const QString link = linkFile.startsWith(QLatin1Char('/')) ? linkFile : QDir::currentPath() + QLatin1Char('/') + linkFile;
    return QDir::cleanPath(ExtractFilePath(link) + stored);
}

bool readUrlFile(const QString &path, TShellLinkInfo &info)
{
    QFile f;
    const int fd = openPath(path, O_RDONLY);
    if (fd < 0)
        return false;
    // Once this succeeds `f` owns the descriptor and closes it on every later return; when it
    // fails the descriptor is still ours to close.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The size is checked before readAll, so a file above 64 KiB is refused without being loaded.
    if (f.size() > 64 * 1024)
        return false;
    bool inGroup = false, found = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        // Trimming also removes the carriage return that CreateUrlShortcut puts at the end of each
        // line.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the flag on or off, so a URL key in some other group is not
            // picked up.
            inGroup = line.compare(QLatin1String("[InternetShortcut]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0) {
            info.PathName = value;
            found = true;
        } else if (key.compare(QLatin1String("IconFile"), Qt::CaseInsensitive) == 0) {
            info.IconLocation = value;
        } else if (key.compare(QLatin1String("IconIndex"), Qt::CaseInsensitive) == 0) {
            info.IconIndex = value.toInt();
        }
    }
    // PathName keeps the URL text even for a local file; only the PIDL is made from the decoded
    // path. readDesktopLink differs here and stores the path itself.
    if (found && QUrl(info.PathName).isLocalFile())
        info.PIDL = TryPathToPIDL(QUrl(info.PathName).toLocalFile());
    return found;
}

// A Link entry yields its URL or path, an Application entry its program and arguments. Any other
// type is refused, though the description, folder and icon have been filled in by then.
bool readDesktopLink(const QString &path, TShellLinkInfo &info)
{
    DesktopEntry e;
    if (!readDesktopEntry(path, e))
        return false;
    info.Description = e.comment.isEmpty() ? e.name : e.comment;
    info.WorkingDirectory = e.workingDirectory;
    info.IconLocation = e.icon;
    if (e.type == QLatin1String("Link")) {
        const QUrl url(e.url);
        info.PathName = url.isLocalFile() ? url.toLocalFile() : e.url;
        info.PIDL = pidlOfTarget(info.PathName);
        return !e.url.isEmpty();
    }
    if (e.type != QLatin1String("Application"))
        return false;
    QStringList words = execArguments(e, {});
    if (words.isEmpty())
        return false;
    // The Exec line may name a program without its folder. If it is not found, PathName stays
    // empty and the read ends in false.
    const QString program = findProgram(words.takeFirst());
    info.PathName = program.isEmpty() ? QString() : program;
    QStringList args;
    // execArguments has already removed the Exec quoting, so the words are quoted again by the
    // rules of splitCommand. Joined bare, an argument with a blank would later come apart into
    // two.
    for (const QString &w : words)
        args << argumentQuoted(w);
    info.Arguments = args.join(QLatin1Char(' '));
    info.PIDL = pidlOfTarget(info.PathName);
    return !info.PathName.isEmpty();
}

} // namespace

PIDL DesktopPlaceOfAddress(const QString &address)
{
    // The scheme, its colon and up to three slashes with nothing after them.
    const QString text = address.trimmed();
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || text.size() - colon - 1 > 3)
        return {};
    for (qsizetype i = colon + 1; i < text.size(); ++i)
        if (text[i] != u'/')
            return {};
    for (const auto &v : VirtualUris) {
        const QLatin1String uri(v.uri);
        if (uri.indexOf(u':') == colon &&
            QStringView(text).left(colon).compare(uri.left(colon), Qt::CaseInsensitive) == 0)
            return ShellFolder::virtualFolderPIDL(v.place);
    }
    return {};
}

// For .desktop and .url files the name alone decides and nothing is opened, so GetShellLinkInfo
// can still fail on a file accepted here.
bool IsShellLinkFile(const QString &path)
{
    return isSymbolicLink(path) || path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive);
}

bool CreateShellLink(const PIDL &targetPidl, const QString &description, const QString &linkFile, QString *error)
{
    if (targetPidl.isNull())
        return failWith(error, QStringLiteral("No item to link to"));
    const QString file = withoutLnk(linkFile);
    if (file.isEmpty())
        return failWith(error, QStringLiteral("No name for the link"));
    QString target;
    // An item on disk fills `target`, while a virtual folder is recognised by its place and gets
    // its URI from the table below.
    const ShellFolder::Place place = ShellFolder::resolve(targetPidl, &target);
    QString virtualUri;
    for (const auto &v : VirtualUris) {
        if (v.place == place)
            virtualUri = QLatin1String(v.uri);
    }
    // An item with neither a path nor a URI leaves nothing that could be written into a link.
    if (place == ShellFolder::Place::Invalid || (target.isEmpty() && virtualUri.isEmpty()))
        return failWith(error, QStringLiteral("This item cannot be linked to"));
    // A symbolic link can hold neither a description nor a virtual folder, so either one leads to
    // a .desktop file.
    if (description.isEmpty() && virtualUri.isEmpty()) {
        const int rc = createSymbolicLink(target, file);
        return rc == 0 || failWith(error, file + QStringLiteral(": ") + errnoText(rc));
    }
    DesktopEntry e;
    e.type = QStringLiteral("Link");
    e.name = GetPIDLDisplayName(targetPidl);
    e.comment = description;
    // A path is stored percent-encoded, a blank as %20, and readDesktopLink decodes it through
    // QUrl. The virtual URIs go in unchanged.
    e.url = virtualUri.isEmpty() ? QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded) : virtualUri;
    e.icon = QStringLiteral("folder");
    return writeDesktopEntry(asDesktopFile(file), e, false, error);
}

bool CreateShellLinkFromInfo(const TShellLinkInfo &info, const QString &linkFile, QString *error)
{
    const QString file = withoutLnk(linkFile);
    // Arguments made of blanks alone count as none, whereas a single blank in one of the other
    // three fields is enough for a .desktop file.
    const bool plain = info.Arguments.trimmed().isEmpty() && info.WorkingDirectory.isEmpty()
                       && info.IconLocation.isEmpty() && info.Description.isEmpty();
    if (info.PathName.isEmpty())
        return failWith(error, QStringLiteral("No item to link to"));
    if (plain) {
        const int rc = createSymbolicLink(info.PathName, file);
        return rc == 0 || failWith(error, file + QStringLiteral(": ") + errnoText(rc));
    }
    DesktopEntry e;
    e.name = ExtractFileName(file);
    e.comment = info.Description;
    e.workingDirectory = info.WorkingDirectory;
    e.icon = info.IconLocation;
    // A folder cannot be run, so it is stored as a Link with a file URL and its arguments are not
    // written.
    if (isFolderPath(info.PathName)) {
        e.type = QStringLiteral("Link");
        e.url = QUrl::fromLocalFile(info.PathName).toString(QUrl::FullyEncoded);
    } else {
        e.type = QStringLiteral("Application");
        QStringList words{execQuoted(info.PathName)};
        // Arguments follow the quoting of splitCommand and Exec has its own, so the text is split
        // into words and each is quoted afresh. The single argument "my file" stays one word on
        // both sides.
        const QStringList args = QProcess::splitCommand(info.Arguments);
        for (const QString &a : args)
            words << execQuoted(a);
        // The quoting of Exec, then the escapes every value takes (a line break becomes "\n").
        e.exec = desktopEntryEscape(words.join(QLatin1Char(' ')));
    }
    return writeDesktopEntry(asDesktopFile(file), e, false, error);
}

bool CreateUrlShortcut(const QString &url, const QString &linkFile, QString *error)
{
    // A line break inside the address would end the URL line early and turn the rest into further
    // lines of the file.
    if (url.isEmpty() || url.contains(QLatin1Char('\n')) || url.contains(QLatin1Char('\r')))
        return failWith(error, QStringLiteral("Not an address: %1").arg(url));
    const QByteArray text = "[InternetShortcut]\r\nURL=" + url.toUtf8() + "\r\n";
    QString why;
    // The name is used as given: no ".url" is added, and without that ending GetShellLinkInfo does
    // not read the file as a shortcut.
    return writeFileAtomically(linkFile, text, false, &why) || failWith(error, linkFile + QStringLiteral(": ") + why);
}

bool GetShellLinkInfo(const QString &linkFile, TShellLinkInfo &info)
{
    // Clearing first keeps fields of an earlier read from showing through when this link does not
    // set them.
    info = TShellLinkInfo();
    // Symbolic links are tested before the endings, so a link named "x.desktop" reports the file
    // it points to and not that file's contents. A dangling link still succeeds, with a path but a
    // nil PIDL.
    if (isSymbolicLink(linkFile)) {
        info.PathName = absoluteLinkTarget(linkFile);
        info.PIDL = TryPathToPIDL(info.PathName);
        return !info.PathName.isEmpty();
    }
    if (linkFile.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
        return readUrlFile(linkFile, info);
    if (linkFile.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return readDesktopLink(linkFile, info);
    return false;
}

QString GetShellLinkTargetPath(const QString &linkFile)
{
    TShellLinkInfo info;
    return GetShellLinkInfo(linkFile, info) ? info.PathName : QString();
}

// Nil has two meanings here: the file could not be read as a link, or its target has no item.
// GetShellLinkInfo tells them apart.
PIDL GetShellLinkTargetPIDL(const QString &linkFile)
{
    TShellLinkInfo info;
    return GetShellLinkInfo(linkFile, info) ? info.PIDL : PIDL();
}

PIDL GetShellLinkTargetPIDLOfItem(const PIDL &fullPidl)
{
    IShellFolder parent;
    PIDL child;
    if (FAILED(BindToParentOfPIDL(fullPidl, nullptr, parent, child)))
        return {};
    return GetShellLinkTargetPIDLOfChild(parent, child);
}

PIDL GetShellLinkTargetPIDLOfChild(const IShellFolder &parentFolder, const PIDL &childPidl)
{
    if (!parentFolder || childPidl.isNull())
        return {};
    // The parsing name is used as the link's file path, so a child whose parsing name is not a
    // link file gives nil.
    return GetShellLinkTargetPIDL(parentFolder->getDisplayNameOf(childPidl, SHGDN_FORPARSING));
}

} // namespace qb
