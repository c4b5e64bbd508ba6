// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client: one blocking control connection with its data connections, in clear text or
// with TLS (explicit "AUTH TLS" or implicit), used by one worker thread at a time.
#pragma once

#include "common/GuiThreadCall.h"
#include "common/frmConfirmationdlg.h"
#include "models/FTPListParser.h"
#include "platform/FileName.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

class QIODevice;

namespace qb
{

// The connection parameters; the client reads host, port, time-out, user, password and the
// three mode flags, the other fields travel with them for the back-end.
struct TFTPSettings {
    QString TargetHost;
    QString TargetPort = QStringLiteral("21");
    QString InitDir;
    QString IPInterface;
    int Timeout = 15000; // milliseconds, for every wait
    QString UserName;
    QString Password;
    QString Account, FWHost, FWPort, FWUsername, FWPassword;
    int FWMode = 0;
    bool PassiveMode = true;
    bool ForceDefaultPort = false, ForceOldPort = false, BinaryMode = true;
    bool AutoTLS = false; // "AUTH TLS" on the control connection, TLS on every data connection
    bool FullSSL = false; // implicit TLS from the first byte
};

// The port the settings name: the one after the host ("host:port"), else TargetPort, else the
// default of the TLS mode (990 for implicit TLS, else 21).
quint16 FTPSettingsPort(const TFTPSettings &s);
// The address of a connection as the panes show it: "ftps://" (explicit or implicit TLS) or
// "ftp://", the user name and "@" when there is one, the host (and its port); never a password.
QString FTPAddressText(const TFTPSettings &s);
// Whether two settings name one connection: the same host (without regard to case), port, user
// and TLS mode.
bool SameFTPConnection(const TFTPSettings &a, const TFTPSettings &b);

class EFTPError : public std::runtime_error
{
public:
    explicit EFTPError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The connection is gone and nobody may be asked whether to restore it.
class EFTPConnectionLost : public EFTPError
{
public:
    EFTPConnectionLost() : EFTPError(QString()) {}
};

// A server certificate that TLS verification refused, for the user to judge.
struct FtpCertificateQuestion {
    QString host;
    quint16 port = 0;
    // The names the certificate was issued to and by: common name, organisation, unit and
    // country, each empty when absent.
    QStringList subject;
    QStringList issuer;
    QDateTime effectiveDate, expiryDate;
    QStringList errors;             // what the verification found
    QByteArray fingerprint;         // SHA-256 of the DER form
    QByteArray acceptedFingerprint; // the one accepted before for this host and port, if any
    bool changed() const { return !acceptedFingerprint.isEmpty() && acceptedFingerprint != fingerprint; }
};

// Fingerprints of certificates the user accepted, per host and port, in an ini file written
// atomically.
class FtpCertificateStore
{
public:
    explicit FtpCertificateStore(QString path) : m_path(std::move(path)) {}
    // IniDir + "FTPCertificates.ini".
    static QString defaultPath();
    QByteArray accepted(const QString &host, quint16 port) const;
    bool accept(const QString &host, quint16 port, const QByteArray &fingerprint,
                QString *error = nullptr) const;

private:
    QString m_path;
};

// Colon-separated upper-case hex, as certificate viewers show fingerprints.
QString formatFingerprint(const QByteArray &digest);

// Catalogue text `key` with its "%s" places filled by `a` and `b`.
QString ftpTextWithArgs(const char *key, const QString &a, const QString &b = {});
// A byte text as it may stand in a log line: control characters shown, not obeyed.
QString ftpVisible(const QByteArray &bytes);
// Whether a command or name holds CR, LF or NUL (never sent).
bool ftpHasLineBreakOrNul(const QByteArray &cmd);
// What a listing left out, a text each: every refused name, then the first `maxLines` lines not
// read (a listing in a layout no parser knows may hold thousands) and how many more there were.
QStringList ftpLeftOutTexts(const ftp::Listing &listing, qsizetype maxLines = 50);

// What a listing says of a server file that an upload replaces.
struct FtpServerFile {
    int mode = -1; // permission bits (0777), -1 when the listing gives none
    bool isLink = false;
    bool isDir = false;
    QByteArray linkTarget; // where a link leads, as its line says; empty when it does not say
};
// The permission bits of a listing's permission text ("-rwxr-x---", an MLSD unix.mode "0640"),
// -1 when it gives none. Set-user-ID, set-group-ID and sticky bits are left out.
int ftpModeOfPermissions(const QString &permissions);

// One client connection: its state, which its owner TQBFTPSend reads and sets, and the steps
// that talk to the server, which the network module implements (TNetworkModule::createFtpSession).
class FtpSession
{
public:
    // Line of the connection log (already formatted).
    using LogCallback = std::function<void(const QString &line)>;
    // Bytes moved so far on the current data connection; true stops the transfer ("ABOR").
    using ProgressCallback = std::function<bool(qint64 bytes)>;
    // True when the user accepts the certificate.
    using CertificateCallback = std::function<bool(const FtpCertificateQuestion &)>;
    // Waits while the operation is paused (the abort question is a pause); true when it waited.
    using HoldCallback = std::function<bool()>;

