// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP requests in helper processes (see HttpHelper.h): the helper's side, which makes the request
// with the network module and streams the answer, and the program's side, an HttpReply fed by the
// helper's frames as its socket becomes readable.
#include "common/HttpHelper.h"

#include "common/NetworkModule.h"
#include "platform/HelperProcess.h"
#include "platform/TextCatalogue.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QPointer>
#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace qb
{

namespace
{

// Program to helper.
enum : quint8 {
    hqRequest = 1,    // the request (encodeHttpRequest)
    hqFollowRedirect, // the redirect just announced is to be followed
};
// Helper to program.
enum : quint8 {
    hrRedirected = 101, // the target, encoded
    hrData,             // a part of the answer's body
    hrDownloadProgress, // i64 received, i64 total
    hrUploadProgress,   // i64 sent, i64 total
    hrFinished,         // u8 failed, i32 HTTP status, the error text (UTF-8)
    hrNoModule,         // why the network module cannot be loaded (UTF-8); the helper ends
};

// The body travels in parts of at most this size.
constexpr qint64 HttpHelperChunk = 64 * 1024;

struct TEncodedHttpRequest {
    HttpRequest request;
    bool post = false;
    QByteArray body;
};

QByteArray encodeHttpRequest(const HttpRequest &r, bool post, const QByteArray &body)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << r.url << r.userAgent << r.contentType << r.verifiedRedirects << qint32(r.maxRedirects)
      << qint32(r.transferTimeoutMs) << post << body;
    return out;
}

bool decodeHttpRequest(const QByteArray &in, TEncodedHttpRequest &d)
{
    QDataStream s(in);
    qint32 maxRedirects = 0;
    qint32 timeoutMs = 0;
    s >> d.request.url >> d.request.userAgent >> d.request.contentType >> d.request.verifiedRedirects >>
        maxRedirects >> timeoutMs >> d.post >> d.body;
    d.request.maxRedirects = maxRedirects;
    d.request.transferTimeoutMs = timeoutMs;
    return s.status() == QDataStream::Ok;
}

QByteArray progressPayload(qint64 done, qint64 total)
{
    QByteArray out(2 * sizeof(qint64), Qt::Uninitialized);
    std::memcpy(out.data(), &done, sizeof done);
    std::memcpy(out.data() + sizeof done, &total, sizeof total);
    return out;
}

std::pair<qint64, qint64> progressOf(const QByteArray &payload)
{
    qint64 v[2] = {0, 0};
    if (payload.size() >= qsizetype(sizeof v))
        std::memcpy(v, payload.constData(), sizeof v);
    return {v[0], v[1]};
}

// ---- the helper's side ----

// Sends one frame; a program that is gone ends the helper.
void sendToStarter(int socket, quint8 type, const QByteArray &payload)
{
    if (!helper::sendFrame(socket, type, payload))
        std::_Exit(0);
}

void forwardBody(int socket, HttpReply *reply)
{
    for (QByteArray part = reply->read(HttpHelperChunk); !part.isEmpty(); part = reply->read(HttpHelperChunk))
        sendToStarter(socket, hrData, part);
}

int serveHttpRequest(int socket, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    helper::Frame frame;
    TEncodedHttpRequest asked;
    if (helper::readFrame(socket, frame) != helper::ReadResult::Ok || frame.type != hqRequest ||
        !decodeHttpRequest(frame.payload, asked))
        return 1;
    QString why;
    std::unique_ptr<HttpAccess> access(createHttpAccess(nullptr, &why));
    if (!access) {
        sendToStarter(socket, hrNoModule, why.toUtf8());
        return 0;
    }
    HttpReply *reply = asked.post ? access->post(asked.request, asked.body) : access->get(asked.request);
    QObject::connect(reply, &HttpReply::readyRead, reply, [socket, reply] { forwardBody(socket, reply); });
    QObject::connect(reply, &HttpReply::redirected, reply, [socket](const QUrl &target) {
        sendToStarter(socket, hrRedirected, target.toEncoded());
    });
    QObject::connect(reply, &HttpReply::downloadProgress, reply, [socket](qint64 done, qint64 total) {
        sendToStarter(socket, hrDownloadProgress, progressPayload(done, total));
    });
    QObject::connect(reply, &HttpReply::uploadProgress, reply, [socket](qint64 done, qint64 total) {
        sendToStarter(socket, hrUploadProgress, progressPayload(done, total));
    });
    QObject::connect(reply, &HttpReply::finished, reply, [socket, reply] {
        forwardBody(socket, reply);
        QByteArray end(1, char(reply->failed()));
        const qint32 status = reply->httpStatus();
        end.append(reinterpret_cast<const char *>(&status), sizeof status);
        end.append(reply->errorString().toUtf8());
        sendToStarter(socket, hrFinished, end);
        std::_Exit(0); // what was sent waits in the socket for the program
    });
    // The program's word on a redirect; its end ends the helper.
    QSocketNotifier fromStarter(socket, QSocketNotifier::Read);
    QObject::connect(&fromStarter, &QSocketNotifier::activated, reply, [socket, reply] {
        helper::Frame said;
        if (helper::readFrame(socket, said) != helper::ReadResult::Ok)
            std::_Exit(0);
        if (said.type == hqFollowRedirect)
            reply->followRedirect();
    });
    return app.exec();
}

// Taken before main(), with the command line glibc hands to constructors: every executable that
// links this code (the program, a test) serves the role, and the helper skips the program's whole
// start-up (settings, windows, the display). What it uses (the module loader, Qt's core) needs
// nothing that the program's start-up sets.
__attribute__((constructor)) void takeHttpHelperRole(int argc, char **argv, char **)
{
    const int socket = helper::helperRoleSocket(httphelper::RoleArgument);
    if (socket < 0)
        return;
    helper::endWithStarter();
    static int argCount = argc; // QCoreApplication keeps a reference to it
    std::_Exit(serveHttpRequest(socket, argCount, argv));
}

// ---- the program's side ----

const CatalogueTexts HttpHelperTexts{
    {"QBHttpHelperNoStart", "The helper process that fetches %s could not be started."},
    {"QBHttpHelperCrashed",
     "The helper process that fetches %s stopped working before the answer was complete."},
    {"QBHttpHelperEnded", "The helper process that fetches %s ended before the answer was complete."},
    {"QBHttpAborted", "The request for %s was cancelled."},
};

class THelperHttpReply final : public HttpReply
{
public:
    THelperHttpReply(const QByteArray &request, const QUrl &url, QObject *parent)
        : HttpReply(parent), m_url(url)
    {
        if (!m_process.start(httphelper::RoleArgument)) {
            // The receiver connects once it has the reply.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_finished)
                        finish(true, 0, failureText("QBHttpHelperNoStart"));
                },
                Qt::QueuedConnection);
            return;
        }
        // A helper that could not take the request has ended: its socket says so.
        helper::sendFrame(m_process.socket(), hqRequest, request);
        m_notifier = std::make_unique<QSocketNotifier>(m_process.socket(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &THelperHttpReply::framesArrived);
    }

    bool failed() const override { return m_failed; }
    QString errorString() const override { return m_error; }
    int httpStatus() const override { return m_status; }

    QByteArray read(qint64 maxSize) override
    {
        if (maxSize <= 0)
            return {};
        QByteArray part = m_buffer.left(maxSize);
        m_buffer.remove(0, part.size());
        resume();
        return part;
    }
    QByteArray readAll() override
    {
        QByteArray all = std::exchange(m_buffer, {});
        resume();
        return all;
    }
    void setReadBufferSize(qint64 size) override
    {
        m_readBufferSize = qMax<qint64>(0, size);
        resume();
    }
    void abort() override
    {
        if (!m_finished)
            finish(true, m_status, failureText("QBHttpAborted"));
    }
    void followRedirect() override
    {
        if (!m_finished)
            helper::sendFrame(m_process.socket(), hqFollowRedirect, {});
    }

private:
    QString failureText(const char *key) const
    {
        return fillTextPlaces(qbText(QLatin1String(key)), {m_url.toDisplayString(QUrl::RemoveUserInfo)});
    }

    bool roomForMore() const { return m_readBufferSize == 0 || m_buffer.size() < m_readBufferSize; }

    // The helper's frames wait in its socket while the unread answer fills the read buffer.
    void resume()
    {
        if (m_notifier && !m_finished)
            m_notifier->setEnabled(roomForMore());
    }

    void framesArrived()
    {
        const QPointer<THelperHttpReply> alive(this);
        while (alive && !m_finished && roomForMore() && helper::frameWaiting(m_process.socket())) {
            helper::Frame frame;
            if (helper::readFrame(m_process.socket(), frame) != helper::ReadResult::Ok) {
                helperEnded();
                return;
            }
            take(frame);
        }
        if (alive)
            resume();
    }

    void take(const helper::Frame &frame)
    {
        switch (frame.type) {
        case hrData:
            m_buffer += frame.payload;
            Q_EMIT readyRead();
            break;
        case hrRedirected:
            Q_EMIT redirected(QUrl::fromEncoded(frame.payload));
            break;
        case hrDownloadProgress: {
            const auto [done, total] = progressOf(frame.payload);
            Q_EMIT downloadProgress(done, total);
            break;
        }
        case hrUploadProgress: {
            const auto [done, total] = progressOf(frame.payload);
            Q_EMIT uploadProgress(done, total);
            break;
        }
        case hrFinished: {
            qint32 status = 0;
            if (frame.payload.size() >= 1 + qsizetype(sizeof status))
                std::memcpy(&status, frame.payload.constData() + 1, sizeof status);
            finish(!frame.payload.isEmpty() && frame.payload.at(0) != 0, status,
                   QString::fromUtf8(frame.payload.mid(1 + sizeof status)));
            break;
        }
        case hrNoModule:
            finish(true, 0, networkModuleMissingText(QString::fromUtf8(frame.payload)));
            break;
        default:
            break;
        }
    }

    // The socket closed before the answer's end.
    void helperEnded()
    {
        m_notifier->setEnabled(false); // before its socket is closed
        const bool crashed = m_process.reapCrashed();
        finish(true, m_status, failureText(crashed ? "QBHttpHelperCrashed" : "QBHttpHelperEnded"));
    }

    // Ends the helper (its work is done, or no longer wanted) and tells the receiver.
    void finish(bool failed, int status, const QString &error)
    {
        m_finished = true;
        m_failed = failed;
        m_status = status;
        m_error = error;
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_process.kill();
        Q_EMIT finished();
    }

    const QUrl m_url;
    helper::HelperProcess m_process;
    std::unique_ptr<QSocketNotifier> m_notifier; // on m_process's socket: destroyed before it closes
    QByteArray m_buffer;
    qint64 m_readBufferSize = 0;
    bool m_finished = false;
    bool m_failed = false;
    int m_status = 0;
    QString m_error;
};

class THelperHttpAccess final : public HttpAccess
{
public:
    using HttpAccess::HttpAccess;

    HttpReply *get(const HttpRequest &request) override
    {
        return new THelperHttpReply(encodeHttpRequest(request, false, {}), request.url, this);
    }
    HttpReply *post(const HttpRequest &request, const QByteArray &body) override
    {
        return new THelperHttpReply(encodeHttpRequest(request, true, body), request.url, this);
    }
};

} // namespace

HttpAccess *createHttpAccessInHelper(QObject *parent)
{
    return new THelperHttpAccess(parent);
}

} // namespace qb
