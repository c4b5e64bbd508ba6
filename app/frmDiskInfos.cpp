// SPDX-License-Identifier: GPL-3.0-or-later
// Disk-properties dialog.
#include "app/frmDiskInfos.h"

#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/RollPanel.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace qb {

namespace {

// Reads the details of a mounted volume on a worker and shows them in a dialog of three grids and
// a used-space gauge. ShowDiskPropertiesFor reads first and builds the dialog only once details
// have come; inside the dialog, Populate and chooseEntry start further reads through the same
// helper. A good answer ends in ShowDetails, which refills grids, captions and gauge and then
// selects DiskToAnalyse in the list, so that field must be set beforehand. Reads begun by the
// dialog take a ticket from m_reads, and an answer whose ticket is no longer the latest is
// dropped.
const CatalogueTexts frmDiskInfosTexts{
    {"frmDiskInfosCaption", "Disk properties"},
    {"QBDriveLetterAndType", "%s drive"},
    {"QBDriveName", "Drive name"},
    {"QBDriveSerial", "Serial number"},
    {"QBDriveType", "Drive type"},
    {"QBDriveTypeRemovable", "Removable drive"},
    {"QBDriveTypeFixed", "Fixed drive"},
    {"QBDriveTypeRemote", "Network drive"},
    {"QBDriveTypeCDROM", "CD/DVD/Blueray Drive"},
    {"QBDriveTypeRamDisk", "RAM drive"},
    {"QBDriveTypeUnkown", "Unknown drive type"},
    {"QBDriveSize", "Size"},
    {"QBDriveInfosSectorCluster", "Sectors/Clusters"},
    {"QBDriveInfosBytesSector", "Bytes/Sector"},
    {"QBDriveFreeClusters", "Free clusters"},
    {"QBDriveTotalClusters", "Total clusters"},
    {"QBDriveTotalBytes", "Total bytes"},
    {"QBDriveFreeBytes", "Free bytes"},
    {"QBDriveFileSystem", "File system"},
    {"QBDriveCase", "Preserved case"},
    {"QBDriveCaseSearch", "Case sensitive search"},
    {"QBDriveUnicode", "Unicode on disk"},
    {"QBDrivePersistentACL", "Persistent ACLs"},
    {"QBDriveSupportCompress", "Support file compression"},
    {"QBDriveCompressed", "Volume compressed"},
    {"QBYes", "Yes"},
    {"QBNo", "No"},
    {"QBDriveNotReady", "The drive is not ready"},
};

// A volume that does not answer within this time is "not ready".
constexpr int VolumeTimeoutMs = 3000;

// Reads a volume on a worker; `done` gets its details, or nothing when it cannot be entered or
// does not answer in time.
template <typename Done> void readVolumeOffGui(QObject *context, const QString &mountPoint, Done done)
{
    using Answer = std::optional<VolumeDetails>;
    // Answer is itself optional, so the callback gets an optional inside an optional: the outer
    // one is empty when no answer came in time, the inner one when the volume could not be entered
    // or read. Both are folded into one empty Answer, which leaves `done` a single failure case.
    runOffGuiWithin<Answer>(
        context, VolumeTimeoutMs,
        [mountPoint]() -> Answer {
            // Tested without touching the process's working folder.
            VolumeDetails details;
            // The tests stop at the first failure, so an empty mount point costs no system call.
            // For a folder, X_OK asks for the right to enter it.
            if (mountPoint.isEmpty() || ::access(fileNameToBytes(mountPoint).constData(), X_OK) != 0 ||
                !readVolumeDetails(mountPoint, details))
                return std::nullopt;
            return details;
        },
        [done = std::move(done)](std::optional<Answer> answer) { done(answer ? *answer : Answer()); });
}

QString kindText(VolumeKind kind)
{
    // Without a default branch the compiler can warn about a new kind that has no text here.
    // Unknown leaves the switch and takes the text after it.
    switch (kind) {
    case VolumeKind::Removable:
        return qbText(QStringLiteral("QBDriveTypeRemovable"));
    case VolumeKind::Fixed:
        return qbText(QStringLiteral("QBDriveTypeFixed"));
    case VolumeKind::Remote:
        return qbText(QStringLiteral("QBDriveTypeRemote"));
    case VolumeKind::CdRom:
        return qbText(QStringLiteral("QBDriveTypeCDROM"));
    case VolumeKind::RamDisk:
        return qbText(QStringLiteral("QBDriveTypeRamDisk"));
    case VolumeKind::Unknown:
        break;
    }
    return qbText(QStringLiteral("QBDriveTypeUnkown"));
}

// The icon of a volume in the drive list, by its kind (asking the volume itself could wait on a
// mount that stopped answering).
QIcon volumeIcon(const MountEntry &m)
{
    // The network test comes first, so a mount that is both remote and removable gets the network
    // icon.
    const int index = m.isNetwork()     ? IconRegistry::NetworkDrive
                      : m.isRemovable() ? IconRegistry::RemovableDrive
                                        : IconRegistry::HardDrive;
    return IconRegistry::instance().icon(index);
}

QTableWidget *makeGrid(const QString &name, QWidget *parent)
{
    auto *grid = new QTableWidget(0, 2, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With no scroll bar, rows beyond the height set by the constructor would be out of sight;
    // that height has to match the number of rows ShowDetails adds.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row height follows the font the grid has at this moment, so the dialog must have its
    // font before it makes its grids.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 2 + 4);
    return grid;
}

TRollPanel *makePanel(const QString &name, QWidget *content, QWidget *parent)
{
    auto *panel = new TRollPanel(parent);
    panel->setObjectName(name);
    panel->RollAnimation = false;
    panel->FollowSkin();
    auto *layout = new QHBoxLayout(panel);
    // The top margin keeps the content clear of the panel's header. The same header height plus 2
    // is counted again when the constructor works out ExpandedHeigth, so the two must change
    // together.
    layout->setContentsMargins(0, panel->HeaderHeight() + 2, 0, 0);
    layout->addWidget(content);
    return panel;
}

} // namespace

// Mode 3 divides by 1024 while the value is above it. 1536 becomes 1.5 with " Ko", while exactly
// 1024 stays 1024 with " o" because the comparison is strict.
QString FormatDiskNumber(int mode, double value)
{
    if (mode == 1 || mode == 2)
        return {};
    static const char *const units[] = {" o", " Ko", " Mo", " Go"};
    int unit = 0;
    if (mode == 3) {
        // The limit on `unit` keeps the index inside the four-entry table, so larger values stay
        // in the last unit: 2048 times 1024 cubed reads as 2048 " Go", with the locale's
        // separators.
        while (value > 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
    }
    QLocale locale;
    QString text = locale.toString(value, 'f', 1);
    // The ending to cut is built from the locale's own decimal point and zero, so it also matches
    // where these are not "." and "0". The cut follows the rounding: 2.04 becomes "2.0" and then
    // "2".
    const QString zero = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zero))
        text.chop(zero.size());
    return mode == 3 ? text + QLatin1String(units[unit]) : text;
}