    explicit FtpSession(const TFTPSettings &settings);
    virtual ~FtpSession();
    FtpSession(const FtpSession &) = delete;
    FtpSession &operator=(const FtpSession &) = delete;

    // Connects (TLS as the settings ask), logs in, then learns the system type and features.
    virtual bool login() = 0;
    // "QUIT" and close.
    virtual bool logout() = 0;
    virtual bool isConnected() const = 0;
    // One command; the reply code, or 0 when no reply came (the connection is then closed).
    // A command holding CR, LF or NUL is never sent.
    virtual int command(const QByteArray &cmd) = 0;
    // Lists the current folder ("MLSD" when the server offers it, else "LIST").
    virtual bool list() = 0;
    virtual bool RetrieveFileStream(QIODevice &sink, const QByteArray &fileName) = 0;
    virtual bool StoreFileStream(QIODevice &source, const QByteArray &fileName) = 0;

    bool cancelRequested() const
    {
        // The process's end (SIGTERM, the session's end) stops every transfer, the pane's
        // listings included, as the user's Cancel does.
        return !m_cancelHeld && (m_cancel || ProcessEnding() || (m_externalCancel && *m_externalCancel) ||
                                 (m_ownerCancel && *m_ownerCancel));
    }

    // The most one folder listing may hold; past either bound the listing is cut there (whole
    // lines kept) and the transfer ends. A real folder of a million entries stays well within.
    struct ListingBounds {
        qint64 bytes = 256 << 20;
        qsizetype lines = 1500000;
    };
    static ListingBounds &listingBounds();

protected:
    friend class TQBFTPSend;

    void logLine(char direction, const QString &text);
    void fail(const QString &text);
    // Runs `waitSlice` until `done` holds, the time-out passes (idle time: the caller restarts by
    // calling again), or a cancel comes.
    bool waitSlices(const std::function<bool()> &done, const std::function<void(int)> &waitSlice,
                    const QString &what);
    // Every wait of the connection holds here between its slices while the operation is paused:
    // nothing is read or sent meanwhile. True when it held (the time held is no silence of the
    // server: the caller's wait starts again).
    bool holdWhilePaused() { return m_hold && m_hold(); }

    TFTPSettings m_settings;
    QString m_host;
    quint16 m_port = 21;
    int m_timeout = 15000;
    bool m_mlsd = false;
    QString m_systemType;
    QList<QByteArray> m_features;
    QString m_storePath;

    int m_resultCode = 0;
    QString m_resultString;
    QByteArray m_resultFirstLine; // as the server sent it
    QByteArray m_listingData;
    ftp::Listing m_listing;
    bool m_listingCut = false; // the last listing stopped at a bound: the server sent more
    // The server's own words when it said it cut the last listing short ("226 Output truncated"),
    // else empty. Such a listing is cut as well.
    QString m_listingTruncated;

    LogCallback m_log;
    ProgressCallback m_progress;
    ftp::ListingParser::EntryObserver m_listingObserver;
    HoldCallback m_hold;
    CertificateCallback m_askCertificate;
    std::atomic<bool> m_cancel{false};
    const std::atomic<bool> *m_externalCancel = nullptr;
    const std::atomic<bool> *m_ownerCancel = nullptr;
    // Set while the end of a given-up transfer is told to the server (briefly): a pending cancel
    // does not cut that short, so the connection stays usable.
    bool m_cancelHeld = false;
    // The server accepted the last transfer command (it may have made a file).
    bool m_transferStarted = false;
};

// The FTP client. Without the network module every step fails and says why.
class TQBFTPSend
{
public:
    using LogCallback = FtpSession::LogCallback;
    using ProgressCallback = FtpSession::ProgressCallback;
    using CertificateCallback = FtpSession::CertificateCallback;
    using HoldCallback = FtpSession::HoldCallback;

