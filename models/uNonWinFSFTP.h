// SPDX-License-Identifier: GPL-3.0-or-later
// An FTP server shown as folders: the back-end of one connection. The pane's own connection lives
// on a connection thread of its own (the window keeps painting and a wait with Cancel shows when
// the server is slow); every operation (download, upload, rename, delete, new folder) logs in on a
// connection of its own, on its operation thread.
//
// Paths are the server's, "/" separated, shown as text; the bytes of listed names go back to the
// server as they stand. The password lives in memory only, for as long as the connection.
#pragma once

#include "models/FTP.h"
#include "models/uNonWinFS.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb
{

class FtpConnectionThread;
class SortKeyArena;
struct FtpCancelTarget;

class TFTPNonWinFS : public TArcSevenZipNonWinFS
{
public:
    TFTPNonWinFS();
    ~TFTPNonWinFS() override;

    // The address of a connection: "ftps://" for TLS (explicit or implicit), else "ftp://", then
    // "user@" and the host (never the password).
    static QString BuildFTPAddress(const TFTPSettings &recFTP);

    // Connects, logs in and lists the server's first folder. False when the password question was
    // cancelled or the server refused (the reason was shown); other failures pass as exceptions.
    bool OpenNonWinFSFTP(const TFTPSettings &recFTP, QStringList *Log);
    // The same for an operation back-end, whose connection can write.
    bool OpenNonWinFSFTPForWrite(const TFTPSettings &recFTP, QStringList *Log);

    void SetPath(const QString &Value) override;
    // The next listing of the folder shown asks the server, not the connection's cache.
    void ForgetShownListing();
    void OpenNonWinFS(const QString &) override {}
    void CloseNonWinFS() override;
    void GetHeaders(THeaderCol &HeaderCol) override;
    QString GetItemText(PArcQBItem Item, int ColumnIndex) override;
    bool RecordsReadyForList() const override { return true; } // see makeRecord
    bool CanYouHandleThis(const QString &) override { return false; }
    QString GetItemsProperties(bool, PArcQBItem) override { return {}; }

    bool GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath, const QString &dstFullPath,
                  const QString &NonFSRootDir, const QString &FilesMask, std::function<void()> ActionToEnd,
                  bool BackGround, bool NoConfirmCollision) override;
    bool PutFiles(const QStringList &srcFullPaths, const QString &ContainerPath, const QString &dstFullPath,
                  const QString &FilesMask, std::function<void()> ActionToEnd, bool BackGround) override;
    bool RenameItem(PArcQBItem Item, const QString &NewFullPath, std::function<void()> ActionToEnd,
                    bool BackGround) override;
    bool DeleteItems(const QList<PArcQBItem> &srcArcItem, const QString &FilesMask,
                     std::function<void()> ActionToEnd, bool BackGround) override;
    bool CreateDir(const QString &NewDirName, std::function<void()> ActionToEnd, bool BackGround) override;

    void DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                        const QString &DstFullPath, const QString &NonFSRootDir) override;
    void DoRenameItem(TTrdNonFS *Thread, const QString &OldPath, const QString &NewPath) override;
    void DoAddFilesOrCreateDir(TTrdNonFS *Thread, const QStringList &Src, bool CreateDir) override;
    void DoDeleteItems(TTrdNonFS *Thread, const QStringList &Src) override;

    bool EnumerateSubFolders(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                             QStringList &ItemList) override;
    bool HasSubFolder(const QString &) override { return true; }
    bool FolderIsSubfolderOfThisPath(const QString &RelativePath) override;
    bool FolderIsSubfolderOfThisArc(const QString &AbsolutePath) override;
    std::unique_ptr<TBaseNonWinFS> createSibling() const override;

    // The object that owns the connection log given to the opening: lines that reach the log
    // from other threads are dropped once it is gone. Set on the GUI thread before opening.
    void SetLogOwner(QObject *owner) { m_logOwner = owner; }

    QString CurrentDir() const { return FCurrentDir; }
    // Lines of the listing shown that show no entry (the connection log names them).
    qsizetype ListingLinesNotShown() const { return m_linesNotShown; }
    // Whether the listing shown was cut at the client's bound (the server sent more).
    bool ListingCut() const { return m_listingCut; }
    // The server's reply when it cut the listing shown short itself, else empty.
    QString ListingTruncatedBy() const { return m_listingTruncatedBy; }
    bool IsConnected() const { return FInArchive != nullptr; }
    // The permissions a listed entry's line gives ("drwxr-xr-x", "<DIR>"), empty when none.
    QString PermissionsOf(const TFSItem *record) const;
    const TFTPSettings &LastSettings() const { return FLastRecFTP; }

    // The order the list shows its entries in (its sort settings, see TListSortInput): the
    // records of a listing are made and put in that order on the connection thread, so that the
    // window takes a folder of a million entries as it is, without sorting it.
    struct ListOrder {
        int column = -1; // none: the records keep the listing's order
        bool asc = true;
        bool logical = true;
        bool keepFolderNames = false;
        bool virtualLocation = true;
        bool operator==(const ListOrder &) const = default;
    };
    void SetListOrder(const ListOrder &order) { m_listOrder = order; }
    // Whether the records were put in `order` when made. Answered once: the next sort after a
    // listing, the only one that meets them in that order.
    bool TakeRecordsOrderedBy(const ListOrder &order);

    // The questions of every FTP connection, replaceable by tests. The password question gets the
    // address and the user name (which may be changed); false when cancelled.
    static std::function<bool(const QString &address, QString &user, QString &password)> &passwordQuestion();
    static std::function<bool(const FtpCertificateQuestion &)> &certificateQuestion();
    // How long the pane's connection works before the wait window shows (ms).
    static int &waitWindowDelay();

