// The media engines that need the big media libraries (GStreamer, Qt Multimedia) and the audio
// tag reader (TagLib): a module loaded when the player or a tag is first needed.
#pragma once

#include "viewer/clsMMWrappers.h"

#include <QByteArray>
#include <functional>
#include <memory>

class QFile;
class QObject;

namespace qb {

class TQBAudioFiles;

struct TMediaEnginesModule {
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
};

// The module's table, loaded on first use; null when it cannot be loaded (`why` says why).
const TMediaEnginesModule *mediaEnginesModule(QString *why = nullptr);

// Inside the module.
std::unique_ptr<TBaseMMWrapper> newGStreamerEngine();
bool gstreamerEngineReady(QString *why);
std::unique_ptr<TBaseMMWrapper> newQtMultimediaEngine();

} // namespace qb

// The module's entry point.
extern "C" const qb::TMediaEnginesModule *qbMediaEnginesModule();
