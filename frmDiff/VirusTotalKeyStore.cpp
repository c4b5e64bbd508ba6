// SPDX-License-Identifier: GPL-3.0-or-later
// The VirusTotal key in the Secret Service.
#include "frmDiff/VirusTotalKeyStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace qb {

namespace {
const QString Service = QStringLiteral("Quillbarrow");
const QString Entry = QStringLiteral("VirusTotalAPIKey");
} // namespace

VirusTotalKeyStore::VirusTotalKeyStore(QObject *parent) : QObject(parent) {}

// Jobs have no parent: the keyring answers through callbacks that hold the job, so a job must
// live until it has finished (it deletes itself then), also when the store is gone before.
// Connected with the store as context, a late answer reaches nothing.

void VirusTotalKeyStore::loadOnce()
{
    if (!m_loadStarted)
        load();
}

bool VirusTotalKeyStore::waitLoaded(int ms)
{
    if (m_loaded || !m_loadStarted)
        return m_loaded;
    QEventLoop loop;
    connect(this, &VirusTotalKeyStore::loaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return m_loaded;
}

void VirusTotalKeyStore::load()
{
    m_loadStarted = true;
    auto *job = new QKeychain::ReadPasswordJob(Service);
    job->setAutoDelete(true);
    job->setKey(Entry);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() == QKeychain::NoError)
            m_key = job->textData();
        else if (job->error() != QKeychain::EntryNotFound)
            m_memoryOnly = true;
        m_loaded = true;
        Q_EMIT loaded(m_key);
    });
    job->start();
}

void VirusTotalKeyStore::store(const QString &key)
{
    m_key = key;
    m_loadStarted = m_loaded = true; // what the keyring held is replaced
    QKeychain::Job *job = nullptr;
    if (key.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(Service);
    } else {
        auto *write = new QKeychain::WritePasswordJob(Service);
        write->setTextData(key);
        job = write;
    }
    job->setAutoDelete(true);
    job->setKey(Entry);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        m_memoryOnly = !ok;
        Q_EMIT stored(ok, ok ? QString() : job->errorString());
    });
    job->start();
}

} // namespace qb
