// The elevation hand-off (see OperationCommandFile.h).
#include "fileops/OperationCommandFile.h"

#include "common/SpTBXSkins.h"
#include "platform/FileSystem.h"
#include "platform/PrivateTempFolder.h"

#include "platform/FileOpPrimitives.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

namespace qb {

namespace {

const CatalogueTexts texts{
    {"QBErrElevationRefused", "The operation could not be started with administrator rights.\r\nNothing has been changed by it."},
};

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

QString unescapePath(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'%' && i + 2 < text.size()) {
            bool ok = false;
            const int code = QStringView(text).mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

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

quint32 askingUserId()
{
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ok ? uid : currentUserId();
}

} // namespace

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

bool decodeOperationCommandFile(const QByteArray &bytes, TOperationKind &kind, QList<TOperationItem> &items)
{
    items.clear();
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = splitLines(text);
    if (lines.size() < 3)
        return false;
    bool ok = false;
    const int k = lines.first().toInt(&ok);
    if (!ok || k < okCopy || k > okCreateShortcut)
        return false;
    const qlonglong n = lines.last().toLongLong(&ok);
    if (!ok || n != lines.size() - 2)
        return false;
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QStringList parts = lines.at(i).split(u'|');
        if (parts.size() != 4)
            return false;
        TOperationItem item;
        item.SrcItem = unescapePath(parts.at(0));
        item.DstItem = unescapePath(parts.at(1));
        // Only absolute paths: a relative one would depend on where the elevated copy runs.
        if (!item.SrcItem.startsWith(u'/') || !item.DstItem.startsWith(u'/'))
            return false;
        item.Size = parts.at(2).toLongLong(&ok);
        if (!ok || item.Size == -1)
            return false;
        const int status = parts.at(3).toInt(&ok);
        if (!ok || status < osPending || status > osSkipped)
            return false;
        item.OperationStatus = TOperationStatus(status);
        items.append(item);
    }
    kind = TOperationKind(k);
    return true;
}

QString writeOperationCommandFile(TOperationKind kind, const QList<TOperationItem> &items)
{
    const QString folder = privateTempFolder();
    if (folder.isEmpty())
        return {};
    const QString path = fileprim::createUniqueTempFile(folder, QStringLiteral("QBO"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    // The file was created exclusively with mode 0600; it is filled in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(encodeOperationCommandFile(kind, items)) < 0 || !file.flush()) {
        file.close();
        QFile::remove(path);
        return {};
    }
    file.close();
    return path;
}

bool readOperationCommandFile(const QString &path, TOperationKind &kind, QList<TOperationItem> &items,
                              QString *refusal)
{
    QByteArray bytes;
    if (!fileprim::readPrivateFile(path, askingUserId(), bytes, refusal))
        return false; // a refused file is not ours to delete
    QFile::remove(path);
    if (!decodeOperationCommandFile(bytes, kind, items)) {
        if (refusal)
            *refusal = QStringLiteral("malformed command file");
        return false;
    }
    return true;
}

QStringList elevatedOperationArguments(const QString &cmdFile, qint64 processId, const QString &skinName)
{
    return {QStringLiteral("-QBOperation"), cmdFile, QString::number(processId), skinName};
}

bool startElevatedCopy(const QString &cmdFile)
{
    TElevatedOperationListener *listener = TElevatedOperationListener::instance();
    bool started = false;
    if (QThread::currentThread() == listener->thread())
        started = listener->startElevated(cmdFile);
    else
        QMetaObject::invokeMethod(listener, "startElevated", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, started), Q_ARG(QString, cmdFile));
    return started;
}

TtrdFileOperations *StartCommandFileOperation(const QString &CmdFile, std::function<void()> onTerminate,
                                              bool withProgressWindow)
{
    auto *thread = new TtrdFileOperations(true, withProgressWindow);
    thread->UseCmdFile = true;
    thread->CmdFile = CmdFile;
    if (onTerminate)
        QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), onTerminate, Qt::QueuedConnection);
    thread->Resume();
    return thread;
}

bool notifyOperationEnded(const QString &processIdText)
{
    bool ok = false;
    const qint64 pid = processIdText.toLongLong(&ok);
    if (!ok || pid <= 0)
        return false; // "its own window": nothing else to tell
    QLocalSocket socket;
    socket.connectToServer(QStringLiteral("QB_%1").arg(pid));
    if (!socket.waitForConnected(2000))
        return false;
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << WM_USER_OperationEnded << qint64(0) << qint64(0);
    socket.write(frame);
    const bool written = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return written;
}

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
    return QStringLiteral("QB_%1").arg(fileprim::processId());
}

bool TElevatedOperationListener::isListening() const { return m_server && m_server->isListening(); }

void TElevatedOperationListener::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName());
    m_server->listen(serverName());
    connect(m_server, &QLocalServer::newConnection, this, &TElevatedOperationListener::onConnection);
}

void TElevatedOperationListener::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->bytesAvailable() >= 20) {
                QDataStream in(socket);
                in.setByteOrder(QDataStream::LittleEndian);
                quint32 message = 0;
                qint64 wParam = 0, lParam = 0;
                in >> message >> wParam >> lParam;
                if (message == WM_USER_OperationEnded)
                    Q_EMIT elevatedOperationEnded();
            }
        });
    }
}

QStringList elevatedCopyCommandLine(const QString &cmdFile)
{
    // pkexec clears the environment: the display variables go through env(1) as arguments.
    QStringList args{QStringLiteral("/usr/bin/env")};
    for (const char *name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "TMPDIR", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            args << QString::fromLatin1(name) + u'=' + value;
    }
    QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        if (!wayland.startsWith(u'/'))
            wayland = qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + wayland;
        args << QStringLiteral("WAYLAND_DISPLAY=") + wayland;
    }
    args << QCoreApplication::applicationFilePath()
         << elevatedOperationArguments(cmdFile, fileprim::processId(), SkinManager().CurrentSkinName());
    return args;
}

bool TElevatedOperationListener::startElevated(const QString &cmdFile)
{
    auto *process = new QProcess(this);
    process->setProgram(QStringLiteral("pkexec"));
    process->setArguments(elevatedCopyCommandLine(cmdFile));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto refused = [this, cmdFile, process] {
        QFile::remove(cmdFile);
        process->deleteLater();
        Q_EMIT elevatedStartFailed(cmdFile);
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QMessageBox::warning(nullptr, QCoreApplication::applicationName(), qbText(QStringLiteral("QBErrElevationRefused")));
    };
    connect(process, &QProcess::finished, this, [process, cmdFile, refused](int exitCode, QProcess::ExitStatus) {
        // 126: the user dismissed the authentication; 127: not authorised or pkexec failed.
        if (exitCode == 126 || exitCode == 127)
            refused();
        else
            process->deleteLater();
        Q_UNUSED(cmdFile)
    });
    process->start();
    if (!process->waitForStarted(5000)) {
        QFile::remove(cmdFile);
        process->deleteLater();
        Q_EMIT elevatedStartFailed(cmdFile);
        return false;
    }
    return true;
}

} // namespace qb
