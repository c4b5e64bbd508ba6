// SPDX-License-Identifier: GPL-3.0-or-later
// File and folder routines.
#include "common/libFileFolderFcts.h"

#include "common/DialogRunner.h"

#include "platform/PrivateTempFolder.h"

#include "common/CEVersionInfo.h"
#include "common/libQBPIDLFcts.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QCompleter>
#include <QDir>
#include <QDateTime>
#include <QFileDialog>
#include <QAbstractFileIconProvider>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutex>
#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// Holds the file and folder helpers of the program: path string pieces, type names and icons,
// temporary folders, listings, file comparison, copy/move/delete and path completion in edits. The
// path functions work on plain strings with "/" as delimiter, and the later parts build on them.
// Listings turn a mask into a regular expression, and the recursive one calls the single-folder
// one for each folder it enters. ShellFileOperation splits its lists and hands each copy or move
// to transferOne, collecting the error texts. Shared state is the text globals, the remembered
// temp folder behind a mutex, and the table of completers keyed by edit.
const CatalogueTexts libFileFolderFctsTexts{
    {"QBOpsTrdCopy", "Copy"},  {"QBOpsTrdMove", "Move"},  {"QBOpsTrdDelete", "Delete"},
    {"QBOpsTrdRename", "Renaming"}, {"QBUnitByte", "B"}, {"QBUnitKB", "KB"}, {"QBUnitMB", "MB"},
    {"QBUnitGB", "GB"}, {"QBUnitTB", "TB"}, {"QBUnitPB", "PB"},
};

} // namespace

// English defaults, in force until ReloadFileFolderTexts has run. They are plain globals without a
// lock, so a reload must not run while another thread reads them.
QString ShellOpTitleCopy = QStringLiteral("Copy");
QString ShellOpTitleMove = QStringLiteral("Move");
QString ShellOpTitleDelete = QStringLiteral("Delete");
QString ShellOpTitleRename = QStringLiteral("Renaming");
QString SizeUnitByte = QStringLiteral("B");
QString SizeUnitKB = QStringLiteral("KB");
QString SizeUnitMB = QStringLiteral("MB");
QString SizeUnitGB = QStringLiteral("GB");
QString SizeUnitTB = QStringLiteral("TB");
QString SizeUnitPB = QStringLiteral("PB");

// Fetches the operation titles and size units again from the catalogue. The keys must be spelled
// as in the table above. Text that was already formatted keeps its old units; FormatByteSize picks
// up the new ones on its next call.
void ReloadFileFolderTexts()
{
    ShellOpTitleCopy = qbText(QStringLiteral("QBOpsTrdCopy"));
    ShellOpTitleMove = qbText(QStringLiteral("QBOpsTrdMove"));
    ShellOpTitleDelete = qbText(QStringLiteral("QBOpsTrdDelete"));
    ShellOpTitleRename = qbText(QStringLiteral("QBOpsTrdRename"));
    SizeUnitByte = qbText(QStringLiteral("QBUnitByte"));
    SizeUnitKB = qbText(QStringLiteral("QBUnitKB"));
    SizeUnitMB = qbText(QStringLiteral("QBUnitMB"));
    SizeUnitGB = qbText(QStringLiteral("QBUnitGB"));
    SizeUnitTB = qbText(QStringLiteral("QBUnitTB"));
    SizeUnitPB = qbText(QStringLiteral("QBUnitPB"));
}

// ---- path pieces ---------------------------------------------------------------------------

