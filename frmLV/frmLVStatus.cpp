// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's feedback: status bars and the disk gauge, folder sizes with their abort panel, info
// tips, the colours of the FTP log and the FTP connections of the drive panel.
#include "frmLV/frmLV.h"

#include "common/MPThreadManagerQB.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "frmLV/QBHintWindow.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVShellModel.h"
#include "platform/TextCatalogue.h"
#include "platform/VolumeDetails.h"
#include "platform/FileSystem.h"

#include <QStyle>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qb
{

namespace
{
// The order of the "%s" marks in each text is a contract with the argument list at its call site.
// fmt fills them strictly from left to right, so a text that swaps two marks shows the two values
// swapped.
const CatalogueTexts frmLVStatusTexts{
    {"QBDiskFreeSpaceByteUnit", "%s (%s) free on %s (%s)"},
    {"QBDiskFreeSpaceShort", "%s free on %s"},
    {"QBDiskFreeSpaceShortest", "%s free"},
    {"QBDiskFreeSpaceByteUnitHint",
     "Displays the free disk space compared to the total disk space\r\nValues between parenthesis are expressed in "
     "bytes"},
    {"QBListStats", "%s items (%s folders, %s files [%s])"},
    {"QBListStatsHint",
     "Displays the number of items contained in the folder, by item types, with the total size of the files"},
    {"QBListStatsSelection", "%s items selected (Files: %s, folders: %s, virtuals: %s) \u2022 %s (%s) in selection"},
    {"QBListStatsSelectionShort", "%s items selected \u2022 %s in selection"},
    {"QBListStatsSelectionCounting",
     "%s items selected (Files: %s, folders: %s, virtuals: %s) \u2022 counting the size in selection..."},
    {"QBListStatsSelectionHint", "%s items selected\r\n\u2022 Files: %s\r\n\u2022 Folders: %s\r\n\u2022 Virtuals: "
                                 "%s\r\n\u2022 %s (%s) in selection"},
    {"QBListNoInfoTip", "There is no infotip for this item"},
    {"QBListFTPLinesNotShown", "listing lines not read: %s (see the FTP log)"},
    {"QBListFTPListingCut", "listing cut: the server sent more than a folder listing may hold"},
    {"QBListFTPListingTruncated", "listing cut short by the server, not the whole folder: %s"},
};

// Fills each "%s" of a catalogue text in turn.
QString fmt(const QString &pattern, const QStringList &args)
{
    // One pass over the pattern: an inserted value is not scanned again, so a name that itself
    // holds "%s" comes out as it is. With "%s free on %s" and {"2 GB", "8 GB"} the result is "2 GB
    // free on 8 GB". A mark beyond the end of args becomes an empty string, surplus args are
    // ignored, and a "%" without an "s" after it is copied.
    QString out;
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            out += args.value(next++);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

QString num(qint64 n)
{
    return QString::number(n);
}

// Both in pixels. The first caps the width at which the tip's text is measured, the second keeps
// the tip clear of the mouse pointer.
constexpr int InfoTipMaxWidth = 500;
constexpr int TipCursorOffset = 15;
} // namespace

// ---- Status bars ----

void TFrame2::AdjustStatusBarsHeight()
{
    // The height is fixed from the size hints of both bars, so it has to be worked out again after
    // a text changes; the functions that set the status labels end with this call.
    pnlStatusBars->setFixedHeight(SpTBXStatusBar1->sizeHint().height() + SpTBXStatusBar2->sizeHint().height());
}

void TFrame2::UpdateDiskSpaceStatus()
{
    if (FSearchMode) {
        pbDiskGauge->hide();
        return;
    }
    const QString path = m_controler ? m_controler->Path() : QString();
    // Only a real absolute path has a volume to ask. Emptying m_diskSpaceReading matters here: if
    // it kept its mount point, coming back to that volume would count as still being read and no
    // new reading would start.
    if (path.isEmpty() || !path.startsWith(u'/') || ReturnIsPathVirtual()) {
        m_diskSpaceAnswers.forget();
        m_diskSpaceReading.clear();
        showDiskSpace(nullptr);
        return;
    }
    // The free space is read on a worker; the gauge shows the last answer meanwhile. A volume
    // still being read is not asked again: one that does not answer holds a single thread.
    const QString mountPoint = mountPointOf(path);
    if (mountPoint == m_diskSpaceReading)
        return;
    m_diskSpaceReading = mountPoint;
    // The ticket ties an answer to its question. If the pane goes from volume A to volume B while
    // A is still being read, A's late answer carries an old ticket and is dropped instead of being
    // shown as B's space.
    const quint64 ticket = m_diskSpaceAnswers.ask();
    // The first function runs on the worker and works on its own copy of the mount point, so it
    // touches no member of the pane. The second one uses the pane's members and widgets and
    // belongs to the GUI side.
    runOffGui(
        this,
        [mountPoint] {
            VolumeDetails volume;
            return readVolumeDetails(mountPoint, volume) ? std::optional<VolumeDetails>(volume) : std::nullopt;
        },
        [this, ticket](std::optional<VolumeDetails> volume) {
            // This test comes before m_diskSpaceReading is cleared: an outdated answer must not
            // remove the mark of the newer reading that is still under way.
            if (!m_diskSpaceAnswers.isLatest(ticket))
                return;
            m_diskSpaceReading.clear();
            showDiskSpace(volume ? &*volume : nullptr);
        });
}

// A null Volume means there is nothing to tell (a virtual place, or a volume that could not be
// read): label and tip are emptied and the gauge is hidden. The pointer is used during the call
// only, which lets the caller pass the address of a local value.
void TFrame2::showDiskSpace(const VolumeDetails *Volume)
{
    if (!Volume) {
        stbLbl1->setText(QString());
        stbLbl1->setToolTip(QString());
        pbDiskGauge->hide();
    } else {
        const qint64 freeAvail = Volume->freeBytesAvailable;
        const qint64 total = Volume->totalBytes;
        const QString caption =
            fmt(qbText(QStringLiteral("QBDiskFreeSpaceByteUnit")),
                {FormatByteSize(5, double(freeAvail)), FormatByteSize(0, double(freeAvail)),
                 FormatByteSize(5, double(total)), FormatByteSize(0, double(total))});
        // The text has to be set before its shorter forms, because setShorterTexts notes the
        // label's current text as the one they stand for.
        stbLbl1->setText(caption);
        stbLbl1->setShorterTexts({fmt(qbText(QStringLiteral("QBDiskFreeSpaceShort")),
                                      {FormatByteSize(5, double(freeAvail)), FormatByteSize(5, double(total))}),
                                  fmt(qbText(QStringLiteral("QBDiskFreeSpaceShortest")), {FormatByteSize(5, double(freeAvail))})});
        pbDiskGauge->Minimum = 0;
        // The gauge counts in units of 1024 * 1024 bytes and shows the used part, not the free
        // one. A volume of 102400 such units with 25600 free gets Position 76800, which is painted
        // as 75%.
        pbDiskGauge->Maximum = total / 1024 / 1024;
        pbDiskGauge->Position = (total - freeAvail) / 1024 / 1024;
        stbLbl1->setToolTip(caption + QStringLiteral("\n") + qbText(QStringLiteral("QBDiskFreeSpaceByteUnitHint")));
        pbDiskGauge->show();
        pbDiskGauge->update();
    }
    AdjustStatusBarsHeight();
}

void TFrame2::UpdateFolderStats()
{
    // Nothing is written in search mode or while a folder is awaited, so the text already in the
    // bar stays.
    if (FSearchMode || !m_controler || !m_awaitedFolder.isNull())
        return; // the pane says what it waits for
    // The ".." row is a row of the list but not an item of the folder. With "..", two folders and
    // three files Count() is 6 and the bar says 5 items.
    qint64 items = m_controler->Count();
    if (items > 0 && m_controler->ItemIsUpDirDotDot(0))
        --items;
    QString caption = fmt(qbText(QStringLiteral("QBListStats")),
                          {num(items), num(m_controler->NbrOfFolders()), num(m_controler->NbrOfFiles()),
                           FormatByteSize(5, double(m_controler->TotFileSize()))});
    // A server whose listing holds lines that became no item: the folder holds more than shown.
    if (const qsizetype notShown = m_controler->FTPListingLinesNotShown())
        caption += QStringLiteral(" \u2022 ") + fmt(qbText(QStringLiteral("QBListFTPLinesNotShown")), {num(notShown)});
    // Two causes of a cut listing share one flag. A non-empty FTPListingTruncatedBy means the
    // server ended it, and its text is quoted; an empty one selects the text about the size limit
    // for a listing.
    if (m_controler->FTPListingCut()) {
        const QString truncatedBy = m_controler->FTPListingTruncatedBy();
        caption += QStringLiteral(" \u2022 ") + (truncatedBy.isEmpty()
                                                     ? qbText(QStringLiteral("QBListFTPListingCut"))
                                                     : fmt(qbText(QStringLiteral("QBListFTPListingTruncated")), {truncatedBy}));
    }
    // What is worth knowing of the archive shown, though nothing is wrong with it.
    if (const auto *archive = dynamic_cast<const TNonFSFolderList *>(m_controler->ModelInUse());
        archive && !archive->LastOpenNote.isEmpty())
        caption += QStringLiteral(" \u2022 ") + archive->LastOpenNote;
    if (!m_placeNotOpened.isEmpty())
        caption = m_placeNotOpened + QStringLiteral(" \u2022 ") + caption;
    stbLbl0->setText(caption);
    stbLbl0->setToolTip(caption + QStringLiteral("\n") + qbText(QStringLiteral("QBListStatsHint")));
    AdjustStatusBarsHeight();
}

void TFrame2::SetAppHintToSelectionState()
{
    if (!m_controler)
        return;
    qint64 shellItems = 0, files = 0, folders = 0, virtuals = 0, sizeFiles = 0, sizeFolders = 0;
    m_controler->ReturnSelectionStats(shellItems, files, folders, virtuals, sizeFiles, sizeFolders);
    // Files whose size the list does not know are read on a worker; until every one is in, the
    // bar says it is counting rather than show a total that is too small.
    if (m_selectionSizesFolder != FPath) {
        // Both collections belong to one folder. They are dropped together when the pane shows
        // another one, so that paths still marked as being read there do not linger here.
        m_selectionSizesFolder = FPath;
        m_selectionSizes.clear();
        m_selectionSizesReading.clear();
    }
    bool counting = false;
    QStringList toRead;
    for (const QString &path : std::as_const(m_controler->ModelInUse()->SelectedFilesOfUnknownSize)) {
        const auto known = m_selectionSizes.constFind(path);
        if (known != m_selectionSizes.constEnd()) {
            // A size of -1 records that the file was asked about and has none to give. It adds 0
            // to the total, and because it is a known answer it does not keep the bar counting.
            sizeFiles += std::max<qint64>(*known, 0);
            continue;
        }
        counting = true;
        // This function runs again for each change of the selection, so a path already handed to a
        // worker is not handed out a second time.
        if (!m_selectionSizesReading.contains(path) && path.startsWith(u'/'))
            toRead << path;
        else if (!path.startsWith(u'/'))
            m_selectionSizes.insert(path, -1); // nothing on this system to ask: it has no size
    }
    const QString caption =
        counting ? fmt(qbText(QStringLiteral("QBListStatsSelectionCounting")),
                       {num(shellItems), num(files), num(folders), num(virtuals)})
                 : fmt(qbText(QStringLiteral("QBListStatsSelection")),
                       {num(shellItems), num(files), num(folders), num(virtuals),
                        FormatByteSize(5, double(sizeFiles + sizeFolders)),
                        FormatByteSize(0, double(sizeFiles + sizeFolders))});
    if (!toRead.isEmpty())
        readSelectionSizes(toRead);
    stbLbl2->setText(caption);
    // Shorter forms are given only with a finished total. While counting, the label may still hold
    // those of an earlier caption, but shownText ignores them because they were noted for a
    // different text.
    if (!counting)
        stbLbl2->setShorterTexts({fmt(qbText(QStringLiteral("QBListStatsSelectionShort")),
                                      {num(shellItems), FormatByteSize(5, double(sizeFiles + sizeFolders))})});
    stbLbl2->setToolTip(caption);
    AdjustStatusBarsHeight();
}

void TFrame2::readSelectionSizes(const QStringList &paths)
{
    // The paths are marked before the worker starts, so a call of SetAppHintToSelectionState that
    // comes in before the answer finds them and does not ask again.
    for (const QString &path : paths)
        m_selectionSizesReading.insert(path);
    runOffGui(
        this,
        [paths] {
            QHash<QString, qint64> sizes;
            for (const QString &path : paths) {
                WIN32_FIND_DATAW fd;
                // Each path gets an entry, with -1 for a directory or a file that cannot be read.
                // A path left out would stay in m_selectionSizesReading and the bar would go on
                // counting for it.
                sizes.insert(path, findDataOfPath(path, fd) && !fd.isDirectory() ? fd.fileSize() : -1);
            }
            return sizes;
        },
        [this, folder = FPath](const QHash<QString, qint64> &sizes) {
            // The folder was captured when the reading began, and is compared with the folder the
            // cached sizes now belong to.
            if (folder != m_selectionSizesFolder)
                return; // the pane moved on meanwhile
            for (auto it = sizes.constBegin(); it != sizes.constEnd(); ++it) {
                m_selectionSizes.insert(it.key(), it.value());
                m_selectionSizesReading.remove(it.key());
            }
            // The caption is built again from the selection as it is now, which may differ from
            // the one that started the reading. This does not go round in circles: the paths just
            // answered are found in m_selectionSizes and are not read again.
            SetAppHintToSelectionState();
        });
}

QColor TFrame2::GaugeColor(int Percent)
{
    // Runs from green to red as the volume fills: 0 gives (0, 200, 0), 50 gives (100, 100, 0) and
    // 100 gives (200, 0, 0). The arithmetic is meant for 0 to 100; above that the green part wraps
    // round through the modulo and the colour turns greenish again.
    const quint8 p = quint8(Percent);
    return QColor((2 * p) % 256, (200 - 2 * p + 256) % 256, 0);
}

int TFrame2::GaugePercent(qint64 Minimum, qint64 Maximum, qint64 &Position)
{
    // Position is changed for the caller too: it is brought into the range first, and TDiskGauge
    // passes its own member, so the corrected value stays there. The qMax keeps the bounds in
    // order when Maximum is below Minimum. The division rounds down, so 999 of 1000 is 99. An
    // empty range gives 0 and avoids a division by zero.
    Position = qBound(Minimum, Position, qMax(Minimum, Maximum));
    if (Minimum < Maximum && Minimum < Position)
        return int(Position * 100 / (Maximum - Minimum));
    return 0;
}

TDiskGauge::TDiskGauge(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TDiskGauge::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 3, fontMetrics().height() + 4};
}

void TDiskGauge::paintEvent(QPaintEvent *)
{
    // The percentage is worked out at each paint from the three public values. Setting them does
    // not repaint by itself, hence the update() in showDiskSpace.
    const int p = TFrame2::GaugePercent(Minimum, Maximum, Position);
    QPainter painter(this);
    painter.setFont(QApplication::font());
    // With a one pixel pen drawRect covers one pixel more than the rectangle's width and height.
    // Without this correction the right and bottom borders would fall outside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(r);
    // At 0 the filled part is left out altogether, as its outline alone would leave a mark at the
    // left edge.
    if (p > 0) {
        QRect filled = r;
        filled.setRight(r.left() + p * r.width() / 100);
        painter.setBrush(TFrame2::GaugeColor(p));
        painter.drawRect(filled);
    }
    m_caption = QString::number(p) + QStringLiteral("%");
    painter.setPen(Qt::black);
    painter.drawText(r, Qt::AlignCenter, m_caption);
}

QSize TStatusLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout make the label narrower than its text. A long caption
    // therefore does not force the window wide; shownText fits it into what room there is.
    return {0, QLabel::minimumSizeHint().height()};
}

