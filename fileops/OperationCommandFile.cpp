// SPDX-License-Identifier: GPL-3.0-or-later
// The elevation hand-off (see OperationCommandFile.h).
#include "fileops/OperationCommandFile.h"

#include "common/DialogRunner.h"
#include "common/ProcessServer.h"
#include "common/SpTBXSkins.h"
#include "platform/FileSystem.h"
#include "platform/PrivateTempFolder.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/HandOffFile.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// A path has at most PATH_MAX bytes; escaped, a line of two paths stays far below this.
constexpr qsizetype MaxPathBytes = 4096;
// A line holds at most two paths of 4095 bytes each; with every byte escaped to three characters
// that makes 24570 characters, so the two numbers and the separators still fit easily.
constexpr qsizetype MaxLineChars = 64 * 1024;

// startElevated() picks the first two texts by these keys, so a renamed key has to be changed
// there too.
const CatalogueTexts OperationCommandFileTexts{
    {"QBErrElevationRefused", "The operation could not be started with administrator rights.\r\nNothing has been changed by it."},
    {"QBErrElevatedCopyFailed", "The operation with administrator rights did not end normally.\r\nSome items may not have been handled."},
    {"QBErrOperFileChanged", "The operation's command file was changed after it was handed over for administrator rights.\r\nNothing has been done."},
};

// The characters escaped are the ones the command file gives a meaning: "|" parts the fields, CR
// and LF end a line, "%" starts an escape. Escaping "%" itself keeps this reversible: a name
// "a%7Cb" is written "a%257Cb" and comes back unchanged, not as "a|b".
QString escapePath(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        switch (c.unicode()) {
        case u'%': out += QLatin1String("%25"); break;
        case u'|': out += QLatin1String("%7C"); break;
        case u'\r': out += QLatin1String("%0D"); break;
        case u'\n': out += QLatin1String("%0A"); break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escapePath(); false for a "%" that does not start a two-digit hexadecimal escape.
bool unescapePath(const QString &text, QString &out)
{
    out.clear();
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%') {
            out += text.at(i);
            continue;
        }
        bool ok = false;
        // A "%" with fewer than two characters after it leaves `ok` false and is refused: in "a%7"
        // the index is 1, and 1 + 2 is not below the size 3. "%7C" gives 124, which is "|".
        const int code = i + 2 < text.size() ? QStringView(text).mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (!ok)
            return false;
        out += QChar(code);
        i += 2;
    }
    return true;
}

// The elevated copy runs as root on this path: only an absolute path without NUL and without
// "." or ".." components names what the user chose.
bool isSafeAbsolutePath(const QString &path)
{
    // The NUL test is needed here although the text was already searched for NUL: "%00" becomes
    // one only when it is unescaped. The length is counted in bytes, as the system does, so 4095
    // bytes is the longest path accepted.
    if (!path.startsWith(u'/') || path.contains(QChar(0)) || fileNameToBytes(path).size() >= MaxPathBytes)
        return false;
    // Whole components are compared: "/a/../b" is refused, while "/a/..b" is an ordinary name and
    // passes. Empty components, from "//" or a trailing slash, pass as well.
    for (QStringView part : QStringView(path).split(u'/'))
        if (part == u"." || part == u"..")
            return false;
    return true;
}

// UTF-16 LE as this program writes it: a lone surrogate is accepted only as one of the
// characters that stand for an undecodable byte of a file name (U+DC80 to U+DCFF).
bool decodeUtf16Le(const QByteArray &bytes, QString &text)
{
    if (bytes.size() % 2)
        return false;
    text.resize(bytes.size() / 2);
    // The low byte comes first: 41 00 gives U+0041. Without the uchar casts a byte from 0x80 up
    // could be sign-extended where char is signed, and would spoil the other half of the unit.
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is stepped over as a whole. Otherwise its second half would be judged
        // alone: U+1F600 is D83D DE00, and both halves lie outside the range accepted below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() && !(c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF))
            return false;
    }
    return true;
}

// The UTF-16 LE mark goes to the strict decoder above, which lets the file name surrogates
// through; other input is decoded by its detected encoding, or as UTF-8 when none is detected. A
// UTF-32 LE mark also starts with FF FE, so such a file is read as UTF-16 and then refused for its
// NUL characters.
bool decodeText(const QByteArray &bytes, QString &text)
{
    if (bytes.startsWith("\xFF\xFE"))
        return decodeUtf16Le(bytes.mid(2), text);
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    // Stateless, because the whole file is here at once: a sequence cut off at the end is an error
    // instead of a wait for more data.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    // A mark left in place would become part of the first line, and the operation's number there
    // could not be read.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return true;
}

