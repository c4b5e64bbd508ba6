// SPDX-License-Identifier: GPL-3.0-or-later
// The file-search engine of the search model: walks target folders on a thread of its own and
// reports the items that meet the criteria (name masks, depth, content, dates, size, attributes).
//
// One walk tests all name masks. Folders are descended with openat, never through a link, and a
// folder already on the path being walked (same device and inode: a bind-mount loop) is
// skipped. Only entries whose names match are looked at further (find data, then content). An
// entry that vanishes while the walk runs is skipped and its folder goes on; a folder that
// cannot be read is skipped silently.
//
// Threads: the object lives on the GUI thread; the walk runs on a thread of its own and touches
// nothing but the shared state below. OnSearchBegin, OnFileMatch (hits in batches, as a poll of
// the GUI thread collects them), OnFolderChanged and OnSearchFinish are emitted on the GUI thread.
// The folder check (SetFolderCheck) runs on the search thread. Destroying the engine aborts a
// running walk and never waits for it.
#pragma once

#include "platform/ShellTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace qb
{

// Whether an attribute must be set, must be unset, or does not matter.
enum class TFileAttributeStatus { fsSet, fsUnset, fsIgnore };

// What a folder check tells the walk to leave out.
enum class TFolderIgnore { fiNone, fiJustThis, fiJustSubfolders, fiThisAndSubfolders };

// Names and places: ";" lists of name masks and of folders; levels count from 1 (the target
// folder itself); MaxLevel 0 is no limit.
struct TFileCriteria {
    QString FileName = QStringLiteral("*");
    QString Location;
    bool Subfolders = true;
    int MinLevel = 0;
    int MaxLevel = 0;
};

// Bytes an item's content must hold (or, with Negate, must not hold). A text phrase (UTF-8)
// compares without regard to case unless CaseSensitive; hexadecimal bytes always compare
// exactly. WholeWord wants no letter, digit or "_" right before and after. Only regular files
// are opened: anything else never meets a content criterion.
struct TContentCriteria {
    QByteArray Phrase;
    bool PhraseIsText = true;
    bool CaseSensitive = false;
    bool WholeWord = false;
    bool Negate = false;
};

// Bounds on the three times; an invalid date-time is no bound.
struct TDateTimeCriteria {
    QDateTime CreatedBefore, CreatedAfter;
    QDateTime ModifiedBefore, ModifiedAfter;
    QDateTime AccessedBefore, AccessedAfter;
};

// Size bounds in bytes; 0 is no bound.
struct TSizeCriteria {
    qint64 Min = 0;
    qint64 Max = 0;
};

struct TAttributesCriteria {
    TFileAttributeStatus Archive = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Readonly = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Hidden = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus System = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Directory = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Compressed = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Encrypted = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Offline = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus ReparsePoint = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus SparseFile = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Temporary = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Device = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Normal = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus Virtual = TFileAttributeStatus::fsIgnore;
    TFileAttributeStatus NotContentIndexed = TFileAttributeStatus::fsIgnore;

    // The attribute bits that must be set and those that must be unset.
    quint32 onMask() const;
    quint32 offMask() const;
};

struct TSearchCriteria {
    TFileCriteria Files;
    TContentCriteria Content;
    TDateTimeCriteria TimeStamp;
    TSizeCriteria Size;
    TAttributesCriteria Attributes;
};

// A hit as reported to the model.
struct TFileDetails {
    QString Location; // the folder, with a trailing "/"
    QString Name;
    quint32 Attributes = 0;
    qint64 Size = 0;
    QDateTime CreatedTime; // invalid where the file system keeps no birth time
    QDateTime ModifiedTime;
    QDateTime AccessedTime;
};

// What a user of the engine prepares for each hit on the search thread (see SetHitPreparer).
struct TFoundFileExtra {
    virtual ~TFoundFileExtra() = default;
};

struct TFoundFile {
    QString Location;                       // the folder, with a trailing "/"
    WIN32_FIND_DATAW FindData;              // cFileName is the name
    std::shared_ptr<TFoundFileExtra> Extra; // the hit preparer's work, if any
    QString FullPath() const { return Location + FindData.cFileName; }
    TFileDetails Details() const;
};

class TFindFileWQB : public QObject
{
    Q_OBJECT
public:
    explicit TFindFileWQB(QObject *parent = nullptr);
    // Aborts a running walk and returns at once.
    ~TFindFileWQB() override;

    TSearchCriteria Criteria;
    bool Threaded = true; // the walk always runs on its own thread; kept for callers that set it

    // The check of each folder before it is walked, on the search thread: give it a copy of
    // whatever it needs (never a widget or a live model). Unset: nothing is skipped.
    using TFolderCheck = std::function<TFolderIgnore(const QString &folder)>;
    void SetFolderCheck(TFolderCheck check) { m_folderCheck = std::move(check); }
    // Work done for each hit on a search thread before it is handed over (several may run at
    // once): whatever may block on a slow volume is better done there than on the GUI thread.
    using THitPreparer = std::function<void(TFoundFile &hit)>;
    void SetHitPreparer(THitPreparer prepare) { m_hitPreparer = std::move(prepare); }

    // Starts a search with a copy of Criteria; nothing while one runs. OnSearchBegin is emitted
    // before the walk starts.
    void Execute();
    // Asks the running walk to stop at its next check.
    void Abort();
    bool Busy() const;
    // The last (or running) search was aborted.
    bool Aborted() const;
    // The folder level being walked (1 for a target folder).
    int CurrentLevel() const;
    // Why the last search ended early (a target folder that does not exist); empty otherwise.
    QString ErrorText() const { return m_errorText; }
    // Waits (running the event loop) until no search runs; false on timeout. For tests and
    // scripted use: the GUI never calls it.
    bool WaitForFinish(int timeoutMs);

    // How often hits and the folder shown are collected from the search thread (ms).
    static constexpr int DeliveryIntervalMs = 100;

Q_SIGNALS:
    void OnSearchBegin();
    void OnFileMatch(const QList<qb::TFoundFile> &files);
    // The folder being walked, at most once per delivery.
    void OnFolderChanged(const QString &folder);
    void OnSearchFinish();

private:
    struct Shared;
    void deliver();
    void finished(const std::shared_ptr<Shared> &run);

    std::shared_ptr<Shared> m_run;
    TFolderCheck m_folderCheck;
    THitPreparer m_hitPreparer;
    QTimer *m_poll = nullptr;
    QString m_errorText;
    QString m_lastFolderShown;
    bool m_aborted = false;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::TFoundFile)