    explicit TQBFTPSend(const TFTPSettings &settings);
    ~TQBFTPSend();
    TQBFTPSend(const TQBFTPSend &) = delete;
    TQBFTPSend &operator=(const TQBFTPSend &) = delete;

    void setLogCallback(LogCallback cb) { m_session->m_log = std::move(cb); }
    void setProgressCallback(ProgressCallback cb) { m_session->m_progress = std::move(cb); }
    void setCertificateCallback(CertificateCallback cb) { m_session->m_askCertificate = std::move(cb); }
    void setHoldCallback(HoldCallback cb) { m_session->m_hold = std::move(cb); }
    void setCertificateStorePath(const QString &path) { m_session->m_storePath = path; }
    // Told of each entry of the listings list() makes as its line comes.
    void setListingObserver(ftp::ListingParser::EntryObserver cb) { m_session->m_listingObserver = std::move(cb); }
    // From any thread: every wait gives up at its next slice and the connection is closed.
    void requestCancel() { m_session->m_cancel = true; }
    bool cancelRequested() const { return m_session->cancelRequested(); }
    // A flag of the owner that cancels as requestCancel() does; it must outlive this object.
    void setCancelFlag(const std::atomic<bool> *flag) { m_session->m_externalCancel = flag; }
    // A second such flag: the cancel of the operation that uses the connection.
    void setOwnerCancelFlag(const std::atomic<bool> *flag) { m_session->m_ownerCancel = flag; }

    // Connects (TLS as the settings ask), logs in, then learns the system type and features.
    bool login() { return m_session->login(); }
    // "QUIT" and close; said briefly also after a cancel.
    bool logout();
    bool isConnected() const { return m_session->isConnected(); }

    QString host() const { return m_session->m_host; }
    quint16 port() const { return m_session->m_port; }
    QString userName() const { return m_session->m_settings.UserName; }

    // One command; the reply code, or 0 when no reply came (the connection is then closed).
    // A command holding CR, LF or NUL is never sent.
    int command(const QByteArray &cmd) { return m_session->command(cmd); }
    int resultCode() const { return m_session->m_resultCode; }
    void setResult(int code, const QString &text)
    {
        m_session->m_resultCode = code;
        m_session->m_resultString = text;
    }
    // The last reply's lines joined by CR LF, or what went wrong on our side.
    QString resultString() const { return m_session->m_resultString; }

    bool noop();
    bool changeWorkingDir(const QByteArray &path);
    bool changeToParentDir();
    // "PWD": the quoted folder as bytes; empty on failure.
    QByteArray currentDir();
    bool makeDir(const QByteArray &path);
    bool removeDir(const QByteArray &path);
    bool deleteFile(const QByteArray &path);
    bool renameFile(const QByteArray &from, const QByteArray &to);

    // Lists the current folder ("MLSD" when the server offers it, else "LIST").
    bool list() { return m_session->list(); }
    const ftp::Listing &listing() const { return m_session->m_listing; }
    const QByteArray &listingData() const { return m_session->m_listingData; }
    // Hands the last listing over and lets go of its bytes (the caller keeps what it shows).
    ftp::Listing takeListing()
    {
        m_session->m_listingData = QByteArray();
        return std::exchange(m_session->m_listing, {});
    }
    // Whether the last listing was cut at a bound (FtpSession::ListingBounds).
    bool listingCut() const { return m_session->m_listingCut; }
    // The server's reply when it cut the last listing short itself, else empty.
    QString listingTruncatedByServer() const { return m_session->m_listingTruncated; }
    bool usesMlsd() const { return m_session->m_mlsd; }
    QString systemType() const { return m_session->m_systemType; }
    QList<QByteArray> features() const { return m_session->m_features; }

