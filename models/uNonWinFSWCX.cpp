// SPDX-License-Identifier: GPL-3.0-or-later
// Archives read through a packer plug-in (see uNonWinFSWCX.h).
#include "models/uNonWinFSWCX.h"

#include "common/OffGuiCall.h"
#include "models/uNonWinFSWCXHelper.h"
#include "platform/AnsiText.h"
#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FindEntries.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <thread>

namespace qb
{

using sevenzip::E7zError;
using wcxhelper::TPluginProcess;

namespace
{

const CatalogueTexts uNonWinFSWCXTexts{
    {"QBOpsTrdExtract", "Extraction"},
    {"QBUnexpectedError", "Unexpected error"},
    {"QBArcErrRefusedPath", "Not written: its path leads outside the destination"},
    {"QBArcErrRefusedCount", "Items not extracted: %s (see the log)."},
    {"QBOpsTrdErrCreateDir", "Cannot create the folder\r\n%s"},
    {"QBArcPluginWait", "Reading the archive through the packer plug-in %s..."},
};

// The one extraction started through GetFiles, for the whole process (none: nullptr).
std::atomic<TTrdNonFS *> s_currentExtraction{nullptr};

QString errorText(std::int32_t code)
{
    const QString text = TArcBaseNonWinFS::ArcErrorText(quint32(code));
    return text.isEmpty() ? qbText(QStringLiteral("QBUnexpectedError")) : text;
}

QString wcxErrnoMessage(int err)
{
    return sevenzip::SystemMessage(std::int32_t(0x80070000u | quint32(err & 0xFFFF)));
}

// Permission bits of an extracted file: the stored Unix mode, or read-only from the Windows bit.
quint32 wcxModeOfAttributes(quint32 attributes)
{
    // A link entry comes out as a plain file holding what the plug-in wrote: no link's 0777 for it.
    if (attributes & findentries::UnixModeExtension)
        return S_ISLNK(attributes >> 16) ? 0644 : (attributes >> 16) & 0777;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

// Runs `work` away from the GUI thread. Called on the GUI thread, that thread keeps painting
// meanwhile while the main windows take no input, and a window with Cancel shows after a moment;
// `work` is told of a cancel through its argument. Called on any other thread, `work` runs there.
void runAwayFromGuiThread(const QString &label, const std::function<void(const std::function<bool()> &)> &work)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::function<bool()> cancelled = [cancel] { return cancel->load(); };
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        work(cancelled);
        return;
    }
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work(cancelled);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        TInputPause pause;
        QProgressDialog progress(label, QProgressDialog::tr("Cancel"), 0, 0);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        QObject::connect(&progress, &QProgressDialog::canceled, [cancel] { *cancel = true; });
        QTimer::singleShot(400, &progress, [&progress] { progress.show(); });
        loop.exec();
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

TArcWCXNonWinFS::TArcWCXNonWinFS(const QString &PluginPath)
{
    FNonWinFSType = nwtARCWCX;
    FRefreshNeedsReopening = true;
    FNonFSPIPath = PluginPath;
}

TArcWCXNonWinFS::~TArcWCXNonWinFS() { *m_alive = false; }

std::unique_ptr<TBaseNonWinFS> TArcWCXNonWinFS::createSibling() const
{
    return std::make_unique<TArcWCXNonWinFS>(FNonFSPIPath);
}

QString TArcWCXNonWinFS::EntryFullPath(const QByteArray &headerName)
{
    // "a/./b" and "a//b" name "a/b": empty and "." parts say nothing of the place.
    QStringList parts = decodeAnsi(headerName).split(u'/');
    parts.removeIf([](const QString &part) { return part.isEmpty() || part == QLatin1String("."); });
    return parts.join(u'/');
}

bool TArcWCXNonWinFS::HasPlaceInTree(const QByteArray &headerName)
{
    // A name of "." parts alone is the archive's root, not a file in it (an empty name is the
    // archive's one entry, listed under the archive's name); one ending in ".." is a parent, never
    // a file beside the pane's way up. (A path through ".." is listed as the archive holds it, and
    // extracting it is refused.)
    const QString path = EntryFullPath(headerName);
    if (path.isEmpty())
        return headerName.isEmpty();
    return path != QLatin1String("..") && !path.endsWith(QLatin1String("/.."));
}

FILETIME TArcWCXNonWinFS::DosTimeToFileTime(quint32 dosTime)
{
    const QDate date(1980 + int(dosTime >> 25), int((dosTime >> 21) & 15), int((dosTime >> 16) & 31));
    const QTime time(int((dosTime >> 11) & 31), int((dosTime >> 5) & 63), int(dosTime & 31) * 2);
    if (!date.isValid() || !time.isValid())
        return {};
    return fileTimeFromUnix(QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch(), 0);
}

quint32 TArcWCXNonWinFS::AttributesOf(std::int32_t fileAttr)
{
    const quint32 value = quint32(fileAttr);
    const quint32 type = value & S_IFMT;
    // Plug-ins from Unix give the file's st_mode: its type bits tell it from Windows attributes.
    if (value > 0177777 || (type != S_IFREG && type != S_IFDIR && type != S_IFLNK))
        return value;
    quint32 attributes = findentries::UnixModeExtension | (value << 16);
    if (type == S_IFDIR)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(value & 0222))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

bool TArcWCXNonWinFS::HasUnixType(std::int32_t fileAttr)
{
    return AttributesOf(fileAttr) & findentries::UnixModeExtension;
}

FILETIME TArcWCXNonWinFS::HeaderTime(std::int32_t fileTime, bool unixTimes, const FILETIME &archiveTime)
{
    if (fileTime == 0)
        return archiveTime;
    // Unix seconds fill the 32 bits unsigned (up to 2106).
    const FILETIME stored =
        unixTimes ? fileTimeFromUnix(qint64(quint32(fileTime)), 0) : DosTimeToFileTime(quint32(fileTime));
    return stored.isSet() ? stored : archiveTime;
}

TFSItem *TArcWCXNonWinFS::makeRecord(const wcx::HeaderData &header, const QString &defaultName,
                                     const FILETIME &archiveTime, bool unixTimes)
{
    auto *r = new TFSItem;
    r->SelfManaged = true;
    r->IsFileSystem = true;
    r->TextColor = 0x1FFFFFFF;
    r->LVSize = LVSizeNotRead;
    QString path = EntryFullPath(QByteArray(header.FileName, qsizetype(qstrnlen(header.FileName, wcx::NameSize))));
    if (path.isEmpty())
        path = defaultName;
    r->SetFullPath(path);
    r->DisplayName = path.mid(path.lastIndexOf(u'/') + 1);
    r->FileData.cFileName = r->DisplayName;
    r->IsLink = r->DisplayName.endsWith(QLatin1String(".LNK"), Qt::CaseInsensitive);
    const quint32 attributes = AttributesOf(header.FileAttr);
    r->FileData.dwFileAttributes = attributes;
    r->IsFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (r->IsFolder) {
        r->LVSize = LVSizeFolderNotComputed;
    } else {
        // 32-bit fields read unsigned: entries of 2 to 4 GiB keep their size.
        r->Entry().PackSize = quint32(header.PackSize);
        r->Entry().UnpSize = quint32(header.UnpSize);
        r->FileData.setFileSize(r->UnpackedSize());
    }
    r->Entry().HostOS = QString::number(header.HostOS);
    r->Entry().Method = QString::number(header.Method);
    r->Entry().FileCRC = quint32(header.FileCRC);
    r->Entry().UnpVer = header.UnpVer;
    r->Entry().FileTime =
        HeaderTime(header.FileTime, unixTimes || (attributes & findentries::UnixModeExtension), archiveTime);
    r->FileData.ftLastWriteTime = r->EntryTime();
    return r;
}

QString TArcWCXNonWinFS::pluginFileName() const
{
    return FNonFSPIPath.mid(FNonFSPIPath.lastIndexOf(u'/') + 1);
}

void TArcWCXNonWinFS::notAPlugin()
{
    FNonWinFSType = nwtNone;
    FNonFSCaps = 0;
}

void TArcWCXNonWinFS::OpenNonWinFS(const QString &NonWinFSPath)
{
    // The GUI thread runs events while it waits: a refresh that comes meanwhile finds the listing
    // under way and leaves it to finish.
    if (m_listingUnderWay)
        return;
    m_listingUnderWay = true;
    auto underWay = qScopeGuard([this] { m_listingUnderWay = false; });
    FPluginName = pluginFileName().remove(u'.');
    FLongNonFSPath = NonWinFSPath;
    FShortNonFSPath = NonWinFSPath;
    m_arcName = fileNameToBytes(NonWinFSPath);
    const QString file = NonWinFSPath.mid(NonWinFSPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    m_defaultName = dot > 0 ? file.left(dot) : file;
    m_listingOpen = false;
    ClearItems();

    // The plug-in lists in its helper; the headers come back in batches, made records here.
    bool usable = false;
    std::int32_t caps = 0;
    wcxhelper::TListingEnd end;
    std::vector<QByteArray> batches;
    FILETIME archiveTime{};
    // The wait names the archive too: a plug-in stuck in it shows which one.
    const QString waiting =
        qbText(QStringLiteral("QBArcPluginWait")).replace(QStringLiteral("%s"), pluginFileName()) + u'\n' +
        NonWinFSPath;
    runAwayFromGuiThread(waiting,
                         [&](const std::function<bool()> &cancelled) {
                             findentries::FoundEntry self;
                             if (findentries::entryOf(NonWinFSPath, self))
                                 archiveTime = self.lastWriteTime;
                             TPluginProcess plugin(FNonFSPIPath);
                             const wcxhelper::TLoaded loaded = plugin.load(cancelled);
                             usable = (loaded.entryPoints & wcxhelper::ListingEntryPoints) ==
                                      wcxhelper::ListingEntryPoints;
                             if (!usable)
                                 return;
                             caps = loaded.caps;
                             end = plugin.list(m_arcName, [&batches](const QByteArray &b) { batches.push_back(b); },
                                               cancelled);
                         });
    if (!usable) {
        notAPlugin();
        return;
    }
    FNonWinFSType = nwtARCWCX;
    FNonFSCaps = quint32(caps);
    m_archiveTime = archiveTime;
    if (end.openResult != 0) {
        FLastErrorMsg = errorText(end.openResult);
        throw E7zError(FLastErrorMsg, end.openResult);
    }
    // A plug-in that marks its entries with Unix file types gives Unix times (seconds) too.
    m_unixTimes = false;
    for (const QByteArray &batch : batches)
        TPluginProcess::forEachHeader(batch, [&](const wcx::HeaderData &header) {
            m_unixTimes = m_unixTimes || HasUnixType(header.FileAttr);
        });
    int index = 0;
    for (const QByteArray &batch : batches)
        TPluginProcess::forEachHeader(batch, [&](const wcx::HeaderData &header) {
            const int at = index++;
            if (HasPlaceInTree(QByteArray(header.FileName, qsizetype(qstrnlen(header.FileName, wcx::NameSize)))))
                addRecord(makeRecord(header, m_defaultName, m_archiveTime, m_unixTimes), at);
        });
    batches.clear();
    // Some packers end every listing with an error in place of the end mark: what they listed
    // shows, and the error is told only when nothing came (or the user cancelled).
    if (end.lastResult != wcx::EndArchive && (index == 0 || end.lastResult == wcx::ErrEAborted)) {
        // The pane keeps showing where it was: nothing half-listed stays open.
        ClearItems();
        FLastErrorMsg = errorText(end.lastResult);
        throw E7zError(FLastErrorMsg, end.lastResult);
    }
    m_listingOpen = true;
    m_listingCloseResult = end.closeResult;
    FLastErrorMsg.clear();
    TArcBaseNonWinFS::OpenNonWinFS(NonWinFSPath);
}

void TArcWCXNonWinFS::CloseNonWinFS()
{
    // Not raised: this runs from destructors and end handlers; the text stays for GetLastErrorMsg.
    // The archive was closed in the helper right after its listing: its answer is told now.
    if (!m_listingOpen)
        return;
    m_listingOpen = false;
    if (m_listingCloseResult != 0)
        FLastErrorMsg = errorText(m_listingCloseResult);
    else
        FLastErrorMsg.clear();
}

bool TArcWCXNonWinFS::CanYouHandleThis(const QString &FilePath)
{
    bool detects = false;
    bool answer = false;
    runAwayFromGuiThread(qbText(QStringLiteral("QBArcPluginWait")).replace(QStringLiteral("%s"), pluginFileName()),
                         [&](const std::function<bool()> &cancelled) {
                             // A plug-in that fails while it recognises the file takes it for none
                             // of its own.
                             try {
                                 TPluginProcess plugin(FNonFSPIPath);
                                 detects = plugin.load(cancelled).entryPoints & wcxhelper::epCanYouHandleThisFile;
                                 if (detects)
                                     answer = plugin.canYouHandleThisFile(fileNameToBytes(FilePath));
                             } catch (const E7zError &e) {
                                 FLastErrorMsg = e.text();
                                 answer = false;
                             }
                         });
    if (!detects)
        FNonWinFSType = nwtNone;
    return answer;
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
    // The outcome outlives this back-end, which a refresh at the operation's end may replace.
    auto end = std::make_shared<TThreadOutcome>();
    const std::weak_ptr<bool> alive = m_alive;
    QObject::connect(t, &TThreadWithDesktopAlert::OnThreadEnds, t,
                     [this, alive, end](TThreadWithDesktopAlert *ended) {
                         auto *thread = static_cast<TTrdNonFS *>(ended);
                         end->Failed = thread->LastOperOnError;
                         end->Done = true;
                         s_currentExtraction = nullptr;
                         const auto self = alive.lock();
                         if (self && *self)
                             OperationThreadTerminated(thread);
                     });
    t->Resume();
    if (BackGround)
        return true;
    TArcSevenZipNonWinFS::foregroundWait()(t, [end] { return end->Done; });
    return !end->Failed;
}

void TArcWCXNonWinFS::DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                                     const QString &DstFullPath, const QString &NonFSRootDir)
{
    try {
        extractFiles(Thread, Src, ContainerPath, DstFullPath, NonFSRootDir);
    } catch (const wcxhelper::EPluginFailed &e) {
        // The plug-in failed in its helper: this extraction ends, the program carries on.
        FLastErrorMsg = e.text();
        Thread->LastOperOnError = true;
        lFolderList.clear();
        lFileList.clear();
        throw;
    }
}

void TArcWCXNonWinFS::extractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                                   const QString &DstFullPath, const QString &NonFSRootDir)
{
    FLastErrorMsg.clear();
    Thread->NbFilesDone = 0;
    Thread->DoOverwrite = Thread->ActOnExistingDestination == nonwinfs::aqSilent;
    BuildFolderAndFileLists(Thread, true, Src, ContainerPath, DstFullPath, NonFSRootDir);
    // Folders refused while the lists were made, a line each.
    m_refusedCount = Thread->dmLog.isEmpty() ? 0 : int(Thread->dmLog.count(QStringLiteral("\r\n"))) + 1;
    const QString dstDir = DstFullPath.endsWith(u'/') ? DstFullPath : DstFullPath + u'/';
    contained::ContainedFolder destination;
    if (destination.open(dstDir) != 0) {
        FLastErrorMsg = qbText(QStringLiteral("QBOpsTrdErrCreateDir")).replace(QStringLiteral("%s"), DstFullPath);
        noteFilesLeftOut(Thread, Src != nullptr, FLastErrorMsg);
        Thread->LastOperOnError = true;
        throw E7zError(FLastErrorMsg);
    }
    const auto notSupported = [&] {
        notAPlugin();
        Thread->LastOperOnError = true;
        FLastErrorMsg = errorText(wcx::ErrNotSupported);
        throw E7zError(FLastErrorMsg, wcx::ErrNotSupported);
    };
    // A plug-in that cannot extract is an error here: an extraction that wrote nothing is no success.
    TPluginProcess plugin(FNonFSPIPath);
    const wcxhelper::TLoaded loaded = plugin.load();
    if ((loaded.entryPoints & wcxhelper::ListingEntryPoints) != wcxhelper::ListingEntryPoints)
        notSupported();
    const std::function<bool()> cancelled = [Thread] { return Thread->cancelled(); };
    const std::int32_t opened = plugin.openForExtraction(m_arcName, {});
    if (opened != 0) {
        FLastErrorMsg = errorText(opened);
        throw E7zError(FLastErrorMsg, opened);
    }
    if (!(loaded.entryPoints & wcxhelper::epSetProcessDataProc)) {
        plugin.close();
        notSupported();
    }

    const bool all = Src == nullptr;
    const QSet<QString> selected(lFileList.cbegin(), lFileList.cend());
    std::int32_t result = 0;
    int headers = 0;
    // Until the plug-in gives its first entry, the progress names the archive it reads.
    Thread->CurFilenameFrom = FLongNonFSPath;
    Thread->CurFilenameTo = dstDir;
    Thread->UpdateProgress(true);
    while (result == 0) {
        Thread->control()->waitWhilePaused();
        if (Thread->cancelled()) {
            result = wcx::ErrEAborted;
            break;
        }
        wcx::HeaderData header;
        std::memset(&header, 0, sizeof header);
        result = plugin.readHeader(header, cancelled);
        if (result != 0) {
            // The same leniency as the listing's: an error in place of the end mark ends the archive.
            if (headers > 0 && result != wcx::ErrEAborted)
                result = wcx::EndArchive;
            break;
        }
        headers += 1;
        QString name = EntryFullPath(QByteArray(header.FileName, qsizetype(qstrnlen(header.FileName, wcx::NameSize))));
        if (name.isEmpty())
            name = m_defaultName;
        const quint32 attributes = AttributesOf(header.FileAttr);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            result = plugin.skip(cancelled);
            continue;
        }
        if (!all && !selected.contains(name)) {
            result = plugin.skip(cancelled);
        } else {
            bool done = false;
            result = extractEntry(plugin, Thread, header, name, dstDir, destination, done);
            // An entry cancelled or failed half-way is not done.
            if (done) {
                Thread->NbFilesDone += 1;
                Thread->VolTotalDone += quint32(header.UnpSize);
            }
            Thread->UpdateProgress();
        }
        if (result == 0 && Thread->cancelled())
            result = wcx::ErrEAborted;
    }
    const std::int32_t closed = plugin.close();
    if (result == wcx::EndArchive && closed != 0)
        result = closed;
    lFolderList.clear();
    lFileList.clear();
    if (result == wcx::ErrEAborted && Thread->cancelled()) {
        // The user's own stop: no error box after it, the end says it was not completed.
        Thread->dmLog.clear();
        FLastErrorMsg.clear();
        Thread->LastOperOnError = true;
        return;
    }
    if (result != wcx::EndArchive) {
        if (result == wcx::ErrEAborted)
            Thread->dmLog.clear();
        FLastErrorMsg = errorText(result);
        Thread->LastOperOnError = true;
        throw E7zError(FLastErrorMsg, result);
    }
    if (m_refusedCount > 0) {
        FLastErrorMsg = qbText(QStringLiteral("QBArcErrRefusedCount"))
                            .replace(QStringLiteral("%s"), QLocale::system().toString(m_refusedCount));
        Thread->LastOperOnError = true;
        throw E7zError(FLastErrorMsg);
    }
    FLastErrorMsg.clear();
}

