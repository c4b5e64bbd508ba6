// SPDX-License-Identifier: GPL-3.0-or-later
// The folder comparison behind the folder compare frame: listing both trees, pairing their
// entries by relative path, the status of every pair, the tree of pairs and the plain-text report.
// Runs on the comparison thread; the frame takes the finished result.
#pragma once

#include "platform/ContentFile.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qb {

struct TFolderDiffItem;
class FileNameTable;

// True when the text is held as UTF-16 (else one byte a character).
inline bool isWideText(QAnyStringView text)
{
    return text.visit([](auto v) { return std::is_same_v<decltype(v), QStringView>; });
}

// Text kept for many entries at once: each piece is written once into large blocks and never
// moves, so an entry holds a pointer and a length instead of a string of its own. A piece whose
// characters all lie below U+0100 takes one byte a character (as Latin-1), any other its UTF-16
// code units as they stand: either way it reads back as the very code units it was given.
class TextPieces
{
public:
    TextPieces() = default;
    TextPieces(const TextPieces &) = delete;
    TextPieces &operator=(const TextPieces &) = delete;
    // Stores `head` followed by `tail`; the view stays valid as long as this store.
    QAnyStringView add(QStringView head, QStringView tail = {});

private:
    char *take(size_t bytes, size_t alignment);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_free = nullptr;
    size_t m_left = 0;
};

// Many objects made one after the other and kept together: they are made in large blocks, so
// that each costs its own size alone, and never move.
template <typename T>
class BlockStore
{
public:
    BlockStore() = default;
    BlockStore(const BlockStore &) = delete;
    BlockStore &operator=(const BlockStore &) = delete;
    T &emplace_back()
    {
        if (m_blocks.empty() || m_used == PerBlock) {
            m_blocks.push_back(std::make_unique<T[]>(PerBlock));
            m_used = 0;
        }
        return m_blocks.back()[m_used++];
    }
    // The objects in the order they were made.
    size_t size() const { return m_blocks.empty() ? 0 : (m_blocks.size() - 1) * PerBlock + m_used; }
    T &operator[](size_t i) const { return m_blocks[i / PerBlock][i % PerBlock]; }

private:
    static constexpr size_t PerBlock = std::bit_floor(32768 / sizeof(T));
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_used = 0;
};

// One listed entry of one side. Kept small: a large tree holds one for every entry of both sides.
// Packed: the eight-byte fields need no more than the four-byte alignment of the bits that end it.
#pragma pack(push, 4)
struct TFolderItem {
    qint64 Size = -1;               // -1 for a folder
    quint64 ModDate = 0;            // FILETIME value, UTC
    // The containing folder's entry; for an entry at the top, the side's top, which stands for
    // the compared folder and is no listed entry itself.
    TFolderItem *m_parent = nullptr;
    // The name in the side's text store. A folder's name ends its whole relative path there,
    // followed by "/": the start of its entries' paths. A file keeps its name alone, its path
    // being its folder's followed by the name. The top holds the compared folder instead.
    // One byte a character, or two when m_wide.
    const void *m_name = nullptr;
    ItemKind Kind : 8 = ItemKind::File; // a named pipe, socket or device is listed, never read
    bool IsFolder : 1 = false;
    bool IsSysOrHidden : 1 = false;
    bool IsLink : 1 = false;        // a symbolic link (never followed)
    bool InternalHit : 1 = false;
    bool FolderCrawled : 1 = false;
    bool m_isTop : 1 = false;
    bool m_wide : 1 = false;
    quint32 m_nameLength : 16 = 0;