    // Downloads into `sink`; false on any refused or broken step.
    bool RetrieveFileStream(QIODevice &sink, const QByteArray &fileName)
    {
        return m_session->RetrieveFileStream(sink, fileName);
    }
    // Downloads into a hidden part file beside `localPath` that takes that name only once the
    // server confirmed the whole transfer; otherwise the part file is removed and `localPath` is
    // untouched. `replace` allows an existing file to be replaced.
    bool retrieveFile(const QByteArray &fileName, const QString &localPath, bool replace);
    bool StoreFileStream(QIODevice &source, const QByteArray &fileName)
    {
        return m_session->StoreFileStream(source, fileName);
    }
    // Uploads `localPath` as `fileName`; a transfer that fails or is cancelled after the server
    // took it has what arrived removed ("DELE"), and the result text says so. A cut file the
    // server kept anyway is named by leftOnServer() and the result text.
    bool storeFile(const QString &localPath, const QByteArray &fileName);
    // Uploads `localPath` as `fileName`, writing through the server's link there: a cut upload
    // is not deleted (the link would go, its file stays cut) and the result text says so.
    bool storeFileThroughLink(const QString &localPath, const QByteArray &fileName);
    // Uploads `localPath` in place of the server's file `fileName`: under a temporary name in the
    // same folder (one that neither `namesInFolder` nor the server knows), which then takes the
    // file's name and gets `old`'s mode back, so that a cut upload leaves the old file whole. The
    // old file is deleted first only where the server refuses to rename onto a name but renames
    // otherwise. A server that refuses the temporary name or every renaming leaves the old file as
    // it was and tempNameRefused() says so (leftOnServer() names a whole upload it kept, when it
    // refused to remove it too). modeNotKept() tells a mode the server did not set back.
    bool storeFileOver(const QString &localPath, const QByteArray &fileName, const FtpServerFile &old = {},
                       const QSet<QByteArray> &namesInFolder = {});
    bool tempNameRefused() const { return m_tempNameRefused; }
    QString modeNotKept() const { return m_modeNotKept; }
    // What the server's "STAT" of a file says of it (its own line, as a listing shows it); nothing
    // when the server gives no such line.
    std::optional<FtpServerFile> statFile(const QByteArray &path);
    // The same of every file of the folder `folder` (with "/") at once, by name; nothing when the
    // server gives no such lines.
    std::optional<QHash<QByteArray, FtpServerFile>> statFolder(const QByteArray &folder);
    // "SITE CHMOD" to the permission bits `mode`.
    bool setMode(const QByteArray &path, int mode);
    // Whether a temporary part name (".qbftp-<hex>.part") is being written by an upload of this
    // program on this server now.
    bool partInUse(const QByteArray &path) const;
    static bool isPartName(QByteArrayView name);
    // Whether the server accepted the last transfer command (it may have made a file).
    bool lastTransferStarted() const { return m_session->m_transferStarted; }
    // The server path of the cut upload the last storeFile() had to leave there, else empty.
    QByteArray leftOnServer() const { return m_leftOnServer; }

private:
    bool deleteDespiteCancel(const QByteArray &path);
    bool storeRemovingCut(const QString &localPath, const QByteArray &fileName, bool removeCut);
    QByteArray freePartName(const QByteArray &folder, const QSet<QByteArray> &namesInFolder);
    void restoreMode(const QByteArray &folder, const QByteArray &fileName, int mode);

