// SPDX-License-Identifier: GPL-3.0-or-later
// Slot 2 of the media engines: libvlc 3, loaded at run time ("libvlc.so.5" from the folder
// Resources/VLC of the program folder, else the installed one). Its headers give only the types.
// Video goes into the picture area's own window under X11; elsewhere it is painted from frames.
//
// QB_MEDIA_NO_AUDIO set sends the sound to VLC's dummy output (tests).
#include "viewer/clsMMWrappers.h"

#include "common/QuillbarrowSetting.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/FullScreenFormUnit.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <dlfcn.h>
#include <vlc/vlc.h>

namespace qb {

namespace {

const CatalogueTexts clsMMWrappersVLCTexts {
    {"QBViewMMVLCError", "Problem with VLC"},
};

// The bound of every wait on the player (playing after a start, leaving "playing" after a stop):
// a player that does not answer no longer holds the program.
constexpr int WaitLimitMs = 1000;

// libvlc's volume (percent) gives the sound's amplitude as its cube (its software gain and the
// sound server's volume both scale that way), where the other engines scale it linearly: the
// player's volume 0 to 10 is the amplitude's tenths in every engine.
int vlcVolumeOfVolume10(qint64 volume10)
{
    return int(std::lround(100.0 * std::cbrt(double(std::clamp<qint64>(volume10, 0, 10)) / 10.0)));
}

qint64 volume10OfVlcVolume(int vlcVolume)
{
    const double share = double(std::clamp(vlcVolume, 0, 100)) / 100.0;
    return std::lround(10.0 * share * share * share);
}
constexpr int ParseLimitMs = 3000;

// The libvlc functions this engine calls, looked up once.
struct VlcApi {
#define QB_VLC_FN(name) decltype(&::name) name = nullptr;
#define QB_VLC_LIST(X)                                                                                          \
    X(libvlc_new) X(libvlc_release) X(libvlc_get_version) X(libvlc_errmsg) X(libvlc_media_new_path)           \
    X(libvlc_media_new_location) X(libvlc_media_add_option) X(libvlc_media_release)                           \
    X(libvlc_media_parse_with_options) X(libvlc_media_get_parsed_status) X(libvlc_media_tracks_get)           \
    X(libvlc_media_tracks_release) X(libvlc_media_player_new) X(libvlc_media_player_set_media)                \
    X(libvlc_media_player_release) X(libvlc_media_player_play) X(libvlc_media_player_set_pause)               \
    X(libvlc_media_player_stop) X(libvlc_media_player_get_state) X(libvlc_media_player_get_time)              \
    X(libvlc_media_player_set_time) X(libvlc_media_player_get_length) X(libvlc_media_player_is_seekable)      \
    X(libvlc_audio_get_volume) X(libvlc_audio_set_volume) X(libvlc_video_get_size)                            \
    X(libvlc_media_player_event_manager) X(libvlc_event_attach) X(libvlc_event_detach)                        \
    X(libvlc_audio_get_track_count) X(libvlc_audio_get_track_description)                                     \
    X(libvlc_track_description_list_release) X(libvlc_audio_get_track) X(libvlc_audio_set_track)              \
    X(libvlc_video_get_spu_count) X(libvlc_video_get_spu_description) X(libvlc_video_get_spu)                 \
    X(libvlc_video_set_spu) X(libvlc_media_player_set_xwindow) X(libvlc_video_set_callbacks)                  \
    X(libvlc_video_set_format_callbacks) X(libvlc_video_set_mouse_input) X(libvlc_video_set_key_input)
    QB_VLC_LIST(QB_VLC_FN)
    // libvlc has no call that moves subtitles while a medium plays: the variable its video
    // outputs read ("sub-margin") is set through libvlccore, which libvlc loads with itself. Null
    // where that core does not have them: the subtitles then stay where VLC puts them.
    struct VlcList {
        int type;
        int count;
        void **values; // vlc_value_t: a union of 8 bytes whose first member here is the object
    };
    VlcList *(*vlc_list_children)(void *object) = nullptr;
    void (*vlc_list_release)(VlcList *list) = nullptr;
    int (*var_Type)(void *object, const char *name) = nullptr;
    int (*var_SetChecked)(void *object, const char *name, int type, int64_t value) = nullptr;
    void *handle = nullptr;
    QString folder; // where the library was found
    QString error;

