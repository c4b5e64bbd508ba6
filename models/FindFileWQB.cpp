// SPDX-License-Identifier: GPL-3.0-or-later
// The file-search engine: criteria compiled once, a depth-first walk on its own thread, hits
// collected under a lock and handed to the GUI thread by a poll.
#include "models/FindFileWQB.h"

#include "common/NameMaskMatcher.h"
#include "platform/FileName.h"
#include "platform/FolderWalk.h"
#include "platform/TextCatalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qb
{

namespace
{

const CatalogueTexts FindFileWQBTexts{
    {"QBListFindErrFolderMissing", "The folder %1 does not exist."},
};

quint32 maskOf(const TAttributesCriteria &a, TFileAttributeStatus wanted)
{
    const std::pair<TFileAttributeStatus, quint32> bits[] = {
        {a.Archive, FILE_ATTRIBUTE_ARCHIVE},
        {a.Readonly, FILE_ATTRIBUTE_READONLY},
        {a.Hidden, FILE_ATTRIBUTE_HIDDEN},
        {a.System, FILE_ATTRIBUTE_SYSTEM},
        {a.Directory, FILE_ATTRIBUTE_DIRECTORY},
        {a.Compressed, FILE_ATTRIBUTE_COMPRESSED},
        {a.Encrypted, FILE_ATTRIBUTE_ENCRYPTED},
        {a.Offline, FILE_ATTRIBUTE_OFFLINE},
        {a.ReparsePoint, FILE_ATTRIBUTE_REPARSE_POINT},
        {a.SparseFile, FILE_ATTRIBUTE_SPARSE_FILE},
        {a.Temporary, FILE_ATTRIBUTE_TEMPORARY},
        {a.Device, FILE_ATTRIBUTE_DEVICE},
        {a.Normal, FILE_ATTRIBUTE_NORMAL},
        {a.Virtual, 0x10000u}, // FILE_ATTRIBUTE_VIRTUAL: never set here
        {a.NotContentIndexed, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
    };
    quint32 mask = 0;
    for (const auto &[status, bit] : bits) {
        if (status == wanted)
            mask |= bit;
    }
    return mask;
}

// Attributes that, when they must be unset, keep the walk out of a folder that has them.
constexpr quint32 SubfolderExclusionMask = 0x15146;

// A bound as a FILETIME value; 0 for no bound.
quint64 fileTimeOf(const QDateTime &t)
{
    if (!t.isValid())
        return 0;
    const qint64 v = (t.toMSecsSinceEpoch() + FileTimeUnixEpochSeconds * 1000) * 10000;
    return v > 0 ? quint64(v) : 1;
}

QDateTime dateTimeOf(const FILETIME &ft)
{
    if (!ft.isSet())
        return {};
    return QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(ft), Qt::UTC).toLocalTime();
}

// ---- Content ----

// UTF-8 encoding of one code point.
QByteArray utf8Of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toUtf8();
}

// Decodes the UTF-8 character that starts at `p` (before `end`); -1 when it is not one.
qint32 decodeAt(const unsigned char *p, const unsigned char *end)
{
    if (p >= end)
        return -1;
    const unsigned char b = *p;
    int extra;
    qint32 c;
    if (b < 0x80)
        return b;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        return -1;
    }
    if (end - p <= extra)
        return -1;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (p[i] & 0x3F);
    }
    return c;
}

bool isWordChar(qint32 c)
{
    if (c < 0)
        return false;
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return QChar::isLetterOrNumber(char32_t(c));
}

// Finds a phrase in file content read a buffer at a time.
class ContentMatcher
{
public:
    explicit ContentMatcher(const TContentCriteria &c) : m_phrase(c.Phrase), m_wholeWord(c.WholeWord)
    {
        m_folding = c.PhraseIsText && !c.CaseSensitive && buildFolding();
        if (m_folding)
            buildShifts();
    }