// CR LF ends one line, and a line end at the very end of the text adds no empty line. The decoder
// depends on this: it takes the last entry for the item count.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// A lone CR can only come from another writer (a CR in a name is written as %0D): refused, as
// are NUL characters and lines longer than any item line can be.
bool hasForeignCharacters(const QString &text)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0 || (c == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
            return true;
        if (c == u'\n')
            lineStart = i + 1;
        else if (i - lineStart > MaxLineChars)
            return true;
    }
    return false;
}

// pkexec sets PKEXEC_UID to the user who called it. In the elevated copy the process's own id is
// root's, so the owner of the command file and the process to notify have to be found through this
// one.
quint32 askingUserId()
{
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ok ? uid : currentUserId();
}

} // namespace

// The first line is the operation's number, then comes one line of four fields per item, and the
// item count closes the file. An item "/a|b" to "/c" of 5 bytes starts "/a%7Cb|/c|5|", followed by
// its status number. UTF-16 keeps the lone surrogates of undecodable file names, which UTF-8
// cannot carry.
QByteArray encodeOperationCommandFile(TOperationKind kind, const QList<TOperationItem> &items)
{
    QString text = QString::number(int(kind)) + QLatin1String("\r\n");
    for (const TOperationItem &item : items)
        text += escapePath(item.SrcItem) + u'|' + escapePath(item.DstItem) + u'|' + QString::number(item.Size)
                + u'|' + QString::number(int(item.OperationStatus)) + QLatin1String("\r\n");
    text += QString::number(items.size()) + QLatin1String("\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : std::as_const(text)) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// All or nothing: `items` ends up empty after any refusal, and `kind` is written only once every
// line has passed. One bad item therefore refuses the whole operation.
bool decodeOperationCommandFile(const QByteArray &bytes, TOperationKind &kind, QList<TOperationItem> &items)
{
    items.clear();
    QString text;
    if (!decodeText(bytes, text) || hasForeignCharacters(text))
        return false;
    const QStringList lines = splitLines(text);
    // The smallest accepted file has a kind, one item and a count. An empty item list encodes to
    // two lines and is refused here.
    if (lines.size() < 3)
        return false;
    bool ok = false;
    const int k = lines.first().toInt(&ok);
    if (!ok || k < okCopy || k > okCreateShortcut)
        return false;
    // The count guards against a truncated file: three items make five lines, so it must say 3. If
    // the end is lost, the last line is an item or part of one, and does not match.
    const qlonglong n = lines.last().toLongLong(&ok);
    if (!ok || n != lines.size() - 2)
        return false;
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QStringList parts = lines.at(i).split(u'|');
        if (parts.size() != 4) {
            items.clear();
            return false;
        }
        TOperationItem item;
        if (!unescapePath(parts.at(0), item.SrcItem) || !unescapePath(parts.at(1), item.DstItem)
            || !isSafeAbsolutePath(item.SrcItem) || !isSafeAbsolutePath(item.DstItem)) {
            items.clear();
            return false;
        }
        item.Size = parts.at(2).toLongLong(&ok);
        if (!ok || item.Size == -1) {
            items.clear();
            return false;
        }
        const int status = parts.at(3).toInt(&ok);
        // The range is checked before the cast below, so that a number from the file outside the
        // known statuses does not become a TOperationStatus.
        if (!ok || status < osPending || status > osSkipped) {
            items.clear();
            return false;
        }
        item.OperationStatus = TOperationStatus(status);
        items.append(item);
    }
    kind = TOperationKind(k);
    return true;
}

// The digest covers the raw bytes, byte order mark included, as 64 lower-case hexadecimal digits;
// readOperationCommandFile() lowers the expected one before it compares.
QString operationCommandDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Answers the file's path, or an empty string when no complete file could be written; a partly
// written one is removed first.
QString writeOperationCommandFile(TOperationKind kind, const QList<TOperationItem> &items)
{
    const QString folder = privateTempFolder();
    if (folder.isEmpty())
        return {};
    const QString path = fileprim::createUniqueTempFile(folder, QStringLiteral("QBO"));
    if (path.isEmpty())
        return {};
    // The file was created exclusively with mode 0600; it is filled in place, and a file that did
    // not receive every byte is not handed over.
    const int fd = openPath(path, O_WRONLY | O_TRUNC | O_NOFOLLOW);
    const bool written = fd >= 0 && fileprim::writeAllTo(fd, encodeOperationCommandFile(kind, items)) == 0;
    // close() stands first so that the descriptor is released even when writing failed. Its own
    // failure counts too, since a write error may be reported only then.
    if ((fd >= 0 && ::close(fd) != 0) || !written) {
        fileprim::removeFile(path);
        return {};
    }
    return path;
}

// The digest is computed from the bytes in memory and the same bytes are decoded, so rewriting the
// file after it was read has no effect. `changed` is set only for a digest that is empty or does
// not match; a refused or malformed file leaves it false, which lets the caller tell the cases
// apart.
bool readOperationCommandFile(const QString &path, const QString &expectedDigest, TOperationKind &kind,
                              QList<TOperationItem> &items, QString *refusal, bool *changed)
{
    if (changed)
        *changed = false;
    QByteArray bytes;
    if (!fileprim::takeHandOffFile(path, askingUserId(), bytes, refusal))
        return false; // a refused file is not ours to delete
    // Only the content the user approved is replayed: the file could be rewritten by any
    // process of the user while pkexec waited for the password.
    if (expectedDigest.isEmpty() || operationCommandDigest(bytes) != expectedDigest.toLower()) {
        if (changed)
            *changed = true;
        if (refusal)
            *refusal = QStringLiteral("the command file is not the one handed over");
        return false;
    }
    if (!decodeOperationCommandFile(bytes, kind, items)) {
        if (refusal)
            *refusal = QStringLiteral("malformed command file");
        return false;
    }
    return true;
}

// The arguments are told apart by position. The process id is the one that notifyOperationEnded()
// later sends its message to, and the digest ties the elevated copy to this exact content.
QStringList elevatedOperationArguments(const QString &cmdFile, qint64 processId, const QString &skinName,
                                       const QString &digest)
{
    return {QStringLiteral("-QBOperation"), cmdFile, QString::number(processId), skinName, digest};
}

// The listener's QProcess must be created and run in the listener's thread, so a call from another
// thread is passed over and waits for the answer. In the listener's own thread a blocking queued
// call would deadlock, hence the direct call. True means that pkexec started, not that the user
// agreed.
bool startElevatedCopy(const QString &cmdFile, const QString &digest)
{
    TElevatedOperationListener *listener = TElevatedOperationListener::instance();
    bool started = false;
    if (QThread::currentThread() == listener->thread())
        started = listener->startElevated(cmdFile, digest);
    else
        QMetaObject::invokeMethod(listener, "startElevated", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, started), Q_ARG(QString, cmdFile), Q_ARG(QString, digest));
    return started;
}

