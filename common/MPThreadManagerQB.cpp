// SPDX-License-Identifier: GPL-3.0-or-later
// The background request manager: worker thread, queue, dispatcher and receivers.
#include "common/MPThreadManagerQB.h"

#include "common/ImageExtract.h"
#include "common/libQBPIDLFcts.h"
#include "common/uOnlineStorageStatus.h"
#include "platform/IconRegistry.h"
#include "platform/LargeBuffers.h"
#include "platform/ShellFolder.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <exception>

// Runs slow requests on one worker thread and brings their results back to the windows that asked.
// AddRequest queues a request and wakes the worker, which runs HandleRequest on a clone, removes
// the queued original and puts the clone in DoneList. One posted event then makes the manager's
// thread take the results out and send them to their receivers, which can store them with
// ApplyThreadResultToItem. RequestList and DoneList are shared under the worker's Lock; the
// wake-up flag has its own m_eventLock. A window must be registered before requests for it are
// accepted.
Q_LOGGING_CATEGORY(lcThreadManager, "qb.threadmanager")

namespace qb {

// ---- requests ----

void TCommonThreadRequest::Assign(const TCommonThreadRequest &Source)
{
    // Copies what describes the request, not its state: m_failedTries, Failed and RefCount stay
    // those of the target. SerialNumber must go along, since dispatching code and logs see the
    // clone, not the original.
    ID = Source.ID;
    Priority = Source.Priority;
    Tag = Source.Tag;
    m_window = Source.m_window;
    m_windowKey = Source.m_windowKey;
    m_targeted = Source.m_targeted;
    Item = Source.Item;
    RemainingRequests = Source.RemainingRequests;
    CallbackWndMessage = Source.CallbackWndMessage;
    SerialNumber = Source.SerialNumber;
}

TCommonThreadRequest *TCommonThreadRequest::Clone() const
{
    TCommonThreadRequest *clone = Create();
    clone->Assign(*this);
    return clone;
}

void TCommonThreadRequest::Release()
{
    // fetch_sub gives the count before the call: with one share left, 1 - 1 = 0 and the request
    // deletes itself. It must not be touched after one's own Release.
    if (RefCount.fetch_sub(1) - 1 <= 0)
        delete this;
}

void TCommonThreadRequest::SetWindow(QObject *window)
{
    m_window = window;
    m_windowKey = window;
    m_targeted = window != nullptr;
}

void TPIDLThreadRequest::Assign(const TCommonThreadRequest &Source)
{
    TCommonThreadRequest::Assign(Source);
    // A source of another kind leaves PIDL as it was; just the common fields are taken over.
    if (auto *src = dynamic_cast<const TPIDLThreadRequest *>(&Source))
        PIDL = src->PIDL;
}

void TShellIconThreadRequest::Assign(const TCommonThreadRequest &Source)
{
    TPIDLThreadRequest::Assign(Source);
    if (auto *src = dynamic_cast<const TShellIconThreadRequest *>(&Source)) {
        Large = src->Large;
        Open = src->Open;
    }
}

namespace {

// The registry index of an item: files and folders by their path, virtual items by the icon names
// their folder gives.
int iconIndexOfPIDL(const PIDL &pidl, bool open)
{
    // -1 is taken as "no icon" by ApplyThreadResultToItem, which then leaves the item's indexes
    // alone.
    if (pidl.isNull())
        return -1;
    QString path;
    const ShellFolder::Place place = ShellFolder::resolve(pidl, &path);
    auto &registry = IconRegistry::instance();
    // A volume is left out even when it has a path: its icon comes from the names its parent
    // folder gives, further down.
    if (!path.isEmpty() && place != ShellFolder::Place::Volume) {
        const int index = registry.indexOfPath(path);
        // Open changes the plain closed folder alone; a folder with an icon of its own keeps it in
        // both states.
        return open && index == IconRegistry::ClosedFolder ? int(IconRegistry::OpenFolder) : index;
    }
    if (pidl.isDesktop())
        return IconRegistry::DesktopFolder;
    const IShellFolder parent = ShellFolder::bind(pidl.parent());
    if (!parent)
        return IconRegistry::UnknownFile;
    return registry.indexOfIconNames(parent->iconNamesOf(pidl.lastId(), open));
}

} // namespace

bool TShellIconThreadRequest::HandleRequest()
{
    ImageIndex = iconIndexOfPIDL(PIDL, Open);
    OverlayIndex = QueryOverlayIndexOfPIDL(PIDL);
    return true;
}

void TThumbnailThreadRequest::Assign(const TCommonThreadRequest &Source)
{
    TPIDLThreadRequest::Assign(Source);
    if (auto *src = dynamic_cast<const TThumbnailThreadRequest *>(&Source))
        ThumbRqstFrmt = src->ThumbRqstFrmt;
}

bool TThumbnailThreadRequest::HandleRequest()
{
    const bool allowIcon = ThumbRqstFrmt.AllowIcon;
    // The icon stands in as such, drawn when the result is applied: asked here, it would come back
    // as a thumbnail whenever its size happened to be drawn already.
    ThumbRqstFrmt.AllowIcon = false;
    Extracted = BuildPIDLThumbnail(PIDL, ThumbRqstFrmt);
    ThumbRqstFrmt.AllowIcon = allowIcon;
    if (!Extracted && allowIcon) {
        IconStandIn = true;
        IconIndex = iconIndexOfPIDL(PIDL, false);
    }
    // True even without a thumbnail: finding none is a result too, and false would make the worker
    // try the same item again.
    return true;
}

// ---- worker ----

TCommonThread::TCommonThread(TCommonThreadManager *manager) : m_manager(manager)
{
    setObjectName(QStringLiteral("QB request worker"));
}

TCommonThread::~TCommonThread()
{
    // The thread must have ended before the lists are emptied, as run() works on both.
    Terminate();
    wait();
    FlushRequestList();
    QMutexLocker lock(&Lock);
    for (TCommonThreadRequest *done : std::as_const(DoneList))
        done->Release();
    DoneList.clear();
}

void TCommonThread::Terminate()
{
    // The flag goes first: a worker woken before it was set could find the queue empty, clear the
    // signal and sleep again with nobody left to wake it.
    m_terminated = true;
    SetEvent();
}

void TCommonThread::SetEvent()
{
    QMutexLocker lock(&m_eventLock);
    m_signalled = true;
    m_event.wakeAll();
}

void TCommonThread::FlushRequestList()
{
    QMutexLocker lock(&Lock);
    // Queued requests belong to the list alone and are deleted outright; finished ones in DoneList
    // go through Release.
    for (TCommonThreadRequest *r : std::as_const(RequestList))
        delete r;
    RequestList.clear();
}

void TCommonThread::run()
{
    quint64 pass = 0;
    while (!m_terminated) {
        {
            QMutexLocker lock(&m_eventLock);
            // The signal stays set until the queue is found empty, so one SetEvent is enough for
            // many requests. The loop also covers a wake-up without a signal.
            while (!m_signalled && !m_terminated)
                m_event.wait(&m_eventLock);
        }
        if (m_terminated)
            break;
        QThread::yieldCurrentThread();
        TCommonThreadRequest *clone = nullptr;
        quint64 serial = 0;
        qsizetype takenAt = 0;
        {
            QMutexLocker lock(&Lock);
            auto byPriority = [](auto *a, auto *b) { return a->Priority < b->Priority; };
            // Sorted on passes 0, 10, 20 and so on, so a new request may wait some passes before
            // its Priority counts. First in, first out serves the lowest value first, the other
            // direction the highest; the stable sort keeps equal ones in order of arrival.
            if (pass % 10 == 0 && !std::is_sorted(RequestList.begin(), RequestList.end(), byPriority))
                std::stable_sort(RequestList.begin(), RequestList.end(), byPriority);
            if (RequestList.isEmpty()) {
                // Cleared while Lock is still held: AddRequest appends under Lock and signals
                // afterwards, so a request arriving now sets the signal again after this. Cleared
                // outside Lock, that signal could be lost.
                QMutexLocker eventLock(&m_eventLock);
                m_signalled = false;
                ++pass;
                continue;
            }
            TCommonThreadRequest *queued = Direction == etdFirstInFirstOut ? RequestList.first() : RequestList.last();
            serial = queued->SerialNumber;
            takenAt = Direction == etdFirstInFirstOut ? 0 : RequestList.size() - 1;
            // The original stays queued while the clone runs without the lock, so the other
            // threads are not held up. Flushing the original meanwhile cancels the request: its
            // serial is then not found below.
            clone = queued->Clone();
        }
        clone->Thread = this;
        bool ok = false;
        try {
            // An exception marks the result as failed and is delivered without another try; a
            // plain false is tried again.
            ok = clone->HandleRequest();
        } catch (const std::exception &e) {
            clone->Failed = true;
            clone->FailureText = QString::fromLocal8Bit(e.what());
        } catch (...) {
            clone->Failed = true;
            clone->FailureText = QStringLiteral("unknown exception");
        }
        {
            QMutexLocker lock(&Lock);
            // Where it was taken, unless the queue changed meanwhile; then wherever it went.
            auto it = takenAt < RequestList.size() && RequestList.at(takenAt)->SerialNumber == serial
                          ? RequestList.begin() + takenAt
                          : std::find_if(RequestList.begin(), RequestList.end(),
                                         [serial](auto *r) { return r->SerialNumber == serial; });
            if (it == RequestList.end()) {
                delete clone; // flushed while it ran
            } else if (!ok && !clone->Failed && ++(*it)->m_failedTries < MaxFailedTries) {
                delete clone; // tried again in a later pass
            } else {
                if (!ok && !clone->Failed) {
                    clone->Failed = true;
                    clone->FailureText = QStringLiteral("no result after %1 tries").arg(MaxFailedTries);
                }
                if (clone->Failed)
                    qCDebug(lcThreadManager) << "request" << clone->ID << "failed:" << clone->FailureText;
                TCommonThreadRequest *queued = *it;
                RequestList.erase(it);
                delete queued;
                // Counted after the erase, so the last request of a batch reports 0.
                clone->RemainingRequests = int(RequestList.size());
                DoneList.append(clone);
                m_manager->postDone();
            }
        }
        ++pass;
    }
}

// ---- manager ----

TCommonThreadManager::TCommonThreadManager(QObject *parent) : QObject(parent)
{
    // The event of postDone is handled in the thread this object lives in, and receivers are to be
    // called in the application's thread.
    if (auto *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

TCommonThreadManager::~TCommonThreadManager()
{
    UnRegisterAll();
    // FlushMessageCache does nothing while disabled.
    m_enabled = true;
    FlushMessageCache(nullptr, 0, nullptr);
    freeThread();
}

void TCommonThreadManager::freeThread()
{
    if (!m_thread)
        return;
    m_thread->Terminate();
    // A handler that never returns would hold the program at exit: give it a short while only.
    if (!m_thread->wait(2400)) {
        qCWarning(lcThreadManager) << "request worker did not stop; ending it";
        m_thread->terminate();
        m_thread->wait();
    }
    delete m_thread;
    m_thread = nullptr;
}

void TCommonThreadManager::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // The flush has to come before m_enabled turns false, or it would return at once. Enabling
    // starts no thread; the next call of Thread() does.
    if (!enabled && m_thread) {
        m_thread->Terminate();
        m_thread->wait(40000);
        FlushMessageCache(nullptr, 0, nullptr);
        freeThread();
    }
    m_enabled = enabled;
}

TCommonThread *TCommonThreadManager::Thread()
{
    if (!m_thread) {
        m_thread = new TCommonThread(this);
        m_thread->start();
    }
    return m_thread;
}

bool TCommonThreadManager::RegisterControl(QObject *Window)
{
    QMutexLocker lock(&m_controlLock);
    // Registrations are not merged: a window registered twice gets broadcasts twice and needs two
    // UnRegisterControl calls.
    ControlList.append(QPointer<QObject>(Window));
    return true;
}

bool TCommonThreadManager::IsRegistered(QObject *Window) const
{
    QMutexLocker lock(&m_controlLock);
    return std::any_of(ControlList.begin(), ControlList.end(), [Window](const auto &w) { return w == Window; });
}

void TCommonThreadManager::UnRegisterControl(QObject *Window)
{
    QMutexLocker lock(&m_controlLock);
    std::unique_ptr<QMutexLocker<QRecursiveMutex>> threadLock;
    // Held over both the flush and the erase, so the worker cannot finish a request in between.
    // FlushMessageCache locks it once more, which the recursive mutex allows.
    if (m_enabled && m_thread)
        threadLock = std::make_unique<QMutexLocker<QRecursiveMutex>>(&m_thread->Lock);
    const auto it = std::find_if(ControlList.begin(), ControlList.end(), [Window](const auto &w) { return w == Window; });
    if (it == ControlList.end())
        return;
    FlushMessageCache(Window, 0, nullptr);
    ControlList.erase(it);
}

void TCommonThreadManager::UnRegisterAll()
{
    QMutexLocker lock(&m_controlLock);
    for (qsizetype i = ControlList.size() - 1; i >= 0; --i) {
        // A null window means "any window" to FlushMessageCache, so passing a vanished one on
        // would drop the requests of all the others.
        if (QObject *w = ControlList.at(i))
            FlushMessageCache(w, 0, nullptr);
        ControlList.removeAt(i);
    }
}

bool TCommonThreadManager::AddRequest(TCommonThreadRequest *Request, bool DoSetEvent)
{
    if (!Request)
        return false;
    // The manager owns Request from the call on, and deletes it when refusing it. The caller must
    // not use it after true either: the worker may already have replaced it with its clone.
    if (!m_enabled) {
        delete Request;
        return false;
    }
    if (!Request->IsBroadcast() && (!Request->Window() || !IsRegistered(Request->Window()))) {
        qCWarning(lcThreadManager,
                  "Error: Attemping to add a thread request for control or message id that is not registered");
        delete Request;
        return false;
    }
    Request->SerialNumber = m_nextSerial++;
    TCommonThread *worker = Thread();
    {
        QMutexLocker lock(&worker->Lock);
        worker->RequestList.append(Request);
    }
    // Without the signal the request waits until a later SetEvent, unless the worker is still
    // emptying the queue.
    if (DoSetEvent)
        worker->SetEvent();
    return true;
}

int TCommonThreadManager::RequestCount()
{
    if (!m_enabled || !m_thread)
        return 0;
    // Includes the request being run, whose original is still queued, but not results awaiting
    // delivery.
    QMutexLocker lock(&m_thread->Lock);
    return int(m_thread->RequestList.size());
}

void TCommonThreadManager::FlushMessageCache(QObject *AWindow, quint32 ARequestID, const void *AItem)
{
    if (!m_enabled || !m_thread)
        return;
    QMutexLocker lock(&m_thread->Lock);
    auto matches = [&](const TCommonThreadRequest *r) {
        // A null window, ID 0 and a null item each match anything: (w, 0, null) drops all requests
        // aimed at w, (null, 7, null) those with ID 7 for any window. Broadcasts survive a flush
        // for one window, as others wait for them too.
        if (AWindow && (r->IsBroadcast() || r->WindowKey() != AWindow))
            return false;
        if (ARequestID != 0 && r->ID != ARequestID)
            return false;
        return !AItem || r->Item == AItem;
    };
    // Results not delivered yet: those of other windows, IDs or items stay queued for delivery.
    auto &done = m_thread->DoneList;
    for (qsizetype i = done.size() - 1; i >= 0; --i) {
        if (matches(done.at(i)))
            done.takeAt(i)->Release();
    }
    auto &queued = m_thread->RequestList;
    for (qsizetype i = queued.size() - 1; i >= 0; --i) {
        if (queued.at(i) && matches(queued.at(i)))
            delete queued.takeAt(i);
    }
}

void TCommonThreadManager::postDone()
{
    // Five results finished before the event is handled post one event, not five.
    if (!m_wakePosted.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_THREADREQUESTDONE)));
}

