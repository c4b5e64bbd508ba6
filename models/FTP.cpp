// SPDX-License-Identifier: GPL-3.0-or-later
// FTP servers seen as archives: the connection's settings, the accepted certificates, and the
// listing, download, upload, rename and delete steps built on the client (FTPClient.cpp).
#include "models/FTP.h"

#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "platform/AnsiText.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/IniDocument.h"
#include "platform/ShellTypes.h"
#include "platform/TextCatalogue.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

#include <fcntl.h>

namespace qb
{

namespace
{

// Runs an FTP session for browsing, downloading, uploading, renaming and deleting. OpenFTP logs a
// client in and hands it to FTPObj; the later steps mostly pass through EnsureConnected, which
// probes the connection and offers to open it again. FTPListPath fills FListing from a cache file
// or the server, and because downloads and deletions walk folders through it too, they copy the
// entries before going deeper. Uploads go from AddItems through LookUpFolder to StoreOne and
// StoreOver. FProcessAborted ends a batch, and FCurrentDirUTF8 is the folder that side trips on
// the server return to.
const CatalogueTexts FTPTexts{
    {"QBFTPErrNoServer", "No server specified"},
    {"QBFTPErrLoginFailed", "LOGIN FAILED"},
    {"QBFTPErrTimeout", "The server did not answer in time (%s)."},
    {"QBFTPErrClosed", "The server closed the connection."},
    {"QBFTPErrCancelled", "Cancelled."},
    {"QBFTPErrGarbage", "The server's answer is not FTP."},
    {"QBFTPErrReplyTooLong", "The server's answer is too long."},
    {"QBFTPErrNoTLS", "The server refused TLS; the connection was closed before the login."},
    {"QBFTPErrTLS", "The secure connection failed: %s"},
    {"QBFTPErrCertRefused", "The server's certificate was refused."},
    {"QBFTPErrBadName", "A name holding a line break or NUL is never sent to the server."},
    {"QBFTPErrDataPeer", "The data connection did not come from the server."},
    {"QBFTPErrLocalFile", "Cannot write %s: %s"},
    {"QBListConfirmReconnectFTP", "The connection has been lost.\\r\\nTry to reconnect?"},
    {"QBListConfirmContinueFTPafterErr", "Do you want to continue with the remaining items"},
    // Shared with the file operations, which register the same texts.
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBOpsTrdErrDiskFullCancelTitle", "Cancel operation"},
    {"QBFTPErrLoop", "A link back to a folder that holds it: not followed"},
    {"QBFTPErrTooDeep", "Folders nested too deep: not entered"},
    {"QBFTPLogRefusedName", "Left out a listed name that no command or local path may carry: %s"},
    {"QBFTPLogUnreadLine", "Left out a listing line that could not be read: %s"},
    {"QBFTPLogOtherLayoutLine", "Left out a listing line laid out unlike the folder's other lines: %s"},
    {"QBFTPLogMoreLines", "Left out %s more listing lines"},
    {"QBFTPLogListingCut",
     "The listing was cut after %s lines: the server sent more than a folder listing may hold"},
    {"QBFTPErrFolderNotWhole", "%s listing lines were left out: the folder was not copied whole"},
    {"QBFTPErrListingCut", "The listing was cut: the server sent more than a folder listing may hold"},
    {"QBFTPErrListingTruncated", "The server cut the listing short, the folder was not copied whole: %s"},
    {"QBFTPLogDroppedReply", "Dropped a reply that answers no command sent: %s"},
    {"QBFTPErrPartLeft", "The cut upload was left on the server as %s: %s"},
    {"QBFTPErrPartRemoved", "The cut upload was removed from the server."},
    {"QBFTPErrNotRenamed", "The upload could not take the place of %s, which is unchanged: %s"},
    {"QBFTPErrWholeLeft", "The whole upload was left on the server as %s: %s"},
    {"QBFTPErrOldRemoved", "The file it was to replace, %s, was removed."},
    {"QBFTPWarnCutLosesOld",
     "This server takes no upload under a temporary name: if the upload is cut, the old file is lost."},
    {"QBFTPErrOldFileLost", "The cut upload had replaced the old file, which is lost."},
    {"QBFTPErrCutThroughLink", "%s is a link: the file it names holds the cut upload."},
    {"QBFTPErrNoFreePartName", "No free temporary name was found for the upload."},
    {"QBFTPErrModeNotKept", "The server did not give the file back its mode %s: %s"},
    {"QBFTPLogPartRemoved", "Removed the part file a cut upload had left: %s"},
    {"QBFTPLogPartKept", "A cut upload left the part file %s, which the server did not remove: %s"},
    {"QBFTPErrMoreThanListed", "The server sent %s bytes where its listing said %s"},
    {"QBFTPConfirmGoOnBeyond", "Go on downloading it?"},
    {"QBFTPErrStoppedBeyond", "stopped, the part received was removed"},
};

// Host and port of the settings; a host ending in ":port" names its own port.
void splitHostPort(const TFTPSettings &s, QString &host, quint16 &port)
{
    host = s.TargetHost.trimmed();
    bool ok = false;
    port = s.TargetPort.trimmed().toUShort(&ok);
    // An empty port, one that is no number or one above 65535 fails to convert and takes the
    // default, which is 990 for implicit TLS and 21 otherwise.
    if (!ok || port == 0)
        port = s.FullSSL ? 990 : 21;
    // The part before the port is either bracketed or free of colons, so a bare IPv6 address with
    // its many colons is not cut at the last one.
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]+\\]|[^:]+):(\\d{1,5})$"));
    const auto m = withPort.match(host);
    if (m.hasMatch()) {
        const uint p = m.captured(2).toUInt();
        // Five digits may still exceed a port's range: with 99999 the host stays as typed and the
        // port of the settings holds.
        if (p > 0 && p < 65536) {
            host = m.captured(1);
            port = quint16(p);
        }
    }
    // The brackets go last, since the pattern above needs them to tell the address from the port.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
}

} // namespace

QString ftpTextWithArgs(const char *key, const QString &a, const QString &b)
{
    QString t = qbText(QString::fromLatin1(key));
    qsizetype at = t.indexOf(u"%s"_qs);
    if (at >= 0) {
        t.replace(at, 2, a);
        // The search goes on behind the inserted text, so a file name that itself holds %s does
        // not swallow the second argument. A text without a placeholder simply drops its argument.
        at = t.indexOf(u"%s"_qs, at + a.size());
        if (at >= 0)
            t.replace(at, 2, b);
    }
    return t;
}

QString ftpVisible(const QByteArray &bytes)
{
    QString s = decodeAnsi(bytes);
    // Line breaks and NUL become visible escapes, so bytes sent by a server cannot break a log
    // entry into several lines. A backslash already there is not doubled, so the result is for
    // display and cannot be turned back into the bytes.
    s.replace(u'\r', u"\\r"_qs).replace(u'\n', u"\\n"_qs).replace(QChar(0), u"\\0"_qs);
    return s;
}

int ftpModeOfPermissions(const QString &permissions)
{
    // The pattern is not tied to the end of the text, so a mark behind the nine letters, such as a
    // plus sign, does no harm.
    static const QRegularExpression unix(QStringLiteral("^[-dlbcps]([r-][w-][xsS-]){2}[r-][w-][xtT-]"));
    if (unix.match(permissions).hasMatch()) {
        int mode = 0;
        for (int i = 1; i <= 9; ++i) {
            const QChar c = permissions[i];
            // A capital S or T shows a special bit without the execute bit, so it counts like a
            // dash. The letters rwxr-x--- set bits 8, 7, 6, 5 and 3, which is octal 750.
            if (c != u'-' && c != u'S' && c != u'T')
                mode |= 1 << (9 - i);
        }
        return mode;
    }
    // An MLSD "unix.mode" fact: octal, some servers with a "0o" first.
    QString octal = permissions;
    if (octal.startsWith(u"0o"_qs, Qt::CaseInsensitive))
        octal.remove(0, 2);
    bool ok = false;
    const int mode = octal.toInt(&ok, 8);
    // The special bits above the nine are dropped, so 4755 gives 755. Text that is no octal
    // number, or is longer than five digits, answers -1 for an unknown mode.
    return ok && !octal.isEmpty() && octal.size() <= 5 && mode >= 0 ? mode & 0777 : -1;
}

bool ftpHasLineBreakOrNul(const QByteArray &cmd)
{
    // An FTP command ends at its line break, so a name carrying one would start a second command
    // on the control connection.
    return cmd.contains('\r') || cmd.contains('\n') || cmd.contains('\0');
}

