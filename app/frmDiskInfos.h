// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-properties dialog: volume data, sizes and file-system capabilities of one mounted
// volume, with a list to switch between the volumes of the Computer folder.
#pragma once

#include "common/OffGuiCall.h"
#include "platform/VolumeDetails.h"

#include <QColor>
#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace qb {

class TRollPanel;

// The number texts of the dialog: mode 0 plain with thousands separators and at most one
// decimal; mode 3 scaled by 1024 up to three times with " o", " Ko", " Mo" or " Go"; modes 1
// and 2 empty; higher modes as 0.
QString FormatDiskNumber(int mode, double value);
// The gauge colour of a fill percentage: RGB(2p, 200 - 2p, 0), each taken as a byte.
QColor DiskGaugeColor(int percent);

// The vertical bar of used space.
class TDiskPropertiesGauge : public QWidget
{
    Q_OBJECT
public:
    explicit TDiskPropertiesGauge(QWidget *parent = nullptr);
    void setRange(qint64 maximum, qint64 progress);
    int percent() const;
    QSize sizeHint() const override { return QSize(28, 100); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qint64 m_maximum = 0, m_progress = 0;
};

class TDiskInfos : public QDialog
{
    Q_OBJECT
public:
    explicit TDiskInfos(QWidget *parent = nullptr);

    // The volume shown: a mount point of the list.
    QString DiskToAnalyse;
    // Reads DiskToAnalyse on a worker and fills the three grids; `populated` tells the outcome
    // (false, and empty grids, when the volume does not answer within the time limit).
    void Populate();
    // Fills the three grids from what was read of DiskToAnalyse.
    void ShowDetails(const VolumeDetails &Details);
    // Switches to the entry `index` of the list, as a click there does; a volume that does not
    // answer is refused with "The drive is not ready" and the list returns to DiskToAnalyse.
    void chooseEntry(int index);

    QComboBox *DriveList() const { return ComboBoxEx1; }
    QTableWidget *Grid(int n) const;
    TDiskPropertiesGauge *Gauge() const { return Gauge1; }
    const VolumeDetails &Details() const { return m_details; }

Q_SIGNALS:
    void populated(bool ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillDriveList();
    void addRow(QTableWidget *grid, const QString &nameKey, const QString &value);
    void selectEntryOf(const QString &mountPoint);

    QComboBox *ComboBoxEx1;
    TRollPanel *rpDrive, *rpSizes, *rpFileSystem;
    QTableWidget *ValueListEditor1, *ValueListEditor2, *ValueListEditor3;
    TDiskPropertiesGauge *Gauge1;
    QPushButton *btnOK;
    VolumeDetails m_details;
    TLatestAnswer m_reads;
};

// Opens the dialog modally on the volume that holds `path`, once that volume has answered (the
// window goes on meanwhile); "The drive is not ready" when it does not.
void ShowDiskPropertiesFor(const QString &path, QWidget *parent);

} // namespace qb