    // Makes this the top of a side: `root` is the compared folder with a trailing "/", kept by the
    // caller as long as the entries.
    void makeTop(const QString &root)
    {
        m_isTop = true;
        IsFolder = true;
        m_wide = true;
        m_name = QStringView(root).utf16();
        Size = root.size(); // the top has no size of its own: it keeps the folder's length
    }
    // `text` is the name (a file's) or the relative path followed by "/" (a folder's), as stored;
    // IsFolder is set first.
    void setName(QAnyStringView text, qsizetype nameLength)
    {
        m_wide = isWideText(text);
        const qsizetype skipped = IsFolder ? text.size() - 1 - nameLength : 0;
        m_name = static_cast<const char *>(text.data()) + skipped * (m_wide ? 2 : 1);
        m_nameLength = quint32(nameLength);
    }
    // The containing folder's entry, none at the top.
    const TFolderItem *ParentFolder() const { return atTop() ? nullptr : m_parent; }
    // The folder part of the relative path: empty at the top, else the parent's path and "/".
    QAnyStringView folderView() const
    {
        if (atTop())
            return {};
        const TFolderItem &p = *m_parent;
        const qsizetype n = p.pathLength();
        return p.textAt(qsizetype(p.m_nameLength) - n, n + 1);
    }
    QAnyStringView nameView() const { return textAt(0, m_nameLength); }
    // Parts joined by "/", no leading delimiter; ends with the name.
    QString RelativePath() const { return joined(folderView(), nameView()); }
    QString Name() const { return nameView().toString(); }
    QString AbsolutePath() const { return joined(rootView(), folderView(), nameView()); }
    // The containing folder with a trailing "/".
    QString Base() const { return joined(rootView(), folderView()); }
    static QString joined(QAnyStringView a, QAnyStringView b, QAnyStringView c = {})
    {
        QString out;
        out.reserve(a.size() + b.size() + c.size());
        for (QAnyStringView part : {a, b, c})
            part.visit([&out](auto v) {
                if constexpr (std::is_same_v<decltype(v), QStringView> || std::is_same_v<decltype(v), QLatin1StringView>)
                    out += v;
                else
                    out += v.toString();
            });
        return out;
    }
    // RelativePath for a file, "/" + RelativePath for a folder: the pairing key (a file never
    // meets a folder; names meet without regard to case).
    QString RelativePathForCompare() const { return IsFolder ? u'/' + RelativePath() : RelativePath(); }

private:
    bool atTop() const { return !m_parent || m_parent->m_isTop; }
    // `size` characters of the stored text from `from` characters after the name's start.
    QAnyStringView textAt(qsizetype from, qsizetype size) const
    {
        if (m_wide)
            return QStringView(static_cast<const char16_t *>(m_name) + from, size);
        return QLatin1StringView(static_cast<const char *>(m_name) + from, size);
    }
    // The length of a folder's relative path, from the names of the folders above it: a tree is
    // far less deep than wide, and the walk spares every entry a length of its own.
    qsizetype pathLength() const
    {
        qsizetype n = m_nameLength;
        for (const TFolderItem *f = this; !f->atTop(); f = f->m_parent)
            n += f->m_parent->m_nameLength + 1;
        return n;
    }
    // The compared folder with a trailing "/", kept by the side's top.
    QStringView rootView() const
    {
        const TFolderItem *t = this;
        while (t->m_parent)
            t = t->m_parent;
        return t->m_isTop ? QStringView(static_cast<const char16_t *>(t->m_name), qsizetype(t->Size)) : QStringView();
    }
};
#pragma pack(pop)

// Compares two names as QStringView::compare(Qt::CaseInsensitive) compares their UTF-16 forms,
// however each is stored.
int compareNamesIgnoringCase(QAnyStringView a, QAnyStringView b);

// Orders entries by their pairing key (RelativePathForCompare) without building it: without
// regard to case, then keys that differ in case only as they stand.
bool comparesBefore(const TFolderItem &x, const TFolderItem &y);
// The keys as they stand, and without regard to case.
int compareKeys(const TFolderItem &x, const TFolderItem &y);
int compareKeysIgnoringCase(const TFolderItem &x, const TFolderItem &y);

enum TExistenceInSide : quint8 { esUnk = 0, esLeft = 1, esRight = 2, esBoth = 3 };

enum TOperationTodo : quint8 {
    otNone = 0,
    otCopyLTR = 1,
    otCopyRTL = 2,
    otMoveLTR = 3,
    otMoveRTL = 4,
    otDelLeft = 5,
    otDelRight = 6,
    otDelBoth = 7,
    otCompare = 8,
    otQuickViewLeft = 9,
    otQuickViewRight = 10,
    otEditLeft = 11,
    otEditRight = 12,
};

// Status bits of a pair (CommentID).
enum DiffStatusBit : quint32 {
    dsCompared = 1,
    dsOnlyRight = 2,
    dsOnlyLeft = 4,
    dsContentDiffers = 8,
    dsSizeDiffers = 16,
    dsDateDiffers = 32,
    dsCaseDiffers = 64,
    dsComparisonIgnored = 128,
    dsUnreadable = 256, // a file's content could not be read for the comparison
    dsKindDiffers = 512, // one side is a named pipe, socket or device and the other is not
};

// The pairs directly inside a folder pair, in the order they were made. The lists of all the
// pairs of a comparison lie end to end in one array of the comparison; the order within a list
// may be changed (sorted), its members not. Packed: the pair's next field fills the space that
// would follow the count.
#pragma pack(push, 4)
class PairList
{
public:
    TFolderDiffItem **begin() const { return m_first; }
    TFolderDiffItem **end() const { return m_first + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    TFolderDiffItem *operator[](size_t i) const { return m_first[i]; }

private:
    friend class FolderComparison;
    TFolderDiffItem **m_first = nullptr;
    quint32 m_size = 0;
};
#pragma pack(pop)

// One compared pair. Kept small: a large comparison holds one for nearly every entry of a side.
struct TFolderDiffItem {
    TFolderItem *FolderItem1 = nullptr;
    TFolderItem *FolderItem2 = nullptr;
    TFolderDiffItem *ParentItem = nullptr;
    PairList ChildrenItems;
    qint32 IconIndex = -1;
    int rowInParent = 0; // of the view: the row among the parent's visible children
    quint32 CommentID : 16 = 0; // DiffStatusBit values
    TOperationTodo OperationTodo : 4 = otNone;
    TExistenceInSide Existence : 2 = esUnk;
    bool Modified : 1 = false;
    bool IsFolder : 1 = false;
    bool IsVisible : 1 = true;
    bool expanded : 1 = false; // of the view: the row is expanded

