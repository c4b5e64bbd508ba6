// SPDX-License-Identifier: GPL-3.0-or-later
// The progress shown on the program's taskbar button. Linux desktops read it from the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus (KDE Plasma's task
// manager, Dash to Dock, Plank, ...): "progress" (0 to 1), "progress-visible" and "urgent".
// Without a session bus nothing is sent and nothing fails.
#pragma once

#include <QString>
#include <QVariantMap>

namespace qb
{

enum class TaskbarProgressState { None, Indeterminate, Normal, Error, Paused };

// One per process, used on the GUI thread; the value counts out of 100.
class TaskbarProgress
{
public:
    static TaskbarProgress &instance();

    void setState(TaskbarProgressState state);
    void setValue(int value);
    TaskbarProgressState state() const { return m_state; }
    int value() const { return m_value; }

    // What the signal carries for the current state and value (without the bus).
    QVariantMap properties() const;
    // The launcher entry the signal names: "application://" + the desktop file's name.
    static QString applicationUri();
    static constexpr const char *Interface = "com.canonical.Unity.LauncherEntry";

private:
    TaskbarProgress() = default;
    void send();

    TaskbarProgressState m_state = TaskbarProgressState::None;
    int m_value = 0;
    QVariantMap m_sent;
};

} // namespace qb
