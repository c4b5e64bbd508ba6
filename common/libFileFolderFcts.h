// SPDX-License-Identifier: GPL-3.0-or-later
// File and folder routines: paths and names, type names and icons of extensions, volumes, the
// program's private temporary folder, folder listings, file tests and content comparison, text
// shortening, the folder picker, one-shot file operations, byte-count texts and path completion
// in edit boxes.
#pragma once

#include "platform/ItemIdList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QFileDialog;
class QFontMetrics;
class QLineEdit;
class QWidget;

namespace qb {

// An input or output failure that a routine raises (SameFileContent).
class EInOutError : public std::runtime_error
{
public:
    explicit EInOutError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The kind of an operation one pane asks of items.
enum TOperationBetweenFrames {
    opNone = 0,
    opCopy = 1,
    opMoveRename = 2,
    opRecycle = 3,
    opKill = 4,
    opLink = 5,
    opArchive = 6,
    opUnarchive = 7,
};

// Progress of a folder listing; setting `cancel` stops it.
using TListProgressEvent = std::function<void(const QString &folder, int folderCount, int fileCount, bool &cancel)>;

// Progress titles of ShellFileOperation and the unit words of FormatByteSize (replaced by their
// catalogue texts when the language changes).
extern QString ShellOpTitleCopy, ShellOpTitleMove, ShellOpTitleDelete, ShellOpTitleRename;
extern QString SizeUnitByte, SizeUnitKB, SizeUnitMB, SizeUnitGB, SizeUnitTB, SizeUnitPB;
// Takes the catalogue texts of the titles and unit words (after a language change).
void ReloadFileFolderTexts();

// Path pieces, "/" being the delimiter.
QString ExtractFileName(const QString &path);
QString ExtractFilePath(const QString &path);  // the folder with its trailing "/"
QString ExtractFileDir(const QString &path);   // the folder without it ("/" for the root)
QString ExtractFileExt(const QString &path);   // the extension with its dot, or empty
QString ChangeFileExt(const QString &path, const QString &ext);
QString IncludeTrailingPathDelimiter(const QString &path);
QString ExcludeTrailingPathDelimiter(const QString &path);

// Paths and names.
// 2: a file of that name exists (nothing made); 1: the folder exists; 0: made with its parents;
// 3: it could not be made. An empty path raises std::invalid_argument.
int EnsureDirectoryExists(const QString &path);
qint64 GetFileSizeByPath(const QString &path, bool zeroIfNone);
QString GetLongPathOf(const QString &path);
QString GetShortPathOf(const QString &path);
bool IsAbsolutePath(const QString &path);
QString ExpandEnvironmentVars(const QString &path);
QString ResolveDotsInPath(const QString &path);
QString ReplaceInvalidPathChars(const QString &path, QChar replacement);
QString ReplaceInvalidFileNameChars(const QString &name);
QString ApplyRenameMask(const QString &sourcePath, const QString &maskPath);
int FindTextPos(const QString &text, const QString &sub);

// Type names, icons and associations.
QString GetFileTypeNameOfExt(const QString &extOrName, quint8 attributes);
// The type text of an archive entry of the name `name`: a link is told as a link, whatever its
// name says; others by their extension.
QString GetEntryTypeName(const QString &name, quint32 attributes);
// Icon registry index of an extension; 3 (the closed folder) when no icon is found.
int GetSysIconIndexOfExt(const QString &ext, bool openIcon, quint32 attributes);

struct TAssociatedExececutable {
    QString FriendlyAppName;
    QString FriendlyDocName;
    QString ExecutablePath;
    QString Prog_ID;
    QString App_ID;
    QString App_IconRef;
    QString App_Publisher;
    bool GetFriendlyAppName = false;
    bool GetFriendlyDocName = false;
    bool GetProg_ID = false;
    bool GetApp_ID = false;
    bool GetApp_IconRef = false;
    bool GetApp_Publisher = false;
};
// The default application of the file's type (by its name): program path, application name,
// type description, desktop-file id and icon, as asked.
void GetAssociatedExecutable(const QString &fileName, TAssociatedExececutable &info);
QString GetFileDescription(const QString &fileName);

// Volumes. A letter picks the first volume whose display name starts with it.
bool IsDriveReady(QChar letter);
bool IsDriveReady(const QString &mountPoint);
qint64 GetFreeDiskSpace(const QString &path);
bool IsShortNameCreationEnabled(const QString &path); // 8.3 names do not exist: false
int ReadShortNamePolicy();                           // always 1 (disabled)
bool GetVolumeNames(const QString &path, QString &volumePath, QString &volumeName);
bool VolumeHasShortNames(const QString &volumePath);

// Temporary files.
QString GetTempDir();        // the system's temporary folder, with a trailing "/"
QString GetAppTempDir();     // the private QBTmp folder, with a trailing "/"
QString CreateUniqueTempSubDir();
QString GetTempFileNameIn(const QString &folder, const QString &prefix);
// For tests: forget the remembered QBTmp folder.
void ResetAppTempDirForTests();

// Listings (names compared without regard to case; masks likewise).
QStringList ListFolderItems(const QString &folder, const QString &mask, bool includeFolders, bool includeFiles,
                            bool fullPaths, bool includeHidden, const TListProgressEvent &callback = {});
QStringList ListFilesRecursively(const QString &root, const QString &mask, bool includeFolders, bool includeFiles,
                                 bool includeHidden, const TListProgressEvent &callback = {});
// A name matches a mask ("*" and "?", without regard to case; "*.*" matches every name).
bool MatchesMask(const QString &name, const QString &mask);

// Tests on files.
bool IsReparsePoint(const QString &path);
bool HasSeveralHardLinks(const QString &path);
// Raises EInOutError when either file cannot be opened or read.
bool SameFileContent(const QString &pathA, const QString &pathB);
bool IsUserAdmin();

// User interface.
QString ShortenTextToWidth(const QFontMetrics &metrics, const QString &text, int width, bool wordEllipsis);
bool BrowseForFolder(const QString &title, QString &folder, bool multiSelect);
bool BrowseForFolderPIDL(const QString &title, QString &folder, PIDL &pidl, bool multiSelect);
// The two halves of BrowseForFolder, for callers that show the dialog themselves.
QFileDialog *CreateBrowseForFolderDialog(const QString &title, const QString &folder, bool multiSelect,
                                         QWidget *parent = nullptr);
bool ApplyBrowseForFolderResult(const QFileDialog &dialog, int result, QString &folder);
QString GetSysErrorText(int code);

// Operations of ShellFileOperation (Func) and its flags.
constexpr int FO_MOVE = 1;
constexpr int FO_COPY = 2;
constexpr int FO_DELETE = 3;
constexpr int FO_RENAME = 4;
constexpr quint16 FOF_MULTIDESTFILES = 0x1;
constexpr quint16 FOF_SILENT = 0x4;
constexpr quint16 FOF_RENAMEONCOLLISION = 0x8;
constexpr quint16 FOF_NOCONFIRMATION = 0x10;
constexpr quint16 FOF_ALLOWUNDO = 0x40;
constexpr quint16 FOF_SIMPLEPROGRESS = 0x100;
constexpr quint16 FOF_NOCONFIRMMKDIR = 0x200;
constexpr quint16 FOF_NOERRORUI = 0x400;
// One file operation on items separated by "\0" in `source` (and `target` with
// FOF_MULTIDESTFILES). Nothing existing is ever replaced: a taken name fails the item, or gets a
// free numbered name with FOF_RENAMEONCOLLISION. Delete with FOF_ALLOWUNDO moves to the Trash.
bool ShellFileOperation(const QString &source, const QString &target, int func, quint16 flags,
                        QString *error = nullptr);

QString FormatByteSize(quint8 mode, double bytes);

// Path completion in edit boxes; relative input completes against `workingDir` (the process's
// current folder is never changed).
void SetEditAutoComplete(QLineEdit *edit, bool foldersOnly, const QString &workingDir);
void SetAutoCompleteOfHandle(QLineEdit *edit, bool foldersOnly, const QString &workingDir);
void RemoveEditAutoComplete(QLineEdit *edit);
void RemoveAutoCompleteOfHandle(QLineEdit *edit);
int AutoCompleteCount();

} // namespace qb