void TArcWCXNonWinFS::noteRefused(TTrdNonFS *thread, const QString &name, const QString &why)
{
    thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + name + QStringLiteral(" - ") + why;
    m_refusedCount += 1;
    thread->noteNotDone(name, why);
}

std::int32_t TArcWCXNonWinFS::extractEntry(TPluginProcess &plugin, TTrdNonFS *thread, const wcx::HeaderData &header,
                                           const QString &name, const QString &dstDir,
                                           contained::ContainedFolder &destination, bool &done)
{
    done = false;
    const std::function<bool()> cancelled = [thread] { return thread->cancelled(); };
    const auto skip = [&] { return plugin.skip(cancelled); };
    // Left as it is on the user's answer: that entry is done.
    const auto skipped = [&] {
        done = true;
        return skip();
    };
    const auto refuse = [&](const QString &why) {
        noteRefused(thread, name, why);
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
        return refuse(wcxErrnoMessage(parentErr));

    contained::ContainedFolder *folder = &destination;
    std::unique_ptr<contained::ContainedFolder> otherFolder;
    QString rel = parts.join(u'/');
    QString shown = dest;
    bool replace = false;
    const contained::EntryState existing = folder->state(rel);
    if (existing == contained::EntryState::Folder)
        return refuse(wcxErrnoMessage(EISDIR));
    if (existing != contained::EntryState::None) {
        if (thread->ActOnExistingDestination == nonwinfs::aqSilent) {
            if (!thread->DoOverwrite)
                return skipped();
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
                return skipped();
            case dmmrRename: {
                // The user's own path: written in its folder under the chosen name, never over a file.
                const QString target = thread->dmRenameTarget;
                const qsizetype slash = target.lastIndexOf(u'/');
                if (slash < 0 || slash == target.size() - 1)
                    return skipped();
                otherFolder = std::make_unique<contained::ContainedFolder>();
                if (const int err = otherFolder->open(slash == 0 ? QStringLiteral("/") : target.left(slash)))
                    return refuse(wcxErrnoMessage(err));
                folder = otherFolder.get();
                rel = target.mid(slash + 1);
                shown = target;
                break;
            }
            case dmmrCancel:
                thread->TerminateThread();
                return skip();
            default:
                return skipped();
            }
        }
    }

    const qint64 size = quint32(header.UnpSize);
    thread->CurFilenameTo = shown;
    thread->CurFilenameFrom = name;
    thread->CurFileVolToHandle = size;
    thread->CurFileVolDone = 0;
    thread->UpdateProgress(true); // a plug-in that then stays silent shows what it works on
    int err = 0;
    std::unique_ptr<contained::PartFile> part = folder->createNamedPart(rel, err);
    if (part)
        err = part->reserve(size); // the size first: a full disk shows at once
    if (err == EXDEV || err == ELOOP)
        return refuse(qbText(QStringLiteral("QBArcErrRefusedPath")));
    if (err) {
        part.reset();
        thread->dmAnyMessage = wcxErrnoMessage(err) + QStringLiteral("\r\n") + shown;
        // Told in its own box: the entry is not done, and the end names it.
        if (thread->DisplayMessage(msgError, dest, dstDir) == dmmrOK) {
            thread->noteNotDone(name, wcxErrnoMessage(err));
            return skip();
        }
        thread->TerminateThread();
        skip();
        return wcx::ErrEAborted;
    }
    // The plug-in writes the hidden part file by its name in the destination folder (it may write
    // beside it and rename its file into place); the file takes its real name only once the
    // plug-in reported it whole.
    const auto progress = [thread, &plugin](const QByteArray &reported, std::int32_t size) {
        // A pause, and the abort question, hold the plug-in itself: it writes nothing meanwhile.
        if (thread->control()->isPaused() && !thread->cancelled()) {
            plugin.hold(true);
            thread->control()->waitWhilePaused();
            plugin.hold(false);
        }
        if (size >= 0) {
            const bool same = reported.isEmpty() ||
                              decodeAnsi(reported).compare(thread->CurFilenameFrom, Qt::CaseInsensitive) == 0;
            thread->CurFileVolDone = same ? thread->CurFileVolDone + size : size;
        } else if (size >= -100) {
            thread->CurFileVolDone = thread->CurFileVolToHandle * -qint64(size) / 100;
        }
        thread->UpdateProgress();
    };
    const std::int32_t result = plugin.extract(part->folderFd(), part->partName(), progress, cancelled);
    if (result != 0) {
        part->discard();
        return result;
    }
    err = part->adoptFileByName();
    if (!err) {
        // The time the listing shows.
        const FILETIME time =
            HeaderTime(header.FileTime, m_unixTimes || HasUnixType(header.FileAttr), m_archiveTime);
        const qint64 mtime = time.isSet() ? fileTimeToUnixMs(time) : contained::NoTime;
        err = part->commit(replace, wcxModeOfAttributes(AttributesOf(header.FileAttr)), mtime);
    } else {
        part->discard();
    }
    if (err == EXDEV || err == ELOOP)
        noteRefused(thread, name, qbText(QStringLiteral("QBArcErrRefusedPath")));
    else if (err)
        noteRefused(thread, name, wcxErrnoMessage(err));
    done = err == 0;
    return 0;
}

} // namespace qb
