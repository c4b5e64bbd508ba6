// SPDX-License-Identifier: GPL-3.0-or-later
// The hash worker.
#include "frmDiff/HashThread.h"

#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

int percentDone(qint64 position, qint64 size)
{
    return size > 0 ? int(position * 100 / size) : 100;
}

namespace {

void listInto(const QString &folder, bool recursive, bool includeHidden, const std::atomic<bool> *cancel,
              QStringList &files)
{
    QStringList subFolders;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    readFolder(base, includeHidden, [&](const FolderEntry &e) {
        const ItemKind kind = itemKindOfMode(e.mode);
        if (kind == ItemKind::Folder)
            subFolders << base + e.findData.cFileName;
        else if (kind != ItemKind::Other) // links are not followed
            files << base + e.findData.cFileName;
        return !(cancel && *cancel);
    });
    if (!recursive)
        return;
    for (const QString &sub : std::as_const(subFolders)) {
        if (cancel && *cancel)
            return;
        listInto(sub, true, includeHidden, cancel, files);
    }
}

using Digests = std::vector<std::pair<THashAlgo, std::unique_ptr<HashDigest>>>;
using Progress = std::function<void(qint64, qint64)>;

// One reader, every digest fed on the reading thread.
bool feedInTurn(QFile &file, Digests &digests, qint64 size, QString *errorMsg, const std::atomic<bool> *cancel,
                const Progress &progress)
{
    std::vector<char> buffer(static_cast<std::size_t>(HashChunkSize));
    qint64 position = 0;
    while (!(cancel && *cancel)) {
        const qint64 n = file.read(buffer.data(), HashChunkSize);
        if (n < 0) {
            if (errorMsg)
                *errorMsg = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        for (auto &[algo, digest] : digests)
            digest->update(reinterpret_cast<const std::uint8_t *>(buffer.data()), std::size_t(n));
        position += n;
        if (progress)
            progress(position, size);
    }
    return true;
}

// Large chunks: each hand-over may wait for the scheduler, which a busy machine makes slow.
// They are filled by reads of the usual size, each one reported.
constexpr qint64 HashRingChunkSize = 8 * HashChunkSize;

// The file read once, each digest on a thread of its own: the reader fills a ring of chunks,
// and a chunk is filled again only once every digest has taken it. The digests all see the same
// bytes in the same order; the slowest sets the pace, not their sum. With one digest, the
// reading (the kernel's copy of each chunk) runs beside the digest instead of before it.
bool feedInParallel(QFile &file, Digests &digests, qint64 size, QString *errorMsg, const std::atomic<bool> *cancel,
                    const Progress &progress)
{
    constexpr std::size_t Slots = 8;
    constexpr qint64 ChunkSize = HashRingChunkSize;
    struct Chunk {
        std::vector<char> data = std::vector<char>(std::size_t(ChunkSize));
        qint64 length = 0; // 0: the end of the data
        std::size_t readersLeft = 0;
    };
    std::vector<Chunk> ring(Slots);
    std::mutex mutex;
    std::condition_variable changed;
    quint64 published = 0; // chunks handed to the digests so far

    std::vector<std::thread> workers;
    workers.reserve(digests.size());
    for (auto &entry : digests) {
        HashDigest *digest = entry.second.get();
        workers.emplace_back([&, digest] {
            for (quint64 seq = 0;; ++seq) {
                Chunk *chunk;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return published > seq; });
                    chunk = &ring[seq % Slots];
                }
                const qint64 length = chunk->length;
                if (length > 0)
                    digest->update(reinterpret_cast<const std::uint8_t *>(chunk->data.data()), std::size_t(length));
                {
                    std::lock_guard lock(mutex);
                    --chunk->readersLeft;
                }
                changed.notify_all();
                if (length == 0)
                    return;
            }
        });
    }

    bool ok = true;
    qint64 position = 0;
    for (quint64 seq = 0;; ++seq) {
        Chunk &chunk = ring[seq % Slots];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return chunk.readersLeft == 0; });
        }
        qint64 n = 0;
        bool ended = false;
        while (n < ChunkSize && !(cancel && *cancel)) {
            const qint64 got = file.read(chunk.data.data() + n, HashChunkSize);
            if (got < 0) {
                ok = false;
                if (errorMsg)
                    *errorMsg = file.errorString();
                n = 0;
                ended = true;
                break;
            }
            if (got == 0) {
                ended = true;
                break;
            }
            n += got;
            position += got;
            if (progress)
                progress(position, size);
        }
        if (cancel && *cancel)
            ended = true;
        {
            std::lock_guard lock(mutex);
            chunk.length = n;
            chunk.readersLeft = digests.size();
            ++published;
        }
        changed.notify_all();
        if (n == 0)
            break;
        if (ended) {
            // The end follows the last data, as a chunk of its own.
            Chunk &last = ring[(seq + 1) % Slots];
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return last.readersLeft == 0; });
            last.length = 0;
            last.readersLeft = digests.size();
            ++published;
            lock.unlock();
            changed.notify_all();
            break;
        }
    }
    for (std::thread &t : workers)
        t.join();
    return ok;
}

} // namespace

