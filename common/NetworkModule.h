// SPDX-License-Identifier: GPL-3.0-or-later
// Everything that goes on line (FTP servers, the news feed, the update check, VirusTotal, the
// maps of the viewer) reaches the network through the network module, loaded the first time one
// of them is used: a start that never goes on line does not load Qt's network libraries. The
// program holds the clients' logic; the module holds the sockets and the HTTP transfers behind
// the small interfaces below.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

namespace qb
{

struct TFTPSettings;
class FtpSession;

struct HttpRequest {
    QUrl url;
    QByteArray userAgent;   // empty: the HTTP library's own
    QByteArray contentType; // of a post
    // Each redirect is announced (HttpReply::redirected) and followed only once the receiver
    // calls followRedirect(), at most `maxRedirects` times. Otherwise redirects are followed
    // unless they lead from https to http.
    bool verifiedRedirects = false;
    int maxRedirects = 0;
    int transferTimeoutMs = 0; // a transfer that stalls this long fails; 0: no limit
};

// One request's answer, arriving by signals on the thread that made the request.
class HttpReply : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the request failed: no connection, a refused certificate, a time-out, an abort,
    // or an HTTP error status.
    virtual bool failed() const = 0;
    virtual QString errorString() const = 0;
    // The HTTP status, 0 when none came.
    virtual int httpStatus() const = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    virtual QByteArray readAll() = 0;
    // How much of the answer may wait unread (0: all of it).
    virtual void setReadBufferSize(qint64 size) = 0;
    // Ends the request at once; finished() follows.
    virtual void abort() = 0;
    // Follows the redirect just announced (requests with verifiedRedirects).
    virtual void followRedirect() = 0;

Q_SIGNALS:
    void readyRead();
    void finished();
    void redirected(const QUrl &target);
    void downloadProgress(qint64 received, qint64 total);
    void uploadProgress(qint64 sent, qint64 total);
};

// An HTTP client: its replies are its children until their receivers delete them.
class HttpAccess : public QObject
{
public:
    using QObject::QObject;
    virtual HttpReply *get(const HttpRequest &request) = 0;
    virtual HttpReply *post(const HttpRequest &request, const QByteArray &body) = 0;
};

// The module's interface table, returned by its entry point qbNetworkModule().
struct TNetworkModule {
    static constexpr unsigned InterfaceVersion = 1; // raised when a member changes
    HttpAccess *(*createHttpAccess)(QObject *parent);
    // A new FTP connection (not yet connected) that the caller owns.
    FtpSession *(*createFtpSession)(const TFTPSettings &settings);
    // Whether TLS can be spoken (the system's TLS library was found).
    bool (*supportsTls)();
};

// The loaded module, or null when it cannot be loaded (`why` then says why).
const TNetworkModule *networkModule(QString *why = nullptr);
// A new HTTP client owned by `parent`; null when the module is missing (`why` says why).
HttpAccess *createHttpAccess(QObject *parent, QString *why = nullptr);
// A new HTTP client owned by `parent` whose requests each run in a helper process (HttpHelper.h),
// so that this process does not load the module for them. Never null: a helper that cannot start,
// ends early or misses the module gives a failed reply whose errorString() says why (the module
// missing: networkModuleMissingText).
HttpAccess *createHttpAccessInHelper(QObject *parent);
// Whether TLS connections can be made; false without the module.
bool networkSupportsTls();
// What the user is told when a feature cannot go on line for want of the module.
QString networkModuleMissingText(const QString &why);

} // namespace qb

// The module's entry point.
extern "C" const qb::TNetworkModule *qbNetworkModule();