QColor DiskGaugeColor(int percent)
{
    // For 0 to 100, the range percent() delivers, neither remainder changes anything: 0 gives (0,
    // 200, 0), 25 gives (50, 150, 0) and 100 gives (200, 0, 0), so the bar goes from green to red.
    const int p = percent & 0xFF;
    return QColor((2 * p) % 256, (200 - 2 * p + 256) % 256, 0);
}

// ---- gauge --------------------------------------------------------------------------------------

TDiskPropertiesGauge::TDiskPropertiesGauge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Gauge1"));
    setMinimumWidth(24);
}

void TDiskPropertiesGauge::setRange(qint64 maximum, qint64 progress)
{
    // The maximum is made non-negative first because it is the upper bound for the progress on the
    // next line, and qBound needs bounds in order. A range of 100 with progress 150 is stored as
    // 100 of 100.
    m_maximum = qMax<qint64>(0, maximum);
    m_progress = qBound<qint64>(0, progress, m_maximum);
    update();
}

int TDiskPropertiesGauge::percent() const
{
    // A zero maximum, as Populate sets while it waits, counts as 0 instead of dividing by zero.
    // The division cuts off the fraction, so 199 of 200 is 99 and only a full volume shows 100.
    return m_maximum > 0 ? int(m_progress * 100 / m_maximum) : 0;
}

void TDiskPropertiesGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A one-pixel pen draws a rectangle's right and bottom lines just outside its size, so the
    // frame is one pixel smaller to stay within the widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(frame);
    const int pct = percent();
    if (pct > 0) {
        // Filled from the bottom up.
        const int h = frame.height() * pct / 100;
        p.setBrush(DiskGaugeColor(pct));
        p.drawRect(QRect(frame.left(), frame.bottom() - h, frame.width(), h));
    }
    // The number sits in the middle, which the coloured bar reaches at about half; above 50 it is
    // written in white to stand out from the fill.
    p.setPen(pct > 50 ? Qt::white : Qt::black);
    p.drawText(rect(), Qt::AlignCenter, QString::number(pct) + QLatin1Char('%'));
}

// ---- dialog -------------------------------------------------------------------------------------

TDiskInfos::TDiskInfos(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DiskInfos"));
    setWindowTitle(qbText(QStringLiteral("frmDiskInfosCaption")));
    // ShowDiskPropertiesFor keeps the dialog on the stack, so Qt must not delete it when it
    // closes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Set before any child exists, because makeGrid measures the font it inherits to choose the
    // row height.
    if (parent)
        setFont(parent->window()->font());

    auto *layout = new QVBoxLayout(this);
    ComboBoxEx1 = new QComboBox(this);
    ComboBoxEx1->setObjectName(QStringLiteral("ComboBoxEx1"));
    ComboBoxEx1->setEditable(false);
    layout->addWidget(ComboBoxEx1);

    ValueListEditor1 = makeGrid(QStringLiteral("ValueListEditor1"), this);
    ValueListEditor2 = makeGrid(QStringLiteral("ValueListEditor2"), this);
    ValueListEditor3 = makeGrid(QStringLiteral("ValueListEditor3"), this);
    Gauge1 = new TDiskPropertiesGauge(this);

    rpDrive = makePanel(QStringLiteral("rpDrive"), ValueListEditor1, this);
    auto *sizes = new QWidget(this);
    auto *sizesLayout = new QHBoxLayout(sizes);
    sizesLayout->setContentsMargins(0, 0, 0, 0);
    sizesLayout->addWidget(ValueListEditor2, 1);
    sizesLayout->addWidget(Gauge1);
    rpSizes = makePanel(QStringLiteral("rpSizes"), sizes, this);
    rpFileSystem = makePanel(QStringLiteral("rpFileSystem"), ValueListEditor3, this);
    // Height of exactly `rows` rows plus the frame above and below. The counts 3, 6 and 7 used
    // below are the rows ShowDetails adds to each grid; a new row there needs a higher count here.
    const auto gridHeight = [](QTableWidget *grid, int rows) {
        return rows * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth();
    };
    ValueListEditor1->setFixedHeight(gridHeight(ValueListEditor1, 3));
    ValueListEditor2->setFixedHeight(gridHeight(ValueListEditor2, 6));
    ValueListEditor3->setFixedHeight(gridHeight(ValueListEditor3, 7));
    const std::pair<TRollPanel *, QTableWidget *> panels[] = {
        {rpDrive, ValueListEditor1}, {rpSizes, ValueListEditor2}, {rpFileSystem, ValueListEditor3}};
    for (const auto &[panel, grid] : panels) {
        // Needs the fixed grid heights set above. Equal minimum and maximum heights then keep the
        // layout from stretching or squeezing a panel.
        panel->ExpandedHeigth = panel->HeaderHeight() + 2 + grid->height();
        panel->setMinimumHeight(panel->ExpandedHeigth);
        panel->setMaximumHeight(panel->ExpandedHeigth);
        layout->addWidget(panel);
    }
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->hide();
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);

    fillDriveList();
    // `activated` is sent for a choice by the user and not for setCurrentIndex, so selectEntryOf
    // can move the selection without starting another read.
    connect(ComboBoxEx1, &QComboBox::activated, this, &TDiskInfos::chooseEntry);
    ComboBoxEx1->installEventFilter(this);
    TextCatalogue::instance().translateForm(this);
    resize(420, sizeHint().height());
}

// Grids are numbered from 1; a number other than 1 or 2 gives the third.
QTableWidget *TDiskInfos::Grid(int n) const
{
    return n == 1 ? ValueListEditor1 : n == 2 ? ValueListEditor2 : ValueListEditor3;
}

