// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's media keys: while a medium plays, an MPRIS2 player on the session bus takes the
// desktop's play, pause, stop, next and previous commands and hands them on as application
// commands (11 next, 12 previous, 13 stop, 14 play/pause, 46 play, 47 pause). It also tells the
// position and seeks (MPRIS2 times are microseconds; the player's are milliseconds).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace qb {

enum TViewerAppCommand {
    acBrowserBack = 1, acBrowserForward = 2, acNextTrack = 11, acPrevTrack = 12, acStop = 13,
    acPlayPause = 14, acPlay = 46, acPause = 47
};

class TViewerShellHook : public QObject
{
    Q_OBJECT
public:
    explicit TViewerShellHook(QObject *parent = nullptr);
    ~TViewerShellHook() override;

    // Registers (true) or withdraws (false) the player on the session bus; false when no
    // session bus answers.
    bool setActive(bool active);
    bool Active() const { return m_root != nullptr; }
    QString serviceName() const;
    // The MPRIS2 track id of the medium shown: a new one with every activation, so that a
    // SetPosition meant for an earlier medium is ignored.
    QString trackId() const;

    // Runs an application command; true when acted on.
    std::function<bool(int command)> onAppCommand;
    // "Playing", "Paused" or "Stopped".
    std::function<QString()> playbackStatus;
    std::function<QString()> title;
    // The medium's position and length in milliseconds (length 0: unknown), whether it can seek,
    // and the seek itself.
    std::function<qint64()> positionMSec;
    std::function<qint64()> durationMSec;
    std::function<bool()> canSeek;
    std::function<void(qint64 ms)> setPositionMSec;

private:
    QPointer<QObject> m_root;
    quint64 m_track = 0;
};

} // namespace qb
