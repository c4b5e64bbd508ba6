// SPDX-License-Identifier: GPL-3.0-or-later
// Slot 1 of the media engines: Qt Multimedia (QMediaPlayer with a QVideoWidget and a
// QAudioOutput) in the place of the desktop media player control.
#include "viewer/modules/media/MediaEnginesModule.h"

#include "common/OffGuiCall.h"
#include "platform/FileName.h"
#include "viewer/FullScreenFormUnit.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMenu>
#include <QVBoxLayout>
#include <QVideoSink>
#include <QRegularExpression>
#include <QVideoFrame>

#include <algorithm>
#include <atomic>
#include <thread>

namespace qb {

namespace {

// A subtitle line as the player gives it (Pango's markup) in plain text.
QString plainSubtitle(const QString &markup)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = markup;
    text.remove(tag);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.trimmed();
}

class TQtMultimediaMMWrapper : public TBaseMMWrapper
{
public:
    ~TQtMultimediaMMWrapper() override
    {
        Close();
    }

    TMMSelection Selection() const override { return mmselWMP9; }

    bool OpenMedia(const QString &FileName, QWidget *Dest) override
    {
        Close();
        TBaseMMWrapper::OpenMedia(FileName, Dest);
        FLastError.clear();
        nextGeneration();
        FCurrentMediaPath = FileName;
        // Qt Multimedia here decodes with GStreamer and, missing a decoder, plays what is left (a
        // black picture at 00:00 when the sound has no clock): such a file goes to the next engine.
        // Finding out reads the file, so a worker asks; the player starts once it has answered.
        if (!IsMediaURL(FileName) && usesGStreamer()) {
            askForMissingDecoders(FileName);
            return true;
        }
        return startPlayer();
    }

    TMMState GetPlayState() const override
    {
        if (!m_player || m_player->source().isEmpty())
            return mmsUninitialized;
        switch (m_player->playbackState()) {
        case QMediaPlayer::PlayingState: return mmsPlaying;
        case QMediaPlayer::PausedState: return mmsPaused;
        case QMediaPlayer::StoppedState: return mmsStopped;
        }
        return mmsUninitialized;
    }
    qint64 GetMediaPositionMSec() const override
    {
        if (m_waiting)
            return m_startAt;
        return m_player ? m_player->position() : 0;
    }
    void SetMediaPositionMSec(qint64 Value) override
    {
        if (m_waiting)
            m_startAt = std::max<qint64>(0, Value);
        else if (m_player)
            m_player->setPosition(std::max<qint64>(0, Value));
    }
    void SetMediaVolume10(qint64 Value) override
    {
        FMediaVolume10 = std::clamp<qint64>(Value, 0, 10);
        if (m_audio)
            m_audio->setVolume(float(FMediaVolume10) / 10.0f);
    }
    quintptr GetVideoHandle() const override { return 0; }
    // The line of the selected subtitle stream drawn over the picture.
    QString shownSubtitle() const override { return m_sink ? m_sink->subtitleText() : QString(); }

    // Sound streams are numbered from 1, subtitle streams from 0 (-1: none), as the desktop
    // player this engine stands in for numbers them.
    int GetAudioCurrent() override { return m_player ? m_player->activeAudioTrack() + 1 : 0; }
    void SetAudioCurrent(int Value) override
    {
        if (m_player && Value >= 1 && Value <= FAudioCount)
            m_player->setActiveAudioTrack(Value - 1);
    }
    int SubtitleID(int ItemIndex) const override
    {
        return ItemIndex >= 0 && ItemIndex < FSubtitleDescription.size() ? FSubtitleDescription[ItemIndex].ID : -1;
    }
    int GetSubtitleCurrent() override { return m_player ? m_player->activeSubtitleTrack() : -1; }
    void SetSubtitleCurrent(int Value) override
    {
        if (m_player && Value >= -1 && Value < FSubtitleCount) {
            m_player->setActiveSubtitleTrack(Value);
            readCues(Value);
        }
    }

