// Archives read through a packer plug-in (see uNonWinFSWCX.h).
#include "models/uNonWinFSWCX.h"

#include "platform/AnsiText.h"
#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FindEntries.h"
#include "platform/LibraryProbe.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qb
{

using sevenzip::E7zError;

namespace
{

const CatalogueTexts texts{
    {"QBOpsTrdExtract", "Extracting"},
    {"QBUnexpectedError", "Unexpected error"},
    {"QBArcErrRefusedPath", "Not extracted: its path leads outside the destination"},
    {"QBArcErrRefusedSome", "Some items were not extracted: see the log."},
    {"QBOpsTrdErrCreateDir", "Cannot create the folder\r\n%s"},
};

// The extraction running on this thread: the plug-in's progress callback reports to it. A
// callback knows no archive, so the thread it is called on is what ties it to its extraction,
// whoever started that (the model, or the multi-archive thread).
thread_local TTrdNonFS *t_progressThread = nullptr;

// The one extraction started through GetFiles, for the whole process (none: nullptr).
std::atomic<TTrdNonFS *> s_currentExtraction{nullptr};

class ProgressThreadScope
{
public:
    explicit ProgressThreadScope(TTrdNonFS *thread) : m_previous(t_progressThread) { t_progressThread = thread; }
    ~ProgressThreadScope() { t_progressThread = m_previous; }
    ProgressThreadScope(const ProgressThreadScope &) = delete;
    ProgressThreadScope &operator=(const ProgressThreadScope &) = delete;

private:
    TTrdNonFS *m_previous;
};

// The name the plug-in was given for the file being written (it may report progress under it).
thread_local QByteArray t_currentDestName;

extern "C" std::int32_t WCXProcessDataCallback(char *FileName, std::int32_t Size)
{
    TTrdNonFS *thread = t_progressThread;
    if (!thread)
        return 1;
    if (thread->cancelled())
        return 0;
    if (Size >= 0) {
        const QByteArrayView raw = FileName ? QByteArrayView(FileName, qstrnlen(FileName, 4096)) : QByteArrayView();
        const bool same = raw == t_currentDestName ||
                          decodeAnsi(raw).compare(thread->CurFilenameFrom, Qt::CaseInsensitive) == 0;
        thread->CurFileVolDone = same ? thread->CurFileVolDone + Size : Size;
    } else if (Size >= -100) {
        thread->CurFileVolDone = thread->CurFileVolToHandle * -qint64(Size) / 100;
    }
    thread->UpdateProgress();
    return 1;
}

// A plug-in is tried in a child process once (per file and modification time) before it is loaded
// here: one that crashes while loading or answering takes only the child down.
bool pluginLoadsSafely(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    findentries::FoundEntry entry;
    if (!findentries::entryOf(path, entry) || entry.isFolder())
        return false;
    const QString key = path + u'\n' + QString::number(entry.lastWriteTime.value());
    QMutexLocker lock(&mutex);
    const auto it = known.constFind(key);
    if (it != known.cend())
        return *it;
    // Only loaded: the entry points answer integers, which the probe's call cannot take.
    const bool safe = probeLibraryInChild(path, nullptr, nullptr) == LibraryProbeResult::Answered;
    known.insert(key, safe);
    return safe;
}

// Loaded plug-ins, shared by the back-ends of one process (the model's and its threads'), each
// unloaded when its last user lets it go. Loading and unloading pass through one lock: a library
// must not go while another thread is about to call into it.
class PluginLibraries
{
public:
    static PluginLibraries &instance()
    {
        static PluginLibraries libraries;
        return libraries;
    }
    QLibrary *acquire(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        Loaded &entry = m_loaded[path];
        if (!entry.library) {
            auto library = std::make_unique<QLibrary>(path);
            if (!library->load()) {
                m_loaded.remove(path);
                return nullptr;
            }
            entry.library = std::move(library);
        }
        entry.users += 1;
        return entry.library.get();
    }
    void release(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_loaded.find(path);
        if (it == m_loaded.end() || --it->users > 0)
            return;
        it->library->unload();
        m_loaded.erase(it);
    }

private:
    struct Loaded {
        std::shared_ptr<QLibrary> library;
        int users = 0;
    };
    QMutex m_mutex;
    QHash<QString, Loaded> m_loaded;
};

QString errorText(std::int32_t code)
{
    const QString text = TArcBaseNonWinFS::ArcErrorText(quint32(code));
    return text.isEmpty() ? qbText(QStringLiteral("QBUnexpectedError")) : text;
}

QString errnoMessage(int err)
{
    return sevenzip::SystemMessage(std::int32_t(0x80070000u | quint32(err & 0xFFFF)));
}

// Permission bits of an extracted file: the stored Unix mode, or read-only from the Windows bit.
quint32 modeOfAttributes(quint32 attributes)
{
    if (attributes & findentries::UnixModeExtension)
        return (attributes >> 16) & 0777;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

} // namespace

struct TArcWCXNonWinFS::EntryPoints {
    wcx::OpenArchiveFn OpenArchive = nullptr;
    wcx::ReadHeaderFn ReadHeader = nullptr;
    wcx::CloseArchiveFn CloseArchive = nullptr;
    wcx::ProcessFileFn ProcessFile = nullptr;
    wcx::SetProcessDataProcFn SetProcessDataProc = nullptr;
    wcx::GetPackerCapsFn GetPackerCaps = nullptr;
    wcx::CanYouHandleThisFileFn CanYouHandleThisFile = nullptr;
};

TArcWCXNonWinFS::TArcWCXNonWinFS(const QString &PluginPath) : m_entry(std::make_unique<EntryPoints>())
{
    FNonWinFSType = nwtARCWCX;
    FRefreshNeedsReopening = true;
    FNonFSPIPath = PluginPath;
}

TArcWCXNonWinFS::~TArcWCXNonWinFS()
{
    *m_alive = false;
    UnloadPlugin();
}

std::unique_ptr<TBaseNonWinFS> TArcWCXNonWinFS::createSibling() const
{
    return std::make_unique<TArcWCXNonWinFS>(FNonFSPIPath);
}

void *TArcWCXNonWinFS::LoadWCXFunction(const char *Name)
{
    if (!WCXHandle) {
        if (FNonFSPIPath.isEmpty() || !pluginLoadsSafely(FNonFSPIPath))
            return nullptr;
        WCXHandle = PluginLibraries::instance().acquire(FNonFSPIPath);
        if (!WCXHandle)
            return nullptr;
        m_loadedPath = FNonFSPIPath;
    }
    return reinterpret_cast<void *>(WCXHandle->resolve(Name));
}

void TArcWCXNonWinFS::UnloadPlugin()
{
    if (hArcData && m_entry->CloseArchive)
        m_entry->CloseArchive(hArcData);
    hArcData = nullptr;
    *m_entry = EntryPoints{};
    if (WCXHandle) {
        PluginLibraries::instance().release(m_loadedPath);
        WCXHandle = nullptr;
    }
}

bool TArcWCXNonWinFS::LoadWCXPlugin()
{
    EntryPoints &e = *m_entry;
    if (e.OpenArchive && e.ReadHeader && e.CloseArchive && e.ProcessFile)
        return true;
    e.OpenArchive = reinterpret_cast<wcx::OpenArchiveFn>(LoadWCXFunction("OpenArchive"));
    e.ReadHeader = reinterpret_cast<wcx::ReadHeaderFn>(LoadWCXFunction("ReadHeader"));
    e.CloseArchive = reinterpret_cast<wcx::CloseArchiveFn>(LoadWCXFunction("CloseArchive"));
    e.ProcessFile = reinterpret_cast<wcx::ProcessFileFn>(LoadWCXFunction("ProcessFile"));
    e.GetPackerCaps = reinterpret_cast<wcx::GetPackerCapsFn>(LoadWCXFunction("GetPackerCaps"));
    if (!e.OpenArchive || !e.ReadHeader || !e.CloseArchive || !e.ProcessFile || !e.GetPackerCaps) {
        UnloadPlugin();
        FNonWinFSType = nwtNone;
        FNonFSCaps = 0;
        return false;
    }
    FNonWinFSType = nwtARCWCX;
    FNonFSCaps = quint32(e.GetPackerCaps());
    e.GetPackerCaps = nullptr;
    return true;
}

QString TArcWCXNonWinFS::EntryFullPath(const QByteArray &headerName)
{
    QString path = decodeAnsi(headerName);
    while (path.endsWith(u'/'))
        path.chop(1);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

FILETIME TArcWCXNonWinFS::DosTimeToFileTime(quint32 dosTime)
{
    const QDate date(1980 + int(dosTime >> 25), int((dosTime >> 21) & 15), int((dosTime >> 16) & 31));
    const QTime time(int((dosTime >> 11) & 31), int((dosTime >> 5) & 63), int(dosTime & 31) * 2);
    if (!date.isValid() || !time.isValid())
        return {};
    return fileTimeFromUnix(QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch(), 0);
}

wcx::ArchiveHandle TArcWCXNonWinFS::openArchive(std::int32_t mode)
{
    wcx::OpenArchiveData oad;
    oad.ArcName = m_arcName.constData();
    oad.OpenMode = mode;
    wcx::ArchiveHandle handle = m_entry->OpenArchive(&oad);
    if (!handle) {
        FLastErrorMsg = errorText(oad.OpenResult);
        throw E7zError(FLastErrorMsg, oad.OpenResult);
    }
    return handle;
}

TFSItem *TArcWCXNonWinFS::makeRecord(const wcx::HeaderData &header) const
{
    auto *r = new TFSItem;
    r->SelfManaged = true;
    r->IsFileSystem = true;
    r->TextColor = 0x1FFFFFFF;
    r->LVSize = LVSizeNotRead;
    QString path = EntryFullPath(QByteArray(header.FileName, qsizetype(qstrnlen(header.FileName, wcx::NameSize))));
    if (path.isEmpty())
        path = m_defaultName;
    r->FullPath = path;
    r->DisplayName = path.mid(path.lastIndexOf(u'/') + 1);
    r->FileData.cFileName = r->DisplayName;
    r->IsLink = r->DisplayName.endsWith(QLatin1String(".LNK"), Qt::CaseInsensitive);
    const quint32 attributes = quint32(header.FileAttr);
    r->FileData.dwFileAttributes = attributes;
    r->IsFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (r->IsFolder) {
        r->LVSize = LVSizeFolderNotComputed;
    } else {
        // 32-bit fields read unsigned: entries of 2 to 4 GiB keep their size.
        r->PackSize = quint32(header.PackSize);
        r->UnpSize = quint32(header.UnpSize);
        r->FileData.setFileSize(r->UnpSize);
    }
    r->HostOS = QString::number(header.HostOS);
    r->Method = QString::number(header.Method);
    r->FileCRC = quint32(header.FileCRC);
    r->UnpVer = header.UnpVer;
    const FILETIME stored = header.FileTime != 0 ? DosTimeToFileTime(quint32(header.FileTime)) : FILETIME{};
    r->FileTime = stored.isSet() ? stored : m_archiveTime;
    r->FileData.ftLastWriteTime = r->FileTime;
    return r;
}

void TArcWCXNonWinFS::OpenNonWinFS(const QString &NonWinFSPath)
{
    if (!LoadWCXPlugin())
        return;
    FPluginName = QFileInfo(FNonFSPIPath).fileName().remove(u'.');
    FLongNonFSPath = NonWinFSPath;
    FShortNonFSPath = NonWinFSPath;
    m_arcName = fileNameToBytes(NonWinFSPath);
    const QString file = NonWinFSPath.mid(NonWinFSPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    m_defaultName = dot > 0 ? file.left(dot) : file;
    findentries::FoundEntry self;
    m_archiveTime = findentries::entryOf(NonWinFSPath, self) ? self.lastWriteTime : FILETIME{};

    if (hArcData) {
        m_entry->CloseArchive(hArcData);
        hArcData = nullptr;
    }
    ClearItems();
    hArcData = openArchive(wcx::OpenList);
    std::int32_t result = 0;
    int index = 0;
    while (result == 0) {
        wcx::HeaderData header;
        std::memset(&header, 0, sizeof header);
        result = m_entry->ReadHeader(hArcData, &header);
        if (result != 0)
            break;
        addRecord(makeRecord(header), index++);
        result = m_entry->ProcessFile(hArcData, wcx::OpSkip, nullptr, nullptr);
    }
    if (result != wcx::EndArchive) {
        // The pane keeps showing where it was: nothing half-listed stays open.
        m_entry->CloseArchive(hArcData);
        hArcData = nullptr;
        ClearItems();
        FLastErrorMsg = errorText(result);
        throw E7zError(FLastErrorMsg, result);
    }
    FLastErrorMsg.clear();
    TArcBaseNonWinFS::OpenNonWinFS(NonWinFSPath);
}

void TArcWCXNonWinFS::CloseNonWinFS()
{
    // Not raised: this runs from destructors and end handlers; the text stays for GetLastErrorMsg.
    if (!hArcData || !m_entry->CloseArchive)
        return;
    const std::int32_t result = m_entry->CloseArchive(hArcData);
    hArcData = nullptr;
    if (result != 0)
        FLastErrorMsg = errorText(result);
    else
        FLastErrorMsg.clear();
}

bool TArcWCXNonWinFS::CanYouHandleThis(const QString &FilePath)
{
    const auto fn = reinterpret_cast<wcx::CanYouHandleThisFileFn>(LoadWCXFunction("CanYouHandleThisFile"));
    if (!fn) {
        UnloadPlugin();
        FNonWinFSType = nwtNone;
        return false;
    }
    QByteArray name = fileNameToBytes(FilePath);
    return fn(name.data()) != 0;
}

bool TArcWCXNonWinFS::IsOperationThreadRunning()
{
    return s_currentExtraction.load() != nullptr;
}

void TArcWCXNonWinFS::OperationThreadTerminated(TTrdNonFS *Thread)
{
    TArcBaseNonWinFS::OperationThreadTerminated(Thread);
}

bool TArcWCXNonWinFS::GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                               const QString &dstFullPath, const QString &NonFSRootDir, const QString &,
                               std::function<void()> ActionToEnd, bool BackGround, bool NoConfirmCollision)
{
    if (s_currentExtraction.load()) {
        QApplication::beep();
        return false;
    }
    // The thread's own back-end: its own plug-in handle and its own archive handle.
    auto backend = std::make_unique<TArcWCXNonWinFS>(FNonFSPIPath);
    backend->Password = Password;
    backend->OpenNonWinFS(FLongNonFSPath);
    if (backend->NonWinFSType() != nwtARCWCX)
        return false;
    backend->CloseNonWinFS(); // the records stay; the extraction opens the archive anew

    auto *t = NewExtractionThread(std::move(backend), srcFullPaths, ContainerPath, dstFullPath, NonFSRootDir,
                                  std::move(ActionToEnd), BackGround, NoConfirmCollision);

    s_currentExtraction = t;
    auto done = std::make_shared<bool>(false);
    const std::weak_ptr<bool> alive = m_alive;
    QObject::connect(t, &TThreadWithDesktopAlert::OnThreadEnds, t,
                     [this, alive, done](TThreadWithDesktopAlert *ended) {
                         const auto self = alive.lock();
                         if (self && *self)
                             OperationThreadTerminated(static_cast<TTrdNonFS *>(ended));
                         s_currentExtraction = nullptr;
                         *done = true;
                     });
    t->Resume();
    if (BackGround)
        return true;
    TArcSevenZipNonWinFS::foregroundWait()(t, [done] { return *done; });
    return !FLastOperationOnError;
}

void TArcWCXNonWinFS::DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                                     const QString &DstFullPath, const QString &NonFSRootDir)
{
    ProgressThreadScope scope(Thread);
    FLastErrorMsg.clear();
    Thread->NbFilesDone = 0;
    Thread->DoOverwrite = Thread->ActOnExistingDestination == nonwinfs::aqSilent;
    BuildFolderAndFileLists(Thread, true, Src, ContainerPath, DstFullPath, NonFSRootDir);
    m_refusedCount = Thread->dmLog.isEmpty() ? 0 : 1; // folders refused while the lists were made
    const QString dstDir = DstFullPath.endsWith(u'/') ? DstFullPath : DstFullPath + u'/';
    contained::ContainedFolder destination;
    if (destination.open(dstDir) != 0) {
        FLastErrorMsg = qbText(QStringLiteral("QBOpsTrdErrCreateDir")).replace(QStringLiteral("%s"), DstFullPath);
        Thread->LastOperOnError = true;
        throw E7zError(FLastErrorMsg);
    }
    // A plug-in that cannot extract is an error here: an extraction that wrote nothing is no success.
    if (!LoadWCXPlugin()) {
        Thread->LastOperOnError = true;
        FLastErrorMsg = errorText(wcx::ErrNotSupported);
        throw E7zError(FLastErrorMsg, wcx::ErrNotSupported);
    }
    if (hArcData)
        CloseNonWinFS();
    hArcData = openArchive(wcx::OpenExtract);
    const auto setProc = reinterpret_cast<wcx::SetProcessDataProcFn>(LoadWCXFunction("SetProcessDataProc"));
    if (!setProc) {
        UnloadPlugin();
        FNonWinFSType = nwtNone;
        Thread->LastOperOnError = true;
        FLastErrorMsg = errorText(wcx::ErrNotSupported);
        throw E7zError(FLastErrorMsg, wcx::ErrNotSupported);
    }
    setProc(hArcData, &WCXProcessDataCallback);

    const bool all = Src == nullptr;
    const QSet<QString> selected(lFileList.cbegin(), lFileList.cend());
    std::int32_t result = 0;
    while (result == 0) {
        wcx::HeaderData header;
        std::memset(&header, 0, sizeof header);
        result = m_entry->ReadHeader(hArcData, &header);
        if (result != 0)
            break;
        QString name = EntryFullPath(QByteArray(header.FileName, qsizetype(qstrnlen(header.FileName, wcx::NameSize))));
        if (name.isEmpty())
            name = m_defaultName;
        if (quint32(header.FileAttr) & FILE_ATTRIBUTE_DIRECTORY) {
            result = m_entry->ProcessFile(hArcData, wcx::OpSkip, nullptr, nullptr);
            continue;
        }
        if (!all && !selected.contains(name)) {
            result = m_entry->ProcessFile(hArcData, wcx::OpSkip, nullptr, nullptr);
        } else {
            result = extractEntry(Thread, header, name, dstDir, destination);
            Thread->NbFilesDone += 1;
            Thread->VolTotalDone += quint32(header.UnpSize);
            Thread->UpdateProgress();
        }
        if (result == 0 && Thread->cancelled())
            result = wcx::ErrEAborted;
    }
    const std::int32_t closed = hArcData ? m_entry->CloseArchive(hArcData) : 0;
    hArcData = nullptr;
    if (result == wcx::EndArchive && closed != 0)
        result = closed;
    lFolderList.clear();
    lFileList.clear();
    if (result != wcx::EndArchive) {
        if (result == wcx::ErrEAborted)
            Thread->dmLog.clear();
        FLastErrorMsg = errorText(result);
        Thread->LastOperOnError = true;
        throw E7zError(FLastErrorMsg, result);
    }
    if (m_refusedCount > 0) {
        FLastErrorMsg = qbText(QStringLiteral("QBArcErrRefusedSome"));
        Thread->LastOperOnError = true;
        throw E7zError(FLastErrorMsg);
    }
    FLastErrorMsg.clear();
}

std::int32_t TArcWCXNonWinFS::extractEntry(TTrdNonFS *thread, const wcx::HeaderData &header, const QString &name,
                                           const QString &dstDir, contained::ContainedFolder &destination)
{
    const auto skip = [this] { return m_entry->ProcessFile(hArcData, wcx::OpSkip, nullptr, nullptr); };
    const auto refuse = [&](const QString &why) {
        thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + name +
                         QStringLiteral(" - ") + why;
        m_refusedCount += 1;
        return skip();
    };
    const QString dest = GetDestinationPath(name, dstDir);
    CurrentFileDealingWith = dest;
    // Written beneath the destination only, through no link: a name that climbs out is refused.
    QStringList parts;
    if (!contained::splitRelativePath(dest.mid(dstDir.size()), parts))
        return refuse(qbText(QStringLiteral("QBArcErrRefusedPath")));
    const int parentErr = parts.size() > 1 ? destination.makeFolders(parts.mid(0, parts.size() - 1).join(u'/')) : 0;
    if (parentErr == EXDEV || parentErr == ELOOP)
        return refuse(qbText(QStringLiteral("QBArcErrRefusedPath")));
    if (parentErr)
        return refuse(errnoMessage(parentErr));

    contained::ContainedFolder *folder = &destination;
    std::unique_ptr<contained::ContainedFolder> otherFolder;
    QString rel = parts.join(u'/');
    QString shown = dest;
    bool replace = false;
    const contained::EntryState existing = folder->state(rel);
    if (existing == contained::EntryState::Folder)
        return refuse(errnoMessage(EISDIR));
    if (existing != contained::EntryState::None) {
        if (thread->ActOnExistingDestination == nonwinfs::aqSilent) {
            if (!thread->DoOverwrite)
                return skip();
            replace = true;
        } else {
            switch (thread->DisplayMessage(msgExistingDestination, dest, dstDir)) {
            case dmmrYes:
                replace = true;
                break;
            case dmmrYesToAll:
                replace = thread->DoOverwrite = true;
                thread->ActOnExistingDestination = nonwinfs::aqSilent;
                break;
            case dmmrNoToAll:
                thread->DoOverwrite = false;
                thread->ActOnExistingDestination = nonwinfs::aqSilent;
                return skip();
            case dmmrRename: {
                // The user's own path: written in its folder under the chosen name, never over a file.
                const QString target = thread->dmRenameTarget;
                const qsizetype slash = target.lastIndexOf(u'/');
                if (slash < 0 || slash == target.size() - 1)
                    return skip();
                otherFolder = std::make_unique<contained::ContainedFolder>();
                if (const int err = otherFolder->open(slash == 0 ? QStringLiteral("/") : target.left(slash)))
                    return refuse(errnoMessage(err));
                folder = otherFolder.get();
                rel = target.mid(slash + 1);
                shown = target;
                break;
            }
            case dmmrCancel:
                thread->TerminateThread();
                return skip();
            default:
                return skip();
            }
        }
    }

    const qint64 size = quint32(header.UnpSize);
    thread->CurFilenameTo = shown;
    thread->CurFilenameFrom = name;
    thread->CurFileVolToHandle = size;
    thread->CurFileVolDone = 0;
    int err = 0;
    std::unique_ptr<contained::PartFile> part = folder->createPart(rel, err);
    if (part)
        err = part->reserve(size); // the size first: a full disk shows at once
    if (err == EXDEV || err == ELOOP)
        return refuse(qbText(QStringLiteral("QBArcErrRefusedPath")));
    if (err) {
        part.reset();
        thread->dmAnyMessage = errnoMessage(err) + QStringLiteral("\r\n") + shown;
        if (thread->DisplayMessage(msgError, dest, dstDir) == dmmrOK)
            return skip();
        thread->TerminateThread();
        skip();
        return wcx::ErrEAborted;
    }
    // The plug-in writes the hidden part file through its descriptor; the file takes its real name
    // only once the plug-in reported success.
    t_currentDestName = "/proc/self/fd/" + QByteArray::number(part->fd());
    QByteArray destName = t_currentDestName;
    const std::int32_t result = m_entry->ProcessFile(hArcData, wcx::OpExtract, nullptr, destName.data());
    t_currentDestName.clear();
    if (result != 0) {
        part->discard();
        return result;
    }
    err = part->adoptFileLength();
    if (!err) {
        const FILETIME stored =
            header.FileTime != 0 ? DosTimeToFileTime(quint32(header.FileTime)) : FILETIME{};
        const qint64 mtime = stored.isSet() ? fileTimeToUnixMs(stored) : -1;
        err = part->commit(replace, modeOfAttributes(quint32(header.FileAttr)), mtime);
    } else {
        part->discard();
    }
    if (err == EXDEV || err == ELOOP) {
        thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + name +
                         QStringLiteral(" - ") + qbText(QStringLiteral("QBArcErrRefusedPath"));
        m_refusedCount += 1;
    } else if (err) {
        thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + name +
                         QStringLiteral(" - ") + errnoMessage(err);
        m_refusedCount += 1;
    }
    return 0;
}

} // namespace qb
