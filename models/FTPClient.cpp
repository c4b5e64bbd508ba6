// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client's side in the program: the connection's state, the commands built on single
// replies and the local files of transfers. The connection itself comes from the network module.
#include "models/FTP.h"

#include "common/GuiThreadCall.h"
#include "common/NetworkModule.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/TextCatalogue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cctype>

#include <fcntl.h>

namespace qb
{

namespace
{

// Waits are cut into slices so that a cancel from another thread is seen quickly.
constexpr int FtpWaitSliceMs = 100;
// Once the process is asked to end, a wait that a cancel does not cut (the server's late answer to
// "ABOR", the removal of a cut upload) lasts this long at most: the end is not held by the server.
constexpr int HeldWaitWhileEndingMs = 300;

// The part names the uploads of this program are writing now, by server, over all connections:
// the next upload into a folder removes only the part files nobody writes.
struct PartsInUse {
    QMutex mutex;
    QSet<QByteArray> keys;
};
PartsInUse &partsInUse()
{
    static PartsInUse parts;
    return parts;
}
QByteArray partKey(const QString &host, quint16 port, const QByteArray &path)
{
    return host.toLower().toUtf8() + ':' + QByteArray::number(port) + ':' + path;
}
bool claimPart(const QString &host, quint16 port, const QByteArray &path)
{
    QMutexLocker lock(&partsInUse().mutex);
    const QByteArray key = partKey(host, port, path);
    if (partsInUse().keys.contains(key))
        return false;
    partsInUse().keys.insert(key);
    return true;
}
void releasePart(const QString &host, quint16 port, const QByteArray &path)
{
    QMutexLocker lock(&partsInUse().mutex);
    partsInUse().keys.remove(partKey(host, port, path));
}

// The connection of a program without its network module: every step fails and says why.
class UnavailableFtpSession final : public FtpSession
{
public:
    UnavailableFtpSession(const TFTPSettings &settings, QString why)
        : FtpSession(settings), m_why(networkModuleMissingText(why))
    {
    }
    bool login() override { return refuse(); }
    bool logout() override { return false; }
    bool isConnected() const override { return false; }
    int command(const QByteArray &) override { return refuse(); }
    bool list() override { return refuse(); }
    bool RetrieveFileStream(QIODevice &, const QByteArray &) override { return refuse(); }
    bool StoreFileStream(QIODevice &, const QByteArray &) override { return refuse(); }

private:
    bool refuse()
    {
        fail(m_why);
        return false;
    }
    QString m_why;
};

std::unique_ptr<FtpSession> newFtpSession(const TFTPSettings &settings)
{
    QString why;
    if (const TNetworkModule *module = networkModule(&why))
        return std::unique_ptr<FtpSession>(module->createFtpSession(settings));
    return std::make_unique<UnavailableFtpSession>(settings, why);
}

} // namespace

FtpSession::~FtpSession() = default;

FtpSession::ListingBounds &FtpSession::listingBounds()
{
    static ListingBounds bounds;
    return bounds;
}

void FtpSession::logLine(char direction, const QString &text)
{
    if (!m_log)
        return;
    m_log(QString(QLatin1Char(direction)) + m_settings.UserName + u'@' + m_host + u' ' +
          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u" : "_qs + text);
}

void FtpSession::fail(const QString &text)
{
    m_resultCode = 0;
    m_resultString = text;
}

// Runs `waitSlice` until `done` holds, the time-out passes (idle time: the caller restarts by
// calling again), the connection closes or a cancel comes.
bool FtpSession::waitSlices(const std::function<bool()> &done, const std::function<void(int)> &waitSlice,
                            const QString &what)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (holdWhilePaused())
            timer.restart();
        if (cancelRequested()) {
            fail(qbText(u"QBFTPErrCancelled"_qs));
            return false;
        }
        const qint64 limit =
            m_cancelHeld && ProcessEnding() ? qMin<qint64>(m_timeout, HeldWaitWhileEndingMs) : m_timeout;
        const qint64 left = limit - timer.elapsed();
        if (left <= 0) {
            fail(ftpTextWithArgs("QBFTPErrTimeout", what));
            return false;
        }
        waitSlice(int(qMin<qint64>(left, FtpWaitSliceMs)));
    }
    return true;
}

TQBFTPSend::TQBFTPSend(const TFTPSettings &settings) : m_session(newFtpSession(settings))
{
}

TQBFTPSend::~TQBFTPSend()
{
    for (const QByteArray &path : std::as_const(m_freeParts))
        releasePart(host(), port(), path);
}