QStringList ftpLeftOutTexts(const ftp::Listing &listing, qsizetype maxLines)
{
    QStringList texts;
    // The entries for the folder itself and its parent are ordinary in a listing, so their absence
    // is not worth a message. Refused names do not count towards maxLines.
    for (const QByteArray &name : listing.refusedNames)
        if (name != "." && name != "..")
            texts << ftpTextWithArgs("QBFTPLogRefusedName", u'"' + ftpVisible(name) + u'"');
    qsizetype named = 0;
    // The counter is shared by both kinds of lines and runs on past the limit, which gives the
    // number for the closing text: with a limit of 3 and 5 lines, three are quoted and 2 more are
    // reported.
    const auto name = [&](const char *key, const QList<QByteArray> &lines) {
        for (const QByteArray &line : lines)
            if (named++ < maxLines)
                texts << ftpTextWithArgs(key, u'"' + ftpVisible(line) + u'"');
    };
    name("QBFTPLogUnreadLine", listing.unreadLines);
    name("QBFTPLogOtherLayoutLine", listing.otherLayoutLines);
    if (named > maxLines)
        texts << ftpTextWithArgs("QBFTPLogMoreLines", QString::number(named - maxLines));
    return texts;
}

FtpSession::FtpSession(const TFTPSettings &settings)
    : m_settings(settings), m_storePath(FtpCertificateStore::defaultPath())
{
    splitHostPort(m_settings, m_host, m_port);
    // A timeout of zero or below counts as not set and takes the default.
    m_timeout = m_settings.Timeout > 0 ? m_settings.Timeout : 15000;
}

quint16 FTPSettingsPort(const TFTPSettings &s)
{
    QString host;
    quint16 port = 0;
    splitHostPort(s, host, port);
    return port;
}

QString FTPAddressText(const TFTPSettings &s)
{
    // Implicit TLS is FTPS too: "sftp://" names another protocol, which the panes refuse.
    QString address = (s.AutoTLS || s.FullSSL) ? QStringLiteral("ftps://") : QStringLiteral("ftp://");
    // The password is left out of the address, and the host is added as it was entered, with its
    // own port if it names one.
    if (!s.UserName.isEmpty())
        address += s.UserName + u'@';
    return address + s.TargetHost;
}

bool SameFTPConnection(const TFTPSettings &a, const TFTPSettings &b)
{
    QString hostA, hostB;
    quint16 portA = 0, portB = 0;
    splitHostPort(a, hostA, portA);
    splitHostPort(b, hostB, portB);
    // Hosts and ports are compared after splitting, so a port written behind the host equals the
    // same port in its own field. Implicit TLS is compared besides TLS as such, because the two
    // start the connection differently. The password plays no part.
    const bool tlsA = a.AutoTLS || a.FullSSL, tlsB = b.AutoTLS || b.FullSSL;
    return hostA.compare(hostB, Qt::CaseInsensitive) == 0 && portA == portB && a.UserName == b.UserName &&
           tlsA == tlsB && a.FullSSL == b.FullSSL;
}

// ---------------------------------------------------------------- certificate store

QString FtpCertificateStore::defaultPath()
{
    return IniDir + QStringLiteral("FTPCertificates.ini");
}

static QString storeKey(const QString &host, quint16 port)
{
    // Host names do not depend on case, so the key is lower-cased; the port belongs to it because
    // another service on the same host may show another certificate.
    return host.toLower() + u':' + QString::number(port);
}

QByteArray FtpCertificateStore::accepted(const QString &host, quint16 port) const
{
    // An empty path means that there is no store, and so no accepted fingerprint.
    if (m_path.isEmpty())
        return {};
    IniDocument ini(m_path);
    return QByteArray::fromHex(ini.readString(QStringLiteral("Accepted"), storeKey(host, port)).toLatin1());
}

bool FtpCertificateStore::accept(const QString &host, quint16 port, const QByteArray &fingerprint,
                                 QString *error) const
{
    // Without a store nothing is saved, and the error text is left as the caller passed it.
    if (m_path.isEmpty())
        return false;
    IniDocument ini(m_path);
    ini.writeString(QStringLiteral("Accepted"), storeKey(host, port),
                    QString::fromLatin1(fingerprint.toHex()));
    return ini.save(error);
}

QString formatFingerprint(const QByteArray &digest)
{
    // The two bytes ab cd come out as AB:CD.
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

// ---------------------------------------------------------------- the connection as an archive

TFTPInArchive::TFTPInArchive() = default;

TFTPInArchive::~TFTPInArchive()
{
    // Closing logs out and writes to the log, so the log callback and the list behind FLog must
    // still exist when the archive is destroyed.
    Close();
}

void TFTPInArchive::Cancel()
{
    // This sets a flag and returns at once. The client got the flag's address in OpenFTP, and
    // whatever runs there ends on its own thread of control.
    FCancel = true;
}

QString TFTPInArchive::TimePrefix() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u" : "_qs;
}

void TFTPInArchive::LogLine(const QString &text)
{
    // A callback takes over the whole logging and decides itself whether the list gets the line;
    // with neither a callback nor a list the text is dropped.
    if (FFTPLogCallback)
        FFTPLogCallback(text, FLog);
    else if (FLog)
        FLog->append(text);
}

TDlgMessModalResult TFTPInArchive::Confirm(TBtnTypes buttons, TDlgType type, const QString &text)
{
    // Without a callback the answer is dmmrNone, which is neither yes nor no. Each caller
    // therefore decides by the value it compares with what happens when nobody can be asked.
    return FFTPConfirmActionCallback ? FFTPConfirmActionCallback(buttons, type, text, QString()) : dmmrNone;
}

QString TFTPInArchive::GetLastResult() const
{
    return FTPObj ? FTPObj->resultString() : QString();
}

bool TFTPInArchive::OpenFTP(TFTPSettings &recFTP, QStringList *Log)
{
    // The former client goes before anything can fail, so a refused password prompt or a failed
    // login leaves no connection behind, and FTPObj is null.
    FTPObj.reset();
    if (recFTP.TargetHost.trimmed().isEmpty())
        throw EFTPError(qbText(u"QBFTPErrNoServer"_qs));
    if ((recFTP.UserName.isEmpty() || recFTP.Password.isEmpty()) && FPasswordCallback) {
        QString answer;
        if (!FPasswordCallback(answer))
            return false;
        // An answer of two lines carries the user name in the first and the password in the
        // second; an answer of one line is the password alone, and the user name stays. Both are
        // written back into the caller's settings.
        const qsizetype lf = answer.indexOf(u'\n');
        if (lf >= 0) {
            recFTP.UserName = answer.left(lf);
            recFTP.Password = answer.mid(lf + 1).left(260);
        } else {
            recFTP.Password = answer;
        }
        FPasswordIsDefined = true;
    }
    auto client = std::make_unique<TQBFTPSend>(recFTP);
    // The callbacks are handed over before login(), because the login itself writes log lines and
    // may have to ask about a certificate.
    client->setLogCallback([this](const QString &line) { LogLine(line); });
    client->setCertificateCallback(FCertificateCallback);
    client->setHoldCallback(FHoldCallback);
    if (!FCertificateStorePath.isEmpty())
        client->setCertificateStorePath(FCertificateStorePath);
    // The client keeps a pointer into this object, which works because FTPObj is owned by it and
    // goes first in Close.
    client->setCancelFlag(&FCancel);
    client->setOwnerCancelFlag(FOwnerCancel);
    const QString prefix = TimePrefix();
    // The list is remembered beyond this call: later steps and the logout in Close write to it, so
    // the caller has to keep it alive that long.
    FLog = Log;
    LogLine(QStringLiteral("BEGIN QB FTP LOG:"));
    LogLine(prefix + u"LOGIN attempt on "_qs + client->host());
    if (!client->login()) {
        LogLine(prefix + u"LOGIN FAILED!"_qs);
        // The reply is read before the throw, because the local client and its last result are
        // gone once the exception leaves.
        const QString reply = client->resultString();
        throw EFTPError(reply.isEmpty() ? qbText(u"QBFTPErrLoginFailed"_qs) : reply);
    }
    LogLine(prefix + u"LOGIN SUCCEEDED"_qs);
    // A client becomes FTPObj after its login succeeded, so the other methods can take a set
    // FTPObj for a session that was logged in.
    FTPObj = std::move(client);
    FFTPType = FTPObj->systemType();
    FCurrentDirUTF8 = FTPObj->currentDir();
    FCurrentDir = fileNameFromBytes(FCurrentDirUTF8);
    // The kept settings include a user name and password typed at the prompt, so EnsureConnected
    // can log in again without asking for them.
    FSaveRecFTP = recFTP;
    return true;
}