void TStatusLabel::setShorterTexts(const QStringList &texts)
{
    m_shorterTexts = texts;
    // The forms are valid only for the text the label has at this moment. After a later setText
    // with another caption they no longer match and are passed over until new ones are given.
    m_shorterTextsOf = text();
    update();
}

QString TStatusLabel::shownText() const
{
    const int room = contentsRect().width();
    const QFontMetrics metrics = fontMetrics();
    QString shown = text();
    // The list must run from longer to shorter, since the loop takes the first form that fits.
    // With 200 pixels of room, a caption of 320 and forms of 240 and 90, it passes the first two
    // and shows the third. If even the last is too wide, it is the one cut with an ellipsis.
    if (m_shorterTextsOf == shown)
        for (const QString &shorter : m_shorterTexts) {
            if (metrics.horizontalAdvance(shown) <= room)
                break;
            shown = shorter;
        }
    return metrics.elidedText(shown, Qt::ElideRight, room);
}

void TStatusLabel::paintEvent(QPaintEvent *)
{
    // The label paints itself so that text() keeps the full caption while a shorter one is on
    // view. The alignment is passed without a mnemonic flag, so an "&" in a name is drawn as a
    // plain character.
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void TDiskGauge::mouseReleaseEvent(QMouseEvent *e)
{
    // A click counts on release and only inside the gauge, so pressing the button and dragging
    // away cancels it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(e);
}

// ---- FTP log and connections ----

QColor TFrame2::FTPLogLineColor(const QString &Line, const QColor &SkinText)
{
    if (Line.isEmpty())
        return {};
    // For a "<" line the colour depends on the first digit of the reply code, which stands after
    // the first " : ", or at index 2 without one. "< 12:00:01 : 550 Failed" finds "5" and is red,
    // "< 226 Done" finds "2" and is green. FTP replies starting with 4 or 5 report failure. A line
    // too short to hold a code counts as green.
    if (Line[0] == u'<') {
        const int sep = Line.indexOf(QStringLiteral(" : "));
        const int at = sep >= 0 ? sep + 3 : 2;
        const QChar code = at < Line.size() ? Line[at] : QChar();
        return code == u'4' || code == u'5' ? QColor(Qt::red) : QColor(Qt::darkGreen);
    }
    if (Line[0] == u'>')
        return SkinText;
    return {};
}

namespace
{

// `c` moved towards white on a dark background (black on a light one) until it reads as text
// does (4.5:1): the reply colours are made for a light list.
QColor readableOn(QColor c, const QColor &back)
{
    // At a luminance of about 0.18 black and white contrast equally with the background, at
    // slightly over 4.5:1, so the chosen target can reach the ratio on either side. Each step
    // covers a quarter of the distance left, which keeps as much of the hue as possible; ten steps
    // leave about 6% of it and bound the loop.
    const QColor target = RelativeLuminance(back) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 0; step < 10 && ContrastRatio(c, back) < 4.5; ++step)
        c = QColor::fromRgbF(c.redF() + (target.redF() - c.redF()) * 0.25, c.greenF() + (target.greenF() - c.greenF()) * 0.25,
                             c.blueF() + (target.blueF() - c.blueF()) * 0.25);
    return c;
}

} // namespace

