// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP back-end (see uNonWinFSFTP.h).
#include "models/uNonWinFSFTP.h"

#include "common/GuiThreadCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/frmGetPassWord.h"
#include "common/libFileFolderFcts.h"
#include "models/FTPCertificateDialog.h"
#include "models/FtpConnectionThread.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FindEntries.h"
#include "platform/LargeBuffers.h"
#include "platform/StringOrder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <optional>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace qb
{

namespace
{

const CatalogueTexts uNonWinFSFTPTexts{
    {"QBListColName", "Name"},
    {"QBListColSize", "Size"},
    {"QBListColType", "Type"},
    {"QBListColDate", "Date"},
    {"QBListColAttrs", "Attributes"},
    {"QBListErrListing", "A problem occured while listing content"},
    {"QBListConfirmReconnectFTP", "The connection has been lost.\r\nTry to reconnect?"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBOpsTrdDownload", "Download"},
    {"QBOpsTrdUpload", "Upload"},
    {"QBOpsTrdRename", "Renaming"},
    {"QBOpsTrdKill", "Delete permanently"},
    {"QBOpsTrdCreateDir", "Folder creation"},
    {"QBOpsTrdConfirmDirExists", "The folder already exists"},
    {"QBOpsTrdErrViewLog", "An error occured. You can check the log by pressing 'View log'"},
    {"QBOpsTrdErrCreateFileCollision", "A folder already exists with the name\r\n%s"},
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBUnexpectedError", "Unexpected error"},
    {"QBArcErrRefusedPath", "Not written: its path leads outside the destination"},
    {"QBFTPWaitServer", "Waiting for the server %s..."},
    {"QBFTPErrBusy", "The connection to the server is busy."},
    {"QBFTPErrBadNewName", "This name cannot be used on the server:\r\n%s"},
    {"QBFTPErrDownloadFailures", "Not downloaded, or not as listed:"},
};

QString ftpFsWithArg(const char *key, const QString &arg)
{
    QString t = qbText(QString::fromLatin1(key));
    const qsizetype at = t.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        t.replace(at, 2, arg);
    return t;
}

// The end of a rename or delete batch on the server: a failure whose reply the user was already
// shown fails the operation without a second box; one that the batch threw is told in its words.
void endServerBatch(TTrdNonFS *Thread, bool told, const std::optional<QString> &thrown)
{
    if (!told && !thrown)
        return;
    Thread->LastOperOnError = true;
    if (!told)
        throw EFTPError(thrown->isEmpty() ? qbText(QStringLiteral("QBUnexpectedError")) : *thrown);
}

QString withSlash(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

// Lines of every connection of a server go to one log, owned on the GUI thread by `owner`: a
// line still queued when the owner is gone is dropped, never written into a freed log.
// The log's owner (a pane) shows the lines as they come when it offers FTPLogGrew().
void tellLogOwner(QObject *owner)
{
    if (owner->metaObject()->indexOfMethod("FTPLogGrew()") >= 0)
        QMetaObject::invokeMethod(owner, "FTPLogGrew", Qt::QueuedConnection);
}

void appendToLog(QStringList *log, const QPointer<QObject> &owner, const QString &line)
{
    if (!log)
        return;
    if (isGuiThread()) {
        if (owner) {
            log->append(line);
            tellLogOwner(owner);
        }
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [log, owner, line] {
                if (owner) {
                    log->append(line);
                    tellLogOwner(owner);
                }
            },
            Qt::QueuedConnection);
}

bool askPasswordAnywhere(const QString &address, const QString &user, QString &answer)
{
    QString name = user;
    QString password;
    const bool ok = askOnGuiThread<bool>(
        [&] { return TFTPNonWinFS::passwordQuestion()(address, name, password); }, false);
    if (ok)
        answer = name + u'\n' + password;
    return ok;
}

// Whether the list orders a listing by its names (or by a column whose ties its names decide):
// see listOrderOf.
bool ordersByListedNames(const TFTPNonWinFS::ListOrder &order)
{
    return order.column == 0 || order.column == 1 || order.column == 3;
}

// An entry's name as the list's name column shows it: a long name cut at its longest (see
// FillFromHandler).
QString nameAsListed(const TFTPListedEntry &e)
{
    return e.displayName().left(MaxListedNameLength);
}

} // namespace


// ---------------------------------------------------------------------------------------------

TFTPNonWinFS::TFTPNonWinFS() : m_cancelTarget(std::make_shared<FtpCancelTarget>())
{
    FDelimiter = QStringLiteral("/");
    FNonWinFSType = nwtFTP;
    FRefreshNeedsReopening = false;
}

TFTPNonWinFS::~TFTPNonWinFS()
{
    if (m_connection) {
        // Logging out happens on the thread that owns the sockets, which then ends; work still
        // running there (a pane closed during a listing) gives up first.
        if (m_connection->working())
            m_cancelTarget->cancel();
        m_cancelTarget->set(nullptr);
        // As the process ends, the client and its listing are left to the process's end: the
        // sockets close with it, and a listing of a million entries is not freed first.
        m_connection->post([client = FInArchive.release()] {
            if (!ProcessEnding())
                delete client;
        });
        m_connection.reset();
    }
    FInArchive.reset();
}

std::function<bool(const QString &, QString &, QString &)> &TFTPNonWinFS::passwordQuestion()
{
    static std::function<bool(const QString &, QString &, QString &)> ask =
        [](const QString &address, QString &user, QString &password) {
            TformGetPassword dialog;
            dialog.ArcPathName = address;
            dialog.ShowUserField = true;
            dialog.prepareForShow();
            dialog.TntEdTypeUserName->setText(user);
            if (dialog.ShowModal() != 1)
                return false;
            user = dialog.TntEdTypeUserName->text();
            password = dialog.TntEdTypePwd->text();
            return true;
        };
    return ask;
}

std::function<bool(const FtpCertificateQuestion &)> &TFTPNonWinFS::certificateQuestion()
{
    static std::function<bool(const FtpCertificateQuestion &)> ask = askFtpCertificate;
    return ask;
}

int &TFTPNonWinFS::waitWindowDelay()
{
    static int delay = 500;
    return delay;
}

std::unique_ptr<TBaseNonWinFS> TFTPNonWinFS::createSibling() const
{
    return std::make_unique<TFTPNonWinFS>();
}

QString TFTPNonWinFS::BuildFTPAddress(const TFTPSettings &recFTP)
{
    return FTPAddressText(recFTP);
}

void TFTPNonWinFS::onConnection(const std::function<void()> &work)
{
    if (!isGuiThread()) {
        work(); // an operation thread owns its connection
        return;
    }
    if (!m_connection)
        m_connection = std::make_unique<FtpConnectionThread>();
    std::shared_ptr<FtpCancelTarget> target = m_cancelTarget;
    // A cancel that ended earlier work is forgotten: the new work starts afresh.
    m_connection->run(
        [this, &work] {
            if (FInArchive)
                FInArchive->ClearCancel();
            work();
        },
        [target] { target->cancel(); }, FLongNonFSPath);
}

void TFTPNonWinFS::appendLog(const QString &line)
{
    appendToLog(FLog, m_logOwner, line);
}

QString TFTPNonWinFS::wholeLog() const
{
    QStringList *log = FLog;
    if (!log)
        return {};
    const QPointer<QObject> owner = m_logOwner;
    return askOnGuiThread<QString>([log, owner] { return owner ? log->join(QStringLiteral("\r\n")) : QString(); },
                                   QString());
}

// A pause (the abort question is one) holds the operation's transfers: nothing is read or sent
// while the user decides. True when it held.
static bool holdWhileOperationPaused(TTrdNonFS *thread)
{
    if (!thread->control()->isPaused() || thread->cancelled())
        return false;
    thread->UpdateProgress(true);
    thread->control()->waitWhilePaused();
    return true;
}

std::unique_ptr<TFTPInArchive> TFTPNonWinFS::newClient(bool forWrite, TTrdNonFS *thread)
{
    std::unique_ptr<TFTPInArchive> client;
    if (forWrite)
        client = std::make_unique<TFTPOutArchive>();
    else
        client = std::make_unique<TFTPInArchive>();
    client->SetFTPLogCallback(
        [owner = m_logOwner](const QString &line, QStringList *log) { appendToLog(log, owner, line); });
    const QString address = FLongNonFSPath;
    const QString user = FLastRecFTP.UserName;
    client->SetPasswordCallback([address, user](QString &answer) { return askPasswordAnywhere(address, user, answer); });
    client->SetCertificateCallback([](const FtpCertificateQuestion &q) { return certificateQuestion()(q); });
    if (thread) {
        client->SetOwnerCancelFlag(&thread->control()->bCancel);
        client->SetHoldCallback([thread] { return holdWhileOperationPaused(thread); });
        client->SetFTPConfirmActionCallback(
            [thread](TBtnTypes buttons, TDlgType type, const QString &text, const QString &file) {
                return thread->DisplayMessageDirect(buttons, type, text, file, thread->sOperation);
            });
    }
    return client;
}

bool TFTPNonWinFS::OpenNonWinFSFTP(const TFTPSettings &recFTP, QStringList *Log)
{
    return open(recFTP, Log, false);
}

bool TFTPNonWinFS::OpenNonWinFSFTPForWrite(const TFTPSettings &recFTP, QStringList *Log)
{
    return open(recFTP, Log, true);
}

bool TFTPNonWinFS::open(const TFTPSettings &recFTP, QStringList *Log, bool forWrite)
{
    FLongNonFSPath = FShortNonFSPath = BuildFTPAddress(recFTP);
    FNonFSCaps = 79;
    FLog = Log;
    FLastRecFTP = recFTP;
    m_forWrite = forWrite;
    TFTPSettings typed = recFTP;
    if (typed.Password.isEmpty() && !Password.isEmpty())
        typed.Password = Password;
    bool opened = false;
    try {
        onConnection([&] {
            m_cancelTarget->set(nullptr);
            FOutArchive = nullptr;
            FInArchive.reset(); // a previous connection logs out on its own thread
            std::unique_ptr<TFTPInArchive> client = newClient(forWrite, nullptr);
            m_cancelTarget->set(client.get());
            auto forget = qScopeGuard([&] {
                if (!FInArchive)
                    m_cancelTarget->set(nullptr);
            });
            opened = client->OpenFTP(typed, Log);
            if (opened) {
                FInArchive = std::move(client);
                FOutArchive = forWrite ? static_cast<TFTPOutArchive *>(FInArchive.get()) : nullptr;
                FCurrentDir = FInArchive->FTPCurrentDir();
            }
        });
        if (opened) {
            // A user name and password typed in the question serve the later connections.
            FLastRecFTP.UserName = typed.UserName;
            FLastRecFTP.Password = typed.Password;
            Password = typed.Password;
            SetPath(FCurrentDir.isEmpty() ? QStringLiteral("/") : FCurrentDir);
        }
    } catch (const EFTPConnectionLost &) {
        opened = false;
    } catch (const EFTPError &e) {
        if (isGuiThread() && !e.message().isEmpty())
            AppMessageBox(e.message(), MB_OK | MB_ICONERROR);
        FLastErrorMsg = e.message();
        opened = false;
    }
    FLongNonFSPath = FShortNonFSPath = CurrentFileDealingWith = BuildFTPAddress(FLastRecFTP);
    FPluginName = QStringLiteral("QB-FTP");
    return opened;
}

void TFTPNonWinFS::CloseNonWinFS()
{
    if (!FInArchive)
        return;
    try {
        onConnection([this] {
            m_cancelTarget->set(nullptr);
            FOutArchive = nullptr;
            FInArchive.reset();
        });
    } catch (const EFTPError &) {
        // busy: the connection goes with the back-end
    }
}

QByteArray TFTPNonWinFS::serverPath(const QString &path) const
{
    if (!FInArchive)
        return fileNameToBytes(path);
    const QString folder = withSlash(FCurrentDir);
    if (!path.startsWith(folder))
        return fileNameToBytes(path);
    QString name = path.mid(folder.size());
    while (name.endsWith(u'/'))
        name.chop(1);
    for (quint32 i = 0; i < FInArchive->GetNumberOfItems(); ++i) {
        if (FInArchive->Item(i).displayName() != name)
            continue;
        QByteArray dir = FInArchive->FTPCurrentDirBytes();
        if (dir.isEmpty())
            dir = fileNameToBytes(folder);
        if (!dir.endsWith('/'))
            dir += '/';
        return dir + FInArchive->Item(i).name();
    }
    return fileNameToBytes(path);
}

bool TFTPNonWinFS::ListFTPFolder(const QString &path, std::unique_ptr<MadeRecords> *made,
                                 std::optional<QString> *refused)
{
    for (;;) {
        if (!FInArchive)
            throw EFTPConnectionLost();
        bool ok = false;
        QString newDir;
        const QByteArray target = path == QLatin1String("..") ? QByteArray() : serverPath(path);
        // The pane's connection writes the listing's cache file once the window has the
        // listing: as its next piece of work.
        const bool cacheAfter = isGuiThread();
        try {
            const ListOrder order = m_listOrder;
            onConnection([&] {
                FInArchive->SetCacheWriteDeferred(cacheAfter);
                // The keys the list's order needs of the names are made as the lines come: when
                // the last one comes, only the sort itself is left.
                std::unique_ptr<SortKeyArena> names;
                if (made && ordersByListedNames(order)) {
                    names = std::make_unique<SortKeyArena>(order.logical ? SortKeyArena::Logical
                                                                         : SortKeyArena::Plain);
                    FInArchive->SetListingObserver(
                        [keys = names.get()](const TFTPListedEntry &e) { keys->addNext(nameAsListed(e)); });
                }
                const TFTPInArchive::ShownListing shown = FInArchive->KeepShownListing();
                {
                    const auto forget = qScopeGuard([this] { FInArchive->SetListingObserver({}); });
                    // Whether the folder can be entered is told by the listing's own change
                    // into it, with the server's reply.
                    ok = path == QLatin1String("..") ? FInArchive->Back(newDir)
                                                     : FInArchive->FTPListPath(target, newDir, refused);
                }
                // A Cancel that came once the listing had ended (cut at its bound, its ABOR still
                // answered) is obeyed all the same: the folder shown stays, nothing is opened.
                const auto givenUp = [&] {
                    if (!FInArchive->CancelRequested())
                        return false;
                    FInArchive->PutBackShownListing(shown);
                    newDir.clear();
                    ok = false;
                    return true;
                };
                if (!ok || givenUp() || !made)
                    return;
                *made = makeRecords(order, std::move(names));
                if (givenUp())
                    made->reset();
            });
            if (cacheAfter && m_connection && FInArchive)
                m_connection->post([client = FInArchive.get()] { client->WritePendingCache(); });
            if (!newDir.isEmpty())
                FCurrentDir = newDir;
            return ok;
        } catch (const EFTPConnectionLost &) {
            const int answer = askOnGuiThread<int>(
                [] {
                    return TaskMessageDlgRemChoice(QStringLiteral("List_FTPConfirmReconnect"),
                                                   qbText(QStringLiteral("QBListConfirmReconnectFTP")),
                                                   qbText(QStringLiteral("QBMsgRememberChoice")),
                                                   TCommonButtons{cbYes, cbNo}, ticQuestion);
                },
                IDNO);
            if (answer == IDNO || !open(FLastRecFTP, FLog, m_forWrite))
                throw;
        }
    }
}

void TFTPNonWinFS::ForgetShownListing()
{
    if (!FInArchive)
        return;
    try {
        onConnection([this] {
            if (FInArchive)
                FInArchive->FTPForgetCachedListing(FInArchive->FTPCurrentDirBytes());
        });
    } catch (const EFTPError &) {
        // busy: the re-read that follows meets the same refusal
    }
}

void TFTPNonWinFS::SetPath(const QString &Value)
{
    if (!FInArchive)
        throw EFTPConnectionLost();
    const bool up = Value == QLatin1String("..");
    const QString value = up ? Value : AddRootDelimiter(Value);
    std::unique_ptr<MadeRecords> made;
    std::optional<QString> refused;
    const bool listed = ListFTPFolder(value, &made, up ? nullptr : &refused);
    if (refused)
        throw EFTPError(refused->isEmpty() ? qbText(QStringLiteral("QBListErrListing")) : *refused);
    if (!listed) {
        // With the reason: a refusal, a time-out, a connection that closed.
        const QString reason = FInArchive ? FInArchive->GetLastResult() : QString();
        FLastErrorMsg = qbText(QStringLiteral("QBListErrListing")) + (reason.isEmpty() ? QString() : u"\r\n"_qs + reason);
        // A listing the user cancelled is no error to show: the folder shown stays.
        const TQBFTPSend *client = FInArchive ? FInArchive->protocolClient() : nullptr;
        throw EFTPError(client && client->cancelRequested() ? QString() : FLastErrorMsg);
    }
    adoptRecords(*made);
}

struct TFTPNonWinFS::MadeRecords {
    std::vector<TFSItem *> records; // owned until taken over
    std::vector<int> entries;        // each record's index in the listing
    TArchivePathIndex index{records};
    std::vector<TFSItem *> samePath; // records whose path an earlier record has (rare)
    QList<TFSItem *> displayed;      // the records again, as the list of those shown
    QStringList permissionTexts{QString()};
    std::vector<quint32> permissionsOfEntry; // by index in the listing
    qsizetype linesNotShown = 0;
    bool cut = false;
    QString truncatedBy;
    std::optional<ListOrder> orderedBy;

    MadeRecords() = default;
    MadeRecords(const MadeRecords &) = delete;
    MadeRecords &operator=(const MadeRecords &) = delete;
    // Records of a listing given up (a Cancel, the process's end) are not freed on the
    // connection thread, which the pane's close waits for.
    ~MadeRecords() { FreeRecordsBeside(std::move(records)); }
};

namespace
{

// Entries from which a listing is large enough that what it freed is worth handing back.
constexpr int LargeListing = 10000;
// Entries from which a listing's records and sort are worth threads beside the connection's: below
// it, one thread makes them in a few milliseconds, sooner than helpers are started, scheduled (on a
// busy machine, late) and waited for.
constexpr int ListingWorthThreads = 50000;

// The threads that make the sort keys of a large listing.
int sortKeyThreads()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

// An entry's time as its record keeps it (none: zero).
FILETIME entryFileTime(const TFTPListedEntry &e)
{
    // The whole seconds of the time, as the date and time's own count gives them.
    return e.modifiedMs != TFTPListedEntry::NoTime ? fileTimeFromUnix(e.modifiedMs / 1000, 0) : FILETIME{};
}

// The listed entries (by index) in the order the list's sort gives their records: the same order
// as the model's SortItems with its columns (name, size, date; see
// TNonFSFTPFolderList::GetItemColumnText). Other columns are sorted by the list itself: none then.
std::optional<std::vector<int>> listOrderOf(const TFTPInArchive &listing, const TFTPNonWinFS::ListOrder &order,
                                            SortKeyArena *names)
{
    if (!ordersByListedNames(order))
        return std::nullopt;
    // The class of a record in every list's order depends on whether it is a folder here (a
    // server's entry always has attributes).
    TFSItem folder, file;
    folder.IsFolder = true;
    folder.FileData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    file.FileData.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    const int folderClass = ListOrderClass(folder, order.virtualLocation);
    const int fileClass = ListOrderClass(file, order.virtualLocation);
    const auto entry = [&](int i) -> const TFTPListedEntry & { return listing.Item(quint32(i)); };
    TListSortInput in;
    in.count = int(listing.GetNumberOfItems());
    in.column = order.column;
    in.asc = order.asc;
    in.logical = order.logical;
    in.keepFolderNames = order.keepFolderNames;
    in.sizeColumn = order.column == 1;
    in.dateColumn = order.column == 3;
    in.orderClass = [&](int i) { return entry(i).isDir ? folderClass : fileClass; };
    in.isFolder = [&](int i) { return entry(i).isDir; };
    in.columnText = [&](int i, int c) { return c == 0 ? nameAsListed(entry(i)) : QString(); };
    in.madeNameKeys = names;
    in.caption = [&](int i) { return entry(i).displayName(); };
    in.date = [&](int i) { return entryFileTime(entry(i)).value(); };
    in.size = [&](int i) { return entry(i).size; };
    in.compareShell = [](int, int) { return 0; };
    in.textThreads = in.count >= ListingWorthThreads ? sortKeyThreads() : 1;
    if (in.count < 2)
        return std::vector<int>(size_t(in.count), 0);
    return ListSortOrder(in);
}

} // namespace

std::unique_ptr<TFTPNonWinFS::MadeRecords> TFTPNonWinFS::makeRecords(const ListOrder &order,
                                                                     std::unique_ptr<SortKeyArena> names) const
{
    auto made = std::make_unique<MadeRecords>();
    made->linesNotShown = FInArchive->ListingLinesNotShown();
    made->cut = FInArchive->ListingCut();
    made->truncatedBy = FInArchive->ListingTruncatedBy();
    const quint32 count = FInArchive->GetNumberOfItems();
    made->permissionTexts = FInArchive->PermissionTexts();
    const PListedFolder folder(new TListedFolder(FInArchive->FTPCurrentDir()));
    // The tables of a large listing's records are made beside its sort: their fresh pages cost a
    // fault each, which would otherwise come after it.
    TLargeArray<quint32> positionOf, hashes; // by index in the listing
    const auto makeTables = [&] {
        made->records.assign(count, nullptr);
        made->displayed.reserve(count); // exactly: a resize alone keeps room for growth
        made->displayed.resize(count);
        made->entries.resize(count);
        made->permissionsOfEntry.resize(count);
        positionOf.resize(count);
        hashes.resize(count);
    };
    std::exception_ptr tablesFailed;
    std::thread tables;
    if (count >= quint32(ListingWorthThreads)) {
        try {
            tables = std::thread([&] {
                try {
                    makeTables();
                } catch (...) {
                    tablesFailed = std::current_exception();
                }
            });
        } catch (const std::system_error &) { // no thread to be had: they are made after the sort
        }
    }
    std::optional<std::vector<int>> ordered;
    {
        const auto joinTables = qScopeGuard([&] {
            if (tables.joinable())
                tables.join();
        });
        ordered = listOrderOf(*FInArchive, order, names.get());
        names.reset(); // its room goes to the records
    }
    if (FInArchive->CancelRequested())
        return made; // given up (see ListFTPFolder): no record is made
    if (tablesFailed)
        std::rethrow_exception(tablesFailed);
    if (made->records.size() != count)
        makeTables();
    TFSItem **displayed = made->displayed.data(); // written by the parts' threads, each its own places
    if (ordered)
        made->orderedBy = order;
    // The records are made in the list's order (they lie in memory as the list walks it), a
    // part of the list on each of a few threads, with the hashes of their paths.
    const auto makePart = [&](quint32 from, quint32 to, const PListedFolder &partFolder) {
        for (quint32 n = from; n < to; ++n) {
            // A listing of a million entries takes a while: a Cancel (or the process's end) stops it.
            if ((n & 0x3fff) == 0 && FInArchive->CancelRequested())
                return;
            const quint32 i = ordered ? quint32((*ordered)[n]) : n;
            // In the list's order the entries, their names and the places written by their index
            // in the listing lie scattered in memory: what a record takes of them is fetched a few
            // records ahead (the name's storage is shared by the record and read by its hash).
            if (ordered && n + 16 < to) {
                const quint32 later = quint32((*ordered)[n + 16]);
                __builtin_prefetch(&FInArchive->Item(later));
                __builtin_prefetch(&made->permissionsOfEntry[later], 1);
                __builtin_prefetch(&positionOf[later], 1);
                __builtin_prefetch(&hashes[later], 1);
            }
            if (n + 8 < to) {
                const QString &ahead = FInArchive->Item(ordered ? quint32((*ordered)[n + 8]) : n + 8).shownName;
                // (its count of users lies just before its characters)
                const auto *chars = reinterpret_cast<const char *>(ahead.constData());
                __builtin_prefetch(chars - 16, 1);
                __builtin_prefetch(chars + 48);
            }
            TFSItem *record = makeRecord(i, partFolder);
            made->records[n] = record;
            displayed[n] = record;
            made->entries[n] = int(i);
            made->permissionsOfEntry[i] = FInArchive->Item(i).permissionIndex;
            positionOf[i] = n;
            hashes[i] = TArchivePathIndex::PathHashOf(*record);
        }
    };
    const quint32 parts = count >= quint32(ListingWorthThreads) ? quint32(sortKeyThreads()) : 1;
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> failures(parts);
    for (quint32 part = 0; part < parts; ++part) {
        const quint32 from = quint32(quint64(count) * part / parts), to = quint32(quint64(count) * (part + 1) / parts);
        const auto run = [&, part, from, to] {
            try {
                // Each part's records share a folder of their own: counting the users of one
                // shared by every thread would pass its memory from processor to processor.
                makePart(from, to, PListedFolder(new TListedFolder(folder->Path)));
            } catch (...) {
                failures[part] = std::current_exception();
            }
        };
        try {
            if (part + 1 < parts) {
                helpers.emplace_back(run);
                continue;
            }
        } catch (const std::system_error &) {
            // no thread to be had: this one makes the part
        }
        run();
    }
    for (std::thread &h : helpers)
        h.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    if (FInArchive->CancelRequested())
        return made; // given up: the records made so far go with it
    // Indexed in the listing's order; the first of two entries of one path is the one the index
    // answers.
    made->index.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        if (made->index.insert(positionOf[i], hashes[i]))
            made->samePath.push_back(made->records[positionOf[i]]);
    return made;
}

TFSItem *TFTPNonWinFS::makeRecord(quint32 i, const PListedFolder &folder) const
{
    const TFTPListedEntry &e = FInArchive->Item(i);
    const QString &permissions = FInArchive->ItemPermissions(i);
    auto record = std::make_unique<TFSItem>();
    record->SelfManaged = true;
    record->Empty = true;
    record->IsUpDir = false;
    record->TextColor = 0x1FFFFFFF;
    record->OverlayIndex = -1;
    record->DisplayName = e.displayName();
    record->FileData.cFileName = record->DisplayName.left(MaxListedNameLength); // as the list shows it
    // The entry's path is the folder's and its name: the folder is kept once for the whole
    // listing, unless the name is one the pane shortens or one that ends with a slash.
    const QString &name = record->DisplayName;
    if (!folder->Path.isEmpty() && !name.isEmpty() && !name.endsWith(u'/') && name.size() <= MaxListedNameLength) {
        record->SetFullPathInFolder(folder);
    } else {
        QString full = FInArchive->GetItemPath(i);
        while (full.size() > 1 && full.endsWith(u'/'))
            full.chop(1);
        record->SetFullPath(full);
    }
    record->FileData.dwFileAttributes = e.isDir ? FILE_ATTRIBUTE_DIRECTORY : FInArchive->GetItemAttributes(i);
    record->IsFolder = e.isDir;
    record->LVSize = e.isDir ? -1 : -10;
    record->IsLink = record->DisplayName.endsWith(QLatin1String(".LNK"), Qt::CaseInsensitive) ||
                     permissions.startsWith(u'L');
    // Its size and time are its find data's: an entry of a server keeps no archive fields.
    record->FileData.setFileSize(e.size);
    record->FileData.ftLastWriteTime = entryFileTime(e);
    record->IsFileSystem = true;
    return record.release();
}

void TFTPNonWinFS::adoptRecords(MadeRecords &made)
{
    std::vector<TFSItem *> previous;
    previous.swap(FullArcQBNonWinFSList);
    ClearItems();
    FreeRecordsBeside(std::move(previous));
    m_linesNotShown = made.linesNotShown;
    m_listingCut = made.cut;
    m_listingTruncatedBy = made.truncatedBy;
    m_permissionTexts = std::move(made.permissionTexts);
    m_permissionsOfEntry = std::move(made.permissionsOfEntry);
    m_recordsOrderedBy = made.orderedBy;
    // Taken as they were made and indexed on the connection thread.
    FullArcQBNonWinFSList.swap(made.records);
    lItemsListSorted.swapTable(made.index);
    FEngineIndex = std::move(made.entries);
    for (TFSItem *record : made.samePath)
        m_samePathRecords.insert(record->FullPath(), record);
    DisplayedArcQBNonWinFSList = std::move(made.displayed);
    FLastErrorMsg.clear();
    FPath = withSlash(FCurrentDir.isEmpty() ? QStringLiteral("/") : FCurrentDir);
    FItemCount = int(DisplayedArcQBNonWinFSList.size());
    // A large listing's bytes, lines and sort keys are gone by now: their memory goes back to the
    // system rather than stay with the process while the folder is shown.
    if (FItemCount >= LargeListing)
        returnFreedMemoryLater();
}

bool TFTPNonWinFS::TakeRecordsOrderedBy(const ListOrder &order)
{
    return std::exchange(m_recordsOrderedBy, std::nullopt) == order;
}

void TFTPNonWinFS::GetHeaders(THeaderCol &HeaderCol)
{
    HeaderCol.clear();
    const struct {
        const char *key;
        Qt::Alignment align;
    } cols[] = {{"QBListColName", Qt::AlignLeft},
                {"QBListColSize", Qt::AlignRight},
                {"QBListColType", Qt::AlignLeft},
                {"QBListColDate", Qt::AlignRight},
                {"QBListColAttrs", Qt::AlignLeft}};
    for (const auto &c : cols)
        HeaderCol << THeaderDetails{qbText(QString::fromLatin1(c.key)), c.align, c.align == Qt::AlignLeft ? 120 : 50};
}

QString TFTPNonWinFS::GetItemText(PArcQBItem Item, int ColumnIndex)
{
    if (!Item)
        return {};
    switch (ColumnIndex) {
    case 0:
        return Item->DisplayName;
    case 1:
        return Item->IsFolder ? QString() : ConvertSizeToString(double(Item->UnpackedSize()), FSizeDisp);
    case 2:
        return GetFileTypeNameOfExt(ExtractFileExt(Item->FullPath()), quint8(Item->FileData.dwFileAttributes));
    case 3: {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(Item->EntryTime()), Qt::UTC).toLocalTime();
        const QLocale l = QLocale::system();
        return l.toString(t.date(), QLocale::ShortFormat) + u' ' + l.toString(t.time(), QLocale::LongFormat);
    }
    case 4:
        return PermissionsOf(Item);
    default:
        return {};
    }
}

QString TFTPNonWinFS::PermissionsOf(const TFSItem *record) const
{
    // The list's place of a record is mostly its place in the listing's records (they come in the
    // list's order, after ".."): found so, the first rows painted need no table of every record's
    // place made on the window's thread.
    int entry = -1;
    if (record) {
        for (const qint32 place : {record->IndexInList - 1, record->IndexInList})
            if (place >= 0 && size_t(place) < FullArcQBNonWinFSList.size() && size_t(place) < FEngineIndex.size() &&
                FullArcQBNonWinFSList[size_t(place)] == record) {
                entry = FEngineIndex[size_t(place)];
                break;
            }
        if (entry < 0)
            entry = engineIndexOf(record);
    }
    if (entry < 0 || size_t(entry) >= m_permissionsOfEntry.size())
        return {};
    return m_permissionTexts.value(qsizetype(m_permissionsOfEntry[size_t(entry)]));
}

// ---------------------------------------------------------------------------------------------
// Questions about folders, asked of the server beside the folder shown.

bool TFTPNonWinFS::EnumerateSubFolders(const QString &RootPath, bool OnlyFolder, bool Sorted, bool,
                                       QStringList &ItemList)
{
    if (!FInArchive)
        return false;
    // Listed beside the folder shown: its records stay those the pane's list points at.
    bool listed = false;
    try {
        const QByteArray target = serverPath(AddRootDelimiter(RootPath));
        onConnection([&] { listed = FInArchive->FTPListFolderPaths(target, OnlyFolder, ItemList); });
    } catch (const std::exception &) {
        listed = false;
    }
    if (Sorted)
        ItemList.sort(Qt::CaseInsensitive);
    return listed;
}

bool TFTPNonWinFS::FolderIsSubfolderOfThisArc(const QString &AbsolutePath)
{
    if (!FInArchive)
        return false;
    QString path = AbsolutePath;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    bool exists = false;
    try {
        const QByteArray target = serverPath(path);
        onConnection([&] { exists = FInArchive->FTPPathExists(target); });
    } catch (const std::exception &) {
        exists = false;
    }
    return exists;
}

bool TFTPNonWinFS::FolderIsSubfolderOfThisPath(const QString &RelativePath)
{
    if (!FInArchive)
        return false;
    return FolderIsSubfolderOfThisArc(withSlash(FCurrentDir) + RelativePath);
}

int TFTPNonWinFS::listedIndexOf(const QString &fullPath) const
{
    if (!FInArchive)
        return -1;
    QString path = fullPath;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    for (quint32 i = 0; i < FInArchive->GetNumberOfItems(); ++i) {
        QString full = FInArchive->GetItemPath(i);
        while (full.size() > 1 && full.endsWith(u'/'))
            full.chop(1);
        if (full == path)
            return int(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Starting operations.

TFTPNonWinFS *TFTPNonWinFS::newOperationBackend() const
{
    auto *fs = new TFTPNonWinFS;
    fs->Password = Password;
    fs->FLastRecFTP = FLastRecFTP;
    fs->FLog = FLog;
    fs->m_logOwner = m_logOwner;
    fs->FPath = FPath;
    fs->FCurrentDir = FCurrentDir;
    fs->FNonFSCaps = FNonFSCaps;
    fs->FPluginName = FPluginName;
    fs->FLongNonFSPath = fs->FShortNonFSPath = fs->CurrentFileDealingWith = FLongNonFSPath;
    return fs;
}

TTrdNonFS *TFTPNonWinFS::newThread(TThreadOperation op, const char *titleKey, bool background)
{
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = background;
    t->Operation = op;
    t->setOperationTitle(QString::fromLatin1(titleKey));
    t->NonWinFSObject.reset(newOperationBackend());
    t->aSrcGiven = true;
    return t;
}

bool TFTPNonWinFS::GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                            const QString &dstFullPath, const QString &NonFSRootDir, const QString &,
                            std::function<void()> ActionToEnd, bool BackGround, bool NoConfirmCollision)
{
    TTrdNonFS *t = newThread(opExtract, "QBOpsTrdDownload", BackGround);
    t->ActOnExistingDestination = NoConfirmCollision ? nonwinfs::aqSilent : nonwinfs::aqConfirmAll;
    t->DoOverwrite = false;
    t->aSrcFullPath = srcFullPaths;
    t->aContainerPath = ContainerPath;
    t->adstFullPath = dstFullPath;
    t->aNonFSRootDir = NonFSRootDir;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    return startThread(t, BackGround);
}

bool TFTPNonWinFS::PutFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                            const QString &dstFullPath, const QString &, std::function<void()> ActionToEnd,
                            bool BackGround)
{
    TTrdNonFS *t = newThread(opAddToExisting, "QBOpsTrdUpload", BackGround);
    t->ActOnExistingDestination = nonwinfs::aqConfirmAll;
    t->aSrcFullPath = srcFullPaths;
    t->aContainerPath = ContainerPath;
    t->adstFullPath = dstFullPath;
    t->aNonFSRootDir = FPath;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    if (FInArchive)
        onConnection([this] { FInArchive->FTPClearCache(); });
    return startThread(t, BackGround);
}

bool TFTPNonWinFS::RenameItem(PArcQBItem Item, const QString &NewFullPath, std::function<void()> ActionToEnd,
                              bool)
{
    TTrdNonFS *t = newThread(opRenameItems, "QBOpsTrdRename", false);
    t->aSrcFullPath = QStringList{Item ? Item->FullPath() : QString()};
    t->aContainerPath = CurrentFileDealingWith;
    t->adstFullPath = NewFullPath;
    t->aNonFSRootDir = FPath;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    if (FInArchive)
        onConnection([this] { FInArchive->FTPClearCache(); });
    return startThread(t, false);
}

bool TFTPNonWinFS::DeleteItems(const QList<PArcQBItem> &srcArcItem, const QString &, std::function<void()>, bool)
{
    TTrdNonFS *t = newThread(opDeleteItems, "QBOpsTrdKill", false);
    for (const PArcQBItem item : srcArcItem)
        if (item)
            t->aSrcFullPath << item->FullPath();
    t->aContainerPath = CurrentFileDealingWith;
    t->aNonFSRootDir = FPath;
    if (FInArchive)
        onConnection([this] { FInArchive->FTPClearCache(); });
    return startThread(t, false);
}

bool TFTPNonWinFS::CreateDir(const QString &NewDirName, std::function<void()> ActionToEnd, bool BackGround)
{
    TTrdNonFS *t = newThread(opCreateDir, "QBOpsTrdCreateDir", BackGround);
    t->aSrcFullPath = QStringList{NewDirName};
    t->aNonFSRootDir = FPath;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    if (FInArchive)
        onConnection([this] { FInArchive->FTPClearCache(); });
    return startThread(t, BackGround);
}

// ---------------------------------------------------------------------------------------------
// The work of operations, on their threads.

bool TFTPNonWinFS::openForThread(TTrdNonFS *thread, bool forWrite, const QString &rootDir)
{
    m_forWrite = forWrite;
    TFTPSettings typed = FLastRecFTP;
    if (typed.Password.isEmpty())
        typed.Password = Password;
    std::unique_ptr<TFTPInArchive> client = newClient(forWrite, thread);
    if (!client->OpenFTP(typed, FLog)) {
        thread->LastOperOnError = true;
        return false; // the password question was cancelled
    }
    FInArchive = std::move(client);
    FOutArchive = forWrite ? static_cast<TFTPOutArchive *>(FInArchive.get()) : nullptr;
    FLastRecFTP.UserName = typed.UserName;
    FLastRecFTP.Password = Password = typed.Password;
    FInArchive->SetProgressCallback([thread](bool total, qint64 value) {
        if (total) {
            thread->CurFileVolToHandle = value;
            thread->CurFileVolDone = 0;
        } else {
            // More than the item's size (it grew, or the server sends without end) makes the
            // whole larger, ahead of what came: the progress never shows more done than the
            // whole, nor all done while bytes still come. The item's end sets it right.
            if (value > thread->CurFileVolToHandle) {
                const qint64 ahead = value + qMax<qint64>(1, value / 2);
                thread->VolTotalToDo += ahead - thread->CurFileVolToHandle;
                thread->CurFileVolToHandle = ahead;
            }
            thread->VolTotalDone += value - thread->CurFileVolDone;
            thread->CurFileVolDone = value;
            thread->UpdateProgress();
        }
        holdWhileOperationPaused(thread);
        return thread->cancelled();
    });
    // Every item left not done is named in the end box; one found on the way counts as well.
    FInArchive->SetNotDoneCallback([thread](const QString &item, const QString &why, bool counted) {
        if (!counted)
            thread->NbFilesToHandle += 1;
        thread->noteNotDone(item, why);
        thread->UpdateProgress(true);
    });
    FInArchive->SetFoundCallback([thread](qint64 files, qint64 bytes) {
        thread->NbFilesToHandle += files;
        thread->VolTotalToDo += bytes;
        thread->UpdateProgress(true);
    });
    SetPath(rootDir.isEmpty() ? FCurrentDir : rootDir);
    return true;
}

void TFTPNonWinFS::DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &, const QString &DstFullPath,
                                  const QString &NonFSRootDir)
{
    if (!openForThread(Thread, false, NonFSRootDir))
        return;
    contained::ContainedFolder destination;
    if (const int err = destination.open(DstFullPath))
        throw EFTPError(DstFullPath + QStringLiteral("\r\n") + fileprim::errorText(err));
    const QString root = withSlash(DstFullPath);
    QList<quint32> indexes;
    const QStringList sources = Src ? *Src : QStringList();
    for (quint32 i = 0; i < FInArchive->GetNumberOfItems() && i < records().size(); ++i) {
        const TFTPListedEntry &e = FInArchive->Item(i);
        if (Src && !sources.contains(records()[i]->FullPath()))
            continue;
        indexes << i;
        if (!e.isDir) {
            Thread->VolTotalToDo += e.size;
            Thread->NbFilesToHandle += 1;
        }
    }
    Thread->UpdateProgress(true);
    FInArchive->SetGetDestPathCallBack([&, Thread](const QString &relativeName) -> QString {
        const bool emptyFolder = relativeName.startsWith(u'*');
        const QString rel = emptyFolder ? relativeName.mid(1) : relativeName;
        QStringList parts;
        auto refuse = [&](const QString &why) {
            Thread->dmLog += (Thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + rel +
                             QStringLiteral(" - ") + why;
            appendLog(rel + QStringLiteral(" - ") + why);
            Thread->noteNotDone(rel, why);
            return QString();
        };
        // A name from the server never leads outside the destination, nor through a link in it.
        if (!contained::splitRelativePath(rel, parts))
            return refuse(qbText(QStringLiteral("QBArcErrRefusedPath")));
        const QString folders = emptyFolder ? rel : parts.mid(0, parts.size() - 1).join(u'/');
        if (!folders.isEmpty()) {
            const int err = destination.makeFolders(folders);
            if (err == EXDEV || err == ELOOP)
                return refuse(qbText(QStringLiteral("QBArcErrRefusedPath")));
            if (err)
                return refuse(fileprim::errorText(err));
        }
        if (emptyFolder)
            return {};
        Thread->CurFilenameFrom = rel;
        Thread->CurFilenameTo = root + rel;
        const contained::EntryState existing = destination.state(rel);
        if (existing == contained::EntryState::Folder)
            return refuse(fileprim::errorText(EISDIR));
        if (existing != contained::EntryState::None && existing != contained::EntryState::File)
            return refuse(qbText(QStringLiteral("QBArcErrRefusedPath"))); // a link: never written through
        if (existing == contained::EntryState::File) {
            if (Thread->ActOnExistingDestination == nonwinfs::aqSilent) {
                if (!Thread->DoOverwrite)
                    return {};
            } else {
                switch (Thread->DisplayMessage(msgExistingDestination, root + rel, root)) {
                case dmmrYes:
                    break;
                case dmmrYesToAll:
                    Thread->DoOverwrite = true;
                    Thread->ActOnExistingDestination = nonwinfs::aqSilent;
                    break;
                case dmmrNoToAll:
                    Thread->DoOverwrite = false;
                    Thread->ActOnExistingDestination = nonwinfs::aqSilent;
                    return {};
                case dmmrCancel:
                    Thread->TerminateThread();
                    return {};
                default:
                    return {};
                }
            }
        }
        return root + rel;
    });
    // A file counts as done once its bytes arrived, not when its destination was chosen.
    FInArchive->SetItemDoneCallback([Thread](const QString &) {
        Thread->NbFilesDone += 1;
        // A file that ran past its listed size had the whole taken ahead of it, one that ended
        // short counted bytes that never came: now its size is known.
        if (Thread->CurFileVolToHandle > Thread->CurFileVolDone) {
            Thread->VolTotalToDo -= Thread->CurFileVolToHandle - Thread->CurFileVolDone;
            Thread->CurFileVolToHandle = Thread->CurFileVolDone;
        }
    });
    FInArchive->ExtractItems(indexes);
    FInArchive->SetGetDestPathCallBack({});
    FInArchive->SetItemDoneCallback({});
    for (const QString &failure : FInArchive->DownloadFailures()) {
        Thread->dmLog += (Thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + failure;
        appendLog(failure);
    }
    if (FInArchive->ProcessAborted() || Thread->cancelled())
        Thread->LastOperOnError = true;
    Thread->UpdateProgress(true);
    if (!Thread->dmLog.isEmpty()) {
        Thread->LastOperOnError = true;
        if (Thread->cancelled())
            return; // the user stopped it: the end says so, no error box after it
        // The box names what went wrong; the log holds every line.
        constexpr qsizetype named = 10;
        const QStringList failures = Thread->dmLog.split(QStringLiteral("\r\n"));
        QString text = qbText(QStringLiteral("QBFTPErrDownloadFailures"));
        for (const QString &failure : failures.mid(0, named))
            text += QStringLiteral("\r\n") + failure;
        if (failures.size() > named)
            text += QStringLiteral("\r\n\u2026");
        Thread->dmAnyMessage = text;
        Thread->DisplayMessage(msgError, QString(), QString());
    }
}

void TFTPNonWinFS::DoAddFilesOrCreateDir(TTrdNonFS *Thread, const QStringList &Src, bool CreateFolder)
{
    if (Src.isEmpty()) {
        Thread->LastOperOnError = true;
        QApplication::beep();
        return;
    }
    QString destination = withSlash(Thread->adstFullPath);
    if (!Thread->aContainerPath.isEmpty())
        destination.remove(Thread->aContainerPath);
    if (!destination.isEmpty())
        destination = withSlash(destination);
    if (!openForThread(Thread, true, destination.isEmpty() || destination == QLatin1String("/")
                                         ? Thread->aNonFSRootDir
                                         : destination))
        return;
    const QString here = withSlash(FCurrentDir);
    QList<FtpBatchItem> batch;
    qint64 volume = 0;
    std::function<void(const QString &, const QByteArray &)> addFolder = [&](const QString &local,
                                                                          const QByteArray &packed) {
        batch << FtpBatchItem{packed, true, local, 0};
        findentries::listFolder(local, [&](const findentries::FoundEntry &e) {
            const QString path = withSlash(local) + e.name;
            const QByteArray name = packed + '/' + fileNameToBytes(e.name);
            if (e.isFolder() && !e.isLink())
                addFolder(path, name);
            else if (!e.isFolder()) {
                batch << FtpBatchItem{name, false, path, 0, e.size};
                volume += e.size;
            }
        });
    };
    for (const QString &source : Src) {
        if (CreateFolder) {
            QString name = source;
            if (name.startsWith(here))
                name = name.mid(here.size());
            while (name.startsWith(u'/'))
                name.remove(0, 1);
            // The chain of folders of the name, each in turn.
            const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
            for (int i = 0; i < parts.size(); ++i)
                batch << FtpBatchItem{fileNameToBytes(parts.mid(0, i + 1).join(u'/')), true, QString(), 0};
            continue;
        }
        findentries::FoundEntry e;
        if (!findentries::entryOf(source, e))
            continue;
        const QByteArray name = fileNameToBytes(e.name);
        if (e.isFolder() && !e.isLink())
            addFolder(source, name);
        else {
            batch << FtpBatchItem{name, false, source, 0, e.size};
            volume += e.size;
        }
    }
    bool onlyExisting = false;
    if (CreateFolder && !batch.isEmpty()) {
        const QByteArray last = batch.last().PackedPath;
        if (listedIndexOf(here + fileNameFromBytes(last)) >= 0) {
            Thread->dmAnyMessage = qbText(QStringLiteral("QBOpsTrdConfirmDirExists"));
            Thread->DisplayMessage(msgSimpleMessageOK, QString(), QString());
            batch.removeLast();
            onlyExisting = batch.isEmpty() || Src.size() == 1;
            if (onlyExisting)
                batch.clear();
        }
    }
    if (!Thread->cancelled() && !onlyExisting) {
        Thread->NbFilesToHandle = batch.size();
        Thread->VolTotalToDo = volume;
        Thread->NbFilesDone = Thread->VolTotalDone = 0;
        // From the local file to its place on the server.
        FOutArchive->SetItemStartCallback([Thread](const FtpBatchItem &item, const QByteArray &base) {
            Thread->CurFilenameFrom = item.FileName;
            Thread->CurFilenameTo = fileNameFromBytes(base + item.PackedPath);
            Thread->CurFileVolToHandle = item.IsFolder ? 0 : item.Size;
            Thread->CurFileVolDone = 0;
            Thread->UpdateProgress();
        });
        FOutArchive->SetOperationResultCallback([Thread](int result, bool done) {
            if (done)
                Thread->NbFilesDone += 1;
            Thread->CurFileVolDone = 0;
            if (result == 10)
                Thread->TerminateThread();
            Thread->UpdateProgress();
        });
        try {
            FOutArchive->AddItems(batch);
            FOutArchive->FTPClearCache();
            if (FOutArchive->ProcessAborted())
                Thread->LastOperOnError = true;
        } catch (const std::exception &) {
            Thread->LastOperOnError = true;
        }
        // Uploads kept under a part name and modes not set back are named in the end and the log.
        Thread->LastOperOnError = Thread->LastOperOnError || !FOutArchive->EndProblems().isEmpty();
    }
    // A batch the user stopped ends as cancelled; the log box is for errors.
    if (Thread->LastOperOnError && !Thread->cancelled()) {
        Thread->dmAnyMessage = qbText(QStringLiteral("QBOpsTrdErrViewLog"));
        Thread->dmLog = wholeLog();
        Thread->DisplayMessage(msgError, QString(), QString());
    }
    if (const QString problems = FOutArchive->EndProblems(); !problems.isEmpty())
        Thread->control()->noteProblem(problems); // after the box's own text
}

void TFTPNonWinFS::DoRenameItem(TTrdNonFS *Thread, const QString &OldPath, const QString &NewPath)
{
    // A change of letter case only is a rename: server names are case-sensitive.
    if (OldPath.isEmpty() || NewPath.isEmpty() || OldPath == NewPath) {
        Thread->LastOperOnError = true;
        QApplication::beep();
        return;
    }
    if (!openForThread(Thread, true, Thread->aNonFSRootDir))
        return;
    // The new name is the name in the folder shown.
    QString newName = NewPath;
    if (newName.startsWith(withSlash(FCurrentDir)))
        newName = newName.mid(withSlash(FCurrentDir).size());
    const QByteArray newBytes = fileNameToBytes(newName);
    if (!ftp::isAcceptableName(newBytes)) {
        Thread->dmAnyMessage = ftpFsWithArg("QBFTPErrBadNewName", newName);
        Thread->DisplayMessage(msgError, QString(), QString());
        Thread->LastOperOnError = true;
        return;
    }
    for (const TFSItem *record : records()) {
        if (record->DisplayName != newName)
            continue;
        if (record->IsFolder) {
            Thread->dmAnyMessage = ftpFsWithArg("QBOpsTrdErrCreateFileCollision", newName);
            Thread->DisplayMessage(msgError, QString(), QString());
            Thread->LastOperOnError = true;
            return;
        }
        Thread->dmAnyMessage = ftpFsWithArg("QBOpsTrdErrCreateCollision", newName);
        if (Thread->DisplayMessage(msgConfirmation, QString(), QString()) != dmmrYes) {
            Thread->LastOperOnError = true;
            return;
        }
        break;
    }
    QList<std::optional<QByteArray>> names(qsizetype(FInArchive->GetNumberOfItems()));
    const int index = listedIndexOf(OldPath);
    if (index < 0) {
        Thread->LastOperOnError = true;
        throw EFTPError(qbText(QStringLiteral("QBUnexpectedError")));
    }
    names[index] = newBytes;
    Thread->NbFilesToHandle = 1;
    Thread->NbFilesDone = Thread->VolTotalDone = 0;
    Thread->CurFilenameTo = newName;
    bool told = false;
    FOutArchive->SetFTPConfirmActionCallback(
        [Thread, &told](TBtnTypes buttons, TDlgType type, const QString &text, const QString &file) {
            told = true;
            return Thread->DisplayMessageDirect(buttons, type, text, file, Thread->sOperation);
        });
    std::optional<QString> thrown;
    try {
        FOutArchive->RenameItem(names);
    } catch (const EFTPConnectionLost &) {
        throw;
    } catch (const EFTPError &e) {
        thrown = e.message();
    }
    endServerBatch(Thread, told, thrown);
}

void TFTPNonWinFS::DoDeleteItems(TTrdNonFS *Thread, const QStringList &Src)
{
    if (Src.isEmpty()) {
        Thread->LastOperOnError = true;
        QApplication::beep();
        return;
    }
    if (!openForThread(Thread, true, Thread->aNonFSRootDir))
        return;
    QList<int> selected;
    for (const QString &s : Src) {
        const int index = listedIndexOf(s);
        if (index >= 0)
            selected << index;
    }
    std::sort(selected.begin(), selected.end());
    QList<FtpBatchItem> batch;
    for (quint32 i = 0; i < FInArchive->GetNumberOfItems(); ++i) {
        const TFTPListedEntry &e = FInArchive->Item(i);
        batch << FtpBatchItem{e.name(), e.isDir, e.displayName(), 4};
    }
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        batch[*it].Modification = 0;
    Thread->NbFilesToHandle = selected.size();
    Thread->NbFilesDone = Thread->VolTotalDone = 0;
    bool told = false;
    FOutArchive->SetFTPConfirmActionCallback(
        [Thread, &told](TBtnTypes buttons, TDlgType type, const QString &text, const QString &file) {
            told = true;
            return Thread->DisplayMessageDirect(buttons, type, text, file, Thread->sOperation);
        });
    FOutArchive->SetOperationResultCallback([Thread](int, bool done) {
        if (done)
            Thread->NbFilesDone += 1;
        Thread->UpdateProgress();
    });
    std::optional<QString> thrown;
    try {
        FOutArchive->DeleteItems(batch);
    } catch (const EFTPConnectionLost &) {
        throw;
    } catch (const EFTPError &e) {
        thrown = e.message();
    } catch (const std::exception &) {
        thrown = qbText(QStringLiteral("QBUnexpectedError"));
    }
    endServerBatch(Thread, told, thrown);
}

} // namespace qb
