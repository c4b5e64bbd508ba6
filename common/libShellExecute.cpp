// SPDX-License-Identifier: GPL-3.0-or-later
// Starting files and shell items.
#include "common/libShellExecute.h"

#include "common/ContextMenuX64/ContextMenu.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

// Turns a request to open something into one start code, where 42 means success and 32 or less a
// failure. ShellExecuteFileQuiet is the centre: it sorts its text into URL, runnable file,
// launcher or document, and the last of these goes to the default application of its MIME type.
// File URLs and link entries come back through it as plain paths or addresses. ShellExecuteFile
// and ShellExecutePIDL add the error message on top, which ends in ShowErrorDlg, and programs are
// started from argument lists. Dropped files follow their own route but share the same tests for
// what may be run.
Q_LOGGING_CATEGORY(lcShellExecute, "qb.shellexecute")

namespace {

// The number in each key is a start code. ShellExecuteErrorText builds the key from the code, so a
// new message needs an entry here and a case in that switch as well.
const CatalogueTexts libShellExecuteTexts{
    {"QBSEErr2", "File not found"},
    {"QBSEErr3", "Path not found"},
    {"QBSEErr5", "Access denied"},
    {"QBSEErr8", "Out of memory"},
    {"QBSEErr26", "A sharing violation occured"},
    {"QBSEErr27", "File association information not complete"},
    {"QBSEErr28", "DDE operation timed out"},
    {"QBSEErr29", "DDE operation failed"},
    {"QBSEErr30", "DDE operation busy"},
    {"QBSEErr31", "File association not available"},
    {"QBSEErr32", "Dynamic-link library not found"},
    {"QBSEError", "Error"},
};

// Handing out a reference to a function-local static lets the setter assign through it, and the
// handler is constructed on first use whatever the order of static initialisation. Until one is
// set it is an empty std::function, which tests false.
ShowErrorDlgHandler &errorHandler()
{
    static ShowErrorDlgHandler handler;
    return handler;
}

// Translates the errno of a failed start into a start code. Anything without a case of its own,
// EACCES included, reads as access denied.
int codeOfErrno(int err)
{
    switch (err) {
    case 0:
        return ShellExecuteSuccess;
    case ENOENT:
        return SE_ERR_FNF;
    case ENOTDIR:
        return SE_ERR_PNF;
    case ENOMEM:
        return SE_ERR_OOM;
    default:
        return SE_ERR_ACCESSDENIED;
    }
}

bool isUrl(const QString &text)
{
    const int colon = int(text.indexOf(QLatin1Char(':')));
    // A colon at index 0 or 1, or none at all (-1), is no scheme, so "C:\x" is not taken for a URL
    // while "mailto:a" is. The leading slash test keeps absolute paths with a colon in them out.
    if (colon < 2 || text.startsWith(QLatin1Char('/')))
        return false;
    const QString scheme = text.left(colon);
    for (QChar c : scheme) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

// A path made absolute against the current folder, "." and ".." folded (no link resolved).
QString absoluteCleanPath(const QString &name)
{
    // The folding works on the text alone: "a/../b" with the current folder /home/x gives
    // /home/x/b, whether or not "a" exists. A trailing slash goes too, so ExtractFilePath of the
    // result yields the parent folder.
    return QDir::cleanPath(name.startsWith(QLatin1Char('/')) ? name : QDir::currentPath() + QLatin1Char('/') + name);
}

// The MIME type of a file from its name and its first bytes (read through the name encoder).
QString mimeTypeOfFile(const QString &path)
{
    static const QMimeDatabase db;
    QFile file;
    const int fd = openPath(path, O_RDONLY);
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds. If it fails,
    // ownership stays here, which is why the descriptor is closed by hand below before the type is
    // judged from the name only.
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return db.mimeTypeForFileNameAndData(ExtractFileName(path), &file).name();
    if (fd >= 0)
        ::close(fd);
    return db.mimeTypeForFile(ExtractFileName(path), QMimeDatabase::MatchExtension).name();
}

// The local files of dropped data, in their order (non-local addresses are left out).
QStringList droppedFiles(const QMimeData *data)
{
    // Dereferences the data unchecked, so the caller has to rule out null first.
    QStringList files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

// The address other Linux file managers give the desktop's virtual folders.
QString virtualFolderUri(ShellFolder::Place place)
{
    switch (place) {
    case ShellFolder::Place::Computer:
        return QStringLiteral("computer:///");
    case ShellFolder::Place::Trash:
        return QStringLiteral("trash:///");
    case ShellFolder::Place::Network:
        return QStringLiteral("network:///");
    default:
        return {};
    }
}

// Declared ahead because openVirtualFolder calls it before its definition.
int openWithDefaultApplication(const QString &target, const QString &mimeType);

// "open" on a virtual folder: the desktop's handler of its address, else its file manager.
int openVirtualFolder(const PIDL &pidl)
{
    QString path;
    const ShellFolder::Place place = ShellFolder::resolve(pidl, &path);
    // A desktop that resolves to a real path is opened like any other folder and needs no address.
    if (place == ShellFolder::Place::Desktop && !path.isEmpty())
        return ShellExecuteFileQuiet(path, QString());
    const QString uri = virtualFolderUri(place);
    if (uri.isEmpty())
        return SE_ERR_NOASSOC;
    const QString scheme = QStringLiteral("x-scheme-handler/") + uri.section(QLatin1Char(':'), 0, 0);
    return defaultApplicationFor(scheme).isValid() ? openWithDefaultApplication(uri, scheme)
                                                   : openWithDefaultApplication(uri, QStringLiteral("inode/directory"));
}

// Opens `target` (a path or URL) with the default application of `mimeType`.
int openWithDefaultApplication(const QString &target, const QString &mimeType)
{
    const DesktopEntry app = defaultApplicationFor(mimeType);
    if (!app.isValid())
        return SE_ERR_NOASSOC;
    const QStringList args = execArguments(app, {target});
    if (args.isEmpty())
        return SE_ERR_ASSOCINCOMPLETE;
    int err = 0;
    QString error;
    if (!startProgram(args, app.workingDirectory, &error, &err)) {
        qCWarning(lcShellExecute) << "cannot start" << app.id << error;
        // ENOENT here concerns the application's program, not the target. Plain codeOfErrno would
        // answer "File not found" and point the user at the wrong file.
        return err == ENOENT ? SE_ERR_ASSOCINCOMPLETE : codeOfErrno(err);
    }
    return ShellExecuteSuccess;
}

// Runs a desktop entry of its own (a launcher the user has marked executable).
int runDesktopEntry(const QString &path, const QString &params)
{
    DesktopEntry entry;
    if (!readDesktopEntry(path, entry))
        return SE_ERR_ASSOCINCOMPLETE;
    // A link entry starts nothing itself: its address goes back through ShellExecuteFileQuiet,
    // which picks the way to open it. A file URL is turned into a path first.
    if (entry.type == QLatin1String("Link")) {
        const QUrl url(entry.url);
        if (url.isLocalFile())
            return ShellExecuteFileQuiet(url.toLocalFile(), params);
        return ShellExecuteFileQuiet(entry.url, params);
    }
    QStringList args = execArguments(entry, {});
    // This test has to come before the parameters are appended, otherwise the first parameter of
    // an entry without a command would be started as the program.
    if (args.isEmpty())
        return SE_ERR_ASSOCINCOMPLETE;
    args += QProcess::splitCommand(params);
    int err = 0;
    return startProgram(args, entry.workingDirectory, nullptr, &err) ? ShellExecuteSuccess : codeOfErrno(err);
}

} // namespace

// The content decides along with the execute bit, so a text file that merely has the bit set is
// opened as a document. The head must be readable: a file with execute permission but no read
// permission answers false.
bool IsRunnableFile(const QString &path)
{
    if (!isExecutableFile(path))
        return false;
    const int fd = openPath(path, O_RDONLY);
    if (fd < 0)
        return false;
    char head[4] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    // The literal is split because E is a hex digit and "\x7fELF" would read it as part of the
    // escape. ELF needs all four bytes, a script only the first two, so even a file holding just
    // "#!" counts.
    return (got == 4 && QByteArray(head, 4) == QByteArray("\x7f" "ELF", 4)) || (got >= 2 && head[0] == '#' && head[1] == '!');
}

// Each test relies on the ones before it: URLs leave before the name is made into a path, missing
// items before access is checked, and runnable files and launchers before the MIME lookup. The
// given working directory only matters when the file itself is run; launchers and default
// applications use the one of their desktop entry.
int ShellExecuteFileQuiet(const QString &fileName, const QString &params, const QString &workingDirectory)
{
    // Blanks around a typed name go, unless they belong to the name of an existing item.
    const QString name = pathExists(fileName) ? fileName : fileName.trimmed();
    if (name.isEmpty())
        return SE_ERR_FNF;
    if (isUrl(name)) {
        const QUrl url(name);
        if (url.isLocalFile())
            return ShellExecuteFileQuiet(url.toLocalFile(), params, workingDirectory);
        return openWithDefaultApplication(name, QStringLiteral("x-scheme-handler/") + url.scheme().toLower());
    }
    const QString path = absoluteCleanPath(name);
    // The parent folder tells the two failures apart: for a missing /a/b.txt the answer is "file
    // not found" if /a is a folder, and "path not found" otherwise.
    if (!pathExists(path))
        return isFolderPath(ExtractFilePath(path)) ? SE_ERR_FNF : SE_ERR_PNF;
    if (!isFolderPath(path) && !isReadablePath(path) && !isExecutableFile(path))
        return SE_ERR_ACCESSDENIED;
    if (IsRunnableFile(path)) {
        QStringList args{path};
        // splitCommand breaks at blanks and keeps double-quoted parts together, so the parameters
        // a "b c" become two arguments, a and b c.
        args += QProcess::splitCommand(params);
        int err = 0;
        const QString wd = workingDirectory.isEmpty() ? ExtractFilePath(path) : workingDirectory;
        return startProgram(args, wd, nullptr, &err) ? ShellExecuteSuccess : codeOfErrno(err);
    }
    // Without its execute bit a .desktop file is not launched but falls through and opens as a
    // document of its MIME type.
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) && isExecutableFile(path))
        return runDesktopEntry(path, params);
    QString mime = isFolderPath(path) ? QStringLiteral("inode/directory") : mimeTypeOfFile(path);
    if (mime.isEmpty())
        mime = QStringLiteral("application/octet-stream");
    return openWithDefaultApplication(path, mime);
}

