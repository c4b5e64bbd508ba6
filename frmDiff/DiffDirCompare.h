// The folder comparison behind the folder compare frame: listing both trees, pairing their
// entries by relative path, the status of every pair, the tree of pairs and the plain-text report.
// Runs on the comparison thread; the frame takes the finished result.
#pragma once

#include "platform/ContentFile.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace qb {

struct TFolderDiffItem;

// One listed entry of one side. Kept small: a large tree holds one for every entry of both sides.
struct TFolderItem {
    const QString *Root = nullptr;  // the compared folder with a trailing "/" (shared by the side)
    QString RelativePath;           // parts joined by "/", no leading delimiter; ends with the name
    qint64 Size = -1;               // -1 for a folder
    quint64 ModDate = 0;            // FILETIME value, UTC
    TFolderItem *ParentItem = nullptr;
    TFolderDiffItem *pair = nullptr; // the pair that holds this entry
    quint32 CRC32Content = 0;
    ItemKind Kind = ItemKind::File; // a named pipe, socket or device is listed, never read
    bool IsFolder = false;
    bool IsSysOrHidden = false;
    bool IsLink = false;            // a symbolic link (never followed)
    bool InternalHit = false;
    bool FolderCrawled = false;

    QString Name() const { return RelativePath.mid(RelativePath.lastIndexOf(u'/') + 1); }
    QString AbsolutePath() const { return *Root + RelativePath; }
    // The containing folder with a trailing "/".
    QString Base() const { return *Root + RelativePath.left(RelativePath.lastIndexOf(u'/') + 1); }
    // RelativePath for a file, "/" + RelativePath for a folder: the pairing key, as it stands
    // (names that differ in case are different items).
    QString RelativePathForCompare() const { return IsFolder ? u'/' + RelativePath : RelativePath; }
};

// Orders entries by their pairing key (RelativePathForCompare) without building it.
bool comparesBefore(const TFolderItem &x, const TFolderItem &y);
int compareKeys(const TFolderItem &x, const TFolderItem &y);

enum TExistenceInSide { esUnk = 0, esLeft = 1, esRight = 2, esBoth = 3 };

enum TOperationTodo {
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

struct TFolderDiffItem {
    TOperationTodo OperationTodo = otNone;
    TExistenceInSide Existence = esUnk;
    bool Modified = false;
    bool IsFolder = false;
    quint32 CommentID = 0;
    QString DisplayName;
    TFolderDiffItem *ParentItem = nullptr;
    std::vector<TFolderDiffItem *> ChildrenItems;
    qint32 IconIndex = -1;
    TFolderItem *FolderItem1 = nullptr;
    TFolderItem *FolderItem2 = nullptr;
    bool IsVisible = true;
    // Display state of the view: the visible children in row order, this pair's row among its
    // parent's visible children, and whether its row is expanded.
    std::vector<TFolderDiffItem *> shownChildren;
    int rowInParent = 0;
    bool expanded = false;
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
    // Entries and pairs live in the stores; the lists order them.
    std::vector<TFolderItem *> FFolderItems1, FFolderItems2;
    std::vector<TFolderDiffItem *> FFolderDiffItems; // sorted: folders first, then by name
    std::vector<TFolderDiffItem *> FVTVRootList;
    qint64 ItemsTotalFoldersA = 0, ItemsTotalFilesA = 0, ItemsTotalFileSizeA = 0;
    qint64 ItemsTotalFoldersB = 0, ItemsTotalFilesB = 0, ItemsTotalFileSizeB = 0;
    bool FolderReadable1 = true, FolderReadable2 = true;

private:
    struct Totals {
        qint64 folders = 0, files = 0, size = 0;
    };
    bool ScanRoot(const QString &root, std::vector<TFolderItem *> &list, std::deque<TFolderItem> &store,
                  Totals &totals, CompareControl &control);
    bool ScanFolder(int folderFd, const QString &root, const QString &relativePrefix, TFolderItem *parent,
                    std::vector<TFolderItem *> &list, std::deque<TFolderItem> &store, Totals &totals,
                    CompareControl &control);
    void CompareItems(TFolderDiffItem &pair);
    void linkTree();
    void compareContents(CompareControl &control);

    QString m_root1, m_root2; // Folder1 and Folder2 with a trailing "/"
    NameMask m_mask, m_exclude;
    std::vector<TFolderDiffItem *> m_contentJobs;
    std::deque<TFolderItem> m_store1, m_store2;
    std::deque<TFolderDiffItem> m_pairStore;
};

} // namespace qb