QString ExtractFileName(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text. A path that ends in
    // a slash gives an empty name: callers strip the slash first when they want a folder's name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Keeps the closing slash, so that folder plus name gives the path again: "/a/b.txt" gives "/a/".
// Without a slash the result is empty.
QString ExtractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Like ExtractFilePath but without the closing slash: "/a/b" gives "/a". The root is the exception
// and stays "/", as an empty result means that the path names no folder.
QString ExtractFileDir(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString ExtractFileExt(const QString &path)
{
    // The search runs in the name only, so a dot in a folder name is never taken for an extension:
    // "/v1.2/readme" has none.
    const QString name = ExtractFileName(path);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // The dot belongs to the result: "a.tar.gz" gives ".gz". A name that starts with its only dot,
    // such as ".profile", counts as extension from end to end.
    return dot < 0 ? QString() : name.mid(dot);
}

// `ext` must bring its own dot: "/a/b.txt" with ".md" gives "/a/b.md". An empty `ext` strips the
// extension, and a name without one gets `ext` appended.
QString ChangeFileExt(const QString &path, const QString &ext)
{
    const QString oldExt = ExtractFileExt(path);
    return path.left(path.size() - oldExt.size()) + ext;
}

// An empty path becomes "/", the root. Check for emptiness first where an empty path means "no
// folder".
QString IncludeTrailingPathDelimiter(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString &path)
{
    QString p = path;
    // Removes a whole run of closing slashes, but the length test leaves one character, so "/" and
    // "//" both end as "/" and never as an empty path.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// ---- paths and names -----------------------------------------------------------------------

namespace {

// Makes `path` exist as a folder with its missing parents.
bool makeFolderTree(const QString &path)
{
    const auto made = fileprim::makeFolders(path);
    // A folder that something else made in the meantime counts as success too.
    return made == fileprim::MakeFolderResult::Created || made == fileprim::MakeFolderResult::Existed;
}

} // namespace

// Result codes: 0 the folder was made, 1 it was there already, 2 something that is not a folder
// has that path, 3 it could not be made. Both 0 and 1 mean that the folder can be used. An empty
// path throws.
int EnsureDirectoryExists(const QString &path)
{
    if (path.isEmpty())
        throw std::invalid_argument("EnsureDirectoryExists: empty path");
    if (isFolderPath(path))
        return 1;
    if (pathExists(path))
        return 2;
    return makeFolderTree(path) ? 0 : 3;
}

qint64 GetFileSizeByPath(const QString &path, bool zeroIfNone)
{
    WIN32_FIND_DATAW fd;
    // With zeroIfNone a missing item cannot be told from an empty file. Pass false to get -1 for
    // it.
    if (!findDataOfPath(path, fd))
        return zeroIfNone ? 0 : -1;
    return GetFindDataSize(fd, zeroIfNone);
}

// Long and short forms of a path are the same here, so both functions hand back the path
// unchanged. This agrees with IsShortNameCreationEnabled and VolumeHasShortNames, which answer
// false.
QString GetLongPathOf(const QString &path)
{
    return path;
}

QString GetShortPathOf(const QString &path)
{
    return path;
}

bool IsAbsolutePath(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

// Replaces each %NAME% with the value of that environment variable: with HOME set to "/home/user",
// "%HOME%/x" gives "/home/user/x". A name that is not set stays in the text with its percent
// signs, and so does a lone "%". Values put in are not expanded again. The result is trimmed at
// both ends.
QString ExpandEnvironmentVars(const QString &path)
{
    if (!path.contains(QLatin1Char('%')))
        return path.trimmed();
    static const QRegularExpression var(QStringLiteral("%([^%]+)%"));
    QString out;
    int last = 0;
    for (auto it = var.globalMatch(path); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // `last` is the end of the previous match, so this copies the literal text between two
        // variables. The text after the last match is added below the loop.
        out += path.mid(last, m.capturedStart() - last);
        const QByteArray name = m.captured(1).toUtf8();
        // A variable that names a path keeps its bytes.
        out += qEnvironmentVariableIsSet(name.constData()) ? fileNameFromBytes(qgetenv(name.constData())) : m.captured(0);
        last = int(m.capturedEnd());
    }
    out += path.mid(last);
    return out.trimmed();
}

// Works on the text alone: the disk is not asked and links are not followed, so "/link/.." becomes
// "/" wherever the link points. "/a/./b/../c" gives "/a/c". A relative path that cancels itself
// out, such as "a/..", gives an empty string.
QString ResolveDotsInPath(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    const QChar sep = path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    // A path without a dot next to a separator is returned as it is. That includes a bare "." or
    // "..", which has no separator at all.
    if (!path.contains(QStringLiteral(".") + sep) && !path.contains(sep + QStringLiteral(".")))
        return path;
    const QStringList parts = path.split(sep);
    QStringList kept;
    // Splitting "/a" gives an empty first part. It stays in `kept` as the mark of the root, and
    // joining puts the leading slash back.
    const bool absolute = parts.first().isEmpty() && parts.size() > 1;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == QLatin1String("."))
            continue;
        // A ".." cancels the part before it only when that part is a real name. Leading ones in a
        // relative path have nothing to cancel and are kept: "../../a" stays as it is.
        if (part == QLatin1String("..") && !kept.isEmpty() && kept.last() != QLatin1String("..")) {
            if (absolute && kept.size() == 1)
                continue; // ".." of the root is the root: never climb above it
            kept.removeLast();
            continue;
        }
        kept << part;
    }
    QString result = kept.join(sep);
    // When only the empty root part is left, as for "/a/..", joining gives an empty string, so the
    // root is put back here.
    if (absolute && result.isEmpty())
        result = sep;
    return result;
}

QString ReplaceInvalidPathChars(const QString &path, QChar replacement)
{
    QString out = path;
    for (int i = 0; i < out.size(); ++i) {
        // A colon is allowed at index 1 only, so "C:" at the start survives while a colon further
        // on is replaced.
        const char16_t c = out[i].unicode();
        // "/" is the delimiter of paths here and stays.
        if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || c == 0 || (c == ':' && i != 1))
            out[i] = replacement;
    }
    return out;
}

// Stricter than ReplaceInvalidPathChars: the input is one name and not a path, so slashes,
// backslashes, colons and control characters also become "_". The length does not change, and
// different names can end up equal.
QString ReplaceInvalidFileNameChars(const QString &name)
{
    QString out = name;
    for (QChar &ch : out) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?' || c == '\\'
            || c == '/' || c == ':')
            ch = QLatin1Char('_');
    }
    return out;
}

