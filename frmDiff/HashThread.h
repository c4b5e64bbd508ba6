// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool's records and its worker: each file is read once and every selected
// algorithm is fed from the same buffer.
#pragma once

#include "frmDiff/HashDigests.h"
#include "platform/ContentFile.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace qb {

struct THashResult {
    QString HashName;  // display name of the algorithm
    QString HashValue; // digest text
};
using THashResultArray = QList<THashResult>;

// One file of the hash tool. Owned by the window and touched only on the GUI thread: the
// worker sends its results back as values.
struct THashInput {
    QString FileToHash;
    int IconIndex = 0;
    QString ErrorMsg;
    THashResultArray Hashes;
    int VTResponseCode = 0;
    int VTPositives = 0;
    int VTTotal = 0;
    int VTColIcon = 0;
    QString VTPermalink;
    QString VTVerboseMsg;
    QString VTColText;
    int VTRetrieved = 0;
};
using THashInputPtr = std::shared_ptr<THashInput>;

using THashSelection = std::array<bool, HashAlgoCount>;

// Bytes read at a time: a buffer that stays in the core's own cache between the read that fills
// it and the digests that take it, and few enough system calls.
constexpr qint64 HashChunkSize = 256 * 1024;

// While other files are hashed at the same time, only a file this large gives each of its
// digests a thread of its own; smaller files feed their digests in turn on one thread.
constexpr qint64 ParallelDigestsFrom = 64 * 1024 * 1024;

// A single digest is fed in turn with the reading, on one thread, over the first bytes of the
// file, which tell what the reading costs beside the digest. Where the reading takes a good share
// of the time and the file is large enough to gain from it, the rest is read on a thread of its
// own beside the digest.
constexpr qint64 HashMeasuredSpan = 8 * 1024 * 1024;
constexpr qint64 ReaderBesideFrom = 32 * 1024 * 1024;

// How a single digest of a large file is fed after the measured span: as the measure says, or
// (for tests) always in turn, or always beside a reader.
enum class SingleDigestFeed { AsMeasured, InTurn, BesideReader };

// Hashes one file with the selected algorithms, in table order. On failure to open or read,
// answers an empty array and sets `errorMsg`. `progress` (may be empty) gets the position
// after each chunk and the size; `cancel` (may be null) stops the reading between chunks.
// Only regular files are read: a pipe, socket or device is never opened (`kind` says what the
// path is). Several digests of a file of at least `parallelFrom` bytes run on threads of their
// own; a single digest of a file of at least `parallelFrom` and ReaderBesideFrom bytes may get a
// reader beside it after the measured span (`feed`; BesideReader also below ReaderBesideFrom).
THashResultArray hashFile(const QString &path, const THashSelection &selected, QString *errorMsg,
                          const std::atomic<bool> *cancel = nullptr,
                          const std::function<void(qint64, qint64)> &progress = {}, ItemKind *kind = nullptr,
                          qint64 parallelFrom = 0, SingleDigestFeed feed = SingleDigestFeed::AsMeasured);

// Percent of a file done; an empty file is done at once.
int percentDone(qint64 position, qint64 size);

// The files of a folder (below it when `recursive`), sorted by path; links skipped. Pipes,
// sockets and devices are listed too, as the items they are (hashing leaves them unread).
QStringList listFolderFiles(const QString &folder, bool recursive, bool includeHidden,
                            const std::atomic<bool> *cancel = nullptr);

// The worker. The window fills `Selected` and `Files` before start() and leaves them alone
// while it runs; the worker owns nothing of the window and reports by queued signals.
class THashThread : public QThread
{
    Q_OBJECT
public:
    explicit THashThread(QObject *parent = nullptr);
    ~THashThread() override;

    THashSelection Selected{};
    QStringList Files;
    int NbrOfHashes = 0;
    // A folder in `Files` is replaced by its files before hashing starts: all files below it
    // when `Recursive`, else those directly in it. Links are not followed; hidden entries only
    // with `IncludeHidden`.
    bool Recursive = false;
    bool IncludeHidden = false;

    // Counts the selected algorithms into NbrOfHashes.
    int countSelected();
    void cancel() { m_cancel = true; }
    bool isCancelled() const { return m_cancel; }

Q_SIGNALS:
    // The full list of files to hash, sent once before the first file is hashed.
    void filesListed(const QStringList &files);
    // A file is done (results empty and `errorMsg` set when it could not be read). Several files
    // are hashed at once, so files may end in any order.
    void fileHashed(int index, const qb::THashResultArray &results, const QString &errorMsg);
    // The file `index` is `percent` done; sent at most every 300 ms, and at 100.
    void progressChanged(int index, int percent);

protected:
    void run() override;

private:
    void hashOne(int index, bool othersRunning);

    std::atomic<bool> m_cancel{false};
    // The workers send their signals one at a time, so a direct connection never runs twice at once.
    std::mutex m_emitting;
    QString m_notReadFifo, m_notReadSocket, m_notReadDevice;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::THashResultArray)
