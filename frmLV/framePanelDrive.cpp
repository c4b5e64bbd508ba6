// SPDX-License-Identifier: GPL-3.0-or-later
// The drive panel: building the button column from the volumes, sizes read on a worker, keys,
// folding, drops and the buttons' shell menus.
#include "frmLV/framePanelDrive.h"

#include "common/ContextMenuX64/uShellCtxtMenuManager.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
#include "platform/TextCatalogue.h"
#include "platform/UDisks2Volumes.h"
#include "platform/VolumeDetails.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>

namespace qb
{

namespace
{

// Builds a foldable column of buttons for mounted volumes, FTP connections, four virtual folders
// and a favorites entry, and hands clicks, keys and drops to callbacks the owner sets. Unfolding
// calls Populate, which rebuilds through UnPopulate and AddButtons when the mount points or FTP
// lines changed. Volume buttons appear at once without sizes; a worker reads these, and sizesRead
// fills in bar, hint and caption back on the GUI thread. A button's Tag is its index into the
// parallel lists, and m_generation tells a late reading that its button is gone.
const CatalogueTexts framePanelDriveTexts{
    {"QBPressKey", "Press %s"},
    {"QBNumPad", "Num. pad %s"},
    {"QBDriveMoreFav", "More..."},
    {"QBDrivePointsToFav", "Opens Favorites Manager"},
    {"QBDiskFreeSpaceDynUnit", "%s free on %s"},
    {"QBDiskNotReady", "Disk not ready"},
    {"QBUnitByte", "B"},
    {"QBUnitKB", "KB"},
    {"QBUnitMB", "MB"},
    {"QBUnitGB", "GB"},
    {"QBUnitTB", "TB"},
    {"QBUnitPB", "PB"},
    {"QBDrivePhysicals", "Mapped drives"},
    {"QBDriveVirtuals", "Virtuals"},
    {"QBDriveUser", "User"},
    {"QBDriveFTP", "FTP"},
    {"QBDriveHide", "Hide the drive panel"},
    {"QBDriveShow", "Display a list of all drives, some virtual folders, your favorites and system folders"},
};

constexpr int StripWidth = 16;
constexpr int ButtonLeft = 8;
constexpr int BarWidth = 8;
constexpr int WheelStep = 5;
const QString Bullet = QStringLiteral("\u2022 ");

QThreadPool &sizePool()
{
    // Never destroyed: a reading stuck on a dead server must not hold up the program's end.
    static QThreadPool *const threads = [] {
        // At most four readings run at once and the others queue, so a long list of mounts can't
        // start a thread for each volume. A thread idle for ten seconds ends.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *threads;
}

// The one client of UDisks2 on the system bus, made on first use (on the GUI thread) and kept
// for the process: readings on workers may still use it at the end.
UDisks2Volumes *systemUDisks()
{
    static UDisks2Volumes *const client = new UDisks2Volumes;
    return client;
}

// "%s" markers filled in order.
QString fill(QString text, const QStringList &args)
{
    for (const QString &a : args) {
        const int at = text.indexOf(QLatin1String("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, a);
    }
    return text;
}

} // namespace

// Divides by 1024 while the value is above 1024, up to the last unit. 1536 gives "1.5 KB", while
// exactly 1024 stays "1024 B". Negative input counts as 0.
QString DriveSizeText(qint64 bytes)
{
    static const char *const units[] = {"QBUnitByte", "QBUnitKB", "QBUnitMB", "QBUnitGB", "QBUnitTB", "QBUnitPB"};
    double value = double(qMax<qint64>(bytes, 0));
    int unit = 0;
    while (value > 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    QString number = QLocale().toString(value, 'f', 1);
    // A trailing zero decimal is cut in the locale's own notation: 2048 is formatted as "2.0" or
    // "2,0" and shown as "2 KB".
    const QString zero = QLocale().decimalPoint() + QLatin1Char('0');
    if (number.endsWith(zero))
        number.chop(zero.size());
    return number + QLatin1Char(' ') + qbText(QLatin1String(units[unit]));
}

// ---------------------------------------------------------------------------------------------

TZKVspTBXButton::TZKVspTBXButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setCheckable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::StrongFocus);
}

// OnKeyDown gets the key by reference and sets it to 0 to claim it. The event is then accepted and
// QToolButton never sees it, so its own reaction, such as a click on Space, doesn't happen.
void TZKVspTBXButton::keyPressEvent(QKeyEvent *e)
{
    int key = e->key();
    if (OnKeyDown)
        OnKeyDown(this, key, e->modifiers());
    if (key == 0)
        e->accept();
    else
        QToolButton::keyPressEvent(e);
}

void TZKVspTBXButton::keyReleaseEvent(QKeyEvent *e)
{
    int key = e->key();
    if (OnKeyUp)
        OnKeyUp(this, key, e->modifiers());
    if (key == 0)
        e->accept();
    else
        QToolButton::keyReleaseEvent(e);
}

void TDriveBar::setPercent(int percent)
{
    m_percent = percent;
    update();
}

// Runs from green to red as the volume fills: 0 gives (0, 200, 0), 50 gives (100, 100, 0) and 100
// gives (200, 0, 0). UnknownPercent is tested before the clamp, which could otherwise turn it into
// an ordinary percentage.
QColor TDriveBar::color() const
{
    if (m_percent == TFrmPanelDrive::UnknownPercent)
        return Qt::white;
    const int p = qBound(0, m_percent, 100);
    return QColor(qMin(255, 2 * p), qMax(0, 200 - 2 * p), 0);
}

void TDriveBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), color());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------------------------

struct TFrmPanelDrive::Sizes {
    // Filled on a worker and read on the GUI thread afterwards. It is held by a shared pointer, so
    // it stays valid even when the panel is destroyed during the reading.
    QString mountPoint;
    UDisks2Volumes *udisks = nullptr;
    // Result of the volume reading. While false, the details are not used for sizes and the hint
    // says that the disk is not ready.
    bool ok = false;
    VolumeDetails details;
    bool known = false; // UDisks2 knows the volume
    UDisksVolume volume;
};

TFrmPanelDrive::TFrmPanelDrive(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FrmPanelDrive"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    FDrivePanelSimpleWidth = StripWidth;
    // The strip's width is taken off the 178 pixels, leaving 162 for the column. Buttons are inset
    // by ButtonLeft on both sides, so they are 146 wide, and the left inset holds the fill bar.
    FButtonWidth = 178 - StripWidth;

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_pnlPgScrl = new QScrollArea(this);
    m_pnlPgScrl->setObjectName(QStringLiteral("PnlPgScrl"));
    m_pnlPgScrl->setFrameShape(QFrame::NoFrame);
    // Neither scroll bar is shown, but the vertical one still exists and its single step sets how
    // far the column scrolls.
    m_pnlPgScrl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pnlPgScrl->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pnlPgScrl->verticalScrollBar()->setSingleStep(WheelStep);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("SpTBXPanel1"));
    m_pnlPgScrl->setWidget(m_panel);
    m_pnlPgScrl->hide();
    layout->addWidget(m_pnlPgScrl, 1);