int ShellExecuteFile(QWidget *wnd, const QString &fileName, const QString &params, int showCmd)
{
    Q_UNUSED(wnd);
    Q_UNUSED(showCmd); // windows of other programs show as their desktop decides
    const int code = ShellExecuteFileQuiet(fileName, params.trimmed());
    ReportShellExecuteError(code);
    return code;
}

int ShellExecutePIDL(QWidget *wnd, const PIDL &pidl, const QString &verb, int showCmd)
{
    Q_UNUSED(showCmd); // windows of other programs show as their desktop decides
    if (pidl.isNull()) {
        ReportShellExecuteError(SE_ERR_FNF);
        return SE_ERR_FNF;
    }
    const QString v = verb.toLower();
    const bool open = v.isEmpty() || v == QLatin1String("open");
    const QString name = GetPIDLParsingName(pidl);
    const bool fileSystem = PIDLIsFileSystem(pidl);
    // ShellExecuteFile already reports its own failure, so returning at once avoids a second
    // message from the report at the end. Folders take the quiet route below and are reported
    // there.
    if (open && fileSystem && isFilePath(name))
        return ShellExecuteFile(wnd, name, QString(), SW_SHOWNORMAL);
    int code = SE_ERR_NOASSOC;
    if (open && fileSystem && pathExists(name))
        code = ShellExecuteFileQuiet(name, QString());
    else if (open)
        code = openVirtualFolder(pidl);
    else if (v == QLatin1String("edit"))
        code = fileSystem && isFilePath(name) ? StartEditorForFile(name) : SE_ERR_NOASSOC;
    else
        // Properties, open with, cut, copy, link, delete: our own context menu's verbs.
        code = ExecuteShellVerbOnPIDL(nullptr, wnd, v == QLatin1String("properties") ? v : verb, pidl)
                   ? ShellExecuteSuccess
                   : SE_ERR_NOASSOC;
    ReportShellExecuteError(code);
    return code;
}

