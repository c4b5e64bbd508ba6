// SPDX-License-Identifier: GPL-3.0-or-later
// The background request manager: one worker thread that fetches icons, thumbnails and online
// states for the lists, and delivers each finished request to the window that asked, on the GUI
// thread, as a WM_COMMONTHREADCALLBACK event.
#pragma once

#include "common/clsQBShellItem.h"
#include "platform/ItemIdList.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

namespace qb {

// Event types, kept at the numbers of the window messages they stand for (both in Qt's user range).
constexpr quint32 WM_THREADREQUESTDONE = 33123;
constexpr quint32 WM_COMMONTHREADCALLBACK = 33124;

// Request kinds chosen by the requesters.
constexpr quint32 ThreadRequestShellIcon = 9990;
constexpr quint32 ThreadRequestThumbnail = 9991;
constexpr quint32 ThreadRequestOnlineStatus = 9992;

using TCommonThreadPriority = quint8; // 0..100, the larger served first after a re-sort
enum TCommonThreadDirection { etdFirstInFirstOut, etdFirstInLastOut };

class TCommonThread;

// One piece of background work. The manager owns a queued request; the worker runs a clone of it
// and the clone is what receivers get. A delivered clone is freed by its last Release().
class TCommonThreadRequest
{
public:
    TCommonThreadRequest() = default;
    virtual ~TCommonThreadRequest() = default;
    TCommonThreadRequest(const TCommonThreadRequest &) = delete;
    TCommonThreadRequest &operator=(const TCommonThreadRequest &) = delete;

    // A new, empty object of the request's own class (the clone's start).
    virtual TCommonThreadRequest *Create() const = 0;
    // Copies the requester's fields (not RefCount, Thread or the outcome) from `Source`.
    virtual void Assign(const TCommonThreadRequest &Source);
    // The work, on the worker thread; false asks for another try.
    virtual bool HandleRequest() = 0;
    // Called on the GUI thread with the locked queue whenever a result of this request is
    // delivered; the queue may be reordered here.
    virtual void Prioritize(QList<TCommonThreadRequest *> &RequestList) { Q_UNUSED(RequestList); }

    TCommonThreadRequest *Clone() const;
    // Locked decrement; the request is freed when no reference is left.
    void Release();

    QObject *Window() const { return m_window.data(); }
    // The receiver; nullptr sends the result to every registered window.
    void SetWindow(QObject *window);
    bool IsBroadcast() const { return !m_targeted; }
    const QObject *WindowKey() const { return m_windowKey; }

    quint32 ID = 0;
    TCommonThreadPriority Priority = 50;
    std::atomic<qint32> RefCount{0};
    qint32 Tag = 0;
    TCommonThread *Thread = nullptr;
    const void *Item = nullptr; // the requester's item; only compared
    qint32 RemainingRequests = 0;
    quint32 CallbackWndMessage = WM_COMMONTHREADCALLBACK;
    // Set by the worker when the handler threw or kept failing: the result carries nothing.
    bool Failed = false;
    QString FailureText;
    // Given by the manager when the request is queued; tells queue entries apart.
    quint64 SerialNumber = 0;

private:
    QPointer<QObject> m_window;
    const QObject *m_windowKey = nullptr; // identity for flushing, even once the window is gone
    bool m_targeted = false;
    friend class TCommonThread;
    int m_failedTries = 0; // on the queued request
};

// What a receiver gets: the event standing for WM_COMMONTHREADCALLBACK. The receiver reads the
// request and calls Request->Release() exactly once (TThreadRequestReleaser does it).
class TWMThreadRequest : public QEvent
{
public:
    TWMThreadRequest(quint32 msg, quint32 requestId, TCommonThreadRequest *request)
        : QEvent(QEvent::Type(msg)), Msg(msg), RequestID(requestId), Request(request)
    {
    }
    quint32 Msg;
    quint32 RequestID;
    TCommonThreadRequest *Request;
    qint32 Result = 0;
};

// Releases a delivered request when the receiver's handler ends, on every path.
class TThreadRequestReleaser
{
public:
    explicit TThreadRequestReleaser(TCommonThreadRequest *request) : m_request(request) {}
    ~TThreadRequestReleaser()
    {
        if (m_request)
            m_request->Release();
    }
    TThreadRequestReleaser(const TThreadRequestReleaser &) = delete;
    TThreadRequestReleaser &operator=(const TThreadRequestReleaser &) = delete;

private:
    TCommonThreadRequest *m_request;
};

// A request about one shell item; owns its own copy of the item's absolute PIDL.
class TPIDLThreadRequest : public TCommonThreadRequest
{
public:
    void Assign(const TCommonThreadRequest &Source) override;
    qb::PIDL PIDL;
};

// The icon index of an item (ID 9990).
class TShellIconThreadRequest : public TPIDLThreadRequest
{
public:
    TCommonThreadRequest *Create() const override { return new TShellIconThreadRequest; }
    void Assign(const TCommonThreadRequest &Source) override;
    bool HandleRequest() override;
    qint32 ImageIndex = -1;
    bool Large = false;
    bool Open = false;
    qint32 OverlayIndex = -1;
};

// The thumbnail of an item (ID 9991). The request carries the wanted size and its own PIDL and
// returns the picture in ThumbRqstFrmt; the receiver stores it in the item after its checks.
// When there is no thumbnail but the item's icon may stand in, IconStandIn is set and the
// receiver draws icon IconIndex (theme icons are drawn on the GUI thread only).
class TThumbnailThreadRequest : public TPIDLThreadRequest
{
public:
    TCommonThreadRequest *Create() const override { return new TThumbnailThreadRequest; }
    void Assign(const TCommonThreadRequest &Source) override;
    bool HandleRequest() override;
    TThumbRequestFormats ThumbRqstFrmt;
    bool Extracted = false;
    bool IconStandIn = false;
    qint32 IconIndex = -1;
};

class TCommonThreadManager;

// The worker: takes requests from its queue and runs clones of them outside any lock.
// RequestList, the done list and the event state are guarded by Lock (recursive, so a receiver
// may queue or flush while a result is delivered to it).
class TCommonThread : public QThread
{
public:
    explicit TCommonThread(TCommonThreadManager *manager);
    ~TCommonThread() override;

    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    bool Finished() const { return isFinished(); }
    void SetEvent();
    void FlushRequestList();
    void LockThread() { Lock.lock(); }
    void UnlockThread() { Lock.unlock(); }

