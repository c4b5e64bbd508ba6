// SPDX-License-Identifier: GPL-3.0-or-later
// What GStreamer reads of a local medium before it is played: the decoders it lacks for it (its
// discoverer), and the language tags of its sound and subtitle streams (its demuxer alone: the
// discoverer may end before the tags of a stream it cannot decode have reached it).
#include "viewer/modules/media/MediaEnginesModule.h"

#include "platform/FileName.h"

#include <QElapsedTimer>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace qb {

namespace {

// The decoders a medium needs that are not installed, as the discoverer names them.
QStringList missingDecoders(const QByteArray &uri)
{
    QStringList missing;
    GError *err = nullptr;
    GstDiscoverer *discoverer = gst_discoverer_new(5 * GST_SECOND, &err);
    g_clear_error(&err);
    if (!discoverer)
        return missing;
    if (GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri.constData(), &err)) {
        // Installer details: "gstreamer|1.0|<program>|<description>|<detail>".
        if (const gchar **details = gst_discoverer_info_get_missing_elements_installer_details(info))
            for (const gchar **d = details; *d; ++d) {
                const QStringList fields = QString::fromUtf8(*d).split(QLatin1Char('|'));
                missing << (fields.size() > 3 ? fields[3] : QString::fromUtf8(*d));
            }
        gst_discoverer_info_unref(info);
    }
    g_clear_error(&err);
    g_object_unref(discoverer);
    return missing;
}

// A pipeline reading the local file at `path` into a parsebin (its demuxer and parsers), whose
// streams come out through its "pad-added"; null when the elements are missing.
GstElement *parsePipeline(const QByteArray &path, GstElement **parse)
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    *parse = gst_element_factory_make("parsebin", nullptr);
    if (!pipeline || !source || !*parse) {
        for (GstElement *e : {pipeline, source, *parse})
            if (e)
                gst_object_unref(e);
        return nullptr;
    }
    g_object_set(source, "location", path.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, *parse, nullptr);
    gst_element_link(source, *parse);
    return pipeline;
}

// A stream of the pipeline flows into a sink that throws it away, as fast as it is read.
void drainStream(GstElement *pipeline, GstPad *pad)
{
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// The streams a demuxer gives, in the order it gives them, and the language each one's tags
// name. Written by the streaming threads under the lock.
struct TDemuxedStreams {
    std::mutex mutex;
    struct Stream {
        GstPad *pad = nullptr;
        GstStreamType type = GST_STREAM_TYPE_UNKNOWN;
        QString language;
        bool flowing = false; // a buffer or a gap came: its tags came before
    };
    GstElement *pipeline = nullptr;
    std::vector<Stream> streams;
    bool allExposed = false;

    Stream *of(GstPad *pad)
    {
        for (Stream &s : streams)
            if (s.pad == pad)
                return &s;
        return nullptr;
    }
};

GstPadProbeReturn watchDemuxedStream(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *d = static_cast<TDemuxedStreams *>(data);
    std::lock_guard lock(d->mutex);
    TDemuxedStreams::Stream *s = d->of(pad);
    if (!s)
        return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        s->flowing = true;
    } else if (GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info)) {
        if (GST_EVENT_TYPE(event) == GST_EVENT_GAP || GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
            s->flowing = true;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
            GstStream *stream = nullptr;
            gst_event_parse_stream(event, &stream);
            if (stream) {
                s->type = gst_stream_get_stream_type(stream);
                gst_object_unref(stream);
            }
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            GstTagList *tags = nullptr;
            gst_event_parse_tag(event, &tags);
            gchar *language = nullptr;
            if (tags && gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &language))
                s->language = QString::fromUtf8(language);
            g_free(language);
        }
    }
    return GST_PAD_PROBE_OK;
}

void exposeDemuxedStream(GstElement *, GstPad *pad, gpointer data)
{
    auto *d = static_cast<TDemuxedStreams *>(data);
    {
        std::lock_guard lock(d->mutex);
        d->streams.push_back({pad, GST_STREAM_TYPE_UNKNOWN, {}, false});
    }
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      watchDemuxedStream, d, nullptr);
    drainStream(d->pipeline, pad);
}

void allDemuxedStreamsExposed(GstElement *, gpointer data)
{
    auto *d = static_cast<TDemuxedStreams *>(data);
    std::lock_guard lock(d->mutex);
    d->allExposed = true;
}

// How long the demuxer may read to reach the first data of every stream.
constexpr int LanguageReadLimitMs = 3000;

