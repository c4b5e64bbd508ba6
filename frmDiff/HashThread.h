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

// Bytes read at a time. Larger than the classic 8 KiB: fewer system calls keep the reader on a
// par with the command-line tools on big files.
constexpr qint64 HashChunkSize = 128 * 1024;

// While other files are hashed at the same time, only a file this large gives each of its
// digests a thread of its own (one digest: a thread beside the reading); smaller files feed
// their digests in turn on one thread.
constexpr qint64 ParallelDigestsFrom = 64 * 1024 * 1024;

// Hashes one file with the selected algorithms, in table order. On failure to open or read,
// answers an empty array and sets `errorMsg`. `progress` (may be empty) gets the position
// after each chunk and the size; `cancel` (may be null) stops the reading between chunks.
// Only regular files are read: a pipe, socket or device is never opened (`kind` says what the
// path is). Several digests of a file of at least `parallelFrom` bytes run on threads of their own;
// a single digest of a file that large (and of a few MiB at least) runs on a thread beside the reading.
THashResultArray hashFile(const QString &path, const THashSelection &selected, QString *errorMsg,
                          const std::atomic<bool> *cancel = nullptr,
                          const std::function<void(qint64, qint64)> &progress = {}, ItemKind *kind = nullptr,
                          qint64 parallelFrom = 0);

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