    // True when the open file holds the phrase; false also when it cannot be read or the walk
    // was aborted.
    bool contains(WalkContentFile &file, const std::atomic_bool &abort) const
    {
        thread_local std::vector<unsigned char> buffer;
        const qsizetype len = m_phrase.size();
        const qsizetype chunk = std::max<qsizetype>(ChunkSize, len * 2);
        buffer.resize(size_t(chunk + len + 2 * Context));
        unsigned char *const data = buffer.data();
        qsizetype kept = 0;       // bytes carried from the previous read
        qsizetype searchFrom = 0; // where unsearched positions begin
        for (;;) {
            if (abort.load(std::memory_order_relaxed))
                return false;
            const qint64 n = file.read(reinterpret_cast<char *>(data + kept), chunk);
            if (n < 0)
                return false;
            const bool eof = n == 0;
            const qsizetype end = kept + qsizetype(n);
            qsizetype undecided = -1;
            if (scan(data, searchFrom, end, eof, undecided))
                return true;
            if (eof)
                return false;
            qsizetype from = undecided >= 0 ? undecided : std::max<qsizetype>(0, end - len + 1);
            from = std::max(from, searchFrom);
            const qsizetype ctxStart = std::max<qsizetype>(0, from - Context);
            kept = end - ctxStart;
            std::memmove(data, data + ctxStart, size_t(kept));
            searchFrom = from - ctxStart;
        }
    }

private:
    static constexpr qsizetype ChunkSize = 256 * 1024;
    static constexpr qsizetype Context = 4; // the longest UTF-8 character

    // Searches [from, end) for a match that starts there. `undecided` gets the first match
    // that needs bytes not read yet to decide the word boundary.
    bool scan(const unsigned char *data, qsizetype from, qsizetype end, bool eof, qsizetype &undecided) const
    {
        const qsizetype len = m_phrase.size();
        qsizetype p = from;
        while (p + len <= end) {
            const qsizetype at = find(data, p, end);
            if (at < 0)
                return false;
            if (!m_wholeWord)
                return true;
            if (!eof && at + len + Context > end) {
                undecided = at;
                return false;
            }
            if (boundaryBefore(data, at) && !isWordChar(decodeAt(data + at + len, data + end)))
                return true;
            p = at + 1;
        }
        return false;
    }

    // The bytes before a match are kept across reads (Context of them), so a match at the
    // buffer's start is one at the file's start.
    static bool boundaryBefore(const unsigned char *data, qsizetype at)
    {
        if (at == 0)
            return true;
        qsizetype lead = at - 1;
        while (lead > 0 && at - lead < Context && (data[lead] & 0xC0) == 0x80)
            --lead;
        return !isWordChar(decodeAt(data + lead, data + at));
    }

    qsizetype find(const unsigned char *data, qsizetype from, qsizetype end) const
    {
        const qsizetype len = m_phrase.size();
        if (!m_folding) {
            const void *hit = ::memmem(data + from, size_t(end - from), m_phrase.constData(), size_t(len));
            return hit ? static_cast<const unsigned char *>(hit) - data : -1;
        }
        // Horspool over byte sets: each position of the phrase accepts the bytes of every case
        // form; a window whose bytes are all accepted is checked character by character.
        for (qsizetype p = from; p + len <= end;) {
            const unsigned char last = data[p + len - 1];
            if (m_sets[size_t(len - 1)].test(last)) {
                qsizetype j = len - 2;
                while (j >= 0 && m_sets[size_t(j)].test(data[p + j]))
                    --j;
                if (j < 0 && verifyFolded(data + p))
                    return p;
            }
            p += m_shift[last];
        }
        return -1;
    }

    bool verifyFolded(const unsigned char *p) const
    {
        for (const auto &forms : m_forms) {
            const QByteArray *match = nullptr;
            for (const QByteArray &f : forms) {
                if (std::memcmp(p, f.constData(), size_t(f.size())) == 0) {
                    match = &f;
                    break;
                }
            }
            if (!match)
                return false;
            p += match->size();
        }
        return true;
    }