// The fields and the connection are set before Resume(), so the thread finds its command file and
// cannot finish before `onTerminate` is connected. The callback is queued to the application
// object's thread.
TtrdFileOperations *StartCommandFileOperation(const QString &CmdFile, const QString &digest,
                                              std::function<void()> onTerminate, bool withProgressWindow)
{
    auto *thread = new TtrdFileOperations(true, withProgressWindow);
    thread->UseCmdFile = true;
    thread->CmdFile = CmdFile;
    thread->CmdFileDigest = digest;
    if (onTerminate)
        QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), onTerminate, Qt::QueuedConnection);
    thread->Resume();
    return thread;
}

// Runs in the elevated copy with the process id text from its command line. The message reaches
// the handler that listen() registers in the asking user's process.
bool notifyOperationEnded(const QString &processIdText)
{
    bool ok = false;
    const qint64 pid = processIdText.toLongLong(&ok);
    if (!ok || pid <= 0)
        return false; // "its own window": nothing else to tell
    return sendProcessMessage(askingUserId(), pid, WM_USER_OperationEnded);
}

// The QPointer turns null if the listener is destroyed, and the next call then makes a new one.
// When first called outside the application's thread, the listener is moved there and listen() is
// queued, so isListening() may still be false on return.
TElevatedOperationListener *TElevatedOperationListener::instance()
{
    static QPointer<TElevatedOperationListener> listener;
    if (!listener) {
        listener = new TElevatedOperationListener;
        if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            listener->moveToThread(QCoreApplication::instance()->thread());
            QMetaObject::invokeMethod(listener, [l = listener.data()] { l->listen(); }, Qt::QueuedConnection);
        } else {
            listener->listen();
        }
    }
    return listener;
}

TElevatedOperationListener::TElevatedOperationListener(QObject *parent) : QObject(parent) {}

QString TElevatedOperationListener::serverName() const
{
    return ownProcessServerName();
}

bool TElevatedOperationListener::isListening() const
{
    return m_listening && TProcessServer::instance().isListening();
}

void TElevatedOperationListener::listen()
{
    // The elevated copy runs as root: the one message root is heard for.
    TProcessServer::instance().addMessageHandler(WM_USER_OperationEnded, this, [this](qint64, qint64) {
        Q_EMIT elevatedOperationEnded();
    }, TProcessServer::Senders::UserOrRoot);
    m_listening = true;
}

