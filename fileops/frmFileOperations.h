// SPDX-License-Identifier: GPL-3.0-or-later
// The operation dialog: the user confirms or changes the kind of a file operation, its
// destination and its items, and OK starts the operation thread. The same form plays the
// program's "-QBOperation" role: it replays a command file without showing itself, tells the
// asking process and ends.
#pragma once

#include "common/SettingsChanges.h"
#include "common/libFileFolderFcts.h"
#include "fileops/trdFileOperations.h"
#include "platform/ItemIdList.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;

namespace qb {

class IniDocument;
class TRollPanel;

// One listed item.
struct TFileOperated {
    PIDL FullPIDL;          // the item as the namespace knows it (nil when given by its path)
    QString FOFilePath;     // the path, or a shell parsing name for an item outside the file system
    QString FODisplayName;
    int FOImageIndex = -1;  // system image-list icon; -1 until the list first shows the item
    int FOOverlayIndex = -2; // overlay slot of the icon, -1 for none; -2 until the list first shows the item
    bool FOSelected = false;
    bool FOFocused = false;
    bool FOAllowed = true;
    bool FOVirtual = false;
};

class TformFileOp : public QDialog
{
    Q_OBJECT
public:
    // `arguments` are the process arguments (the program first); "-QBOperation" selects the role.
    explicit TformFileOp(QWidget *parent = nullptr, const QStringList &arguments = {});
    ~TformFileOp() override;

    bool isOperationRole() const { return m_role; }

    TOperationBetweenFrames OperationType = opCopy;
    // The target folder (a path, or a parsing name "::{...}"). OK sets it to the nearest folder
    // that exists on the typed destination; the destination itself may still have to be made.
    QString PIDLTarget;
    QString CurrentDirectory;   // the source folder
    bool DoOnBackGround = false;
    std::function<void()> ActionToPerformAtTerminate;
    bool ShowDetails = true;
    std::function<void(TformFileOp *)> OnFrmFileOpCreated, OnFrmFileOpDestroyed, OnFrmFileOpLaunched;
    QString IniFilePath;        // the settings file; empty keeps nothing
    QString IniSection = QStringLiteral("FileOp");
    bool UseSystemForFileOperationsForVistaUp = false;

    int AddFOToList();
    void ListFOParams(int Index, const QString &path, bool Sort);
    // The item as the namespace gives it: its path (parsing name) and display name are taken
    // from the PIDL; ImageIndex -1 leaves the icon to be found when the list shows it.
    void ListFOParams(int Index, const PIDL &FullPIDL, bool Sort, int ImageIndex = -1);
    // The target folder as a PIDL (stored as its parsing name).
    void setPIDLTarget(const PIDL &target);
    void RemoveFO(int Index);
    TFileOperated GetFO(int Index) const { return ListFO.value(Index); }
    int count() const { return ListFO.size(); }
    void ClearFOList() { ListFO.clear(); }

    void LoadFromIni(const QString &IniFile, const QString &Section);
    // Writes the keys the dialog changed since it read them, onto the file as it is then.
    void SaveToIni(const QString &IniFile, const QString &Section) const;
    // The dialog's settings saved once: when it launches the work, else when it closes.
    void saveSettingsOnce();
    QStringList recentDestinations() const { return m_recent; }

    // Shows an error message of the dialog; tests replace it.
    std::function<void(const QString &)> showError;
    // The control of the last operation started (kept after its thread is gone).
    std::shared_ptr<TOperationControl> lastOperation() const { return m_lastOperation; }

    QComboBox *BEdDestination = nullptr;
    QToolButton *btnBrowse = nullptr;
    QGroupBox *rgOperation = nullptr;
    QRadioButton *rbCopy = nullptr, *rbMove = nullptr, *rbDeletion = nullptr, *rbShortcut = nullptr;
    QGroupBox *rgDelete = nullptr;
    QRadioButton *rbToRecycleBin = nullptr, *rbDefinitely = nullptr;
    QLabel *lblWarning = nullptr;
    QWidget *pnlWarning = nullptr;
    TRollPanel *RollPanel1 = nullptr;
    QGroupBox *gbDetails = nullptr;
    QTreeWidget *VT = nullptr;      // the listed items; a drop target for files (copy)
    QPushButton *bbRemoveSelected = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

    // The item list's colours, from the skin's roles 0 to 5 (taken again on every skin change).
    QColor TextColor, BackColor, SelTextColor, SelBackColor, FocusTextColor, FocusBackColor;

public Q_SLOTS:
    void FormShow();
    void rgOperationClick();
    void btOKClick();
    void removeSelected();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void startRole(const QStringList &arguments);
    void UpdateAllowedItems(TOperationBetweenFrames Kind);
    void refreshTree();
    void sortFOList();
    void browseForDestination();
    void applyDetailsState();
    void applyGuiFont();
    void loadGuiFontSettings(const IniDocument &ini);
    void applyTreeMetrics();
    void applyThemeColours();
    bool acceptsDrop(const QDropEvent *event) const;
    void dropOnTree(const QDropEvent *event);
    TOperationKind chosenKind() const;
    // The dialog's keys: its size and details in `Section`, the recent destinations.
    void writeOwnSettings(IniDocument &ini, const QString &Section) const;

    bool m_role = false;
    bool m_settingsSaved = false; // by the launch of the work or the dialog's close, once
    bool m_shown = false;
    bool m_acceptsDrops = true;     // false while the last listed item is virtual
    QList<TFileOperated> ListFO;
    QStringList m_recent;
    mutable SettingsChanges m_ownSettings; // what SaveToIni compares the dialog's keys with
    std::shared_ptr<TOperationControl> m_lastOperation;
};

// The nearest folder that exists on the absolute `path`: the path itself or the first parent
// that is a folder, ending at the root; empty when not even the root is one.
QString NearestExistingFolder(const QString &path);

// The skin of the operation role: the shipped skins are registered and `name` (the asking
// process's skin) applied when it is known. The user's own skin folder is not read: the role
// runs as another user.
void ApplyOperationRoleSkin(const QString &name);

// The "-QBOperation" role: replays the command file, tells the asking process, ends.
int RunOperationRole(const QStringList &arguments);

} // namespace qb
