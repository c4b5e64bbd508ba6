// SPDX-License-Identifier: GPL-3.0-or-later
// The 7-Zip archive back-end: starting operations, and extraction beneath the destination (see
// uNonWinFS.h; opening and listing in uNonWinFSSevenZipList.cpp, creation in
// uNonWinFSSevenZipCreate.cpp, changes in uNonWinFSUpdate.cpp).
#include "models/uNonWinFS.h"
#include "models/uNonWinFSSevenZipList.h"

#include "common/OffGuiCall.h"
#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "platform/ContainedFolder.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FindEntries.h"
#include "platform/LargeBuffers.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qb
{

using namespace sevenzip;
using sevenzip::abi::ComPtr;

namespace
{

const CatalogueTexts uNonWinFSSevenZipTexts{
    {"QBArcErrOpenArc", "Cannot open the archive"},
    {"QBArcErrChangedOnDisk",
     "The archive %s changed on disk since it was read: nothing was written into it.\r\n"
     "It is shown again as it is now; the change can be made again there."},
    {"QBArcErrUnsuppMethod", "Unsupported compression method"},
    {"QBArcErrCmdFTP", "The FTP command failed"},
    {"QBUnexpectedError", "Unexpected error"},
    {"QBOpsTrdErrTermination", "The operation is terminated."},
    {"QBOpsTrdExtract", "Extraction"},
    {"QBOpsTrdArchive", "Archiving"},
    {"QBOpsTrdRename", "Renaming"},
    {"QBOpsTrdKill", "Delete permanently"},
    {"QBOpsTrdCreateDir", "Folder creation"},
    {"QBErrFileNotFound", "File not found"},
    {"QBOpsTrdErrCreateFileCollision", "A folder already exists with the name\r\n%s"},
    {"QBOpsTrdErrOverwrite", "A problem occured during the overwriting of\r\n%s"},
    {"QBOpsTrdConfirmDirExists", "The folder already exists"},
    {"QBErrArcOnlyOneFile", "The format of the destination archive can only contain one single file."},
    {"QBArcPlugInUsed", "Plugin used: %s"},
    {"QBArcStatsNbrFolders", "Number of folders: %s"},
    {"QBArcStatsNbrFiles", "Number of files: %s"},
    {"QBArcStatsUnpackSize", "Unpacked size: %s"},
    {"QBArcStatsPackedSize", "Packed size: %s"},
    {"QBArcErrRefusedLink", "Not created: the link's target leads outside the destination"},
    {"QBArcErrData", "Data error"},
    {"QBArcErrDataPassword", "Data error in an encrypted file: wrong password?"},
    {"QBArcErrCrc", "CRC failed"},
    {"QBArcErrCrcPassword", "CRC failed in an encrypted file: wrong password?"},
    {"QBArcErrUnavailable", "Unavailable data"},
    {"QBArcErrUnexpectedEnd", "Unexpected end of data"},
    {"QBArcErrDataAfterEnd", "There are some data after the end of the payload data"},
    {"QBArcErrIsNotArchive", "Is not an archive"},
    {"QBArcErrHeaders", "Headers error"},
    {"QBArcErrWrongPassword", "Wrong password"},
    {"QBArcErrRefusedPath", "Not written: its path leads outside the destination"},
    {"QBArcErrSameNameWritten",
     "Not written: another entry of the archive bears the same name and was written there by this extraction"},
    {"QBArcErrRefusedHardLink", "Not created: the file it links to was not extracted"},
    {"QBArcErrNoSfxModule", "The self-extracting module %s is missing."},
    {"QBArcErrEncryptedHeaders", "Headers error in an encrypted archive: wrong password?"},
    {"QBArcErrUnavailableStart", "Unavailable start of archive"},
    {"QBArcErrUnconfirmedStart", "Unconfirmed start of archive"},
    {"QBArcErrUnexpectedEndArc", "Unexpected end of archive"},
    {"QBArcErrDataAfterEndArc", "There are data after the end of archive"},
    {"QBArcErrUnsuppFeature", "Unsupported feature"},
    {"QBArcErrSpecialEntry", "Not extracted: a device, FIFO or socket entry"},
    {"QBArcErrBelowFile",
     "Not extracted: a file or link of the archive bears the name of a folder on its path"},
    {"QBArcWarnDamaged", "The archive %s is damaged: what it lists may be incomplete or wrong."},
    {"QBArcWarnDoubtful", "The archive %s is not as its format says:"},
    {"QBArcWarnNotShown", "Entries that cannot be shown here and are not extracted: %s"},
    {"QBArcErrDamagedEnd", "The archive is damaged: see the log."},
    {"QBArcErrRefusedCount", "Items not extracted: %s (see the log)."},
    {"QBArcWarnEnd", "Everything was extracted, but the archive is not as its format says: see the log."},
    {"QBArcErrMissingVolume", "Missing volume: %s"},
    {"QBArcUnnamedEntry", "Entry %s of the archive"},
    {"QBArcErrUnnamedEntry", "Not extracted: it has no name"},
    {"QBArcWarnEngineGaps", "What the archive engine does not read of %s:"},
    {"QBArcErrMemberNotRead", "Not read by the archive engine: neither listed nor extracted"},
    {"QBArcErrRockRidgeNotRead",
     "Its Unix links and modes (Rock Ridge) are not read: the links are missing and the modes are not restored"},
    {"QBArcErrNotInJoliet",
     "Not in the image's Joliet tree, which the archive engine reads: neither listed nor extracted"},
    {"QBArcErrJolietName",
     "Named otherwise in the image's Joliet tree, which the archive engine reads: listed and extracted as %s"},
    {"QBArcWarnGapsEnd", "What the archive engine reads was extracted, but not all that the archive holds: see the log."},
    {"QBArcWarnNotFileNames",
     "Names that hold a \"\\\" or a control character once read in the archive's code page, which no name "
     "on the system that made it holds (they were likely written in another code page: the options "
     "can read zip names in the system's locale), shown and extracted as read: %s"},
    {"QBArcWarnUndecodedNames",
     "Names that are not text in the archive's character set, shown and extracted as their bytes: %s"},
    {"QBArcErrNoRoomToExtract",
     "There is not enough free space to extract %1 into %2: the extraction was stopped, and the file it "
     "was writing removed."},
    {"QBArcErrNotKept", "%1 was extracted without %2"},
    {"QBArcNotKeptMore", "and %1 other item(s) without all of theirs"},
    {"QBArcErrWriteEntry", "Cannot write %1\r\n(%2 of the archive %3, extracted into %4)"},
    {"QBArcNoRoomNeeds", "It needs %1 there; %2 were written before it stopped, and %3 were left free."},
    {"QBArcNoRoomWritten",
     "%1 were written before it stopped, and %2 were left free (the archive does not tell all it holds)."},
};

abi::HRESULT errnoResult(int err)
{
    return abi::HRESULT(std::int32_t(0x80070000u | quint32(err & 0xFFFF)));
}

QString errnoMessage(int err)
{
    return SystemMessage(std::int32_t(errnoResult(err)));
}

// Whether the format's Unix mode is a word that writers may leave without any permission bit (a
// zip entry that Python's writestr made, a RAR entry of a packer that fills no mode): such a
// word tells no mode. A tar's or cpio's mode is always written, its 0000 as meant.
bool unixModeMayBeUnfilled(TArchiveType format)
{
    return format == atZip || format == atRar || format == atRar5 || format == at7z;
}

// Permission bits an extracted file or folder gets: the stored Unix mode, else read-only from the
// Windows bit; never set-user-ID, set-group-ID or sticky (the owner is not the archive's), never
// more than the user's mask lets through.
quint32 modeOfAttributes(quint32 attributes, TArchiveType format, bool folder = false)
{
    quint32 mode = folder ? 0777 : 0666;
    const bool unixMode = (attributes & findentries::UnixModeExtension)
                          && (((attributes >> 16) & 0777) != 0 || !unixModeMayBeUnfilled(format));
    if (unixMode) {
        mode = (attributes >> 16) & 0777;
        // A folder by its name alone, whose word says no folder (Python's zip module writes a
        // file's 0600 there): its owner and the others keep the right to enter it, as bsdtar
        // gives it.
        if (folder && !S_ISDIR(attributes >> 16))
            mode |= 0111;
    } else if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= 0555;
    return mode & ~contained::creationMask();
}

// Whether the entry's stored access list was written and kept (it then sets the mode itself).
bool accessListKept(const tarheader::EntryAttributes &stored, const fileprim::AttributesNotKept &notKept)
{
    return stored.attributes.hasAccessList()
           && !notKept.names.contains(QByteArray(fileprim::ExtendedAttributes::AccessList));
}

// An entry's modification time in Unix ms (before 1970 too), or none.
qint64 entryTimeMs(const FILETIME &time)
{
    return time.isSet() ? fileTimeToUnixMs(time) : contained::NoTime;
}

// What the user is told when the volume written into has no more room: the archive, the folder,
// what it needs where the listing tells more than was written, what was written and left free,
// and the system's reason.
QString noRoomText(const fileprim::RoomWatch &watch, const QString &archive, const QString &folder, qint64 listed)
{
    const QLocale locale;
    const auto size = [&locale](qint64 bytes) {
        return bytes < 0 ? QStringLiteral("?") : locale.formattedDataSize(bytes);
    };
    const qint64 written = watch.taken();
    const QString amounts =
        listed > written
            ? qbText(QStringLiteral("QBArcNoRoomNeeds")).arg(size(listed), size(written), size(watch.freeWhenStopped()))
            : qbText(QStringLiteral("QBArcNoRoomWritten")).arg(size(written), size(watch.freeWhenStopped()));
    return qbText(QStringLiteral("QBArcErrNoRoomToExtract")).arg(archive, folder) + QStringLiteral("\r\n") +
           amounts + QStringLiteral("\r\n") + errnoMessage(watch.error());
}

// The access lists and user attributes of a tar entry's extended header, which the engine hands
// on as the entry's comment.
tarheader::EntryAttributes attributesOfTarComment(I7zInArchive &archive, std::uint32_t index)
{
    QString comment;
    try {
        comment = archive.GetItemProp(index, prop::Comment).text();
        if (!comment.contains(QLatin1String("SCHILY."))
            || !archive.GetItemProp(index, prop::Characts).text().split(u' ').contains(QLatin1String("PAX")))
            return {};
    } catch (const E7zError &) {
        return {};
    }
    return tarheader::entryAttributes(tarheader::commentRecords(comment));
}

// A folder entry "." (or "./."): the destination itself, which exists already.
bool namesDestinationItself(const QString &rel)
{
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    return std::all_of(parts.cbegin(), parts.cend(), [](const QString &p) { return p == QLatin1String("."); });
}

} // namespace

// The item being extracted, named (or made a link) only when the engine reports it whole.
struct TArcSevenZipNonWinFS::Pending {
    std::shared_ptr<contained::PartFile> part;
    std::shared_ptr<TPartFileStream> written; // what the engine writes into `part`
    tarheader::EntryAttributes attributes;     // a tar entry's access lists and user attributes
    std::shared_ptr<TMemoryStream> link;
    const TFSItem *record = nullptr;
    QString rel;
    QString shownName;
    bool replace = false;
    QString hardLinkTo; // a hard link: the path of the file it links to, below the destination
    std::shared_ptr<contained::ContainedFolder> otherFolder; // a target chosen with Rename
};

struct TArcSevenZipNonWinFS::LaterLink {
    QString rel;
    QByteArray target;  // a symbolic link's target
    QString hardLinkTo; // or the file a hard link names
    QString item;
    bool replace = false;
    std::shared_ptr<contained::ContainedFolder> otherFolder;
    qint64 mtimeMs = contained::NoTime; // a symbolic link's own time
};

TArcSevenZipNonWinFS::TArcSevenZipNonWinFS()
{
    FNonWinFSType = nwtARCQBX;
    FRefreshNeedsReopening = true;
}

TArcSevenZipNonWinFS::~TArcSevenZipNonWinFS()
{
    m_pending.reset();
    InArchive.reset();
    OutArchive.reset();
}

std::unique_ptr<TBaseNonWinFS> TArcSevenZipNonWinFS::createSibling() const
{
    return std::make_unique<TArcSevenZipNonWinFS>();
}

std::function<void(TTrdNonFS *, const std::function<bool()> &)> &TArcSevenZipNonWinFS::foregroundWait()
{
    // One modal wait, ended by the thread's end handler; the main windows take no input meanwhile.
    static std::function<void(TTrdNonFS *, const std::function<bool()> &)> wait =
        [](TTrdNonFS *thread, const std::function<bool()> &done) {
            if (done())
                return;
            QEventLoop loop;
            QObject::connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, &loop, &QEventLoop::quit);
            TInputPause pause(
                [](const QWidget *w) { return qobject_cast<const TfrmFileOpProgr *>(w) != nullptr; });
            loop.exec();
        };
    return wait;
}