    std::unique_ptr<FtpSession> m_session;
    QByteArray m_leftOnServer;
    bool m_tempNameRefused = false;
    QString m_modeNotKept;
    // Whether this server renames at all, once a rename onto a taken name was refused.
    std::optional<bool> m_renamesWork;
    // By folder: a part name of ours that took a file's place, free there again and still held
    // for the next upload over a file in that folder (the server need not be asked again).
    QHash<QByteArray, QByteArray> m_freeParts;
    // By folder: the mode this server gives the files an upload makes there, -1 when unknown.
    QHash<QByteArray, int> m_newFileModes;
};

// One entry of the listing shown, as kept while it is shown (made as its line came).
using TFTPListedEntry = ftp::ListedEntry;

// One server connection seen as an opened archive: item i is entry i of the current folder's
// listing. It logs in (asking for a missing user name or password), lists folders with a cache
// of listings per connection, changes folder, tests paths and downloads items. Used by one
// thread at a time; its callbacks run on that thread.
class TFTPInArchive
{
public:
    // Log line for the shared connection log; without it lines go to the log given to OpenFTP.
    using LogCallback = std::function<void(const QString &line, QStringList *log)>;
    // A question to the user; answers are TDlgMessModalResult values.
    using ConfirmActionCallback = std::function<TDlgMessModalResult(
        TBtnTypes buttons, TDlgType type, const QString &text, const QString &fileToRename)>;
    // The password question: false when cancelled; `answer` is the password, or the user name,
    // a line feed and the password.
    using PasswordCallback = std::function<bool(QString &answer)>;
    // (total, value): total = a file's size before it moves, else the bytes moved so far;
    // true stops.
    using ProgressCallback = std::function<bool(bool total, qint64 value)>;
    // The local path of a downloaded item (its path relative to the folder the download
    // started in, "/" separated; a "*" first marks an empty folder to create). Empty: nothing
    // to write (a created folder, a skipped file).
    using DestPathCallback = std::function<QString(const QString &relativeName)>;
    // A downloaded file whose bytes all arrived and took their local name.
    using ItemDoneCallback = std::function<void(const QString &relativeName)>;

    // How deep a recursive walk on a server goes: a server that lists a folder inside itself (a
    // link loop, or one that never errs) cannot make it run without end.
    static constexpr int MaxFolderDepth = 64;
    // How far past its listed size a download may run before the user is asked whether it goes
    // on: this much, or the listed size again when larger.
    static qint64 &overrunMargin();

    TFTPInArchive();
    virtual ~TFTPInArchive();
    TFTPInArchive(const TFTPInArchive &) = delete;
    TFTPInArchive &operator=(const TFTPInArchive &) = delete;

    void SetFTPLogCallback(LogCallback cb) { FFTPLogCallback = std::move(cb); }
    void SetFTPConfirmActionCallback(ConfirmActionCallback cb) { FFTPConfirmActionCallback = std::move(cb); }
    void SetPasswordCallback(PasswordCallback cb) { FPasswordCallback = std::move(cb); }
    void SetProgressCallback(ProgressCallback cb) { FProgressCallback = std::move(cb); }
    // Where the operation's pause holds the connection's waits (see FtpSession::holdWhilePaused).
    void SetHoldCallback(TQBFTPSend::HoldCallback cb) { FHoldCallback = std::move(cb); }
    // Told of the files a folder download finds in a folder it lists (count and bytes), before
    // they are downloaded: what the selection alone could not count.
    using FoundCallback = std::function<void(qint64 files, qint64 bytes)>;
    void SetFoundCallback(FoundCallback cb) { FFoundCallback = std::move(cb); }
    void SetGetDestPathCallBack(DestPathCallback cb) { FDestPathCallBack = std::move(cb); }
    void SetItemDoneCallback(ItemDoneCallback cb) { FItemDoneCallback = std::move(cb); }
    // An item left not done, with why: `counted` when it was among the items counted before the
    // work (files), false for one found on the way (a folder or link left behind).
    using NotDoneCallback = std::function<void(const QString &item, const QString &why, bool counted)>;
    void SetNotDoneCallback(NotDoneCallback cb) { FNotDoneCallback = std::move(cb); }
    void SetCertificateCallback(TQBFTPSend::CertificateCallback cb) { FCertificateCallback = std::move(cb); }
    void SetCertificateStorePath(const QString &path) { FCertificateStorePath = path; }
    // Told of each entry of the folder listings FTPListPath asks the server for, as its line
    // comes (not of listings read from the cache; a listing that ends otherwise than whole or
    // cut is told all the same). Called on the thread that lists.
    void SetListingObserver(ftp::ListingParser::EntryObserver cb) { FListingObserver = std::move(cb); }
    // From any thread: the waiting connection gives up.
    void Cancel();
    // Forgets a cancel that ended earlier work (before new work starts).
    void ClearCancel() { FCancel = false; }
    // Whether the work under way was cancelled (Cancel(), or the owner's flag).
    bool CancelRequested() const { return FCancel || ProcessEnding() || (FOwnerCancel && *FOwnerCancel); }
    // The current folder and its listing, to be put back when a listing that followed is given up.
    struct ShownListing {
        QByteArray dir;
        QString dirShown;
        QList<TFTPListedEntry> entries;
        QStringList permissionTexts;
        QHash<quint32, QByteArray> linkTargets;
        qsizetype linesNotShown = 0;
        QStringList leftOut;
        bool cut = false;
        QString truncatedBy;
    };
    ShownListing KeepShownListing() const;
    void PutBackShownListing(const ShownListing &shown);
    // The flag of the operation this connection works for, which cancels as Cancel() does; set
    // before OpenFTP, it must outlive this object.
    void SetOwnerCancelFlag(const std::atomic<bool> *flag) { FOwnerCancel = flag; }

