// SPDX-License-Identifier: GPL-3.0-or-later
// The folder comparison: listing, pairing, status bits, the tree of pairs and the report.
#include "frmDiff/DiffDirCompare.h"

#include "frmDiff/DiffTimeStamp.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QVarLengthArray>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtConcurrent/QtConcurrentMap>
#include <thread>
#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace qb {

// --- CompareControl -------------------------------------------------------------------------

void CompareControl::abort()
{
    m_aborted = true;
}

void CompareControl::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_pauses = 0;
    }
    m_resumed.notify_all();
}

void CompareControl::reset()
{
    std::lock_guard lock(m_mutex);
    m_aborted = false;
    m_pauses = 0;
    itemsToCompare = 0;
    itemsCompared = 0;
}

void CompareControl::pause()
{
    std::lock_guard lock(m_mutex);
    ++m_pauses;
}

void CompareControl::resume()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pauses > 0)
            --m_pauses;
    }
    m_resumed.notify_all();
}

bool CompareControl::paused() const
{
    std::lock_guard lock(m_mutex);
    return m_pauses > 0;
}

bool CompareControl::checkPoint()
{
    std::unique_lock lock(m_mutex);
    m_resumed.wait(lock, [this] { return m_pauses == 0; });
    return m_aborted.load();
}

// --- NameMask ---------------------------------------------------------------------------------

NameMask::NameMask(const QString &spec)
{
    for (const QString &part : spec.split(u';', Qt::SkipEmptyParts)) {
        const QString p = part.trimmed().toCaseFolded();
        if (p.isEmpty())
            continue;
        if (p == QLatin1String("*") || p == QLatin1String("*.*"))
            m_all = true;
        m_patterns << p;
    }
}

namespace {

// Wildcard match of `name` against `pattern` ("*" any run, "?" one character).
bool wildcardMatch(QStringView pattern, QStringView name)
{
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool NameMask::matches(const QString &name) const
{
    if (m_all)
        return true;
    const QString folded = name.toCaseFolded();
    for (const QString &p : m_patterns) {
        if (wildcardMatch(p, folded))
            return true;
    }
    return false;
}

// --- content ----------------------------------------------------------------------------------

bool SameFileContent(const QString &path1, const QString &path2, bool *readFailed)
{
    if (readFailed)
        *readFailed = false;
    // Only regular files are opened: one swapped for a pipe since it was listed is not waited on.
    QFile f1, f2;
    if (!openFileForContent(path1, f1) || !openFileForContent(path2, f2)) {
        if (readFailed)
            *readFailed = true;
        return false;
    }
    return SameOpenFileContent(f1, f2, readFailed);
}

bool SameOpenFileContent(QFile &f1, QFile &f2, bool *readFailed)
{
    if (readFailed)
        *readFailed = false;
    constexpr qint64 Block = 1048576;
    // One pair of buffers per thread, grown to the largest block needed so far: fresh megabyte
    // buffers for every small file would cost more in page faults than the reading itself.
    thread_local std::vector<char> b1, b2;
    const qint64 want = std::min(Block, std::max<qint64>(f1.size(), 1) + 1);
    if (qint64(b1.size()) < want) {
        b1.resize(size_t(want));
        b2.resize(size_t(want));
    }
    for (;;) {
        const qint64 n1 = f1.read(b1.data(), want);
        const qint64 n2 = f2.read(b2.data(), want);
        if (n1 < 0 || n2 < 0) {
            if (readFailed)
                *readFailed = true;
            return false;
        }
        if (n1 != n2 || std::memcmp(b1.data(), b2.data(), size_t(n1)) != 0)
            return false;
        if (n1 == 0)
            return true;
    }
}

// Every entry of both trees has one, and nearly every entry a pair: their sizes count.
static_assert(sizeof(TFolderItem) <= 36);
static_assert(sizeof(TFolderDiffItem) <= 48);
static_assert(dsKindDiffers < (1u << 16), "the status bits fit a pair's CommentID");

// --- TextPieces -------------------------------------------------------------------------------

char *TextPieces::take(size_t bytes, size_t alignment)
{
    constexpr size_t BlockBytes = 65536;
    const size_t pad = size_t(reinterpret_cast<quintptr>(m_free)) % alignment;
    if (bytes + pad > m_left) {
        // A piece longer than a block gets a block of its own; the current block stays open.
        const size_t size = std::max(bytes, BlockBytes);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        if (size > BlockBytes)
            return m_blocks.back().get();
        m_free = m_blocks.back().get();
        m_left = size;
    } else {
        m_free += pad;
        m_left -= pad;
    }
    char *at = m_free;
    m_free += bytes;
    m_left -= bytes;
    return at;
}

QAnyStringView TextPieces::add(QStringView head, QStringView tail)
{
    const qsizetype n = head.size() + tail.size();
    auto narrow = [](QStringView s) { return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x100; }); };
    if (narrow(head) && narrow(tail)) {
        char *at = take(size_t(n), 1);
        std::transform(head.begin(), head.end(), at, [](QChar c) { return char(c.unicode()); });
        std::transform(tail.begin(), tail.end(), at + head.size(), [](QChar c) { return char(c.unicode()); });
        return QLatin1StringView(at, n);
    }
    auto *at = reinterpret_cast<char16_t *>(take(size_t(n) * sizeof(char16_t), alignof(char16_t)));
    std::copy_n(head.utf16(), head.size(), at);
    std::copy_n(tail.utf16(), tail.size(), at + head.size());
    return QStringView(at, n);
}

