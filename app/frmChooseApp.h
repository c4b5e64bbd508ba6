// SPDX-License-Identifier: GPL-3.0-or-later
// The application chooser: the installed applications (desktop entries), with those already on
// the launcher checked; the checked ones are added to the launcher.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb {

class TAppBar;

struct TAppRec {
    QString Application; // the shown name
    QString CmdLine;     // the command (Exec=)
    QString AppPath;     // the program: its .desktop file, or a program file chosen by hand
    bool Checked = false;
    int ImageIndex = 0;  // in the small system image list
};

class TfrmChooseApp : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmChooseApp(QWidget *parent = nullptr);

    TAppBar *AppBarMngr() const { return FAppBarMngr; }
    void setAppBarMngr(TAppBar *bar) { FAppBarMngr = bar; }
    const QList<TAppRec> &AppList() const { return FAppList; }
    bool Initialized() const { return FInitialized; }

    // Before each showing: scans the installed applications the first time, then checks the
    // lines already on the launcher (they cannot be unchecked).
    void PrepareShowing();
    // Adds a line (unsorted); its index.
    int AddApplication(const QString &cmdLine, const QString &appPath, const QString &name = {});
    // Adds a program file chosen by hand, checked and focused (as "&Browse" does after its picker).
    void AddBrowsedFile(const QString &file);
    // Empties the list and scans the installed applications again.
    void Restore();
    void SelectAll();
    // Appends every checked line that was not on the launcher when the dialog opened.
    void ApplyChoices();
    // The line of an application path; -1 when not listed.
    int IndexOfPath(const QString &appPath) const;
    bool IsChecked(int line) const;
    bool IsPreSelected(int line) const { return line >= 0 && line < FPreSelections.size() && FPreSelections[line]; }
    // Checks or unchecks a line as a click would (a line that was on the launcher stays checked).
    void setChecked(int line, bool checked);

    QTreeWidget *VT;
    QPushButton *btnBrowse;
    QPushButton *btnRestore;
    QPushButton *btnSelectAll;
    QPushButton *btnOK;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scan();
    void fillTree();
    void markOnBar();
    void itemChanged(QTreeWidgetItem *item, int column);
    void browse();

    QPointer<TAppBar> FAppBarMngr;
    QList<TAppRec> FAppList;
    QList<bool> FPreSelections;
    bool FInitialized = false;
    bool FFilling = false;
};

// Shows the chooser for `bar` (made on first use and kept); true when it was not cancelled.
bool ChooseApplicationsFor(TAppBar *bar, QWidget *parent = nullptr);

} // namespace qb