    // Before the player has started, a command says how it is to start.
    void Play() override
    {
        m_playWhenStarted = true;
        if (m_player && !m_waiting)
            m_player->play();
    }
    void Pause() override
    {
        m_playWhenStarted = false;
        if (m_player && !m_waiting)
            m_player->pause();
    }
    void Stop() override
    {
        m_playWhenStarted = false;
        m_startAt = 0;
        if (m_player && !m_waiting)
            m_player->stop();
        clearSubtitle();
    }
    void Close() override
    {
        readCues(-1);
        // The player reports its stop (the medium "loaded" again) as the medium it stops: those
        // reports are dropped with the medium's generation.
        if (m_player) {
            m_player->stop();
            m_player->setSource(QUrl());
            // The player keeps its subtitle choice from one medium to the next, without drawing
            // it: the next medium starts without, and a choice made for it switches it on.
            m_player->setActiveSubtitleTrack(-1);
        }
        nextGeneration();
        m_streams = {};
        m_waiting = false;
        m_playWhenStarted = true;
        m_startAt = 0;
        FHasVideo = FCanSeek = false;
        FMediaDurationMSec = 0;
        FAudioCount = FSubtitleCount = 0;
        FAudioDescription.clear();
        FSubtitleDescription.clear();
        m_opened = false;
    }
    void VisualisationShowHide(bool bShow) override
    {
        // A picture always shows: hidden while the medium was not known to have one, it comes back.
        if (TMMVideoSurface *surface = videoSurface())
            surface->setVisible(bShow || FHasVideo);
    }

private:
    // The medium's local file is asked for the decoders it lacks on a worker. Its answer counts
    // only while the engine still waits for it (not closed, nor opened on another file since).
    void askForMissingDecoders(const QString &path)
    {
        m_waiting = true;
        const quint64 asked = generation();
        runOffGui(
            this, [path] { return gstreamerExamineMedium(path); },
            [this, asked](const TGstMediumStreams &found) {
                if (asked != generation() || !m_waiting)
                    return;
                m_waiting = false;
                m_streams = found;
                const QStringList &missing = found.missing;
                if (!missing.isEmpty()) {
                    // Reported as a failure after the open: the viewer hands the file on, or
                    // tells the user when no engine is left.
                    FLastError = gstreamerNoDecoderText(missing);
                    fire(OnMediaError);
                    return;
                }
                if (!startPlayer())
                    fire(OnMediaError);
            });
    }

    // Gives the medium to the player, playing unless the user paused or stopped it meanwhile.
    bool startPlayer()
    {
        ensurePlayer();
        const QString &name = FCurrentMediaPath;
        const QUrl url = IsMediaURL(name) ? QUrl(name) : fileUrlOfPath(QFileInfo(name).absoluteFilePath());
        m_player->setSource(url);
        if (m_player->error() != QMediaPlayer::NoError) {
            FLastError = m_player->errorString();
            Close();
            return false;
        }
        if (m_startAt > 0)
            m_player->setPosition(m_startAt);
        if (m_playWhenStarted)
            m_player->play();
        return true;
    }

    void forgetMediaInfo()
    {
        FHasVideo = FCanSeek = false;
        FMediaDurationMSec = 0;
    }

    static bool usesGStreamer()
    {
        const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
        return backend.isEmpty() || backend == "gstreamer";
    }

    void clearSubtitle()
    {
        m_heldCue = {};
        if (m_sink)
            m_sink->setSubtitleText(QString());
    }

    // The player draws a line from its cue's start until the stream says more, and its demuxer
    // says more (a gap) when the quiet subtitle stream lags a few seconds behind the picture: a
    // long line would go before its end. The cues of the stream drawn are read on a worker, and
    // each line is kept from its start to its end.
    void readCues(int track)
    {
        if (track == m_cueTrack && m_stopCues)
            return; // read already, or being read
        m_cueTrack = track;
        if (m_stopCues)
            *m_stopCues = true;
        m_stopCues.reset();
        m_cues.clear();
        m_heldCue = {};
        if (track < 0 || FCurrentMediaPath.isEmpty() || IsMediaURL(FCurrentMediaPath) || !usesGStreamer())
            return;
        auto stop = std::make_shared<std::atomic_bool>(false);
        m_stopCues = stop;
        std::thread([relay = m_relay, at = generation(), path = FCurrentMediaPath, track, stop, this] {
            gstreamerReadCues(path, track, *stop, [&](QList<TSubtitleCue> batch) {
                relay->post(at, [this, stop, batch = std::move(batch)] {
                    if (*stop)
                        return;
                    m_cues += batch;
                    std::sort(m_cues.begin(), m_cues.end(),
                              [](const TSubtitleCue &a, const TSubtitleCue &b) { return a.startMs < b.startMs; });
                    keepCueShown();
                });
            });
        }).detach();
    }

