// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool window ("-QBHash"): inputs and algorithms on the Settings page, the results
// table with its copy menu, table and checksum-file outputs on the Results page.
#pragma once

#include "common/SettingsChanges.h"
#include "frmDiff/HashOutputs.h"
#include "frmDiff/HashResultsModel.h"
#include "frmDiff/HashThread.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;

namespace qb {

class TfrmPopupChooseHash;
class TVirusTotal;
class VirusTotalKeyStore;

// [HashTool] of the settings file.
struct HashToolSettings {
    bool RecursiveInFolders = false;
    bool VirusTotal = false;
    THashSelection Algorithms{};
    QString VirusTotalURL;         // the service's address; empty: the public service
    QString VirusTotalSharedKey;   // a key the installation provides for every user; empty by default

    void load(const QString &iniPath);
    void read(const IniDocument &ini);
    // Writes the section; the user's own key is never written (it lives in the Secret Service).
    void write(IniDocument &ini) const;
};

// A report address from the service may be opened: an https address with a host.
bool isOpenableReportUrl(const QString &url);

class TformHashes : public QWidget
{
    Q_OBJECT
public:
    explicit TformHashes(const QString &iniPath, QWidget *parent = nullptr);
    ~TformHashes() override;

    // The hooks the window asks the user through for a path and a key; tests replace them.
    // The save dialog: (proposed name, or a path whose folder the dialog opens in, filters) ->
    // chosen path and the chosen filter's index.
    std::function<QString(const QString &, const QStringList &, int *)> AskSavePath;
    // The key dialog: (current key, a shared key exists) -> the new key (empty: use the shared
    // key), or nothing to keep the key as it is.
    std::function<std::optional<QString>(const QString &, bool)> AskApiKey;

    // The skin named on the command line, applied with the theme when the window is first shown
    // (empty: the skin in force).
    void setSkinName(const QString &name) { m_skinName = name; }
    // The "Save to files" chooser drops down beside its button, inside the screen.
    void showSaveChooser();
    QMenu *saveMenu() const { return m_saveMenu; }

    // Takes the command-line argument: the list file written by the file manager, or a path.
    void takeArgument(const QString &path);
    void AddFile(const QString &path);
    void AddFolder(const QString &path);
    // "Add files": the open dialog; every chosen file is added.
    void AddFilesFromDialog();
    QStringList inputPaths() const;

    void ComputeHashes();
    void cancelAndBackToSettings();
    bool isComputing() const;

    // Outputs.
    void SaveToCsv();
    void SaveToFiles(const QList<int> &resultIndexes);
    void rebuildCopyMenu();
    // Gives the copy menu's entries the values of the one selected file.
    void updateCopyHints();
    QTreeView *resultsView() const { return m_results; }

    const QList<THashInputPtr> &HashList() const { return m_hashList; }
    HashResultsModel *resultsModel() const { return m_model; }
    QCheckBox *algorithmBox(THashAlgo algo) const { return m_algoBoxes[std::size_t(algo)]; }
    TfrmPopupChooseHash *chooser() const { return m_chooser; }
    QMenu *copyMenu() const { return m_copyMenu; }
    bool ShowHiddenSystem = false;

    // VirusTotal.
    void changeApiKey();
    QString virusTotalKey() const;
    VirusTotalKeyStore *keyStore() const { return m_keyStore; }
    void refreshVirusTotalPanel();
    void submitSelectedFile();
    int iVTNbrSubmission = 0, iVTNbrReported = 0, iVTNbrPositive = 0, iVTNbrScans = 0, iVTNbrOfUnk = 0;
    bool bVirusTotalFetched = false;

Q_SIGNALS:
    void computationFinished(bool cancelled);
    void virusTotalLookupDone(bool ok);
    void virusTotalSubmitDone(int httpStatus);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildSettingsPage(QWidget *page);
    void buildResultsPage(QWidget *page);
    void loadSettings();
    // Saves the settings of the last computation; false (with `error`) when that failed.
    bool saveSettings(QString *error);
    HashToolSettings currentSettings() const;
    void virusTotalToggled(bool on);
    void updateComputeEnabled();
    void addInputRow(const QString &path);
    void startWorker(const QStringList &paths);
    void onFilesListed(const QStringList &files);
    void onFileHashed(int index, const THashResultArray &results, const QString &errorMsg);
    void onWorkerFinished();
    void retireWorker();
    void headerClicked(int column);
    void showCopyMenu(const QPoint &pos);
    void chooserDroppingDown();
    void chooserConfirmed();
    QList<int> selectedFileRows() const;
    void buildVirusTotalPanel(QWidget *panel);
    QList<QIcon> virusTotalIcons() const;
    void clearVirusTotalPanel();
    void runVirusTotalLookup();
    void virusTotalLookupFinished(bool ok);

    QString m_iniPath;
    QString m_skinName;
    bool m_shown = false;
    QString m_addFilesFolder; // where "Add files" opens: the folder of the last files added
    HashToolSettings m_settings;
    SettingsChanges m_ownSettings; // what a save compares the settings with
    bool m_settingsUnsaved = false; // the save of the last computation's settings failed
    QStackedWidget *m_pages = nullptr;
    QTreeWidget *m_inputs = nullptr;
    QCheckBox *m_recursive = nullptr;
    QCheckBox *m_virusTotal = nullptr;
    std::array<QCheckBox *, HashAlgoCount> m_algoBoxes{};
    QPushButton *m_compute = nullptr;
    QTreeView *m_results = nullptr;
    HashResultsModel *m_model = nullptr;
    QLabel *m_progressLabel = nullptr;
    QWidget *m_progressPanel = nullptr;
    QWidget *m_vtPanel = nullptr;
    QPushButton *m_changeKey = nullptr;
    QToolButton *m_saveToFiles = nullptr;
    QMenu *m_saveMenu = nullptr;
    TfrmPopupChooseHash *m_chooser = nullptr;
    QMenu *m_copyMenu = nullptr;

    QList<THashInputPtr> m_hashList;
    std::unique_ptr<THashThread> m_hashThread;
    std::vector<std::unique_ptr<THashThread>> m_retired; // cancelled workers still finishing
    int m_generation = 0;   // results of another run are ignored
    bool m_workerDone = true;
    bool m_cancel = false;
    bool m_sortDescending = false;
    int m_sortedColumn = -1;

    // How long a lookup waits for the keyring to give the key (a keyring daemon may be starting).
    static constexpr int KeyringWaitMs = 10000;
    VirusTotalKeyStore *m_keyStore = nullptr;
    std::unique_ptr<TVirusTotal> m_vtClient;
    std::unique_ptr<TVirusTotal> m_uploadClient;
    std::array<QLabel *, 4> m_vtSummary{};
    QLabel *m_vtHint = nullptr;
    QLabel *m_vtFile = nullptr;
    QLabel *m_vtResult = nullptr;
    QLabel *m_vtLink = nullptr;
    QPushButton *m_vtSubmit = nullptr;
};

// The "-QBHash" role: `arguments` are the process arguments, the program at index 0.
int HashToolMain(const QStringList &arguments);

} // namespace qb