    // The case forms of each character of the phrase with the same encoded length as the
    // character itself (so every form fills the same bytes). False when the phrase is not UTF-8.
    bool buildFolding()
    {
        const QString text = QString::fromUtf8(m_phrase);
        if (text.toUtf8() != m_phrase)
            return false;
        const QList<uint> cps = text.toUcs4();
        for (const uint cp : cps) {
            const QByteArray own = utf8Of(char32_t(cp));
            QList<QByteArray> forms{own};
            for (const char32_t f :
                 {QChar::toLower(cp), QChar::toUpper(cp), QChar::toTitleCase(cp), QChar::toCaseFolded(cp)}) {
                const QByteArray b = utf8Of(f);
                if (b.size() == own.size() && !forms.contains(b))
                    forms.append(b);
            }
            const qsizetype base = qsizetype(m_sets.size());
            m_sets.resize(size_t(base + own.size()));
            for (const QByteArray &f : forms) {
                for (qsizetype i = 0; i < f.size(); ++i)
                    m_sets[size_t(base + i)].set(uchar(f[i]));
            }
            m_forms.append(forms);
        }
        return true;
    }

    void buildShifts()
    {
        const qsizetype len = m_phrase.size();
        m_shift.fill(len);
        for (qsizetype j = 0; j + 1 < len; ++j) {
            for (int b = 0; b < 256; ++b) {
                if (m_sets[size_t(j)].test(size_t(b)))
                    m_shift[size_t(b)] = len - 1 - j;
            }
        }
    }

    QByteArray m_phrase;
    bool m_wholeWord = false;
    bool m_folding = false;
    std::vector<std::bitset<256>> m_sets;
    QList<QList<QByteArray>> m_forms;
    std::array<qsizetype, 256> m_shift{};
};

} // namespace

quint32 TAttributesCriteria::onMask() const
{
    return maskOf(*this, TFileAttributeStatus::fsSet);
}

quint32 TAttributesCriteria::offMask() const
{
    return maskOf(*this, TFileAttributeStatus::fsUnset);
}

TFileDetails TFoundFile::Details() const
{
    TFileDetails d;
    d.Location = Location;
    d.Name = FindData.cFileName;
    d.Attributes = FindData.dwFileAttributes;
    d.Size = FindData.fileSize();
    d.CreatedTime = dateTimeOf(FindData.ftCreationTime);
    d.ModifiedTime = dateTimeOf(FindData.ftLastWriteTime);
    d.AccessedTime = dateTimeOf(FindData.ftLastAccessTime);
    return d;
}

// ---- The state a walk shares with the GUI thread ----

struct TFindFileWQB::Shared {
    std::atomic_bool abort{false};
    std::atomic_int level{0};

    QMutex mutex; // guards everything below
    QList<TFoundFile> pending;
    QString currentFolder;
    QString errorText;
    QObject *receiver = nullptr; // the engine, or null once it is gone
};

namespace
{

// An entry whose name matched, waiting for its details to be read and checked.
// Entries of one folder whose names matched, waiting for their details to be read and checked.
struct CandidateChunk {
    std::shared_ptr<const WalkFolder> folder; // keeps the folder open until it is checked
    QString location;
    QByteArray names;                                   // the entries' names, each followed by a NUL
    std::vector<std::pair<qsizetype, qsizetype>> spans; // offset and length of each name

    bool empty() const { return spans.empty(); }
};

// The name as text; plain ASCII names skip the decoder.
void nameText(const char *raw, qsizetype length, QString &out)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (uchar(raw[i]) >= 0x80) {
            out = fileNameFromBytes(raw, length);
            return;
        }
    }
    out.resize(length);
    QChar *d = out.data();
    for (qsizetype i = 0; i < length; ++i)
        d[i] = QLatin1Char(raw[i]);
}