    // Connects and logs in. False when the password question is cancelled; EFTPError otherwise.
    // `recFTP` receives a user name and password typed in the question.
    bool OpenFTP(TFTPSettings &recFTP, QStringList *Log);
    // Makes `Path` (server bytes, empty = the server's current folder) the current folder and
    // lists it. False when the connection is lost and not restored or the listing fails;
    // EFTPError when the folder cannot be entered, or, given `refused`, false with the server's
    // reply to the change in it.
    bool FTPListPath(const QByteArray &Path, QString &NewCurrentDir, std::optional<QString> *refused = nullptr);
    // While set, the cache file of a folder listed is written only by WritePendingCache(): the
    // listing's user is served first.
    void SetCacheWriteDeferred(bool deferred) { FCacheWriteDeferred = deferred; }
    void WritePendingCache();
    // The same for a typed or addressed path: percent escapes decoded, sent as UTF-8.
    bool FTPListPath(const QString &Path, QString &NewCurrentDir);
    bool Back(QString &NewCurrentDir);
    QString FTPCurrentDir() const { return FCurrentDir; }
    QByteArray FTPCurrentDirBytes() const { return FCurrentDirUTF8; }
    // Whether "CWD" into Path succeeds; the current folder is entered again afterwards. A refused
    // change gives the server's reply to it in `refusal` (not the reply of the change back).
    bool FTPPathExists(const QByteArray &Path, QString *refusal = nullptr);
    bool FTPFileExists(const QByteArray &Path, const QByteArray &FileName);
    // The paths (as shown) of what `Path` holds, only its folders when asked; the folder shown, its
    // listing and the server's current folder stay as they are. False when it cannot be listed.
    bool FTPListFolderPaths(const QByteArray &Path, bool OnlyFolders, QStringList &Paths);
    void FTPClearCache();
    // Forgets the cached listing of `Path` (server bytes) and what its links were found to be:
    // the next look at that folder asks the server.
    void FTPForgetCachedListing(const QByteArray &Path);
    QString GetLastResult() const;
    QString FTPType() const { return FFTPType; }
    bool ProcessAborted() const { return FProcessAborted; }

    quint32 GetNumberOfItems() const { return quint32(FListing.size()); }
    // Lines of the current listing that show no entry (the connection log names them).
    qsizetype ListingLinesNotShown() const { return FListingLinesNotShown; }
    // Whether the current listing was cut at the client's bound: the server sent more.
    bool ListingCut() const { return FListingCut; }
    // The server's reply when it cut the current listing short itself (a cut listing), else empty.
    QString ListingTruncatedBy() const { return FListingTruncatedBy; }
    const TFTPListedEntry &Item(quint32 index) const { return FListing.at(index); }
    // An entry's permissions ("drwxr-xr-x", "<DIR>"), empty when its line gives none.
    // Where a link leads, as its line says ("name -> target"); empty when it does not say.
    QByteArray ItemLinkTarget(quint32 index) const { return FLinkTargets.value(index); }
    const QString &ItemPermissions(quint32 index) const { return FPermissionTexts.at(FListing.at(index).permissionIndex); }
    // The permission texts of the listing, each once: an entry's permissionIndex names its own.
    const QStringList &PermissionTexts() const { return FPermissionTexts; }
    // Property 3: the current folder, "/" and the name, as shown.
    QString GetItemPath(quint32 index) const;
    QString GetItemName(quint32 index) const { return FListing.at(index).displayName(); }
    quint32 GetItemAttributes(quint32 index) const;