qsizetype TFrame2::ftpLogRowsThatStay(const QStringList &shown, const QStringList &log)
{
    // Looks for the longest tail of the shown rows that is also the head of the log, by dropping
    // rows from the top one at a time. Shown A B C D and log C D E give 2: C and D can stay.
    // Comparing the whole tail matters because the same line may occur more than once. With an
    // empty log the size test skips each round, so first() is not reached. 0 means nothing in
    // common.
    for (qsizetype gone = 0; gone < shown.size(); ++gone) {
        const qsizetype stay = shown.size() - gone;
        if (stay > log.size() || shown.at(gone) != log.first())
            continue;
        if (std::equal(shown.cbegin() + gone, shown.cend(), log.cbegin()))
            return stay;
    }
    return 0;
}

void TFrame2::applyFTPLogColours(int from)
{
    const QColor skinText = GetSkinRoleQColor(0);
    // The background is read from the list at each call, as the contrast correction depends on it;
    // a palette change therefore calls for a new run over the rows.
    const QColor back = spTBXlbFTPLog->palette().color(QPalette::Active, QPalette::Base);
    for (int i = from; i < spTBXlbFTPLog->count(); ++i) {
        QListWidgetItem *item = spTBXlbFTPLog->item(i);
        const QColor c = FTPLogLineColor(item->text(), skinText);
        // An invalid QVariant takes away the row's own colour, and the list's normal text colour
        // applies again.
        item->setData(Qt::ForegroundRole, c.isValid() ? QVariant(readableOn(c, back)) : QVariant());
    }
}