    QRecursiveMutex Lock;
    QList<TCommonThreadRequest *> RequestList;
    TCommonThreadDirection Direction = etdFirstInLastOut;
    QList<TCommonThreadRequest *> DoneList; // finished clones not delivered yet

    // Tries a request gets when HandleRequest keeps answering false.
    static constexpr int MaxFailedTries = 3;

protected:
    void run() override;

private:
    void finishPass(TCommonThreadRequest *queued, TCommonThreadRequest *clone, bool ok);
    TCommonThreadManager *m_manager;
    std::atomic<bool> m_terminated{false};
    QMutex m_eventLock;
    QWaitCondition m_event;
    bool m_signalled = false;
};

// The manager: owns the worker, the list of receivers and the dispatcher on the GUI thread.
class TCommonThreadManager : public QObject
{
    Q_OBJECT
public:
    explicit TCommonThreadManager(QObject *parent = nullptr);
    ~TCommonThreadManager() override;

    bool RegisterControl(QObject *Window);
    void UnRegisterControl(QObject *Window);
    void UnRegisterAll();
    // Queues `Request`, which the manager owns from here on. A request for a window that is not
    // registered is refused (and freed); false then.
    bool AddRequest(TCommonThreadRequest *Request, bool DoSetEvent = true);
    void FlushMessageCache(QObject *AWindow, quint32 ARequestID, const void *AItem);
    void FlushAllMessageCache(QObject *Window, const void *Item) { FlushMessageCache(Window, 0, Item); }

    int RequestCount();
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    TCommonThread *Thread();
    bool IsRegistered(QObject *Window) const;

    // Delivers finished results now (normally done by the event loop).
    void DispatchPending();

protected:
    bool event(QEvent *e) override;
    virtual void DispatchRequest(TCommonThreadRequest *Request);

private:
    friend class TCommonThread;
    void postDone(); // worker side, under the thread lock
    void freeThread();

    mutable QRecursiveMutex m_controlLock;
    QList<QPointer<QObject>> ControlList;
    bool m_enabled = true;
    TCommonThread *m_thread = nullptr;
    std::atomic<quint64> m_nextSerial{1};
    std::atomic<bool> m_wakePosted{false};
};

// The program's single manager, made on first call (on the GUI thread), freed when the program ends.
TCommonThreadManager *GetCommonThreadManager();

// Applies a finished request to the item it was made for, on the GUI thread: only when the item is
// still the one asked for (same record, equal FullID). False when the result was not used.
bool ApplyThreadResultToItem(TFSItem &item, const TCommonThreadRequest &request);

} // namespace qb
