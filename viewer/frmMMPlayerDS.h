// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's audio and video player: a picture area, a control panel (seek bar, time, track
// texts, album cover, buttons, volume, menus) and a small oscilloscope/spectrum fed by the
// slot-0 engine's PCM tap. It plays one playlist item at a time through a media engine and asks
// its host for the previous or next file.
#pragma once

#include "viewer/QBPlayListsMngr.h"
#include "viewer/UDisplayRender.h"
#include "viewer/clsMMWrappers.h"

#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <array>
#include <complex>
#include <optional>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;

namespace qb {

enum TVisualType { vtNone, vtAlbumCover, vtAudioVisualizer };

// Magnitudes of the first n/2 bins of a real signal's discrete Fourier transform (n a power of
// two, radix-2 in place). Our own: the scopes need nothing more.
std::vector<double> SpectrumMagnitudes(const std::vector<double> &signal);

// Where a left-button press at x puts a seek bar of `width` pixels with the range min..max
// (7 pixels of margin on each side); nothing for a bar too narrow to have an inner part.
std::optional<int> SeekBarPositionAt(int x, int width, int min, int max);

// "hh:nn:ss" of a time in milliseconds (24 hours and more wrap).
QString FormatMediaTime(qint64 ms);

class TfrmBeatDrop;

class TfrmMMPlayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimerInterval = 150;
    static constexpr int ScopeInterval = 40;
    // Timer steps without playback after which the timers rest (about 2 s).
    static constexpr int RestAfterTicks = 14;

    explicit TfrmMMPlayer(QWidget *parent = nullptr);
    ~TfrmMMPlayer() override;

    bool Open(PQBPlaylistItem PlaylistItem);
    void Close(bool FreeBeatDrop);
    // The music visualiser: its presets folder and whether it ends with this process.
    void setBeatDropPath(const QString &path) { FBeatDropPath = path; }
    void setJobHandle(quintptr job) { FJobHandle = job; }
    TfrmBeatDrop *beatDrop() const { return frmBeatDrop; }
    void Play();
    void Pause();
    void Stop(bool FreeBeatDrop);
    void PlayFullScreen();
    void PlayNormalScreen();
    // The host shows something else than media: a medium opened later does not go full screen
    // because an earlier one ended or failed there.
    void ForgetFullScreen() { m_resumeFullScreen.reset(); }
    void SetWaveFFTRendererColors(const QColor &ColorBackground, const QColor &ColorChannelRight,
                                  const QColor &ColorChannelLeft, const QColor &ColorChannelMiddel,
                                  const QColor &ColorPeaks2And3, const QColor &ColorChannelDiff, bool AllowClNone);

    QString MMFrameworkFriendlyName() const;
    int OscilloRenderMode() const { return FoscilloRM; }
    void setOscilloRenderMode(int mode);
    bool PlayingFullScreen() const { return FMMWrapper && FMMWrapper->FullScreen(); }
    TMMState PlaybackState() const { return FMMWrapper ? FMMWrapper->PlayState() : mmsUninitialized; }
    TBaseMMWrapper *engine() const { return FMMWrapper; }
    TVisualType AudioVisualType() const { return FAudioVisualType; }
    void setAudioVisualType(TVisualType t);
    bool AudioVisBeatDropShowPresetName() const { return FAudioVisBeatDropShowPresetName; }
    void setAudioVisBeatDropShowPresetName(bool show);
    QWidget *OwnerForm = nullptr;
    bool BlockScreenSaverInFullscr = true;
    bool HideMouseCursorInFullScr = true;

    QString LastError;
    TMMSelection MMFramework = mmselDS;
    bool RepeatList = false;

    std::function<void()> OnMediaError, OnMediaOpen, OnMediaEnded, MMNeedPrevFile, MMNeedNextFile;