void TFrame2::FTPConnectionChange(const QString &FTPName, int Index, bool Connect)
{
    if (Connect)
        companions()->FTPListInsert(Index, FTPName);
    else
        companions()->FTPListDelete(Index, FTPName);
}

// ---- Folder sizes ----

void TFrame2::frmLVSyncsManager1Resize()
{
    if (!PanelInfoSizeDir)
        return;
    const QSize list = frmLVSyncsManager1->size();
    PanelInfoSizeDir->move((list.width() - PanelInfoSizeDir->width()) / 2,
                           (list.height() - PanelInfoSizeDir->height()) / 2);
}

bool TFrame2::IsCalculatingDirSize() const
{
    // The panel's visibility is itself the state of the calculation: showing it starts the walk
    // and hiding it ends it. In Qt a widget is also not visible while one of its parents is
    // hidden, so hiding the pane stops the walk at the next step.
    return PanelInfoSizeDir->isVisible();
}

void TFrame2::CalcDirSize(bool AllFolders)
{
    if (!m_controler || IsCalculatingDirSize())
        return;
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    if (!AllFolders && (focused < 0 || !m_controler->ItemExist(focused)))
        return;
    // Outside the report view there is no calculation and the call only toggles the selection. The
    // same goes for a focused item that is no folder or is already selected.
    if (ViewMode() != vmReport ||
        (!AllFolders && (!m_controler->ItemFolder(focused) || m_controler->GetItemSelected(focused)))) {
        toggleSelection(focused);
        return;
    }
    if (!m_controler->ModelInUse()->CanCalcDirSize() || (!AllFolders && m_controler->ItemIsUpDirDotDot(focused)))
        return;
    frmLVSyncsManager1Resize();
    // The panel must be visible before calcDirSizeNext runs, which otherwise would take the
    // calculation as stopped. It takes the focus so that losing it can serve as the signal to
    // abort.
    PanelInfoSizeDir->show();
    PanelInfoSizeDir->raise();
    PanelInfoSizeDir->setFocus();
    m_dirSizeAll = AllFolders;
    m_dirSizeQueue.clear();
    // For a single folder the range is just the focused row. For all folders each row is queued,
    // and calcDirSizeNext skips those that have no size to compute.
    const int last = AllFolders ? m_controler->Count() - 1 : focused;
    for (int i = AllFolders ? 0 : focused; i <= last; ++i)
        m_dirSizeQueue.append(i);
    m_dirSizeLast = last;
    m_dirSizeCurrent = -1;
    calcDirSizeNext();
}