    m_pnlArrow = new QWidget(this);
    m_pnlArrow->setObjectName(QStringLiteral("PnlArrow"));
    m_pnlArrow->setFixedWidth(StripWidth);
    auto *arrows = new QVBoxLayout(m_pnlArrow);
    arrows->setContentsMargins(0, 0, 0, 0);
    m_btnArrowSimple = new QToolButton(m_pnlArrow);
    m_btnArrowSimple->setObjectName(QStringLiteral("BtnArrowSimple"));
    m_btnArrowSimple->setArrowType(Qt::RightArrow);
    m_btnArrowSimple->setAutoRaise(true);
    m_btnArrowSimple->setToolTip(qbText(QStringLiteral("QBDriveShow")));
    m_btnArrowFull = new QToolButton(m_pnlArrow);
    m_btnArrowFull->setObjectName(QStringLiteral("BtnArrowFull"));
    m_btnArrowFull->setArrowType(Qt::LeftArrow);
    m_btnArrowFull->setAutoRaise(true);
    m_btnArrowFull->setToolTip(qbText(QStringLiteral("QBDriveHide")));
    m_btnArrowFull->hide();
    for (QToolButton *b : {m_btnArrowSimple, m_btnArrowFull}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setFixedWidth(StripWidth);
        arrows->addWidget(b);
    }
    layout->addWidget(m_pnlArrow);
    // When OnQueryExpandPanel is set, it replaces the unfolding: the owner has to call Expand
    // itself. Folding has no such detour.
    connect(m_btnArrowSimple, &QToolButton::clicked, this, [this] {
        if (OnQueryExpandPanel)
            OnQueryExpandPanel(this);
        else
            Expand(this);
    });
    connect(m_btnArrowFull, &QToolButton::clicked, this, [this] { Collapse(this); });

