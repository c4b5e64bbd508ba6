// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/QBListerManager.h"

#include "common/SpTBXSkins.h"
#include "platform/FileOpPrimitives.h"
#include "platform/X11Embedding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <csignal>
#include <sys/prctl.h>

namespace qb {

// Runs viewers as child processes and keeps one list entry for each that started. The ID given on
// the command line ties a viewer's requests to its entry; the process id it reports later becomes
// the address for messages posted to it. Embedding follows only after that report, on the viewer's
// request. An entry leaves the list through DeleteProcess, which ends the process, or through
// ProcessTerminated, when the process ended by itself.
TQBListerManager &GetListerManager()
{
    // The application object is the parent and destroys the manager, so the first call has to come
    // after the application is created.
    static TQBListerManager *manager = new TQBListerManager(QCoreApplication::instance());
    return *manager;
}

TQBListerManager::TQBListerManager(QObject *parent)
    : QObject(parent)
{
    // The viewers' requests arrive at the process's server.
    TProcessServer::instance().addRequestHandler(this, [this](const ProcessFrame &req, ProcessFrame &ans) {
        IPCExecuteRequest(req, ans);
    });
    currentSkinName = [] { return SkinManager().CurrentSkinName(); };
}

TQBListerManager::~TQBListerManager()
{
    // The handler captures this object, so it has to go before the members do.
    if (TProcessServer *server = TProcessServer::existing())
        server->removeRequestHandler(this);
    Clear();
}

QString TQBListerManager::newId()
{
    // The time as a day count, as the viewers have always seen it, made unique by a counter.
    const double days = QDateTime::currentMSecsSinceEpoch() / 86400000.0 + 25569.0;
    // Noon on 1 January 1970 UTC gives 25569.50000000, so the first ID would be
    // "25569.50000000-1". The counter keeps IDs apart when two viewers start within the same clock
    // reading.
    return QStringLiteral("%1-%2").arg(days, 0, 'f', 8).arg(++m_idCounter);
}

qint64 TQBListerManager::hostWindowId(QWidget *host)
{
    // A window of another process can hold ours only under X11.
    if (!host || QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    HoldEmbeddedKeyboard(host); // a click into the viewer gives it the keys
    return qint64(host->winId());
}

bool TQBListerManager::CreateNewQBLister(const QStringList &FileList, bool, bool DeleteFilesOnExit,
                                         QWidget *EmbedParent, const QString &SearchParams)
{
    FSearchParams = SearchParams;
    // A host holds one viewer, so an earlier one is ended, not just emptied. This comes before the
    // limit check: with 32 entries, one of them in this host, 31 remain and the new viewer can
    // start.
    if (EmbedParent)
        for (int i = int(JvCreateProcessList.size()) - 1; i >= 0; --i)
            if (JvCreateProcessList[i]->EmbedParent == EmbedParent)
                DeleteProcess(i, false);
    if (int(JvCreateProcessList.size()) >= MaxViewerProcesses)
        return false;
    auto entry = std::make_unique<TIPCProcess>();
    entry->ID = newId();
    entry->FileList = FileList;
    entry->EmbedParent = EmbedParent;
    entry->DeleteFileOnExit = DeleteFilesOnExit;
    entry->JvProcess = std::make_unique<QProcess>();
    QProcess *p = entry->JvProcess.get();
    p->setProgram(m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program);
    // The files are not passed here; the viewer fetches them with a "list" request under the ID
    // given as the fifth argument.
    p->setArguments({QStringLiteral("-QBViewerIPC"), DeleteFilesOnExit ? QStringLiteral("-1") : QStringLiteral("0"),
                     currentSkinName ? currentSkinName() : QString(), ownProcessServerName(), entry->ID,
                     EmbedParent ? QStringLiteral("1") : QStringLiteral("0")});
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the forked child before the program is loaded, so only calls allowed between fork
    // and exec belong here. The kernel sends the signal when the thread that started the child
    // ends, so viewers must be started from a thread that lives as long as the program.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(p, &QProcess::finished, this, [this, p] { ProcessTerminated(p); });
    p->start();
    if (!p->waitForStarted(5000)) {
        // Dropping the entry destroys the QProcess, which kills a child still running; that end
        // must not reach ProcessTerminated.
        p->disconnect(this);
        return false; // the entry is dropped: nobody would ever ask for it
    }
    JvCreateProcessList.push_back(std::move(entry));
    return true;
}

TIPCProcess *TQBListerManager::findById(const QString &id)
{
    for (auto &e : JvCreateProcessList)
        if (e->ID == id)
            return e.get();
    return nullptr;
}

// The checks run in order and one request may satisfy several, so a process id and an embedding
// request can arrive together. The skin, file name and search answers each clear the values set
// before them, so the last one that applies wins. A request that needs an entry but has an unknown
// ID ends the handling at once.
void TQBListerManager::IPCExecuteRequest(const ProcessFrame &Request, ProcessFrame &Answer)
{
    const QString appHandle = QString::number(fileprim::processId());
    if (!Request.values.isEmpty())
        Q_EMIT requestServed(Request.id, Request.values.first().first);
    const QString list = Request.value(QStringLiteral("list"));
    if (list == QLatin1String("ready")) {
        TIPCProcess *e = findById(Request.id);
        if (!e)
            return;
        Answer.id = appHandle;
        for (int i = 0; i < e->FileList.size(); ++i)
            Answer.setValue(QStringLiteral("list_%1").arg(i), pathToIpcValue(e->FileList[i]));
    }
    bool ok = false;
    const qint64 handle = Request.value(QStringLiteral("myhandle")).toLongLong(&ok);
    // Only the low 32 bits count: "4242" is stored as 4242, while "0", 4294967296 and text that is
    // no number leave the entry as it was.
    if (ok && (handle & 0xFFFFFFFF) != 0) {
        TIPCProcess *e = findById(Request.id);
        if (!e)
            return;
        e->ProcessMainformHandle = handle & 0xFFFFFFFF;
    }
    if (Request.value(QStringLiteral("embedded")) == QLatin1String("True")) {
        TIPCProcess *e = findById(Request.id);
        if (!e)
            return;
        // EmbedParent turns null when the host widget is destroyed, so a late request is not
        // embedded. Embedded must be set before ResizeHandle, which posts the host's size only to
        // embedded viewers.
        if (e->ProcessMainformHandle != 0 && e->EmbedParent) {
            e->Embedded = true;
            Answer.id = appHandle;
            Answer.setValue(QStringLiteral("parenthandle"), QString::number(hostWindowId(e->EmbedParent)));
            ResizeHandle(e->EmbedParent);
        }
    }
    if (Request.value(QStringLiteral("skin")) == QLatin1String("ready")) {
        Answer.values.clear();
        Answer.id = appHandle;
        Answer.setValue(QStringLiteral("skin"), currentSkinName ? currentSkinName() : QString());
    }
    if (Request.value(QStringLiteral("filename")) == QLatin1String("ready")) {
        TIPCProcess *e = findById(Request.id);
        if (!e)
            return;
        Answer.values.clear();
        Answer.id = appHandle;
        Answer.setValue(QStringLiteral("filename"), e->EmbedFilename.isEmpty() ? QString() : pathToIpcValue(e->EmbedFilename));
    }
    if (Request.value(QStringLiteral("searchparams")) == QLatin1String("ready")) {
        Answer.values.clear();
        Answer.id = appHandle;
        Answer.setValue(QStringLiteral("searchparams"), FSearchParams);
    }
}

void TQBListerManager::ResizeHandle(QWidget *Host)
{
    for (auto &e : JvCreateProcessList) {
        if (e->EmbedParent != Host)
            continue;
        if (e->Embedded && e->ProcessMainformHandle != 0)
            postViewerMessage(processServerName(e->ProcessMainformHandle), WM_FITTOHOST, Host->width(),
                              Host->height());
        return;
    }
}

// Compares the first file the viewer was started with and the one last set by EmbeddedChangeFile.
// Several entries can match, and counting down keeps the remaining indices valid as entries are
// erased.
void TQBListerManager::DeleteProcess(const QString &Filename, bool JustCloseIfEmbedded)
{
    for (int i = int(JvCreateProcessList.size()) - 1; i >= 0; --i) {
        const TIPCProcess &e = *JvCreateProcessList[i];
        if (e.FileList.value(0).compare(Filename, Qt::CaseInsensitive) == 0
            || e.EmbedFilename.compare(Filename, Qt::CaseInsensitive) == 0)
            DeleteProcess(i, JustCloseIfEmbedded);
    }
}

void TQBListerManager::DeleteProcess(int Index, bool JustCloseIfEmbedded)
{
    if (Index < 0 || Index >= int(JvCreateProcessList.size()))
        return;
    TIPCProcess &e = *JvCreateProcessList[Index];
    // The process stays alive in its host and is told to change to an empty file name, ready for
    // another file.
    if (JustCloseIfEmbedded && e.Embedded) {
        EmbeddedChangeFile(e.EmbedParent, QString(), false);
        return;
    }
    // The entry leaves the list before the waits below, because the events processed there can run
    // code that uses the list. With the connection cut as well, a deliberate close emits no
    // termination signal.
    std::unique_ptr<TIPCProcess> owned = std::move(JvCreateProcessList[Index]);
    JvCreateProcessList.erase(JvCreateProcessList.begin() + Index);
    QProcess *p = owned->JvProcess.get();
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        // Each step is harsher than the last: close message, SIGTERM, SIGKILL, with up to 300 ms
        // after each. A viewer that ignores the first two can block the caller for over 600 ms.
        // One that never reported its process id starts at SIGTERM.
        if (owned->ProcessMainformHandle != 0) {
            postViewerMessage(processServerName(owned->ProcessMainformHandle), WM_CLOSE_VIEWER);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // the close frame goes out
            if (!p->waitForFinished(300))
                p->terminate();
        } else {
            p->terminate();
        }
        if (!p->waitForFinished(300)) {
            p->kill();
            p->waitForFinished(300);
        }
    }
}

void TQBListerManager::ProcessTerminated(QProcess *process)
{
    for (int i = int(JvCreateProcessList.size()) - 1; i >= 0; --i) {
        if (JvCreateProcessList[i]->JvProcess.get() != process)
            continue;
        const bool hadHost = JvCreateProcessList[i]->EmbedParent != nullptr;
        // Removed before the signal, so receivers see a list without this viewer. The loop returns
        // right after emitting, since a receiver may change the list.
        std::unique_ptr<TIPCProcess> owned = std::move(JvCreateProcessList[i]);
        JvCreateProcessList.erase(JvCreateProcessList.begin() + i);
        owned->JvProcess->disconnect(this);
        owned->JvProcess.release()->deleteLater(); // its notification is still running
        if (hadHost)
            Q_EMIT OnEmbeddedProcessTerminate();
        else
            Q_EMIT OnProcessTerminate();
        return;
    }
}

void TQBListerManager::Clear()
{
    for (int i = int(JvCreateProcessList.size()) - 1; i >= 0; --i)
        DeleteProcess(i, false);
}

void TQBListerManager::ClearButEmbedded()
{
    // A viewer started for a host but not yet embedded is closed too.
    for (int i = int(JvCreateProcessList.size()) - 1; i >= 0; --i)
        if (!JvCreateProcessList[i]->Embedded)
            DeleteProcess(i, false);
}

int TQBListerManager::ContainedChildIdx(QWidget *Host) const
{
    for (int i = 0; i < int(JvCreateProcessList.size()); ++i)
        if (Host && JvCreateProcessList[i]->EmbedParent == Host)
            return i;
    return -1;
}

void TQBListerManager::PostMessageToProcessByIndice(quint32 Msg, qint64 wParam, qint64 lParam, int Index)
{
    if (Index < 0 || Index >= int(JvCreateProcessList.size()))
        return;
    const qint64 pid = JvCreateProcessList[Index]->ProcessMainformHandle;
    if (pid != 0) // before "myhandle" nobody can be reached
        postViewerMessage(processServerName(pid), Msg, wParam, lParam);
}

void TQBListerManager::PostMessageToProcessByHost(quint32 Msg, qint64 wParam, qint64 lParam, QWidget *Host)
{
    PostMessageToProcessByIndice(Msg, wParam, lParam, ContainedChildIdx(Host));
}

void TQBListerManager::UpdateSkin(const QString &)
{
    // The message carries no name, and a "skin" request is answered with the skin current at that
    // moment, so the new skin must already be in force.
    for (int i = 0; i < int(JvCreateProcessList.size()); ++i)
        PostMessageToProcessByIndice(WM_SKINCHANGED, 0, 0, i);
}

void TQBListerManager::UpdateLang(int LanguageID)
{
    for (int i = 0; i < int(JvCreateProcessList.size()); ++i)
        PostMessageToProcessByIndice(WM_LANGUAGECHANGED, LanguageID, 0, i);
}

void TQBListerManager::EmbeddedChangeFile(QWidget *Host, const QString &Filename, bool)
{
    for (auto &e : JvCreateProcessList)
        if (Host && e->EmbedParent == Host && e->ProcessMainformHandle != 0) {
            // Stored before the message goes out, because the "filename" request is answered from
            // this field.
            e->EmbedFilename = Filename;
            postViewerMessage(processServerName(e->ProcessMainformHandle), WM_FILECHANGED);
            return;
        }
}

void TQBListerManager::EmbeddedOnActivate(QWidget *Host)
{
    const int i = ContainedChildIdx(Host);
    if (i >= 0 && JvCreateProcessList[i]->ProcessMainformHandle != 0)
        PostMessageToProcessByIndice(WM_HOSTACTIVATED, 0, 0, i);
}

QString TQBListerManager::GetProcessMainformTitle(int Index) const
{
    if (Index < 0 || Index >= int(JvCreateProcessList.size()))
        return {};
    // The viewer's caption is the name of the file it shows.
    const TIPCProcess &e = *JvCreateProcessList[Index];
    const QString path = e.EmbedFilename.isEmpty() ? e.FileList.value(0) : e.EmbedFilename;
    // "/tmp/a.txt" gives "a.txt"; without a slash the search returns -1, and adding 1 keeps the
    // whole name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).left(254);
}

bool TQBListerManager::IsProcessEmbedded(int Index) const
{
    return Index >= 0 && Index < int(JvCreateProcessList.size()) && JvCreateProcessList[Index]->Embedded;
}

} // namespace qb