void TDiskInfos::fillDriveList()
{
    ComboBoxEx1->clear();
    QStringList seen;
    for (const MountEntry &m : mountTable()) {
        // A mount point can occur more than once in the mount table; its first browsable entry is
        // the one listed.
        if (!m.isBrowsable() || seen.contains(m.mountPoint))
            continue;
        seen << m.mountPoint;
        const QString shown = QLatin1Char('[') + displayFileName(m.mountPoint) + QLatin1Char(']');
        // The mount point travels as item data, since the shown text has brackets and a display
        // form of the name. chooseEntry and selectEntryOf work with the data alone.
        ComboBoxEx1->addItem(volumeIcon(m), shown, m.mountPoint);
    }
}

void TDiskInfos::selectEntryOf(const QString &mountPoint)
{
    int index = ComboBoxEx1->findData(mountPoint);
    if (index < 0) {
        // A volume the Computer folder does not list (a tmpfs, say) still gets its entry.
        ComboBoxEx1->addItem(volumeIcon(mountOf(mountPoint)), QLatin1Char('[') + displayFileName(mountPoint) + QLatin1Char(']'),
                             mountPoint);
        index = ComboBoxEx1->count() - 1;
    }
    ComboBoxEx1->setCurrentIndex(index);
}

// `nameKey` is a catalogue key, not the text to show. The grid takes ownership of both items.
void TDiskInfos::addRow(QTableWidget *grid, const QString &nameKey, const QString &value)
{
    const int r = grid->rowCount();
    grid->insertRow(r);
    grid->setItem(r, 0, new QTableWidgetItem(qbText(nameKey)));
    grid->setItem(r, 1, new QTableWidgetItem(value));
}

// Everything shown is cleared before the read starts, so a failed read leaves empty grids, a gauge
// at 0 and default details instead of those of an earlier volume.
void TDiskInfos::Populate()
{
    for (QTableWidget *grid : {ValueListEditor1, ValueListEditor2, ValueListEditor3})
        grid->setRowCount(0);
    Gauge1->setRange(0, 0);
    m_details = VolumeDetails();
    // The ticket is drawn when the lambda is made, before an answer can arrive. If chooseEntry
    // asks meanwhile, this answer is no longer the latest: it fills nothing and `populated` is not
    // emitted for it.
    readVolumeOffGui(this, DiskToAnalyse, [this, ticket = m_reads.ask()](std::optional<VolumeDetails> details) {
        if (!m_reads.isLatest(ticket))
            return;
        if (details)
            ShowDetails(*details);
        Q_EMIT populated(details.has_value());
    });
}

void TDiskInfos::ShowDetails(const VolumeDetails &Details)
{
    // Cleared here as well, because chooseEntry comes straight to this method with the rows of the
    // previous volume still in place.
    for (QTableWidget *grid : {ValueListEditor1, ValueListEditor2, ValueListEditor3})
        grid->setRowCount(0);
    m_details = Details;
    const VolumeDetails &d = m_details;
    const QString yes = qbText(QStringLiteral("QBYes")), no = qbText(QStringLiteral("QBNo"));

    rpDrive->SetHeaderCaption(qbText(QStringLiteral("QBDriveLetterAndType")).replace(QLatin1String("%s"), displayFileName(d.mountPoint)));
    addRow(ValueListEditor1, QStringLiteral("QBDriveName"), d.label);
    addRow(ValueListEditor1, QStringLiteral("QBDriveSerial"), d.uuid);
    addRow(ValueListEditor1, QStringLiteral("QBDriveType"), kindText(d.kind));

    rpSizes->SetHeaderCaption(qbText(QStringLiteral("QBDriveSize")));
    addRow(ValueListEditor2, QStringLiteral("QBDriveInfosSectorCluster"), FormatDiskNumber(0, d.sectorsPerCluster));
    addRow(ValueListEditor2, QStringLiteral("QBDriveInfosBytesSector"), FormatDiskNumber(0, d.bytesPerSector));
    addRow(ValueListEditor2, QStringLiteral("QBDriveFreeClusters"), FormatDiskNumber(0, double(d.freeClusters)));
    addRow(ValueListEditor2, QStringLiteral("QBDriveTotalClusters"), FormatDiskNumber(0, double(d.totalClusters)));
    // The size appears twice, exact and scaled: 1536 bytes read as 1536, with the locale's
    // separators, followed by "(1.5 Ko)" where the decimal point is a dot.
    addRow(ValueListEditor2, QStringLiteral("QBDriveTotalBytes"),
           FormatDiskNumber(0, double(d.totalBytes)) + QStringLiteral(" (") + FormatDiskNumber(3, double(d.totalBytes))
               + QLatin1Char(')'));
    addRow(ValueListEditor2, QStringLiteral("QBDriveFreeBytes"),
           FormatDiskNumber(0, double(d.freeBytesAvailable)) + QStringLiteral(" (")
               + FormatDiskNumber(3, double(d.freeBytesAvailable)) + QLatin1Char(')'));
    // Both values are in units of 1048576 bytes, which also keeps the multiplication by 100 in
    // percent() far from overflowing. Whatever is not in freeBytesAvailable counts as used: 10240
    // units in total with 2560 available give 7680 used, or 75 percent.
    Gauge1->setRange(d.totalBytes / 1048576, (d.totalBytes - d.freeBytesAvailable) / 1048576);

    rpFileSystem->SetHeaderCaption(qbText(QStringLiteral("QBDriveFileSystem")));
    addRow(ValueListEditor3, QStringLiteral("QBDriveFileSystem"), d.fsType);
    // Each catalogue key is paired with the bit that decides its Yes or No. These six rows and the
    // file-system type above make up the seven rows the third grid has room for.
    const std::pair<const char *, quint32> flags[] = {
        {"QBDriveCase", VolumeCasePreservedNames},       {"QBDriveCaseSearch", VolumeCaseSensitiveSearch},
        {"QBDriveUnicode", VolumeUnicodeOnDisk},         {"QBDrivePersistentACL", VolumePersistentAcls},
        {"QBDriveSupportCompress", VolumeFileCompression}, {"QBDriveCompressed", VolumeIsCompressed},
    };
    for (const auto &[key, bit] : flags)
        addRow(ValueListEditor3, QLatin1String(key), (d.flags & bit) ? yes : no);

    selectEntryOf(DiskToAnalyse);
}