    // The cue that shows at `pos`: the player may draw a line a moment before its clock says so.
    const TSubtitleCue *cueAt(qint64 pos) const
    {
        constexpr qint64 LeadMs = 300;
        const TSubtitleCue *found = nullptr;
        for (const TSubtitleCue &cue : m_cues) {
            if (cue.startMs > pos + LeadMs)
                break;
            if (cue.endMs > pos)
                found = &cue;
        }
        return found;
    }

    void keepCueShown()
    {
        QVideoSink *sink = m_sink;
        if (!sink || !m_player || m_cues.isEmpty() || m_player->activeSubtitleTrack() < 0)
            return;
        const qint64 pos = m_player->position();
        const QString shown = sink->subtitleText();
        if (const TSubtitleCue *cue = cueAt(pos); cue && !shown.isEmpty()) {
            m_heldCue = {shown, *cue};
            return;
        }
        if (m_heldCue.text.isEmpty())
            return;
        if (cueAt(pos) && cueAt(pos)->startMs == m_heldCue.cue.startMs) {
            if (shown.isEmpty())
                sink->setSubtitleText(m_heldCue.text); // taken away before its end
            return;
        }
        // Its cue is over, or the medium went back before it.
        if (shown == m_heldCue.text)
            sink->setSubtitleText(QString());
        m_heldCue = {};
    }