// Chunks of candidates from the walking thread to the checking thread. Bounded, so that the
// folders held open by waiting candidates stay few (one folder per chunk).
class CandidateQueue
{
public:
    explicit CandidateQueue(const std::atomic_bool &abort) : m_abort(abort) {}

    void push(CandidateChunk &&chunk)
    {
        QMutexLocker lock(&m_mutex);
        while (m_chunks.size() >= MaxChunks && !m_abort.load())
            m_notFull.wait(&m_mutex, 50);
        m_chunks.push_back(std::move(chunk));
        m_notEmpty.wakeOne();
    }
    // False once the queue is closed and empty.
    bool pop(CandidateChunk &chunk)
    {
        QMutexLocker lock(&m_mutex);
        while (m_chunks.empty() && !m_closed)
            m_notEmpty.wait(&m_mutex);
        if (m_chunks.empty())
            return false;
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        // A waiting walk resumes only once half the queue is free: fewer, longer turns, as
        // every wake-up costs a scheduling delay on a busy machine.
        if (m_chunks.size() == MaxChunks / 2)
            m_notFull.wakeOne();
        return true;
    }
    void close()
    {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
        m_notEmpty.wakeAll();
    }

private:
    static constexpr size_t MaxChunks = 64;
    const std::atomic_bool &m_abort;
    QMutex m_mutex;
    QWaitCondition m_notEmpty, m_notFull;
    std::deque<CandidateChunk> m_chunks;
    bool m_closed = false;
};

// One search as the search thread carries it out: compiled criteria and the walk. The walk
// lists folders and matches names on the search thread; a second thread reads the details of
// the entries whose names matched and checks them, so that both kinds of system calls overlap.
class Walk
{
public:
    Walk(const TSearchCriteria &c, TFindFileWQB::TFolderCheck check, TFindFileWQB::THitPreparer prepare,
         std::atomic_bool &abort, std::atomic_int &level)
        : m_criteria(c), m_check(std::move(check)), m_prepare(std::move(prepare)), m_abort(abort),
          m_level(level)
    {
        const QString masks = c.Files.FileName.trimmed();
        m_masks.setMask(masks.isEmpty() ? QStringLiteral("*") : masks);
        m_allNames = m_masks.matchesEverything();
        m_on = c.Attributes.onMask();
        m_off = c.Attributes.offMask();
        m_excludeFolders = m_off & SubfolderExclusionMask;
        const TDateTimeCriteria &t = c.TimeStamp;
        m_bounds = {{{fileTimeOf(t.CreatedAfter), fileTimeOf(t.CreatedBefore)},
                     {fileTimeOf(t.ModifiedAfter), fileTimeOf(t.ModifiedBefore)},
                     {fileTimeOf(t.AccessedAfter), fileTimeOf(t.AccessedBefore)}}};
        for (const auto &[after, before] : m_bounds)
            m_anyDate = m_anyDate || after || before;
        if (!c.Content.Phrase.isEmpty())
            m_content = std::make_unique<ContentMatcher>(c.Content);
    }

