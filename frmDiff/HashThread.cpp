// SPDX-License-Identifier: GPL-3.0-or-later
// The hash worker.
#include "frmDiff/HashThread.h"

#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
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
using Clock = std::chrono::steady_clock;

// A chunk's bytes, left unset: the reading fills them.
using ChunkBytes = std::unique_ptr<char[]>;
ChunkBytes chunkBytes(qint64 size) { return ChunkBytes(new char[std::size_t(size)]); }

// One file's reading: where it is, and what ended it.
struct Reading {
    QFile &file;
    qint64 size;
    QString *errorMsg;
    const std::atomic<bool> *cancel;
    const Progress &progress;
    qint64 position = 0;
    bool failed = false;

    bool cancelled() const { return cancel && *cancel; }
    // Reads up to `length` bytes into `data`: their count, 0 at the end or on failure.
    qint64 read(char *data, qint64 length)
    {
        const qint64 n = file.read(data, length);
        if (n < 0) {
            failed = true;
            if (errorMsg)
                *errorMsg = file.errorString();
            return 0;
        }
        position += n;
        if (n > 0 && progress)
            progress(position, size);
        return n;
    }
};

// What the reading and the digests took over the measured span.
struct FeedTimes {
    Clock::duration reading{};
    Clock::duration digesting{};
};

// One reader, every digest fed on the reading thread, until the end or until `pauseAt` bytes are
// read (a pause leaves the file at that position); false when the end came (or a failure, or a
// cancel). With `times`, what the reading and the digests take is measured (the first read, into a
// buffer never touched before, left out).
bool feedInTurn(Reading &reading, Digests &digests, char *buffer, qint64 pauseAt = -1, FeedTimes *times = nullptr)
{
    for (bool first = true; !reading.cancelled(); first = false) {
        const qint64 want = pauseAt < 0 ? HashChunkSize : std::min(HashChunkSize, pauseAt - reading.position);
        if (want <= 0)
            return true;
        const Clock::time_point start = times ? Clock::now() : Clock::time_point{};
        const qint64 n = reading.read(buffer, want);
        if (n == 0)
            return false;
        const Clock::time_point read = times ? Clock::now() : Clock::time_point{};
        for (auto &[algo, digest] : digests)
            digest->update(reinterpret_cast<const std::uint8_t *>(buffer), std::size_t(n));
        if (times && !first) {
            times->reading += read - start;
            times->digesting += Clock::now() - read;
        }
    }
    return false;
}

// Whether a reader beside the digest shortens the rest: the copy out of the page cache, which the
// digest then no longer waits for, must outweigh what a second thread costs the digest (its data
// comes from a shared cache instead of its core's own).
bool readingPaysBeside(const FeedTimes &times)
{
    return times.reading * 8 > times.digesting;
}

// Large chunks: each hand-over may wait for the scheduler, which a busy machine makes slow.
// They are filled by reads of the usual size, each one reported.
constexpr qint64 HashRingChunkSize = 4 * HashChunkSize;

// The rest of the file read once, each digest on a thread of its own: the reader fills a ring of
// chunks, and a chunk is filled again only once every digest has taken it. The digests all see the
// same bytes in the same order; the slowest sets the pace, not their sum. With one digest, the
// reading (the kernel's copy of each chunk) runs beside the digest instead of before it.
void feedInParallel(Reading &reading, Digests &digests)
{
    constexpr std::size_t Slots = 8;
    constexpr qint64 ChunkSize = HashRingChunkSize;
    struct Chunk {
        ChunkBytes data = chunkBytes(ChunkSize);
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
                    digest->update(reinterpret_cast<const std::uint8_t *>(chunk->data.get()), std::size_t(length));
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

    for (quint64 seq = 0;; ++seq) {
        Chunk &chunk = ring[seq % Slots];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return chunk.readersLeft == 0; });
        }
        qint64 n = 0;
        bool ended = false;
        while (n < ChunkSize && !reading.cancelled()) {
            const qint64 got = reading.read(chunk.data.get() + n, HashChunkSize);
            if (got == 0) {
                ended = true;
                break;
            }
            n += got;
        }
        if (reading.failed)
            n = 0;
        ended = ended || reading.cancelled();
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
}

// A single digest: in turn over the measured span, then as the measure (or `feed`) says.
void feedOneDigest(Reading &reading, Digests &digests, bool mayGoBeside, SingleDigestFeed feed)
{
    const ChunkBytes buffer = chunkBytes(HashChunkSize);
    if (!mayGoBeside || feed == SingleDigestFeed::InTurn || QThread::idealThreadCount() < 2) {
        feedInTurn(reading, digests, buffer.get());
        return;
    }
    FeedTimes times;
    if (!feedInTurn(reading, digests, buffer.get(), HashMeasuredSpan, &times))
        return;
    if (feed == SingleDigestFeed::BesideReader || readingPaysBeside(times))
        feedInParallel(reading, digests);
    else
        feedInTurn(reading, digests, buffer.get());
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
                          ItemKind *kind, qint64 parallelFrom, SingleDigestFeed feed)
{
    QFile file;
    QString reason;
    if (!openFileForContent(path, file, &reason, kind)) {
        if (errorMsg)
            *errorMsg = reason;
        return {};
    }
    adviseSequentialReading(file);
    Digests digests;
    for (int i = 0; i < HashAlgoCount; ++i) {
        if (!selected[std::size_t(i)])
            continue;
        if (auto d = createHashDigest(THashAlgo(i)))
            digests.emplace_back(THashAlgo(i), std::move(d));
    }
    const qint64 size = file.size();
    Reading reading{file, size, errorMsg, cancel, progress};
    if (digests.size() > 1 && size >= parallelFrom) {
        feedInParallel(reading, digests);
    } else if (digests.size() == 1) {
        const bool large = size >= std::max(parallelFrom, ReaderBesideFrom) ||
                           (feed == SingleDigestFeed::BesideReader && size >= parallelFrom);
        feedOneDigest(reading, digests, large, feed);
    } else {
        const ChunkBytes buffer = chunkBytes(HashChunkSize);
        feedInTurn(reading, digests, buffer.get());
    }
    if (reading.failed)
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
