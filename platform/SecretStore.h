// SPDX-License-Identifier: GPL-3.0-or-later
// Secrets of the program (API keys, passwords) in the desktop's Secret Service under the
// service name "Quillbarrow". Where no Secret Service answers, a secret lives in this
// process's memory only, and the caller is told so that it can tell the user.
// Every call completes later, on the event loop of the calling thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace qb {

class SecretStore
{
public:
    enum class Result { Stored, MemoryOnly, Failed };
    using ReadDone = std::function<void(bool found, const QString &value)>;
    using WriteDone = std::function<void(Result result, const QString &error)>;

    static QString serviceName();
    // `done` runs only while `context` exists.
    static void read(const QString &key, QObject *context, ReadDone done);
    // An empty value removes the secret.
    static void write(const QString &key, const QString &value, QObject *context, WriteDone done = {});
};

} // namespace qb
