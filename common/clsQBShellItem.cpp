// SPDX-License-Identifier: GPL-3.0-or-later
// Where listed-item records live. A folder's records are made by the listing threads a million at
// a time and freed together when the folder is left: each comes from a block of records instead of
// an allocation of its own (an archive entry's fields likewise, from blocks of their own), so that
// a record costs its size alone (no allocator header, no growing of a thread's heap page by page),
// and a block whose last record is freed waits a few seconds for the next listing before it goes
// back to the system.
#include "common/clsQBShellItem.h"

#include "platform/FileName.h"
#include "platform/LargeBuffers.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace qb {

namespace {

constexpr std::size_t RecordBlockBytes = 256 * 1024;
constexpr std::size_t RecordsStart = 64; // after the block's count, aligned for any record

// The room one object of type T takes in a block, and how many a block holds.
template <typename T>
constexpr std::size_t SlotBytes = (sizeof(T) + alignof(T) - 1) / alignof(T) * alignof(T);
template <typename T>
constexpr std::size_t SlotsPerBlock = (RecordBlockBytes - RecordsStart) / SlotBytes<T>;
static_assert(alignof(TFSItem) <= RecordsStart && SlotsPerBlock<TFSItem> > 0);
static_assert(alignof(TFSItemEntryFields) <= RecordsStart && SlotsPerBlock<TFSItemEntryFields> > 0);

// The start of each block: its objects not freed yet, plus one while a thread still fills it.
struct RecordBlock {
    std::atomic<std::size_t> references{1};
};

// Blocks whose objects were all freed, each kept for KeptBlockMs: a listing left and another
// made soon after (an archive entered again, a folder read again) takes them with their pages
// still the process's, instead of faulting in fresh ones page by page. A block kept that long
// unused goes back to the system, so that nothing stays once the user has left the listing;
// beyond MaxKeptBlocks (64 MiB) a freed block goes back at once.
constexpr int KeptBlockMs = 4000;
constexpr std::size_t MaxKeptBlocks = 256;

struct KeptBlocks {
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    std::vector<std::pair<RecordBlock *, Clock::time_point>> blocks; // the oldest first
    bool releaseArmed = false;
};

KeptBlocks &keptBlocks()
{
    static auto *kept = new KeptBlocks; // never destroyed: records may be freed at exit
    return *kept;
}

void unmapBlock(RecordBlock *block)
{
    unmapPages(reinterpret_cast<std::uintptr_t>(block), RecordBlockBytes);
}

// On the application's thread: gives back the blocks kept long enough, and comes back for the
// others when their time is up.
void releaseKeptBlocks()
{
    KeptBlocks &kept = keptBlocks();
    std::vector<RecordBlock *> expired;
    int nextMs = -1;
    {
        const std::lock_guard guard(kept.lock);
        const auto now = KeptBlocks::Clock::now();
        const auto due = now - std::chrono::milliseconds(KeptBlockMs);
        auto it = kept.blocks.begin();
        for (; it != kept.blocks.end() && it->second <= due; ++it)
            expired.push_back(it->first);
        kept.blocks.erase(kept.blocks.begin(), it);
        if (kept.blocks.empty())
            kept.releaseArmed = false;
        else
            nextMs = int(std::chrono::ceil<std::chrono::milliseconds>(kept.blocks.front().second - due).count());
    }
    for (RecordBlock *block : expired)
        unmapBlock(block);
    if (nextMs >= 0)
        QTimer::singleShot(nextMs, QCoreApplication::instance(), releaseKeptBlocks);
}

// Keeps a block whose objects are all freed; false when it is to go back at once.
bool keepBlock(RecordBlock *block)
{
    KeptBlocks &kept = keptBlocks();
    QCoreApplication *app = QCoreApplication::instance();
    // Without an event loop to give it back later, a block goes back now.
    if (!app)
        return false;
    bool arm = false;
    {
        const std::lock_guard guard(kept.lock);
        if (kept.blocks.size() >= MaxKeptBlocks)
            return false;
        kept.blocks.emplace_back(block, KeptBlocks::Clock::now());
        arm = !std::exchange(kept.releaseArmed, true);
    }
    if (arm)
        QMetaObject::invokeMethod(
            app, [] { QTimer::singleShot(KeptBlockMs, QCoreApplication::instance(), releaseKeptBlocks); },
            Qt::QueuedConnection);
    return true;
}

RecordBlock *takeKeptBlock()
{
    KeptBlocks &kept = keptBlocks();
    const std::lock_guard guard(kept.lock);
    if (kept.blocks.empty())
        return nullptr;
    RecordBlock *block = kept.blocks.back().first; // the newest: the likeliest still in the caches
    kept.blocks.pop_back();
    return block;
}

constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
constexpr std::size_t SmallPageBytes = 4096;

// A huge page made at once (0 where the system has none to offer).
std::uintptr_t madeHugePage()
{
    const std::uintptr_t page = mapAlignedPages(HugePageBytes);
    if (!page)
        return 0;
    if (populateAsHugePages(page, HugePageBytes))
        return page;
    unmapPages(page, HugePageBytes);
    return 0;
}

// Blocks cut from huge pages for a large listing on this thread, not handed out yet.
struct BulkBlocks {
    int depth = 0;
    std::vector<RecordBlock *> spare; // the next one last
};

thread_local BulkBlocks bulkBlocks;

void cutIntoBlocks(std::uintptr_t page, std::vector<RecordBlock *> &blocks)
{
    for (std::size_t at = HugePageBytes; at > 0; at -= RecordBlockBytes)
        blocks.push_back(reinterpret_cast<RecordBlock *>(page + at - RecordBlockBytes));
}

// Cuts a huge page (one the readied heap's thread makes ahead, where the listing has one) into
// blocks for the bulk; nothing where the system has no huge pages to offer.
void cutHugePageIntoBlocks()
{
    std::uintptr_t page = takeReadiedHugePage();
    if (!page)
        page = madeHugePage();
    if (page)
        cutIntoBlocks(page, bulkBlocks.spare);
}

// A block on a boundary of its size, so that an object finds its block by its address alone.
RecordBlock *newRecordBlock()
{
    if (RecordBlock *kept = takeKeptBlock())
        return new (kept) RecordBlock;
    if (bulkBlocks.depth > 0) {
        if (bulkBlocks.spare.empty())
            cutHugePageIntoBlocks();
        if (!bulkBlocks.spare.empty()) {
            RecordBlock *block = bulkBlocks.spare.back();
            bulkBlocks.spare.pop_back();
            return new (block) RecordBlock;
        }
    }
    const std::uintptr_t aligned = mapAlignedPages(RecordBlockBytes);
    if (!aligned)
        throw std::bad_alloc();
    populatePages(aligned, RecordBlockBytes); // the block's pages at once, not a fault per object
    return new (reinterpret_cast<void *>(aligned)) RecordBlock;
}

void releaseRecordBlock(RecordBlock *block)
{
    if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~RecordBlock();
        if (!keepBlock(block))
            unmapBlock(block);
    }
}

