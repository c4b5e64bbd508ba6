// The disk-properties dialog: volume data, sizes and file-system capabilities of one mounted
// volume, with a list to switch between the volumes of the Computer folder.
#pragma once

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

// The vertical bar of used space (the panes have a gauge of their own, TDiskGauge).
class TDiskInfosGauge : public QWidget
{
    Q_OBJECT
public:
    explicit TDiskInfosGauge(QWidget *parent = nullptr);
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
    // Fills the three grids for DiskToAnalyse; false (and empty grids) when it does not answer.
    bool Populate();
    // Switches to the entry `index` of the list, as a click there does; a volume that does not
    // answer is refused with "The drive is not ready" and the list returns to DiskToAnalyse.
    void chooseEntry(int index);

    QComboBox *DriveList() const { return ComboBoxEx1; }
    QTableWidget *Grid(int n) const;
    TDiskInfosGauge *Gauge() const { return Gauge1; }
    const VolumeDetails &Details() const { return m_details; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillDriveList();
    void addRow(QTableWidget *grid, const QString &nameKey, const QString &value);
    void selectEntryOf(const QString &mountPoint);

    QComboBox *ComboBoxEx1;
    TRollPanel *rpDrive, *rpSizes, *rpFileSystem;
    QTableWidget *ValueListEditor1, *ValueListEditor2, *ValueListEditor3;
    TDiskInfosGauge *Gauge1;
    QPushButton *btnOK;
    VolumeDetails m_details;
};

// Opens the dialog modally on the volume that holds `path`.
void ShowDiskPropertiesFor(const QString &path, QWidget *parent);

} // namespace qb
