// SPDX-License-Identifier: GPL-3.0-or-later
// The media engines that need the big media libraries (GStreamer, Qt Multimedia) and the audio
// tag reader (TagLib): a module loaded when the player or a tag is first needed.
#pragma once

#include "viewer/clsMMWrappers.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QFile;
class QObject;
class QWidget;

namespace qb {

class TQBAudioFiles;
class TMMAudioTap;

// The music visualiser's projectM views.
struct TVisualiserViews {
    // A view drawing the presets of the folder `presets`, fed by a tap (none at first).
    QWidget *(*newView)(const QString &presets, QWidget *parent);
    void (*setTap)(QWidget *view, TMMAudioTap *tap);
    void (*selectNext)(QWidget *view, bool hardCut);
    void (*selectPrevious)(QWidget *view);
    void (*toggleTitle)(QWidget *view); // the preset's title shown or hidden
    bool (*titleShown)(QWidget *view);
    QString (*presetName)(QWidget *view); // of the preset drawn now; empty before the first frame
};

struct TMediaEnginesModule {
    static constexpr unsigned InterfaceVersion = 1; // raised when a member changes
    std::unique_ptr<TBaseMMWrapper> (*newGStreamer)();
    bool (*gstreamerAvailable)(QString *why);
    std::unique_ptr<TBaseMMWrapper> (*newQtMultimedia)();
    // Reads the tags, audio properties and embedded pictures of the open `file` at `path` into
    // `into`; false when no reader takes it.
    bool (*readAudioFile)(TQBAudioFiles &into, QFile &file, const QString &path);
    // Calls `changed` while `owner` lives, each time the list of audio outputs changes.
    void (*watchAudioOutputs)(QObject *owner, std::function<void()> changed);
    // The id of the desktop's default audio output.
    QByteArray (*defaultAudioOutputId)();
    // Null when the module was built without projectM.
    const TVisualiserViews *visualiser;
};

// The module's table, loaded on first use; null when it cannot be loaded (`why` says why).
const TMediaEnginesModule *mediaEnginesModule(QString *why = nullptr);

// Inside the module.
std::unique_ptr<TBaseMMWrapper> newGStreamerEngine();
bool gstreamerEngineReady(QString *why);
// What GStreamer finds in a local file: what it needs that no installed decoder gives
// ("H.264 (High Profile) decoder"; empty when everything in it can be decoded or GStreamer
// cannot tell), and the language tags of its sound and subtitle streams in their order (empty
// for a stream without one). It reads the file, which may take long (or forever, on a mount that
// stopped answering): ask it on a worker.
struct TGstMediumStreams {
    QStringList missing;
    QStringList audioLanguages, subtitleLanguages;
};
TGstMediumStreams gstreamerExamineMedium(const QString &path);
// When a subtitle cue of a medium begins and ends (ms of the medium's time).
struct TSubtitleCue {
    qint64 startMs = 0, endMs = 0;
};
// Reads the cues of the `index`-th subtitle stream of the local medium at `path` (its demuxer, to
// the file's end), handing them to `found` in batches as they come; stops once `stop` is set. It
// reads the whole file: call it on a worker.
void gstreamerReadCues(const QString &path, int index, const std::atomic_bool &stop,
                       const std::function<void(QList<TSubtitleCue>)> &found);
// A stream's display name from its language tag ("eng", "en"): "<country> <language>", or the
// tag itself when it names no language known here; empty for no tag, or one that names no
// language ("und").
QString gstreamerLanguageName(const QString &tag);
QString gstreamerNoDecoderText(const QStringList &missing);
std::unique_ptr<TBaseMMWrapper> newQtMultimediaEngine();
extern const TVisualiserViews visualiserViews; // with projectM only

} // namespace qb

// The module's entry point.
extern "C" const qb::TMediaEnginesModule *qbMediaEnginesModule();