int StartEditorForFile(const QString &path)
{
    const QStringList arguments = EditorArgumentsForFile(path);
    // No arguments means there is no editor command to start, which is answered as a missing
    // association.
    if (arguments.isEmpty())
        return SE_ERR_NOASSOC;
    int err = 0;
    QString error;
    if (!startProgram(arguments, ExtractFilePath(path), &error, &err)) {
        qCWarning(lcShellExecute) << "cannot start the editor" << error;
        return err == ENOENT ? SE_ERR_ASSOCINCOMPLETE : codeOfErrno(err);
    }
    return ShellExecuteSuccess;
}

QString ShellExecuteErrorText(int code)
{
    // Only codes with a text in the table are listed. The rest, 42 included, give an empty text,
    // which lets ReportShellExecuteError be called after every start without checking for success.
    switch (code) {
    case 2: case 3: case 5: case 8: case 26: case 27: case 28: case 29: case 30: case 31: case 32:
        return qbText(QStringLiteral("QBSEErr") + QString::number(code));
    default:
        return {};
    }
}

void ReportShellExecuteError(int code)
{
    const QString text = ShellExecuteErrorText(code);
    if (!text.isEmpty())
        ShowErrorDlg(text);
}

void SetShowErrorDlgHandler(const ShowErrorDlgHandler &handler)
{
    errorHandler() = handler;
}