namespace
{

// How long the engine's reading of a listed archive is kept before it is freed: the listing is
// shown by then.
constexpr int ListingShownMs = 1000;

void closeInBackground(std::shared_ptr<I7zInArchive> archive)
{
    releaseInBackground([archive = std::move(archive)](const std::atomic<bool> &) { archive->Close(); });
}

} // namespace

void TArcSevenZipNonWinFS::CloseNonWinFS()
{
    if (!InArchive)
        return;
    // The files close now. What the engine read (a zip's entries, an allocation or more each) is
    // freed beside the window once the listing is shown: freed meanwhile, it would take the heap
    // from the listing, which allocates on.
    InArchive->CloseFiles();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        closeInBackground(std::move(InArchive));
        return;
    }
    // Held by the timer alone: left to the system when the program ends first.
    auto *held = new std::shared_ptr<I7zInArchive>(std::move(InArchive));
    QTimer::singleShot(ListingShownMs, app, [held] {
        closeInBackground(std::move(*held));
        delete held;
    });
}

// ---------------------------------------------------------------------------------------------
// Starting operations.

bool TArcSevenZipNonWinFS::startThread(TTrdNonFS *thread, bool background)
{
    // The outcome is kept apart from this back-end: the operation's end may refresh the pane,
    // which replaces the back-end before the wait below returns.
    auto end = std::make_shared<TThreadOutcome>();
    auto alive = std::weak_ptr<bool>(m_alive);
    QObject::connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, thread,
                     [this, alive, end](TThreadWithDesktopAlert *t) {
                         auto *ended = static_cast<TTrdNonFS *>(t);
                         end->Failed = ended->LastOperOnError;
                         end->Done = true;
                         if (alive.lock())
                             OperationThreadTerminated(ended);
                     });
    ThreadRunningCount += 1;
    thread->Resume();
    if (background)
        return true;
    foregroundWait()(thread, [end] { return end->Done; });
    return !end->Failed;
}