// The result reads: env, its NAME=value settings, this program's full path, then the operation's
// arguments. The settings must come before the program, since env takes the first argument without
// "=" as the command to run.
QStringList elevatedCopyCommandLine(const QString &cmdFile, const QString &digest)
{
    QStringList args = elevatedEnvironmentPrefix();
    args << QCoreApplication::applicationFilePath()
         << elevatedOperationArguments(cmdFile, fileprim::processId(), SkinManager().CurrentSkinName(), digest);
    return args;
}

QStringList elevatedEnvironmentPrefix()
{
    // pkexec clears the environment: the display variables go through env(1) as arguments.
    QStringList args{QStringLiteral("/usr/bin/env")};
    for (const char *name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "TMPDIR", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            args << QString::fromLatin1(name) + u'=' + value;
    }
    // A relative name is looked up in XDG_RUNTIME_DIR, which is not passed on, so it is made
    // absolute here: "wayland-0" with "/run/user/1000" becomes "/run/user/1000/wayland-0".
    QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        if (!wayland.startsWith(u'/'))
            wayland = qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + wayland;
        args << QStringLiteral("WAYLAND_DISPLAY=") + wayland;
    }
    return args;
}

// Keeps the last 4096 bytes, where the final message stands: after 5000 bytes the first 904 are
// dropped. The buffer is shared because both the connection here and the caller's handler for the
// end use it.
std::shared_ptr<QByteArray> keepErrorOutput(QProcess *process)
{
    constexpr qsizetype Kept = 4096;
    auto kept = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, kept] {
        kept->append(process->readAllStandardError());
        if (kept->size() > Kept)
            kept->remove(0, kept->size() - Kept);
    });
    return kept;
}

// Output that arrived after the last ready signal is still in the process's buffer, so it is
// fetched before the text is made.
QString errorOutputText(QProcess *process, const std::shared_ptr<QByteArray> &kept)
{
    kept->append(process->readAllStandardError());
    return QString::fromLocal8Bit(kept->trimmed());
}

// Answers once pkexec has started or failed to start; how the operation ends is handled later in
// the finished handler. The command file is removed on either way out.
bool TElevatedOperationListener::startElevated(const QString &cmdFile, const QString &digest)
{
    auto *process = new QProcess(this);
    process->setProgram(QStringLiteral("pkexec"));
    process->setArguments(elevatedCopyCommandLine(cmdFile, digest));
    // What pkexec says of a refusal is kept for the user; the elevated copy's output goes on.
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const auto errors = keepErrorOutput(process);
    // Every end but success is told, with the helper's own words; the command file never
    // outlives the elevated copy.
    auto failed = [this, cmdFile, process](const QString &key, const QString &why) {
        fileprim::removeFile(cmdFile);
        process->deleteLater();
        // The signal goes out before the message box, so its receivers need not wait until the
        // user closes it.
        Q_EMIT elevatedStartFailed(cmdFile);
        // Without a QApplication there can be no widgets, and the signal alone reports the
        // failure.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                            why.isEmpty() ? qbText(key) : qbText(key) + QStringLiteral("\r\n") + why,
                            QMessageBox::Ok);
            runModalDialog(box);
        }
    };
    connect(process, &QProcess::finished, this,
            [process, cmdFile, failed, errors](int exitCode, QProcess::ExitStatus status) {
                fileprim::removeFile(cmdFile);
                const QString why = errorOutputText(process, errors);
                const bool exited = status == QProcess::NormalExit;
                // Exit code OperationRoleEndedWithFailures counts as a normal end: the copy did
                // run and has reported its failed items itself, so a second message here would be
                // wrong.
                if (exited && (exitCode == 0 || exitCode == OperationRoleEndedWithFailures))
                    process->deleteLater(); // the elevated copy told its own end
                else if (exited && (exitCode == PkexecDismissed || exitCode == PkexecRefused))
                    failed(QStringLiteral("QBErrElevationRefused"), why); // dismissed or not allowed
                else
                    failed(QStringLiteral("QBErrElevatedCopyFailed"), why); // it died, or had no display
            });
    process->start();
    // A program that cannot be started, such as a missing pkexec, emits no finished signal, so the
    // cleanup and the message have to be triggered here. The wait blocks the calling thread for up
    // to five seconds.
    if (!process->waitForStarted(5000)) {
        failed(QStringLiteral("QBErrElevationRefused"), process->errorString());
        return false;
    }
    return true;
}

} // namespace qb
