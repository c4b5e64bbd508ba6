// SPDX-License-Identifier: GPL-3.0-or-later
// The media player's playback engines behind one interface: slot 0 our GStreamer engine (with a
// PCM tap for the scopes), slot 1 Qt Multimedia, slot 2 libvlc loaded at run time; the factory
// that keeps at most one engine alive; full-screen display common to all engines.
//
// Threads: every call and every event runs on the GUI thread. The players call back on threads of
// their own; those calls are queued to the GUI thread through a TMMCallbackRelay together with the
// generation of the medium they belong to, and dropped when the engine has moved on since.
#pragma once

#include <QImage>
#include <QMenu>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

enum TMMState { mmsUninitialized = 0, mmsStopped = 1, mmsPaused = 2, mmsPlaying = 3 };
enum TMMSelection { mmselDS = 0, mmselWMP9 = 1, mmselVLC = 2 };
enum TDetectedMediaType { dmtUnknown, dmtAudio, dmtVideo };

struct TTrackDescription {
    int ID = 0;
    QString Name;
};

// The sound and subtitle streams (identifiers of the engine's lists) a medium starts with; none:
// the engine's own choice.
struct TStartTracks {
    std::optional<int> audio, subtitle;
};

// The latest decoded PCM of the slot-0 engine: signed 16-bit interleaved samples. Written by the
// player's streaming thread, read by the GUI thread (the scopes) under the lock.
class TMMAudioTap
{
public:
    struct Snapshot {
        QVector<qint16> samples; // interleaved
        int channels = 0;
        int rate = 0;
        quint64 serial = 0;      // grows with every buffer written
    };
    static constexpr int KeptFrames = 4096;

    void write(const qint16 *samples, int frames, int channels, int rate);
    void clear();
    Snapshot snapshot() const;
    quint64 serial() const;
    // `wake` runs once, on the writing thread, at the next write (a reader at rest hears that
    // samples flow again); null takes back the one set.
    void wakeOnWrite(std::function<void()> wake);

private:
    mutable QMutex m_mutex;
    Snapshot m_data;
    std::function<void()> m_wake;
};

// Names of the three engines, in slot order.
QString MMFrameworkName(TMMSelection selection);

// "<country> <language>" of an ISO 639 code through QLocale; empty for a code QLocale does not know.
QString MMLocaleStreamName(const QString &languageCode);

class TBaseMMWrapper;

// Carries calls from a player's threads to the engine on the GUI thread. Safe against the engine
// going away: the engine detaches the relay before it dies, and a queued call dies with it.
class TMMCallbackRelay
{
public:
    explicit TMMCallbackRelay(TBaseMMWrapper *target) : m_target(target) {}
    // Any thread: runs `call` on the GUI thread when the engine still exists and is still at
    // `generation`.
    void post(quint64 generation, std::function<void()> call);
    void detach();

private:
    QMutex m_mutex;
    TBaseMMWrapper *m_target;
};

// Where video is painted from decoded frames (when it does not go into the window directly).
// setFrame may be called from any thread; painting keeps the aspect ratio on black. A subtitle
// line given to it (GUI thread) is drawn over the picture's foot.
class TMMVideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit TMMVideoSurface(QWidget *parent = nullptr);
    void setFrame(const QImage &frame);
    QImage frame() const;
    quint64 frameCount() const { return m_frames.load(); }
    void setSubtitle(const QString &line);
    QString subtitle() const { return m_subtitle; }
    // The height of the band at the foot that something covers (a control panel): a subtitle is
    // drawn above it.
    void setCoveredBelow(int pixels);

Q_SIGNALS:
    void clicked();
    void rightClicked(const QPoint &globalAt);
    void mouseMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    mutable QMutex m_mutex;
    QImage m_frame;
    QString m_subtitle;
    int m_coveredBelow = 0;
    std::atomic<quint64> m_frames {0};
    std::atomic<bool> m_updatePending {false};
};

