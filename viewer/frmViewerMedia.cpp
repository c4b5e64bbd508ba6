// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame's media side: playing a medium through the engines in the order of the
// settings (the next engine when one gives up) and the media keys; and the viewer's settings,
// those of its player among them.
#include "viewer/frmViewer.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "platform/FontFamilies.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/QBPlayListsMngr.h"
#include "viewer/QBATBinHex.h"
#include "viewer/QBATViewer.h"
#include "viewer/ViewerShellHook.h"
#include "viewer/frmDSci.h"
#include "viewer/frmBeatDrop.h"
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmViewerIni.h"
#include "viewer/ExifTool/ExifTool.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBrowser>
#include <QStackedWidget>

namespace qb {

void TFrmViewer::TBXItModeMMClick()
{
    if (ViewerLists().image.contains(FExtension, Qt::CaseInsensitive)) {
        if (ShowImage())
            endMode(vQBmodeImage);
        return;
    }
    if (PlayMedia())
        endMode(vQBmodeVideo);
}

bool TFrmViewer::PlayMedia()
{
    btnFindDoneClick();
    CloseAllViews();
    TQBPlaylistManager &pm = GetPlaylistManager();
    if (ViewerIni) {
        QVector<int> order;
        for (const QChar c : ViewerIni->ViMMFrameworkOrder)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('2') && !order.contains(c.digitValue()))
                order << c.digitValue();
        if (!order.isEmpty())
            FMMFrmwrkOrder = order;
    }
    FMMFrmwrkUsed = std::clamp(FMMFrmwrkUsed, 0, int(FMMFrmwrkOrder.size()) - 1);
    mediaPlayer()->OnMediaError = [this] { MMPlayerMediaError(); };
    mediaPlayer()->OnMediaEnded = [this] { TBXItNextClick(); };
    mediaPlayer()->MMNeedNextFile = [this] { TBXItNextClick(); };
    mediaPlayer()->MMNeedPrevFile = [this] { TBXItPrevClick(); };
    mediaPlayer()->OwnerForm = window();
    mediaPlayer()->setBeatDropPath(DefaultVisualiserPath());
    mediaPlayer()->setJobHandle(FJobHandle);
    mediaPlayer()->MMFramework = TMMSelection(FMMFrmwrkOrder[FMMFrmwrkUsed]);
    // A video recorded turned (a phone's portrait clip) is shown upright by libVLC only.
    FillInfoPane(true);
    if (videoIsTurned())
        mediaPlayer()->MMFramework = mmselVLC;
    PQBPlaylistItem item = pm.GetPlayListItem(FCurrentIdxFromList);
    bool opened = item && mediaPlayer()->Open(item);
    while (!opened && item && FMMFrmwrkUsed < FMMFrmwrkOrder.size() - 1) {
        ++FMMFrmwrkUsed;
        mediaPlayer()->MMFramework = TMMSelection(FMMFrmwrkOrder[FMMFrmwrkUsed]);
        opened = mediaPlayer()->Open(item);
    }
    if (opened) {
        SpPnlViewers->setCurrentWidget(frmMMPlayer1);
        FCurrentMode = vQBmodeVideo;
        return true;
    }
    // Told also when this is a retry after an engine gave up on the medium while playing.
    if (FShowMMError || FMMFrmwrkUsed > 0)
        tellMediumUnplayable();
    TBXItModeBinaireClick();
    return false;
}

bool TFrmViewer::videoIsTurned()
{
    TExifToolStayOpen &et = GetExifToolStayOpen();
    if (et.CurrentFilename() != FLongFilePath)
        return false;
    const TDescValNum rotation = et.GetExifInfoRecord(QStringLiteral("Video"), QStringLiteral("Rotation"));
    const QString value = (rotation.HasNumericValue ? rotation.NumericValue : rotation.Value).trimmed();
    return rotation.Exists && !value.isEmpty() && value != QLatin1String("0");
}

void TFrmViewer::tellMediumUnplayable()
{
    QString text = qbText(QStringLiteral("QBViewMMErrPlayingCaption"));
    text.replace(text.indexOf(QLatin1String("%s")), 2, displayFileName(FLongFileName));
    if (const int at = int(text.indexOf(QLatin1String("%s"))); at >= 0)
        text.replace(at, 2, mediaPlayer()->LastError);
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::restoreOverrideCursor();
    ShowInfoOrErrorDlgTitled(text, qbText(QStringLiteral("QBViewMMErrPlayingTitle")), true);
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

// A playback error after the open: the next engine in the order gets the medium, else the bytes show.
void TFrmViewer::MMPlayerMediaError()
{
    if (FMMFrmwrkUsed < FMMFrmwrkOrder.size() - 1) {
        mediaPlayer()->Close(false);
        ++FMMFrmwrkUsed;
        // Dropped when the user has left the player before it runs.
        const quint64 epoch = FMediaViewEpoch;
        QMetaObject::invokeMethod(
            this,
            [this, epoch] {
                if (epoch == FMediaViewEpoch)
                    WMRetryMultimedia();
            },
            Qt::QueuedConnection);
        return;
    }
    if (IsMediaURL(FLongFilePath)) {
        QString text = qbText(QStringLiteral("QBViewMMFileErrorCaption"));
        text.replace(QLatin1String("%s"), FLongFileName);
        ShowInfoOrErrorDlgTitled(text, qbText(QStringLiteral("QBViewMMFileErrorTitle")), true);
        return;
    }
    // The last engine gave up too: the user is told, then sees the bytes.
    tellMediumUnplayable();
    TBXItModeBinaireClick();
}

// Message 1025: the multimedia mode again, with the engine FMMFrmwrkUsed now names.
void TFrmViewer::WMRetryMultimedia()
{
    TBXItModeMMClick();
}

bool TFrmViewer::WMAppCommand(int command)
{
    switch (command) {
    case acBrowserBack:
    case acPrevTrack:
        TBXItPrevClick();
        return true;
    case acBrowserForward:
    case acNextTrack:
        TBXItNextClick();
        return true;
    default:
        break;
    }
    if (FCurrentMode != vQBmodeVideo)
        return false;
    switch (command) {
    case acStop:
        mediaPlayer()->Stop(false);
        return true;
    case acPlayPause: {
        const TMMState state = mediaPlayer()->PlaybackState();
        if (state == mmsStopped || state == mmsPaused)
            mediaPlayer()->Play();
        else if (state == mmsPlaying)
            mediaPlayer()->Pause();
        else
            return false;
        return true;
    }
    case acPlay:
        mediaPlayer()->Play();
        return true;
    case acPause:
        mediaPlayer()->Pause();
        return true;
    default:
        return false;
    }
}

} // namespace qb
