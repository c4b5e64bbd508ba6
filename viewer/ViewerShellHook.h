// The viewer's media keys: while a medium plays, an MPRIS2 player on the session bus takes the
// desktop's play, pause, stop, next and previous commands and hands them on as application
// commands (11 next, 12 previous, 13 stop, 14 play/pause, 46 play, 47 pause).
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

    // Runs an application command; true when acted on.
    std::function<bool(int command)> onAppCommand;
    // "Playing", "Paused" or "Stopped".
    std::function<QString()> playbackStatus;
    std::function<QString()> title;

private:
    QPointer<QObject> m_root;
};

} // namespace qb
