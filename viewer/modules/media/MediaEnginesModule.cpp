// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/modules/media/MediaEnginesModule.h"

#include "platform/EngineModule.h"
#include "viewer/MMTagATLWrapper.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace qb {

namespace {

void watchAudioOutputs(QObject *owner, std::function<void()> changed)
{
    // Both the watcher and the connection end with `owner`, so `changed` is not called after that.
    auto *devices = new QMediaDevices(owner);
    QObject::connect(devices, &QMediaDevices::audioOutputsChanged, owner, std::move(changed));
}

QByteArray defaultAudioOutputId()
{
    return QMediaDevices::defaultAudioOutput().id();
}

// Filled by position, in the order of the struct's members. The two engine makers have the same
// type, so swapping them would still compile.
const TMediaEnginesModule module{
    newGStreamerEngine, gstreamerEngineReady, newQtMultimediaEngine, TAudioTagReader::read,
    watchAudioOutputs,  defaultAudioOutputId,
#ifdef QB_HAVE_PROJECTM
    &visualiserViews,
#else
    nullptr,
#endif
};

} // namespace

} // namespace qb

// C linkage keeps the exported name unmangled.
extern "C" Q_DECL_EXPORT const qb::TMediaEnginesModule *qbMediaEnginesModule()
{
    return &qb::module;
}

QB_MODULE_INTERFACE(qb::TMediaEnginesModule)
