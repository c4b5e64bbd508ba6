// SPDX-License-Identifier: GPL-3.0-or-later
// Slot 0 of the media engines: our own GStreamer engine. A playbin plays the medium; its audio
// goes through a tee to the sound output and to an appsink whose PCM feeds the player's scopes;
// its video comes out of an appsink as frames painted in the picture area.
//
// Tests (and users without sound) may replace the sound output: QB_MEDIA_GST_AUDIO_SINK holds a
// GStreamer bin description used in place of autoaudiosink; QB_MEDIA_NO_AUDIO set means
// "fakesink sync=true" (the same variable silences the other engines).
#include "viewer/modules/media/MediaEnginesModule.h"

#include "common/OffGuiCall.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"
#include "viewer/FullScreenFormUnit.h"

#include <QFileInfo>
#include <QPair>
#include <QVector>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <cmath>
#include <utility>

namespace qb {

namespace {

const CatalogueTexts texts {
    {"QBViewMMUnableToRender", "Unable to render this file"},
    {"QBViewMMNoDecoder", "No decoder is installed for: %s"},
};

QString noDecoderText(QStringList missing)
{
    missing.removeDuplicates();
    return qbText(QStringLiteral("QBViewMMNoDecoder")).replace(QLatin1String("%s"), missing.join(QStringLiteral(", ")));
}

// playbin's flags (GstPlayFlags is not in a public header): video, audio, text, soft volume.
constexpr guint PlayFlagVideo = 1u << 0, PlayFlagAudio = 1u << 1, PlayFlagText = 1u << 2,
                PlayFlagSoftVolume = 1u << 4;

// A local file that has not prerolled this long after its file answered is given up.
constexpr int PrerollLimitMSec = 10000;

// GStreamer started once, on whichever thread asks first (the Qt Multimedia engine asks from a
// worker): the reason it cannot start, empty when it runs.
QString gstStartFailure()
{
    GError *err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        const QString reason = err ? QString::fromUtf8(err->message) : QStringLiteral("GStreamer did not start");
        g_clear_error(&err);
        return reason;
    }
    for (const char *name : {"playbin", "appsink", "tee", "audioconvert", "videoconvert"}) {
        GstElementFactory *f = gst_element_factory_find(name);
        if (!f)
            return QStringLiteral("GStreamer element \"%1\" missing").arg(QLatin1String(name));
        gst_object_unref(f);
    }
    return {};
}

bool gstReady(QString *why)
{
    static const QString reason = gstStartFailure();
    if (why)
        *why = reason;
    return reason.isEmpty();
}

struct GstPointerDeleter {
    void operator()(GstElement *e) const
    {
        if (e)
            gst_object_unref(e);
    }
};

class TGStreamerMMWrapper;

// What the player's threads see of the engine: the relay and the medium's generation.
struct GstContext {
    std::shared_ptr<TMMCallbackRelay> relay;
    quint64 generation = 0;
    TGStreamerMMWrapper *engine = nullptr; // touched only in calls that the relay runs on the GUI thread
    QMutex mutex;
    TMMAudioTap *tap = nullptr;             // under the mutex; null once the engine let go of the pipeline
    QString firstError;
    QStringList missing;                    // decoders the medium needs that are not installed
    QImage latestFrame;                     // under the mutex
    std::atomic<guintptr> windowHandle {0}; // X11: the window the video sink draws into
    std::atomic<bool> framePending {false};
    // The elements that draw subtitles into the picture, with the gap under the text each had
    // (under the mutex), and how far above that the text must go now (the picture's pixels).
    QVector<QPair<GstElement *, int>> subtitleRenderers;
    int subtitleLift = 0;

