// SPDX-License-Identifier: GPL-3.0-or-later
// Changes of an archive: the engine writes a complete new archive beside the old one, which it
// then replaces in one rename (see uNonWinFS.h).
#include "models/uNonWinFS.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FindEntries.h"
#include "platform/TextCatalogue.h"

#include <QScopeGuard>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qb
{

using namespace sevenzip;
using sevenzip::abi::ComPtr;

namespace
{

QString updateWithArg(const QString &key, const QString &arg)
{
    QString t = qbText(key);
    const qsizetype at = t.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        t.replace(at, 2, arg);
    return t;
}

QString updateErrnoMessage(int err)
{
    return SystemMessage(std::int32_t(0x80070000u | quint32(err & 0xFFFF)));
}

// A new file in `folder`, made exclusively with mode 0600.
QString createTempBeside(const QString &folder, int &error)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString path = folder + QStringLiteral("/QB") +
                             QString::number(QRandomGenerator::global()->bounded(0x10000000u), 16).toUpper() +
                             QStringLiteral(".tmp");
        const int fd = openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            ::close(fd);
            error = 0;
            return path;
        }
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    error = EEXIST;
    return {};
}

// The archive a path names, its links followed (a change is made where the file lives); empty
// when it cannot be resolved, with errno.
QString realPathOf(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(fileNameToBytes(path).constData(), resolved))
        return {};
    return fileNameFromBytes(QByteArray(resolved));
}

// Changes of one archive file take turns, whichever back-end or thread makes them: each one reads
// the archive as the previous one left it.
std::mutex g_turnMutex;
std::condition_variable g_turnEnded;
QSet<QString> g_archivesInChange;

} // namespace