    // Downloads the items given by index (see DestPathCallback). Every item left behind (refused
    // by the server, a folder not entered) is asked about or listed in DownloadFailures().
    void ExtractItems(const QList<quint32> &items);
    // What the last download did not do, one line per item: its server path and the reason.
    const QStringList &DownloadFailures() const { return FDownloadFailures; }
    void Close();

    TQBFTPSend *protocolClient() const { return FTPObj.get(); }

protected:
    void LogLine(const QString &text);
    void NotDone(const QString &item, const QString &why, bool counted)
    {
        if (FNotDoneCallback)
            FNotDoneCallback(item, QString(why).replace(QStringLiteral("\r\n"), QStringLiteral(" ")),
                             counted);
    }
    QString TimePrefix() const;
    bool EnsureConnected(const QByteArray &path = {});
    TDlgMessModalResult Confirm(TBtnTypes buttons, TDlgType type, const QString &text);
    bool ReadCache(const QByteArray &target);
    // The cache file of the folder listed last, not written yet: its folder, the listing's
    // bytes, and whether they are MLSD lines.
    struct PendingCache {
        QByteArray folder, data;
        bool mlsd = false;
    };
    void WriteCache(const PendingCache &pending);
    void ResolveLinkKinds(const QByteArray &folder);
    // Whether the link at `path` (server bytes, without a target its line gives) leads to a
    // folder: known, or asked by entering it (then `entered` is set).
    bool LinkIsFolder(const QByteArray &path, bool &entered);
    void FinishListing(const ftp::Listing &listing);
    // Keeps the entries of `listing` as the current listing, each holding only what is shown.
    void KeepListing(ftp::Listing &&listing, bool cut);
    bool DownloadFile(const QByteArray &remotePath, const QString &relativeName, qint64 listedSize = -1);
    bool DownloadLinkedFile(const QByteArray &remotePath, const QString &relativeName);
    static QString moreThanListedText(qint64 received, qint64 listed);
    // False once the download must stop (the user said so, or the connection is gone).
    bool DownloadFolder(const QByteArray &remotePath, const QString &relativeName, const QByteArray &realPath,
                        int depth, bool isLink = false);
    // Lists an item left behind, with `reason` (the server's last reply when empty), and asks
    // whether to go on unless the user chose to skip all; false when the user stops.
    bool DownloadFailed(const QByteArray &remotePath, const QString &reason, bool ask, bool lastItem = false,
                        bool counted = true);

    TFTPSettings FSaveRecFTP;
    std::unique_ptr<TQBFTPSend> FTPObj;
    QString FCurrentDir;        // as shown, ending with "/" once listed
    QByteArray FCurrentDirUTF8; // the server's bytes, ending with "/" once listed
    QStringList *FLog = nullptr;
    // Listing cache: temporary file path and folder path, one pair per cached folder.
    QList<QPair<QString, QByteArray>> FCachePaths;
    QHash<QByteArray, bool> FLinkIsFolder; // server path of a link without target -> it is a folder
    QList<TFTPListedEntry> FListing;
    QStringList FPermissionTexts{QString()}; // each text once; an entry holds its index
    QHash<quint32, QByteArray> FLinkTargets;  // by listed index: the targets Unix lines give links
    qsizetype FListingLinesNotShown = 0;
    QStringList FListingLeftOut; // what the current listing left out (ftpLeftOutTexts)
    bool FListingCut = false;
    QString FListingTruncatedBy;
    QString FFTPType;
    TDlgMessModalResult FConfirmFileMissingOrForbidden = dmmrNone;
    bool FProcessAborted = false;
    bool FPasswordIsDefined = false;
    qint64 SizeIn = 0;

