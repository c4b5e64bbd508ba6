// SPDX-License-Identifier: GPL-3.0-or-later
// The main window of the compare process ("-QBDiff"): the text compare in file mode, the
// folder compare in folder mode, the command line, the report, and the processes started for
// quick views, edits and file comparisons asked for by the folder compare.
#pragma once

#include "common/SettingsChanges.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;

namespace qb {

class IniDocument;
class TFrameDiffTxt;
class TFrameDiffDir;

enum TDiffMode { dmFiles, dmFolders, dmImages };

class TFormDiffs : public QMainWindow
{
    Q_OBJECT
public:
    // `arguments`: the process arguments, the program first ("-QBDiff", path A, path B, skin).
    explicit TFormDiffs(const QStringList &arguments = {}, QWidget *parent = nullptr);
    ~TFormDiffs() override;

    TDiffMode DiffMode() const { return FDiffMode; }
    void SetDiffMode(TDiffMode mode);
    QString PathA() const { return FPathA; }
    QString PathB() const { return FPathB; }
    void SetPathA(const QString &path);
    void SetPathB(const QString &path);
    void Compare();
    bool saveReport(const QString &path);

    void ShowQuickView(const QString &filename);
    void StartFileCompare(const QString &filename1, const QString &filename2);
    void StartEdit(const QString &filename);
    void UpdateToolbar();

    TFrameDiffTxt *FrameDiffTxt1() const { return m_txt; }
    TFrameDiffDir *FrameDiffDir1() const { return m_dir; }
    QAction *action(const QString &objectName) const;

    // Starts a detached process (program, arguments, working folder); replaceable for tests.
    using ProcessStarter = std::function<bool(const QString &program, const QStringList &args, const QString &dir)>;
    static ProcessStarter &processStarter();
    // The executable's file name that the request handlers expect.
    static QString ownExecutableName();

Q_SIGNALS:
    // The command line given at creation has been acted on (also when it asked for nothing).
    void commandLineHandled();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyTheme();
    QString m_reportFolder;
    void handleCommandLine();
    void handleCommandLineOnScreen();
    void loadSettings();
    // Saves once; what went wrong, empty when the save succeeded (or was made before).
    QString saveSettings();
    // The window's own keys: its placement and the folder comparison's options.
    void writeOwnSettings(IniDocument &ini) const;
    void selectFile(bool a);
    void selectFolder(bool a);
    void saveDiffReport();
    void openHelp();
    bool ownExecutable(const QString &what, const QString &paths);

    TDiffMode FDiffMode = dmFiles;
    QString FPathA, FPathB;
    QStringList m_arguments;
    QString m_skin;
    bool FTag = false; // the command line has been handled
    bool m_saved = false;
    SettingsChanges m_ownSettings;
    TFrameDiffTxt *m_txt;
    TFrameDiffDir *m_dir;
    QList<QAction *> m_actions;
};

// The role's entry: shows the window and runs the event loop until it closes.
int RunDiffRole(const QStringList &arguments);

} // namespace qb