private:
    bool open(const TFTPSettings &recFTP, QStringList *Log, bool forWrite);
    std::unique_ptr<TFTPInArchive> newClient(bool forWrite, TTrdNonFS *thread);
    // Runs `work` where this back-end's connection lives (see FtpConnectionThread).
    void onConnection(const std::function<void()> &work);
    // The records of a listing, made on the connection thread and taken over in one step.
    struct MadeRecords;
    // With `refused`, a folder the server does not let the connection enter gives its reply
    // there (the listing shown stays).
    bool ListFTPFolder(const QString &path, std::unique_ptr<MadeRecords> *made = nullptr,
                       std::optional<QString> *refused = nullptr);
    // `names`: the keys of the listing's names made as its lines came, if any (see ListFTPFolder).
    std::unique_ptr<MadeRecords> makeRecords(const ListOrder &order, std::unique_ptr<SortKeyArena> names) const;
    // The record of listed entry `i` (owned by the caller); thread-safe.
    TFSItem *makeRecord(quint32 i, const PListedFolder &folder) const;
    void adoptRecords(MadeRecords &made);
    // The server bytes of a shown path: listed names keep their own bytes.
    QByteArray serverPath(const QString &path) const;
    TFTPNonWinFS *newOperationBackend() const;
    TTrdNonFS *newThread(TThreadOperation op, const char *titleKey, bool background);
    // An operation back-end's connection, opened on its thread and moved to `rootDir`; false when
    // it could not be (the thread was told why).
    bool openForThread(TTrdNonFS *thread, bool forWrite, const QString &rootDir);
    void appendLog(const QString &line);
    QString wholeLog() const;
    int listedIndexOf(const QString &fullPath) const;

    QString FCurrentDir;
    TFTPSettings FLastRecFTP;
    QStringList *FLog = nullptr;
    QPointer<QObject> m_logOwner;
    std::unique_ptr<TFTPInArchive> FInArchive;
    TFTPOutArchive *FOutArchive = nullptr; // FInArchive, when opened for writing
    std::shared_ptr<FtpCancelTarget> m_cancelTarget;
    std::unique_ptr<FtpConnectionThread> m_connection;
    bool m_forWrite = false;
    qsizetype m_linesNotShown = 0;
    bool m_listingCut = false;
    QString m_listingTruncatedBy;
    // The permission texts of the listing shown, each once (a folder's entries share a few),
    // and which one each entry has, by its listed index: a record carries no text of its own.
    QStringList m_permissionTexts;
    std::vector<quint32> m_permissionsOfEntry;
    ListOrder m_listOrder;
    std::optional<ListOrder> m_recordsOrderedBy;
};

} // namespace qb