// --- FolderComparison -------------------------------------------------------------------------

FolderComparison::FolderComparison(const QString &folder1, const QString &folder2, const FolderCompareOptions &options)
    : Folder1(folder1), Folder2(folder2), Options(options), m_mask(options.Mask.trimmed().isEmpty() ? QStringLiteral("*") : options.Mask),
      m_exclude(options.MaskExclude)
{
}

namespace {

// `n` characters of `text` from `from`.
QAnyStringView slicedText(QAnyStringView text, qsizetype from, qsizetype n)
{
    return text.visit([from, n](auto v) { return QAnyStringView(v.sliced(from, n)); });
}

// The code unit at `i`: a character stored in one byte is the unit of the same value.
template <typename View>
char16_t unitOf(View v, qsizetype i)
{
    if constexpr (std::is_same_v<View, QStringView>)
        return v[i].unicode();
    else if constexpr (std::is_same_v<View, QLatin1StringView>)
        return char16_t(v[i].unicode());
    else
        return char16_t(uchar(v[i]));
}


// Compares the texts that the pieces of each side make when joined, without joining them.
int compareJoined(const QAnyStringView *a, int na, const QAnyStringView *b, int nb)
{
    int i = 0, j = 0;
    qsizetype p = 0, q = 0;
    for (;;) {
        while (i < na && p == a[i].size()) {
            ++i;
            p = 0;
        }
        while (j < nb && q == b[j].size()) {
            ++j;
            q = 0;
        }
        if (i == na || j == nb)
            return (i == na ? 0 : 1) - (j == nb ? 0 : 1);
        const qsizetype n = std::min(a[i].size() - p, b[j].size() - q);
        if (const int c = QAnyStringView::compare(slicedText(a[i], p, n), slicedText(b[j], q, n)))
            return c;
        p += n;
        q += n;
    }
}

// The text as UTF-16: itself when so stored, else widened into `buffer`.
QStringView asUtf16(QAnyStringView text, QVarLengthArray<char16_t, 256> &buffer)
{
    return text.visit([&buffer](auto v) -> QStringView {
        if constexpr (std::is_same_v<decltype(v), QStringView>) {
            return v;
        } else {
            buffer.resize(v.size());
            for (qsizetype i = 0; i < v.size(); ++i)
                buffer[i] = unitOf(v, i);
            return QStringView(buffer.data(), buffer.size());
        }
    });
}

// Reads a text given in pieces code point by code point, each folded as a comparison without
// regard to case folds it.
class FoldedReader
{
public:
    FoldedReader(const QAnyStringView *parts, int count) : m_parts(parts), m_count(count) {}

    // The next folded code point; -1 past the end.
    qint32 next()
    {
        const int unit = take();
        if (unit < 0)
            return -1;
        if (unit < 0x80)
            return unit >= 'A' && unit <= 'Z' ? unit + 32 : unit;
        char32_t c = char16_t(unit);
        if (QChar::isHighSurrogate(c)) {
            const int low = peek();
            if (low >= 0 && QChar::isLowSurrogate(char16_t(low))) {
                take();
                c = QChar::surrogateToUcs4(char16_t(unit), char16_t(low));
            }
        }
        return qint32(QChar::toCaseFolded(c));
    }

private:
    int peek()
    {
        while (m_part < m_count && m_at == m_parts[m_part].size()) {
            ++m_part;
            m_at = 0;
        }
        if (m_part == m_count)
            return -1;
        return m_parts[m_part].visit([this](auto v) { return int(unitOf(v, m_at)); });
    }
    int take()
    {
        const int unit = peek();
        if (unit >= 0)
            ++m_at;
        return unit;
    }