    bool load()
    {
        const QStringList candidates {AppDir + QStringLiteral("Resources/VLC/libvlc.so.5"), QStringLiteral("libvlc.so.5")};
        for (const QString &c : candidates) {
            if (c.contains(QLatin1Char('/')) && !QFileInfo::exists(c))
                continue;
            handle = dlopen(fileNameToBytes(c).constData(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            error = QString::fromLocal8Bit(dlerror());
        }
        if (!handle) {
            if (error.isEmpty())
                error = QStringLiteral("libvlc.so.5 not found");
            return false;
        }
        bool ok = true;
#define QB_VLC_SYM(name)                                                                                        \
    name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                          \
    if (!name) {                                                                                                \
        ok = false;                                                                                             \
        error = QStringLiteral("libvlc lacks " #name);                                                         \
    }
        QB_VLC_LIST(QB_VLC_SYM)
        // Optional: looked up through libvlc's handle, which reaches the libraries it loaded.
        vlc_list_children = reinterpret_cast<decltype(vlc_list_children)>(dlsym(handle, "vlc_list_children"));
        vlc_list_release = reinterpret_cast<decltype(vlc_list_release)>(dlsym(handle, "vlc_list_release"));
        var_Type = reinterpret_cast<decltype(var_Type)>(dlsym(handle, "var_Type"));
        var_SetChecked = reinterpret_cast<decltype(var_SetChecked)>(dlsym(handle, "var_SetChecked"));
        if (ok) {
            Dl_info info {};
            if (dladdr(reinterpret_cast<void *>(libvlc_new), &info) && info.dli_fname)
                folder = QFileInfo(fileNameFromBytes(QByteArray(info.dli_fname))).absolutePath();
        }
        return ok;
    }
};

VlcApi *vlcApi(QString *why)
{
    static VlcApi api;
    static bool tried = false, ok = false;
    if (!tried) {
        tried = true;
        ok = api.load();
    }
    if (why)
        *why = api.error;
    return ok ? &api : nullptr;
}

// One instance for the process: making one loads every plug-in list.
libvlc_instance_t *vlcInstance(VlcApi *api)
{
    static libvlc_instance_t *instance = [api] {
        QList<QByteArray> args {"--quiet", "--no-video-title-show", "--no-osd", "--no-sub-autodetect-file",
                                "--no-snapshot-preview", "--snapshot-format=png", "--no-xlib"};
        if (!qEnvironmentVariableIsEmpty("QB_MEDIA_NO_AUDIO"))
            args << "--aout=dummy";
        QVector<const char *> argv;
        for (const QByteArray &a : args)
            argv << a.constData();
        return api->libvlc_new(int(argv.size()), argv.data());
    }();
    return instance;
}

class TVLCMMWrapper;

struct VlcContext {
    std::shared_ptr<TMMCallbackRelay> relay;
    quint64 generation = 0;
    TVLCMMWrapper *engine = nullptr;
    QMutex mutex;
    QImage buffer;                 // decoded into by the player, under the mutex while copied
    std::atomic<bool> framePending {false};
};

class TVLCMMWrapper : public TBaseMMWrapper
{
public:
    ~TVLCMMWrapper() override
    {
        Close();
        releasePlayer();
    }

    TMMSelection Selection() const override { return mmselVLC; }

    bool OpenMedia(const QString &FileName, QWidget *Dest) override
    {
        const TStartTracks startTracks = std::exchange(m_startTracks, {});
        Close();
        releasePlayer();
        TBaseMMWrapper::OpenMedia(FileName, Dest);
        FLastError.clear();
        QString why;
        m_api = vlcApi(&why);
        m_instance = m_api ? vlcInstance(m_api) : nullptr;
        if (!m_instance)
            return false; // no libvlc: the open fails without a message
        nextGeneration();
        FCurrentMediaPath = FileName;
        m_alreadyOpen = false;
        FAudioCount = FSubtitleCount = -1;
        const bool isUrl = IsMediaURL(FileName);
        if (!isUrl && !QFileInfo(FileName).isFile())
            return fail(QStringLiteral("file not found"));

        libvlc_media_t *media = isUrl ? m_api->libvlc_media_new_location(m_instance, FileName.toUtf8().constData())
                                      : m_api->libvlc_media_new_path(m_instance, fileNameToBytes(FileName).constData());
        if (!media)
            return fail(lastVlcError());
        m_detected = detectType(media, FileName, isUrl);
        if (!isUrl && m_detected == dmtUnknown) {
            // Nothing in it that libvlc can play: fail now rather than show an empty player.
            m_api->libvlc_media_release(media);
            return fail(QStringLiteral("no audio or video stream"));
        }
        if (m_detected == dmtAudio && !QString::fromUtf8(m_api->libvlc_get_version()).startsWith(QLatin1String("1."))
            && goomAvailable())
            m_api->libvlc_media_add_option(media, ":audio-visual=goom");
        addStartTracks(media, startTracks);
        createPlayer(media);
        m_api->libvlc_media_release(media);
        if (!startAndWait())
            return false;
        return true;
    }

    TMMState GetPlayState() const override
    {
        if (!m_player)
            return mmsUninitialized;
        switch (m_api->libvlc_media_player_get_state(m_player)) {
        case libvlc_Playing: return mmsPlaying;
        case libvlc_Paused: return mmsPaused;
        case libvlc_Stopped:
        case libvlc_Ended: return mmsStopped;
        default: return mmsUninitialized;
        }
    }
    qint64 GetMediaPositionMSec() const override
    {
        if (!m_player)
            return 0;
        return std::max<qint64>(0, m_api->libvlc_media_player_get_time(m_player));
    }
    void SetMediaPositionMSec(qint64 Value) override
    {
        if (m_player)
            m_api->libvlc_media_player_set_time(m_player, std::max<qint64>(0, Value));
    }
    void SetMediaVolume10(qint64 Value) override
    {
        FMediaVolume10 = std::clamp<qint64>(Value, 0, 10);
        if (m_player)
            m_api->libvlc_audio_set_volume(m_player, vlcVolumeOfVolume10(FMediaVolume10));
    }
    // The window VLC draws into (none while frames are painted: asking would make one).
    quintptr GetVideoHandle() const override { return m_window ? m_window->internalWinId() : 0; }

    int GetAudioCurrent() override { return m_player ? m_api->libvlc_audio_get_track(m_player) : -1; }
    void SetAudioCurrent(int Value) override
    {
        if (m_player)
            m_api->libvlc_audio_set_track(m_player, Value);
    }
    int GetSubtitleCurrent() override { return m_player ? m_api->libvlc_video_get_spu(m_player) : -1; }
    void SetSubtitleCurrent(int Value) override
    {
        if (m_player)
            m_api->libvlc_video_set_spu(m_player, Value);
    }

    void Play() override
    {
        if (!m_player)
            return;
        if (m_api->libvlc_media_player_get_state(m_player) == libvlc_Paused)
            m_api->libvlc_media_player_set_pause(m_player, 0);
        else
            startAndWait();
    }
    void Pause() override
    {
        if (m_player)
            m_api->libvlc_media_player_set_pause(m_player, 1);
    }
    void Stop() override { stopBounded(); }
    void Close() override
    {
        stopBounded();
        nextGeneration();
        FHasVideo = FCanSeek = false;
        FMediaDurationMSec = 0;
        FAudioDescription.clear();
        FSubtitleDescription.clear();
    }
    void VisualisationShowHide(bool bShow) override
    {
        // A picture always shows: hidden while the medium was not known to have one, it comes back.
        if (m_window)
            m_window->setVisible(bShow || FHasVideo);
    }

    bool SetStartTracks(const TStartTracks &Tracks) override
    {
        m_startTracks = Tracks;
        return true;
    }

    TDetectedMediaType DetectedMediaType() const { return m_detected; }

    void PanelCoversPicture(int) override { applySubtitleMargin(); }

    // GUI thread, through the relay.
    void onEvent(int type, qint64 value)
    {
        switch (type) {
        case libvlc_MediaPlayerPlaying:
            refresh();
            if (!m_alreadyOpen) {
                m_alreadyOpen = true;
                fire(OnMediaOpen);
            }
            break;
        case libvlc_MediaPlayerSeekableChanged:
            FCanSeek = value != 0;
            refresh();
            break;
        case libvlc_MediaPlayerLengthChanged:
            refresh();
            break;
        case libvlc_MediaPlayerEndReached:
            fire(OnMediaEnded);
            break;
        case libvlc_MediaPlayerEncounteredError:
            FLastError = lastVlcError();
            fire(OnMediaError);
            break;
        case libvlc_MediaPlayerTimeChanged:
            refreshVideo();
            readTracks();
            break;
        case libvlc_MediaPlayerVout:
            refreshVideo();
            applySubtitleMargin();
            break;
        default:
            break;
        }
    }

    void showLatestFrame()
    {
        if (!m_context)
            return;
        QImage frame;
        {
            QMutexLocker lock(&m_context->mutex);
            frame = m_context->buffer.copy();
        }
        m_context->framePending = false;
        if (TMMVideoSurface *surface = videoSurface(); surface && !frame.isNull())
            surface->setFrame(frame);
    }

private:
    bool fail(const QString &reason)
    {
        FLastError = qbText(QStringLiteral("QBViewMMVLCError")) + QStringLiteral("\r\n") + reason;
        return false;
    }

    QString lastVlcError() const
    {
        const char *msg = m_api ? m_api->libvlc_errmsg() : nullptr;
        return msg ? QString::fromUtf8(msg) : qbText(QStringLiteral("QBViewMMVLCError"));
    }

    // The streams are selected as the input creates them: a subtitle chosen after the start misses
    // the cues read before it. The identifiers are those of the track lists; subtitle -1 is "Disable".
    void addStartTracks(libvlc_media_t *media, const TStartTracks &tracks)
    {
        QList<QByteArray> options;
        if (tracks.audio && *tracks.audio >= 0)
            options << ":audio-track-id=" + QByteArray::number(*tracks.audio);
        if (tracks.subtitle)
            options << (*tracks.subtitle >= 0 ? ":sub-track-id=" + QByteArray::number(*tracks.subtitle)
                                              : QByteArray(":sub-language=none"));
        for (const QByteArray &option : options)
            m_api->libvlc_media_add_option(media, option.constData());
    }

    bool goomAvailable() const
    {
        return QFileInfo::exists(m_api->folder + QStringLiteral("/vlc/plugins/visualization/libgoom_plugin.so"));
    }

    TDetectedMediaType detectType(libvlc_media_t *media, const QString &FileName, bool isUrl)
    {
        TDetectedMediaType type = dmtUnknown;
        if (!isUrl && m_api->libvlc_media_parse_with_options(media, libvlc_media_parse_local, ParseLimitMs) == 0) {
            QElapsedTimer t;
            t.start();
            // 0: not parsed yet; the parse ends as skipped, failed, timed out or done.
            while (t.elapsed() < ParseLimitMs + 500 && int(m_api->libvlc_media_get_parsed_status(media)) == 0)
                QThread::msleep(10);
            libvlc_media_track_t **tracks = nullptr;
            const unsigned n = m_api->libvlc_media_tracks_get(media, &tracks);
            for (unsigned i = 0; i < n; ++i) {
                if (tracks[i]->i_type == libvlc_track_audio && type != dmtVideo)
                    type = dmtAudio;
                else if (tracks[i]->i_type == libvlc_track_video)
                    type = dmtVideo;
            }
            if (tracks)
                m_api->libvlc_media_tracks_release(tracks, n);
        }
        // The metadata pane's last answer, when it was for this file, tells what the parse could not.
        if (type == dmtUnknown && !isUrl) {
            TExifToolStayOpen &et = GetExifToolStayOpen();
            if (et.CurrentFilename() == FileName) {
                if (const QStringList *audio = et.TagsAudio(); audio && audio->size() > 1)
                    type = dmtAudio;
                else if (const QStringList *video = et.TagsVideo(); video && video->size() > 1)
                    type = dmtVideo;
            }
        }
        if (isUrl)
            type = dmtUnknown;
        return type;
    }

    void createPlayer(libvlc_media_t *media)
    {
        m_player = m_api->libvlc_media_player_new(m_instance);
        m_api->libvlc_media_player_set_media(m_player, media);
        m_api->libvlc_video_set_mouse_input(m_player, 0);
        m_api->libvlc_video_set_key_input(m_player, 0);
        m_context = std::make_unique<VlcContext>();
        m_context->relay = m_relay;
        m_context->generation = generation();
        m_context->engine = this;
        if (QGuiApplication::platformName() == QLatin1String("xcb")
            && QFileInfo::exists(m_api->folder + QStringLiteral("/vlc/plugins/video_output/libxcb_x11_plugin.so"))) {
            // A native child window of the picture area that VLC draws into.
            QWidget *w = makeNativeVideoWindow(QStringLiteral("VLCVideoWindow"));
            m_window = w;
            m_api->libvlc_media_player_set_xwindow(m_player, uint32_t(w->winId()));
        } else {
            m_window = videoSurface();
            m_api->libvlc_video_set_callbacks(m_player, &TVLCMMWrapper::lockFrame, &TVLCMMWrapper::unlockFrame,
                                              &TVLCMMWrapper::displayFrame, m_context.get());
            m_api->libvlc_video_set_format_callbacks(m_player, &TVLCMMWrapper::setupFormat, nullptr);
        }
        libvlc_event_manager_t *events = m_api->libvlc_media_player_event_manager(m_player);
        for (libvlc_event_e e : {libvlc_MediaPlayerSeekableChanged, libvlc_MediaPlayerPlaying,
                                 libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError,
                                 libvlc_MediaPlayerLengthChanged, libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerVout})
            m_api->libvlc_event_attach(events, e, &TVLCMMWrapper::onVlcEvent, m_context.get());
        m_api->libvlc_audio_set_volume(m_player, vlcVolumeOfVolume10(FMediaVolume10));
    }

    void releasePlayer()
    {
        if (m_player) {
            stopBounded();
            libvlc_event_manager_t *events = m_api->libvlc_media_player_event_manager(m_player);
            for (libvlc_event_e e : {libvlc_MediaPlayerSeekableChanged, libvlc_MediaPlayerPlaying,
                                     libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError,
                                     libvlc_MediaPlayerLengthChanged, libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerVout})
                m_api->libvlc_event_detach(events, e, &TVLCMMWrapper::onVlcEvent, m_context.get());
            m_api->libvlc_media_player_release(m_player);
            m_player = nullptr;
        }
        m_context.reset();
        if (m_window && m_window->objectName() == QLatin1String("VLCVideoWindow"))
            delete m_window.data();
        m_window = nullptr;
    }

    // Starts playback and waits (bounded) for it to play; an error then fails the open.
    bool startAndWait()
    {
        if (m_api->libvlc_media_player_play(m_player) != 0)
            return fail(lastVlcError());
        QElapsedTimer t;
        t.start();
        libvlc_state_t s = m_api->libvlc_media_player_get_state(m_player);
        while (t.elapsed() < WaitLimitMs && (s == libvlc_NothingSpecial || s == libvlc_Opening || s == libvlc_Buffering)) {
            QThread::msleep(10);
            s = m_api->libvlc_media_player_get_state(m_player);
        }
        if (s == libvlc_Error)
            return fail(lastVlcError());
        return true;
    }

    // libvlc's stop, then a wait for it to leave "playing" that gives up after the limit.
    void stopBounded()
    {
        if (!m_player)
            return;
        SetFullScreen(false);
        m_api->libvlc_media_player_stop(m_player);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < WaitLimitMs && m_api->libvlc_media_player_get_state(m_player) == libvlc_Playing)
            QThread::msleep(10);
    }

    // Full screen, subtitles stay above the control panel while it shows: every video output of
    // the player takes the band that the panel covers over the picture as its subtitle margin.
    void applySubtitleMargin()
    {
        if (!m_player || !m_api->vlc_list_children || !m_api->vlc_list_release || !m_api->var_Type
            || !m_api->var_SetChecked)
            return;
        setSubtitleMargin(m_player, subtitleMargin(), 0);
    }

    // VLC counts the margin in the pixels it draws subtitles in: the window's (an output that draws
    // them itself, as its OpenGL one does) or the picture's (one that has them blended into the
    // frames). The larger of the two clears the panel either way.
    int subtitleMargin() const
    {
        const int covered = panelCover();
        QWidget *area = m_window.data();
        if (covered <= 0 || !area)
            return 0;
        const qreal ratio = area->devicePixelRatioF();
        const QSize areaPixels = (QSizeF(area->size()) * ratio).toSize();
        const int coveredPixels = int(std::ceil(covered * ratio));
        const QSize video = FOriginalVideoRect.size();
        return std::max(MMPictureCoveredBelow(areaPixels, video, coveredPixels, false),
                        MMPictureCoveredBelow(areaPixels, video, coveredPixels, true));
    }

    // The player's video outputs are objects below it that have the variable.
    void setSubtitleMargin(void *object, int margin, int depth)
    {
        constexpr int VarTypeMask = 0x00ff, VarInteger = 0x0030;
        if ((m_api->var_Type(object, "sub-margin") & VarTypeMask) == VarInteger)
            m_api->var_SetChecked(object, "sub-margin", VarInteger, margin);
        if (depth >= 4)
            return;
        VlcApi::VlcList *children = m_api->vlc_list_children(object);
        if (!children)
            return;
        for (int i = 0; i < children->count; ++i)
            setSubtitleMargin(children->values[i], margin, depth + 1);
        m_api->vlc_list_release(children);
    }

    void refreshVideo()
    {
        unsigned w = 0, h = 0;
        if (m_player && m_api->libvlc_video_get_size(m_player, 0, &w, &h) == 0 && w > 0) {
            FHasVideo = true;
            FOriginalVideoRect = QRect(0, 0, int(w), int(h));
        } else {
            FHasVideo = false;
        }
    }

    void refresh()
    {
        if (!m_player)
            return;
        refreshVideo();
        FMediaVolume10 = volume10OfVlcVolume(m_api->libvlc_audio_get_volume(m_player));
        const qint64 length = m_api->libvlc_media_player_get_length(m_player);
        if (length > 0)
            FMediaDurationMSec = length;
        FCanSeek = m_api->libvlc_media_player_is_seekable(m_player);
    }

    static QString trackText(const char *name)
    {
        if (!name)
            return {};
        const QString decoded = QString::fromUtf8(name);
        return decoded.isEmpty() ? QString::fromLatin1(name) : decoded;
    }

    void readTracks()
    {
        if (FAudioCount == -1) {
            const int n = m_api->libvlc_audio_get_track_count(m_player);
            FAudioCount = std::max(-1, n - 1);
            if (FAudioCount >= 1) {
                FAudioDescription.clear();
                libvlc_track_description_t *list = m_api->libvlc_audio_get_track_description(m_player);
                // The first entry is the "disable" track.
                for (libvlc_track_description_t *d = list ? list->p_next : nullptr; d; d = d->p_next)
                    FAudioDescription.append({d->i_id, trackText(d->psz_name)});
                if (list)
                    m_api->libvlc_track_description_list_release(list);
                fire(OnMediaMultiAudio);
            }
            if (FAudioCount < 0)
                FAudioCount = 0;
        }
        if (FSubtitleCount == -1) {
            const int n = m_api->libvlc_video_get_spu_count(m_player);
            FSubtitleCount = std::max(0, n);
            if (FSubtitleCount > 0) {
                FSubtitleDescription.clear();
                libvlc_track_description_t *list = m_api->libvlc_video_get_spu_description(m_player);
                for (libvlc_track_description_t *d = list; d; d = d->p_next)
                    FSubtitleDescription.append({d->i_id, trackText(d->psz_name)});
                if (list)
                    m_api->libvlc_track_description_list_release(list);
                fire(OnMediaSubsFound);
            }
        }
    }

    // libvlc's threads.
    static void onVlcEvent(const libvlc_event_t *event, void *data)
    {
        auto *ctx = static_cast<VlcContext *>(data);
        const int type = event->type;
        qint64 value = 0;
        if (type == libvlc_MediaPlayerSeekableChanged)
            value = event->u.media_player_seekable_changed.new_seekable;
        TVLCMMWrapper *engine = ctx->engine;
        ctx->relay->post(ctx->generation, [engine, type, value] { engine->onEvent(type, value); });
    }

    static unsigned setupFormat(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
                                unsigned *lines)
    {
        auto *ctx = static_cast<VlcContext *>(*opaque);
        if (*width == 0 || *height == 0 || *width > 16384 || *height > 16384)
            return 0;
        memcpy(chroma, "RV32", 4);
        pitches[0] = *width * 4;
        lines[0] = *height;
        QMutexLocker lock(&ctx->mutex);
        ctx->buffer = QImage(int(*width), int(*height), QImage::Format_RGB32);
        ctx->buffer.fill(Qt::black);
        return 1;
    }

    static void *lockFrame(void *opaque, void **planes)
    {
        auto *ctx = static_cast<VlcContext *>(opaque);
        ctx->mutex.lock();
        planes[0] = ctx->buffer.bits();
        return nullptr;
    }

    static void unlockFrame(void *opaque, void *, void *const *)
    {
        static_cast<VlcContext *>(opaque)->mutex.unlock();
    }

    static void displayFrame(void *opaque, void *)
    {
        auto *ctx = static_cast<VlcContext *>(opaque);
        if (!ctx->framePending.exchange(true)) {
            TVLCMMWrapper *engine = ctx->engine;
            ctx->relay->post(ctx->generation, [engine] { engine->showLatestFrame(); });
        }
    }

    VlcApi *m_api = nullptr;
    libvlc_instance_t *m_instance = nullptr;
    libvlc_media_player_t *m_player = nullptr;
    std::unique_ptr<VlcContext> m_context;
    QPointer<QWidget> m_window;
    bool m_alreadyOpen = false;
    TDetectedMediaType m_detected = dmtUnknown;
    TStartTracks m_startTracks; // for the next open only
};

} // namespace

std::unique_ptr<TBaseMMWrapper> NewVLCMMWrapper()
{
    return std::make_unique<TVLCMMWrapper>();
}

bool VLCEngineAvailable(QString *Why)
{
    VlcApi *api = vlcApi(Why);
    if (!api)
        return false;
    if (!vlcInstance(api)) {
        if (Why)
            *Why = QStringLiteral("libvlc did not start");
        return false;
    }
    return true;
}

} // namespace qb