    // The section labels are made once and kept for the panel's life. UnPopulate leaves them alone
    // and AddButtons only moves and shows them again, which is why a language change has to update
    // their texts separately.
    auto makeLabel = [this](const char *name, const char *key) {
        auto *label = new QLabel(qbText(QLatin1String(key)), m_panel);
        label->setObjectName(QLatin1String(name));
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::Button);
        label->setFixedHeight(FButtonHeight * 2 / 3);
        label->hide();
        return label;
    };
    m_lblPhysicals = makeLabel("lblPhysicals", "QBDrivePhysicals");
    m_lblVirtuals = makeLabel("lblVirtuals", "QBDriveVirtuals");
    m_lblUser = makeLabel("lblUser", "QBDriveUser");
    m_lblFTP = makeLabel("lblFTP", "QBDriveFTP");

    // Single shot, started by a drag over the folded panel and stopped when the drag leaves or
    // drops, so that just passing over the strip doesn't unfold it.
    m_unfoldTimer.setSingleShot(true);
    m_unfoldTimer.setInterval(UnfoldDelayMs);
    connect(&m_unfoldTimer, &QTimer::timeout, this, [this] { Expand(this); });

    m_mountWatcher = new MountWatcher(this);
    connect(m_mountWatcher, &MountWatcher::mountsChanged, this, &TFrmPanelDrive::mountsChanged);
    ResizeMe(this);
}

TFrmPanelDrive::~TFrmPanelDrive()
{
    ++m_generation; // readings still under way find nothing to fill
    UnPopulate();
}

// Gathers the volumes in display order. AddButtons relies on that order for the letter keys, and
// Populate compares it to detect changes.
QList<TFrmPanelDrive::Volume> TFrmPanelDrive::currentVolumes()
{
    // Computer's volumes, then the mounted network file systems (mapped drives).
    QList<Volume> out;
    for (const ShellFolder::Place place : {ShellFolder::Place::Computer, ShellFolder::Place::Network}) {
        const IShellFolder folder = ShellFolder::bind(ShellFolder::virtualFolderPIDL(place));
        if (!folder)
            continue;
        // From the mount table only: this runs on the GUI thread.
        for (const PIDL &childId : ShellFolder::volumeChildIds(place)) {
            Volume v;
            v.fullPIDL = folder->pidl().appended(childId);
            v.mountPoint = folder->getDisplayNameOf(childId, SHGDN_FORPARSING);
            v.name = folder->getDisplayNameOf(childId, SHGDN_INFOLDER | SHGDN_FOREDITING);
            // Places whose parsing name isn't an absolute path have no mount point to read sizes
            // from, so they get no button.
            if (!v.mountPoint.startsWith(QLatin1Char('/')))
                continue;
            out.append(v);
        }
    }
    return out;
}

// Returns early when the panel is built and both the ordered mount points and the FTP lines are
// the same as last time. Nothing else is compared, so a new button height or language has to pass
// ForceRefresh.
void TFrmPanelDrive::Populate(bool ForceRefresh)
{
    const QList<Volume> volumes = currentVolumes();
    QStringList mountPoints;
    for (const Volume &v : volumes)
        mountPoints.append(v.mountPoint);
    const QString ftp = FTPList.join(QLatin1Char('\n'));
    if (!ForceRefresh && m_built && mountPoints == FLogicalDrives && ftp == FFTPString)
        return;
    UnPopulate();
    FLogicalDrives = mountPoints;
    AddButtons(volumes);
    FFTPString = ftp;
    m_built = true;
}

void TFrmPanelDrive::UnPopulate()
{
    // Readings still under way carry the old number and are dropped by sizesRead. They no longer
    // decrement the pending count either, so it is reset here.
    ++m_generation;
    m_pendingSizes = 0;
    // Buttons and bars are deleted at once, so every list indexed by Tag and both button pointers
    // must be emptied in the same call. The section labels stay.
    qDeleteAll(m_buttons);
    qDeleteAll(m_bars);
    m_buttons.clear();
    m_bars.clear();
    FullPIDLArray.clear();
    m_mountPointOf.clear();
    m_volumeHintHead.clear();
    m_pressKeyOf.clear();
    m_moreButton = nullptr;
    m_dropButton = nullptr;
    BottomLastButton = 0;
    m_built = false;
}