bool TFTPInArchive::EnsureConnected(const QByteArray &path)
{
    // The NOOP makes the server answer, which shows a connection that was closed while idle; it
    // costs a round trip at each call.
    if (FTPObj && FTPObj->noop())
        return true;
    // With nobody to ask, a lost connection is an exception and not a plain false, so that callers
    // walking a tree do not take it for one unreadable folder.
    if (!FFTPConfirmActionCallback)
        throw EFTPConnectionLost();
    if (Confirm({btYes, btNo}, dtConfirmation, qbText(u"QBListConfirmReconnectFTP"_qs)) != dmmrYes)
        return false;
    // Both copies are needed: OpenFTP overwrites the current folder with the one after the login,
    // and it writes to the settings it is given.
    const QByteArray dir = FCurrentDirUTF8;
    TFTPSettings rec = FSaveRecFTP;
    if (!OpenFTP(rec, FLog))
        return false;
    const QByteArray target = path.isEmpty() ? dir : path;
    // The folder shown before the loss becomes current again if the server still lets us enter it;
    // otherwise the folder after the login stays.
    if (!target.isEmpty() && FTPObj->changeWorkingDir(target) && path.isEmpty()) {
        FCurrentDirUTF8 = dir;
        FCurrentDir = fileNameFromBytes(dir);
    }
    return true;
}

