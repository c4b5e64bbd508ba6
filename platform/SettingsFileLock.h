// SPDX-License-Identifier: GPL-3.0-or-later
// The advisory lock that every update of a settings file holds from its reading to its writing.
#pragma once

#include <QByteArray>
#include <QString>

namespace qb {

// Held from construction to destruction: updates of the file by several processes follow one
// another, each made on the file as the one before left it. It is taken on the file
// "<path>.lock" beside the settings file (which each save replaces, so could not carry a lock
// itself), mode 0600 so that no other user can open it to hold it; where the settings file's
// folder is not the user's own (others could put a file or a link there), on a file of the user's
// private temporary folder instead. It waits up to `timeoutMs` for another holder; taken again in
// the same process while held, it is the same lock. Advisory: a program that does not ask for it
// is not held back.
class SettingsFileLock
{
public:
    explicit SettingsFileLock(const QString &path, int timeoutMs = 5000);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock &) = delete;
    SettingsFileLock &operator=(const SettingsFileLock &) = delete;
    // False when the lock could not be had in time, or the file beside cannot be made there.
    bool held() const { return m_held; }

private:
    QByteArray m_name;
    bool m_held = false;
};

} // namespace qb