    // Walks every target; the hits go to `report`, the folder walked to `folderShown`; an
    // error that ends the search to `fail`.
    void run(const std::function<void(QList<TFoundFile> &&)> &report,
             const std::function<void(const QString &)> &folderShown,
             const std::function<void(const QString &)> &fail)
    {
        m_report = report;
        m_folderShown = folderShown;
        QStringList targets;
        for (QString t : m_criteria.Files.Location.split(QLatin1Char(';'))) {
            t = t.trimmed().remove(QLatin1Char('"'));
            if (!t.isEmpty())
                targets.append(t);
        }
        m_dedup = targets.size() > 1;
        CandidateQueue queue(m_abort);
        m_queue = &queue;
        // A few checking threads: reading the details (and content) of entries is most of the
        // work, and the kernel serves several at once.
        const int checkers = std::clamp(QThread::idealThreadCount() - 1, 1, 3);
        std::vector<std::thread> threads;
        for (int i = 0; i < checkers; ++i) {
            threads.emplace_back([this, &queue] {
                CandidateChunk chunk;
                QList<TFoundFile> hits;
                QString name;
                while (queue.pop(chunk)) {
                    for (const auto &[offset, length] : chunk.spans) {
                        const char *raw = chunk.names.constData() + offset;
                        nameText(raw, length, name);
                        testCandidate(*chunk.folder, QByteArray::fromRawData(raw, length), name,
                                      chunk.location, hits);
                    }
                    chunk = {};
                    if (!hits.isEmpty())
                        m_report(std::move(hits));
                    hits = {};
                }
            });
        }
        walkTargets(targets, fail);
        flush();
        queue.close();
        for (std::thread &t : threads)
            t.join();
    }

private:
    void walkTargets(const QStringList &targets, const std::function<void(const QString &)> &fail)
    {
        for (const QString &target : targets) {
            if (aborted())
                return;
            m_level.store(0);
            m_path.clear();
            int err = 0;
            std::shared_ptr<WalkFolder> root;
            if (target.startsWith(QLatin1Char('/')))
                root = WalkFolder::openRoot(target, &err);
            if (!root) {
                if (!target.startsWith(QLatin1Char('/')) || err == ENOENT || err == ENOTDIR) {
                    fail(qbText(QStringLiteral("QBListFindErrFolderMissing")).arg(displayFileName(target)));
                    return;
                }
                continue; // there but unreadable: nothing to find in it
            }
            QString location = target;
            if (!location.endsWith(QLatin1Char('/')))
                location += QLatin1Char('/');
            m_path.push_back({root->device(), root->inode()});
            scanFolder(root, location, 1);
        }
    }

    // Hands the candidates gathered so far to the checking thread.
    void flush()
    {
        if (!m_chunk.empty())
            m_queue->push(std::move(m_chunk));
        m_chunk = {};
        m_chunk.spans.reserve(ChunkSize);
    }

    bool aborted() const { return m_abort.load(std::memory_order_relaxed); }

    void scanFolder(const std::shared_ptr<const WalkFolder> &folder, const QString &location, int level)
    {
        if (aborted())
            return;
        m_level.store(level, std::memory_order_relaxed);
        const TFolderIgnore ignore = m_check ? m_check(location) : TFolderIgnore::fiNone;
        m_folderShown(location);
        const bool lookAtFiles =
            (ignore == TFolderIgnore::fiNone || ignore == TFolderIgnore::fiJustSubfolders) &&
            level >= m_criteria.Files.MinLevel;
        const bool descend = m_criteria.Files.Subfolders &&
                             (ignore == TFolderIgnore::fiNone || ignore == TFolderIgnore::fiJustThis) &&
                             (m_criteria.Files.MaxLevel <= 0 || m_criteria.Files.MaxLevel > level);
        if (!lookAtFiles && !descend)
            return;
        QString name;
        folder->readEntries([&](const char *raw, qsizetype length, WalkEntryKind kind) {
            nameText(raw, length, name);
            // The entry's bytes stay in the listing buffer while it is looked at.
            const QByteArray rawName = QByteArray::fromRawData(raw, length);
            if (lookAtFiles && (m_allNames || m_masks.matches(name))) {
                if (m_chunk.folder != folder) {
                    flush(); // a chunk holds one folder open
                    m_chunk.folder = folder;
                    m_chunk.location = location;
                }
                m_chunk.spans.emplace_back(m_chunk.names.size(), length);
                m_chunk.names.append(raw, length).append('\0');
                if (m_chunk.spans.size() >= ChunkSize)
                    flush();
            }
            if (descend && kind != WalkEntryKind::NotFolder && !aborted()) {
                const bool hidden = raw[0] == '.';
                if (!(hidden && (m_excludeFolders & FILE_ATTRIBUTE_HIDDEN))) {
                    flush(); // the folder's candidates so far go to the checkers before its child's
                    descendInto(*folder, rawName, location + name + QLatin1Char('/'), level);
                }
                m_level.store(level, std::memory_order_relaxed);
            }
            return !aborted();
        });
        flush();
    }