void TFrame2::calcDirSizeNext()
{
    // One folder at a time on the model's worker; the GUI loop keeps turning in between, so a
    // click outside the panel or Tab stops the walk at the folder being computed.
    while (!m_dirSizeQueue.isEmpty() && IsCalculatingDirSize()) {
        const int i = m_dirSizeQueue.takeFirst();
        // Rows are checked when their turn comes, not when queued, because the list may have
        // changed while earlier folders were being computed.
        if (!m_controler->ItemExist(i) || !m_controler->ItemFolder(i) || !m_controler->ItemIsWinFS(i) ||
            m_controler->ItemIsUpDirDotDot(i))
            continue;
        const QRect row = frmLVSyncsManager1->GetDisplayRect(i);
        const QAbstractItemView *view = frmLVSyncsManager1->CurrentListView();
        const int clientHeight = view ? view->viewport()->height() : 0;
        if (row.top() < 0 || row.bottom() > clientHeight)
            frmLVSyncsManager1->MakeVisible(i, false);
        // The row is noted before the model is asked, since dirSizeStepDone discards a result
        // while no row is noted. If the model does not take the job, no result will follow, so the
        // walk is ended here.
        m_dirSizeCurrent = i;
        if (!m_controler->DirSize(i))
            break;
        return; // dirSizeStepDone continues
    }
    finishCalcDirSize();
}