namespace
{

// The operation thread's own back-end, opened on the same archive (an error passes to the caller).
std::unique_ptr<TArcSevenZipNonWinFS> openSibling(const QString &path, const QString &password,
                                                  const QString &folder, bool moveToFolder)
{
    auto fs = std::make_unique<TArcSevenZipNonWinFS>();
    fs->Password = password;
    fs->OpenNonWinFS(path);
    if (moveToFolder)
        fs->SetPath(folder);
    return fs;
}

// An entry the archive stores with holes (a tar's sparse member): fewer bytes stored than it
// holds, and the engine says so.
bool isSparseEntry(I7zInArchive &archive, std::uint32_t index, const TFSItemEntryFields &entry)
{
    if (entry.PackSize <= 0 || entry.PackSize >= entry.UnpSize)
        return false;
    try {
        const QStringList traits =
            archive.GetItemProp(index, prop::Characts).text().split(u' ', Qt::SkipEmptyParts);
        return traits.contains(QStringLiteral("SPARSE"), Qt::CaseInsensitive);
    } catch (const E7zError &) {
        return false; // written whole, as any entry
    }
}

} // namespace

bool TArcSevenZipNonWinFS::GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                                    const QString &dstFullPath, const QString &NonFSRootDir, const QString &,
                                    std::function<void()> ActionToEnd, bool BackGround,
                                    bool NoConfirmCollision)
{
    auto backend = openSibling(FLongNonFSPath, Password, FPath, false);
    backend->ShownName = ShownName;
    auto *t = NewExtractionThread(std::move(backend), srcFullPaths, ContainerPath, dstFullPath, NonFSRootDir,
                                  std::move(ActionToEnd), BackGround, NoConfirmCollision);
    return startThread(t, BackGround);
}

bool TArcSevenZipNonWinFS::PutFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                                    const QString &dstFullPath, const QString &,
                                    std::function<void()> ActionToEnd, bool BackGround)
{
    auto backend = openSibling(FLongNonFSPath, Password, FPath, true);
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = BackGround;
    t->Operation = opAddToExisting;
    t->setOperationTitle(QStringLiteral("QBOpsTrdArchive"));
    t->NonWinFSObject = std::move(backend);
    t->aSrcFullPath = srcFullPaths;
    t->aSrcGiven = true;
    t->aContainerPath = ContainerPath;
    t->adstFullPath = dstFullPath.startsWith(u'/') ? ResolveDotsInPath(dstFullPath) : dstFullPath;
    t->aNonFSRootDir = FPath;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    return startThread(t, BackGround);
}

bool TArcSevenZipNonWinFS::ReplaceEntry(const QString &File, const QString &Folder,
                                        const QByteArray &RequiredIdentity)
{
    auto backend = openSibling(FLongNonFSPath, Password, FPath, true);
    backend->m_requiredIdentity = RequiredIdentity;
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = false;
    t->Operation = opAddToExisting;
    t->setOperationTitle(QStringLiteral("QBOpsTrdArchive"));
    t->NonWinFSObject = std::move(backend);
    t->aSrcFullPath = QStringList{File};
    t->aSrcGiven = true;
    t->aContainerPath = FLongNonFSPath;
    t->adstFullPath = Folder.isEmpty() ? FLongNonFSPath : FLongNonFSPath + u'/' + Folder;
    t->aNonFSRootDir = FPath;
    t->ActOnExistingDestination = nonwinfs::aqSilent;
    t->OverwriteWithoutAsking = true;
    t->RepacksEntries = true;
    return startThread(t, false);
}

bool TArcSevenZipNonWinFS::IsSingleStream() const
{
    switch (FArcType) {
    case atGz:
    case atBz2:
    case atXz:
    case atZ:
    case atLzma:
    case atLzma86:
    case atZstd:
        return true;
    default:
        return false;
    }
}

bool TArcSevenZipNonWinFS::RenameItem(PArcQBItem Item, const QString &NewFullPath,
                                      std::function<void()> ActionToEnd, bool)
{
    auto backend = openSibling(FLongNonFSPath, Password, FPath, true);
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = false;
    t->Operation = opRenameItems;
    t->setOperationTitle(QStringLiteral("QBOpsTrdRename"));
    t->NonWinFSObject = std::move(backend);
    t->aSrcFullPath = QStringList{Item ? Item->FullPath() : QString()};
    t->aSrcGiven = true;
    t->aContainerPath = CurrentFileDealingWith;
    t->adstFullPath = NewFullPath;
    t->aNonFSRootDir = FPath;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    return startThread(t, false);
}

bool TArcSevenZipNonWinFS::DeleteItems(const QList<PArcQBItem> &srcArcItem, const QString &,
                                       std::function<void()>, bool)
{
    auto backend = openSibling(FLongNonFSPath, Password, FPath, true);
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = false;
    t->Operation = opDeleteItems;
    t->setOperationTitle(QStringLiteral("QBOpsTrdKill"));
    t->NonWinFSObject = std::move(backend);
    for (const PArcQBItem item : srcArcItem)
        t->aSrcFullPath << item->FullPath();
    t->aSrcGiven = true;
    t->aContainerPath = CurrentFileDealingWith;
    t->aNonFSRootDir = FPath;
    return startThread(t, false);
}

bool TArcSevenZipNonWinFS::CreateDir(const QString &NewDirName, std::function<void()> ActionToEnd,
                                     bool BackGround)
{
    auto backend = openSibling(FLongNonFSPath, Password, FPath, false);
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = BackGround;
    t->Operation = opCreateDir;
    t->setOperationTitle(QStringLiteral("QBOpsTrdCreateDir"));
    t->NonWinFSObject = std::move(backend);
    t->aSrcFullPath = QStringList{NewDirName};
    t->aSrcGiven = true;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    return startThread(t, BackGround);
}

void TArcSevenZipNonWinFS::OperationThreadTerminated(TTrdNonFS *Thread)
{
    TArcBaseNonWinFS::OperationThreadTerminated(Thread);
    ThreadRunningCount -= 1;
}

// ---------------------------------------------------------------------------------------------
// Callbacks of the engine.

abi::HRESULT TArcSevenZipNonWinFS::AskPasswordCallback(TTrdNonFS *thread, QString &password)
{
    if (!thread) {
        QString typed = Password;
        if (!TTrdNonFS::promptPassword(FLongNonFSPath, typed))
            return abi::E_ABORT;
        Password = typed;
        password = typed;
        return abi::S_OK;
    }
    if (thread->AskForPassword()) {
        password = thread->FPassWord;
        Password = thread->FPassWord;
        return abi::S_OK;
    }
    thread->TerminateThread();
    return abi::S_FALSE;
}