    const QAnyStringView *m_parts;
    int m_count;
    int m_part = 0;
    qsizetype m_at = 0;
};

} // namespace

int compareKeysIgnoringCase(const TFolderItem &x, const TFolderItem &y)
{
    const QAnyStringView a[] = {QLatin1StringView(x.IsFolder ? "/" : ""), x.folderView(), x.nameView()};
    const QAnyStringView b[] = {QLatin1StringView(y.IsFolder ? "/" : ""), y.folderView(), y.nameView()};
    FoldedReader p(a, 3), q(b, 3);
    for (;;) {
        const qint32 c = p.next(), d = q.next();
        if (c != d)
            return c < d ? -1 : 1;
        if (c < 0)
            return 0;
    }
}

int compareNamesIgnoringCase(QAnyStringView a, QAnyStringView b)
{
    // Folding a Latin-1 text as Latin-1 would order a few letters (such as U+00B5) otherwise.
    QVarLengthArray<char16_t, 256> x, y;
    return asUtf16(a, x).compare(asUtf16(b, y), Qt::CaseInsensitive);
}

int compareKeys(const TFolderItem &x, const TFolderItem &y)
{
    // The key of a folder starts with "/".
    const QAnyStringView a[] = {QLatin1StringView(x.IsFolder ? "/" : ""), x.folderView(), x.nameView()};
    const QAnyStringView b[] = {QLatin1StringView(y.IsFolder ? "/" : ""), y.folderView(), y.nameView()};
    return compareJoined(a, 3, b, 3);
}

bool comparesBefore(const TFolderItem &x, const TFolderItem &y)
{
    const int c = compareKeysIgnoringCase(x, y);
    return c != 0 ? c < 0 : compareKeys(x, y) < 0;
}

// The files one side has listed so far, found by name: a file named as one listed before (in
// another folder) shares that one's stored name, as many trees repeat a few names in folder after
// folder. Kept while the side is listed only.
class FileNameTable
{
public:
    explicit FileNameTable(const BlockStore<TFolderItem> &store) : m_store(store) {}

    // The file listed before under `name`, if any.
    const TFolderItem *find(QStringView name) const
    {
        if (m_slots.empty())
            return nullptr;
        for (size_t i = hashOf(name) & mask();; i = (i + 1) & mask()) {
            if (!m_slots[i])
                return nullptr;
            const TFolderItem &e = m_store[m_slots[i] - 1];
            if (QAnyStringView::equal(e.nameView(), name))
                return &e;
        }
    }
    // Adds the file at `place` in the store, whose name is none listed before.
    void insert(quint32 place)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        put(m_slots, place);
        ++m_used;
    }

private:
    // FNV-1a over the code units, whichever way the text is held.
    static size_t hashOf(QAnyStringView text)
    {
        return text.visit([](auto v) {
            size_t h = 14695981039346656037ull;
            for (qsizetype i = 0; i < v.size(); ++i)
                h = (h ^ unitOf(v, i)) * 1099511628211ull;
            return h;
        });
    }
    size_t mask() const { return m_slots.size() - 1; }
    void put(std::vector<quint32> &table, quint32 place) const
    {
        size_t i = hashOf(m_store[place].nameView()) & (table.size() - 1);
        while (table[i])
            i = (i + 1) & (table.size() - 1);
        table[i] = place + 1;
    }
    void grow()
    {
        std::vector<quint32> table(std::max<size_t>(1024, m_slots.size() * 2), 0);
        for (quint32 s : m_slots)
            if (s)
                put(table, s - 1);
        m_slots.swap(table);
    }

    const BlockStore<TFolderItem> &m_store;
    std::vector<quint32> m_slots; // places in the store plus one, 0 for none
    size_t m_used = 0;
};