QStringList listFolderFiles(const QString &folder, bool recursive, bool includeHidden, const std::atomic<bool> *cancel)
{
    // Folders are walked without following links, so nothing outside the folder is reached.
    QStringList files;
    listInto(folder, recursive, includeHidden, cancel, files);
    files.sort();
    return files;
}

THashResultArray hashFile(const QString &path, const THashSelection &selected, QString *errorMsg,
                          const std::atomic<bool> *cancel, const std::function<void(qint64, qint64)> &progress,
                          ItemKind *kind, qint64 parallelFrom)
{
    QFile file;
    QString reason;
    if (!openFileForContent(path, file, &reason, kind)) {
        if (errorMsg)
            *errorMsg = reason;
        return {};
    }
    std::vector<std::pair<THashAlgo, std::unique_ptr<HashDigest>>> digests;
    for (int i = 0; i < HashAlgoCount; ++i) {
        if (!selected[std::size_t(i)])
            continue;
        if (auto d = createHashDigest(THashAlgo(i)))
            digests.emplace_back(THashAlgo(i), std::move(d));
    }
    const qint64 size = file.size();
    // One digest gains from a reader beside it only once there is a chunk to read while the
    // digest takes the one before.
    const qint64 sharedFrom = digests.size() > 1 ? parallelFrom : std::max(parallelFrom, 2 * HashRingChunkSize);
    const bool read = !digests.empty() && size >= sharedFrom
                          ? feedInParallel(file, digests, size, errorMsg, cancel, progress)
                          : feedInTurn(file, digests, size, errorMsg, cancel, progress);
    if (!read)
        return {};
    THashResultArray results;
    results.reserve(qsizetype(digests.size()));
    for (auto &[algo, digest] : digests)
        results.append({QString::fromLatin1(hashAlgoInfo(algo).displayName), digest->finalHex()});
    return results;
}

static const CatalogueTexts HashThreadTexts{
    {"QBHashNotReadFifo", "Named pipe: not read"},
    {"QBHashNotReadSocket", "Socket: not read"},
    {"QBHashNotReadDevice", "Device: not read"},
};

THashThread::THashThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<THashResultArray>();
    // Taken here, on the window's thread: the worker reads no catalogue.
    m_notReadFifo = qbText(QStringLiteral("QBHashNotReadFifo"));
    m_notReadSocket = qbText(QStringLiteral("QBHashNotReadSocket"));
    m_notReadDevice = qbText(QStringLiteral("QBHashNotReadDevice"));
}

THashThread::~THashThread()
{
    cancel();
    wait();
}

int THashThread::countSelected()
{
    NbrOfHashes = 0;
    for (int i = 0; i < HashAlgoCount; ++i)
        if (Selected[std::size_t(i)] && isHashAlgoAvailable(THashAlgo(i)))
            ++NbrOfHashes;
    return NbrOfHashes;
}

void THashThread::run()
{
    QStringList expanded;
    for (const QString &path : std::as_const(Files)) {
        if (itemKindOf(path) == ItemKind::Folder && !isSymbolicLink(path))
            expanded += listFolderFiles(path, Recursive, IncludeHidden, &m_cancel);
        else
            expanded << path;
    }
    Files = expanded;
    if (m_cancel)
        return;
    Q_EMIT filesListed(Files);
    // Many files keep every core busy: each worker takes the next file and reads it once. With
    // one file (or one core) the digests of that file share the cores instead.
    const int workers = std::clamp(QThread::idealThreadCount(), 1, int(std::max<qsizetype>(1, Files.size())));
    std::atomic<int> next{0};
    const auto work = [this, &next, workers] {
        for (int index = next++; index < Files.size() && !m_cancel; index = next++)
            hashOne(index, workers > 1);
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < workers; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
}

void THashThread::hashOne(int index, bool othersRunning)
{
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    int lastPercent = -1;
    QString errorMsg;
    const auto onProgress = [&](qint64 position, qint64 size) {
        const int percent = percentDone(position, size);
        if (percent != lastPercent && sinceUpdate.elapsed() > 300) {
            lastPercent = percent;
            sinceUpdate.restart();
            const std::lock_guard lock(m_emitting);
            Q_EMIT progressChanged(index, percent);
        }
    };
    ItemKind kind = ItemKind::File;
    const qint64 parallelFrom = othersRunning ? ParallelDigestsFrom : 0;
    const THashResultArray results =
        hashFile(Files.at(index), Selected, &errorMsg, &m_cancel, onProgress, &kind, parallelFrom);
    if (isSpecialKind(kind))
        errorMsg = kind == ItemKind::Fifo ? m_notReadFifo : kind == ItemKind::Socket ? m_notReadSocket : m_notReadDevice;
    if (m_cancel)
        return;
    const std::lock_guard lock(m_emitting);
    Q_EMIT progressChanged(index, 100);
    Q_EMIT fileHashed(index, results, errorMsg);
}

} // namespace qb