bool TCommonThreadManager::event(QEvent *e)
{
    if (e->type() == QEvent::Type(WM_THREADREQUESTDONE)) {
        // Cleared before dispatching, so that a result finished during the dispatch posts a new
        // event; cleared afterwards, it could lie in DoneList unnoticed.
        m_wakePosted = false;
        DispatchPending();
        return true;
    }
    return QObject::event(e);
}

void TCommonThreadManager::DispatchPending()
{
    bool dispatched = false;
    while (m_thread) {
        TCommonThreadRequest *result = nullptr;
        bool queueEmpty = false;
        {
            QMutexLocker lock(&m_thread->Lock);
            if (m_thread->DoneList.isEmpty()) {
                queueEmpty = m_thread->RequestList.isEmpty();
            } else {
                // Taken one at a time, so a receiver that flushes its requests also drops its
                // results still waiting here.
                result = m_thread->DoneList.takeFirst();
            }
        }
        if (!result) {
            // All asked is done: what the work used (pictures read and scaled, icons drawn) was
            // freed with the requests, and goes back to the system instead of staying with the
            // process.
            if (dispatched && queueEmpty)
                returnFreedMemoryLater();
            return;
        }
        DispatchRequest(result);
        dispatched = true;
    }
}

void TCommonThreadManager::DispatchRequest(TCommonThreadRequest *Request)
{
    TThreadRequestReleaser finalRelease(Request);
    QMutexLocker lock(&Thread()->Lock);
    // Prioritize is handed the live queue, so Lock must be held. It stays held while receivers
    // run: the worker can take or finish no request until they return.
    Request->Prioritize(m_thread->RequestList);
    auto send = [Request](QObject *window) {
        TWMThreadRequest message(Request->CallbackWndMessage, Request->ID, Request);
        QCoreApplication::sendEvent(window, &message);
    };
    if (Request->IsBroadcast()) {
        QList<QPointer<QObject>> targets;
        {
            // Receivers may register or unregister windows while handling the message, so the
            // sends go over a copy, with m_controlLock released.
            QMutexLocker controls(&m_controlLock);
            for (const auto &w : std::as_const(ControlList))
                if (w)
                    targets.append(w);
        }
        // Set before the first send, as a receiver may release its share at once. With three
        // windows it is 4: one share for each, and one that keeps the request alive until
        // finalRelease.
        Request->RefCount = 1 + int(targets.size());
        for (const auto &w : std::as_const(targets)) {
            if (w)
                send(w);
            else
                Request->Release(); // went away while an earlier receiver ran
        }
    } else if (QObject *window = Request->Window()) {
        Request->RefCount = 2;
        send(window);
    }
}