void TFrame2::dirSizeStepDone(const PIDL &, qint64, bool complete)
{
    if (m_dirSizeCurrent < 0)
        return;
    // The mark is cleared before anything else happens, so a further result that arrives with no
    // folder running is ignored by the test above.
    const int done = std::exchange(m_dirSizeCurrent, -1);
    frmLVSyncsManager1->RepaintItem(done);
    m_dirSizeLast = done;
    // An incomplete result means the computation was aborted. A complete one can also arrive after
    // the panel was hidden, and ends the walk just the same.
    if (!complete || !IsCalculatingDirSize()) {
        finishCalcDirSize();
        return;
    }
    calcDirSizeNext();
}

void TFrame2::finishCalcDirSize()
{
    // Emptied first, because PanelInfoSizeDirExit below calls back into this function when it
    // finds rows left in the queue and none being computed.
    m_dirSizeQueue.clear();
    m_dirSizeCurrent = -1;
    if (!m_controler)
        return;
    // For a single folder the selection toggle that CalcDirSize put off is done now, also after an
    // abort.
    if (!m_dirSizeAll) {
        const int focused = frmLVSyncsManager1->FocusedItemIndex();
        if (focused >= 0 && m_controler->ItemExist(focused))
            toggleSelection(focused);
    }
    if (m_dirSizeLast >= 0 && m_dirSizeLast < m_controler->Count()) {
        setFocusedItemQuietly(m_dirSizeLast);
        frmLVSyncsManager1->MakeVisible(m_dirSizeLast, false);
    }
    frmLVSyncsManager1->RepaintAll();
    PanelInfoSizeDirExit();
    focusListIfShowing();
    // Sorting moves rows, so it has to wait until the walk is over and the focus is set: the queue
    // and m_dirSizeLast hold row numbers, not items.
    if (m_controler->ColumnIsSize(columntosort))
        SortList(columntosort, SortOrderAsc, true);
    UpdateFolderStats();
    SetAppHintToSelectionState();
}