    void descendInto(const WalkFolder &parent, const QByteArray &rawName, const QString &location, int level)
    {
        std::shared_ptr<WalkFolder> child = parent.openChild(rawName);
        if (!child)
            return; // no folder (a link, a file), vanished, or unreadable
        for (const auto &[dev, ino] : m_path) {
            if (dev == child->device() && ino == child->inode())
                return; // already on the path: a loop
        }
        if ((m_excludeFolders & FILE_ATTRIBUTE_ENCRYPTED) && child->isEncrypted())
            return;
        m_path.push_back({child->device(), child->inode()});
        scanFolder(child, location, level + 1);
        m_path.pop_back();
    }

    // Checks one candidate on a checking thread; a hit goes to `hits`.
    void testCandidate(const WalkFolder &folder, const QByteArray &rawName, const QString &name,
                       const QString &location, QList<TFoundFile> &hits)
    {
        if (aborted())
            return;
        FolderEntry entry;
        if (!folder.findData(rawName, entry, nullptr, &name))
            return; // vanished, or cannot be read
        const WIN32_FIND_DATAW &fd = entry.findData;
        const quint32 attrs = fd.dwFileAttributes;
        if ((attrs & m_on) != m_on || (attrs & m_off))
            return;
        const TSizeCriteria &size = m_criteria.Size;
        if ((size.Min > 0 && fd.fileSize() < size.Min) || (size.Max > 0 && fd.fileSize() > size.Max))
            return;
        if (m_anyDate && !datesMatch(fd))
            return;
        if (m_content && !contentMatches(folder, rawName, entry.mode))
            return;
        TFoundFile hit{location, fd, {}};
        if (m_dedup) {
            const QString full = hit.FullPath();
            QMutexLocker lock(&m_reportedMutex);
            if (m_reported.contains(full))
                return;
            m_reported.insert(full);
        }
        if (m_prepare)
            m_prepare(hit);
        hits.append(std::move(hit));
    }

    bool datesMatch(const WIN32_FIND_DATAW &fd) const
    {
        const quint64 times[] = {fd.ftCreationTime.value(), fd.ftLastWriteTime.value(),
                                 fd.ftLastAccessTime.value()};
        for (int i = 0; i < 3; ++i) {
            const auto &[after, before] = m_bounds[size_t(i)];
            if ((after && times[i] < after) || (before && (times[i] == 0 || times[i] > before)))
                return false;
        }
        return true;
    }

    bool contentMatches(const WalkFolder &folder, const QByteArray &rawName, quint32 mode) const
    {
        if (!S_ISREG(mode))
            return false;
        WalkContentFile file;
        if (!folder.openContent(rawName, file))
            return false; // vanished, replaced by something that is no file, or unreadable
        const bool found = m_content->contains(file, m_abort);
        if (aborted())
            return false;
        return found != m_criteria.Content.Negate;
    }

    const TSearchCriteria m_criteria;
    TFindFileWQB::TFolderCheck m_check;
    TFindFileWQB::THitPreparer m_prepare;
    std::atomic_bool &m_abort;
    std::atomic_int &m_level;
    NameMaskMatcher m_masks;
    bool m_allNames = false;
    quint32 m_on = 0, m_off = 0, m_excludeFolders = 0;
    std::array<std::pair<quint64, quint64>, 3> m_bounds{};
    bool m_anyDate = false;
    std::unique_ptr<ContentMatcher> m_content;
    std::vector<std::pair<quint64, quint64>> m_path; // device and inode of the folders walked into
    bool m_dedup = false;
    QMutex m_reportedMutex; // guards m_reported (checking threads)
    QSet<QString> m_reported;
    std::function<void(QList<TFoundFile> &&)> m_report;
    static constexpr size_t ChunkSize = 256;
    CandidateQueue *m_queue = nullptr;
    CandidateChunk m_chunk; // the walking thread's candidates not handed over yet
    std::function<void(const QString &)> m_folderShown;
};

} // namespace

