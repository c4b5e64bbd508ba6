// SPDX-License-Identifier: GPL-3.0-or-later
// The archive-creation dialog: format, level, method, dictionary and word sizes, solid blocks,
// threads, volumes, self-extracting output, TAR pre-packing, one archive per item, password and
// encryption, destination and output name. OK fills a TCompressionInfo for the 7-Zip back-end.
// One instance serves the whole run; the rules behind its lists are in ArchiveOptionRules.
#pragma once

#include "common/SettingsChanges.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace qb
{

class TMyFormSpComboList;
class TRollPanel;
// The record of models/uNonWinFS.h; that header is kept out of this one, whose users include
// the operation thread's header with a question type of the same name.
struct TCompressionInfo;
namespace arcrules
{
struct TFormatInfo;
}

class TformCreateArchive : public QDialog
{
    Q_OBJECT
public:
    explicit TformCreateArchive(QWidget *parent = nullptr);
    ~TformCreateArchive() override;

    QString DstPath() const;
    void setDstPath(const QString &path);
    QString Filter() const;
    void setFilter(const QString &filter);
    QString DstFilenameMask() const { return FDstFilenameMask; }
    void setDstFilenameMask(const QString &mask);
    bool EnabledCreateOneArcPerItem() const { return FEnableOneArcByItem; }
    void setEnabledCreateOneArcPerItem(bool on) { FEnableOneArcByItem = on; }
    // After OK: the options, DestMask absolute. The password in it goes to the back-end only.
    const TCompressionInfo &CompressionInfo() const { return *FCompressionInfo; }
    // Empties the password edits and the record's password once the caller has its copy.
    void forgetPassword();

    bool ForMultipleItems = false;
    bool ForAtLeastOneFolder = false;
    QString GroupedNameBody;
    // The folder a relative destination is taken against (the pane's); empty: the process's.
    QString CurrentDirectory;
    // The settings file ([RecentDest], [RecentArcParams]); the program's by default.
    QString IniFilePath;
    // The processors counted by the thread list (the machine's unless a test sets it).
    int ProcessorCount = 0;

    QStringList recentDestinations() const { return m_recent; }
    int lastArcFormatUsed() const { return FLastArcFormatUsed; }
    int lastLevelUsed() const { return FLastLevelUsed; }

    // Rebuilders of the lists from the current selections (see the event table in the .cpp).
    void SetLevels();
    void SetMethods();
    void SetDictionarySizes();
    void SetWordSizes();
    void SetSolidBlockSizes();
    void SetThreadCounts();
    void SetEnables();
    void SetSfxEnabled();
    void SetSplitEnabled();
    void SetEncryptionModes();
    QString BuildOutputName() const;

    QComboBox *cboArcFormat = nullptr;
    QLineEdit *SpTBXBEPathAndHist = nullptr;
    QToolButton *btnRecent = nullptr, *btnBrowse = nullptr;
    QComboBox *cboOutArcMask = nullptr;
    QComboBox *cboFileFilter = nullptr;
    QCheckBox *chkCreateSFX = nullptr, *ChkOneArcByItemToHandle = nullptr, *chkCreateTarFirst = nullptr;
    TRollPanel *rpAdvanced = nullptr, *rpSecurity = nullptr;
    QScrollArea *sbOptions = nullptr;
    QComboBox *cboCompressionLvl = nullptr, *cboCompressionMethod = nullptr, *cboDictionarySize = nullptr,
              *cboWordSize = nullptr, *cboSolidBlockSize = nullptr, *cboNbrCPUThread = nullptr,
              *cboSplitVolumeSize = nullptr;
    QLabel *lblNbrCPU = nullptr;
    QLineEdit *edPwdOri = nullptr, *edConfirmPwd = nullptr;
    QCheckBox *ChkShowPwd = nullptr;
    QComboBox *cboEncryptionFormat = nullptr;
    QCheckBox *chkEncryptNames = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnHelp = nullptr;
    TMyFormSpComboList *FormEditPathList = nullptr;

public Q_SLOTS:
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void buildForm();
    void FormCreate();
    void FormShow();
    void loadSettings();
    void saveSettings();
    void writeOwnSettings(IniDocument &ini) const;
    void rebuildAll();
    void updateOutputName();
    void showRecentList();
    void browseForDestination();
    const arcrules::TFormatInfo &currentFormat() const;
    int selectedMethod() const;
    int selectedLevel() const;
    bool sfxOn() const;
    bool tarOn() const;
    bool fillRecord();

    QString FFilter, FDstPath, FDstFilenameMask;
    bool FEnableOneArcByItem = false;
    int FLastArcFormatUsed = 0, FLastLevelUsed = 5;
    QList<quint64> ArrDictionarySizes, ArrOrderWordSize, ArrSolidBlockSize, ArrNumThreads;
    std::unique_ptr<TCompressionInfo> FCompressionInfo;
    QStringList m_recent;
    SettingsChanges m_ownSettings; // the dialog's keys as read or last saved
    int m_rebuilding = 0; // depth of the program's own list rebuilding
};

// The program's one create dialog (created on first use, freed when the application quits).
TformCreateArchive &formCreateArchive();

// What an archive creation asks of the user.
struct TCreateArchiveRequest {
    QString DstPath;             // proposed destination folder
    QString DstFilenameMask;     // the single item's name, or GroupedNameBody + ".*"
    QString Filter = QStringLiteral("*.*");
    QString GroupedNameBody;
    bool EnabledCreateOneArcPerItem = false;
    bool ForMultipleItems = false;
    bool ForAtLeastOneFolder = false;
    QString CurrentDirectory;    // the pane's folder, against which a relative destination is taken
};
// Shows the create dialog modally: the filled record (DestMask absolute), nothing on Cancel.
// The caller adds OriginalItems.
std::optional<TCompressionInfo> AskCreateArchive(const TCreateArchiveRequest &request);

} // namespace qb