void TArcSevenZipNonWinFS::refuse(TTrdNonFS *thread, const QString &item, const QString &why)
{
    thread->dmLog +=
        (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + item + QStringLiteral(" - ") + why;
    m_refusedCount += 1;
    thread->noteNotDone(item, why);
}

abi::HRESULT TArcSevenZipNonWinFS::ReportArchiveProgress(TTrdNonFS *thread, bool total, qint64 value)
{
    if (!total && value < 0) {
        // The engine's result of one entry, plus one.
        const qint64 c = -value;
        // A hard link takes nothing from its own data, which some formats do not keep (and the
        // engine then calls that a data error): the link is made all the same.
        if (m_pending && !m_pending->hardLinkTo.isEmpty()) {
            finishItem(thread, true);
            return abi::S_OK;
        }
        // GNU cpio sums no link's target in its "crc" form: the target stands, as other readers
        // take it.
        if (c == 4 && m_pending && m_pending->link && FArcType == atCpio) {
            finishItem(thread, true);
            return abi::S_OK;
        }
        const TFSItem *record = m_pending ? m_pending->record : nullptr;
        // The entry, where the engine is writing one; else any entry of the archive (a solid block
        // that fails before its first file).
        auto isEncrypted = [](const TFSItem *r) {
            return r->EntryOrNone().Method.contains(QLatin1String("AES")) || r->EntryOrNone().Method.contains(QLatin1String("ZipCrypto"));
        };
        const bool encrypted = record ? isEncrypted(record)
                                      : std::any_of(FullArcQBNonWinFSList.cbegin(),
                                                    FullArcQBNonWinFSList.cend(), isEncrypted);
        QString text;
        switch (c) {
        case 1:
            break;
        case 2:
            text = qbText(QStringLiteral("QBArcErrUnsuppMethod"));
            break;
        case 3:
            text = qbText(encrypted ? QStringLiteral("QBArcErrDataPassword") : QStringLiteral("QBArcErrData"));
            break;
        case 4:
            text = qbText(encrypted ? QStringLiteral("QBArcErrCrcPassword") : QStringLiteral("QBArcErrCrc"));
            break;
        case 5:
            text = qbText(QStringLiteral("QBArcErrUnavailable"));
            break;
        case 6:
            text = qbText(QStringLiteral("QBArcErrUnexpectedEnd"));
            break;
        case 7:
            // The entry's data came out whole; what follows its end in the archive is told (a
            // compressed tar followed by junk, as some downloads end).
            text = qbText(QStringLiteral("QBArcErrDataAfterEnd"));
            break;
        case 8:
            text = qbText(QStringLiteral("QBArcErrIsNotArchive"));
            break;
        case 9:
            text = qbText(QStringLiteral("QBArcErrHeaders"));
            break;
        case 10:
            text = qbText(QStringLiteral("QBArcErrWrongPassword"));
            break;
        default:
            text = qbText(QStringLiteral("QBUnexpectedError"));
            break;
        }
        finishItem(thread, c == 1 || c == 7);
        if (c == 7) {
            const QString item = record ? record->FullPath() : thread->CurFilenameFrom;
            thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) +
                             (item.isEmpty() ? FLongNonFSPath : item) + QStringLiteral(" - ") + text;
            m_itemWarned = true;
            return abi::S_OK;
        }
        // The entry is left out and the others go on, as the engine's own command does; the
        // operation then ends in error with the first entry's reason and every entry in the log.
        if (!text.isEmpty()) {
            const QString item = record ? record->FullPath() : thread->CurFilenameFrom;
            if (FLastErrorMsg.isEmpty())
                FLastErrorMsg = item.isEmpty() ? text : text + QStringLiteral("\r\n") + item;
            thread->LastOperOnError = true;
            thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) +
                             (item.isEmpty() ? FLongNonFSPath : item) + QStringLiteral(" - ") + text;
        }
        return abi::S_OK;
    }
    // A pause, and the abort question, hold the engine here: nothing more is read or written
    // until the user resumes or decides.
    thread->control()->waitWhilePaused();
    if (thread->cancelled())
        return abi::S_FALSE;
    if (total) {
        thread->EngineVolTotal = value;
        if (!thread->VolTotalFromItems)
            thread->VolTotalToDo = value;
        FArcTickLastUpdate = 0;
    } else if (value != 0) {
        // The engine counts in its own units (a whole solid block, the entries it copies over):
        // its progress is shown in the bytes of the items themselves where they are known.
        if (thread->VolTotalFromItems && thread->EngineVolTotal > 0)
            thread->VolTotalDone = std::min(thread->VolTotalToDo,
                                            qint64(double(value) * double(thread->VolTotalToDo) /
                                                   double(thread->EngineVolTotal)));
        else
            thread->VolTotalDone = value;
        thread->CurFileVolDone += value - FLastFilePosTaken;
        FLastFilePosTaken = value;
    }
    thread->UpdateProgress();
    return abi::S_OK;
}