bool TQBFTPSend::noop()
{
    return m_session->command("NOOP") / 100 == 2;
}
bool TQBFTPSend::changeWorkingDir(const QByteArray &path)
{
    return m_session->command("CWD " + path) / 100 == 2;
}
bool TQBFTPSend::changeToParentDir()
{
    return m_session->command("CDUP") / 100 == 2;
}
bool TQBFTPSend::makeDir(const QByteArray &path)
{
    return m_session->command("MKD " + path) / 100 == 2;
}
bool TQBFTPSend::removeDir(const QByteArray &path)
{
    return m_session->command("RMD " + path) / 100 == 2;
}
bool TQBFTPSend::deleteFile(const QByteArray &path)
{
    return m_session->command("DELE " + path) / 100 == 2;
}

bool TQBFTPSend::renameFile(const QByteArray &from, const QByteArray &to)
{
    return m_session->command("RNFR " + from) / 100 == 3 && m_session->command("RNTO " + to) / 100 == 2;
}

QByteArray TQBFTPSend::currentDir()
{
    if (m_session->command("PWD") != 257)
        return {};
    // 257 "/a ""quoted"" folder" is current directory. The folder keeps the server's bytes.
    const QByteArray reply = m_session->m_resultFirstLine;
    const qsizetype open = reply.indexOf('"');
    if (open < 0)
        return {};
    QByteArray dir;
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
        if (reply[i] == '"') {
            if (i + 1 < reply.size() && reply[i + 1] == '"') {
                dir += '"';
                ++i;
                continue;
            }
            break;
        }
        dir += reply[i];
    }
    return dir;
}

bool TQBFTPSend::retrieveFile(const QByteArray &fileName, const QString &localPath, bool replace)
{
    if (ftpHasLineBreakOrNul(fileName)) {
        m_session->fail(qbText(u"QBFTPErrBadName"_qs));
        return false;
    }
    const qsizetype slash = localPath.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? localPath.left(slash + 1) : QString();
    QString part;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        part = folder + QStringLiteral(".qbftp-") +
               QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".part");
        fd = openPath(part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_session->fail(
            ftpTextWithArgs("QBFTPErrLocalFile", displayFileName(localPath), fileprim::errorText(errno)));
        return false;
    }
    bool ok = false;
    {
        QFile file;
        file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        ok = RetrieveFileStream(file, fileName) && file.flush();
        file.close();
    }
    if (ok) {
        const int err = replace ? fileprim::renameReplace(part, localPath) : renameNoReplace(part, localPath);
        if (err) {
            m_session->fail(
                ftpTextWithArgs("QBFTPErrLocalFile", displayFileName(localPath), fileprim::errorText(err)));
            ok = false;
        }
    }
    if (!ok)
        fileprim::removeFile(part);
    return ok;
}

bool TQBFTPSend::logout()
{
    // After a cancel the "QUIT" is still said, briefly: the server learns that we left, and a
    // cancelled operation does not end on a failed logout.
    const bool cancelled = m_session->cancelRequested();
    const bool held = std::exchange(m_session->m_cancelHeld, true);
    const int timeout = m_session->m_timeout;
    if (cancelled)
        m_session->m_timeout = qMin(timeout, 1000);
    const bool ok = m_session->logout();
    m_session->m_cancelHeld = held;
    m_session->m_timeout = timeout;
    return ok;
}

// The end of a given-up transfer is told to the server even after a cancel, briefly.
bool TQBFTPSend::deleteDespiteCancel(const QByteArray &path)
{
    const bool held = std::exchange(m_session->m_cancelHeld, true);
    const int timeout = std::exchange(m_session->m_timeout, qMin(m_session->m_timeout, 3000));
    const bool removed = isConnected() && deleteFile(path);
    m_session->m_cancelHeld = held;
    m_session->m_timeout = timeout;
    return removed;
}

bool TQBFTPSend::storeFile(const QString &localPath, const QByteArray &fileName)
{
    return storeRemovingCut(localPath, fileName, true);
}

bool TQBFTPSend::storeFileThroughLink(const QString &localPath, const QByteArray &fileName)
{
    return storeRemovingCut(localPath, fileName, false);
}

