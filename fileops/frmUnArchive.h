// SPDX-License-Identifier: GPL-3.0-or-later
// The extract dialog: where to extract one or more archives, which items (a name mask), whether
// each archive gets a folder of its own, and the password. The FTP model shows it in a download
// layout (no password, no folder per archive). One instance serves the whole run.
#pragma once

#include "common/SettingsChanges.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qb
{

class TMyFormSpComboList;

class TformExtractArchive : public QDialog
{
    Q_OBJECT
public:
    explicit TformExtractArchive(QWidget *parent = nullptr);
    ~TformExtractArchive() override;

    // The destination as typed; a relative one is taken against CurrentDirectory.
    QString DstPath() const;
    void setDstPath(const QString &path);
    // The destination as an absolute path (CurrentDirectory + the typed text when relative).
    QString ResolvedDstPath() const;
    QString Filter() const;
    void setFilter(const QString &filter);
    // Goes to the extraction only: never written anywhere.
    QString Password() const;
    bool CreateOneFolderPerArc() const;

    // Set by the FTP model for the next show only.
    bool ConfirmForFTP = false;
    // The folder a relative destination is taken against (the pane's); empty: the process's.
    QString CurrentDirectory;
    // The settings file ([RecentDest]); the program's by default, empty keeps nothing.
    QString IniFilePath;

    QStringList recentDestinations() const { return m_recent; }

    QLineEdit *cboPathAndHist = nullptr;
    QToolButton *btnRecent = nullptr;   // opens the recent list under the edit
    QToolButton *btnBrowse = nullptr;   // "..."
    QComboBox *cboFilter = nullptr;
    QCheckBox *chkCreateFolderForEach = nullptr;
    QGroupBox *gbSetPassword = nullptr;
    QLineEdit *TntEdTypePwd = nullptr;
    QCheckBox *TntChkShowPwd = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnHelp = nullptr;
    TMyFormSpComboList *FormEditPathList = nullptr;

public Q_SLOTS:
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void buildForm();
    void FormShow();
    void loadSettings();
    void saveSettings();
    void writeOwnSettings(IniDocument &ini) const;
    void showRecentList();
    void browseForDestination();

    QString FFilter, FDstPath, FPassword;
    QStringList m_recent;
    SettingsChanges m_ownSettings; // the dialog's keys as read or last saved
    QLabel *lblDestination = nullptr, *lblFilter = nullptr;
};

// The program's one extract dialog (created on first use, freed when the application quits).
TformExtractArchive &formExtractArchive();

// What an extraction asks of the user.
struct TExtractArchiveRequest {
    QString DstPath;          // proposed destination
    QString Filter = QStringLiteral("*.*");
    QString CurrentDirectory; // the pane's folder, against which a relative destination is taken
    bool ConfirmForFTP = false;
};
struct TExtractArchiveChoice {
    QString DstPath;          // as typed
    QString ResolvedDstPath;  // absolute
    QString Filter;
    QString Password;
    bool CreateOneFolderPerArc = false;
};
// Shows the extract dialog modally; nothing when the user cancels.
std::optional<TExtractArchiveChoice> AskExtractArchive(const TExtractArchiveRequest &request);

// The absolute form of a typed destination (trimmed): as it is when it begins with "/", else
// under `base` (the process's current folder when `base` is empty); blank gives `base`.
QString ResolveDestination(const QString &typed, const QString &base);

} // namespace qb