// Appends a button at the running bottom position. Its Tag is its index in m_buttons, so the
// caller must append to FullPIDLArray and m_mountPointOf right after each call to keep the indexes
// in step.
TZKVspTBXButton *TFrmPanelDrive::addButton(const QString &caption, const QIcon &icon, const QString &hint)
{
    auto *b = new TZKVspTBXButton(m_panel);
    b->setText(caption);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setGeometry(ButtonLeft, BottomLastButton, FButtonWidth - 2 * ButtonLeft, FButtonHeight);
    b->Tag = int(m_buttons.size());
    b->setObjectName(QStringLiteral("BtnDrive%1").arg(b->Tag));
    // The filter lets the panel see the button's focus loss and context menu requests.
    b->installEventFilter(this);
    // Every key pressed on a button is claimed here and passed to HandleKey. The key is copied and
    // cleared first, because choosing a button may run the owner's code.
    b->OnKeyDown = [this](QObject *, int &key, Qt::KeyboardModifiers) {
        const int k = key;
        key = 0;
        HandleKey(k);
    };
    connect(b, &QToolButton::clicked, this, [this, b] { ChooseButton(b); });
    b->show();
    m_buttons.append(b);
    BottomLastButton += FButtonHeight;
    return b;
}

// Places the label 15 pixels above the running bottom, taking back part of the gap the caller
// added. The next button starts directly below the label.
void TFrmPanelDrive::placeLabel(QLabel *label)
{
    label->setGeometry(0, BottomLastButton - 15, FButtonWidth, FButtonHeight * 2 / 3);
    label->show();
    BottomLastButton = label->geometry().bottom() + 1;
}

QString TFrmPanelDrive::pressKeyLine(const QString &key) const
{
    return Bullet + fill(qbText(QStringLiteral("QBPressKey")), {key});
}