bool FolderComparison::ScanFolder(int folderFd, Side &side, QStringView relativePrefix, TFolderItem *parent,
                                  CompareControl &control)
{
    std::vector<std::pair<TFolderItem *, QByteArray>> subFolders;
    const FolderReadResult read = readFolderAt(folderFd, false, [&](const FolderEntry &e) {
        const WIN32_FIND_DATAW &fd = e.findData;
        const bool isLink = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        // A link is never followed. Under "ignore links" a link to a folder stands as a folder
        // that is not entered; otherwise every link is an entry of its own, compared as a link.
        const bool isFolder = fd.isDirectory() && (!isLink || Options.IgnoreReparse);
        if (isFolder || (m_mask.matches(fd.cFileName) && (m_exclude.isEmpty() || !m_exclude.matches(fd.cFileName)))) {
            const auto place = quint32(side.store.size());
            TFolderItem *item = &side.store.emplace_back();
            item->m_parent = parent;
            item->IsFolder = isFolder;
            item->IsLink = isLink;
            item->ModDate = fd.ftLastWriteTime.value();
            item->IsSysOrHidden = fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
            if (isFolder) {
                item->setName(side.names.add(relativePrefix, fd.cFileName + u'/'), fd.cFileName.size());
            } else if (const TFolderItem *namesake = side.fileNames.find(fd.cFileName)) {
                item->setName(namesake->nameView(), fd.cFileName.size());
            } else {
                item->setName(side.names.add(fd.cFileName), fd.cFileName.size());
                side.fileNames.insert(place);
            }
            item->Kind = isLink ? ItemKind::File : itemKindOfMode(e.mode);
            if (isFolder) {
                item->Size = -1;
                ++side.totals.folders;
                if (Options.Recursive && !isLink)
                    subFolders.emplace_back(item, e.rawName);
                else
                    item->FolderCrawled = true; // paired by presence alone
            } else {
                item->Size = fd.fileSize();
                ++side.totals.files;
                side.totals.size += item->Size;
            }
            side.list.push_back(place);
        }
        ++control.itemsToCompare;
        return !control.checkPoint();
    });
    // Each subfolder is opened from its open parent, never by its whole path: a tree deeper than
    // the longest path the system takes is compared as any other.
    for (const auto &[sub, rawName] : subFolders) {
        if (control.checkPoint())
            break;
        const int childFd = ::openat(folderFd, rawName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0)
            continue; // stays uncrawled: shown and reported as unreadable
        const QString prefix = sub->RelativePath() + u'/';
        sub->FolderCrawled = ScanFolder(childFd, side, prefix, sub, control);
        ::close(childFd);
    }
    return SUCCEEDED(read.hr);
}

