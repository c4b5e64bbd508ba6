// SPDX-License-Identifier: GPL-3.0-or-later
// The music visualiser of the player's picture area: projectM presets drawn in an OpenGL view
// from the PCM the slot-0 engine taps. Without the projectM library `open` is false.
#pragma once

#include "viewer/uAudioEndPointWatcher.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace qb {

class TMMAudioTap;

// The presets folder: "Resources/projectM" in the program folder when it is there, else the
// one the projectM data package installs; empty when there is none.
QString DefaultVisualiserPath();
// Whether the visualiser can draw here: built with projectM, and the display gives OpenGL.
bool VisualiserAvailable();

class TfrmBeatDrop : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmBeatDrop(QWidget *parent = nullptr);
    ~TfrmBeatDrop() override;

    // `wsBeatDropPath`: the presets folder. False when already loaded, when the folder is
    // missing, or without projectM.
    bool open(const QString &wsBeatDropPath, quintptr JobHandle);
    void Close();

    void PresetNextHardCut();
    void PresetNextSoftCut();
    void PresetPrevious();
    void PresetShowHideTitle();

    QString BeatDropPath() const { return FBeatDropPath; }
    bool BeatDropLoaded() const { return FBeatDropLoaded; }
    bool PresetNameShowing() const { return FPresetNameShowing; }
    // The name of the preset drawn now (empty while none is loaded).
    QString PresetName() const;
    void setAudioTap(TMMAudioTap *tap);
    TAudioDevicesWatcher *audioDevicesWatcher() const { return FAudioDevicesWatcher; }
    int restarts() const { return m_restarts; }

    std::function<void()> OnBeatDropClicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restart();

    QString FBeatDropPath;
    bool FBeatDropLoaded = false;
    bool FPresetNameShowing = false;
    quintptr FJobHandle = 0;
    TMMAudioTap *m_tap = nullptr;
    QPointer<QWidget> m_view; // the media module's projectM view, kept hidden between opens
    QString m_viewPath;
    QPointer<TAudioDevicesWatcher> FAudioDevicesWatcher;
    int m_restarts = 0;
};

} // namespace qb