// The order is fixed: volumes, FTP, virtual folders, "More...". Volumes must come first because
// m_bars and m_pressKeyOf have entries only for them, and their indexes then equal the button
// Tags.
void TFrmPanelDrive::AddButtons(const QList<Volume> &volumes)
{
    const TQBImageList &icons = GetSmallSystemImageList();
    auto iconOf = [&icons](int index) {
        QIcon icon;
        icons.ExtractIcon(index, icon);
        return icon;
    };

    // Starting one button height down keeps the first label inside the panel, since placeLabel
    // subtracts 15 and SetButtonHeight allows no less than 16.
    BottomLastButton = FButtonHeight;
    placeLabel(m_lblPhysicals);
    QSet<QChar> lettersTaken;
    for (const Volume &v : volumes) {
        // A letter picks the first volume whose name starts with it: only that one says so.
        const QChar letter = v.name.isEmpty() ? QChar() : v.name.at(0).toLower();
        QString key;
        // With volumes "Data" and "Disk", "d" goes to "Data", and "Disk" gets an empty key and no
        // key line in its hint. This matches HandleKey, which takes the first match.
        if (letter.isLetter() && !lettersTaken.contains(letter)) {
            lettersTaken.insert(letter);
            key = QString(letter);
        }
        TZKVspTBXButton *b = addButton(QLatin1Char('[') + v.mountPoint + QLatin1String("] ") + v.name,
                                       iconOf(GetSysIconIndexOfPIDL(v.fullPIDL)), QString());
        FullPIDLArray.append(v.fullPIDL);
        m_mountPointOf.append(v.mountPoint);
        m_pressKeyOf.append(key);
        m_volumeHintHead.append(QString());
        auto *bar = new TDriveBar(m_panel);
        bar->setGeometry(0, b->y(), BarWidth, b->height());
        bar->setToolTip(QString());
        bar->show();
        m_bars.append(bar);
        b->setToolTip(key.isEmpty() ? QString() : pressKeyLine(key));
        // Called last, once the bar and the list entries for this index exist.
        readSizes(b, v.mountPoint);
    }

    m_lblFTP->setVisible(!FTPList.isEmpty());
    if (!FTPList.isEmpty()) {
        BottomLastButton += FButtonHeight;
        placeLabel(m_lblFTP);
        for (int n = 1; n <= FTPList.size(); ++n) {
            const QString line = FTPList.at(n - 1);
            QIcon icon = iconOf(GetSysIconIndexOfPath(line));
            if (icon.isNull())
                icon = QIcon::fromTheme(QStringLiteral("folder-remote"));
            addButton(QStringLiteral("[FTP #%1]").arg(n), icon,
                      Bullet + line + QLatin1Char('\n') + pressKeyLine(QStringLiteral("F%1").arg(n)));
            // The empty PIDL marks an FTP button: ChooseButton then takes the connection from the
            // caption, and drops and the shell menu are refused.
            FullPIDLArray.append(PIDL());
            m_mountPointOf.append(QString());
        }
    }

    BottomLastButton += FButtonHeight;
    placeLabel(m_lblVirtuals);
    const ShellFolder::Place places[] = {ShellFolder::Place::Desktop, ShellFolder::Place::Computer,
                                         ShellFolder::Place::Network, ShellFolder::Place::Trash};
    for (int i = 0; i < 4; ++i) {
        const PIDL pidl = ShellFolder::virtualFolderPIDL(places[i]);
        const QString caption = GetPIDLDisplayName(pidl);
        addButton(caption, iconOf(GetSysIconIndexOfPIDL(pidl)),
                  Bullet + caption + QLatin1Char('\n') +
                      pressKeyLine(fill(qbText(QStringLiteral("QBNumPad")), {QString::number(i)})));
        FullPIDLArray.append(pidl);
        m_mountPointOf.append(QString());
    }

    BottomLastButton += FButtonHeight;
    placeLabel(m_lblUser);
    // This button gets no entry in FullPIDLArray. Looking up its Tag there yields an empty PIDL,
    // and code that handles buttons also compares against m_moreButton.
    m_moreButton = addButton(qbText(QStringLiteral("QBDriveMoreFav")),
                             QIcon::fromTheme(QStringLiteral("folder-favorites")),
                             Bullet + qbText(QStringLiteral("QBDrivePointsToFav")) + QLatin1Char('\n') +
                                 pressKeyLine(fill(qbText(QStringLiteral("QBNumPad")), {QStringLiteral("4")})));
    m_panel->resize(FButtonWidth, BottomLastButton + 16);
}

// Queues the reading and returns immediately, so a slow mount doesn't block the GUI. The worker
// touches only the shared Sizes; widgets are changed later in sizesRead, through a queued call.
void TFrmPanelDrive::readSizes(TZKVspTBXButton *button, const QString &mountPoint)
{
    ++m_pendingSizes;
    auto sizes = std::make_shared<Sizes>();
    sizes->mountPoint = mountPoint;
    // The system bus client is set up only if no source was chosen before, and this must happen
    // before the pointer is copied for the worker.
    if (!m_volumeSourceSet)
        SetVolumeSource(systemUDisks()); // its changes matter from the first reading on
    sizes->udisks = m_udisks;
    // Generation and index are copied now, on the GUI thread, to identify the button when the
    // answer arrives after a possible rebuild.
    const quint64 generation = m_generation;
    const int index = button->Tag;
    QPointer<TFrmPanelDrive> self(this);
    sizePool().start([sizes, generation, index, self] {
        sizes->ok = readVolumeDetailsWithin(sizes->mountPoint, sizes->details, FreeSpaceTimeoutMs);
        if (sizes->udisks)
            sizes->known = sizes->udisks->volumeAt(sizes->mountPoint, sizes->volume);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, index, sizes] {
                if (self)
                    self->sizesRead(generation, index, sizes);
            },
            Qt::QueuedConnection);
    });
}

