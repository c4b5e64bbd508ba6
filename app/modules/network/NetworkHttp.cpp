// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP requests through Qt's network access manager.
#include "app/modules/network/NetworkModuleParts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qb
{

namespace
{

// Wraps Qt's network classes behind the HttpAccess and HttpReply interfaces. QtHttpAccess turns an
// HttpRequest into a QNetworkRequest, starts it and returns a QtHttpReply around the running
// QNetworkReply. From then on the wrapper passes signals out and calls in, holding no data of its
// own besides the pointer. Ownership runs through QObject parents: access object, wrapper, Qt
// reply.
class QtHttpReply final : public HttpReply
{
public:
    QtHttpReply(QNetworkReply *reply, QObject *parent) : HttpReply(parent), m_reply(reply)
    {
        // Deleting the wrapper now deletes the Qt reply too, so m_reply stays valid for the
        // wrapper's whole life.
        reply->setParent(this);
        connect(reply, &QNetworkReply::readyRead, this, &HttpReply::readyRead);
        connect(reply, &QNetworkReply::finished, this, &HttpReply::finished);
        connect(reply, &QNetworkReply::redirected, this, &HttpReply::redirected);
        connect(reply, &QNetworkReply::downloadProgress, this, &HttpReply::downloadProgress);
        connect(reply, &QNetworkReply::uploadProgress, this, &HttpReply::uploadProgress);
    }

    bool failed() const override { return m_reply->error() != QNetworkReply::NoError; }
    QString errorString() const override { return m_reply->errorString(); }
    int httpStatus() const override
    {
        // Without a response there is no attribute, and the invalid QVariant converts to 0.
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    QByteArray read(qint64 maxSize) override { return m_reply->read(maxSize); }
    QByteArray readAll() override { return m_reply->readAll(); }
    void setReadBufferSize(qint64 size) override { m_reply->setReadBufferSize(size); }
    void abort() override { m_reply->abort(); }
    // redirectAllowed is a signal of QNetworkReply: under the user-verified policy, emitting it is
    // how Qt learns that it may follow the redirect.
    void followRedirect() override { Q_EMIT m_reply->redirectAllowed(); }

private:
    QNetworkReply *m_reply; // a child
};

class QtHttpAccess final : public HttpAccess
{
public:
    explicit QtHttpAccess(QObject *parent) : HttpAccess(parent), m_network(new QNetworkAccessManager(this)) {}

    HttpReply *get(const HttpRequest &request) override
    {
        return new QtHttpReply(m_network->get(qtRequest(request)), this);
    }
    HttpReply *post(const HttpRequest &request, const QByteArray &body) override
    {
        return new QtHttpReply(m_network->post(qtRequest(request), body), this);
    }

private:
    static QNetworkRequest qtRequest(const HttpRequest &r)
    {
        QNetworkRequest request(r.url);
        if (!r.userAgent.isEmpty())
            request.setHeader(QNetworkRequest::UserAgentHeader, r.userAgent);
        if (!r.contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
        // With this policy Qt stops at each redirect until followRedirect() is called.
        if (r.verifiedRedirects) {
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
            request.setMaximumRedirectsAllowed(r.maxRedirects);
        }
        // Zero or less leaves the transfer timeout unset.
        if (r.transferTimeoutMs > 0)
            request.setTransferTimeout(r.transferTimeoutMs);
        return request;
    }

    QNetworkAccessManager *m_network; // a child
};

} // namespace

HttpAccess *newQtHttpAccess(QObject *parent)
{
    return new QtHttpAccess(parent);
}

} // namespace qb