    // Controls the host and the tests reach.
    QWidget *videoOut() const { return PnlVideoOut; }
    QWidget *controls() const { return pnlControls; }
    QSlider *seekBar() const { return SpTBXTrackBarMM; }
    QSlider *volumeBar() const { return SpTBXTrackBarVol; }
    QLabel *oscilloscope() const { return imgOscilloscope; }
    QAction *action(const QString &name) const;
    QMenu *audioMenu() const { return ItAudioList; }
    QMenu *subtitleMenu() const { return itSubtitles; }
    QMenu *frameworksMenu() const { return TBXItFramework; }
    const TWaveData &waveData() const { return wd; }
    const TFFTData &fftData() const { return fd; }
    // The colours the renderer draws in, kept for the one made when a medium opens.
    std::array<QColor, 6> rendererColours() const
    {
        const QColor *c = m_colours.c;
        return {c[0], c[1], c[2], c[3], c[4], c[5]};
    }
    // One step of each timer, for the tests.
    void TimerMMTimer();
    void ScopeTimer();
    void SeekBarMouseDown(int x);
    bool timersRunning() const { return TimerMM.isActive() || ScopeTimerDSP.isActive(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    void keepControlsInSight();
    void arrangeControls();
    void keepButtonWidths();
    int m_transportWidth = 0;
    QAction *item(const char *name, const QString &text, void (TfrmMMPlayer::*slot)());
    void ShowTags();
    void UpdateVideoControls();
    void ResizeOscillo();
    void PaintOscilloBlack();
    void RebuildTrackMenu(QMenu *menu, bool audio);
    void FrameworksPopup();
    void FrameworkClick(TMMSelection selection);
    void VisualisationClick(TVisualType type);
    void SeekBarChange(int value);

    // The engine's events of one opening (see engineEvents).
    struct TEngineEvents {
        TBaseMMWrapper::TOnMediaFilterGraphChanged filterGraph;
        TBaseMMWrapper::TNotifyEvent subtitles, audio, ended, error, opened, fullScreen, click;
    };
    TEngineEvents engineEvents(quint64 ticket);
    static void bindEngineEvents(TBaseMMWrapper *engine, const TEngineEvents &events);
    quint64 m_openTicket = 0; // grows with every Close: answers of an earlier opening are dropped
    // While the full-screen form's loop runs, an end, a failure, Previous or Next closes the form
    // and waits here, with the opening it belongs to, until the loop has returned: nothing opens
    // or frees an engine under the loop.
    enum THeld { heldEnded, heldError, heldPrevious, heldNext };
    bool m_fullScreenLoop = false;
    // The opening that ended or failed full screen: the next one plays full screen too.
    std::optional<quint64> m_resumeFullScreen;
    std::vector<std::pair<quint64, THeld>> m_held;
    bool holdDuringFullScreen(quint64 ticket, THeld what);
    void runHeld();
    void endMedium(bool wasFullScreen);
    // The sound and subtitle streams the user chose for a file: played again (Repeat), it keeps them.
    struct TChosenTracks {
        QString path;
        int engine = -1;
        std::optional<int> audio, subtitle;
    } m_chosenTracks;
    std::array<bool, 2> m_tracksToApply {}; // sound, subtitles: listed, the choice not applied yet
    bool m_tracksChosenAtStart = false;      // the engine started the medium with the choice
    TStartTracks chosenTracksFor(const QString &path, TMMSelection engine) const;
    void chooseTrack(bool audio, int id);
    bool applyChosenTrack(bool audio);
    bool m_mediaOpened = false; // the engine has said the medium opened

    void AudioTracksFound();
    void SubtitlesFound();
    void MediaOpened();
    void MediaEnded();
    void MediaError();

    void TBXItPlayClick() { Play(); }
    void TBXItPauseClick() { Pause(); }
    void TBXItStopClick() { Stop(false); }
    void TBXItStepBackwClick();
    void TBXItStepForwClick();
    void TBXItFullScrClick();

    QWidget *pnlView = nullptr;
    QWidget *PnlVideoOut = nullptr;
    QLabel *ImgAlbumCoverVis = nullptr;
    QWidget *pnlControls = nullptr;
    QWidget *pnlTags = nullptr;
    QLabel *ImgAlbumCover = nullptr;
    QLabel *lblTrackTitle = nullptr, *lblTrackTime = nullptr, *lblTrackAlbum = nullptr, *lblTrackArtist = nullptr,
           *lblTrackName = nullptr;
    QSlider *SpTBXTrackBarMM = nullptr;
    QSlider *SpTBXTrackBarVol = nullptr;
    QWidget *pnlOscillo = nullptr;
    QLabel *imgOscilloscope = nullptr;
    QToolBar *tbCtrls = nullptr;
    QMenu *ItAudioList = nullptr, *itSubtitles = nullptr, *itVisList = nullptr, *TBXItFramework = nullptr;
    QMenu *TntPopupMMedia = nullptr;
    QMenu *mmAudio = nullptr, *mmSubtitles = nullptr;
    QActionGroup *frameworkGroup = nullptr;
    QHash<QString, QAction *> m_actions;
    QTimer TimerMM;
    QTimer ScopeTimerDSP;

    PQBPlaylistItem CurrentPLItem = nullptr;
    qint64 CurrentMediaDuration = 0;
    TWaveData wd;
    TFFTData fd;
    std::unique_ptr<TDisplayRender> dr;
    int FoscilloRM = 0;
    quintptr FCurrVideoHandle = 0;
    TBaseMMWrapper *FMMWrapper = nullptr;
    TMMAudioTap *FTap = nullptr;
    TfrmBeatDrop *frmBeatDrop = nullptr;
    QString FBeatDropPath;
    quintptr FJobHandle = 0;
    void UpdateBeatDrop();
    bool FPosUpdatedByTimer = false;
    bool m_seekPressed = false;
    int m_idleTicks = 0;
    void wakeTimers();
    std::array<bool, 5> m_pending {};
    TVisualType FAudioVisualType = vtAudioVisualizer;
    bool FAudioVisBeatDropShowPresetName = false;
    void PresetCommand(void (TfrmBeatDrop::*command)());
    struct RendererColours {
        QColor c[6];
        bool allowNone = false;
        bool set = false;
    } m_colours;
};

} // namespace qb