void TDiskInfos::chooseEntry(int index)
{
    // An index outside the list yields an empty mount point, which readVolumeOffGui answers as a
    // volume that is not ready.
    const QString chosen = ComboBoxEx1->itemData(index).toString();
    // DiskToAnalyse and the grids keep the old volume until the answer is in, so a refusal only
    // has to move the list back. With two quick choices, only the later one may show details or a
    // message.
    readVolumeOffGui(this, chosen, [this, chosen, ticket = m_reads.ask()](std::optional<VolumeDetails> details) {
        if (!m_reads.isLatest(ticket))
            return;
        if (!details) {
            AppMessageBox(qbText(QStringLiteral("QBDriveNotReady")), MB_OK | MB_ICONERROR);
            selectEntryOf(DiskToAnalyse);
            return;
        }
        // Has to come before ShowDetails, which ends by selecting DiskToAnalyse in the list.
        DiskToAnalyse = chosen;
        ShowDetails(*details);
    });
}

bool TDiskInfos::eventFilter(QObject *watched, QEvent *event)
{
    // Typing in the drive list is ignored: a letter never switches the drive (the arrow keys do).
    if (watched == ComboBoxEx1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrow keys carry no text, and Enter and Escape carry control characters, so they pass on
        // to the list and the dialog. A space is printable and is swallowed like a letter.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TDiskInfos::showEvent(QShowEvent *event)
{
    ApplyThemeToControlTree(this);
    QDialog::showEvent(event);
}

void TDiskInfos::resizeEvent(QResizeEvent *event)
{
    // Both columns stretch: the name column stays half of the grid's width.
    QDialog::resizeEvent(event);
}

void ShowDiskPropertiesFor(const QString &path, QWidget *parent)
{
    const QString mountPoint = mountPointOf(path);
    // The dialog does not exist during the read, so `parent` serves as the context, and there is
    // no ticket because no second read can compete within this call.
    readVolumeOffGui(parent, mountPoint, [parent, mountPoint](std::optional<VolumeDetails> details) {
        if (!details) {
            AppMessageBox(qbText(QStringLiteral("QBDriveNotReady")), MB_OK | MB_ICONERROR);
            return;
        }
        TDiskInfos dialog(parent);
        // The details are already at hand, so Populate is not needed; ShowDetails relies on this
        // field to select the right entry.
        dialog.DiskToAnalyse = mountPoint;
        dialog.ShowDetails(*details);
        runModalDialog(dialog);
    });
}

} // namespace qb