QString ApplyRenameMask(const QString &sourcePath, const QString &maskPath)
{
    const QString ext = ExtractFileExt(sourcePath);
    const QString fileName = ExtractFileName(sourcePath);
    const QString name = fileName.left(fileName.size() - ext.size());
    const QString mask = ExtractFileName(maskPath);
    const QString folder = ExtractFilePath(maskPath);
    // One pass over the mask, so that text put in (names may hold "*" and "?") is never read as
    // mask characters again.
    const int extAt = int(mask.indexOf(QStringLiteral(".*")));
    QString out;
    int nextChar = 0;
    for (int i = 0; i < mask.size(); ++i) {
        if (i == extAt) {
            out += ext;
            // Skips the "*" of ".*", which would otherwise put in the name once more. As `ext`
            // holds its own dot, a source without extension leaves no stray dot behind.
            ++i;
        } else if (mask[i] == QLatin1Char('*')) {
            out += name;
        } else if (mask[i] == QLatin1Char('?')) {
            if (nextChar < name.size())
                out += name[nextChar++];
        } else {
            out += mask[i];
        }
    }
    // Without a folder in the mask the result is the bare name (never a path at the root).
    return folder.isEmpty() ? out : IncludeTrailingPathDelimiter(folder) + out;
}

// Positions count from 1, and 0 means not found: looking for "b" in "abc" gives 2. Subtract 1
// before using the result as a QString index.
int FindTextPos(const QString &text, const QString &sub)
{
    if (text.isEmpty())
        return 0;
    return int(text.indexOf(sub)) + 1;
}

// ---- type names, icons, associations ------------------------------------------------------

QString GetFileTypeNameOfExt(const QString &extOrName, quint8 attributes)
{
    if (attributes & 0x10)
        return typeNameOfFileName(QString(), true);
    QString ext = extOrName.startsWith(QLatin1Char('.')) ? extOrName : QLatin1Char('.') + extOrName;
    if (ext == QLatin1String("."))
        return typeNameOfFileName(QString(), false); // the type of a file without extension
    // The lookup works on file names, so a made-up name "x" is put before the extension.
    const QString type = typeNameOfFileName(QStringLiteral("x") + ext, false);
    if (type.isEmpty())
        return {};
    return QLatin1Char('[') + ext.toLower() + QStringLiteral("] ") + type;
}

QString GetEntryTypeName(const QString &name, quint32 attributes)
{
    // Links are tested first and on the full attribute value, because the call below passes on the
    // low eight bits only. Bit 0x10 is among those and still reaches the test there.
    if (IsLinkAttributes(attributes))
        return typeNameOfSymbolicLink();
    return GetFileTypeNameOfExt(ExtractFileExt(name), quint8(attributes));
}

// Icon index for an extension, with or without its dot; an empty one asks for the icon of a plain
// name. openIcon matters only when attribute bit 0x10 is set.
int GetSysIconIndexOfExt(const QString &ext, bool openIcon, quint32 attributes)
{
    QStringList names;
    if (attributes & 0x10) {
        names = iconNamesOfFileName(QString(), true, openIcon);
    } else {
        const QString e = ext.startsWith(QLatin1Char('.')) || ext.isEmpty() ? ext : QLatin1Char('.') + ext;
        names = iconNamesOfFileName(QStringLiteral("x") + e, false);
    }
    const int index = names.isEmpty() ? -1 : IconRegistry::instance().indexOfIconNames(names);
    // Callers never see a negative index: 3 is the fallback both when no icon name is known and
    // when the registry has none of them.
    return index < 0 ? 3 : index;
}

// Fills `info` for the application that opens files of this name; the lookup uses the name's MIME
// type. The Get... flags are input and choose which fields are filled, while ExecutablePath is
// looked up regardless of them. Without a default application the path stays empty.
void GetAssociatedExecutable(const QString &fileName, TAssociatedExececutable &info)
{
    // All results are cleared first, so a reused `info` keeps nothing from an earlier file.
    info.FriendlyAppName.clear();
    info.FriendlyDocName.clear();
    info.ExecutablePath.clear();
    info.Prog_ID.clear();
    info.App_ID.clear();
    info.App_IconRef.clear();
    info.App_Publisher.clear();
    const QString mime = mimeTypeOfFileName(ExtractFileName(fileName));
    const DesktopEntry app = defaultApplicationFor(mime);
    if (app.isValid()) {
        QStringList words;
        // The Exec line holds arguments as well. Only its first word is the program, which is then
        // looked up to get its path.
        if (splitExec(app.exec, words))
            info.ExecutablePath = findProgram(words.first());
    }
    if (info.GetFriendlyAppName)
        info.FriendlyAppName = app.name;
    if (info.GetFriendlyDocName)
        info.FriendlyDocName = typeNameOfFileName(ExtractFileName(fileName), false);
    if (info.GetProg_ID)
        info.Prog_ID = app.id;
    if (info.GetApp_ID)
        info.App_ID = app.id;
    if (info.GetApp_IconRef)
        info.App_IconRef = app.icon;
    // Desktop entries name no publisher: App_Publisher stays empty.
}

// Tries three sources in turn: the comment or else the name of a desktop entry, the description in
// the file's version information, and last the bare file name. A source that yields nothing hands
// over to the next.
QString GetFileDescription(const QString &fileName)
{
    QString description;
    DesktopEntry entry;
    if (fileName.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) && readDesktopEntry(fileName, entry))
        description = entry.comment.isEmpty() ? entry.name : entry.comment;
    if (description.isEmpty()) {
        try {
            // Reading version information may throw. That only means that this source has nothing
            // to offer, so the file name is used instead.
            description = TCEVersionInfo(fileName).FileDescription;
        } catch (...) {
        }
    }
    if (description.trimmed().isEmpty())
        description = ExtractFileName(fileName);
    return description.trimmed();
}