bool FolderComparison::ScanRoot(Side &side, CompareControl &control)
{
    // The compared folder itself may be a link: the user named it.
    const int fd = ::open(fileNameToBytes(side.top->Base()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ScanFolder(fd, side, QStringView(), side.top, control);
    ::close(fd);
    return read;
}

void FolderComparison::CompareFolders(CompareControl &control)
{
    control.itemsToCompare = 0;
    control.itemsCompared = 0;
    // Both sides are listed at once, each on its own thread.
    m_root1 = Folder1.endsWith(u'/') ? Folder1 : Folder1 + u'/';
    m_root2 = Folder2.endsWith(u'/') ? Folder2 : Folder2 + u'/';
    m_top1.makeTop(m_root1);
    m_top2.makeTop(m_root2);
    Totals a, b;
    {
        // The name tables serve the listing alone: they are gone before the pairs take room.
        FileNameTable fileNames1(m_store1), fileNames2(m_store2);
        Side left{&m_top1, FFolderItems1, m_store1, m_names1, fileNames1, {}};
        Side right{&m_top2, FFolderItems2, m_store2, m_names2, fileNames2, {}};
        std::thread rightSide([&] { FolderReadable2 = ScanRoot(right, control); });
        FolderReadable1 = ScanRoot(left, control);
        rightSide.join();
        a = left.totals;
        b = right.totals;
    }
    ItemsTotalFoldersA = a.folders;
    ItemsTotalFilesA = a.files;
    ItemsTotalFileSizeA = a.size;
    ItemsTotalFoldersB = b.folders;
    ItemsTotalFilesB = b.files;
    ItemsTotalFileSizeB = b.size;
    if (control.checkPoint())
        return;

    std::stable_sort(FFolderItems1.begin(), FFolderItems1.end(),
                     [this](quint32 x, quint32 y) { return comparesBefore(m_store1[x], m_store1[y]); });
    std::stable_sort(FFolderItems2.begin(), FFolderItems2.end(),
                     [this](quint32 x, quint32 y) { return comparesBefore(m_store2[x], m_store2[y]); });
    control.itemsToCompare = int(FFolderItems1.size() + FFolderItems2.size());
    control.itemsCompared = 0;
    const bool paired = makePairs(control);
    if (paired) {
        // Every entry is in its pair now: the ordered lists have served.
        std::vector<quint32>().swap(FFolderItems1);
        std::vector<quint32>().swap(FFolderItems2);
    }
    // The pairs are listed once the ordered lists are gone, so that both never take room at once.
    FFolderDiffItems.reserve(m_pairStore.size());
    for (size_t i = 0; i < m_pairStore.size(); ++i)
        FFolderDiffItems.push_back(&m_pairStore[i]);
    if (!paired)
        return;
    compareContents(control);
    if (control.checkPoint())
        return;
    linkTree();
}

// Walks both ordered lists by key without regard to case: `fn(i0, i1, j0, j1)` gets each run of
// left entries whose keys differ in case only, [i0, i1), with the run of right entries of that
// key, [j0, j1) (empty when there is none). False when the control stopped the walk.
template <typename Fn>
bool FolderComparison::forEachKeyRun(CompareControl &control, Fn fn)
{
    const size_t n1 = FFolderItems1.size(), n2 = FFolderItems2.size();
    size_t j = 0;
    for (size_t i = 0; i < n1;) {
        if (control.checkPoint())
            return false;
        const TFolderItem &a = m_store1[FFolderItems1[i]];
        size_t i1 = i + 1;
        while (i1 < n1 && compareKeysIgnoringCase(m_store1[FFolderItems1[i1]], a) == 0)
            ++i1;
        while (j < n2 && compareKeysIgnoringCase(m_store2[FFolderItems2[j]], a) < 0)
            ++j;
        size_t j1 = j;
        while (j1 < n2 && compareKeysIgnoringCase(m_store2[FFolderItems2[j1]], a) == 0)
            ++j1;
        fn(i, i1, j, j1);
        i = i1;
        j = j1;
    }
    return true;
}

// Chooses the right entry of each left entry of one run (see forEachKeyRun): its exact namesake
// first, then, in key order, one whose name differs in case only, both only where the two
// entries' folders are counterparts. A chosen right entry is marked hit, so it meets no other.
void FolderComparison::matchRun(size_t i0, size_t i1, size_t j0, size_t j1, const FolderPartners &folders,
                                std::vector<TFolderItem *> &partners)
{
    partners.assign(i1 - i0, nullptr);
    auto foldersMeet = [&folders](const TFolderItem &l, const TFolderItem &r) {
        const TFolderItem *pl = l.ParentFolder(), *pr = r.ParentFolder();
        if (!pl || !pr)
            return !pl && !pr;
        const auto it = folders.find(pl);
        return it != folders.end() && it->second == pr;
    };
    for (bool exact : {true, false}) {
        for (size_t i = i0; i < i1; ++i) {
            if (partners[i - i0])
                continue;
            const TFolderItem &l = m_store1[FFolderItems1[i]];
            for (size_t j = j0; j < j1; ++j) {
                TFolderItem &r = m_store2[FFolderItems2[j]];
                if (!r.InternalHit && (!exact || compareKeys(l, r) == 0) && foldersMeet(l, r)) {
                    r.InternalHit = true;
                    partners[i - i0] = &r;
                    break;
                }
            }
        }
    }
}

// Pairs every entry, in the order of the left entries' keys and then of the right entries'
// keys; false when the control stopped it.
bool FolderComparison::makePairs(CompareControl &control)
{
    // Names meet without regard to case, as on the file systems copies come from (FAT, NTFS),
    // where a name's case changes on the way; "ignore name case" then only decides whether the
    // pair differs. A folder here may hold names that differ in case only: matchRun keeps every
    // entry in one pair, and every pair below the pair of its folder.
    for (quint32 place : FFolderItems1)
        m_store1[place].InternalHit = false;
    for (quint32 place : FFolderItems2)
        m_store2[place].InternalHit = false;
    // The folders meet first, parents before their content (a folder's key starts its
    // entries' keys), so that every entry knows its folder's counterpart.
    FolderPartners folders;
    std::vector<TFolderItem *> partners;
    const bool foldersMet = forEachKeyRun(control, [&](size_t i0, size_t i1, size_t j0, size_t j1) {
        if (!m_store1[FFolderItems1[i0]].IsFolder)
            return;
        matchRun(i0, i1, j0, j1, folders, partners);
        for (size_t i = i0; i < i1; ++i)
            if (partners[i - i0])
                folders.emplace(&m_store1[FFolderItems1[i]], partners[i - i0]);
    });
    if (!foldersMet)
        return false;
    const bool met = forEachKeyRun(control, [&](size_t i0, size_t i1, size_t j0, size_t j1) {
        if (m_store1[FFolderItems1[i0]].IsFolder) {
            partners.clear();
            for (size_t i = i0; i < i1; ++i) {
                const auto it = folders.find(&m_store1[FFolderItems1[i]]);
                partners.push_back(it == folders.end() ? nullptr : it->second);
            }
        } else {
            matchRun(i0, i1, j0, j1, folders, partners);
        }
        for (size_t i = i0; i < i1; ++i) {
            TFolderDiffItem *pair = &m_pairStore.emplace_back();
            pair->FolderItem1 = &m_store1[FFolderItems1[i]];
            pair->FolderItem2 = partners[i - i0];
            CompareItems(*pair);
            ++control.itemsCompared;
        }
    });
    if (!met)
        return false;
    for (quint32 place : FFolderItems2) {
        TFolderItem *item = &m_store2[place];
        if (!item->InternalHit) {
            if (control.checkPoint())
                return false;
            TFolderDiffItem &pair = m_pairStore.emplace_back();
            pair.FolderItem2 = item;
            CompareItems(pair);
        }
        ++control.itemsCompared;
    }
    return true;
}

void FolderComparison::CompareItems(TFolderDiffItem &pair)
{
    pair.Existence = esUnk;
    pair.Modified = false;
    pair.CommentID = dsCompared;
    pair.ParentItem = nullptr;
    TFolderItem *l = pair.FolderItem1, *r = pair.FolderItem2;
    if (l && r) {
        l->InternalHit = r->InternalHit = true;
        pair.IsFolder = r->IsFolder;
        pair.Existence = (pair.IsFolder && !(l->FolderCrawled && r->FolderCrawled)) ? esUnk : esBoth;
        auto flag = [&pair](quint32 bit) {
            pair.Modified = true;
            pair.CommentID |= bit;
        };
        if (!Options.IgnoreDate && l->ModDate != r->ModDate)
            flag(dsDateDiffers);
        if (l->Size != r->Size)
            flag(dsSizeDiffers);
        if (!Options.IgnoreNameCase && (l->folderView() != r->folderView() || l->nameView() != r->nameView()))
            flag(dsCaseDiffers);
        if (isSpecialKind(l->Kind) || isSpecialKind(r->Kind)) {
            // A pipe, socket or device has no content to read: only its kind is compared.
            if (l->Kind != r->Kind)
                flag(dsKindDiffers);
            else if (!Options.IgnoreContent)
                pair.CommentID |= dsComparisonIgnored;
        } else if (!Options.IgnoreContent && !l->IsFolder && !r->IsFolder && l->Size == r->Size) {
            m_contentJobs.push_back(&pair); // read later, many pairs at once
        }
    } else if (l) {
        l->InternalHit = true;
        pair.IsFolder = l->IsFolder;
        pair.Existence = (l->IsFolder && !l->FolderCrawled) ? esUnk : esLeft;
        pair.CommentID = dsOnlyLeft;
    } else if (r) {
        r->InternalHit = true;
        pair.IsFolder = r->IsFolder;
        pair.Existence = (r->IsFolder && !r->FolderCrawled) ? esUnk : esRight;
        pair.CommentID = dsOnlyRight;
    }
}

namespace {

// The folder that holds an entry, open, with the entry's name: what is read of the entry is read
// relative to it, so that a path longer than the system takes is read as well.
class HeldEntry
{
public:
    HeldEntry(const QString &root, const TFolderItem &item) : m_name(fileNameToBytes(item.Name()))
    {
        const QByteArray base = fileNameToBytes(item.Base());
        if (base.size() < PATH_MAX - 1) {
            m_folder = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            m_folder = openFolderBelow(root, item.folderView().toString());
        }
    }
    ~HeldEntry()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    HeldEntry(const HeldEntry &) = delete;
    HeldEntry &operator=(const HeldEntry &) = delete;

    bool valid() const { return m_folder >= 0; }
    int linkCount() const
    {
        struct stat st;
        return ::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? int(st.st_nlink) : 0;
    }
    // The stored target of a link; false when it cannot be read.
    bool linkTarget(QByteArray &target) const
    {
        target.resize(PATH_MAX);
        const ssize_t n = ::readlinkat(m_folder, m_name.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        target.truncate(n);
        return true;
    }
    // Opens a regular file for reading (never a pipe or device: the open does not wait).
    bool openContent(QFile &file) const
    {
        const int fd = ::openat(m_folder, m_name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        return true;
    }

private:
    int m_folder = -1;
    QByteArray m_name;
};

} // namespace

// Compares the contents of the pairs that need it, on the thread pool: reading many files at
// once keeps the disk queue busy, and the pairs are independent of each other.
void FolderComparison::compareContents(CompareControl &control)
{
    QtConcurrent::blockingMap(m_contentJobs, [this, &control](TFolderDiffItem *pair) {
        const TFolderItem *l = pair->FolderItem1, *r = pair->FolderItem2;
        if (control.checkPoint() || Options.IgnoreContent || l->IsFolder || r->IsFolder || l->Size != r->Size)
            return;
        auto flag = [pair](quint32 bit) {
            pair->Modified = true;
            pair->CommentID |= bit;
        };
        if (Options.IgnoreReparse && (l->IsLink || r->IsLink)) {
            pair->CommentID |= dsComparisonIgnored;
            return;
        }
        const HeldEntry left(Folder1, *l), right(Folder2, *r);
        if (!left.valid() || !right.valid()) {
            flag(dsUnreadable | dsComparisonIgnored);
            return;
        }
        if (Options.IgnoreHardLinks && (left.linkCount() > 1 || right.linkCount() > 1)) {
            pair->CommentID |= dsComparisonIgnored;
            return;
        }
        if (l->IsLink || r->IsLink) {
            QByteArray a, b;
            if (l->IsLink && r->IsLink && (!left.linkTarget(a) || !right.linkTarget(b)))
                flag(dsUnreadable | dsComparisonIgnored);
            else if (!l->IsLink || !r->IsLink || a != b)
                flag(dsContentDiffers);
            return;
        }
        QFile f1, f2;
        bool readFailed = !left.openContent(f1) || !right.openContent(f2);
        const bool same = !readFailed && SameOpenFileContent(f1, f2, &readFailed);
        if (readFailed)
            flag(dsUnreadable | dsComparisonIgnored);
        else if (!same)
            flag(dsContentDiffers);
    });
    m_contentJobs.clear();
}

namespace {

// Compares two names as their QString::toCaseFolded() forms compare, without building them for
// names in ASCII: folding goes character by character, so a common ASCII start folds to itself.
template <typename ViewA, typename ViewB>
int compareFoldedViews(ViewA a, ViewB b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = unitOf(a, i), y = unitOf(b, i);
        if (x >= 0x80 || y >= 0x80)
            return a.sliced(i).toString().toCaseFolded().compare(b.sliced(i).toString().toCaseFolded());
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return int(x) - int(y);
    }
    // A name that starts the other folds to the start of the other's folded form.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareFolded(QAnyStringView a, QAnyStringView b)
{
    return a.visit([b](auto x) { return b.visit([x](auto y) { return compareFoldedViews(x, y); }); });
}

// The first four characters of the folded name, seven bits each from the top, zeros after a
// shorter name; the lowest bit says the number is usable. A name with a character outside ASCII
// among them gets 0: such a character may fold to any other.
quint32 foldedPrefixKey(QAnyStringView name)
{
    return name.visit([](auto v) -> quint32 {
        quint32 key = 0;
        for (qsizetype i = 0; i < 4; ++i) {
            char16_t c = i < v.size() ? unitOf(v, i) : 0;
            if (c >= 0x80)
                return 0;
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            key |= quint32(c) << (25 - 7 * i);
        }
        return key | 1;
    });
}

} // namespace

// Links every pair to the pair of its containing folder (through the entries' own parent
// links, so the cost stays linear), spreads "unknown" down the tree, and sorts.
void FolderComparison::linkTree()
{
    // Folders first, then by folded name, equal names in the order the pairs were made (the
    // store's order). Most names are told apart by their first characters: those sit in a number
    // beside each pair's place, so that most comparisons read no name at all. Numbers and places
    // take no more room than the children lists made next, so the run peaks no higher.
    struct Keyed {
        quint32 key;
        quint32 index; // in the store
    };
    std::vector<Keyed> keyed;
    keyed.reserve(m_pairStore.size());
    for (size_t i = 0; i < m_pairStore.size(); ++i)
        keyed.push_back({foldedPrefixKey(m_pairStore[i].DisplayName()), quint32(i)});
    std::sort(keyed.begin(), keyed.end(), [this](const Keyed &a, const Keyed &b) {
        const TFolderDiffItem &x = m_pairStore[a.index], &y = m_pairStore[b.index];
        if (x.IsFolder != y.IsFolder)
            return bool(x.IsFolder);
        if ((a.key & b.key & 1) && a.key != b.key)
            return a.key < b.key;
        const int c = compareFolded(x.DisplayName(), y.DisplayName());
        return c != 0 ? c < 0 : a.index < b.index;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        FFolderDiffItems[i] = &m_pairStore[keyed[i].index];
    std::vector<Keyed>().swap(keyed);
    // The pair of every folder entry: a child finds its parent's pair through its entry's parent.
    std::unordered_map<const TFolderItem *, TFolderDiffItem *> folderPairs;
    for (TFolderDiffItem *p : FFolderDiffItems) {
        if (p->IsFolder) {
            for (const TFolderItem *e : {p->FolderItem1, p->FolderItem2})
                if (e)
                    folderPairs.insert_or_assign(e, p);
        }
    }
    auto pairOf = [&folderPairs](const TFolderItem *folder) -> TFolderDiffItem * {
        const auto it = folder ? folderPairs.find(folder) : folderPairs.end();
        return it == folderPairs.end() ? nullptr : it->second;
    };
    // Counted first, so that all the children lists fit in one array, then filled in the order
    // the pairs were made (the store's order: the list is sorted by now). The lists are made
    // after the sort, so that the sort's keys are gone before they take their room.
    const size_t pairCount = m_pairStore.size();
    size_t links = 0;
    for (size_t i = 0; i < pairCount; ++i) {
        TFolderDiffItem *q = &m_pairStore[i];
        TFolderDiffItem *parent = q->FolderItem1 ? pairOf(q->FolderItem1->ParentFolder()) : nullptr;
        if (!parent && q->FolderItem2)
            parent = pairOf(q->FolderItem2->ParentFolder());
        if (parent && parent != q) {
            q->ParentItem = parent;
            ++parent->ChildrenItems.m_size;
            ++links;
        }
    }
    m_childLinks.assign(links, nullptr);
    TFolderDiffItem **next = m_childLinks.data();
    for (size_t i = 0; i < pairCount; ++i) {
        TFolderDiffItem *p = &m_pairStore[i];
        p->ChildrenItems.m_first = next;
        next += p->ChildrenItems.m_size;
        p->ChildrenItems.m_size = 0;
    }
    for (size_t i = 0; i < pairCount; ++i) {
        TFolderDiffItem *q = &m_pairStore[i];
        if (q->ParentItem) {
            PairList &siblings = q->ParentItem->ChildrenItems;
            siblings.m_first[siblings.m_size++] = q;
        }
    }
    std::vector<TFolderDiffItem *> stack;
    for (TFolderDiffItem *p : FFolderDiffItems)
        if (p->Existence == esUnk)
            stack.push_back(p);
    while (!stack.empty()) {
        TFolderDiffItem *p = stack.back();
        stack.pop_back();
        for (TFolderDiffItem *c : p->ChildrenItems) {
            c->Existence = esUnk;
            stack.push_back(c);
        }
    }
    FVTVRootList.clear();
    for (TFolderDiffItem *p : FFolderDiffItems)
        if (!p->ParentItem)
            FVTVRootList.push_back(p);
}

QByteArray FolderComparison::report(const QDateTime &now) const
{
    QByteArray out;
    const QString stamp = diffTimeStamp(now);
    // Paths are written with their own bytes, so a name that is not UTF-8 stays the name it is.
    out += "--- " + fileNameToBytes(Folder1) + ' ' + stamp.toUtf8() + "\r\n";
    out += "+++ " + fileNameToBytes(Folder2) + ' ' + stamp.toUtf8() + "\r\n";
    out += "\r\n";
    for (const TFolderDiffItem *p : FFolderDiffItems) {
        QString line;
        if (p->Existence == esUnk) {
            const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
            line = QStringLiteral("Left and/or right unreadable ./") + (e ? e->RelativePath() : QString());
        } else if (p->Existence == esBoth) {
            line = QLatin1String(p->IsFolder ? "Folders " : "Files ") +
                   QLatin1String(p->Modified ? "are different " : "are identical ") + p->FolderItem1->AbsolutePath() +
                   QLatin1String(" and ") + p->FolderItem2->AbsolutePath();
        } else {
            const TFolderItem *e = p->Existence == esLeft ? p->FolderItem1 : p->FolderItem2;
            line = QLatin1String(p->IsFolder ? "Folder " : "File ") + QLatin1String("only in ") + e->AbsolutePath();
        }
        out += fileNameToBytes(line) + "\r\n";
    }
    return out;
}

} // namespace qb