static QByteArray withSlash(QByteArray path)
{
    // Cache entries, link answers and upload folders are found by comparing paths as bytes, so a
    // folder must have one spelling. An empty path becomes the root.
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

bool TFTPInArchive::ReadCache(const QByteArray &target)
{
    for (const auto &[file, folder] : std::as_const(FCachePaths)) {
        if (folder != target)
            continue;
        QFile f;
        const int fd = openPath(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return false;
        const QByteArray content = f.readAll();
        const qsizetype lf = content.indexOf('\n');
        // The first line names the folder the file was written for; a file that does not say the
        // expected folder is not used.
        if (lf < 0 || content.left(lf) != target)
            return false;
        // The file's prefix, chosen in WriteCache, tells which of the two listing formats the raw
        // bytes have to be parsed as.
        const bool mlsd = QFileInfo(file).fileName().startsWith(u"QBM"_qs);
        KeepListing(ftp::parseListing(content.mid(lf + 1), mlsd ? ftp::ListFormat::Mlsd : ftp::ListFormat::List),
                    false);
        FListingTruncatedBy.clear(); // a cut listing is never cached
        // Answers about links kept in FLinkIsFolder spare the server here, but a link not asked
        // about yet still sends a command.
        ResolveLinkKinds(target);
        return true;
    }
    return false;
}

void TFTPInArchive::WritePendingCache()
{
    if (!FPendingCache)
        return;
    // The listing is taken out and the member emptied before writing, so a second call finds
    // nothing and the same listing is not written twice.
    const PendingCache pending = std::move(*FPendingCache);
    FPendingCache.reset();
    WriteCache(pending);
}

void TFTPInArchive::WriteCache(const PendingCache &pending)
{
    // A folder whose file is still on disk keeps it, and the new listing is not written.
    // FTPForgetCachedListing or FTPClearCache has to remove the old one first.
    for (const auto &[file, folder] : std::as_const(FCachePaths))
        if (folder == pending.folder && fileprim::entryInfo(file).exists())
            return;
    const QString file = fileprim::createUniqueTempFile(GetAppTempDir(), pending.mlsd ? u"QBM"_qs : u"QBF"_qs);
    if (file.isEmpty())
        return;
    QFile f;
    const int fd = openPath(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    const QByteArray firstLine = pending.folder + '\n';
    // A short write, as on a full disk, counts as failure: the file is removed and not registered,
    // so ReadCache cannot show part of a folder as the whole.
    const bool ok = fd >= 0 && f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                    f.write(firstLine) == firstLine.size() && f.write(pending.data) == pending.data.size() &&
                    f.flush();
    f.close();
    if (ok)
        FCachePaths.append({file, pending.folder});
    else
        fileprim::removeFile(file);
}

void TFTPInArchive::FTPClearCache()
{
    for (const auto &entry : std::as_const(FCachePaths))
        fileprim::removeFile(entry.first);
    FCachePaths.clear();
    // The answers about links live as long as the cached listings they complete, so both go
    // together.
    FLinkIsFolder.clear();
}

void TFTPInArchive::FTPForgetCachedListing(const QByteArray &Path)
{
    const QByteArray folder = withSlash(Path);
    // Going backwards keeps the indexes still to be visited valid after removeAt.
    for (qsizetype i = FCachePaths.size() - 1; i >= 0; --i)
        if (FCachePaths[i].second == folder) {
            fileprim::removeFile(FCachePaths[i].first);
            FCachePaths.removeAt(i);
        }
    for (auto it = FLinkIsFolder.begin(); it != FLinkIsFolder.end();) {
        // Links directly in the folder are forgotten, those below its subfolders stay: for /a/ the
        // answer for /a/x goes and the one for /a/b/x is kept.
        const bool inFolder = it.key().startsWith(folder) && !it.key().mid(folder.size()).contains('/');
        it = inFolder ? FLinkIsFolder.erase(it) : std::next(it);
    }
}

bool TFTPInArchive::FTPListPath(const QString &Path, QString &NewCurrentDir)
{
    // The path is percent-decoded here, so %20 means a blank and a real percent sign has to arrive
    // as %25. Callers that hold the server's own bytes use the other overload.
    return FTPListPath(QByteArray::fromPercentEncoding(fileNameToBytes(Path)), NewCurrentDir);
}

bool TFTPInArchive::FTPListPath(const QByteArray &Path, QString &NewCurrentDir, std::optional<QString> *refused)
{
    NewCurrentDir.clear();
    FPendingCache.reset(); // of a listing whose end nobody took
    if (!EnsureConnected())
        return false;
    // An empty path stands for the folder the client is in. The slash is needed because ReadCache
    // compares the target with the stored folder byte by byte.
    const QByteArray target = withSlash(Path.isEmpty() ? FTPObj->currentDir() : Path);
    // The folder shown stays whole until another one is: a listing that does not end (refused,
    // cancelled, the connection gone) leaves the last listing and its folder as they were.
    const ShownListing shown = KeepShownListing();
    const auto restore = [this, &shown] { PutBackShownListing(shown); };
    // A cached listing counts when the server still lets us enter its folder. The listing is read
    // before that is known, which is why the failed case has to put the old one back.
    if (ReadCache(target) && FTPObj->changeWorkingDir(target)) {
        FCurrentDirUTF8 = target;
        FCurrentDir = fileNameFromBytes(target);
        NewCurrentDir = FCurrentDir;
        return true;
    }
    restore();
    // A folder that cannot be entered is an exception for callers that pass no place for the
    // reply; with one, they get the server's text and false.
    if (!Path.isEmpty() && !FTPObj->changeWorkingDir(target)) {
        if (!refused)
            throw EFTPError(FTPObj->resultString());
        *refused = FTPObj->resultString();
        return false;
    }
    // The server is asked for its own name of the folder, which may differ from the target after a
    // link. The listing is shown and cached under that name.
    const QByteArray listed = withSlash(FTPObj->currentDir());
    FTPObj->setListingObserver(FListingObserver);
    // The observer belongs to this one listing: the guard takes it away on the early return and on
    // an exception too, so that later listings made for uploads or checks do not report to it.
    const auto forget = qScopeGuard([this] {
        if (FTPObj)
            FTPObj->setListingObserver({});
    });
    // Nothing of the folder shown has been changed up to here, so a failed listing can return
    // without restoring.
    if (!FTPObj->list())
        return false;
    FCurrentDirUTF8 = listed;
    FCurrentDir = fileNameFromBytes(FCurrentDirUTF8);
    NewCurrentDir = FCurrentDir;
    // A listing cut short is never cached: the next look asks the server again.
    if (FTPObj->listingCut())
        FPendingCache.reset();
    else
        FPendingCache = PendingCache{FCurrentDirUTF8, FTPObj->listingData(), FTPObj->usesMlsd()};
    // When writing is deferred, the listing waits in FPendingCache until WritePendingCache is
    // called; the next FTPListPath discards it.
    if (!FCacheWriteDeferred)
        WritePendingCache();
    FListingTruncatedBy = FTPObj->listingTruncatedByServer();
    // KeepListing has to come before ResolveLinkKinds, which reads the new entries and link
    // targets and corrects the entries in place.
    KeepListing(FTPObj->takeListing(), FTPObj->listingCut());
    ResolveLinkKinds(FCurrentDirUTF8);
    return true;
}

TFTPInArchive::ShownListing TFTPInArchive::KeepShownListing() const
{
    // Qt's containers share their data until one side changes, so keeping this state costs little
    // even for a large folder. Its order must match the fields of ShownListing.
    return {FCurrentDirUTF8, FCurrentDir, FListing, FPermissionTexts, FLinkTargets, FListingLinesNotShown,
            FListingLeftOut, FListingCut, FListingTruncatedBy};
}

void TFTPInArchive::PutBackShownListing(const ShownListing &shown)
{
    FCurrentDirUTF8 = shown.dir;
    FCurrentDir = shown.dirShown;
    FListing = shown.entries;
    FPermissionTexts = shown.permissionTexts;
    FLinkTargets = shown.linkTargets;
    FListingLinesNotShown = shown.linesNotShown;
    FListingLeftOut = shown.leftOut;
    FListingCut = shown.cut;
    FListingTruncatedBy = shown.truncatedBy;
}

void TFTPInArchive::KeepListing(ftp::Listing &&listing, bool cut)
{
    // The counts and texts about lines left out are made while the listing is still complete; the
    // moves below empty parts of it.
    FListingLinesNotShown = listing.linesNotShown();
    FListingLeftOut = ftpLeftOutTexts(listing);
    FListingCut = cut;
    // The entries come as they are kept: each holds what is shown and what the operations send
    // back, and no more, made as its line came.
    FListing = std::move(listing.entries);
    FListing.squeeze(); // grown line by line: the room it kept ahead goes (a large listing's third)
    FPermissionTexts = std::move(listing.permissionTexts);
    FLinkTargets = std::move(listing.linkTargets);
}

// An MLSD listing names a link ("type=OS.unix=slink:") without saying where it leads: a link
// the server lets us enter is a folder, any other one a file. The answers are kept until the
// cache is cleared, so that a listing read again from the cache asks nothing.
bool TFTPInArchive::LinkIsFolder(const QByteArray &path, bool &entered)
{
    auto known = FLinkIsFolder.constFind(path);
    if (known == FLinkIsFolder.cend()) {
        // The flag tells the caller that the server's current folder may have moved and has to be
        // set back. It is raised on a refusal as well and not lowered here, so one flag can serve
        // a whole loop.
        entered = true;
        known = FLinkIsFolder.insert(path, FTPObj->changeWorkingDir(path));
    }
    return *known;
}

void TFTPInArchive::ResolveLinkKinds(const QByteArray &folder)
{
    bool entered = false;
    for (qsizetype i = 0; i < FListing.size(); ++i) {
        TFTPListedEntry &e = FListing[i];
        // A link whose line gave a target is left as the parser judged it; the server is asked
        // about links without one.
        if (!e.isLink || e.isDir || FLinkTargets.contains(quint32(i)))
            continue;
        e.isDir = LinkIsFolder(withSlash(folder) + e.name(), entered);
        // The size listed belonged to the link itself and means nothing for a folder.
        if (e.isDir)
            e.size = 0;
    }
    // One way back after the loop is enough, since the links are entered by full path, and none is
    // needed if the kept answers sufficed.
    if (entered)
        FTPObj->changeWorkingDir(withSlash(folder));
}

bool TFTPInArchive::FTPListFolderPaths(const QByteArray &Path, bool OnlyFolders, QStringList &Paths)
{
    if (!EnsureConnected())
        return false;
    // This lists through the client alone and leaves FListing and the folder shown untouched, so
    // it can serve a look into another folder.
    const bool listed = FTPObj->changeWorkingDir(withSlash(Path)) && FTPObj->list();
    if (listed) {
        const QByteArray folder = withSlash(FTPObj->currentDir());
        const QString shown = fileNameFromBytes(folder);
        bool entered = false;
        // This refers to the client's own listing. The loop may change folders on the server, but
        // must not call list(), which would replace the entries under it.
        const ftp::Listing &listing = FTPObj->listing();
        for (qsizetype i = 0; i < listing.entries.size(); ++i) {
            const TFTPListedEntry &e = listing.entries[i];
            // A link without a stated target is tried on the server; the paths returned begin with
            // the folder as the server names it.
            const bool isDir = e.isDir || (e.isLink && !listing.linkTargets.contains(quint32(i)) &&
                                           LinkIsFolder(folder + e.name(), entered));
            if (!OnlyFolders || isDir)
                Paths << shown + e.displayName();
        }
    }
    // The session goes back to the folder shown even when the listing was refused, because
    // entering may have succeeded before list() failed.
    if (!FCurrentDirUTF8.isEmpty())
        FTPObj->changeWorkingDir(FCurrentDirUTF8);
    return listed;
}

bool TFTPInArchive::Back(QString &NewCurrentDir)
{
    NewCurrentDir.clear();
    if (!EnsureConnected() || !FTPObj->changeToParentDir())
        return false;
    // The parent's name is taken from the server after moving there, not cut from the path shown,
    // which matters below a link.
    return FTPListPath(FTPObj->currentDir(), NewCurrentDir);
}

bool TFTPInArchive::FTPPathExists(const QByteArray &Path, QString *refusal)
{
    if (!EnsureConnected())
        return false;
    const bool ok = FTPObj->changeWorkingDir(Path);
    // The reply has to be read before the way back, whose own answer replaces it.
    if (!ok && refusal)
        *refusal = FTPObj->resultString();
    if (!FCurrentDirUTF8.isEmpty())
        FTPObj->changeWorkingDir(FCurrentDirUTF8);
    return ok;
}

bool TFTPInArchive::FTPFileExists(const QByteArray &Path, const QByteArray &FileName)
{
    if (!EnsureConnected() || !FTPObj->changeWorkingDir(Path))
        return false;
    bool found = false;
    if (FTPObj->list()) {
        const QString wanted = fileNameFromBytes(FileName);
        // Names are compared without regard to case, so readme.txt counts as present where
        // README.TXT is listed. A listing that fails answers false as well.
        for (const TFTPListedEntry &e : FTPObj->listing().entries)
            if (QLocale().toLower(e.displayName()) == QLocale().toLower(wanted)) {
                found = true;
                break;
            }
    }
    if (!FCurrentDirUTF8.isEmpty())
        FTPObj->changeWorkingDir(FCurrentDirUTF8);
    return found;
}

QString TFTPInArchive::GetItemPath(quint32 index) const
{
    return FCurrentDir + (FCurrentDir.endsWith(u'/') ? QString() : u"/"_qs) + GetItemName(index);
}

quint32 TFTPInArchive::GetItemAttributes(quint32 index) const
{
    return FListing.at(index).isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

qint64 &TFTPInArchive::overrunMargin()
{
    // One value serves the whole process, and the reference lets a caller change it. It starts at
    // 64 MiB.
    static qint64 margin = qint64(64) << 20;
    return margin;
}

bool TFTPInArchive::DownloadFile(const QByteArray &remotePath, const QString &relativeName, qint64 listedSize)
{
    SizeIn = 0;
    if (!EnsureConnected()) {
        // Without a connection the rest of the batch cannot work either, so the caller's loops are
        // told to end.
        FProcessAborted = true;
        return false;
    }
    // No destination means that the item is to be skipped, which counts as done: true comes back
    // and nothing is fetched.
    const QString dest = FDestPathCallBack ? FDestPathCallBack(relativeName) : QString();
    if (dest.isEmpty())
        return true;
    // A file that grew since it was listed, or a server that never stops sending, is told: the
    // progress counts what came, and the end names it (a size of 0 may mean "not given"). Far
    // past its listed size the user decides whether it goes on: a server may fill the disk.
    bool moreThanListed = false;
    bool stoppedBeyond = false;
    // The allowance is the listed size or the margin, whichever is larger: a file listed with 10
    // MiB may reach 74 MiB before the question, one with 100 MiB may reach 200.
    const auto pastMargin = [](qint64 size) { return size + qMax(size, overrunMargin()); };
    // A negative size is unknown and sets no bound, while a size of 0 gives a bound of 64 MiB.
    qint64 bound = listedSize >= 0 ? pastMargin(listedSize) : -1;
    const QString path = displayFileName(fileNameFromBytes(remotePath));
    // The client calls this while data comes in, and an answer of true stops the transfer. The
    // lambda refers to local variables, so it has to be taken away before this method returns.
    FTPObj->setProgressCallback([&, this](qint64 bytes) {
        SizeIn = bytes;
        if (!moreThanListed && listedSize > 0 && bytes > listedSize) {
            moreThanListed = true;
            LogLine(TimePrefix() + decodeAnsi(remotePath) + u" - "_qs + moreThanListedText(bytes, listedSize));
        }
        if (bound >= 0 && bytes > bound) {
            const QString text = path + u"\r\n"_qs + moreThanListedText(bytes, listedSize) + u"\r\n\r\n"_qs +
                                 qbText(u"QBFTPConfirmGoOnBeyond"_qs);
            // With nobody to ask, the transfer is stopped like after a no.
            if (!FFTPConfirmActionCallback || Confirm({btYes, btNo}, dtWarning, text) != dmmrYes) {
                stoppedBeyond = true;
                return true;
            }
            // After a yes the bound moves on from the bytes received, so the question returns
            // later and not with the next block: at 75 MiB the new bound is 150.
            bound = pastMargin(bytes);
        }
        return FProgressCallback && FProgressCallback(false, bytes);
    });
    const bool ok = FTPObj->retrieveFile(remotePath, dest, true);
    FTPObj->setProgressCallback({});
    if (stoppedBeyond) // told and answered: no second question about it
        return DownloadFailed(
            remotePath,
            moreThanListedText(SizeIn, listedSize) + u" - "_qs + qbText(u"QBFTPErrStoppedBeyond"_qs), false);
    // A file that came in full but larger than listed is named among the failures too, though the
    // method still answers true for it.
    if (moreThanListed)
        FDownloadFailures << path + u" - "_qs + moreThanListedText(SizeIn, listedSize);
    if (ok && FItemDoneCallback)
        FItemDoneCallback(relativeName);
    return ok;
}

bool TFTPInArchive::DownloadFailed(const QByteArray &remotePath, const QString &reason, bool ask,
                                   bool lastItem, bool counted)
{
    const QString why = reason.isEmpty() ? GetLastResult() : reason;
    const QString path = displayFileName(fileNameFromBytes(remotePath));
    // A reply may span several lines; it is joined so that each failure stays one line of the
    // list.
    FDownloadFailures << path + u" - "_qs + QString(why).replace(u"\r\n"_qs, u" "_qs);
    NotDone(path, why, counted);
    if (FTPObj && (!FTPObj->isConnected() || FTPObj->cancelRequested()))
        FProcessAborted = true; // nothing more can come, or the user stopped
    // The answer of this method means whether to go on with the next item, not whether this one
    // worked.
    if (FProcessAborted || FDownloadStopped)
        return false;
    // No question is put when the caller asked for none, after an earlier yes to all, or without a
    // callback; the failure stays recorded and the batch goes on.
    if (!ask || FConfirmFileMissingOrForbidden == dmmrYesToAll || !FFTPConfirmActionCallback)
        return true;
    QString text = why + u"\r\n"_qs + path;
    if (!lastItem)
        text += u"\r\n\r\n"_qs + qbText(u"QBListConfirmContinueFTPafterErr"_qs);
    // Behind the last item there is nothing left to continue with, so the message has an OK button
    // alone.
    const TDlgMessModalResult answer =
        Confirm(lastItem ? TBtnTypes{btOK} : TBtnTypes{btYes, btNo, btYesToAll}, dtWarning, text);
    // A no ends the download; a dialog closed without an answer does not.
    if (answer == dmmrNo) {
        FDownloadStopped = true;
        return false;
    }
    if (answer == dmmrYesToAll)
        FConfirmFileMissingOrForbidden = dmmrYesToAll;
    return true;
}

QString TFTPInArchive::moreThanListedText(qint64 received, qint64 listed)
{
    return ftpTextWithArgs("QBFTPErrMoreThanListed", QLocale::system().toString(received),
                           QLocale::system().toString(listed));
}

// A link's target as a server path, "." and ".." resolved against the folder that lists it.
static QByteArray resolvedLinkTarget(const QByteArray &folder, const QByteArray &target)
{
    // The path is resolved as text, without asking the server. From /a/b/ the target ../c gives
    // /a/c/, an absolute target starts at the root, and a climb above the root stays there.
    QList<QByteArray> parts;
    const QByteArray joined = target.startsWith('/') ? target : folder + '/' + target;
    for (const QByteArray &part : joined.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else {
            parts << part;
        }
    }
    return '/' + parts.join('/') + (parts.isEmpty() ? "" : "/");
}

// The listed size of a link is its own: the file it leads to is counted as found, size unknown.
bool TFTPInArchive::DownloadLinkedFile(const QByteArray &remotePath, const QString &relativeName)
{
    // DownloadFolder did not count this entry, because it was taken for a folder, so it joins the
    // totals now.
    if (FFoundCallback)
        FFoundCallback(1, 0);
    if (FProgressCallback && FProgressCallback(true, 0)) {
        FDownloadStopped = true;
        return false;
    }
    return DownloadFile(remotePath, relativeName) || DownloadFailed(remotePath, QString(), true);
}

// The remote path is used in commands and goes through links by their names, while the real path
// has known link targets resolved and serves to recognise loops. The result tells whether the
// batch goes on, not whether the folder came whole.
bool TFTPInArchive::DownloadFolder(const QByteArray &remotePath, const QString &relativeName,
                                   const QByteArray &realPath, int depth, bool isLink)
{
    // A folder or link left behind was never counted among the files: it is one item not done.
    const auto leftBehind = [&](const QString &why, bool ask) {
        return DownloadFailed(remotePath, why, ask, false, false);
    };
    // Loops that neither path reveals still end at this depth.
    if (depth >= MaxFolderDepth)
        return leftBehind(qbText(u"QBFTPErrTooDeep"_qs), false);
    if (FEnteredFolders.contains(realPath))
        return leftBehind(qbText(u"QBFTPErrLoop"_qs), false);
    // Only the chain of folders above this one makes a loop: a folder reached a second time
    // through a link beside it (a sibling, a cousin) is downloaded again under the link's name.
    QList<QByteArray> entered;
    // Only paths added at this level are taken out again: one that a folder further up had entered
    // must stay until that folder is left.
    auto leave = qScopeGuard([&] {
        for (const QByteArray &path : std::as_const(entered))
            FEnteredFolders.remove(path);
    });
    bool listed = false;
    try {
        QString dummy;
        listed = FTPListPath(remotePath, dummy);
    } catch (const EFTPConnectionLost &) {
        // A lost connection ends the whole walk, so it is passed on here before the handler below
        // can note it as a single folder left behind.
        throw;
    } catch (const EFTPError &e) {
        // A link taken for a folder that cannot be entered leads to a file: it is fetched.
        if (isLink)
            return DownloadLinkedFile(remotePath, relativeName);
        return leftBehind(e.message(), true);
    }
    if (!listed)
        return leftBehind(QString(), true);
    // A server that reports where a link led (its own path after entering) shows loops too.
    if (FCurrentDirUTF8 != realPath && FEnteredFolders.contains(FCurrentDirUTF8))
        return leftBehind(qbText(u"QBFTPErrLoop"_qs), false);
    // Both names of the folder are remembered, since a link further down may lead back under
    // either one. Where they are equal, the test keeps the path from being noted twice.
    for (const QByteArray &path : {realPath, FCurrentDirUTF8})
        if (!FEnteredFolders.contains(path)) {
            FEnteredFolders.insert(path);
            entered << path;
        }
    // Lines the listing could not read stand for items that are not copied: they are named.
    const QString folder = displayFileName(fileNameFromBytes(remotePath)) + u" - "_qs;
    if (FListingLinesNotShown > 0)
        FDownloadFailures << folder + ftpTextWithArgs("QBFTPErrFolderNotWhole", QString::number(FListingLinesNotShown));
    for (const QString &text : std::as_const(FListingLeftOut))
        FDownloadFailures << folder + text;
    if (FListingCut)
        FDownloadFailures << folder + (FListingTruncatedBy.isEmpty()
                                           ? qbText(u"QBFTPErrListingCut"_qs)
                                           : ftpTextWithArgs("QBFTPErrListingTruncated", FListingTruncatedBy));
    // The copies are needed because each subfolder calls FTPListPath, which replaces FListing and
    // FLinkTargets while this loop still runs over them.
    const QList<TFTPListedEntry> entries = FListing;
    const QHash<quint32, QByteArray> linkTargets = FLinkTargets;
    // An empty folder has no file whose path would name it, so its name goes to the destination
    // callback with an asterisk in front. If that fails, the walk still goes on unless the batch
    // was aborted.
    if (entries.isEmpty())
        return DownloadFile(QByteArray(), u'*' + relativeName) || !FProcessAborted;
    // Totals grow folder by folder as the walk reaches them; an unknown size, being negative,
    // counts as zero bytes.
    if (FFoundCallback) {
        qint64 files = 0, bytes = 0;
        for (const TFTPListedEntry &e : entries)
            if (!e.isDir) {
                ++files;
                bytes += qMax<qint64>(0, e.size);
            }
        FFoundCallback(files, bytes);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TFTPListedEntry &e = entries[i];
        const QByteArray linkTarget = linkTargets.value(quint32(i));
        const QByteArray remote = withSlash(remotePath) + e.name();
        const QString rel = relativeName + u'/' + e.displayName();
        bool goOn = true;
        if (e.isDir) {
            // A link with a stated target is followed as text for the loop check: in /a/ a link to
            // .. gives the real path of the root. Without a target the link's own path has to do.
            const QByteArray real = e.isLink && !linkTarget.isEmpty()
                                        ? resolvedLinkTarget(realPath, linkTarget)
                                        : withSlash(realPath + e.name());
            goOn = DownloadFolder(remote, rel, real, depth + 1, e.isLink);
        } else {
            // This call announces a file and its size before the transfer, and true means stop;
            // the calls with false as the first argument come from the running transfer.
            if (FProgressCallback && FProgressCallback(true, e.size)) {
                FDownloadStopped = true;
                return false;
            }
            goOn = DownloadFile(remote, rel, e.size) || DownloadFailed(remote, QString(), true);
        }
        if (!goOn || FProcessAborted || FDownloadStopped)
            return false;
    }
    return true;
}

void TFTPInArchive::ExtractItems(const QList<quint32> &items)
{
    const QByteArray origin = withSlash(FCurrentDirUTF8);
    FDownloadFailures.clear();
    FEnteredFolders.clear();
    FDownloadStopped = false;
    struct Work {
        QByteArray remote;
        QString relative;
        bool isDir;
        bool isLink;
        qint64 size;
    };
    // The chosen entries are copied out first, because downloading a folder replaces FListing and
    // the indexes would then point into another listing. An index beyond the listing is left out.
    QList<Work> work;
    for (quint32 i : items)
        if (i < quint32(FListing.size()))
            work.append({origin + FListing[i].name(), FListing[i].displayName(), FListing[i].isDir,
                         FListing[i].isLink, FListing[i].size});
    // The stop flag was reset above, but FProcessAborted was not: if it is still set from before,
    // nothing is downloaded.
    for (qsizetype n = 0; n < work.size() && !FProcessAborted && !FDownloadStopped; ++n) {
        const Work &w = work[n];
        if (w.isDir) {
            if (!DownloadFolder(w.remote, w.relative, withSlash(w.remote), 0, w.isLink))
                break;
            continue;
        }
        if (FProgressCallback && FProgressCallback(true, w.size))
            break;
        // DownloadFailed is told about the last item, so that its message does not ask about
        // remaining ones.
        if (!DownloadFile(w.remote, w.relative, w.size) &&
            !DownloadFailed(w.remote, QString(), true, n + 1 == work.size()))
            break;
    }
    FEnteredFolders.clear();
}

void TFTPInArchive::Close()
{
    if (FTPObj) {
        // User and host are read while the client exists, as the log line is written after the
        // logout.
        const QString user = FTPObj->userName();
        const QString host = FTPObj->host();
        const bool ok = FTPObj->logout();
        LogLine(TimePrefix() + (ok ? u"LOGOUT from "_qs + user + u'@' + host : u"LOGOUT FAILED!"_qs));
        FTPObj.reset();
    }
    FPasswordIsDefined = false;
    FTPClearCache();
    FListing.clear();
    // One empty text stays at index 0 where the other lists become empty.
    FPermissionTexts = {QString()};
    FLinkTargets.clear();
}

// ---------------------------------------------------------------- writing

void TFTPOutArchive::ReportResult(int result, bool done)
{
    if (FResultCallback)
        FResultCallback(result, done);
}

// Every component must be a plain name: a batch never reaches outside the folder it works in.
static bool splitComponents(QByteArray path, QList<QByteArray> &parts)
{
    // Backslashes count as separators, so a name like a\b is checked as two components and not
    // sent as one. The caller's path is not changed, since this works on a copy.
    path.replace('\\', '/');
    if (path.startsWith('/'))
        return false; // a batch path is relative to its folder
    while (path.endsWith('/'))
        path.chop(1);
    parts = path.split('/');
    for (const QByteArray &p : parts)
        if (!ftp::isAcceptableName(p))
            return false;
    return true;
}

bool TFTPOutArchive::CreateServerFolderChain(const QByteArray &path, const QByteArray &base)
{
    QList<QByteArray> parts;
    // The names are entered one after another from the server's current folder, so that has to be
    // the base when this is called. A folder is made when it cannot be entered, which leaves
    // existing ones alone.
    bool ok = splitComponents(path, parts);
    // The walk stops at the first folder it cannot enter, so nothing is made in a wrong place.
    for (qsizetype i = 0; ok && i < parts.size(); ++i)
        ok = FTPObj->changeWorkingDir(parts[i]) ||
             (FTPObj->makeDir(parts[i]) && FTPObj->changeWorkingDir(parts[i]));
    // The reply that explains a failure is kept, as changing back to the base overwrites it.
    const int code = FTPObj->resultCode();
    const QString reply = FTPObj->resultString();
    FTPObj->changeWorkingDir(base);
    if (!ok) // the question shows why the chain failed, not the answer to the way back
        FTPObj->setResult(code, reply);
    return ok;
}

void TFTPOutArchive::AddItems(const QList<FtpBatchItem> &BatchItems)
{
    if (!FTPObj)
        return;
    const QByteArray base = withSlash(FCurrentDirUTF8);
    // The last answer is carried through the batch: the two answers that apply to everything end
    // the questions, while a plain yes or no lets the next collision ask again.
    TDlgMessModalResult overwrite = dmmrYes;
    FLeftOnServer.clear();
    FModesNotKept.clear();
    FUploadFolders.clear();
    FFolderLines.clear();
    // What was learnt about the server's folders is valid for one batch, and the guard drops it on
    // each of the returns below.
    const auto forget = qScopeGuard([this] {
        FUploadFolders.clear();
        FFolderLines.clear();
    });
    for (qsizetype n = 0; n < BatchItems.size(); ++n) {
        const FtpBatchItem &item = BatchItems[n];
        const bool lastItem = n + 1 == BatchItems.size();
        if (FItemStartCallback)
            FItemStartCallback(item, base);
        QByteArray path = item.PackedPath;
        path.replace('\\', '/');
        QList<QByteArray> parts;
        // The connection is tried once a batch, and again once it was lost: not before every item.
        bool ok = splitComponents(path, parts) && ((n > 0 && FTPObj->isConnected()) || EnsureConnected(base));
        bool stored = true; // false: skipped, as the user answered
        if (ok && item.IsFolder) {
            ok = CreateServerFolderChain(path, base);
        } else if (ok) {
            // For a/b/c.txt the folder is a/b and is made if missing; for c.txt it is empty and
            // the file goes into the base.
            const qsizetype slash = path.lastIndexOf('/');
            const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray();
            const QByteArray name = parts.last();
            if (!folder.isEmpty())
                ok = CreateServerFolderChain(folder, base);
            // The presence test looks in the file's own folder, below subfolders too, without
            // regard to case; what the old file was is taken from its own name's entry.
            const UploadFolder *listed =
                ok ? LookUpFolder(folder.isEmpty() ? base : withSlash(base + folder)) : nullptr;
            const bool exists =
                listed && listed->namesByCase.contains(QLocale().toLower(fileNameFromBytes(name)));
            // This points into FUploadFolders, so no further folder may be looked up until
            // StoreOne has returned.
            const FtpServerFile *old = nullptr;
            if (listed)
                if (const auto entry = listed->files.constFind(name); entry != listed->files.cend())
                    old = &*entry;
            bool store = ok;
            if (exists && overwrite != dmmrYesToAll) {
                if (overwrite == dmmrNoToAll) {
                    store = false;
                } else {
                    // The question comes before the progress call, so a file that the user keeps
                    // is not announced.
                    overwrite = Confirm({btYes, btNo, btCancel, btNoToAll, btYesToAll}, dtWarning,
                                        collisionText(path));
                    if (overwrite == dmmrCancel) {
                        LogLine(qbText(u"QBOpsTrdErrDiskFullCancelTitle"_qs));
                        FProcessAborted = true; // the batch ends unfinished: nothing after this file is stored
                        ReportResult(10, false);
                        return;
                    }
                    // Whatever is not a no stores the file, and that includes dmmrNone from a
                    // missing callback: without one, existing files are replaced.
                    store = overwrite != dmmrNo && overwrite != dmmrNoToAll;
                }
            }
            stored = store;
            if (store && FProgressCallback && FProgressCallback(true, item.Size)) {
                // The result is set by hand because the client was not asked anything: without
                // this the message would show the reply to an earlier command.
                ok = false; // stopped before this file
                FTPObj->setResult(0, qbText(u"QBFTPErrCancelled"_qs));
            } else if (store) // a folder that could not be listed may hold the file
                ok = StoreOne(item.FileName, base + path, exists || !listed, old, listed, stored);
        }
        if (!ok)
            NotDone(decodeAnsi(base + path), GetLastResult(), true);
        if (!ok && FTPObj->cancelRequested()) { // the user stopped: no question about this item
            FProcessAborted = true;
            ReportResult(10, false);
            return;
        }
        if (!ok && FFTPConfirmActionCallback) {
            QString failure = GetLastResult() + u"\r\n"_qs + decodeAnsi(base + path);
            if (lastItem) {
                Confirm({btOK}, dtError, failure);
            } else {
                failure += u"\r\n\r\n"_qs + qbText(u"QBListConfirmContinueFTPafterErr"_qs);
                // A no ends the batch after this item has been reported below.
                if (Confirm({btYes, btNo}, dtError, failure) == dmmrNo)
                    FProcessAborted = true;
            }
        }
        // A skipped file is reported as not done although nothing failed, so that the receiver
        // does not take it for uploaded.
        ReportResult(FProcessAborted ? 10 : 0, ok && stored);
        if (FProcessAborted)
            return;
    }
}

QString TFTPOutArchive::collisionText(const QByteArray &path) const
{
    QString text = qbText(u"QBOpsTrdErrCreateCollision"_qs).replace(u"%s"_qs, decodeAnsi(path));
    // Once the server has refused temporary names, an upload writes straight over the old file, so
    // from then on the question carries that warning.
    if (FTempNamesRefused)
        text += u"\r\n\r\n"_qs + qbText(u"QBFTPWarnCutLosesOld"_qs);
    return text;
}

const TFTPOutArchive::UploadFolder *TFTPOutArchive::LookUpFolder(const QByteArray &folder)
{
    // A folder is listed once a batch. One that could not be listed is not remembered, and the
    // next file for it tries again.
    if (const auto known = FUploadFolders.constFind(folder); known != FUploadFolders.cend())
        return &*known;
    const bool listed = FTPObj->changeWorkingDir(folder) && FTPObj->list();
    if (!FCurrentDirUTF8.isEmpty())
        FTPObj->changeWorkingDir(FCurrentDirUTF8);
    if (!listed)
        return nullptr;
    const ftp::Listing &listing = FTPObj->listing();
    UploadFolder look;
    for (qsizetype i = 0; i < listing.entries.size(); ++i) {
        const TFTPListedEntry &e = listing.entries[i];
        const QByteArray name = e.name();
        look.names.insert(name);
        // The lower-cased names answer whether a file is there in some spelling; the exact names
        // lead to the mode and link details of the very file.
        look.namesByCase.insert(QLocale().toLower(e.displayName()), name);
        look.files.insert(
            name, FtpServerFile{ftpModeOfPermissions(listing.permissionTexts.value(e.permissionIndex)),
                                e.isLink, e.isDir, listing.linkTargets.value(quint32(i))});
    }
    RemoveLeftParts(folder, listing);
    // The pointer leads into the hash and holds until another folder is inserted or the batch
    // clears it.
    return &*FUploadFolders.insert(folder, std::move(look));
}

std::optional<FtpServerFile> TFTPOutArchive::StatListedFile(const QByteArray &path)
{
    // A reply past its bounds would cost the connection: a folder's lines are asked for only where
    // its listing says they stay well within them.
    constexpr qsizetype MaxLinesAsked = 500, MaxBytesAsked = 40000;
    // The path /a/b/f.txt splits into /a/b/ and f.txt; the slash stays with the folder because the
    // keys of FUploadFolders end with one.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1), name = path.mid(slash + 1);
    auto known = FFolderLines.find(folder);
    if (known == FFolderLines.end()) {
        std::optional<QHash<QByteArray, FtpServerFile>> lines;
        if (const auto listed = FUploadFolders.constFind(folder); listed != FUploadFolders.cend()) {
            qsizetype bytes = 0;
            // Each line is reckoned as its name and 80 bytes more: 400 names of 30 bytes make
            // 44000, which is over the limit, so those files are asked about singly.
            for (const QByteArray &n : listed->names)
                bytes += n.size() + 80;
            if (!folder.isEmpty() && listed->names.size() <= MaxLinesAsked && bytes <= MaxBytesAsked)
                lines = FTPObj->statFolder(folder);
        }
        // An empty result is remembered too, so a folder that is too large or whose lines were
        // refused is not considered again for its next file.
        known = FFolderLines.insert(folder, std::move(lines));
    }
    if (*known) {
        if (const auto file = (*known)->constFind(name); file != (*known)->cend())
            return *file;
    }
    // This single request also serves a name missing from the folder's lines.
    return FTPObj->statFile(path);
}

// A part file that a killed or cut-off upload of this program left in the folder, and that no
// upload of ours writes now, is removed; one the server keeps is named in the log.
void TFTPOutArchive::RemoveLeftParts(const QByteArray &folder, const ftp::Listing &listing)
{
    for (const TFTPListedEntry &e : listing.entries) {
        const QByteArray path = folder + e.name();
        // A folder is left alone whatever its name, and the check for use keeps an upload that is
        // still running from losing its part file.
        if (e.isDir || !TQBFTPSend::isPartName(e.name()) || FTPObj->partInUse(path))
            continue;
        const QString shown = decodeAnsi(path);
        if (FTPObj->deleteFile(path))
            LogLine(TimePrefix() + ftpTextWithArgs("QBFTPLogPartRemoved", shown));
        else
            LogLine(TimePrefix() +
                    ftpTextWithArgs("QBFTPLogPartKept", shown, GetLastResult().replace(u"\r\n"_qs, u" "_qs)));
    }
}

// The server path of the file a link at `link` names by `linkTarget` (relative to the link's
// folder): nothing where the line does not say, or names it outside the folders the server shows
// (an absolute target is a path of the server's own file system, which may not be this one).
static std::optional<QByteArray> linkedFile(const QByteArray &link, const QByteArray &linkTarget)
{
    // An absolute target is refused, as is one that ends in a slash and so means a folder.
    if (linkTarget.isEmpty() || linkTarget.startsWith('/') || linkTarget.endsWith('/'))
        return std::nullopt;
    // Splitting /a/b leaves an empty part in front that stands for the root. For the link /a/b/l
    // the target ../c removes b and gives /a/c.
    QList<QByteArray> parts = link.left(link.lastIndexOf('/')).split('/');
    for (const QByteArray &part : linkTarget.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // The empty part must stay, so a climb above the root gives no path, unlike in
        // resolvedLinkTarget, which stays at the root: here a wrong guess would overwrite another
        // file.
        if (part != "..")
            parts << part;
        else if (parts.size() > 1)
            parts.removeLast();
        else
            return std::nullopt;
    }
    return parts.join('/');
}

// A file the server may hold already (`mayExist`) is uploaded under a temporary name that takes
// its place once whole and gets the old file's mode; a server that allows no such name, or renames
// nothing, is asked about once, and then takes uploads under the file's own name. `stored` is false
// when the user chose not to.
bool TFTPOutArchive::StoreOne(const QString &source, const QByteArray &target, bool mayExist,
                              const FtpServerFile *listedOld, const UploadFolder *folder, bool &stored)
{
    FTPObj->setProgressCallback(
        [this](qint64 bytes) { return FProgressCallback && FProgressCallback(false, bytes); });
    // The client outlives this upload, and its next transfer must not report to this callback.
    auto clear = qScopeGuard([this] { FTPObj->setProgressCallback({}); });
    // An MLSD listing may show a link as the file it names, and give no mode: the server's own
    // line of the file tells both.
    FtpServerFile old = listedOld ? *listedOld : FtpServerFile{};
    // The extra request is made for a listed file when the listing was MLSD or gave no mode; if it
    // brings nothing, the listed details stay in use.
    if (listedOld && !old.isDir && (FTPObj->usesMlsd() || old.mode < 0))
        if (const std::optional<FtpServerFile> line = StatListedFile(target))
            old = *line;
    QByteArray path = target;
    if (listedOld && old.isLink) {
        // A link stays a link: the upload replaces the file it names, as any file, where its line
        // says which one; else it is written through the link.
        const std::optional<QByteArray> named = linkedFile(target, old.linkTarget);
        const std::optional<FtpServerFile> file = named ? FTPObj->statFile(*named) : std::nullopt;
        // Writing through the link is the way out when its target is not stated, cannot be found,
        // or is itself a link or a folder. No temporary name is used then, since renaming one over
        // the link would put a file in its place.
        if (!file || file->isLink || file->isDir) {
            const bool ok = FTPObj->storeFileThroughLink(source, target);
            noteLeftOnServer(target);
            return ok;
        }
        // The known names describe the link's folder. If the file lies elsewhere they say nothing
        // about its neighbours, so StoreOver gets none.
        const bool sameFolder = named->left(named->lastIndexOf('/')) == target.left(target.lastIndexOf('/'));
        path = *named;
        old = *file;
        folder = sameFolder ? folder : nullptr;
    }
    return StoreOver(source, path, mayExist, old, folder, stored);
}

bool TFTPOutArchive::StoreOver(const QString &source, const QByteArray &target, bool mayExist,
                               const FtpServerFile &old, const UploadFolder *folder, bool &stored)
{
    bool ok = false;
    // After one refusal of temporary names, later files go straight to the plain upload below.
    if (mayExist && !FTempNamesRefused) {
        ok = FTPObj->storeFileOver(source, target, old, folder ? folder->names : QSet<QByteArray>());
        // A lost mode does not make the upload fail: the file is stored, and the note is kept for
        // EndProblems.
        if (!FTPObj->modeNotKept().isEmpty()) {
            const QString text = decodeAnsi(target) + u" - "_qs + FTPObj->modeNotKept();
            FModesNotKept << text;
            LogLine(TimePrefix() + text);
        }
        // Just one case goes on below: the server refused the temporary name and the user did not
        // cancel. A failure for another reason ends here, before the old file is touched by a
        // plain upload.
        if (ok || !FTPObj->tempNameRefused() || FTPObj->cancelRequested()) {
            noteLeftOnServer(target);
            return ok;
        }
        // This is set before the question, because collisionText adds its warning by it.
        FTempNamesRefused = true;
        if (!FTPObj->leftOnServer().isEmpty()) { // a drop box: the whole upload stays where it went
            noteLeftOnServer(target);
            return false;
        }
        LogLine(TimePrefix() + decodeAnsi(target) + u" - "_qs + GetLastResult().replace(u"\r\n"_qs, u" "_qs));
        if (FFTPConfirmActionCallback &&
            Confirm({btYes, btNo}, dtWarning, collisionText(target.mid(target.lastIndexOf('/') + 1))) !=
                dmmrYes) {
            // The user's no is a skip and not an error: true with stored set to false keeps
            // AddItems from showing a failure.
            stored = false;
            return true;
        }
    }
    ok = FTPObj->storeFile(source, target);
    // The loss is mentioned when the transfer had begun; a server that refused the upload
    // beforehand has not touched the old file.
    if (!ok && mayExist && FTPObj->lastTransferStarted())
        FTPObj->setResult(FTPObj->resultCode(),
                          GetLastResult() + u"\r\n"_qs + qbText(u"QBFTPErrOldFileLost"_qs));
    noteLeftOnServer(target);
    return ok;
}

QString TFTPOutArchive::EndProblems() const
{
    constexpr qsizetype named = 5;
    const QStringList problems = FLeftOnServer + FModesNotKept;
    // Seven problems show as five lines and an ellipsis, with the files left on the server ahead
    // of the lost modes.
    return problems.mid(0, named).join(u'\n') + (problems.size() > named ? u"\n\u2026"_qs : QString());
}

void TFTPOutArchive::noteLeftOnServer(const QByteArray &target)
{
    // This has to follow the upload directly, because both the name left behind and the last reply
    // belong to the client's latest operation.
    if (FTPObj->leftOnServer().isEmpty())
        return;
    const QString text = decodeAnsi(target) + u" - "_qs + GetLastResult().replace(u"\r\n"_qs, u" "_qs);
    FLeftOnServer << text;
    LogLine(text);
}

void TFTPOutArchive::RenameItem(const QList<std::optional<QByteArray>> &NewNames)
{
    if (!FTPObj)
        return;
    const QByteArray base = withSlash(FCurrentDirUTF8);
    // The new names run parallel to FListing by index, and an unset one leaves its entry as it is.
    for (qsizetype i = 0; i < NewNames.size() && i < FListing.size(); ++i) {
        if (!NewNames[i])
            continue;
        const QByteArray newName = *NewNames[i];
        const qsizetype slash = newName.indexOf('/');
        // For sub/new.txt the folder sub is entered or made first, and the session returns to the
        // base, against which the bare old name in the rename is resolved.
        if (slash > 0)
            CreateServerFolderChain(newName.left(slash), base);
        const bool ok = FTPObj->renameFile(FListing[i].name(), newName);
        // A failed rename is shown and reported, and the loop goes on with the next name.
        if (!ok) {
            const QString text = GetLastResult() + u"\r\n"_qs + decodeAnsi(base + FListing[i].name()) + u'.';
            if (FFTPConfirmActionCallback)
                Confirm({btOK}, dtError, text);
        }
        ReportResult(0, ok);
    }
}

bool TFTPOutArchive::DeleteServerTree(const QByteArray &parent, const QByteArray &name, int depth)
{
    // A server that lists a folder inside itself (a link loop) cannot make this run without end.
    const QByteArray full = withSlash(parent) + name;
    // An empty folder, a link or a file goes with one of these two commands, and the contents are
    // listed only when both are refused. A link is thus removed itself before its target could be
    // entered.
    if (FTPObj->removeDir(full) || FTPObj->deleteFile(full))
        return true;
    if (depth >= MaxFolderDepth)
        return false;
    QList<TFTPListedEntry> entries;
    try {
        QString dummy;
        if (!FTPListPath(full, dummy))
            return false;
        // The entries are copied, because each deeper call lists another folder into FListing.
        entries = FListing;
    } catch (const EFTPError &) {
        return false;
    }
    if (!EnsureConnected())
        return false;
    for (const TFTPListedEntry &e : entries) {
        // Only what the listing calls a folder is entered: a file that cannot be deleted stays.
        if (e.isDir)
            DeleteServerTree(full, e.name(), depth + 1);
        else
            FTPObj->deleteFile(withSlash(full) + e.name());
        if (!FTPObj->isConnected())
            break;
    }
    // Listing the folder made it the current one, and a server may refuse to remove the folder a
    // session is in, so the session steps out first.
    FTPObj->changeWorkingDir(withSlash(parent));
    // The results of the single deletions are not collected: whatever stayed keeps the folder from
    // being empty, and this last refusal tells of it.
    return FTPObj->removeDir(full);
}

void TFTPOutArchive::DeleteItems(const QList<FtpBatchItem> &BatchItems)
{
    if (!FTPObj)
        return;
    // Deleting folders moves both the session and FCurrentDirUTF8, so the starting folder is kept
    // for the whole batch.
    const QByteArray remembered = withSlash(FCurrentDirUTF8);
    QString dummy;
    qsizetype lastToDelete = -1; // its refusal asks about no remaining items
    for (qsizetype n = 0; n < BatchItems.size(); ++n)
        if (!(BatchItems[n].Modification & 4))
            lastToDelete = n;
    for (qsizetype n = 0; n < BatchItems.size(); ++n) {
        const FtpBatchItem &item = BatchItems[n];
        if (item.Modification & 4)
            continue;
        // The last component alone is checked here, as the item's path may lead through folders;
        // for a/b/c that is c.
        bool ok = ftp::isAcceptableName(item.PackedPath.mid(item.PackedPath.lastIndexOf('/') + 1));
        if (ok && item.IsFolder)
            ok = DeleteServerTree(remembered, item.PackedPath);
        else if (ok)
            ok = EnsureConnected(remembered) && FTPObj->deleteFile(item.PackedPath);
        if (!ok)
            NotDone(decodeAnsi(item.PackedPath), GetLastResult(), true);
        // The last item to be deleted gets a plain message, as no others remain to be asked about.
        if (!ok && FFTPConfirmActionCallback && n == lastToDelete) {
            Confirm({btOK}, dtError, GetLastResult() + u"\r\n"_qs + decodeAnsi(item.PackedPath));
        } else if (!ok && FFTPConfirmActionCallback) {
            const QString text = GetLastResult() + u"\r\n"_qs + decodeAnsi(item.PackedPath) + u"\r\n\r\n"_qs +
                                 qbText(u"QBListConfirmContinueFTPafterErr"_qs);
            if (Confirm({btYes, btNo}, dtError, text) == dmmrNo) {
                FProcessAborted = true;
                ReportResult(10, false);
                // The walk may have left another folder's listing in FListing, so the starting
                // folder is shown again before the batch ends.
                FTPListPath(remembered, dummy);
                return;
            }
        }
        ReportResult(0, ok);
    }
    // The cache goes before the new listing, which would otherwise be read from it and show the
    // deleted items again.
    FTPClearCache();
    FTPListPath(remembered, dummy);
}

} // namespace qb