TArcSevenZipNonWinFS::ChangeTurn::ChangeTurn(TArcSevenZipNonWinFS *fs, TTrdNonFS *thread)
{
    m_path = realPathOf(fs->FLongNonFSPath);
    if (m_path.isEmpty()) {
        m_error = updateErrnoMessage(errno) + QStringLiteral("\r\n") + fs->FLongNonFSPath;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(g_turnMutex);
        while (g_archivesInChange.contains(m_path)) {
            if (thread->cancelled())
                return;
            g_turnEnded.wait_for(lock, std::chrono::milliseconds(100));
        }
        g_archivesInChange.insert(m_path);
        m_held = true;
    }
    // Another instance of the program changing the archive goes first, as a change of this one
    // would. A file system without such locks leaves the last look before the rename to guard.
    m_lock = std::make_unique<fileprim::FileReplaceLock>(m_path);
    while (m_lock->tryTake() == fileprim::FileReplaceLock::State::Busy) {
        if (thread->cancelled()) {
            m_cancelled = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A change that must go into the archive as it was read (an inner archive written back) is
    // not made in another one: the file changed, or a link took its place, since then.
    if (!fs->m_requiredIdentity.isEmpty() && (archiveIdentity(fs->FLongNonFSPath) != fs->m_requiredIdentity ||
                                              fs->m_openedIdentity != fs->m_requiredIdentity)) {
        m_error = updateWithArg(QStringLiteral("QBArcErrChangedOnDisk"), fs->FLongNonFSPath);
        return;
    }
    // Another change went first: this one works on the archive as it is now.
    if (fs->archiveIdentity(fs->FLongNonFSPath) != fs->m_openedIdentity) {
        const QString path = fs->FPath;
        const QString dealing = fs->CurrentFileDealingWith;
        const QString password = fs->Password;
        try {
            fs->CloseNonWinFS();
            fs->bLastCheckedArcType = atUnk;
            fs->OpenNonWinFS(fs->FLongNonFSPath);
            fs->Password = password;
            fs->CurrentFileDealingWith = dealing;
            fs->SetPath(path);
        } catch (const E7zError &e) {
            m_error = e.text();
        }
    }
}

TArcSevenZipNonWinFS::ChangeTurn::~ChangeTurn()
{
    m_lock.reset();
    if (!m_held)
        return;
    {
        std::lock_guard<std::mutex> lock(g_turnMutex);
        g_archivesInChange.remove(m_path);
    }
    g_turnEnded.notify_all();
}

QByteArray ArchiveFileIdentity(const QString &path)
{
    return fileprim::fileIdentity(path);
}

std::function<void(const QString &)> &TArcSevenZipNonWinFS::whileReplacingArchive()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

QByteArray TArcSevenZipNonWinFS::archiveIdentity(const QString &path)
{
    return ArchiveFileIdentity(path);
}

// ---------------------------------------------------------------------------------------------
// Changes in place: a complete new archive beside the old one, then one rename over it.

void TArcSevenZipNonWinFS::reopenForUpdate(TTrdNonFS *thread)
{
    if (!InArchive) {
        SetFormatClassID(FArcType);
        auto arc = std::make_shared<T7zInArchive>(Plugin);
        arc->setForcedClassID(ClassID);
        InArchive = arc;
        InArchive->SetPassword(Password);
        InArchive->OpenFile(FLongNonFSPath);
    }
    InArchive->SetPasswordCallback([this, thread](QString &pw) { return AskPasswordCallback(thread, pw); });
    InArchive->SetProgressCallback(
        [this, thread](bool total, qint64 value) { return ReportArchiveProgress(thread, total, value); });
    OutArchive = CreateOutArchiveFromUpdater(Plugin, InArchive->GetUpdater());
    setUpOutArchive(thread, *OutArchive);
    OutArchive->SetPassword(Password);
    // Names that were encrypted stay encrypted in the new archive.
    const auto *reader = dynamic_cast<T7zInArchive *>(InArchive.get());
    if (reader && reader->namesEncrypted() && FArcType == at7z)
        SetHeaderEncryption(*OutArchive, true);
}

// The files a batch brings into an archive (entries kept from the old one and folders aside).
qint64 TArcSevenZipNonWinFS::filesOfBatch(const TBatchList &batch)
{
    qint64 files = 0;
    for (const auto &item : batch)
        if (item && !item->IsFolder && !(item->Modifications & T7zBatchItem::KeepsOldEntry))
            ++files;
    return files;
}

void TArcSevenZipNonWinFS::runUpdate(TTrdNonFS *thread, UpdateKind kind, TBatchList &batch,
                                     std::uint32_t count, qint64 items)
{
    // An archive whose entries are all stored as "./name" (listed as "name") gets the names it
    // is given in that form too.
    if (m_dotSlashNames)
        for (const auto &item : batch)
            if (item && (item->Modifications & T7zBatchItem::NewProperties) &&
                !item->PackedPath.startsWith(QLatin1String("./")))
                item->PackedPath.prepend(QStringLiteral("./"));
    // Written where the archive lives: an archive reached through a link stays behind that link.
    const QString archive = realPathOf(FLongNonFSPath);
    if (archive.isEmpty()) {
        OutArchive.reset();
        thread->LastOperOnError = true;
        throw E7zError(updateErrnoMessage(errno) + QStringLiteral("\r\n") + FLongNonFSPath);
    }
    const qsizetype slash = archive.lastIndexOf(u'/');
    const QString folder = slash <= 0 ? QStringLiteral("/") : archive.left(slash);
    struct stat oldStat;
    const bool haveOld = ::stat(fileNameToBytes(archive).constData(), &oldStat) == 0;
    // The new archive has no name until it is complete (nothing stays behind a change that dies);
    // a file system without unnamed files gets a temporary file beside the archive.
    int err = 0;
    const int unnamed = fileprim::openUnnamedFile(folder);
    const QString temp =
        unnamed >= 0 ? QStringLiteral("/proc/self/fd/") + QString::number(unnamed) : createTempBeside(folder, err);
    if (temp.isEmpty()) {
        OutArchive.reset();
        thread->LastOperOnError = true;
        throw E7zError(updateErrnoMessage(err) + QStringLiteral("\r\n") + folder);
    }
    auto removeTemp = [&temp, unnamed] {
        if (unnamed >= 0)
            ::close(unnamed);
        else
            ::unlink(fileNameToBytes(temp).constData());
    };
    // The items the change makes, renames or removes; the entries copied over are no item of it.
    thread->NbFilesToHandle = items;
    thread->NbFilesDone = 0;
    // The engine counts the items it takes in while it works; none is done unless the new archive
    // takes the old one's place.
    auto noneDone = qScopeGuard([thread] { thread->NbFilesDone = 0; });
    thread->VolTotalToDo = OutArchive->VolumeFileInBatchCust(batch);
    thread->VolTotalFromItems = thread->VolTotalToDo > 0;
    thread->VolTotalDone = 0;
    thread->CurFilenameTo = archive;
    FLastFilePosTaken = 0;
    FLastErrorMsg.clear();
    auto stream = std::make_shared<TUnicodeFileStream>(temp, 2); // the new file, read and write
    try {
        if (!stream->isOpen())
            throw E7zError(updateErrnoMessage(stream->openError()) + QStringLiteral("\r\n") + folder);
        switch (kind) {
        case UpdateKind::Rename:
            OutArchive->RenameItem(stream, count, batch);
            break;
        case UpdateKind::Add:
            OutArchive->AddItems(stream, count, batch);
            break;
        case UpdateKind::Delete:
            OutArchive->DeleteItems(stream, count, batch);
            break;
        }
        if (thread->LastOperOnError || thread->cancelled())
            throw E7zError(FLastErrorMsg.isEmpty() ? ArcErrorText(21) : FLastErrorMsg);
        // The new archive is on disk before it takes the old one's name, with its mode and owner.
        const int fd = stream->fd();
        if (haveOld) {
            ::fchmod(fd, oldStat.st_mode & 07777);
            if (::fchown(fd, oldStat.st_uid, oldStat.st_gid) != 0) {
                // A group the user belongs to, at least; else the archive keeps the user's own.
                [[maybe_unused]] const int groupKept = ::fchown(fd, uid_t(-1), oldStat.st_gid);
            }
        }
        if (::fsync(fd) != 0)
            throw E7zError(updateErrnoMessage(errno) + QStringLiteral("\r\n") + archive);
    } catch (const E7zError &e) {
        stream.reset();
        OutArchive.reset();
        removeTemp();
        thread->LastOperOnError = true;
        if (thread->cancelled())
            throw E7zError(ArcErrorText(21));
        throw E7zError(FLastErrorMsg.isEmpty() ? e.text() : FLastErrorMsg);
    }
    stream.reset();
    batch.clear();
    OutArchive.reset();
    const QString path = FPath;
    const QString dealing = CurrentFileDealingWith;
    const QString password = Password;
    const QByteArray read = m_openedIdentity;
    CloseNonWinFS();
    // The new file takes a name beside the archive first (an unnamed one has none yet), so that
    // nothing but the rename itself stands between the last look at the archive and the rename.
    QString named = temp;
    if (unnamed >= 0) {
        const int linked = fileprim::nameUnnamedFileBeside(unnamed, archive, named);
        removeTemp();
        if (linked) {
            thread->LastOperOnError = true;
            throw E7zError(updateErrnoMessage(linked) + QStringLiteral("\r\n") + archive);
        }
    }
    if (whileReplacingArchive())
        whileReplacingArchive()(archive);
    // Another program may have replaced the archive, or rewritten it in place, while the new one
    // was written: its change is kept, and this one is not made.
    if (archiveIdentity(FLongNonFSPath) != read) {
        fileprim::removeFile(named);
        thread->LastOperOnError = true;
        throw E7zError(updateWithArg(QStringLiteral("QBArcErrChangedOnDisk"), FLongNonFSPath));
    }
    // The look again at the very step of the replacement: a file another program put there after
    // the look above is kept too.
    if (const int replaced = fileprim::replaceIfStill(named, archive, read)) {
        thread->LastOperOnError = true;
        if (replaced == ESTALE)
            throw E7zError(updateWithArg(QStringLiteral("QBArcErrChangedOnDisk"), FLongNonFSPath));
        throw E7zError(updateErrnoMessage(replaced) + QStringLiteral("\r\n") + archive);
    }
    Password = password;
    // Done, now that the new archive has the old one's name.
    noneDone.dismiss();
    thread->NbFilesDone = thread->NbFilesToHandle;
    thread->VolTotalDone = thread->VolTotalToDo;
    bLastCheckedArcType = atUnk; // the new file is detected afresh
    OpenNonWinFS(FLongNonFSPath);
    CurrentFileDealingWith = dealing.isEmpty() ? FLongNonFSPath : dealing;
    SetPath(path);
}

namespace
{

// The owner and group (with their names) that the entry `index` has in the archive (tar).
void keepOwnerOf(T7zBatchItem &item, I7zInArchive &in, std::uint32_t index)
{
    item.User = in.GetItemProp(index, prop::User).text();
    item.Group = in.GetItemProp(index, prop::Group).text();
    item.UserId = -1;
    item.GroupId = -1;
    if (const TEngineVariant id = in.GetItemProp(index, prop::UserId); !id.isEmpty())
        item.UserId = id.number();
    if (const TEngineVariant id = in.GetItemProp(index, prop::GroupId); !id.isEmpty())
        item.GroupId = id.number();
}

// An entry given new properties keeps its owner and group (tar), which it would lose otherwise.
std::unique_ptr<T7zBatchItem> renameItemOf(const TFSItem &record, const QString &newPath, I7zInArchive &in,
                                           std::uint32_t index)
{
    auto item = std::make_unique<T7zBatchItem>();
    keepOwnerOf(*item, in, index);
    item->SourceMode = TSourceMode::smStream;
    item->Attributes = record.FileData.dwFileAttributes;
    item->CreationTime = record.EntryTime();
    item->LastWriteTime = record.EntryTime();
    item->IsFolder = record.IsFolder;
    item->Size = record.UnpackedSize();
    item->PackedPath = newPath;
    item->Modifications = T7zBatchItem::NewProperties;
    return item;
}

} // namespace

void TArcSevenZipNonWinFS::DoRenameItem(TTrdNonFS *Thread, const QString &OldPath, const QString &NewPath)
{
    // Paths compare exactly: a change of case alone is a rename.
    if (OldPath.isEmpty() || NewPath.isEmpty() || OldPath == NewPath) {
        Thread->LastOperOnError = true;
        return;
    }
    ChangeTurn turn(this, Thread);
    if (!turn.held()) {
        Thread->LastOperOnError = true;
        if (!turn.error().isEmpty())
            throw E7zError(turn.error());
        return;
    }
    if (const TFSItem *existing = recordOf(NewPath)) {
        if (existing->IsFolder) {
            Thread->dmAnyMessage = updateWithArg(QStringLiteral("QBOpsTrdErrCreateFileCollision"), NewPath);
            Thread->DisplayMessage(msgError, NewPath, QString());
            Thread->LastOperOnError = true;
            return;
        }
        Thread->dmAnyMessage = updateWithArg(QStringLiteral("QBOpsTrdErrCreateCollision"), NewPath);
        if (Thread->DisplayMessage(msgConfirmation, NewPath, FLongNonFSPath) != dmmrYes) {
            Thread->LastOperOnError = true;
            return;
        }
    }
    reopenForUpdate(Thread);
    const std::uint32_t count = InArchive->GetNumberOfItems();
    // One rewrite: the entry renamed over leaves in the same pass as the rename is made.
    std::set<std::uint32_t> replaced;
    for (const TFSItem *existing : recordsOf(NewPath))
        if (const int e = engineIndexOf(existing); e >= 0 && !existing->IsFolder)
            replaced.insert(std::uint32_t(e));
    std::vector<std::unique_ptr<T7zBatchItem>> newEntries(count);
    int made = 0;
    const TFSItem *self = recordOf(OldPath);
    const bool isFile = self && !self->IsFolder && engineIndexOf(self) >= 0;
    const QString prefix = OldPath + u'/';
    for (const TFSItem *record : FullArcQBNonWinFSList) {
        const int e = engineIndexOf(record);
        if (e < 0 || std::uint32_t(e) >= count)
            continue;
        if (isFile) {
            if (record == self) {
                newEntries[size_t(e)] = renameItemOf(*record, NewPath, *InArchive, std::uint32_t(e));
                ++made;
            }
        } else if (record->FullPathIs(OldPath)) {
            newEntries[size_t(e)] = renameItemOf(*record, NewPath, *InArchive, std::uint32_t(e));
            ++made;
        } else if (record->FullPath().startsWith(prefix)) {
            newEntries[size_t(e)] = renameItemOf(*record, NewPath + record->FullPath().mid(OldPath.size()),
                                                 *InArchive, std::uint32_t(e));
            ++made;
        }
    }
    if (!made) {
        OutArchive.reset();
        Thread->LastOperOnError = true;
        return;
    }
    TBatchList batch;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (replaced.count(k) && !newEntries[k])
            continue;
        std::unique_ptr<T7zBatchItem> item =
            newEntries[k] ? std::move(newEntries[k]) : std::make_unique<T7zBatchItem>();
        item->Modifications |= T7zBatchItem::KeepsOldEntry;
        item->IndexBeforeDelete = k;
        batch.push_back(std::move(item));
    }
    runUpdate(Thread, UpdateKind::Rename, batch, std::uint32_t(batch.size()), made);
}

void TArcSevenZipNonWinFS::DoAddFilesOrCreateDir(TTrdNonFS *Thread, const QStringList &Src, bool CreateFolder)
{
    if (Src.isEmpty()) {
        Thread->LastOperOnError = true;
        return;
    }
    ChangeTurn turn(this, Thread);
    if (!turn.held()) {
        Thread->LastOperOnError = true;
        if (!turn.error().isEmpty())
            throw E7zError(turn.error());
        return;
    }
    reopenForUpdate(Thread);
    const std::uint32_t count = InArchive->GetNumberOfItems();
    TBatchList batch(count);
    QString target;
    if (!CreateFolder) {
        target = Thread->adstFullPath;
        const QString container =
            Thread->aContainerPath.endsWith(u'/') ? Thread->aContainerPath : Thread->aContainerPath + u'/';
        if (!Thread->aContainerPath.isEmpty() && (target + u'/').startsWith(container))
            target = (target + u'/').mid(container.size());
        while (target.startsWith(u'/'))
            target.remove(0, 1);
        if (!target.isEmpty() && !target.endsWith(u'/'))
            target += u'/';
    }
    for (const QString &source : Src) {
        if (CreateFolder) {
            QString inside = source;
            while (inside.startsWith(u'/'))
                inside.remove(0, 1);
            while (inside.endsWith(u'/'))
                inside.chop(1);
            OutArchive->CreateFolderTree(source, inside, batch);
            continue;
        }
        const QString clean = source.endsWith(u'/') && source.size() > 1 ? source.chopped(1) : source;
        const QString name = clean.mid(clean.lastIndexOf(u'/') + 1);
        findentries::FoundEntry e;
        if (findentries::entryOf(clean, e) && e.isFolder())
            OutArchive->AddFilesToCustomBatchList(clean, target + name, QStringLiteral("*.*"), true, batch);
        else
            OutArchive->AddFileToCustomBatchList(clean, target + name, batch);
    }
    Thread->DoOverwrite = Thread->OverwriteWithoutAsking;
    int dropped = 0;
    for (size_t k = batch.size(); k-- > count;) {
        T7zBatchItem *item = batch[k].get();
        if (!item)
            continue;
        if (item->IsFolder) {
            if (recordOf(item->PackedPath)) {
                if (CreateFolder) {
                    Thread->dmAnyMessage = qbText(QStringLiteral("QBOpsTrdConfirmDirExists"));
                    Thread->DisplayMessage(msgSimpleMessageOK, item->PackedPath, QString());
                }
                batch.erase(batch.begin() + qsizetype(k));
                ++dropped;
            }
            continue;
        }
        bool examine = true;
        bool cancelled = false;
        while (examine) {
            examine = false;
            const TFSItem *existing = recordOf(item->PackedPath);
            if (!existing || existing->IsFolder)
                break;
            if (Thread->ActOnExistingDestination != nonwinfs::aqSilent) {
                switch (Thread->DisplayMessage(msgExistingDestination, item->FileName, QString())) {
                case dmmrCancel:
                    Thread->TerminateThread();
                    cancelled = true;
                    break;
                case dmmrYes:
                    Thread->DoOverwrite = true;
                    break;
                case dmmrNo:
                    Thread->DoOverwrite = false;
                    break;
                case dmmrYesToAll:
                    Thread->DoOverwrite = true;
                    Thread->ActOnExistingDestination = nonwinfs::aqSilent;
                    break;
                case dmmrNoToAll:
                    Thread->DoOverwrite = false;
                    Thread->ActOnExistingDestination = nonwinfs::aqSilent;
                    break;
                case dmmrRename: {
                    const QString chosen =
                        Thread->dmRenameTarget.mid(Thread->dmRenameTarget.lastIndexOf(u'/') + 1);
                    const qsizetype slash = item->PackedPath.lastIndexOf(u'/');
                    item->PackedPath = item->PackedPath.left(slash + 1) + chosen;
                    examine = !chosen.isEmpty();
                    continue;
                }
                default:
                    Thread->DoOverwrite = false;
                    break;
                }
            }
            if (cancelled)
                break;
            const int slot = engineIndexOf(existing);
            if (Thread->DoOverwrite && slot >= 0 && std::uint32_t(slot) < count) {
                // The entry packed again (an inner archive written back) is still its owner's.
                if (Thread->RepacksEntries)
                    keepOwnerOf(*item, *InArchive, std::uint32_t(slot));
                batch[size_t(slot)] = std::move(batch[k]);
            } else {
                ++dropped;
            }
            batch.erase(batch.begin() + qsizetype(k));
        }
        if (cancelled)
            break;
    }
    if (Thread->cancelled() || (dropped >= int(Src.size()) && batch.size() == count)) {
        OutArchive.reset();
        return;
    }
    bool onlyOne = false;
    if (!(FNonFSCaps & 4)) {
        const T7zBatchItem *first = batch.empty() ? nullptr : batch.front().get();
        onlyOne = CreateFolder || batch.size() >= 2 || (first && first->IsFolder);
    }
    if (onlyOne) {
        OutArchive.reset();
        // Told once, in its box, with the archive as the pane shows it; the end names the items
        // it could not take without saying why again.
        for (const QString &source : Src)
            Thread->noteNotDone(source, QString());
        Thread->DisplayMessageDirect(TBtnTypes{btOK}, dtError,
                                     qbText(QStringLiteral("QBErrArcOnlyOneFile")) + QStringLiteral("\r\n") +
                                         (ShownName.isEmpty() ? FLongNonFSPath : ShownName),
                                     QString(), QString());
        Thread->control()->noteProblem(QString());
        Thread->LastOperOnError = true;
        return;
    }
    qint64 items = filesOfBatch(batch);
    if (items == 0) // folders only
        for (const auto &item : batch)
            items += item && !(item->Modifications & T7zBatchItem::KeepsOldEntry) ? 1 : 0;
    runUpdate(Thread, UpdateKind::Add, batch, std::uint32_t(batch.size()), items);
}

void TArcSevenZipNonWinFS::DoDeleteItems(TTrdNonFS *Thread, const QStringList &Src)
{
    if (Src.isEmpty()) {
        Thread->LastOperOnError = true;
        return;
    }
    ChangeTurn turn(this, Thread);
    if (!turn.held()) {
        Thread->LastOperOnError = true;
        if (!turn.error().isEmpty())
            throw E7zError(turn.error());
        return;
    }
    reopenForUpdate(Thread);
    const std::uint32_t count = InArchive->GetNumberOfItems();
    std::set<std::uint32_t> doomed;
    for (const QString &path : Src) {
        const QList<TFSItem *> same = recordsOf(path);
        bool folder = false;
        for (const TFSItem *record : same) {
            if (const int e = engineIndexOf(record); e >= 0)
                doomed.insert(std::uint32_t(e));
            folder = folder || record->IsFolder;
        }
        if (folder) {
            const QString prefix = path + u'/';
            for (const TFSItem *r : FullArcQBNonWinFSList)
                if (const int e = engineIndexOf(r); e >= 0 && r->FullPath().startsWith(prefix))
                    doomed.insert(std::uint32_t(e));
        }
    }
    if (doomed.empty()) {
        OutArchive.reset();
        Thread->LastOperOnError = true;
        return;
    }
    TBatchList batch;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (doomed.count(k))
            continue;
        auto keep = std::make_unique<T7zBatchItem>();
        keep->Modifications = T7zBatchItem::KeepsOldEntry;
        keep->IndexBeforeDelete = k;
        batch.push_back(std::move(keep));
    }
    runUpdate(Thread, UpdateKind::Delete, batch, std::uint32_t(batch.size()), qint64(doomed.size()));
}

} // namespace qb
