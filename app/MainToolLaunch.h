// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tool actions that hand the items of the focused pane to another program: the
// editor, the viewer processes, the compare window and the hash tool (both children of our own
// executable, or an external compare tool), and the order in which Escape closes what they opened.
// Programs are always started with an argument list, never through a shell.
#pragma once

#include "common/clsQBShellItem.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace qb
{

class TFrame2;
class TQBListerManager;

// What the actions need of the main window.
class TMainToolHost
{
public:
    virtual ~TMainToolHost() = default;
    virtual TFrame2 *FocusedPane() const = 0;
    // The pane of the other side (GetOppositeFrame); null when there is none.
    virtual TFrame2 *OppositePane() const = 0;
    // True when the pane lies on the right side of the window.
    virtual bool IsOnRightSide(const TFrame2 *Pane) const = 0;
    virtual QWidget *MainWindowWidget() const = 0;
    // The name of the current skin (handed to the compare and hash children).
    virtual QString CurrentSkinName() const;
};

// ---- Child processes ----

// The program started for the compare and hash children: our own executable unless a test sets
// another.
QString ChildProgram();
void SetChildProgramForTests(const QString &Program);

// The arguments after the program: {"-QBDiff", A, B, skin} and {"-QBHash", path, skin}.
QStringList DiffChildArguments(const QString &PathA, const QString &PathB, const QString &SkinName);
QStringList HashChildArguments(const QString &Path, const QString &SkinName);

// The arguments of an external compare tool: its parameters split into words, "%1" and "%2" in a
// word replaced by A and B in one pass (a path holding "%2" stays as it is), each of A and B that
// no word names appended in that order.
QStringList ExternalDiffToolArguments(const QString &Params, const QString &PathA, const QString &PathB);

// Starts the compare of A and B: the external tool when the settings choose one that exists,
// else our compare window. False (reported) when nothing started.
bool StartCompare(const QString &PathA, const QString &PathB, const QString &SkinName);

// Writes "QBHash.lst" into QBTmp (UTF-16 LE with its byte-order mark, one escaped path per line, each
// ended by CR LF); the file appears whole or not at all. When a list not yet read by an earlier
// hash tool is there, "QBHash-<n>.lst" is written instead. False with `Error` when QBTmp cannot
// be had or written.
bool WriteHashListFile(const QStringList &Paths, QString &ListPath, QString &Error);

// ---- Editor ----

// Starts the editor configured for the file, with the file as one argument, in `WorkingFolder`.
// A program that does not exist is reported as "File not found" with its name.
bool LaunchEditor(const QString &FileName, const QString &WorkingFolder);

// ---- Compare items ----

struct TCompareSide {
    QString Path;
    PFSItem Item = nullptr;
    TFrame2 *Pane = nullptr;
};

struct TCompareChoice {
    TCompareSide A, B;
    int Case = 0; // 1 to 6 by the selections of the two panes; 0 without panes
};

// Which two items "Compare items" takes, by the selections of the focused and the opposite pane
// (may move the focus of a pane to an item of the same name); A is the left side's item except
// when both come from one pane.
TCompareChoice ChooseCompareItems(TFrame2 *Focused, TFrame2 *Opposite, bool FocusedOnRight);

// ---- Actions ----

// "Edit" (F4): the focused file of the focused pane.
bool ActEdit(TMainToolHost &Host);
// "Compare items": checks the two items, makes archive and server items real, starts the compare.
bool ActDiff(TMainToolHost &Host);
// The folder of a pane for a folder compare: an archive is extracted into a new folder of QBTmp
// (with a trailing "/"; empty when the extraction failed); any other pane gives its path.
void ResolveComparePath(TFrame2 *Pane, QString &Path);
// "Compare listed paths": the left side's folder against the right side's.
bool ActDiffPaths(TMainToolHost &Host);
// "Hash Tool": the selection (else the focused item), through "QBHash.lst" for several items.
bool ActHash(TMainToolHost &Host);
// "External viewer" (F3): one viewer process for the pane's selection; archive and server items
// come as temporary copies that the viewer deletes when it ends.
bool ActQuickViewOut(TMainToolHost &Host, TQBListerManager &Manager);
// The embedded viewer's start in a host page, or the new file for the viewer already there.
bool ShowInEmbeddedViewer(TQBListerManager &Manager, QWidget *HostPage, const QString &Path, bool DeleteOnExit);

// ---- Escape ----

enum class TEscapeStep { None, FocusList, HideInfoTip, StopSearch, CloseSearchTab, ClosePreview, HideDrivePanel };

struct TEscapeState {
    bool HasPane = false;
    bool SizePanelVisible = false;      // the pane's folder-size panel
    bool InfoTipForPane = false;        // the info tip is open for this pane, not following the mouse
    bool SearchRunning = false;
    bool IsSearchPane = false;
    bool OtherSidePreviewShowing = false; // the "Preview" page of the side opposite the pane
    bool AnyPreviewShowing = false;
    bool DrivePanelOpen = false;
};

// What the pane itself tells; the host adds the pages and the drive panel.
TEscapeState EscapeStateOfPane(TFrame2 *Pane);
// The first case that applies, in Escape's order.
TEscapeStep ChooseEscapeStep(const TEscapeState &State);
// Runs the steps that need only the pane (focus the list, hide the tip, stop the search); false
// for the steps the host carries out.
bool RunPaneEscapeStep(TFrame2 *Pane, TEscapeStep Step);

} // namespace qb