    GstContext() = default;
    GstContext(const GstContext &) = delete;
    GstContext &operator=(const GstContext &) = delete;
    ~GstContext()
    {
        for (const auto &renderer : std::as_const(subtitleRenderers))
            gst_object_unref(renderer.first);
    }
};

// A subtitle renderer that playbin made (its text overlay): it takes the gap under the text that
// keeps the subtitles above what covers the picture's foot. Any thread.
void liftSubtitles(GstElement *renderer, int gap, int lift)
{
    g_object_set(renderer, "ypad", gint(gap + lift), nullptr);
}

void onGstElementAdded(GstBin *, GstBin *, GstElement *element, gpointer data)
{
    GParamSpec *ypad = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "ypad");
    if (!ypad || ypad->value_type != G_TYPE_INT
        || !g_object_class_find_property(G_OBJECT_GET_CLASS(element), "valignment"))
        return;
    auto *ctx = static_cast<GstContext *>(data);
    gint gap = 0;
    g_object_get(element, "ypad", &gap, nullptr);
    int lift = 0;
    {
        QMutexLocker lock(&ctx->mutex);
        ctx->subtitleRenderers.append({GST_ELEMENT(gst_object_ref(element)), gap});
        lift = ctx->subtitleLift;
    }
    // Outside the lock that the streaming threads take: the renderer has a lock of its own.
    if (lift > 0)
        liftSubtitles(element, gap, lift);
}

// Stops a pipeline for good: joins its streaming threads, so that no callback of it runs after.
void stopPipeline(GstElement *pipeline)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
}

// A local medium's pipeline started on a worker: its file may take long to answer, or never answer
// (a mount that stopped answering). When the engine closes it meanwhile, the worker stops it once
// the file has answered; until then it keeps the pipeline and what its callbacks use.
struct GstStart {
    std::mutex mutex;
    bool running = true;    // the worker still waits on the file
    bool abandoned = false; // the engine has let go of the pipeline
    GstElement *pipeline = nullptr; // a reference of its own
    std::shared_ptr<GstContext> context;

    GstStart(GstElement *p, std::shared_ptr<GstContext> c)
        : pipeline(GST_ELEMENT(gst_object_ref(p))), context(std::move(c))
    {
    }
    ~GstStart() { gst_object_unref(pipeline); }
    GstStart(const GstStart &) = delete;
    GstStart &operator=(const GstStart &) = delete;
};

struct GstStartAnswer {
    bool isFile = false;
    GstStateChangeReturn change = GST_STATE_CHANGE_FAILURE;
};

// Worker: checks the file and takes the pipeline towards its first picture.
GstStartAnswer startOnWorker(const std::shared_ptr<GstStart> &start, const QString &path)
{
    GstStartAnswer answer;
    answer.isFile = QFileInfo(path).isFile();
    if (answer.isFile)
        answer.change = gst_element_set_state(start->pipeline, GST_STATE_PAUSED);
    bool stop = false;
    {
        std::lock_guard lock(start->mutex);
        start->running = false;
        stop = start->abandoned;
    }
    if (stop)
        stopPipeline(start->pipeline);
    return answer;
}

class TGStreamerMMWrapper : public TBaseMMWrapper
{
public:
    TGStreamerMMWrapper() = default;
    ~TGStreamerMMWrapper() override
    {
        Close();
        if (OnMediaFilterGraphChanged)
            OnMediaFilterGraphChanged(nullptr);
    }

    TMMSelection Selection() const override { return mmselDS; }