    // The entry's name: the right side's when both exist.
    QAnyStringView DisplayName() const
    {
        const TFolderItem *e = FolderItem2 ? FolderItem2 : FolderItem1;
        return e ? e->nameView() : QAnyStringView();
    }
};

struct FolderCompareOptions {
    bool IgnoreNameCase = true;
    bool Recursive = true;
    bool IgnoreDate = true;
    bool IgnoreContent = true;
    bool IgnoreReparse = true;
    bool IgnoreHardLinks = true;
    bool IgnoreOnlineOnly = true;
    QString Mask = QStringLiteral("*");
    QString MaskExclude;
};

// Shared between the comparison thread and the GUI: progress counters, abort and pause.
class CompareControl
{
public:
    std::atomic<int> itemsToCompare{0};
    std::atomic<int> itemsCompared{0};

    void abort();
    bool aborted() const { return m_aborted.load(); }
    // Aborts and lifts every pause, so that the run ends at its next check point whatever the
    // user paused (an abort alone leaves a paused run waiting for its resumption).
    void stop();
    void reset();
    // Pauses count: each pause needs its own resume.
    void pause();
    void resume();
    bool paused() const;
    // Called at the worker's check points: blocks while paused; true when the run must stop.
    bool checkPoint();

private:
    std::atomic<bool> m_aborted{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_resumed;
    int m_pauses = 0;
};

// A file-name mask: patterns separated by ";", "*" and "?" wildcards, without regard to case.
class NameMask
{
public:
    explicit NameMask(const QString &spec = QStringLiteral("*"));
    bool isEmpty() const { return m_patterns.isEmpty(); }
    bool matches(const QString &name) const;

private:
    QStringList m_patterns; // case-folded
    bool m_all = false;
};

// True when the two files have the same bytes; `readFailed` tells that one could not be read.
bool SameFileContent(const QString &path1, const QString &path2, bool *readFailed = nullptr);
// The same for two files open for reading, from where they stand.
bool SameOpenFileContent(QFile &f1, QFile &f2, bool *readFailed = nullptr);

// One comparison run and its result.
class FolderComparison
{
public:
    FolderComparison(const QString &folder1, const QString &folder2, const FolderCompareOptions &options);
    FolderComparison(const FolderComparison &) = delete;
    FolderComparison &operator=(const FolderComparison &) = delete;

    // Lists, pairs and links. Stops early (with a partial result) when the control aborts.
    void CompareFolders(CompareControl &control);

    // The report, written at `now`.
    QByteArray report(const QDateTime &now) const;

    QString Folder1, Folder2;
    FolderCompareOptions Options;
    // Entries and pairs live in the stores. The entry lists order the entries for the pairing (by
    // their places in the stores, half the size of pointers) and are emptied once the pairs are
    // made; the pairs stay listed.
    std::vector<quint32> FFolderItems1, FFolderItems2;
    std::vector<TFolderDiffItem *> FFolderDiffItems; // sorted: folders first, then by name
    std::vector<TFolderDiffItem *> FVTVRootList;
    qint64 ItemsTotalFoldersA = 0, ItemsTotalFilesA = 0, ItemsTotalFileSizeA = 0;
    qint64 ItemsTotalFoldersB = 0, ItemsTotalFilesB = 0, ItemsTotalFileSizeB = 0;
    bool FolderReadable1 = true, FolderReadable2 = true;

private:
    struct Totals {
        qint64 folders = 0, files = 0, size = 0;
    };
    // What one side's listing fills.
    struct Side {
        TFolderItem *top;
        std::vector<quint32> &list;
        BlockStore<TFolderItem> &store;
        TextPieces &names;
        FileNameTable &fileNames;
        Totals totals;
    };
    bool ScanRoot(Side &side, CompareControl &control);
    bool ScanFolder(int folderFd, Side &side, QStringView relativePrefix, TFolderItem *parent,
                    CompareControl &control);
    using FolderPartners = std::unordered_map<const TFolderItem *, TFolderItem *>; // left folder, right folder
    template <typename Fn>
    bool forEachKeyRun(CompareControl &control, Fn fn);
    void matchRun(size_t i0, size_t i1, size_t j0, size_t j1, const FolderPartners &folders,
                  std::vector<TFolderItem *> &partners);
    bool makePairs(CompareControl &control);
    void CompareItems(TFolderDiffItem &pair);
    void linkTree();
    void compareContents(CompareControl &control);

    QString m_root1, m_root2; // Folder1 and Folder2 with a trailing "/"
    NameMask m_mask, m_exclude;
    std::vector<TFolderDiffItem *> m_contentJobs;
    TFolderItem m_top1, m_top2; // stand for the compared folders
    BlockStore<TFolderItem> m_store1, m_store2;
    TextPieces m_names1, m_names2; // the entries' relative paths
    BlockStore<TFolderDiffItem> m_pairStore; // in the order the pairs were made
    std::vector<TFolderDiffItem *> m_childLinks; // the children lists of all pairs, end to end
};

} // namespace qb