void TFrame2::PanelInfoSizeDirExit()
{
    if (m_controler)
        m_controler->AbortCalcDirSize();
    // Read before hide(), after which it would be false in each case and the rest of the queue
    // would not be wound up.
    const bool wasShown = PanelInfoSizeDir->isVisible();
    PanelInfoSizeDir->hide();
    // The size being computed arrives as an incomplete result; finish at once when none runs.
    if (wasShown && m_dirSizeCurrent < 0 && !m_dirSizeQueue.isEmpty())
        finishCalcDirSize();
}

bool TFrame2::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == spTBXlbFTPLog && e->type() == QEvent::PaletteChange)
        applyFTPLogColours(); // a new skin: the reply colours are chosen again for its background
    // While sizes are computed, losing the focus or pressing Tab ends the walk. Tab is swallowed
    // so that it only stops the calculation and does not move the focus as well.
    if (watched == PanelInfoSizeDir && IsCalculatingDirSize()) {
        if (e->type() == QEvent::FocusOut)
            PanelInfoSizeDirExit();
        else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab) {
            PanelInfoSizeDirExit();
            return true;
        }
    }
    // A click elsewhere stops the walk but is passed on, so it still does what it would do
    // otherwise.
    if (e->type() == QEvent::MouseButtonPress && IsCalculatingDirSize() && watched != PanelInfoSizeDir)
        PanelInfoSizeDirExit();
    return QFrame::eventFilter(watched, e);
}

// ---- Info tips ----

void TFrame2::HideInfoTip()
{
    if (TQBHintWindow *tip = existingHintWindow(); tip && tip->isVisible())
        tip->Hide();
}

TQBHintWindow *TFrame2::existingHintWindow() const
{
    return ExistingHintWindow();
}

QPoint TFrame2::PlaceInfoTip(QPoint Anchor, int W, const QRect &ListScreenRect, int DesktopRight)
{
    // The order of the three steps decides which rule wins, the desktop edge last. With a list
    // from x 100 to 299, a tip 300 wide and an anchor at 300, the first step gives -1 and the
    // second 100, because the list is narrower than the tip. With the desktop ending at 350 the
    // third moves it to 50.
    if (Anchor.x() + W > ListScreenRect.right())
        Anchor.setX(ListScreenRect.right() - W);
    if (ListScreenRect.width() < W)
        Anchor.setX(ListScreenRect.left());
    if (Anchor.x() + W > DesktopRight)
        Anchor.setX(DesktopRight - W);
    return Anchor;
}

