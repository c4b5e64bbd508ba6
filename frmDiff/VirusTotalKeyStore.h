// SPDX-License-Identifier: GPL-3.0-or-later
// The user's VirusTotal key, kept in the desktop's Secret Service; where none answers, in
// memory for as long as the program runs.
#pragma once

#include <QObject>
#include <QString>

namespace qb {

class VirusTotalKeyStore : public QObject
{
    Q_OBJECT
public:
    explicit VirusTotalKeyStore(QObject *parent = nullptr);

    QString key() const { return m_key; }
    bool keptInMemoryOnly() const { return m_memoryOnly; }

    // Reads the key from the keyring; ends with loaded.
    void load();
    // Reads it once, when it is first needed: the keyring is not asked before (a keyring daemon
    // may have to start for it).
    void loadOnce();
    // Whether the key was read (or stored) since the store was made.
    bool isLoaded() const { return m_loaded; }
    // Waits for a read started by loadOnce to end, at most `ms` milliseconds; whether it ended.
    bool waitLoaded(int ms);
    // Keeps `key` (empty: forgets it); ends with stored (false: kept in memory only).
    void store(const QString &key);

Q_SIGNALS:
    void loaded(const QString &key);
    void stored(bool inKeyring, const QString &error);

private:
    QString m_key;
    bool m_memoryOnly = false;
    bool m_loadStarted = false;
    bool m_loaded = false;
};

} // namespace qb