// ---- volumes -------------------------------------------------------------------------------

bool IsDriveReady(QChar letter)
{
    const IShellFolder desktop = ShellFolder::desktop();
    IShellFolder computer = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer));
    if (!computer)
        return false;
    QList<ShellEnumItem> volumes;
    computer->enumObjects(SHCONTF_FOLDERS, volumes);
    for (const ShellEnumItem &v : volumes) {
        const QString name = computer->getDisplayNameOf(v.childId, SHGDN_NORMAL);
        // The first volume whose display name starts with the letter, in either case, settles the
        // answer. Later volumes are not asked.
        if (name.startsWith(letter, Qt::CaseInsensitive))
            return volumeAnswers(computer->getDisplayNameOf(v.childId, SHGDN_FORPARSING));
    }
    return false;
}

bool IsDriveReady(const QString &mountPoint)
{
    return volumeAnswers(mountPoint);
}

qint64 GetFreeDiskSpace(const QString &path)
{
    return freeDiskSpace(path);
}

bool IsShortNameCreationEnabled(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

int ReadShortNamePolicy()
{
    return 1;
}

bool GetVolumeNames(const QString &path, QString &volumePath, QString &volumeName)
{
    const MountEntry m = mountOf(path);
    volumePath = IncludeTrailingPathDelimiter(m.mountPoint);
    volumeName = m.source;
    return true;
}

bool VolumeHasShortNames(const QString &volumePath)
{
    Q_UNUSED(volumePath);
    return false;
}

// ---- temporary files -----------------------------------------------------------------------

namespace {

// Guards rememberedAppTempDir. The mutex is not recursive, so code that holds it must not call
// GetAppTempDir or ResetAppTempDirForTests.
QMutex tempDirMutex;
QString rememberedAppTempDir;

} // namespace

QString GetTempDir()
{
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}

// Returns the program's temporary folder with a closing slash. The folder is remembered after the
// first success but tested again on each call, so one that was deleted meanwhile is asked for
// anew.
QString GetAppTempDir()
{
    QMutexLocker lock(&tempDirMutex);
    if (!rememberedAppTempDir.isEmpty() && isFolderPath(rememberedAppTempDir))
        return rememberedAppTempDir;
    // Private to the user: refused when another user owns it or when it is a link.
    const QString dir = privateTempFolder();
    // The general temp folder is handed out but not remembered, so the next call tries for the
    // private one again.
    if (dir.isEmpty())
        return GetTempDir();
    rememberedAppTempDir = dir + QLatin1Char('/');
    return rememberedAppTempDir;
}

void ResetAppTempDirForTests()
{
    QMutexLocker lock(&tempDirMutex);
    rememberedAppTempDir.clear();
}

// Makes the first free folder of Tmp0 to Tmp999 and returns it without a closing slash. If none
// can be made, the result is the base folder itself, which others share and which does end in a
// slash.
QString CreateUniqueTempSubDir()
{
    const QString base = GetAppTempDir();
    constexpr int Attempts = 1000;
    for (int n = 0; n < Attempts; ++n) {
        const QString dir = base + QStringLiteral("Tmp") + QString::number(n);
        if (pathExists(dir))
            continue;
        // mkdir is what claims the name: it fails if another process made the folder after the
        // test above, and the loop moves on to the next number. Mode 0700 keeps other users out.
        if (::mkdir(fileNameToBytes(dir).constData(), 0700) == 0)
            return dir;
    }
    return base;
}

QString GetTempFileNameIn(const QString &folder, const QString &prefix)
{
    const QString made = fileprim::createUniqueTempFile(folder, prefix);
    if (!made.isEmpty())
        return made;
    return prefix + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// ---- listings ------------------------------------------------------------------------------

namespace {

// Turns a mask into an expression for the whole name, in any letter case: "a?.txt" matches
// "AB.txt" but not "ab.txt.bak". The masks that match everything give an empty pattern, which
// callers must test for. "*.*" is one of them, so it also takes names without a dot.
QRegularExpression maskExpression(const QString &mask)
{
    if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*"))
        return {};
    QString pattern;
    for (const QChar c : mask) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the mask cover the full name and not just a part of it. Dot must match
    // everything because a file name may contain a line break.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

void sortCaseInsensitive(QStringList &list)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(list.begin(), list.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

} // namespace

bool MatchesMask(const QString &name, const QString &mask)
{
    const QRegularExpression re = maskExpression(mask);
    return !re.isValid() || re.pattern().isEmpty() || re.match(name).hasMatch();
}

// Lists one folder, folders before files, each group sorted without regard to case. The mask
// applies to folder names as well as to file names. With fullPaths each item starts with the
// folder given.
QStringList ListFolderItems(const QString &folder, const QString &mask, bool includeFolders, bool includeFiles,
                            bool fullPaths, bool includeHidden, const TListProgressEvent &callback)
{
    const QString base = IncludeTrailingPathDelimiter(folder);
    const QRegularExpression re = maskExpression(mask);
    const bool matchAll = re.pattern().isEmpty();
    QStringList folders, files;
    bool cancel = false;
    readFolder(base, includeHidden, [&](const FolderEntry &e) {
        const QString &name = e.findData.cFileName;
        if (!matchAll && !re.match(name).hasMatch())
            return true;
        const QString text = fullPaths ? base + name : name;
        if (e.findData.isDirectory()) {
            if (!includeFolders)
                return true;
            folders << text;
        } else {
            if (!includeFiles)
                return true;
            files << text;
        }
        // The callback gets the counts with the new item included and can set `cancel`. Returning
        // false then ends the reading, and the items found so far are still sorted and returned.
        if (callback)
            callback(folder, int(folders.size()), int(files.size()), cancel);
        return !cancel;
    });
    sortCaseInsensitive(folders);
    sortCaseInsensitive(files);
    return folders + files;
}

// Walks the tree with a work list instead of recursion: folders found are appended and reached
// later by the same loop, one level after the other. The root itself is not part of the result.
// The final sort mixes folders and files, unlike ListFolderItems.
QStringList ListFilesRecursively(const QString &root, const QString &mask, bool includeFolders, bool includeFiles,
                                 bool includeHidden, const TListProgressEvent &callback)
{
    QStringList result;
    QStringList work{ExcludeTrailingPathDelimiter(root)};
    bool cancelled = false;
    const TListProgressEvent watch = [&](const QString &f, int folders, int files, bool &cancel) {
        if (callback)
            callback(f, folders, files, cancel);
        // Keeps a cancel request for the outer loop. ListFolderItems has a flag of its own that is
        // gone when it returns, so without this the walk would go on with the next folder.
        cancelled = cancelled || cancel;
    };
    for (int i = 0; i < work.size() && !cancelled; ++i) {
        bool cancel = false;
        watch(work[i], 0, 0, cancel);
        // Folders are always asked for, even when the caller does not want them listed, because
        // the walk needs them to go deeper. Full paths are needed for the tests below and for the
        // work list.
        const QStringList items = ListFolderItems(work[i], mask, true, includeFiles, true, includeHidden, watch);
        for (const QString &item : items) {
            if (isFolderPath(item)) {
                if (includeFolders)
                    result << item;
                // A link to a folder is listed as an item but never entered: no loops, nothing
                // outside the tree.
                if (!isSymbolicLink(item))
                    work << item;
            } else if (includeFiles && pathExists(item)) {
                result << item;
            }
        }
    }
    sortCaseInsensitive(result);
    return result;
}

// ---- tests on files ------------------------------------------------------------------------

bool IsReparsePoint(const QString &path)
{
    return isSymbolicLink(path);
}

bool HasSeveralHardLinks(const QString &path)
{
    // A folder's link count counts its subfolders, not other names of it.
    return !isSymbolicLink(path) && !isFolderPath(path) && hardLinkCount(path) > 1;
}

namespace {

// Opens a user's file through its own bytes; the QFile owns the descriptor.
void openForReading(QFile &file, const QString &path)
{
    if (!openFileForReading(file, path))
        throw EInOutError(path + QStringLiteral(": ") + errnoText(errno));
}

} // namespace

// Compares two files block by block and stops at the first difference. Throws EInOutError when a
// file cannot be opened or read, so false always means that a difference was seen.
bool SameFileContent(const QString &pathA, const QString &pathB)
{
    QFile a, b;
    openForReading(a, pathA);
    openForReading(b, pathB);
    // Different sizes settle it without reading. Sequential devices such as pipes have no usable
    // size and go straight to the comparison.
    if (!a.isSequential() && !b.isSequential() && a.size() != b.size())
        return false;
    constexpr qint64 BlockSize = 1024 * 1024;
    QByteArray blockA(BlockSize, Qt::Uninitialized), blockB(BlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 na = a.read(blockA.data(), BlockSize);
        const qint64 nb = b.read(blockB.data(), BlockSize);
        // A read that fails is no proof of sameness.
        if (na < 0)
            throw EInOutError(pathA + QStringLiteral(": ") + a.errorString());
        if (nb < 0)
            throw EInOutError(pathB + QStringLiteral(": ") + b.errorString());
        if (na != nb || std::memcmp(blockA.constData(), blockB.constData(), size_t(na)) != 0)
            return false;
        // Both counts are equal here, so zero means that both files ended together. Two empty
        // files are the same.
        if (nb == 0)
            return true;
    }
}

bool IsUserAdmin()
{
    return currentUserId() == 0;
}

// ---- user interface ------------------------------------------------------------------------

QString ShortenTextToWidth(const QFontMetrics &metrics, const QString &text, int width, bool wordEllipsis)
{
    if (text.isEmpty() || width <= 0)
        return {};
    // Without wordEllipsis five spaces are added as a margin and must fit as well. Text that fails
    // this is shortened from its bare form.
    const QString full = wordEllipsis ? text : text + QStringLiteral("     ");
    if (metrics.horizontalAdvance(full) <= width)
        return full;
    if (wordEllipsis)
        return metrics.elidedText(text, Qt::ElideRight, width);
    // A path keeps its last part: the ellipsis goes into the folders before it.
    const int slash = int(text.lastIndexOf(QLatin1Char('/')));
    // A slash at position 0 has no folders before it to shorten, so such text is cut at its right
    // end like text without a slash.
    if (slash > 0) {
        const QString tail = text.mid(slash);
        const int room = width - metrics.horizontalAdvance(tail);
        // The folders are shortened only if more than the ellipsis itself fits beside the last
        // part. Otherwise the whole text is cut at the right.
        if (room > metrics.horizontalAdvance(QStringLiteral("…")))
            return metrics.elidedText(text.left(slash), Qt::ElideMiddle, room) + tail;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// Makes the dialog without running it. The caller owns it unless `parent` is given. A start folder
// that does not exist is replaced by the desktop folder.
QFileDialog *CreateBrowseForFolderDialog(const QString &title, const QString &folder, bool multiSelect, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, title);
    // Qt's own dialog is required: the loop for multiSelect below changes its item views, and a
    // native dialog has none to find.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const QString start = folder.trimmed();
    dialog->setDirectory(isFolderPath(start) ? start : ShellFolder::desktopDirectory());
    if (multiSelect) {
        for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    return dialog;
}

// Takes over the choice of a finished dialog. On cancel or an empty choice `folder` keeps its old
// value. Several folders are joined with "|", so callers that allow multiSelect have to split the
// result.
bool ApplyBrowseForFolderResult(const QFileDialog &dialog, int result, QString &folder)
{
    if (result != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    folder = chosen.join(QLatin1Char('|')).remove(QLatin1Char('"'));
    return true;
}

// `folder` is both the start folder and the result. The dialog has no parent, so the unique_ptr is
// its only owner.
bool BrowseForFolder(const QString &title, QString &folder, bool multiSelect)
{
    std::unique_ptr<QFileDialog> dialog(CreateBrowseForFolderDialog(title, folder, multiSelect));
    const int result = runModalDialog(*dialog);
    return ApplyBrowseForFolderResult(*dialog, result, folder);
}

bool BrowseForFolderPIDL(const QString &title, QString &folder, PIDL &pidl, bool multiSelect)
{
    pidl = PIDL();
    if (!BrowseForFolder(title, folder, multiSelect))
        return false;
    // Only the first of several chosen folders becomes the PIDL; `folder` still holds them all.
    pidl = TryPathToPIDL(folder.section(QLatin1Char('|'), 0, 0));
    return true;
}

QString GetSysErrorText(int code)
{
    return errnoText(code);
}

// ---- one-shot file operation ---------------------------------------------------------------

namespace {

// "name (2).ext", "name (3).ext", ... the first that is free.
QString freeNumberedName(const QString &path)
{
    const QString folder = ExtractFilePath(path);
    // A folder has no extension, so the number goes to the very end: the folder "v1.2" gives "v1.2
    // (2)", while the file "a.txt" gives "a (2).txt".
    const QString ext = isFolderPath(path) ? QString() : ExtractFileExt(path);
    const QString base = ExtractFileName(path).chopped(ext.size());
    for (int n = 2; n < 100000; ++n) {
        const QString candidate = folder + base + QStringLiteral(" (%1)").arg(n) + ext;
        if (!pathExists(candidate))
            return candidate;
    }
    return {};
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    // The slash is added before comparing so that "/a/bc" does not count as inside "/a/b".
    return path == folder || path.startsWith(IncludeTrailingPathDelimiter(folder));
}

// Copies or moves one item to the exact path `to`. On false, `failure` holds the reason. An
// existing target is never merged into: it is an error, or with FOF_RENAMEONCOLLISION the item
// gets a numbered name.
bool transferOne(const QString &from, QString to, bool move, quint16 flags, QString &failure)
{
    const QString src = ExcludeTrailingPathDelimiter(from);
    if (!pathExists(src)) {
        failure = src + QStringLiteral(": ") + errnoText(ENOENT);
        return false;
    }
    // Copying a folder into itself would keep finding its own output. A link is exempt because it
    // is treated as an item of its own and not as the folder it points to.
    if (isFolderPath(src) && !isSymbolicLink(src) && isSameOrInside(to, src)) {
        failure = QStringLiteral("%1 cannot be put inside itself").arg(src);
        return false;
    }
    if (pathExists(to)) {
        if (!(flags & FOF_RENAMEONCOLLISION)) {
            failure = to + QStringLiteral(": ") + errnoText(EEXIST);
            return false;
        }
        to = freeNumberedName(to);
    }
    if (move) {
        const int rc = renameNoReplace(src, to);
        if (rc == 0)
            return true;
        // EXDEV means that source and target are on different file systems, where a rename cannot
        // work. Only then does the move go on as copy and delete; other errors end it.
        if (rc != EXDEV) {
            failure = src + QStringLiteral(": ") + errnoText(rc);
            return false;
        }
    }
    if (copyTree(src, to, &failure) != 0) {
        // Takes a half-made target away again. `failure` is not passed, so the reason given by the
        // copy is not overwritten.
        removeTree(to);
        return false;
    }
    // The source of a move is deleted only after the copy is complete. If that deletion fails, the
    // result is false although the copy stays in place.
    return !move || removeTree(src, &failure);
}

} // namespace

// Runs one delete, rename, copy or move. `source` and `target` are lists separated by NUL
// characters; empty parts are skipped, so closing NULs do no harm. One failing item does not stop
// the others. The result is true only if nothing failed, and `error` gets one line for each
// failure or an empty text.
bool ShellFileOperation(const QString &source, const QString &target, int func, quint16 flags, QString *error)
{
    const QStringList sources = source.split(QChar(0), Qt::SkipEmptyParts);
    const QStringList targets = target.split(QChar(0), Qt::SkipEmptyParts);
    QStringList failures;
    if (sources.isEmpty())
        failures << QStringLiteral("No items");
    switch (func) {
    case FO_DELETE:
        for (const QString &s : sources) {
            QString failure;
            if (flags & FOF_ALLOWUNDO) {
                if (FAILED(Trash::moveToTrash(ExcludeTrailingPathDelimiter(s), nullptr, &failure)))
                    failures << failure; // a volume without trash is not deleted for good unasked
            } else if (!pathExists(s) || !removeTree(ExcludeTrailingPathDelimiter(s), &failure)) {
                failures << (failure.isEmpty() ? s + QStringLiteral(": ") + errnoText(ENOENT) : failure);
            }
        }
        break;
    case FO_RENAME: {
        if (sources.size() != 1 || targets.size() != 1) {
            failures << QStringLiteral("A rename takes one item and one new name");
            break;
        }
        // A new name without a slash stays in the folder of the source: "/a/x" renamed to "y"
        // becomes "/a/y".
        const QString to = targets.first().contains(QLatin1Char('/')) ? targets.first()
                                                                        : ExtractFilePath(sources.first()) + targets.first();
        const int rc = renameNoReplace(sources.first(), to);
        if (rc != 0)
            failures << sources.first() + QStringLiteral(": ") + errnoText(rc);
        break;
    }
    case FO_COPY:
    case FO_MOVE: {
        if (targets.isEmpty()) {
            failures << QStringLiteral("No destination");
            break;
        }
        // With FOF_MULTIDESTFILES item i goes to target i, so the two lists must be equally long.
        // Without it only the first target counts.
        if ((flags & FOF_MULTIDESTFILES) && targets.size() != sources.size()) {
            failures << QStringLiteral("Each item needs its own destination");
            break;
        }
        const QString dest = ExcludeTrailingPathDelimiter(targets.first());
        // Decides what a single target means. One item "/a/x" sent to "/b" becomes "/b/x" if "/b"
        // is a folder, and is itself named "/b" if not. Several items always need a folder, which
        // is made if missing.
        const bool intoFolder = !(flags & FOF_MULTIDESTFILES) && (isFolderPath(dest) || sources.size() > 1);
        if (intoFolder && !isFolderPath(dest) && !makeFolderTree(dest)) {
            failures << dest + QStringLiteral(": ") + errnoText(EACCES);
            break;
        }
        for (int i = 0; i < sources.size(); ++i) {
            const QString s = ExcludeTrailingPathDelimiter(sources[i]);
            const QString to = (flags & FOF_MULTIDESTFILES) ? targets[i]
                               : intoFolder ? dest + QLatin1Char('/') + ExtractFileName(s)
                                            : dest;
            QString failure;
            if (!transferOne(s, to, func == FO_MOVE, flags, failure))
                failures << failure;
        }
        break;
    }
    default:
        failures << QStringLiteral("Unknown operation %1").arg(func);
    }
    if (error) // read by a person: undecodable bytes shown as U+FFFD
        *error = displayFileName(failures.join(QLatin1Char('\n')));
    return failures.isEmpty();
}

// Modes 0 to 4 fix the unit, from bytes up to TB. Higher modes pick the unit by size, up to PB. In
// mode 5, 1536 gives "1.5 KB" where the decimal sign is a point.
QString FormatByteSize(quint8 mode, double bytes)
{
    const QString units[] = {SizeUnitByte, SizeUnitKB, SizeUnitMB, SizeUnitGB, SizeUnitTB, SizeUnitPB};
    // The top bit of the mode plays no part here: 0x81 is handled like 1.
    mode &= 0x7F;
    double value = bytes;
    int unit = 0;
    if (mode <= 4) {
        for (; unit < mode; ++unit)
            value /= 1024.0;
    } else {
        // Exactly 1024 is not divided further, so 1048576 bytes stop at 1024 KB. The limit of 5 is
        // the last index of `units`.
        while (value > 1024.0 && unit < 5) {
            value /= 1024.0;
            ++unit;
        }
    }
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString number = locale.toString(value, 'f', 1);
    // Built from the locale's own decimal sign and zero, so that a whole number loses its ".0" or
    // ",0" alike.
    const QString zeroDecimal = locale.decimalPoint() + locale.zeroDigit();
    if (number.endsWith(zeroDecimal))
        number.chop(zeroDecimal.size());
    return number + QLatin1Char(' ') + units[unit];
}

// ---- path completion -----------------------------------------------------------------------

namespace {

// The completion list shows names only: no icon and no type is asked of the MIME database, which
// costs milliseconds per entry on the GUI thread (seconds for a large folder).
class NamesOnlyIconProvider : public QAbstractFileIconProvider
{
public:
    QIcon icon(IconType) const override { return {}; }
    QIcon icon(const QFileInfo &) const override { return {}; }
    QString type(const QFileInfo &) const override { return {}; }
};

// Completes absolute paths as they stand and relative ones against a working folder.
class WorkingDirCompleter : public QCompleter
{
public:
    WorkingDirCompleter(QLineEdit *edit, bool foldersOnly) : QCompleter(edit), m_edit(edit)
    {
        // A model of its own, listing each folder once while the edit lives: no watches, so a
        // busy folder does not keep the GUI thread re-reading it.
        m_model = new QFileSystemModel(this);
        m_model->setIconProvider(&m_icons);
        m_model->setOptions(QFileSystemModel::DontWatchForChanges | QFileSystemModel::DontUseCustomDirectoryIcons);
        // Hidden entries are not offered, as neither filter asks for them.
        m_model->setFilter(foldersOnly ? QDir::AllDirs | QDir::NoDotAndDotDot : QDir::AllEntries | QDir::NoDotAndDotDot);
        // Comes after the icon provider, options and filter, so that they are already in force
        // when the model starts to read.
        m_model->setRootPath(QStringLiteral("/"));
        setModel(m_model);
        setCaseSensitivity(Qt::CaseSensitive);
        setCompletionMode(QCompleter::PopupCompletion);
    }
    // The model goes first: it uses the icon provider until its end.
    ~WorkingDirCompleter() override { delete m_model; }
    // Taken as given: a pane's folder on a mount that stopped answering must not hold the edit
    // (a folder that has gone merely completes nothing).
    void setWorkingDir(const QString &dir)
    {
        // Kept without a closing slash. A folder that is not absolute is dropped, and relative
        // input is then completed without a working folder.
        m_dir = dir.startsWith(QLatin1Char('/')) ? ExcludeTrailingPathDelimiter(dir) : QString();
    }
    QString workingDir() const { return m_dir; }

    // Turns the typed text into the levels that are looked up in the model. The model starts at
    // the root, so relative text first gets the working folder: with "/home/user", "do" is looked
    // up as "/home/user/do".
    QStringList splitPath(const QString &path) const override
    {
        if (!path.startsWith(QLatin1Char('/')) && !m_dir.isEmpty())
            return QCompleter::splitPath(IncludeTrailingPathDelimiter(m_dir) + path);
        return QCompleter::splitPath(path);
    }
    // The way back from splitPath: a chosen "/home/user/docs" is put into the edit as "docs" if
    // the user typed a relative path. Matches outside the working folder stay absolute.
    QString pathFromIndex(const QModelIndex &index) const override
    {
        const QString full = QCompleter::pathFromIndex(index);
        const bool typedRelative = m_edit && !m_edit->text().startsWith(QLatin1Char('/'));
        const QString prefix = IncludeTrailingPathDelimiter(m_dir);
        if (typedRelative && !m_dir.isEmpty() && full.startsWith(prefix))
            return full.mid(prefix.size());
        return full;
    }

private:
    NamesOnlyIconProvider m_icons;
    QFileSystemModel *m_model = nullptr;
    QPointer<QLineEdit> m_edit;
    QString m_dir;
};

// Maps each edit to its completer. The edit owns the completer, so the table holds a QPointer that
// turns null when the completer is deleted elsewhere. There is no lock: use it on the GUI thread
// only.
QHash<QLineEdit *, QPointer<WorkingDirCompleter>> &autoCompleteList()
{
    static QHash<QLineEdit *, QPointer<WorkingDirCompleter>> list;
    return list;
}

} // namespace

// Gives the edit a path completer, or just a new working folder if it has one. foldersOnly counts
// only when the completer is made; to change it later, call RemoveEditAutoComplete first.
void SetEditAutoComplete(QLineEdit *edit, bool foldersOnly, const QString &workingDir)
{
    if (!edit)
        return;
    auto &list = autoCompleteList();
    // An entry whose completer has been deleted fails the second test, and the insert below
    // replaces it.
    if (auto it = list.find(edit); it != list.end() && *it) {
        (*it)->setWorkingDir(workingDir);
        return;
    }
    auto *completer = new WorkingDirCompleter(edit, foldersOnly);
    completer->setWorkingDir(workingDir);
    edit->setCompleter(completer);
    list.insert(edit, completer);
    // Without this a later edit at the same address would find the entry of the old one.
    QObject::connect(edit, &QObject::destroyed, [edit] { autoCompleteList().remove(edit); });
}

void SetAutoCompleteOfHandle(QLineEdit *edit, bool foldersOnly, const QString &workingDir)
{
    SetEditAutoComplete(edit, foldersOnly, workingDir);
}

void RemoveEditAutoComplete(QLineEdit *edit)
{
    auto &list = autoCompleteList();
    const auto it = list.find(edit);
    if (it == list.end())
        return;
    if (*it) {
        // A completer that other code has set on the edit since then is left alone.
        if (edit->completer() == it->data())
            edit->setCompleter(nullptr);
        // The edit is the parent of the completer, so setCompleter may have deleted it already.
        // The QPointer is read again here and then gives null, which delete ignores. A raw pointer
        // saved earlier would be deleted twice.
        delete it->data();
    }
    list.erase(it);
}

void RemoveAutoCompleteOfHandle(QLineEdit *edit)
{
    RemoveEditAutoComplete(edit);
}

int AutoCompleteCount()
{
    return int(autoCompleteList().size());
}

} // namespace qb