// The block a thread is filling with objects of type T, let go when the thread ends.
template <typename T>
struct BlockFiller {
    RecordBlock *block = nullptr;
    std::size_t next = 0;
    ~BlockFiller() { releaseRecordBlock(block); }

    void *take()
    {
        if (!block || next == SlotsPerBlock<T>) {
            RecordBlock *fresh = newRecordBlock();
            releaseRecordBlock(block);
            block = fresh;
            next = 0;
        }
        block->references.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<char *>(block) + RecordsStart + next++ * SlotBytes<T>;
    }
};

thread_local BlockFiller<TFSItem> recordFiller;
thread_local BlockFiller<TFSItemEntryFields> entryFieldsFiller;

void releaseSlot(void *object) noexcept
{
    if (!object)
        return;
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    releaseRecordBlock(reinterpret_cast<RecordBlock *>(address & ~std::uintptr_t(RecordBlockBytes - 1)));
}

} // namespace

TRecordBlocksInBulk::TRecordBlocksInBulk(bool wanted) : m_on(wanted)
{
    if (m_on)
        ++bulkBlocks.depth;
}

TRecordBlocksInBulk::~TRecordBlocksInBulk()
{
    if (!m_on || --bulkBlocks.depth > 0)
        return;
    std::vector<RecordBlock *> unused = std::exchange(bulkBlocks.spare, {});
    for (RecordBlock *block : unused)
        if (!keepBlock(block))
            unmapBlock(block);
}

std::size_t KeptRecordBlocks()
{
    KeptBlocks &kept = keptBlocks();
    const std::lock_guard guard(kept.lock);
    return kept.blocks.size();
}

QString JoinedFolderPath(const QString &folder, const QString &name)
{
    QString path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!folder.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    return path;
}

TItemPathPart::TItemPathPart(const TItemPathPart &other)
{
    *this = other;
}

TItemPathPart &TItemPathPart::operator=(const TItemPathPart &other)
{
    if (this == &other)
        return *this;
    if (const QString *own = other.own())
        setOwn(*own);
    else if (const TListedFolder *folder = other.folder())
        setFolder(PListedFolder(const_cast<TListedFolder *>(folder)));
    else
        reset();
    return *this;
}

TItemPathPart &TItemPathPart::operator=(TItemPathPart &&other) noexcept
{
    if (this != &other) {
        reset();
        m_bits = std::exchange(other.m_bits, 0);
    }
    return *this;
}

void TItemPathPart::reset()
{
    if (const TListedFolder *folder = this->folder()) {
        if (!folder->ref.deref())
            delete folder;
    } else {
        delete own();
    }
    m_bits = 0;
}

