// SPDX-License-Identifier: GPL-3.0-or-later
// The taskbar progress through the launcher-entry signal (see TaskbarProgress.h).
#include "platform/TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

namespace qb
{

TaskbarProgress &TaskbarProgress::instance()
{
    static TaskbarProgress progress;
    return progress;
}

void TaskbarProgress::setState(TaskbarProgressState state)
{
    m_state = state;
    send();
}

void TaskbarProgress::setValue(int value)
{
    m_value = qBound(0, value, 100);
    send();
}

QString TaskbarProgress::applicationUri()
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = QStringLiteral("quillbarrow");
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QLatin1String(".desktop");
    return QStringLiteral("application://") + name;
}

QVariantMap TaskbarProgress::properties() const
{
    // The protocol knows a bar and an attention flag: a pause keeps the bar where it stands,
    // an error asks for attention, a progress without measure shows an empty bar.
    const bool visible = m_state != TaskbarProgressState::None;
    const int value = m_state == TaskbarProgressState::Indeterminate || !visible ? 0 : m_value;
    return {{QStringLiteral("progress"), double(value) / 100.0},
            {QStringLiteral("progress-visible"), visible},
            {QStringLiteral("urgent"), m_state == TaskbarProgressState::Error}};
}

void TaskbarProgress::send()
{
    const QVariantMap now = properties();
    if (now == m_sent)
        return; // the window refreshes twice a second: only changes travel
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_sent = now;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/quillbarrow"),
                                   QString::fromLatin1(Interface), QStringLiteral("Update"));
    signal << applicationUri() << now;
    bus.send(signal);
}

} // namespace qb