bool TQBFTPSend::storeRemovingCut(const QString &localPath, const QByteArray &fileName, bool removeCut)
{
    m_leftOnServer.clear();
    const int fd = openPath(localPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_session->fail(
            ftpTextWithArgs("QBFTPErrLocalFile", displayFileName(localPath), fileprim::errorText(errno)));
        return false;
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    m_session->m_transferStarted = false;
    if (StoreFileStream(file, fileName))
        return true;
    if (!m_session->m_transferStarted)
        return false; // the server refused the transfer: it made no file
    // A cut upload must not stand on the server as if it were whole: it is removed, unless it went
    // through a link, which would go while its file stays cut.
    const QString why = resultString();
    if (!removeCut) {
        m_session->fail(
            why + u"\r\n"_qs +
            ftpTextWithArgs("QBFTPErrCutThroughLink", displayFileName(fileNameFromBytes(fileName))));
        return false;
    }
    if (deleteDespiteCancel(fileName)) {
        m_session->fail(why + u"\r\n"_qs + qbText(u"QBFTPErrPartRemoved"_qs));
        return false;
    }
    m_leftOnServer = fileName;
    m_session->fail(
        why + u"\r\n"_qs +
        ftpTextWithArgs("QBFTPErrPartLeft", displayFileName(fileNameFromBytes(fileName)), resultString()));
    return false;
}

bool TQBFTPSend::isPartName(QByteArrayView name)
{
    static constexpr QByteArrayView prefix(".qbftp-"), suffix(".part");
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QByteArrayView hex = name.sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (hex.isEmpty() || hex.size() > 8)
        return false;
    for (char c : hex)
        if (!std::isxdigit(uchar(c)) || std::isupper(uchar(c)))
            return false;
    return true;
}

bool TQBFTPSend::partInUse(const QByteArray &path) const
{
    QMutexLocker lock(&partsInUse().mutex);
    return partsInUse().keys.contains(partKey(host(), port(), path));
}

// A part name free in the folder: not listed there, not in use by an upload of ours, and unknown to
// the server (a folder listing may hide names that start with a dot). It is held for the caller.
QByteArray TQBFTPSend::freePartName(const QByteArray &folder, const QSet<QByteArray> &namesInFolder)
{
    if (const QByteArray kept = m_freeParts.take(folder); !kept.isEmpty()) {
        if (!namesInFolder.contains(kept.mid(folder.size())))
            return kept;
        releasePart(host(), port(), kept);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name =
            ".qbftp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".part";
        if (namesInFolder.contains(name) || !claimPart(host(), port(), folder + name))
            continue;
        if (command("MDTM " + folder + name) / 100 != 2)
            return folder + name;
        releasePart(host(), port(), folder + name);
    }
    m_session->fail(qbText(u"QBFTPErrNoFreePartName"_qs));
    return {};
}

// The files the lines of a "STAT" reply list, by name; the reply's first and last lines are not
// listing lines.
static QHash<QByteArray, FtpServerFile> filesOfStatReply(const QString &reply)
{
    const QStringList lines = reply.split(u"\r\n"_qs);
    QHash<QByteArray, FtpServerFile> files;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i].toUtf8();
        while (line.startsWith(' '))
            line.remove(0, 1);
        const std::optional<ftp::ListEntry> e = ftp::parseListLine(line, now);
        if (!e)
            continue;
        // The reply's text no longer holds the server's bytes: a link's target is kept only where
        // every byte is plain ASCII, so that it cannot name another file than the server meant.
        bool ascii = true;
        for (char c : e->linkTarget)
            ascii = ascii && uchar(c) < 0x80;
        files.insert(e->name, FtpServerFile{ftpModeOfPermissions(e->permissions), e->isLink, e->isDir,
                                            ascii ? e->linkTarget : QByteArray()});
    }
    return files;
}

std::optional<FtpServerFile> TQBFTPSend::statFile(const QByteArray &path)
{
    if (command("STAT " + path) / 100 != 2)
        return std::nullopt;
    // More lines than one list a folder.
    const QHash<QByteArray, FtpServerFile> files = filesOfStatReply(resultString());
    if (files.size() != 1)
        return std::nullopt;
    return *files.cbegin();
}

std::optional<QHash<QByteArray, FtpServerFile>> TQBFTPSend::statFolder(const QByteArray &folder)
{
    if (command("STAT " + folder) / 100 != 2)
        return std::nullopt;
    return filesOfStatReply(resultString());
}

bool TQBFTPSend::setMode(const QByteArray &path, int mode)
{
    const QByteArray octal = QByteArray::number(mode & 0777, 8).rightJustified(3, '0');
    return command("SITE CHMOD " + octal + ' ' + path) / 100 == 2;
}

