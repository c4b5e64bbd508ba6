// SPDX-License-Identifier: GPL-3.0-or-later
// The drive panel at the side of a pane: a narrow strip with an arrow that unfolds a column of
// buttons, one per volume of Computer (with a bar showing how full it is), one per open FTP
// connection, the desktop's virtual folders and "More...". Choosing a button raises an event and
// folds the panel; the pane browses. Sizes are read off the GUI thread, so a dead network server
// only leaves its button "Disk not ready".
#pragma once

#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QFrame>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QMimeData;

namespace qb
{

class MountWatcher;
class UDisks2Volumes;

// A panel button that also reports key presses and releases.
class TZKVspTBXButton : public QToolButton
{
    Q_OBJECT
public:
    using TKeyEvent = std::function<void(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)>;
    explicit TZKVspTBXButton(QWidget *parent = nullptr);
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    int Tag = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
};

// The bar beside a volume button: green when empty, red when full, white when unknown.
class TDriveBar : public QWidget
{
public:
    explicit TDriveBar(QWidget *parent) : QWidget(parent) {}
    void setPercent(int percent);
    int percent() const { return m_percent; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int m_percent = 255;
};

class TFrmPanelDrive : public QFrame
{
    Q_OBJECT
public:
    using TBtnDriveClick = std::function<void(const PIDL &aPIDL)>;
    using TBtnFTPClick = std::function<void(const QString &aFTPConnection)>;
    using TNotify = std::function<void(QObject *Sender)>;
    using TDroppedItems = std::function<void(const PIDL &TargetID, const QList<PIDL> &ArrFullPIDL, int Effect)>;
    using TDroppedDataNoPIDL = std::function<void(const QMimeData *Target, const PIDL &TargetID)>;
    using TOnQuerySearchInFolder = std::function<void(QObject *Sender, const QStringList &FolderPaths)>;

    static constexpr int UnknownPercent = 255;
    static constexpr int UnfoldDelayMs = 2000;
    // How long a volume's sizes are waited for before it counts as not ready.
    static constexpr int FreeSpaceTimeoutMs = 3000;

    explicit TFrmPanelDrive(QWidget *parent = nullptr);
    ~TFrmPanelDrive() override;

    void Populate(bool ForceRefresh);
    void UnPopulate();
    void Expand(QObject *Sender = nullptr);
    void Collapse(QObject *Sender = nullptr);
    void ResizeMe(QObject *Sender = nullptr);
    // The button of a PIDL, or of its nearest ancestor; the desktop's button otherwise.
    TZKVspTBXButton *GetDriveButton(const PIDL &pidl) const;
    // Chooses a button as a click does (then the panel folds).
    void ChooseButton(TZKVspTBXButton *button);

    bool OpenMode() const { return FOpenMode; }
    int DrivePanelSimpleWidth() const { return FDrivePanelSimpleWidth; }
    int DrivePanelFullWidth() const { return FDrivePanelFullWidth; }
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int value);
    // The mount points of the volumes at the last build.
    QStringList LogicalDrives() const { return FLogicalDrives; }

    bool ShowNetwork = true, ShowVirtDesktop = true, ShowMyComputer = true, ShowRecycleBin = true,
         ShowMoreButton = true;
    QStringList FTPList; // one line per open FTP connection, kept by the owner

    TBtnDriveClick OnBtnDriveClick;
    TBtnFTPClick OnBtnFTPClick;
    TNotify OnBtnPlusClick;
    TNotify OnDisplayDrives;
    TNotify OnHideDrives;
    TNotify OnQueryExpandPanel;
    TDroppedItems OnDropItems;
    TDroppedDataNoPIDL OnDropDataNoPIDL;
    TOnQuerySearchInFolder OnSearchInFolder;

    // For the owner and for tests.
    const QList<TZKVspTBXButton *> &BtnDrives() const { return m_buttons; }
    TZKVspTBXButton *VolumeButton(const QString &mountPoint) const;
    TDriveBar *BarOf(const TZKVspTBXButton *button) const;
    QToolButton *BtnArrowSimple() const { return m_btnArrowSimple; }
    QToolButton *BtnArrowFull() const { return m_btnArrowFull; }
    // Free-space readings still under way.
    int PendingSizes() const { return m_pendingSizes; }
    // Where labels and drive types come from first (UDisks2 on the system bus unless replaced,
    // for tests); the mount table and /sys answer where it does not. The client must outlive
    // the panel's readings. The system bus is reached only when the panel first reads its
    // volumes, not as the window is built.
    void SetVolumeSource(UDisks2Volumes *source);
    // Letter and number keys as a focused button receives them.
    void HandleKey(int key);

protected:
    void changeEvent(QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    struct Volume {
        PIDL fullPIDL;
        QString mountPoint;
        QString name;
    };
    struct Sizes;

    static QList<Volume> currentVolumes();
    void AddButtons(const QList<Volume> &volumes);
    TZKVspTBXButton *addButton(const QString &caption, const QIcon &icon, const QString &hint);
    void placeLabel(QLabel *label);
    void readSizes(TZKVspTBXButton *button, const QString &mountPoint);
    void sizesRead(quint64 generation, int buttonIndex, const std::shared_ptr<Sizes> &sizes);
    QString pressKeyLine(const QString &key) const;
    void mountsChanged();
    TZKVspTBXButton *buttonAt(const QPoint &framePos) const;

    QWidget *m_pnlArrow = nullptr;
    QToolButton *m_btnArrowSimple = nullptr;
    QToolButton *m_btnArrowFull = nullptr;
    QScrollArea *m_pnlPgScrl = nullptr;
    QWidget *m_panel = nullptr;
    QLabel *m_lblPhysicals = nullptr;
    QLabel *m_lblVirtuals = nullptr;
    QLabel *m_lblUser = nullptr;
    QLabel *m_lblFTP = nullptr;
    MountWatcher *m_mountWatcher = nullptr;
    UDisks2Volumes *m_udisks = nullptr;
    bool m_volumeSourceSet = false;
    QTimer m_unfoldTimer;

    QList<TZKVspTBXButton *> m_buttons;
    QList<TDriveBar *> m_bars;        // per volume button, same index
    QList<PIDL> FullPIDLArray;        // per button before "More..."; nil for FTP
    QStringList m_mountPointOf;       // per button; empty for others
    QStringList m_volumeHintHead;     // per volume button: the lines before the size line
    QStringList m_pressKeyOf;         // per volume button: its letter, or empty
    TZKVspTBXButton *m_moreButton = nullptr;
    QStringList FLogicalDrives;
    QString FFTPString;
    bool m_built = false;
    int BottomLastButton = 0;
    int FButtonHeight = 30;
    int FButtonWidth = 0;
    int FDrivePanelSimpleWidth = 0;
    int FDrivePanelFullWidth = 180;
    bool FOpenMode = false;
    quint64 m_generation = 0;
    int m_pendingSizes = 0;
    TZKVspTBXButton *m_dropButton = nullptr;
};

// "1.5 GB": the value in the largest unit under 1024 (up to PB), with the catalogue's units.
QString DriveSizeText(qint64 bytes);

} // namespace qb