void ShowErrorDlg(const QString &text)
{
    const QString instruction = qbText(QStringLiteral("QBSEError"));
    // An installed handler takes precedence. The message box needs a QApplication, so a process
    // with only a QCoreApplication, or no application object, writes to the log instead.
    if (errorHandler()) {
        errorHandler()(instruction, text);
        return;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        TaskMessageDlg(text, instruction, TCommonButtons{cbOK}, ticError);
        return;
    }
    qCWarning(lcShellExecute) << instruction << text;
}

int FindCommandExeEnd(const QString &command)
{
    const int len = int(command.size());
    if (len < 5)
        return len + 1;
    // Starts at index 4 because four characters must precede the blank. In "edit.exe a.txt" the
    // blank is at index 8, after ".exe", and the 1-based answer is 9.
    for (int i = 4; i < len; ++i) {
        if (command[i] != QLatin1Char(' '))
            continue;
        const QString four = command.mid(i - 4, 4);
        if (four.compare(QLatin1String(".exe"), Qt::CaseInsensitive) == 0
            || four.compare(QLatin1String(".dll"), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    // A program in double quotes ends at its closing quote.
    if (command.startsWith(QLatin1Char('"'))) {
        const int close = int(command.indexOf(QLatin1Char('"'), 1));
        // For the command "a b" x, quotes included, the closing quote is at index 4 and the blank
        // at 5, so the answer is 6. A closing quote not followed by a blank makes the whole text
        // the program.
        if (close > 0)
            return close + 1 < len && command[close + 1] == QLatin1Char(' ') ? close + 2 : len + 1;
    }
    // Programs here carry no extension: the first blank before which an existing program ends
    // (so a program path with blanks stays whole).
    if (isFilePath(command))
        return len + 1;
    // The shortest matching prefix wins. For "my editor --wait" the loop tries "my" and then "my
    // editor"; if only the latter is an executable program, the answer is 10.
    for (int i = 0; i < len; ++i) {
        if (command[i] == QLatin1Char(' ') && !findProgram(command.left(i)).isEmpty()
            && isExecutableFile(findProgram(command.left(i))))
            return i + 1;
    }
    return len + 1;
}

// True means the drop has been dealt with, which includes a start that failed: that is reported
// here and effect becomes DROPEFFECT_NONE, so the caller must not handle the drop again. On false,
// effect is left as it came.
bool DropOnItemWithDropHandler(const QMimeData *dataObject, const IShellFolder &parentFolder, const PIDL &childPidl,
                               quint32 &effect)
{
    // File types name no drop handlers here; what the desktop does is start a program or a
    // launcher with the dropped files, one argument each.
    if (!dataObject || !parentFolder || childPidl.isNull())
        return false;
    const QString target = parentFolder->getDisplayNameOf(childPidl, SHGDN_FORPARSING);
    const QStringList files = droppedFiles(dataObject);
    // Only a target whose parsing name is an absolute path can be started, and data without local
    // files has nothing to pass on.
    if (files.isEmpty() || !target.startsWith(QLatin1Char('/')))
        return false;
    QStringList arguments;
    QString workingDirectory = ExtractFilePath(target);
    if (IsRunnableFile(target)) {
        arguments = QStringList{target} + files;
    } else if (target.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) && isExecutableFile(target)) {
        DesktopEntry entry;
        // Link entries and other types are refused, since only an application entry has a command
        // to take the files.
        if (!readDesktopEntry(target, entry) || entry.type != QLatin1String("Application"))
            return false;
        arguments = execArguments(entry, files);
        if (!entry.workingDirectory.isEmpty())
            workingDirectory = entry.workingDirectory;
    } else {
        return false;
    }
    if (effect == DROPEFFECT_NONE || arguments.isEmpty())
        return false;
    int err = 0;
    if (!startProgram(arguments, workingDirectory, nullptr, &err)) {
        ReportShellExecuteError(codeOfErrno(err));
        effect = DROPEFFECT_NONE;
        return true;
    }
    effect = DROPEFFECT_COPY;
    return true;
}

QString ReadClassesRootValue(const QString &key)
{
    Q_UNUSED(key);
    return {};
}

QString ReadClassesRootKeyValue(const QString &key, const QString &subKey)
{
    Q_UNUSED(key);
    Q_UNUSED(subKey);
    return {};
}

} // namespace qb