// Applies one reading. The generation check must come first: after a rebuild the same index may
// belong to another volume.
void TFrmPanelDrive::sizesRead(quint64 generation, int buttonIndex, const std::shared_ptr<Sizes> &sizes)
{
    if (generation != m_generation || buttonIndex >= m_bars.size())
        return;
    --m_pendingSizes;
    TZKVspTBXButton *b = m_buttons.at(buttonIndex);
    VolumeDetails d = sizes->details;
    // UDisks2 decides the kind when it knows the volume, but its label replaces the one read only
    // if it isn't empty.
    if (sizes->known) {
        d.kind = sizes->volume.kind();
        if (!sizes->volume.label.isEmpty())
            d.label = sizes->volume.label;
    }
    // A total of zero counts as not ready, which also keeps the division below from dividing by
    // zero. With 250 free of 1000 the bar shows 75 percent used.
    const bool known = sizes->ok && d.totalBytes > 0;
    m_bars.at(buttonIndex)->setPercent(known ? int(100 - d.freeBytesAvailable * 100 / d.totalBytes) : UnknownPercent);
    QStringList lines;
    if (sizes->ok && d.kind == VolumeKind::Remote)
        lines.append(Bullet + d.device);
    if (known)
        lines.append(Bullet + fill(qbText(QStringLiteral("QBDiskFreeSpaceDynUnit")),
                                   {DriveSizeText(d.freeBytesAvailable), DriveSizeText(d.totalBytes)}));
    else
        lines.append(Bullet + qbText(QStringLiteral("QBDiskNotReady")));
    if (!m_pressKeyOf.value(buttonIndex).isEmpty())
        lines.append(pressKeyLine(m_pressKeyOf.at(buttonIndex)));
    // The whole hint is replaced, so the key line set in AddButtons has to be added again above.
    b->setToolTip(lines.join(QLatin1Char('\n')));
    if (!d.label.isEmpty())
        b->setText(QLatin1Char('[') + sizes->mountPoint + QLatin1String("] ") + d.label);
}

TZKVspTBXButton *TFrmPanelDrive::VolumeButton(const QString &mountPoint) const
{
    const int i = m_mountPointOf.indexOf(mountPoint);
    return i >= 0 ? m_buttons.value(i) : nullptr;
}

TDriveBar *TFrmPanelDrive::BarOf(const TZKVspTBXButton *button) const
{
    return button ? m_bars.value(button->Tag) : nullptr;
}

// Finds the button closest to a location by climbing from it through its parents: a folder deep
// inside a volume gives that volume's button. If no ancestor has one, the Desktop button is
// returned, or null while nothing is built.
TZKVspTBXButton *TFrmPanelDrive::GetDriveButton(const PIDL &pidl) const
{
    if (!pidl)
        return nullptr;
    for (PIDL p = pidl; p && !p.isDesktop(); p = p.parent()) {
        const int i = FullPIDLArray.indexOf(p);
        if (i >= 0)
            return m_buttons.value(i);
    }
    const int desktop = FullPIDLArray.indexOf(PIDL::desktop());
    return desktop >= 0 ? m_buttons.value(desktop) : nullptr;
}

// Reports the choice to the owner and then folds the panel, even if no callback is set for that
// kind of button. A null button does nothing and leaves the panel open.
void TFrmPanelDrive::ChooseButton(TZKVspTBXButton *button)
{
    if (!button)
        return;
    if (button == m_moreButton) {
        if (OnBtnPlusClick)
            OnBtnPlusClick(this);
    } else if (const PIDL pidl = FullPIDLArray.value(button->Tag)) {
        if (OnBtnDriveClick)
            OnBtnDriveClick(pidl);
    } else {
        // "[FTP #n]": the number selects the connection's line.
        const QString caption = button->text();
        const int n = caption.mid(6, caption.size() - 7).toInt();
        if (n >= 1 && n <= FTPList.size() && OnBtnFTPClick)
            OnBtnFTPClick(FTPList.at(n - 1));
    }
    Collapse(this);
}

void TFrmPanelDrive::HandleKey(int key)
{
    if (key == Qt::Key_Escape) {
        Collapse(this);
        return;
    }
    if (key == Qt::Key_Space) {
        // The focused widget is the button that received the key; if it is some other widget, the
        // cast gives null and nothing is chosen.
        ChooseButton(qobject_cast<TZKVspTBXButton *>(QApplication::focusWidget()));
        return;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QString letter = QString(QChar(u'a' + (key - Qt::Key_A)));
        // The index found among the press keys is valid in m_buttons because the volumes are its
        // first entries. A letter without a volume does nothing.
        const int i = m_pressKeyOf.indexOf(letter);
        if (i >= 0)
            ChooseButton(m_buttons.at(i));
        return;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_4) {
        // The desktop, Computer, the network, the trash, then "More...": no folding here.
        const int n = key - Qt::Key_0;
        if (n == 4) {
            if (OnBtnPlusClick)
                OnBtnPlusClick(this);
            return;
        }
        const ShellFolder::Place places[] = {ShellFolder::Place::Desktop, ShellFolder::Place::Computer,
                                             ShellFolder::Place::Network, ShellFolder::Place::Trash};
        if (OnBtnDriveClick)
            OnBtnDriveClick(ShellFolder::virtualFolderPIDL(places[n]));
    }
}