TFindFileWQB::TFindFileWQB(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<TFoundFile>();
    m_poll = new QTimer(this);
    m_poll->setInterval(DeliveryIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &TFindFileWQB::deliver);
}

TFindFileWQB::~TFindFileWQB()
{
    if (m_run) {
        m_run->abort.store(true);
        QMutexLocker lock(&m_run->mutex);
        m_run->receiver = nullptr;
    }
}

void TFindFileWQB::Execute()
{
    if (m_run)
        return;
    m_errorText.clear();
    m_lastFolderShown.clear();
    m_aborted = false;
    auto run = std::make_shared<Shared>();
    run->receiver = this;
    m_run = run;
    Q_EMIT OnSearchBegin();
    if (m_run != run)
        return; // a handler of the beginning ended it (destroyed or restarted)
    m_poll->start();
    auto walk = std::make_shared<Walk>(Criteria, m_folderCheck, m_hitPreparer, run->abort, run->level);
    std::thread([run, walk] {
        walk->run(
            [&run](QList<TFoundFile> &&hits) {
                QMutexLocker lock(&run->mutex);
                if (run->pending.isEmpty())
                    run->pending.swap(hits);
                else
                    run->pending.append(std::move(hits));
            },
            [&run](const QString &folder) {
                QMutexLocker lock(&run->mutex);
                run->currentFolder = folder;
            },
            [&run](const QString &error) {
                QMutexLocker lock(&run->mutex);
                run->errorText = error;
            });
        QMutexLocker lock(&run->mutex);
        if (run->receiver) {
            auto *engine = static_cast<TFindFileWQB *>(run->receiver);
            QMetaObject::invokeMethod(
                engine, [engine, run] { engine->finished(run); }, Qt::QueuedConnection);
        }
    }).detach();
}

void TFindFileWQB::Abort()
{
    if (m_run)
        m_run->abort.store(true);
}

bool TFindFileWQB::Busy() const
{
    return m_run != nullptr;
}

bool TFindFileWQB::Aborted() const
{
    return m_run ? m_run->abort.load() : m_aborted;
}

int TFindFileWQB::CurrentLevel() const
{
    return m_run ? m_run->level.load() : 0;
}

bool TFindFileWQB::WaitForFinish(int timeoutMs)
{
    if (!m_run)
        return true;
    QEventLoop loop;
    connect(this, &TFindFileWQB::OnSearchFinish, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !m_run;
}

void TFindFileWQB::deliver()
{
    if (!m_run)
        return;
    QList<TFoundFile> hits;
    QString folder;
    {
        QMutexLocker lock(&m_run->mutex);
        hits.swap(m_run->pending);
        folder = m_run->currentFolder;
    }
    if (!folder.isEmpty() && folder != m_lastFolderShown) {
        m_lastFolderShown = folder;
        Q_EMIT OnFolderChanged(folder);
    }
    if (!hits.isEmpty())
        Q_EMIT OnFileMatch(hits);
}

void TFindFileWQB::finished(const std::shared_ptr<Shared> &run)
{
    if (run != m_run)
        return;
    deliver();
    if (run != m_run)
        return; // a hit handler restarted or aborted the engine
    m_poll->stop();
    m_aborted = run->abort.load();
    {
        QMutexLocker lock(&run->mutex);
        m_errorText = run->errorText;
    }
    m_run.reset();
    Q_EMIT OnSearchFinish();
}

} // namespace qb
