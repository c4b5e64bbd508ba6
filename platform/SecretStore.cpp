// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretStore.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <qt6keychain/keychain.h>

// Reads and writes secrets through asynchronous QtKeychain jobs, with a mutex-guarded map in the
// process as the fallback. A write that finds no usable service lands in the map, a successful one
// clears its key there, and a read asks the service first and the map when that gives nothing.
// Jobs delete themselves once finished.
Q_LOGGING_CATEGORY(lcSecrets, "qb.secrets")

namespace qb {

namespace {

// Secrets that no Secret Service could take, for the life of the process.
struct MemorySecrets {
    QMutex mutex;
    QHash<QString, QString> values;
};

MemorySecrets &memory()
{
    static MemorySecrets secrets;
    return secrets;
}

bool noService(QKeychain::Error error)
{
    // OtherError and AccessDenied count as no service too, so a write that ends that way is kept
    // in memory and not reported as Failed.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError || error == QKeychain::AccessDenied;
}

void keepInMemory(const QString &key, const QString &value)
{
    QMutexLocker locker(&memory().mutex);
    if (value.isEmpty())
        memory().values.remove(key);
    else
        memory().values.insert(key, value);
}

} // namespace

QString SecretStore::serviceName()
{
    return QStringLiteral("Quillbarrow");
}

void SecretStore::read(const QString &key, QObject *context, ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setAutoDelete(true);
    job->setKey(key);
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, key, guard, done](QKeychain::Job *) {
        if (!guard || !done)
            return;
        if (job->error() == QKeychain::NoError) {
            done(true, job->textData());
            return;
        }
        if (job->error() != QKeychain::EntryNotFound)
            qCDebug(lcSecrets) << "Secret Service read failed:" << job->errorString();
        QMutexLocker locker(&memory().mutex);
        const auto found = memory().values.constFind(key);
        const bool inMemory = found != memory().values.constEnd();
        const QString value = inMemory ? *found : QString();
        // The mutex is not recursive, so it is released before the caller's code runs: a callback
        // that spins an event loop could finish another job, which locks it again.
        locker.unlock();
        done(inMemory, value);
    });
    job->start();
}

void SecretStore::write(const QString &key, const QString &value, QObject *context, WriteDone done)
{
    QKeychain::Job *job = nullptr;
    if (value.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(serviceName());
    } else {
        auto *write = new QKeychain::WritePasswordJob(serviceName());
        write->setTextData(value);
        job = write;
    }
    job->setAutoDelete(true);
    job->setKey(key);
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, key, value, guard, done](QKeychain::Job *) {
        Result result = Result::Stored;
        QString error;
        // Deleting a secret the service does not have counts as success. The copy in memory goes
        // as well, so a later read cannot bring back an outdated value.
        if (job->error() == QKeychain::NoError || (value.isEmpty() && job->error() == QKeychain::EntryNotFound)) {
            keepInMemory(key, QString());
        } else if (noService(job->error())) {
            keepInMemory(key, value);
            result = Result::MemoryOnly;
            error = job->errorString();
        } else {
            result = Result::Failed;
            error = job->errorString();
        }
        // The outcome above is kept even when the context is gone; just the callback is dropped.
        if (guard && done)
            done(result, error);
    });
    job->start();
}

} // namespace qb