class TFullScreenForm;

class TBaseMMWrapper : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void()>;
    using TOnMediaFilterGraphChanged = std::function<void(TMMAudioTap *NewFilterGraph)>;

    TBaseMMWrapper();
    ~TBaseMMWrapper() override;

    virtual TMMSelection Selection() const = 0;

    // 0 .. 27 in the order of the common interface.
    virtual void SetFullScreen(bool Value);
    virtual bool GetFullScreen() const { return FFullScreen; }
    // The base part: checks the host control (a programming error throws std::logic_error).
    virtual bool OpenMedia(const QString &FileName, QWidget *DestControl);
    virtual TMMState GetPlayState() const = 0;
    virtual qint64 GetMediaPositionMSec() const = 0;
    virtual void SetMediaPositionMSec(qint64 Value) = 0;
    virtual void SetMediaVolume10(qint64 Value) = 0;
    virtual void SetPopupMenu(QMenu *Menu) { FPopupMenu = Menu; }
    virtual QString GetCurrentMediaPath() const { return FCurrentMediaPath; }
    virtual TMMAudioTap *GetFilterGraph() const { return nullptr; }
    virtual QString GetLastErrorText() const { return FLastError; }
    virtual quintptr GetVideoHandle() const = 0;
    virtual int GetAudioCurrent() = 0;
    virtual void SetAudioCurrent(int Value) = 0;
    virtual int GetSubtitleCurrent() = 0;
    virtual void SetSubtitleCurrent(int Value) = 0;
    virtual void DoVideoMouseMove();
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual void AdjustAspectRatio() {}
    virtual void VisualisationShowHide(bool bShow) { Q_UNUSED(bShow); }
    virtual QString AudioDescription(int ItemIndex) const;
    virtual int AudioID(int ItemIndex) const;
    virtual QString SubtitleDescription(int ItemIndex) const;
    virtual int SubtitleID(int ItemIndex) const;

    qint64 MediaPositionMSec() const { return GetMediaPositionMSec(); }
    void setMediaPositionMSec(qint64 v) { SetMediaPositionMSec(v); }
    qint64 MediaDurationMSec() const { return FMediaDurationMSec; }
    qint64 MediaVolume10() const { return FMediaVolume10; }
    bool HasVideo() const { return FHasVideo; }
    bool CanSeek() const { return FCanSeek; }
    bool FullScreen() const { return GetFullScreen(); }
    QString LastError() const { return GetLastErrorText(); }
    QString CurrentMediaPath() const { return GetCurrentMediaPath(); }
    TMMAudioTap *FilterGraph() const { return GetFilterGraph(); }
    quintptr VideoHandle() const { return GetVideoHandle(); }
    TMMState PlayState() const { return GetPlayState(); }
    int AudioCount() const { return FAudioCount; }
    int SubtitleCount() const { return FSubtitleCount; }
    QRect OriginalVideoRect() const { return FOriginalVideoRect; }
    QWidget *DestControl() const { return FDestControl; }
    QWidget *PanelControl() const { return FPanelControl; }
    void setPanelControl(QWidget *w) { FPanelControl = w; }
    bool BlockScreenSaverInFullScreen = true;
    bool HideMouseCursorInFullScreen = false;
    TFullScreenForm *fullScreenForm() const { return FFullScreenForm; }

    TNotifyEvent OnMediaOpen, OnMediaError, OnMediaEnded, OnMediaMultiAudio, OnMediaSubsFound,
        OnMediaChangedFullscreenStatus, OnClick;
    TOnMediaFilterGraphChanged OnMediaFilterGraphChanged;

    // The medium the engine is at: queued player calls of an older one are dropped.
    quint64 generation() const { return m_generation; }
    // The subtitle line the engine's player draws over the picture now (empty: none, or not known).
    virtual QString shownSubtitle() const { return {}; }
    // The streams the next medium it opens starts with, chosen before it plays (the same file played
    // again keeps the streams chosen for it). False from an engine that can only switch streams once
    // the medium plays: it is told the choice then.
    virtual bool SetStartTracks(const TStartTracks &Tracks)
    {
        Q_UNUSED(Tracks);
        return false;
    }