// After a rename the file is a new one: the old file's mode is set back. The mode this server gives
// the files an upload makes in `folder` is learnt once there: a file whose old mode it is needs no
// change. A server that refuses is told of unless the file has that mode already.
void TQBFTPSend::restoreMode(const QByteArray &folder, const QByteArray &fileName, int mode)
{
    if (mode < 0)
        return;
    auto made = m_newFileModes.constFind(folder);
    if (made == m_newFileModes.cend()) {
        const std::optional<FtpServerFile> now = statFile(fileName);
        made = m_newFileModes.insert(folder, now && !now->isLink && !now->isDir ? now->mode : -1);
    }
    if (*made == mode || setMode(fileName, mode))
        return;
    const QString refusal = resultString();
    if (*made < 0) {
        const std::optional<FtpServerFile> now = statFile(fileName);
        if (now && now->mode == mode)
            return;
    }
    m_modeNotKept = ftpTextWithArgs("QBFTPErrModeNotKept", QString::number(mode, 8).rightJustified(4, u'0'),
                                    QString(refusal).replace(u"\r\n"_qs, u" "_qs));
}

bool TQBFTPSend::storeFileOver(const QString &localPath, const QByteArray &fileName, const FtpServerFile &old,
                               const QSet<QByteArray> &namesInFolder)
{
    m_tempNameRefused = false;
    m_modeNotKept.clear();
    m_leftOnServer.clear();
    const qsizetype slash = fileName.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? fileName.left(slash + 1) : QByteArray();
    QByteArray temp = freePartName(folder, namesInFolder);
    if (temp.isEmpty())
        return false;
    QList<QByteArray> held{temp};
    const auto release = qScopeGuard([&] {
        for (const QByteArray &path : std::as_const(held))
            releasePart(host(), port(), path);
    });
    if (!storeFile(localPath, temp)) {
        // Refused before a byte moved: a drop box, or a server that refuses such names.
        m_tempNameRefused = !m_session->m_transferStarted && resultCode() / 100 == 5;
        return false;
    }
    bool oldGone = false;
    if (command("RNFR " + temp) / 100 == 3) {
        if (command("RNTO " + fileName) / 100 == 2) {
            // The part name is free again: the next upload over a file of this folder takes it.
            held.removeOne(temp);
            m_freeParts.insert(folder, temp);
            restoreMode(folder, fileName, old.mode);
            return true;
        }
        const int refusedCode = resultCode();
        const QString refusedText = resultString();
        // Refused onto a taken name: whether this server renames at all is learnt by renaming the
        // upload to another free name. Only then may the old file go first (the name is missing
        // from the server for a moment, never half written).
        if (refusedCode / 100 == 5 && !m_renamesWork) {
            const QByteArray other = freePartName(folder, namesInFolder);
            if (!other.isEmpty())
                held << other;
            const int code =
                other.isEmpty() || command("RNFR " + temp) / 100 != 3 ? 0 : command("RNTO " + other);
            if (code / 100 == 2)
                temp = other;
            if (code / 100 == 2 || code / 100 == 5) // anything else (a lost connection) says nothing
                m_renamesWork = code / 100 == 2;
        }
        if (refusedCode / 100 == 5 && m_renamesWork.value_or(false)) {
            if ((oldGone = deleteFile(fileName)) && renameFile(temp, fileName)) {
                restoreMode(folder, fileName, old.mode);
                return true;
            }
        } else {
            setResult(refusedCode, refusedText);
        }
    }
    // The whole upload waits under its temporary name: it cannot take the file's place. It is
    // removed unless it is all that is left of the file.
    m_tempNameRefused = true;
    const QString refusal = resultString();
    const QString name = displayFileName(fileNameFromBytes(fileName));
    const QString tempName = displayFileName(fileNameFromBytes(temp));
    m_leftOnServer = temp;
    if (oldGone) {
        m_session->fail(ftpTextWithArgs("QBFTPErrWholeLeft", tempName, refusal) + u"\r\n"_qs +
                        ftpTextWithArgs("QBFTPErrOldRemoved", name));
        return false;
    }
    if (deleteDespiteCancel(temp)) {
        m_leftOnServer.clear();
        m_session->fail(ftpTextWithArgs("QBFTPErrNotRenamed", name, refusal));
        return false;
    }
    m_session->fail(ftpTextWithArgs("QBFTPErrNotRenamed", name, refusal) + u"\r\n"_qs +
                    ftpTextWithArgs("QBFTPErrWholeLeft", tempName, resultString()));
    return false;
}

} // namespace qb