    LogCallback FFTPLogCallback;
    ConfirmActionCallback FFTPConfirmActionCallback;
    PasswordCallback FPasswordCallback;
    ProgressCallback FProgressCallback;
    TQBFTPSend::HoldCallback FHoldCallback;
    FoundCallback FFoundCallback;
    DestPathCallback FDestPathCallBack;
    ItemDoneCallback FItemDoneCallback;
    NotDoneCallback FNotDoneCallback;
    QStringList FDownloadFailures;
    // The folders a download is inside of, by their server path (as listed, as reached through
    // links and as the server reports it after entering): a link to one of them is a loop.
    QSet<QByteArray> FEnteredFolders;
    bool FDownloadStopped = false;
    TQBFTPSend::CertificateCallback FCertificateCallback;
    ftp::ListingParser::EntryObserver FListingObserver;
    std::optional<PendingCache> FPendingCache;
    bool FCacheWriteDeferred = false;
    QString FCertificateStorePath;
    std::atomic<bool> FCancel{false};
    const std::atomic<bool> *FOwnerCancel = nullptr;
};

// One record of an upload, rename or delete batch.
struct FtpBatchItem {
    QByteArray PackedPath; // server path relative to the current folder ("\\" taken for "/")
    bool IsFolder = false;
    QString FileName;        // the local source of an upload
    quint8 Modification = 0; // a delete skips records with the bit of value 4
    qint64 Size = 0;         // of an upload's source file
};

// The connection as an archive open for writing: uploads, renames, deletions, new folders.
class TFTPOutArchive : public TFTPInArchive
{
public:
    // The result of each record: 0, or 10 once the batch was stopped; `done` when the record's
    // change was made (not when it was refused, skipped or stopped).
    using OperationResultCallback = std::function<void(int result, bool done)>;
    void SetOperationResultCallback(OperationResultCallback cb) { FResultCallback = std::move(cb); }
    // An upload record about to be handled, with the server folder its path is relative to.
    using ItemStartCallback = std::function<void(const FtpBatchItem &item, const QByteArray &base)>;
    void SetItemStartCallback(ItemStartCallback cb) { FItemStartCallback = std::move(cb); }
    // The uploads the last AddItems had to leave on the server under a part name, a text each.
    const QStringList &LeftOnServer() const { return FLeftOnServer; }
    // The files the last AddItems replaced whose old mode the server did not set back, a text each.
    const QStringList &ModesNotKept() const { return FModesNotKept; }
    // Both for the operation's end: the first five, a line each; empty when there are none.
    QString EndProblems() const;

    void AddItems(const QList<FtpBatchItem> &BatchItems);
    // `NewNames` runs parallel to the current listing: an entry, when set, renames that item.
    void RenameItem(const QList<std::optional<QByteArray>> &NewNames);
    void DeleteItems(const QList<FtpBatchItem> &BatchItems);
    bool CreateServerFolderChain(const QByteArray &path, const QByteArray &base);

protected:
    bool DeleteServerTree(const QByteArray &parent, const QByteArray &name, int depth = 0);
    void ReportResult(int result, bool done);
    // What an upload finds in a server folder, listed once per batch.
    struct UploadFolder {
        QSet<QByteArray> names;                 // every listed name
        QHash<QString, QByteArray> namesByCase; // a listed name by its lower-case text
        QHash<QByteArray, FtpServerFile> files; // by listed name
    };
    // The folder `folder` (server bytes, with "/") as listed now; part files that an upload of
    // this program left there are removed on the way. Nothing when it cannot be listed.
    const UploadFolder *LookUpFolder(const QByteArray &folder);
    // What the server's own line says of the file at `path` (server bytes), from the lines of its
    // whole folder, asked once per folder where the folder is small, else from its own.
    std::optional<FtpServerFile> StatListedFile(const QByteArray &path);
    void RemoveLeftParts(const QByteArray &folder, const ftp::Listing &listing);
    bool StoreOne(const QString &source, const QByteArray &target, bool mayExist,
                  const FtpServerFile *listedOld, const UploadFolder *folder, bool &stored);
    bool StoreOver(const QString &source, const QByteArray &target, bool mayExist, const FtpServerFile &old,
                   const UploadFolder *folder, bool &stored);
    QString collisionText(const QByteArray &path) const;
    void noteLeftOnServer(const QByteArray &target);

    OperationResultCallback FResultCallback;
    ItemStartCallback FItemStartCallback;
    QStringList FLeftOnServer;
    QStringList FModesNotKept;
    QHash<QByteArray, UploadFolder> FUploadFolders; // the folders of the batch running
    // By folder of the batch running: its files' own lines, once asked (nothing: not to be had).
    QHash<QByteArray, std::optional<QHash<QByteArray, FtpServerFile>>> FFolderLines;
    // The server took no upload under a temporary name (or let none be renamed): uploads over
    // existing files go under their own name, and the overwrite question says what a cut costs.
    bool FTempNamesRefused = false;
};

} // namespace qb
