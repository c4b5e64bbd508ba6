// SPDX-License-Identifier: GPL-3.0-or-later
// Starting files, documents and shell items, and the messages of failed starts.
//
// An executable file (ELF, or a script starting with "#!", with its execute bit) is run with its
// parameters as an argument list; anything else opens with the default application of its MIME
// type. Nothing is ever handed to a shell.
#pragma once

#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QString>
#include <functional>

class QMimeData;
class QWidget;

namespace qb {

// Show commands of the start routines.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// The start codes: values of 32 and below are failures, above 32 success.
constexpr int SE_ERR_FNF = 2;              // file not found
constexpr int SE_ERR_PNF = 3;              // path not found
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_DDETIMEOUT = 28;
constexpr int SE_ERR_DDEFAIL = 29;
constexpr int SE_ERR_DDEBUSY = 30;
constexpr int SE_ERR_NOASSOC = 31;         // no application for the type
constexpr int SE_ERR_DLLNOTFOUND = 32;
constexpr int ShellExecuteSuccess = 42;

// Starts a file, folder or URL; reports a failure through ReportShellExecuteError and answers
// the start code.
int ShellExecuteFile(QWidget *wnd, const QString &fileName, const QString &params, int showCmd);
// Starts a shell item with a verb: "" or "open" the item itself (a virtual folder through the
// desktop's handler of its address), "edit" a file in the configured editor, "properties" our own
// properties, and the other verbs of our context menu.
int ShellExecutePIDL(QWidget *wnd, const PIDL &pidl, const QString &verb, int showCmd);
// Starts the configured editor on a file (the file name is one argument); the start code.
int StartEditorForFile(const QString &path);
// The message of a start code; empty for codes without one (success included).
QString ShellExecuteErrorText(int code);
void ReportShellExecuteError(int code);
// Shows an error message with the instruction "Error" (through the handler below).
void ShowErrorDlg(const QString &text);
// Who shows ShowErrorDlg's messages: (instruction, text). The default shows a message box when
// a GUI runs; the program installs its task dialog, tests a recorder.
using ShowErrorDlgHandler = std::function<void(const QString &instruction, const QString &text)>;
void SetShowErrorDlgHandler(const ShowErrorDlgHandler &handler);

// Where an editor command splits into program and parameters (1-based position of the blank,
// or one past the end).
int FindCommandExeEnd(const QString &command);

// The start of a file without reporting: the code only (for callers with their own messages).
int ShellExecuteFileQuiet(const QString &fileName, const QString &params, const QString &workingDirectory = {});
// True for a file that is run rather than opened: an ELF program or a "#!" script with its
// execute bit.
bool IsRunnableFile(const QString &path);

// Drops data on a file as the desktop does: an executable program or a .desktop launcher (with
// its execute bit) starts with the dropped local files, one argument each; `effect` becomes
// DROPEFFECT_COPY when it started. False for any other file (the caller handles the drop itself)
// or when `effect` is DROPEFFECT_NONE on entry.
bool DropOnItemWithDropHandler(const QMimeData *dataObject, const IShellFolder &parentFolder, const PIDL &childPidl,
                               quint32 &effect);

// The registry of file classes does not exist here: empty texts.
QString ReadClassesRootValue(const QString &key);
QString ReadClassesRootKeyValue(const QString &key, const QString &subKey = {});

} // namespace qb