// Switches to another source, or to none with null. The flag is set even for null, so readSizes
// won't replace that choice with the system client. The old source is disconnected first, so its
// signals no longer reach the panel.
void TFrmPanelDrive::SetVolumeSource(UDisks2Volumes *source)
{
    m_volumeSourceSet = true;
    if (m_udisks)
        disconnect(m_udisks, nullptr, this, nullptr);
    m_udisks = source;
    if (m_udisks)
        connect(m_udisks, &UDisks2Volumes::changed, this, &TFrmPanelDrive::mountsChanged);
}

void TFrmPanelDrive::SetButtonHeight(int value)
{
    FButtonHeight = qMax(16, value);
    if (m_built)
        Populate(true);
}

void TFrmPanelDrive::Expand(QObject *)
{
    // Done before the column is shown, as changes that came while the panel was folded are picked
    // up here.
    Populate(false);
    m_btnArrowFull->show();
    m_btnArrowSimple->hide();
    m_pnlPgScrl->show();
    FOpenMode = true;
    ResizeMe(this);
    // Focus has to be inside the panel for the keys to work and for the focus-out folding to
    // trigger later.
    if (!m_buttons.isEmpty())
        m_buttons.first()->setFocus();
    if (OnDisplayDrives)
        OnDisplayDrives(this);
}

void TFrmPanelDrive::Collapse(QObject *)
{
    // Collapse is also called on a folded panel, for example after a choice, and OnHideDrives
    // should be raised only for a real change from open to folded.
    const bool wasOpen = FOpenMode;
    m_btnArrowSimple->show();
    m_btnArrowFull->hide();
    m_pnlPgScrl->hide();
    FOpenMode = false;
    ResizeMe(this);
    if (wasOpen && OnHideDrives)
        OnHideDrives(this);
}

// Applies FOpenMode to the width and the column's visibility, so the callers set the flag first.
void TFrmPanelDrive::ResizeMe(QObject *)
{
    setFixedWidth(FOpenMode ? FDrivePanelFullWidth : FDrivePanelSimpleWidth);
    m_pnlPgScrl->setVisible(FOpenMode);
}

void TFrmPanelDrive::mountsChanged()
{
    // Only an unfolded panel rebuilds now; a folded one does on its next unfold.
    if (FOpenMode)
        Populate(false);
}

// Labels and arrow hints outlive a rebuild and are translated here one by one. Buttons take their
// texts when created, so they are rebuilt, which also starts new size readings.
void TFrmPanelDrive::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    if (e->type() != QEvent::LanguageChange)
        return;
    // Captions and hints come from the catalogue: a built panel is built again.
    m_lblPhysicals->setText(qbText(QStringLiteral("QBDrivePhysicals")));
    m_lblVirtuals->setText(qbText(QStringLiteral("QBDriveVirtuals")));
    m_lblUser->setText(qbText(QStringLiteral("QBDriveUser")));
    m_lblFTP->setText(qbText(QStringLiteral("QBDriveFTP")));
    m_btnArrowSimple->setToolTip(qbText(QStringLiteral("QBDriveShow")));
    m_btnArrowFull->setToolTip(qbText(QStringLiteral("QBDriveHide")));
    if (m_built)
        Populate(true);
}