    bool OpenMedia(const QString &FileName, QWidget *Dest) override
    {
        Close();
        TBaseMMWrapper::OpenMedia(FileName, Dest);
        FLastError.clear();
        m_volumeAsked = false;
        QString why;
        if (!gstReady(&why)) {
            FLastError = why;
            return false;
        }
        nextGeneration();
        const bool isUrl = IsUrl(FileName);
        if (!buildPipeline(FileName, isUrl))
            return false;
        FCurrentMediaPath = FileName;
        if (OnMediaFilterGraphChanged)
            OnMediaFilterGraphChanged(&m_tap);
        if (!isUrl) {
            // The file is checked and the pipeline started on a worker: the open answers at once,
            // the medium reports itself opened (or failed) once it has prerolled.
            startLocalMedium(FileName);
            return true;
        }
        if (gst_element_set_state(pipeline(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            FLastError = qbText(QStringLiteral("QBViewMMUnableToRender"));
            Close();
            return false;
        }
        m_announced = false;
        finishOpen();
        return true;
    }

    TMMState GetPlayState() const override
    {
        if (!m_pipeline || !m_opened)
            return mmsUninitialized;
        GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline(), &current, &pending, 0);
        const GstState s = pending != GST_STATE_VOID_PENDING ? pending : current;
        switch (s) {
        case GST_STATE_PLAYING: return mmsPlaying;
        case GST_STATE_PAUSED: return m_stopped ? mmsStopped : mmsPaused;
        case GST_STATE_READY: return mmsStopped;
        default: return mmsUninitialized;
        }
    }

    qint64 GetMediaPositionMSec() const override
    {
        if (m_pipeline && !m_opened)
            return m_startAt;
        gint64 pos = 0;
        if (!m_pipeline || m_stopped || !gst_element_query_position(pipeline(), GST_FORMAT_TIME, &pos))
            return 0;
        return pos / GST_MSECOND;
    }

    void SetMediaPositionMSec(qint64 Value) override
    {
        if (m_pipeline && !m_opened) {
            m_startAt = std::max<qint64>(0, Value);
            return;
        }
        if (!active())
            return;
        // A seek during a state change can be lost: let the change finish first (bounded).
        gst_element_get_state(pipeline(), nullptr, nullptr, GST_SECOND);
        gst_element_seek_simple(pipeline(), GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                std::max<qint64>(0, Value) * GST_MSECOND);
    }

    void SetMediaVolume10(qint64 Value) override
    {
        FMediaVolume10 = std::clamp<qint64>(Value, 0, 10);
        m_volumeAsked = true;
        if (m_pipeline && m_opened)
            g_object_set(pipeline(), "volume", double(FMediaVolume10) / 10.0, nullptr);
    }

    TMMAudioTap *GetFilterGraph() const override { return m_pipeline ? const_cast<TMMAudioTap *>(&m_tap) : nullptr; }
    quintptr GetVideoHandle() const override { return m_window ? m_window->winId() : 0; }

    int GetAudioCurrent() override
    {
        gint current = -1;
        if (m_pipeline && m_opened)
            g_object_get(pipeline(), "current-audio", &current, nullptr);
        return current;
    }
    void SetAudioCurrent(int Value) override
    {
        if (m_pipeline && Value >= 0 && Value < FAudioCount)
            g_object_set(pipeline(), "current-audio", gint(Value), nullptr);
    }
    int GetSubtitleCurrent() override
    {
        gint current = -1;
        if (m_pipeline && m_opened)
            g_object_get(pipeline(), "current-text", &current, nullptr);
        return current;
    }
    void SetSubtitleCurrent(int Value) override
    {
        if (m_pipeline && Value >= 0 && Value < FSubtitleCount)
            g_object_set(pipeline(), "current-text", gint(Value), nullptr);
    }

    // Before the medium has opened, a command says how it is to start.
    void Play() override
    {
        m_startAs = GST_STATE_PLAYING;
        m_stopAsked = false;
        if (!m_pipeline || !m_opened)
            return;
        m_stopped = false;
        gst_element_set_state(pipeline(), GST_STATE_PLAYING);
    }
    void Pause() override
    {
        m_startAs = GST_STATE_PAUSED;
        if (!m_pipeline || !m_opened)
            return;
        gst_element_set_state(pipeline(), GST_STATE_PAUSED);
    }
    void Stop() override
    {
        m_startAs = GST_STATE_PAUSED;
        m_stopAsked = true;
        m_startAt = 0;
        if (!m_pipeline || !m_opened)
            return;
        SetFullScreen(false);
        // Paused at the start: the medium stays ready to play again from 0.
        gst_element_set_state(pipeline(), GST_STATE_PAUSED);
        gst_element_seek_simple(pipeline(), GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
        m_stopped = true;
    }
    void Close() override
    {
        if (m_pipeline) {
            bool workerStops = false;
            if (m_start) {
                std::lock_guard lock(m_start->mutex);
                workerStops = m_start->abandoned = m_start->running;
            }
            {
                QMutexLocker lock(&m_context->mutex);
                m_context->tap = nullptr;
            }
            m_context->windowHandle = 0;
            if (!workerStops)
                stopPipeline(pipeline());
            m_pipeline.reset();
        }
        m_start.reset();
        m_context.reset();
        delete m_window.data();
        m_tap.clear();
        nextGeneration();
        FHasVideo = FCanSeek = false;
        FMediaDurationMSec = 0;
        FAudioCount = FSubtitleCount = 0;
        FAudioDescription.clear();
        FSubtitleDescription.clear();
        m_stopped = false;
        m_opened = m_prerolled = m_waitingForFile = false;
        m_startAs = GST_STATE_PLAYING;
        m_stopAsked = false;
        m_startAt = 0;
    }

    void VisualisationShowHide(bool) override {}
    void AdjustAspectRatio() override {}

    // Subtitles that playbin burns into the picture go above the full-screen control panel while
    // it shows (a text overlay counts its gap in the picture's pixels).
    void PanelCoversPicture(int pixels) override
    {
        if (!m_context || !FDestControl)
            return;
        const qreal ratio = FDestControl->devicePixelRatioF();
        const int lift = MMPictureCoveredBelow((QSizeF(FDestControl->size()) * ratio).toSize(),
                                               FOriginalVideoRect.size(), int(std::ceil(pixels * ratio)), true);
        QVector<QPair<GstElement *, int>> renderers;
        {
            QMutexLocker lock(&m_context->mutex);
            m_context->subtitleLift = lift;
            renderers = m_context->subtitleRenderers; // the context keeps their references
        }
        for (const auto &renderer : std::as_const(renderers))
            liftSubtitles(renderer.first, renderer.second, lift);
    }

    // GUI thread, through the relay.
    void showLatestFrame()
    {
        if (!m_context)
            return;
        QImage frame;
        {
            QMutexLocker lock(&m_context->mutex);
            frame = std::move(m_context->latestFrame);
            m_context->latestFrame = QImage();
        }
        m_context->framePending = false;
        if (TMMVideoSurface *surface = videoSurface(); surface && !frame.isNull())
            surface->setFrame(frame);
    }

    void onBusMessage(GstMessageType type, const QString &text)
    {
        if (!m_opened) {
            onBusMessageBeforeOpen(type);
            return;
        }
        switch (type) {
        case GST_MESSAGE_ERROR:
            FLastError = text;
            fire(OnMediaError);
            break;
        case GST_MESSAGE_EOS:
            // One end per run: an end that comes after a stop (the user's, or the one below after
            // an earlier end) must not move the playlist on again.
            if (m_stopped)
                break;
            SetFullScreen(false);
            Stop();
            fire(OnMediaEnded);
            break;
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED:
            refreshMediaInfo();
            if (!m_announced) {
                m_announced = true;
                announceStreams();
            }
            break;
        case GST_MESSAGE_STREAMS_SELECTED:
            break;
        default:
            break;
        }
    }

private:
    static bool IsUrl(const QString &name) { return IsMediaURL(name); }

    void startLocalMedium(const QString &path)
    {
        m_start = std::make_shared<GstStart>(pipeline(), m_context);
        m_waitingForFile = true;
        const quint64 asked = generation();
        runOffGui(
            this, [start = m_start, path] { return startOnWorker(start, path); },
            [this, asked](GstStartAnswer answer) {
                if (asked != generation() || !m_waitingForFile)
                    return;
                m_waitingForFile = false;
                if (!answer.isFile || answer.change == GST_STATE_CHANGE_FAILURE) {
                    failOpen();
                    return;
                }
                if (answer.change != GST_STATE_CHANGE_ASYNC)
                    m_prerolled = true;
                if (m_prerolled) {
                    finishOpen();
                    return;
                }
                QTimer::singleShot(PrerollLimitMSec, this, [this, asked] {
                    if (asked == generation() && !m_opened)
                        failOpen();
                });
            });
    }

    // State changes and errors of a medium that has not opened yet.
    void onBusMessageBeforeOpen(GstMessageType type)
    {
        switch (type) {
        case GST_MESSAGE_ERROR:
            failOpen();
            break;
        case GST_MESSAGE_ASYNC_DONE:
            m_prerolled = true;
            if (!m_waitingForFile)
                finishOpen();
            break;
        default:
            break;
        }
    }

    // The first error, or the decoders missing for a stream (a black picture, silence, or subtitles
    // without a text renderer: another engine may have them, and the user is told when none has).
    QString openError() const
    {
        QMutexLocker lock(&m_context->mutex);
        return m_context->missing.isEmpty() ? m_context->firstError : noDecoderText(m_context->missing);
    }

    // Reported as a failure after the open: the viewer hands the file on, or tells the user.
    void failOpen()
    {
        const QString error = m_context ? openError() : QString();
        FLastError = error.isEmpty() ? qbText(QStringLiteral("QBViewMMUnableToRender")) : error;
        Close();
        fire(OnMediaError);
    }

    void finishOpen()
    {
        const bool isUrl = IsUrl(FCurrentMediaPath);
        if (!isUrl && !openError().isEmpty()) {
            failOpen();
            return;
        }
        m_opened = true;
        refreshMediaInfo();
        if (m_volumeAsked) {
            g_object_set(pipeline(), "volume", double(FMediaVolume10) / 10.0, nullptr);
        } else {
            double volume = 1.0;
            g_object_get(pipeline(), "volume", &volume, nullptr);
            FMediaVolume10 = qRound(volume * 10);
        }
        const quint64 opened = generation();
        fire(OnMediaOpen);
        if (opened != generation())
            return; // closed, or opened on another medium, by whoever was told
        m_announced = !isUrl;
        if (!isUrl)
            announceStreams();
        if (opened != generation())
            return;
        const qint64 startAt = std::exchange(m_startAt, 0);
        if (m_stopAsked) {
            Stop();
        } else {
            if (startAt > 0)
                gst_element_seek_simple(pipeline(), GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        startAt * GST_MSECOND);
            if (m_startAs == GST_STATE_PLAYING)
                Play();
        }
    }
    GstElement *pipeline() const { return m_pipeline.get(); }
    bool active() const
    {
        if (!m_pipeline)
            return false;
        GstState s = GST_STATE_NULL;
        gst_element_get_state(pipeline(), &s, nullptr, 0);
        return s >= GST_STATE_PAUSED;
    }

    bool buildPipeline(const QString &FileName, bool isUrl)
    {
        GstElement *playbin = gst_element_factory_make("playbin", nullptr);
        if (!playbin) {
            FLastError = qbText(QStringLiteral("QBViewMMUnableToRender"));
            return false;
        }
        m_pipeline.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
        m_context = std::make_shared<GstContext>();
        m_context->relay = m_relay;
        m_context->generation = generation();
        m_context->engine = this;
        m_context->tap = &m_tap;
        // Under X11 the video goes into a native window of the picture area; elsewhere it is
        // painted from frames.
        const char *overlaySink = x11VideoSink();
        if (overlaySink) {
            QWidget *w = makeNativeVideoWindow(QStringLiteral("GstVideoWindow"));
            m_window = w;
            m_context->windowHandle = guintptr(w->winId());
            dropVideoSurface();
        } else {
            videoSurface();
        }

        QByteArray uri;
        if (isUrl) {
            uri = FileName.toUtf8();
        } else {
            GError *err = nullptr;
            gchar *u = gst_filename_to_uri(fileNameToBytes(FileName).constData(), &err);
            g_clear_error(&err);
            uri = u ? QByteArray(u) : QByteArray();
            g_free(u);
        }
        g_object_set(playbin, "uri", uri.constData(), nullptr);
        g_object_set(playbin, "flags", PlayFlagVideo | PlayFlagAudio | PlayFlagText | PlayFlagSoftVolume, nullptr);

        GstElement *audio = makeAudioBin();
        GstElement *video = overlaySink ? gst_element_factory_make(overlaySink, nullptr) : makeVideoBin();
        if (!audio || !video) {
            if (audio)
                gst_object_unref(audio);
            if (video)
                gst_object_unref(video);
            FLastError = qbText(QStringLiteral("QBViewMMUnableToRender"));
            m_pipeline.reset();
            m_context.reset();
            return false;
        }
        g_object_set(playbin, "audio-sink", audio, "video-sink", video, nullptr);

        g_signal_connect(playbin, "deep-element-added", G_CALLBACK(onGstElementAdded), m_context.get());

        GstBus *bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, &TGStreamerMMWrapper::busHandler, m_context.get(), nullptr);
        gst_object_unref(bus);
        return true;
    }

    GstElement *makeAudioBin()
    {
        QByteArray sink = qgetenv("QB_MEDIA_GST_AUDIO_SINK");
        if (sink.isEmpty())
            sink = qEnvironmentVariableIsEmpty("QB_MEDIA_NO_AUDIO") ? "autoaudiosink" : "fakesink sync=true";
        const QByteArray description =
            "tee name=t ! queue ! audioconvert ! audioresample ! " + sink
            + " t. ! queue leaky=downstream max-size-buffers=8 ! audioconvert"
              " ! audio/x-raw,format=S16LE,layout=interleaved ! appsink name=qbtap sync=true max-buffers=4 drop=true";
        GError *err = nullptr;
        GstElement *bin = gst_parse_bin_from_description(description.constData(), TRUE, &err);
        if (err) {
            FLastError = QString::fromUtf8(err->message);
            g_clear_error(&err);
        }
        if (!bin)
            return nullptr;
        GstElement *tap = gst_bin_get_by_name(GST_BIN(bin), "qbtap");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = &TGStreamerMMWrapper::onAudioSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(tap), &callbacks, m_context.get(), nullptr);
        gst_object_unref(tap);
        return bin;
    }