void readLanguages(const QByteArray &path, TGstMediumStreams &found)
{
    GstElement *parse = nullptr;
    GstElement *pipeline = parsePipeline(path, &parse);
    if (!pipeline)
        return;
    TDemuxedStreams streams;
    streams.pipeline = pipeline;
    g_signal_connect(parse, "pad-added", G_CALLBACK(exposeDemuxedStream), &streams);
    g_signal_connect(parse, "no-more-pads", G_CALLBACK(allDemuxedStreamsExposed), &streams);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            std::lock_guard lock(streams.mutex);
            const bool all = streams.allExposed && !streams.streams.empty()
                             && std::all_of(streams.streams.begin(), streams.streams.end(),
                                            [](const TDemuxedStreams::Stream &s) { return s.flowing; });
            if (all)
                break;
        }
        if (waited.elapsed() > LanguageReadLimitMs)
            break;
        if (GstMessage *m = gst_bus_timed_pop_filtered(bus, 20 * GST_MSECOND,
                                                       GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
            gst_message_unref(m);
            break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL); // joins the streaming threads
    for (const TDemuxedStreams::Stream &s : streams.streams) {
        if (s.type & GST_STREAM_TYPE_AUDIO)
            found.audioLanguages << s.language;
        else if (s.type & GST_STREAM_TYPE_TEXT)
            found.subtitleLanguages << s.language;
    }
    gst_object_unref(pipeline);
}

// The cues of one subtitle stream as its demuxer gives them. Written by the streaming threads.
struct TCueReading {
    std::mutex mutex;
    GstElement *pipeline = nullptr;
    int wanted = 0;                // the subtitle stream, counted among the subtitle streams
    int textPads = 0;              // the subtitle streams exposed so far
    QList<TSubtitleCue> cues;      // not handed on yet
};

GstPadProbeReturn takeCue(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const GstClockTime start = GST_BUFFER_PTS(buffer);
    // A cue without a length lasts until the next one: its end is not known here.
    if (!GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const GstClockTime end = start + GST_BUFFER_DURATION(buffer);
    auto *d = static_cast<TCueReading *>(data);
    std::lock_guard lock(d->mutex);
    d->cues.append({qint64(start / GST_MSECOND), qint64(end / GST_MSECOND)});
    return GST_PAD_PROBE_OK;
}

bool isSubtitleStream(GstPad *pad)
{
    GstStream *stream = gst_pad_get_stream(pad);
    if (!stream)
        return false;
    const bool text = gst_stream_get_stream_type(stream) & GST_STREAM_TYPE_TEXT;
    gst_object_unref(stream);
    return text;
}

void exposeCueStream(GstElement *, GstPad *pad, gpointer data)
{
    auto *d = static_cast<TCueReading *>(data);
    if (isSubtitleStream(pad)) {
        std::lock_guard lock(d->mutex);
        if (d->textPads++ == d->wanted)
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, takeCue, d, nullptr);
    }
    drainStream(d->pipeline, pad);
}

} // namespace

void gstreamerReadCues(const QString &path, int index, const std::atomic_bool &stop,
                       const std::function<void(QList<TSubtitleCue>)> &found)
{
    if (index < 0 || !gstreamerEngineReady(nullptr))
        return;
    GstElement *parse = nullptr;
    GstElement *pipeline = parsePipeline(fileNameToBytes(path), &parse);
    if (!pipeline)
        return;
    TCueReading reading;
    reading.pipeline = pipeline;
    reading.wanted = index;
    g_signal_connect(parse, "pad-added", G_CALLBACK(exposeCueStream), &reading);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Handed on in batches: the first cues are needed long before a big file has been read.
    const auto handOn = [&] {
        QList<TSubtitleCue> batch;
        {
            std::lock_guard lock(reading.mutex);
            batch.swap(reading.cues);
        }
        if (!batch.isEmpty())
            found(std::move(batch));
    };
    while (!stop) {
        GstMessage *m = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                                   GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        handOn();
        if (m) {
            gst_message_unref(m);
            break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL); // joins the streaming threads
    if (!stop)
        handOn();
    gst_object_unref(pipeline);
}

TGstMediumStreams gstreamerExamineMedium(const QString &path)
{
    TGstMediumStreams found;
    if (!gstreamerEngineReady(nullptr))
        return found;
    const QByteArray bytes = fileNameToBytes(path);
    gchar *uri = gst_filename_to_uri(bytes.constData(), nullptr);
    if (uri)
        found.missing = missingDecoders(QByteArray(uri));
    g_free(uri);
    readLanguages(bytes, found);
    return found;
}

QString gstreamerLanguageName(const QString &tag)
{
    // ISO 639-2's codes of no language: undetermined, none, uncoded, several.
    static const QStringList noLanguage {QStringLiteral("und"), QStringLiteral("zxx"), QStringLiteral("mis"),
                                         QStringLiteral("mul")};
    if (tag.isEmpty() || noLanguage.contains(tag, Qt::CaseInsensitive))
        return {};
    const QByteArray bytes = tag.toUtf8();
    const gchar *iso = gstreamerEngineReady(nullptr) ? gst_tag_get_language_code_iso_639_1(bytes.constData()) : nullptr;
    const QString name = MMLocaleStreamName(iso ? QString::fromUtf8(iso) : tag);
    return name.isEmpty() ? tag : name;
}

} // namespace qb