bool TFrmPanelDrive::eventFilter(QObject *watched, QEvent *e)
{
    auto *button = qobject_cast<TZKVspTBXButton *>(watched);
    if (button && e->type() == QEvent::FocusOut && FOpenMode) {
        // The panel folds when the focus leaves it (a popup menu of its own excepted).
        QTimer::singleShot(0, this, [this] {
            QWidget *f = QApplication::focusWidget();
            if (FOpenMode && !QApplication::activePopupWidget() && (!f || !isAncestorOf(f)))
                Collapse(this);
        });
    }
    if (button && e->type() == QEvent::ContextMenu) {
        const PIDL pidl = FullPIDLArray.value(button->Tag);
        if (button != m_moreButton && pidl) {
            TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(this, this);
            manager->Clear();
            manager->AddFullPidl(pidl);
            manager->StringToAdd0.clear();
            manager->StringToAdd1.clear();
            manager->StringToAdd2.clear();
            int result = CtxCancelled;
            // The handler refers to a local variable, so it must be removed before this function
            // returns; the manager outlives the call.
            manager->OnShellCtxtMenuReturned = [&result](TShellCtxtMenuManager *m) { result = m->LastResult(); };
            const QPoint at = static_cast<QContextMenuEvent *>(e)->globalPos();
            manager->ShowMenu(at.x(), at.y());
            manager->OnShellCtxtMenuReturned = nullptr;
            if (result == CtxFind && OnSearchInFolder)
                OnSearchInFolder(this, {GetPIDLParsingName(pidl)});
        }
        // Consumed for every button, so FTP buttons and "More..." simply show no menu.
        return true;
    }
    return QFrame::eventFilter(watched, e);
}

// Hit test in the column's own coordinates: mapping to m_panel takes the scroll position into
// account. A folded panel has no hit.
TZKVspTBXButton *TFrmPanelDrive::buttonAt(const QPoint &framePos) const
{
    if (!FOpenMode)
        return nullptr;
    const QPoint p = m_panel->mapFrom(this, framePos);
    for (TZKVspTBXButton *b : m_buttons)
        if (b->geometry().contains(p))
            return b;
    return nullptr;
}

void TFrmPanelDrive::dragEnterEvent(QDragEnterEvent *e)
{
    e->acceptProposedAction();
    dragMoveEvent(e);
}

// Runs for each move and, through dragEnterEvent, on entry. Bold marks the button under the
// pointer, so all are reset first.
void TFrmPanelDrive::dragMoveEvent(QDragMoveEvent *e)
{
    for (TZKVspTBXButton *b : m_buttons) {
        QFont f = b->font();
        f.setBold(false);
        b->setFont(f);
    }
    if (!FOpenMode) {
        // Restarting the timer on every move would put off the unfolding for as long as the
        // pointer moves.
        if (!m_unfoldTimer.isActive())
            m_unfoldTimer.start();
        e->accept();
        return;
    }
    TZKVspTBXButton *b = buttonAt(e->position().toPoint());
    m_dropButton = nullptr;
    if (!b || b == m_moreButton || !FullPIDLArray.value(b->Tag)) {
        e->ignore();
        return;
    }
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    const TIDListArray dragged = DragDataPIDLs(*e->mimeData());
    quint32 effect = 0;
    // The possible effect depends on the target and the dragged items; the first one stands for
    // them all. Data without PIDLs passes an empty one. An effect of zero refuses the drop here.
    QueryDropEffectOnPIDL(e->mimeData(), this, int(dragged.size()), effect, e->position().toPoint(), TShiftState(),
                          FullPIDLArray.value(b->Tag), dragged.isEmpty() ? PIDL() : dragged.first());
    if (effect == 0) {
        e->ignore();
        return;
    }
    m_dropButton = b;
    e->setDropAction(DropActionOfEffect(effect));
    e->accept();
}

void TFrmPanelDrive::dragLeaveEvent(QDragLeaveEvent *)
{
    m_unfoldTimer.stop();
    m_dropButton = nullptr;
}

void TFrmPanelDrive::dropEvent(QDropEvent *e)
{
    m_unfoldTimer.stop();
    // The target is looked up again from the drop position, and the same buttons are refused as
    // during the move. On a folded panel buttonAt gives null, so nothing is dropped.
    TZKVspTBXButton *b = buttonAt(e->position().toPoint());
    m_dropButton = nullptr;
    if (!b || b == m_moreButton || !FullPIDLArray.value(b->Tag))
        return;
    const PIDL target = FullPIDLArray.value(b->Tag);
    const TIDListArray dragged = DragDataPIDLs(*e->mimeData());
    // Items with PIDLs go to OnDropItems, as a move only if the drop action is exactly a move and
    // otherwise as a copy. Other data is passed on whole to OnDropDataNoPIDL.
    if (!dragged.isEmpty()) {
        if (OnDropItems)
            OnDropItems(target, dragged, e->dropAction() == Qt::MoveAction ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
    } else if (OnDropDataNoPIDL) {
        OnDropDataNoPIDL(e->mimeData(), target);
    }
    e->acceptProposedAction();
}

} // namespace qb