    void ensurePlayer()
    {
        if (!m_player) {
            m_player = new QMediaPlayer(this);
            // Without any sound device (or with QB_MEDIA_NO_AUDIO set) the medium plays silently.
            if (qEnvironmentVariableIsEmpty("QB_MEDIA_NO_AUDIO") && !QMediaDevices::audioOutputs().isEmpty()) {
                m_audio = new QAudioOutput(this);
                m_audio->setVolume(float(FMediaVolume10) / 10.0f);
                m_player->setAudioOutput(m_audio);
            }
            // Queued, with the medium's generation: a late signal of a closed medium is dropped.
            connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
                queued([this, s] { mediaStatusChanged(s); });
            });
            connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e, const QString &text) {
                if (e == QMediaPlayer::NoError)
                    return;
                queued([this, text] {
                    FLastError = text;
                    fire(OnMediaError);
                });
            });
            connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
                queued([this, d] { FMediaDurationMSec = d; });
            });
            connect(m_player, &QMediaPlayer::seekableChanged, this, [this](bool s) {
                queued([this, s] { FCanSeek = s; });
            });
            connect(m_player, &QMediaPlayer::hasVideoChanged, this, [this](bool v) {
                queued([this, v] { FHasVideo = v; });
            });
            connect(m_player, &QMediaPlayer::positionChanged, this, [this] { keepCueShown(); });
        }
        // The picture is painted from the player's frames into the engines' video surface, a plain
        // widget: it shows wherever the picture area goes (the full-screen form too), which the
        // player's own video widget, drawn through a window of its own, does not.
        videoSurface();
        if (!m_sink) {
            m_sink = new QVideoSink(this);
            connect(m_sink, &QVideoSink::videoFrameChanged, this, &TQtMultimediaMMWrapper::frameArrived,
                    Qt::QueuedConnection);
            // Set by the player's streaming thread: heard on this one.
            connect(m_sink, &QVideoSink::subtitleTextChanged, this, [this] { subtitleChanged(); },
                    Qt::QueuedConnection);
            m_player->setVideoOutput(m_sink.data());
        }
    }

    // Frames come faster than they can be shown on a busy machine: only the newest is drawn.
    void frameArrived(const QVideoFrame &frame)
    {
        m_newestFrame = frame;
        if (std::exchange(m_frameToDraw, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_frameToDraw = false;
                const QVideoFrame frame = std::exchange(m_newestFrame, QVideoFrame());
                if (TMMVideoSurface *surface = videoSurface(); surface && frame.isValid())
                    surface->setFrame(frame.toImage());
            },
            Qt::QueuedConnection);
    }

    void subtitleChanged()
    {
        keepCueShown();
        if (TMMVideoSurface *surface = videoSurface())
            surface->setSubtitle(m_sink ? plainSubtitle(m_sink->subtitleText()) : QString());
    }

    void queued(std::function<void()> call) { m_relay->post(generation(), std::move(call)); }

    void mediaStatusChanged(QMediaPlayer::MediaStatus s)
    {
        if (m_player->source().isEmpty())
            return; // closed: whatever the player says now is of no medium
        switch (s) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
            if (!m_opened) {
                m_opened = true;
                FHasVideo = m_player->hasVideo();
                FMediaDurationMSec = m_player->duration();
                FCanSeek = m_player->isSeekable();
                if (FHasVideo) {
                    const QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
                    FOriginalVideoRect = QRect(QPoint(0, 0), size);
                }
                if (m_audio)
                    FMediaVolume10 = qRound(m_audio->volume() * 10);
                fire(OnMediaOpen);
                readTracks();
            }
            break;
        case QMediaPlayer::EndOfMedia:
            clearSubtitle(); // a line that lasts to the end is not taken away by the player
            fire(OnMediaEnded);
            break;
        case QMediaPlayer::InvalidMedia:
            forgetMediaInfo();
            if (FLastError.isEmpty())
                FLastError = m_player->errorString();
            fire(OnMediaError);
            break;
        case QMediaPlayer::NoMedia:
            // No medium open: nothing known of one.
            forgetMediaInfo();
            break;
        default:
            break;
        }
    }

    // The stream's title, else its language tag as GStreamer read it from the file (named as the
    // GStreamer engine names it; the player tells no language of a subtitle stream), else the
    // language the player tells.
    static QString trackName(const QMediaMetaData &m, const QString &languageTag)
    {
        QString name = m.value(QMediaMetaData::Title).toString().trimmed();
        if (name.isEmpty())
            name = gstreamerLanguageName(languageTag);
        if (name.isEmpty()) {
            const QVariant lang = m.value(QMediaMetaData::Language);
            if (lang.canConvert<QLocale::Language>() && lang.value<QLocale::Language>() != QLocale::AnyLanguage)
                name = QLocale::languageToString(lang.value<QLocale::Language>());
        }
        return name;
    }

    void readTracks()
    {
        FAudioDescription.clear();
        const QList<QMediaMetaData> audio = m_player->audioTracks();
        for (int i = 0; i < audio.size(); ++i)
            FAudioDescription.append({i + 1, trackName(audio[i], m_streams.audioLanguages.value(i))});
        FAudioCount = FAudioDescription.size();
        if (FAudioCount > 0)
            fire(OnMediaMultiAudio);
        FSubtitleDescription.clear();
        const QList<QMediaMetaData> subs = m_player->subtitleTracks();
        for (int i = 0; i < subs.size(); ++i)
            FSubtitleDescription.append({i, trackName(subs[i], m_streams.subtitleLanguages.value(i))});
        FSubtitleCount = FSubtitleDescription.size();
        if (FSubtitleCount > 0)
            fire(OnMediaSubsFound);
    }

    QPointer<QMediaPlayer> m_player;
    QPointer<QAudioOutput> m_audio;
    QPointer<QVideoSink> m_sink; // the player's frames and subtitle lines
    QVideoFrame m_newestFrame;
    bool m_frameToDraw = false;
    bool m_opened = false;
    TGstMediumStreams m_streams; // what GStreamer read of the medium (nothing for a stream address)
    bool m_waiting = false;        // for the worker's answer: the player has not started yet
    bool m_playWhenStarted = true; // else the user paused or stopped it while it waited
    qint64 m_startAt = 0;          // the position asked for while it waited
    QList<TSubtitleCue> m_cues;    // of the subtitle stream drawn, in time order, as far as read
    std::shared_ptr<std::atomic_bool> m_stopCues; // tells the worker reading them to stop
    int m_cueTrack = -1;
    struct {
        QString text;
        TSubtitleCue cue;
    } m_heldCue; // the line shown and the cue it belongs to
};

} // namespace

std::unique_ptr<TBaseMMWrapper> newQtMultimediaEngine()
{
    return std::make_unique<TQtMultimediaMMWrapper>();
}

} // namespace qb