void TItemPathPart::setOwn(const QString &path)
{
    if (!(m_bits & FolderBit) && m_bits) {
        *reinterpret_cast<QString *>(m_bits) = path;
        return;
    }
    auto *text = new QString(path);
    reset();
    m_bits = reinterpret_cast<std::uintptr_t>(text);
}

void TItemPathPart::setFolder(const PListedFolder &folder)
{
    Q_ASSERT(folder);
    folder->ref.ref();
    reset();
    m_bits = reinterpret_cast<std::uintptr_t>(folder.data()) | FolderBit;
}

namespace {

// Whether `path` is `folder` joined with `name` (as JoinedFolderPath makes it), without making it.
bool isJoinedPath(const QString &path, const QString &folder, const QString &name)
{
    if (folder.isEmpty()) // an archive's root
        return path == name;
    const qsizetype slash = folder.endsWith(QLatin1Char('/')) ? 0 : 1;
    return path.size() == folder.size() + slash + name.size() && path.startsWith(folder) &&
           (!slash || path.at(folder.size()) == QLatin1Char('/')) && path.endsWith(name);
}

} // namespace

QString TFSItem::FullPath() const
{
    if (m_fullPathFromName)
        return JoinedFolderPath(ShellFolder->path(), FileData.cFileName);
    if (const TListedFolder *folder = m_fullPath.folder())
        return folder->Path.isEmpty() ? FileData.cFileName : JoinedFolderPath(folder->Path, FileData.cFileName);
    const QString *own = m_fullPath.own();
    return own ? *own : QString();
}

bool TFSItem::FullPathIs(const QString &path) const
{
    if (m_fullPathFromName)
        return isJoinedPath(path, ShellFolder->path(), FileData.cFileName);
    if (const TListedFolder *folder = m_fullPath.folder())
        return isJoinedPath(path, folder->Path, FileData.cFileName);
    const QString *own = m_fullPath.own();
    return own ? *own == path : path.isEmpty();
}

void TFSItem::SetFullPath(const QString &path)
{
    m_fullPathFromName = false;
    if (path.isEmpty())
        m_fullPath.reset();
    else
        m_fullPath.setOwn(path);
}

void TFSItem::SetFullPathFromName()
{
    Q_ASSERT(ShellFolder && !ShellFolder->path().isEmpty() && !FileData.cFileName.isEmpty());
    m_fullPathFromName = true;
    m_fullPath.reset();
}

void TFSItem::SetFullPathInFolder(const PListedFolder &folder)
{
    Q_ASSERT(folder && !FileData.cFileName.isEmpty());
    m_fullPathFromName = false;
    m_fullPath.setFolder(folder);
}

PIDL TFSItem::FullID() const
{
    if (m_fullIDFromName)
        return ShellFolder->pidl().appended(ItemIdList::KindFileSystem, fileNameToBytes(FileData.cFileName));
    return m_fullID.get();
}

bool TFSItem::FullIDIs(const PIDL &pidl) const
{
    if (!m_fullIDFromName)
        return m_fullID.get() == pidl;
    // The folder's item IDs, then one file-system item ID holding the name's bytes.
    const QByteArray &folder = ShellFolder->pidl().bytes();
    const QByteArray &bytes = pidl.bytes();
    const qsizetype prefix = folder.size() - 2;
    if (bytes.size() < prefix + 5 || !bytes.startsWith(QByteArrayView(folder).first(prefix)))
        return false;
    const QByteArrayView rest = QByteArrayView(bytes).sliced(prefix);
    const int size = quint8(rest[0]) | (quint8(rest[1]) << 8);
    if (size < 3 || rest.size() != size + 2 || quint8(rest[2]) != ItemIdList::KindFileSystem)
        return false;
    return fileNameEquals(FileData.cFileName, rest.sliced(3, size - 3));
}

void TFSItem::SetFullID(const PIDL &pidl)
{
    m_fullIDFromName = false;
    if (pidl.isNull())
        m_fullID.reset();
    else
        m_fullID.get() = pidl;
}

void TFSItem::SetFullIDFromName()
{
    Q_ASSERT(ShellFolder && !ShellFolder->pidl().isNull() && !FileData.cFileName.isEmpty());
    m_fullIDFromName = true;
    m_fullID.reset();
}

PIDL TFSItem::ID() const
{
    if (m_fullIDFromName)
        return ItemIdList::ofItem(ItemIdList::KindFileSystem, fileNameToBytes(FileData.cFileName));
    return m_fullID.get().lastId();
}

void *TFSItem::operator new(std::size_t size)
{
    Q_ASSERT(size == sizeof(TFSItem)); // the record is final
    return recordFiller.take();
}

void TFSItem::operator delete(void *record) noexcept
{
    releaseSlot(record);
}

void *TFSItemEntryFields::operator new(std::size_t size)
{
    Q_ASSERT(size == sizeof(TFSItemEntryFields));
    return entryFieldsFiller.take();
}

void TFSItemEntryFields::operator delete(void *fields) noexcept
{
    releaseSlot(fields);
}

} // namespace qb