protected:
    void nextGeneration() { ++m_generation; }
    static void fire(const TNotifyEvent &e)
    {
        if (e)
            e();
    }
    // The video widget shown in the host control (painted from frames), created on demand.
    TMMVideoSurface *videoSurface();
    void dropVideoSurface();
    // The picture area has moved into the full-screen form or back: an engine whose output is
    // bound to its window binds it again.
    virtual void VideoHostMoved() {}
    // A native child window filling the picture area, for an engine that draws into it itself.
    QWidget *makeNativeVideoWindow(const QString &objectName);
    // Full screen: the control panel covers `pixels` at the foot of the picture area now (0: it
    // left). An engine that burns subtitles into the picture itself moves them above it.
    virtual void PanelCoversPicture(int pixels) { Q_UNUSED(pixels); }
    // What the panel covers now, in the picture area's pixels (0 outside full screen).
    int panelCover() const;

    qint64 FMediaDurationMSec = 0;
    bool FHasVideo = false;
    qint64 FMediaVolume10 = 5;
    QString FLastError;
    QString FCurrentMediaPath;
    QPointer<QMenu> FPopupMenu;
    QPointer<QWidget> FDestControl;
    QPointer<QWidget> FPanelControl;
    bool FCanSeek = false;
    QRect FOriginalVideoRect;
    int FAudioCount = 0;
    int FSubtitleCount = 0;
    QVector<TTrackDescription> FAudioDescription, FSubtitleDescription;
    TFullScreenForm *FFullScreenForm = nullptr;
    bool FFullScreen = false;
    std::shared_ptr<TMMCallbackRelay> m_relay;

private:
    quint64 m_generation = 1;
    QPointer<TMMVideoSurface> m_surface;
};

// How far above the foot of a picture of `video` fitted into `area` (kept in proportion, centred)
// something must be drawn to clear a band of `covered` pixels at the area's foot; in the
// picture's own pixels when `inVideoPixels`, else in the area's. A picture of unknown size fills
// the area.
int MMPictureCoveredBelow(const QSize &area, const QSize &video, int covered, bool inVideoPixels);

// Creates (or reuses) the engine of `Selection`, opens the file with it and frees the engines of
// the other kinds; nullptr (the engine freed) when the open fails. `LastErrorOut` receives the
// engine's error of a failed open.
TBaseMMWrapper *CreateMMWrapper(const QString &FileName, QWidget *DestControl, TMMSelection Selection,
                                const TBaseMMWrapper::TOnMediaFilterGraphChanged &OnMediaFilterGraphChanged,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaSubsFound,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaMultiAudio,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaEnded,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaError,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaOpen, QString *LastErrorOut = nullptr);

// The engine of a kind, if one exists.
TBaseMMWrapper *ExistingMMWrapper(TMMSelection Selection);
// Frees every engine (the player's destruction).
void FreeMMWrappers();

// Whether an engine can start on this system at all (its library and elements are there), with
// the reason when not. Used to skip a kind up front.
bool MMEngineAvailable(TMMSelection Selection, QString *Why = nullptr);

// Engine constructors (clsMMWrappersGst.cpp, clsMMWrappersQt.cpp, clsMMWrappersVLC.cpp).
std::unique_ptr<TBaseMMWrapper> NewGStreamerMMWrapper();
std::unique_ptr<TBaseMMWrapper> NewQtMultimediaMMWrapper();
std::unique_ptr<TBaseMMWrapper> NewVLCMMWrapper();
bool GStreamerEngineAvailable(QString *Why);
bool QtMultimediaEngineAvailable(QString *Why);
bool VLCEngineAvailable(QString *Why);

} // namespace qb