void TArcSevenZipNonWinFS::finishItem(TTrdNonFS *thread, bool whole)
{
    if (!m_pending)
        return;
    std::unique_ptr<Pending> p = std::move(m_pending);
    if (!whole)
        return; // the part file goes with it: an old file stays as it was
    if (p->link && !p->hardLinkTo.isEmpty()) {
        // Made at once where its file is there: it keeps the content that file has at this point
        // of the archive, whatever a later entry of the same name brings.
        if (!p->otherFolder && m_extractedFiles.contains(p->hardLinkTo))
            makeHardLink(thread, p->rel, p->hardLinkTo, p->replace, p->record->FullPath());
        else
            m_laterLinks.push_back({p->rel, {}, p->hardLinkTo, p->record->FullPath(), p->replace, p->otherFolder,
                                    contained::NoTime});
        return;
    }
    if (p->link) {
        const LinkTarget link = linkTargetOf(p->record, p->link->data());
        if (link.link && link.target.isEmpty()) {
            refuse(thread, p->record->FullPath(), qbText(QStringLiteral("QBArcErrLinkNoTarget")));
            return;
        }
        if (link.link) {
            m_laterLinks.push_back({p->rel, link.target, {}, p->record->FullPath(), p->replace, p->otherFolder,
                                    entryTimeMs(p->record->EntryTime())});
            return;
        }
        // The data held for a reparse point are the file's own: it is written as any file.
        if (!writeHeldData(thread, *p))
            return;
    }
    // With a volume missing, the engine may call an entry whole that was cut where the volume
    // is missing: one shorter or longer than its listing says is not named.
    if (!m_missingVolumes.isEmpty() && p->part->written() != p->record->UnpackedSize()) {
        QStringList why;
        for (const QString &volume : std::as_const(m_missingVolumes))
            why << sevenZipWithArg(QStringLiteral("QBArcErrMissingVolume"), volume);
        refuse(thread, p->record->FullPath(), why.join(QStringLiteral(", ")));
        return;
    }
    contained::ContainedFolder *folder = p->otherFolder ? p->otherFolder.get() : m_destination.get();
    if (FArcType == atIso && !unpackZisofs(thread, p->record, folder, p->rel, p->part))
        return;
    if (const auto s = m_sparseMaps.constFind(p->record);
        s != m_sparseMaps.cend() && !expandSparse(thread, p->record, folder, p->rel, p->part, *s))
        return;
    const qint64 mtime = entryTimeMs(p->record->EntryTime());
    // An access list kept gives the file its mode itself: its mask stands as stored (the user's
    // mask would narrow it, and the named users and groups with it). Where the list was not
    // taken, the mode grants no more than the list did.
    const quint32 storedMode = modeOfAttributes(p->record->FileData.dwFileAttributes, FArcType);
    quint32 mode = storedMode;
    fileprim::AttributesNotKept notKept;
    const auto carryAttributes = [&] {
        if (p->attributes.isEmpty())
            return;
        notKept = p->attributes.writeTo(p->part->fd());
        mode = accessListKept(p->attributes, notKept) ? p->part->permissions()
                                                      : p->attributes.modeWhereNotKept(storedMode, notKept);
    };
    carryAttributes();
    int err = p->part->commit(p->replace, mode, mtime);
    if (err == EEXIST && !p->replace) {
        // Another program gave the name to a file while the entry was written: the user is asked
        // now, and the entry's data go where the answer says.
        const ExistingAnswer answer = askAboutExisting(thread, *p);
        if (answer == ExistingAnswer::Skip)
            return;
        if (answer == ExistingAnswer::WriteElsewhere) {
            if (!moveDataTo(thread, *p))
                return;
            carryAttributes(); // onto the file the data moved to
        }
        err = p->part->commit(p->replace, mode, mtime);
    }
    if (!err)
        noteNotKept(thread, QDir::cleanPath(FDstExtractDirectory + p->rel), notKept);
    if (err == ELOOP || err == EXDEV) {
        refuse(thread, p->record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
        return;
    }
    if (err) {
        refuse(thread, p->record->FullPath(), errnoMessage(err));
        return;
    }
    if (!p->otherFolder)
        m_extractedFiles.insert(p->rel);
    thread->NbFilesDone += 1;
}

bool TArcSevenZipNonWinFS::takesEarlierMembersPlace(const QString &rel, bool &replace)
{
    if (m_extractedFiles.contains(rel)) {
        replace = true;
        return true;
    }
    // An earlier link member of the name, not made yet: this member comes out instead, where the
    // link was to come out (over what stood there, as the user answered for the link).
    const auto link = std::find_if(m_laterLinks.begin(), m_laterLinks.end(),
                                   [&rel](const LaterLink &l) { return !l.otherFolder && l.rel == rel; });
    if (link == m_laterLinks.end())
        return false;
    replace = link->replace;
    m_laterLinks.erase(link);
    return true;
}

bool TArcSevenZipNonWinFS::passesThroughALinkEntry(const QString &rel) const
{
    const QByteArray key = contained::entryKey(rel);
    for (qsizetype at = key.indexOf('/'); at > 0; at = key.indexOf('/', at + 1))
        if (m_linkEntries.contains(key.left(at)))
            return true;
    return false;
}

void TArcSevenZipNonWinFS::makeLaterLinks(TTrdNonFS *thread)
{
    QSet<QByteArray> linksToBe;
    for (const LaterLink &l : m_laterLinks)
        if (!l.otherFolder && l.hardLinkTo.isEmpty())
            linksToBe.insert(contained::entryKey(l.rel));
    for (const LaterLink &l : m_laterLinks) {
        contained::ContainedFolder *folder = l.otherFolder ? l.otherFolder.get() : m_destination.get();
        int err = 0;
        if (!l.hardLinkTo.isEmpty()) {
            if (l.otherFolder || !m_extractedFiles.contains(l.hardLinkTo))
                refuse(thread, l.item, qbText(QStringLiteral("QBArcErrRefusedHardLink")));
            else
                makeHardLink(thread, l.rel, l.hardLinkTo, l.replace, l.item);
            continue;
        } else {
            err = folder->makeLink(l.rel, l.target, l.replace, l.otherFolder ? QSet<QByteArray>() : linksToBe,
                                   l.mtimeMs);
            if (err == EXDEV) {
                refuse(thread, l.item, qbText(QStringLiteral("QBArcErrRefusedLink")));
                continue;
            }
        }
        if (err == ELOOP || err == EXDEV)
            refuse(thread, l.item, qbText(QStringLiteral("QBArcErrRefusedPath")));
        else if (err)
            refuse(thread, l.item, errnoMessage(err));
        else
            thread->NbFilesDone += 1;
    }
    m_laterLinks.clear();
}

bool TArcSevenZipNonWinFS::writeHeldData(TTrdNonFS *thread, Pending &p)
{
    contained::ContainedFolder *folder = p.otherFolder ? p.otherFolder.get() : m_destination.get();
    int err = 0;
    std::shared_ptr<contained::PartFile> part = folder->createPart(p.rel, err);
    const QByteArray data = p.link->data();
    if (part)
        err = part->write(data.constData(), data.size());
    if (err == ELOOP || err == EXDEV)
        refuse(thread, p.record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
    else if (err)
        refuse(thread, p.record->FullPath(), errnoMessage(err));
    if (err)
        return false;
    p.part = std::move(part);
    return true;
}

bool TArcSevenZipNonWinFS::moveDataTo(TTrdNonFS *thread, Pending &p)
{
    int err = 0;
    std::shared_ptr<contained::PartFile> part = p.otherFolder->createPart(p.rel, err);
    if (part)
        err = p.part->copyDataTo(*part);
    if (err == ELOOP || err == EXDEV)
        refuse(thread, p.shownName, qbText(QStringLiteral("QBArcErrRefusedPath")));
    else if (err)
        refuse(thread, p.shownName, errnoMessage(err));
    if (err)
        return false;
    p.part = std::move(part);
    return true;
}

void TArcSevenZipNonWinFS::makeHardLink(TTrdNonFS *thread, const QString &rel, const QString &to, bool replace,
                                        const QString &item)
{
    const int err = m_destination->makeHardLink(rel, to, replace);
    if (err == ELOOP || err == EXDEV)
        refuse(thread, item, qbText(QStringLiteral("QBArcErrRefusedPath")));
    else if (err)
        refuse(thread, item, errnoMessage(err));
    if (err)
        return;
    m_extractedFiles.insert(rel);
    thread->NbFilesDone += 1;
}

void TArcSevenZipNonWinFS::setFolderAttributes(TTrdNonFS *thread)
{
    // The deepest first: a folder's time is set once nothing more changes inside it, and its
    // access list, which may leave us no right to write into it, once its content is written.
    std::stable_sort(m_folderAttributes.begin(), m_folderAttributes.end(),
                     [](const FolderAttributes &a, const FolderAttributes &b) {
                         return a.rel.count(u'/') > b.rel.count(u'/');
                     });
    for (const FolderAttributes &f : m_folderAttributes) {
        if (f.attributes.isEmpty()) {
            m_destination->setFolderAttributes(f.rel, f.mode, f.mtimeMs);
            continue;
        }
        fileprim::AttributesNotKept notKept;
        const auto restore = [&](int fd) -> std::optional<quint32> {
            notKept = f.attributes.writeTo(fd);
            if (accessListKept(f.attributes, notKept))
                return std::nullopt; // the list gave the bits, its mask as stored
            return f.attributes.modeWhereNotKept(f.mode, notKept);
        };
        const int err = m_destination->setFolderAttributes(f.rel, f.mode, f.mtimeMs, restore);
        if (!err)
            noteNotKept(thread, QDir::cleanPath(FDstExtractDirectory + f.rel), notKept);
    }
    m_folderAttributes.clear();
}

tarheader::EntryAttributes TArcSevenZipNonWinFS::tarEntryAttributes(std::uint32_t index) const
{
    if (FArcType != atTar)
        return {};
    return m_tarHeadersReadHere.contains(index) ? attributesOfHeaderReadHere(index)
                                               : attributesOfTarComment(*InArchive, index);
}

TArcSevenZipNonWinFS::ExistingAnswer TArcSevenZipNonWinFS::askAboutExisting(TTrdNonFS *thread, Pending &p)
{
    if (thread->ActOnExistingDestination == nonwinfs::aqSilent) {
        p.replace = thread->DoOverwrite;
        return thread->DoOverwrite ? ExistingAnswer::Write : ExistingAnswer::Skip;
    }
    switch (thread->DisplayMessage(msgExistingDestination, p.shownName, FDstExtractDirectory)) {
    case dmmrYes:
        p.replace = true;
        return ExistingAnswer::Write;
    case dmmrYesToAll:
        p.replace = true;
        thread->DoOverwrite = true;
        thread->ActOnExistingDestination = nonwinfs::aqSilent;
        return ExistingAnswer::Write;
    case dmmrNoToAll:
        thread->DoOverwrite = false;
        thread->ActOnExistingDestination = nonwinfs::aqSilent;
        return ExistingAnswer::Skip;
    case dmmrRename: {
        // The user's own choice of a path: written beneath its folder, through no link.
        const QString target = thread->dmRenameTarget;
        const qsizetype slash = target.lastIndexOf(u'/');
        if (target.isEmpty() || slash < 0)
            return ExistingAnswer::Skip;
        auto other = std::make_shared<contained::ContainedFolder>();
        if (other->open(slash == 0 ? QStringLiteral("/") : target.left(slash)) != 0) {
            refuse(thread, target, errnoMessage(errno));
            return ExistingAnswer::Skip;
        }
        p.otherFolder = std::move(other);
        p.rel = target.mid(slash + 1);
        p.shownName = target;
        p.replace = false;
        return ExistingAnswer::WriteElsewhere;
    }
    case dmmrCancel:
        thread->TerminateThread();
        return ExistingAnswer::Skip;
    default:
        return ExistingAnswer::Skip;
    }
}

abi::HRESULT TArcSevenZipNonWinFS::ExtractItemStream(TTrdNonFS *thread, std::uint32_t index,
                                                     ComPtr<abi::ISequentialOutStream> &out, NAskMode mode)
{
    if (index >= m_recordOfEngineIndex.size())
        return abi::S_OK;
    const TFSItem *record = m_recordOfEngineIndex[index];
    if (!record) {
        // An entry without a place in the listing is not written (DoExtractFiles told of it).
        return abi::S_OK;
    }
    thread->control()->waitWhilePaused();
    if (thread->cancelled())
        return abi::S_FALSE;
    // The volume has no more room: nothing more is written.
    if (m_destination->roomWatch()->stopped())
        return errnoResult(m_destination->roomWatch()->error());
    if (mode == NAskMode::kTest) {
        thread->CurFilenameTo.clear();
        thread->CurFilenameFrom = record->FullPath();
        thread->CurFileVolToHandle = record->UnpackedSize();
        thread->CurFileVolDone = 0;
        return abi::S_OK;
    }
    if (mode != NAskMode::kExtract)
        return abi::S_OK;
    const QString dest = GetDestinationPath(record->FullPath(), FDstExtractDirectory);
    const QString rel = dest.mid(FDstExtractDirectory.size());
    if (passesThroughALinkEntry(rel)) {
        refuse(thread, record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
        return abi::S_OK;
    }
    if (record->IsFolder) {
        if (namesDestinationItself(rel))
            return abi::S_OK;
        const int err = m_destination->makeFolders(rel);
        if (err == EXDEV || err == ELOOP)
            refuse(thread, record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
        else if (err)
            refuse(thread, record->FullPath(), errnoMessage(err));
        else
            m_folderAttributes.push_back({rel,
                                          modeOfAttributes(record->FileData.dwFileAttributes, FArcType, true),
                                          entryTimeMs(record->EntryTime()), tarEntryAttributes(index)});
        return abi::S_OK;
    }
    QStringList parts;
    if (!contained::splitRelativePath(rel, parts)) {
        refuse(thread, record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
        return abi::S_OK;
    }
    auto pending = std::make_unique<Pending>();
    pending->record = record;
    pending->rel = rel;
    pending->shownName = dest;
    contained::ContainedFolder *folder = m_destination.get();
    // Entries come folder by folder: the folder made for the previous file serves the next.
    const QString parent = parts.size() > 1 ? parts.mid(0, parts.size() - 1).join(u'/') : QString();
    const int parentErr = parent.isEmpty() || parent == m_lastFolderMade ? 0 : folder->makeFolders(parent);
    m_lastFolderMade = parentErr ? QString() : parent;
    if (parentErr == EXDEV || parentErr == ELOOP) {
        refuse(thread, record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
        return abi::S_OK;
    }
    // Two entries that come out under one name (names read alike, or stored alike) are both
    // told, not one written over the other as if it were an old file; a tar's later member of a
    // name is its newer version, which replaces the earlier one as tar itself does.
    if (FArcType != atTar && m_extractedFiles.contains(rel)) {
        refuse(thread, record->FullPath(), qbText(QStringLiteral("QBArcErrSameNameWritten")));
        return abi::S_OK;
    }
    const bool laterMember = FArcType == atTar && takesEarlierMembersPlace(rel, pending->replace);
    const contained::EntryState existing = folder->state(rel);
    if (existing == contained::EntryState::Folder) {
        refuse(thread, record->FullPath(), errnoMessage(EISDIR));
        return abi::S_OK;
    }
    if (existing != contained::EntryState::None && !laterMember) {
        const ExistingAnswer answer = askAboutExisting(thread, *pending);
        if (answer == ExistingAnswer::Skip)
            return abi::S_OK;
        if (answer == ExistingAnswer::WriteElsewhere)
            folder = pending->otherFolder.get();
    }
    thread->CurFilenameTo = pending->shownName;
    thread->CurFilenameFrom = record->FullPath();
    thread->CurFileVolToHandle = record->UnpackedSize();
    thread->CurFileVolDone = 0;
    std::shared_ptr<TStream> data;
    const auto hardLink = m_hardLinkTargets.constFind(record);
    if (hardLink != m_hardLinkTargets.cend()) {
        pending->hardLinkTo = GetDestinationPath(*hardLink, FDstExtractDirectory).mid(FDstExtractDirectory.size());
        pending->link = std::make_shared<TMemoryStream>();
        data = pending->link;
    } else if (isLinkRecord(record) || mayHoldReparseData(record)) {
        pending->link = std::make_shared<TMemoryStream>();
        data = pending->link;
    } else {
        int err = 0;
        std::unique_ptr<contained::PartFile> part = folder->createPart(pending->rel, err);
        if (part && m_sparseMaps.contains(record))
            err = part->reserve(record->PackedSize()); // the stored map and data; holes made after
        else if (part && isSparseEntry(*InArchive, index, record->EntryOrNone()))
            err = part->makeSparse(record->PackedSize()); // its holes stay holes
        // Any other file is not reserved: its blocks of zeros take no room, and what it takes is
        // counted as it is written (its listed size may be none or wrong).
        if (err == EXDEV || err == ELOOP) {
            refuse(thread, record->FullPath(), qbText(QStringLiteral("QBArcErrRefusedPath")));
            return abi::S_OK;
        }
        if (m_destination->roomWatch()->stopped())
            return errnoResult(m_destination->roomWatch()->error()); // told once the engine has stopped
        if (err) {
            thread->dmAnyMessage = qbText(QStringLiteral("QBArcErrWriteEntry"))
                                       .arg(QDir::cleanPath(dest), record->FullPath(),
                                            ShownName.isEmpty() ? FLongNonFSPath : ShownName,
                                            QDir::cleanPath(FDstExtractDirectory))
                                   + QStringLiteral("\r\n") + errnoMessage(err) + QStringLiteral("\r\n")
                                   + qbText(QStringLiteral("QBOpsTrdErrTermination"));
            FLastErrorMsg = thread->dmAnyMessage;
            thread->noteNotDone(record->FullPath(), errnoMessage(err));
            // The work stops here whatever the answer: the box only tells it.
            thread->DisplayMessageDirect(TBtnTypes{btOK}, dtError, thread->dmAnyMessage, dest, QString());
            thread->TerminateThread();
            thread->LastOperOnError = true;
            return abi::S_FALSE;
        }
        pending->part = std::move(part);
        pending->attributes = tarEntryAttributes(index);
        pending->written = std::make_shared<TPartFileStream>(pending->part);
        data = pending->written;
    }
    m_pending = std::move(pending);
    ComPtr<T7zStream> s = T7zStream::New(data, {});
    out = ComPtr<abi::ISequentialOutStream>(static_cast<abi::IOutStream *>(s.get()));
    return abi::S_OK;
}

// ---------------------------------------------------------------------------------------------
// Extraction.

void TArcSevenZipNonWinFS::noteNotKept(TTrdNonFS *thread, const QString &file, const fileprim::AttributesNotKept &notKept)
{
    if (notKept.isEmpty())
        return;
    const QString what = notKeptDescription(notKept) + QStringLiteral(": ") + errnoMessage(notKept.error);
    thread->dmLog += (thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + file + QStringLiteral(" - ") + what;
    if (m_notKeptCount++ == 0)
        m_firstNotKept = qbText(QStringLiteral("QBArcErrNotKept")).arg(file, what);
}

void TArcSevenZipNonWinFS::tellNotKept(TTrdNonFS *thread)
{
    if (m_notKeptCount == 0)
        return;
    // Extracted, and counted as done: the end tells what the destination did not take.
    QString text = m_firstNotKept;
    if (m_notKeptCount > 1)
        text += u' ' + qbText(QStringLiteral("QBArcNotKeptMore")).arg(m_notKeptCount - 1);
    thread->control()->noteProblem(text);
    thread->control()->anyFailure = true;
}

QString TArcSevenZipNonWinFS::failedWriteText(TTrdNonFS *thread, const QString &engineText)
{
    // The engine stops on a write that failed (a file-size limit, a quota, a disk error) with the
    // system's reason alone: the file, the archive and the destination are named with it, and
    // the entry is one not done.
    const int err = m_pending && m_pending->written ? m_pending->written->lastError() : 0;
    if (!err)
        return engineText;
    const QString item = m_pending->record->FullPath();
    thread->noteNotDone(item, errnoMessage(err));
    return qbText(QStringLiteral("QBArcErrWriteEntry"))
               .arg(QDir::cleanPath(FDstExtractDirectory + m_pending->rel), item,
                    ShownName.isEmpty() ? FLongNonFSPath : ShownName, QDir::cleanPath(FDstExtractDirectory))
           + QStringLiteral("\r\n") + errnoMessage(err);
}

quint32 TArcSevenZipNonWinFS::tellArchiveProblems(TTrdNonFS *thread, quint32 code)
{
    const QString crlf = QStringLiteral("\r\n");
    // What the engine found wrong with the archive leads the log, in the archive's name.
    QStringList lines;
    for (const QString &p : m_archiveErrors + m_archiveWarnings)
        lines << FLongNonFSPath + QStringLiteral(" - ") + p;
    // What the engine does not read, where the extraction would have held it. Members left out
    // (not just read in part) are items not done: the extraction is not complete.
    QStringList gaps = m_rootGapsOnly && !m_wholeExtraction ? QStringList() : m_engineGaps;
    // What an ISO image's Joliet tree lacks, a line each; its files are items not done.
    QStringList leftOut;
    gaps << jolietGapLines(true, &leftOut);
    lines << gaps;
    if (m_rootGapsOnly)
        for (const QString &gap : gaps)
            thread->noteNotDone(gap, QString());
    for (const QString &item : std::as_const(leftOut))
        thread->noteNotDone(item, qbText(QStringLiteral("QBArcErrNotInJoliet")));
    if (!lines.isEmpty())
        thread->dmLog = lines.join(crlf) + (thread->dmLog.isEmpty() ? QString() : crlf + thread->dmLog);
    QStringList end;
    if (!m_archiveErrors.isEmpty())
        end << qbText(QStringLiteral("QBArcErrDamagedEnd"));
    if (m_refusedCount > 0)
        end << sevenZipWithArg(QStringLiteral("QBArcErrRefusedCount"),
                               QLocale::system().toString(m_refusedCount));
    if (code == 10 && end.isEmpty() && (!m_archiveWarnings.isEmpty() || m_itemWarned || !gaps.isEmpty())) {
        // All was written: the user hears of the warnings, and the operation stands.
        thread->dmAnyMessage = qbText(gaps.isEmpty() ? QStringLiteral("QBArcWarnEnd") : QStringLiteral("QBArcWarnGapsEnd"));
        thread->DisplayMessage(msgSimpleMessageOK, QString(), QString());
        if ((m_rootGapsOnly && !gaps.isEmpty()) || !leftOut.isEmpty())
            thread->LastOperOnError = true;
        return code;
    }
    if (end.isEmpty())
        return code;
    FLastErrorMsg = ((FLastErrorMsg.isEmpty() ? QStringList() : QStringList{FLastErrorMsg}) + end).join(crlf);
    return 0x80004005u;
}

QString TArcSevenZipNonWinFS::OpenNote() const
{
    if (!m_rootGapsOnly || m_engineGaps.isEmpty())
        return {};
    return sevenZipWithArg(QStringLiteral("QBArcWarnEngineGaps"), ExtractFileName(FLongNonFSPath)) + u' '
           + m_engineGaps.join(QStringLiteral("; "));
}

bool TArcSevenZipNonWinFS::takesEveryRootItem(const QStringList &Src) const
{
    // Every row of the archive's root selected: what the engine leaves out there was asked for too.
    const QSet<QString> picked(Src.cbegin(), Src.cend());
    bool any = false;
    for (const TFSItem *record : FullArcQBNonWinFSList) {
        const QString path = record->FullPath();
        if (path.contains(u'/'))
            continue;
        if (!picked.contains(path))
            return false;
        any = true;
    }
    return any;
}

void TArcSevenZipNonWinFS::DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src,
                                          const QString &ContainerPath, const QString &DstFullPath,
                                          const QString &NonFSRootDir)
{
    if (!InArchive) {
        Thread->LastOperOnError = true;
        throw E7zError(ArcErrorText(0));
    }
    FDstExtractDirectory = DstFullPath.endsWith(u'/') ? DstFullPath : DstFullPath + u'/';
    FLastErrorMsg.clear();
    m_wholeExtraction = !Src || takesEveryRootItem(*Src);
    m_pickedItems = Src && !m_wholeExtraction ? *Src : QStringList();
    m_refusedCount = 0;
    m_notKeptCount = 0;
    m_firstNotKept.clear();
    m_itemWarned = false;
    m_laterLinks.clear();
    m_folderAttributes.clear();
    m_extractedFiles.clear();
    m_lastFolderMade.clear();
    FLastFilePosTaken = 0;
    Thread->NbFilesDone = 0;
    Thread->DoOverwrite = Thread->ActOnExistingDestination == nonwinfs::aqSilent;
    InArchive->SetProgressCallback(
        [this, Thread](bool total, qint64 value) { return ReportArchiveProgress(Thread, total, value); });
    InArchive->SetPasswordCallback([this, Thread](QString &pw) { return AskPasswordCallback(Thread, pw); });
    InArchive->SetPassword(Password);
    BuildFolderAndFileLists(Thread, true, Src, ContainerPath, DstFullPath, NonFSRootDir);
    Thread->VolTotalFromItems = Thread->VolTotalToDo > 0;
    m_destination = std::make_unique<contained::ContainedFolder>();
    if (const int err = m_destination->open(FDstExtractDirectory)) {
        FLastErrorMsg = sevenZipWithArg(QStringLiteral("QBOpsTrdErrCreateDir"), DstFullPath) + QStringLiteral("\r\n")
                        + errnoMessage(err);
        noteFilesLeftOut(Thread, Src != nullptr, FLastErrorMsg);
        throw E7zError(FLastErrorMsg);
    }
    m_destination->watchRoom();
    // Folders refused while the lists were made, a line each.
    m_refusedCount = Thread->dmLog.isEmpty() ? 0 : int(Thread->dmLog.count(QStringLiteral("\r\n"))) + 1;
    // Entries without a place in the tree are told with their reason: every one for the whole
    // archive, those below the chosen items for a selection.
    QList<std::uint32_t> unplaced = m_unplacedEntries.keys();
    std::sort(unplaced.begin(), unplaced.end());
    for (const std::uint32_t index : std::as_const(unplaced)) {
        const UnplacedEntry &e = m_unplacedEntries[index];
        if (Src && std::none_of(Src->cbegin(), Src->cend(),
                                [&e](const QString &s) { return e.path.startsWith(s + u'/'); }))
            continue;
        refuse(Thread, e.path, e.why);
    }
    // An entry below a link of the archive would be written through that link once it is made:
    // refused, as the engine's own command refuses it.
    m_linkEntries.clear();
    for (const TFSItem *record : FullArcQBNonWinFSList)
        if (isLinkRecord(record) || mayHoldReparseData(record))
            m_linkEntries.insert(contained::entryKey(
                GetDestinationPath(record->FullPath(), FDstExtractDirectory).mid(FDstExtractDirectory.size())));
    std::vector<std::uint32_t> indexes;
    if (Src) {
        // The chosen files, and the folders of the selection that the archive stores: each gets
        // its mode and time once its content is written, as in a whole extraction.
        const QSet<QString> files(lFileList.cbegin(), lFileList.cend());
        const QSet<QString> folders(lFolderList.cbegin(), lFolderList.cend());
        for (const TFSItem *record : FullArcQBNonWinFSList) {
            const int engineIndex = engineIndexOf(record);
            if (engineIndex >= 0 && (record->IsFolder ? folders : files).contains(record->FullPath()))
                indexes.push_back(std::uint32_t(engineIndex));
        }
        std::sort(indexes.begin(), indexes.end());
    } else {
        for (std::uint32_t i = 0; i < InArchive->GetNumberOfItems(); ++i)
            indexes.push_back(i);
    }
    auto callback = [this, Thread](std::uint32_t index, ComPtr<abi::ISequentialOutStream> &out,
                                   NAskMode mode) { return ExtractItemStream(Thread, index, out, mode); };
    try {
        if (!indexes.empty())
            InArchive->ExtractItems(indexes.data(), std::uint32_t(indexes.size()), false, callback);
        // The engine went through all of it (what it did not write is told apart): whatever box
        // comes at the end comes over the whole work done.
        if (!Thread->cancelled() && !m_destination->roomWatch()->stopped())
            Thread->VolTotalDone = Thread->VolTotalToDo;
    } catch (const E7zError &e) {
        if (FLastErrorMsg.isEmpty() && !Thread->cancelled())
            FLastErrorMsg = failedWriteText(Thread, e.text());
    }
    m_pending.reset(); // a file cut short goes with its part
    if (const fileprim::RoomWatch &room = *m_destination->roomWatch(); room.stopped() && !Thread->cancelled())
        FLastErrorMsg = noRoomText(room, ShownName.isEmpty() ? FLongNonFSPath : ShownName,
                                   QDir::cleanPath(FDstExtractDirectory),
                                   Thread->VolTotalFromItems ? Thread->VolTotalToDo : 0);
    if (!Thread->cancelled()) {
        makeLaterLinks(Thread);
        setFolderAttributes(Thread);
        tellNotKept(Thread);
    }
    m_laterLinks.clear();
    m_folderAttributes.clear();
    quint32 code = Thread->cancelled() ? 21 : !FLastErrorMsg.isEmpty() ? 0x80004005u : 10;
    CloseNonWinFS();
    m_destination.reset();
    if (code == 21) {
        // The user's own stop (the Cancel of the window or of a question; a failure told in its
        // own box stops the same way): no error box after it, the end says it was not completed.
        FLastErrorMsg.clear();
        Thread->dmLog.clear();
        Thread->LastOperOnError = true;
        return;
    }
    code = tellArchiveProblems(Thread, code);
    if (code != 10) {
        if (FLastErrorMsg.isEmpty())
            FLastErrorMsg = ArcErrorText(code);
        Thread->LastOperOnError = true;
        const QString message = FLastErrorMsg;
        throw E7zError(message);
    }
    FLastErrorMsg.clear();
}

} // namespace qb