namespace {
TCommonThreadManager *g_manager = nullptr;
void freeManager()
{
    delete g_manager;
    g_manager = nullptr;
}
} // namespace

TCommonThreadManager *GetCommonThreadManager()
{
    if (!g_manager) {
        g_manager = new TCommonThreadManager;
        // Qt runs post routines when the application object is destroyed, which stops the worker
        // then.
        qAddPostRoutine(freeManager);
    }
    return g_manager;
}

bool ApplyThreadResultToItem(TFSItem &item, const TCommonThreadRequest &request)
{
    auto *pidlRequest = dynamic_cast<const TPIDLThreadRequest *>(&request);
    // The address alone does not prove the item is the same: it may have been given another PIDL
    // since it asked.
    if (!pidlRequest || request.Item != &item || !(item.FullID() == pidlRequest->PIDL))
        return false;
    if (auto *icon = dynamic_cast<const TShellIconThreadRequest *>(&request)) {
        // Cleared before the failure check, so a failed item does not stay marked as being
        // extracted.
        item.IconIsExtracting = false;
        if (icon->Failed || icon->ImageIndex < 0)
            return false;
        if (icon->Open) {
            item.OpenImageIndex = icon->ImageIndex;
        } else {
            item.ImageIndex = icon->ImageIndex;
            item.ClosedImageIndex = icon->ImageIndex;
        }
        // -1 stands for an overlay not set yet; one already there is kept.
        if (item.OverlayIndex == -1)
            item.OverlayIndex = icon->OverlayIndex;
        return true;
    }
    if (auto *thumb = dynamic_cast<const TThumbnailThreadRequest *>(&request)) {
        item.ThumbExtractionStatus = tesExtractedIfAny;
        if (thumb->Failed)
            return false;
        if (thumb->Extracted) {
            item.Extras().ThumbRqstFrmt.SetBitmap(thumb->ThumbRqstFrmt.Bitmap);
            item.ThumbIsForViewOnly = false;
        } else if (thumb->IconStandIn) {
            // The icon is square and fits the shorter side: a 160 x 120 box gives 120, and an
            // empty box still 1.
            const int side = qMax(1, qMin(thumb->ThumbRqstFrmt.Width, thumb->ThumbRqstFrmt.Height));
            item.Extras().ThumbRqstFrmt.SetBitmap(IconRegistry::instance().image(thumb->IconIndex, side));
            item.ThumbIsForViewOnly = true;
        }
        return true;
    }
    if (auto *online = dynamic_cast<const TOnlineStatusThreadRequest *>(&request)) {
        item.OnlineStatusIsExtracting = false;
        if (online->Failed)
            return false;
        item.OnlineStorageStatus = online->OnlineStorageStatus;
        return true;
    }
    return false;
}

} // namespace qb