    static const char *x11VideoSink()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        for (const char *name : {"xvimagesink", "ximagesink"})
            if (GstElementFactory *f = gst_element_factory_find(name)) {
                gst_object_unref(f);
                return name;
            }
        return nullptr;
    }

    GstElement *makeVideoBin()
    {
        GError *err = nullptr;
        GstElement *bin = gst_parse_bin_from_description(
            "videoconvert ! video/x-raw,format=BGRx ! appsink name=qbvideo sync=true max-buffers=2 drop=true", TRUE,
            &err);
        if (err) {
            FLastError = QString::fromUtf8(err->message);
            g_clear_error(&err);
        }
        if (!bin)
            return nullptr;
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "qbvideo");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = &TGStreamerMMWrapper::onVideoSample;
        callbacks.new_preroll = &TGStreamerMMWrapper::onVideoPreroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m_context.get(), nullptr);
        gst_object_unref(sink);
        return bin;
    }

    static void deliverFrame(GstContext *ctx, GstSample *sample)
    {
        if (!sample)
            return;
        GstVideoInfo info;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer
            && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
            const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
            if (w > 0 && h > 0 && gsize(stride) * gsize(h) <= map.size) {
                const QImage frame = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
                {
                    QMutexLocker lock(&ctx->mutex);
                    ctx->latestFrame = frame;
                }
                // One paint request in flight at most: frames that come faster replace each other.
                if (!ctx->framePending.exchange(true)) {
                    TGStreamerMMWrapper *engine = ctx->engine;
                    ctx->relay->post(ctx->generation, [engine] { engine->showLatestFrame(); });
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }

    static GstFlowReturn onVideoSample(GstAppSink *sink, gpointer data)
    {
        deliverFrame(static_cast<GstContext *>(data), gst_app_sink_pull_sample(sink));
        return GST_FLOW_OK;
    }
    static GstFlowReturn onVideoPreroll(GstAppSink *sink, gpointer data)
    {
        deliverFrame(static_cast<GstContext *>(data), gst_app_sink_pull_preroll(sink));
        return GST_FLOW_OK;
    }

    static GstFlowReturn onAudioSample(GstAppSink *sink, gpointer data)
    {
        auto *ctx = static_cast<GstContext *>(data);
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstStructure *s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int channels = 0, rate = 0;
        gst_structure_get_int(s, "channels", &channels);
        gst_structure_get_int(s, "rate", &rate);
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        QMutexLocker lock(&ctx->mutex);
        if (ctx->tap && channels > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            ctx->tap->write(reinterpret_cast<const qint16 *>(map.data), int(map.size / (2 * gsize(channels))),
                            channels, rate);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static GstBusSyncReply busHandler(GstBus *, GstMessage *message, gpointer data)
    {
        auto *ctx = static_cast<GstContext *>(data);
        if (const guintptr window = ctx->windowHandle;
            window && gst_is_video_overlay_prepare_window_handle_message(message)) {
            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message)), window);
            return GST_BUS_DROP;
        }
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        QString text;
        switch (type) {
        case GST_MESSAGE_ERROR: {
            GError *err = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message, &err, &debug);
            text = err ? QString::fromUtf8(err->message) : qbText(QStringLiteral("QBViewMMUnableToRender"));
            g_clear_error(&err);
            g_free(debug);
            QMutexLocker lock(&ctx->mutex);
            if (ctx->firstError.isEmpty())
                ctx->firstError = text;
            break;
        }
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_DURATION_CHANGED:
            break;
        case GST_MESSAGE_ASYNC_DONE:
            break;
        case GST_MESSAGE_ELEMENT:
            if (gst_is_missing_plugin_message(message)) {
                gchar *what = gst_missing_plugin_message_get_description(message);
                QMutexLocker lock(&ctx->mutex);
                ctx->missing << QString::fromUtf8(what);
                g_free(what);
            }
            return GST_BUS_DROP;
        default:
            return GST_BUS_DROP;
        }
        TGStreamerMMWrapper *engine = ctx->engine;
        ctx->relay->post(ctx->generation, [engine, type, text] { engine->onBusMessage(type, text); });
        return GST_BUS_DROP;
    }

    void refreshMediaInfo()
    {
        if (!m_pipeline)
            return;
        gint64 duration = 0;
        if (gst_element_query_duration(pipeline(), GST_FORMAT_TIME, &duration) && duration > 0)
            FMediaDurationMSec = duration / GST_MSECOND;
        GstQuery *q = gst_query_new_seeking(GST_FORMAT_TIME);
        if (gst_element_query(pipeline(), q)) {
            gboolean seekable = FALSE;
            gst_query_parse_seeking(q, nullptr, &seekable, nullptr, nullptr);
            FCanSeek = seekable;
        }
        gst_query_unref(q);
        gint videos = 0;
        g_object_get(pipeline(), "n-video", &videos, nullptr);
        FHasVideo = videos > 0;
        FOriginalVideoRect = QRect();
        if (FHasVideo) {
            GstPad *pad = nullptr;
            g_signal_emit_by_name(pipeline(), "get-video-pad", 0, &pad);
            if (pad) {
                if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
                    GstVideoInfo info;
                    if (gst_video_info_from_caps(&info, caps))
                        FOriginalVideoRect = QRect(0, 0, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
                    gst_caps_unref(caps);
                }
                gst_object_unref(pad);
            }
        }
    }

    QVector<TTrackDescription> listStreams(const char *countProperty, const char *tagsSignal)
    {
        QVector<TTrackDescription> list;
        gint n = 0;
        g_object_get(pipeline(), countProperty, &n, nullptr);
        for (gint i = 0; i < n; ++i) {
            TTrackDescription d;
            d.ID = i;
            GstTagList *tags = nullptr;
            g_signal_emit_by_name(pipeline(), tagsSignal, i, &tags);
            if (tags) {
                gchar *title = nullptr, *language = nullptr;
                if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &title))
                    d.Name = QString::fromUtf8(title).trimmed();
                if (d.Name.isEmpty() && gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &language))
                    d.Name = gstreamerLanguageName(QString::fromUtf8(language));
                g_free(title);
                g_free(language);
                gst_tag_list_unref(tags);
            }
            list << d;
        }
        return list;
    }

    void announceStreams()
    {
        FAudioDescription = listStreams("n-audio", "get-audio-tags");
        FAudioCount = FAudioDescription.size();
        if (FAudioCount > 0)
            fire(OnMediaMultiAudio);
        FSubtitleDescription = listStreams("n-text", "get-text-tags");
        FSubtitleCount = FSubtitleDescription.size();
        if (FSubtitleCount > 0)
            fire(OnMediaSubsFound);
    }

    std::unique_ptr<GstElement, GstPointerDeleter> m_pipeline;
    std::shared_ptr<GstContext> m_context;
    std::shared_ptr<GstStart> m_start; // the local medium's start on a worker
    TMMAudioTap m_tap;
    QPointer<QWidget> m_window; // X11 only
    bool m_stopped = false;
    bool m_announced = false;
    bool m_opened = false;         // the medium has reported itself opened
    bool m_waitingForFile = false; // for the worker's answer
    bool m_prerolled = false;      // the first picture is ready
    GstState m_startAs = GST_STATE_PLAYING; // else the user paused it before it opened
    bool m_stopAsked = false;      // the user stopped it before it opened
    qint64 m_startAt = 0;          // the position asked for before it opened
    bool m_volumeAsked = false;    // else the engine takes the player's own volume
};

} // namespace

std::unique_ptr<TBaseMMWrapper> newGStreamerEngine()
{
    return std::make_unique<TGStreamerMMWrapper>();
}

QString gstreamerNoDecoderText(const QStringList &missing)
{
    return noDecoderText(missing);
}

bool gstreamerEngineReady(QString *why)
{
    return gstReady(why);
}

} // namespace qb