QPoint TFrame2::GetInfoTipPosition(int ItemIndex, const QRect &TipRect, bool AtCursorPos) const
{
    const int count = m_controler ? m_controler->Count() : 0;
    if (ItemIndex < 0 || ItemIndex >= count)
        return frmLVSyncsManager1->mapToGlobal(QPoint(0, 0));
    QPoint at;
    const QRect item = frmLVSyncsManager1->GetDisplayRect(ItemIndex);
    // For a tip at the mouse in report view only x follows the pointer; y stays at the lower edge
    // of the row, so the tip does not cover the row it describes. Other views take both from the
    // pointer. A tip called up by the keyboard sits under the item.
    if (AtCursorPos) {
        const QPoint cursor = QCursor::pos();
        at.setX(cursor.x() + TipCursorOffset);
        at.setY(ViewMode() == vmReport ? frmLVSyncsManager1->ClientToScreen(item.bottomLeft()).y()
                                       : cursor.y() + TipCursorOffset);
    } else {
        at = frmLVSyncsManager1->ClientToScreen(item.bottomLeft());
    }
    QRect list;
    if (const QAbstractItemView *view = frmLVSyncsManager1->CurrentListView())
        list = QRect(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
    else
        list = QRect(frmLVSyncsManager1->mapToGlobal(QPoint(0, 0)), frmLVSyncsManager1->size());
    const QScreen *screen = frmLVSyncsManager1->screen();
    // The virtual geometry spans all monitors of the desktop, so a tip may reach over to the next
    // monitor and is held back only at the outer right edge.
    const int desktopRight = screen ? screen->virtualGeometry().right() : list.right();
    return PlaceInfoTip(at, TipRect.width(), list, desktopRight);
}

void TFrame2::DisplayItemInfoTip(int ItemIndex, bool AtCursorPos)
{
    if (!m_controler || ListviewIsScrolling || !m_controler->ItemExist(ItemIndex))
        return;
    TQBHintWindow *shown = existingHintWindow();
    if (shown && shown->isVisible() && shown->Tag == ItemIndex)
        return;
    qint64 shellItems = 0, files = 0, folders = 0, virtuals = 0, sizeFiles = 0, sizeFolders = 0;
    m_controler->ReturnSelectionStats(shellItems, files, folders, virtuals, sizeFiles, sizeFolders);

    const bool isFolder = m_controler->ItemFolder(ItemIndex);
    const TThumbRequestFormats *thumb = m_controler->ItemThumb(ItemIndex);
    bool showThumb = false;
    // Where the view itself shows no thumbnails, one is requested for a file that has none yet.
    // Its picture can arrive after the tip is up, and WMCommonThreadCallback then puts it in.
    if (ThumbnailInInfotip) {
        if (!FViewStyleWithThumb && !isFolder && !(thumb && thumb->HasBitmap()))
            showThumb = m_controler->GenerateThumbnails(ItemIndex, false);
        else
            showThumb = !FViewStyleWithThumb && thumb && !m_controler->ItemThumbIsForViewOnly(ItemIndex);
    }
    QString text = m_controler->GetNodeHintText(ItemIndex);
    // With a selection the tip has statistics in its header, so a missing item text is replaced by
    // a notice rather than dropping the whole tip.
    if (text.isEmpty() && !showThumb && shellItems > 0)
        text = qbText(QStringLiteral("QBListNoInfoTip"));
    // A thumbnail alone is enough for a file but not for a folder. Otherwise the tip is hidden,
    // since it may still be showing the item before.
    if (text.isEmpty() && !(showThumb && !isFolder)) {
        HideInfoTip();
        return;
    }
    TQBHintWindow *tip = SharedHintWindow();
    tip->setPalette(QApplication::palette("QToolTip"));
    // The row number kept here is how InfoTipTrackMouse and WMCommonThreadCallback know which item
    // the shared window describes.
    tip->Tag = ItemIndex;
    // Set at every show: a tip shown by the keyboard must not follow the mouse afterwards.
    tip->FollowMouse = AtCursorPos;
    tip->Header = shellItems > 0 ? fmt(qbText(QStringLiteral("QBListStatsSelectionHint")),
                                       {num(shellItems), num(files), num(folders), num(virtuals),
                                        FormatByteSize(5, double(sizeFiles + sizeFolders)),
                                        FormatByteSize(0, double(sizeFiles + sizeFolders))})
                                 : QString();
    tip->UpdateBitmap(nullptr);
    QRect r = tip->CalcHintRect(InfoTipMaxWidth, text);
    r.moveTo(0, 0);
    r.moveTo(GetInfoTipPosition(ItemIndex, r, AtCursorPos));
    tip->ActivateHint(r, text);
    if (!FViewStyleWithThumb && showThumb && !m_controler->ItemThumbIsForViewOnly(ItemIndex))
        tip->UpdateBitmap(m_controler->ItemThumb(ItemIndex));
    tip->Tag = ItemIndex;
    tip->show();
}

void TFrame2::InfoTipTrackMouse(int X, int Y)
{
    TQBHintWindow *tip = existingHintWindow();
    if (!tip || !tip->isVisible())
        return;
    const int under = frmLVSyncsManager1->GetItemAt(X, Y);
    // Moving onto another item closes the tip in either mode. Over empty space only a tip that
    // follows the mouse closes; one opened by the keyboard stays.
    if (under >= 0 && under != tip->Tag) {
        tip->Hide();
        return;
    }
    if (!tip->FollowMouse)
        return;
    if (under < 0) {
        tip->Hide();
        return;
    }
    tip->move(GetInfoTipPosition(under, tip->geometry(), true));
}

void TFrame2::WMCommonThreadCallback(TWMThreadRequest &Msg)
{
    // The pane releases the request once on every path, handled or not.
    TThreadRequestReleaser release(Msg.Request);
    if (!m_controler || !Msg.Request)
        return;
    // The controller handles the request first, as the picture for the tip is read back from the
    // item's thumbnail afterwards.
    m_controler->WMCommonThreadCallback(Msg);
    TQBHintWindow *tip = existingHintWindow();
    if (!tip || !tip->isVisible() || FViewStyleWithThumb || !dynamic_cast<TThumbnailThreadRequest *>(Msg.Request))
        return;
    // The request's item is only compared, never read: the record may be gone.
    const int index = tip->Tag;
    if (index >= 0 && m_controler->ItemExist(index) && m_controler->GetItemFSItem(index) == Msg.Request->Item &&
        !m_controler->ItemThumbIsForViewOnly(index))
        tip->UpdateBitmap(m_controler->ItemThumb(index));
}

} // namespace qb
