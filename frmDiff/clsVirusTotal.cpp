// SPDX-License-Identifier: GPL-3.0-or-later
// The VirusTotal client.
#include "frmDiff/clsVirusTotal.h"

#include "common/NetworkModule.h"
#include "platform/HostAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace qb {

namespace {
// Asks a VirusTotal service about file digests and uploads files to it through the client that
// createHttpAccess gives. Digests gathered by AddHashResource go out in one request from Execute,
// whose answer passes through parseReports into VirusTotalResponse before reportFinished is
// emitted. SubmitFile posts one file as a multipart form and ends with submitFinished. Both keep
// their request in m_reply, so starting either one aborts whatever is still pending. APIKey must
// be set before either call, as the request is built at once.
Q_LOGGING_CATEGORY(lcVirusTotal, "qb.virustotal")

VTObject parseReport(const QJsonObject &o)
{
    // A missing response_code reads as 0, the same as an unknown file. Counts keep their default 0
    // unless the code is 1, so zero positives mean a scan result only together with that code.
    VTObject r;
    r.response_code = o.value(QStringLiteral("response_code")).toInt();
    if (r.response_code == 1) {
        r.sha256 = o.value(QStringLiteral("sha256")).toString();
        r.md5 = o.value(QStringLiteral("md5")).toString();
        r.total = o.value(QStringLiteral("total")).toInt();
        r.positives = o.value(QStringLiteral("positives")).toInt();
        r.permalink = o.value(QStringLiteral("permalink")).toString();
    }
    r.verbose_msg = o.value(QStringLiteral("verbose_msg")).toString();
    r.resource = o.value(QStringLiteral("resource")).toString();
    return r;
}
} // namespace

TVirusTotal::TVirusTotal(const QString &serviceUrl, QObject *parent)
    : QObject(parent), m_service(serviceUrl.isEmpty() ? QString::fromLatin1(DefaultServiceUrl) : serviceUrl)
{
}

TVirusTotal::~TVirusTotal() { abort(); }

// Drops the pending request silently: a caller waiting for reportFinished or submitFinished gets
// no signal for it.
void TVirusTotal::abort()
{
    if (m_reply) {
        HttpReply *reply = m_reply;
        // Cleared and disconnected before reply->abort(), because a finished signal raised inside
        // that call would run a handler that dereferences m_reply, by then null.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TVirusTotal::AddHashResource(const QString &hashResource)
{
    // Adding "a" and then "b" gives "a,b". Execute does not empty the list, so a second call asks
    // for the same digests again.
    if (!m_resource.isEmpty())
        m_resource += QLatin1Char(',');
    m_resource += hashResource;
}

bool TVirusTotal::isServiceUrlAllowed(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackAddress(url.host());
}

QUrl TVirusTotal::endpoint(const QString &path) const
{
    QUrl url = m_service;
    QString base = url.path();
    // A service path of "/vt/" becomes "/vt", so the result is "/vt/vtapi/..." without a doubled
    // slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

HttpAccess *TVirusTotal::network()
{
    if (!m_network)
        m_network = createHttpAccess(this);
    return m_network;
}

QList<VTObject> TVirusTotal::parseReports(const QByteArray &body)
{
    QList<VTObject> reports;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // The answer may be one object or an array of them. Entries that are not objects are skipped
    // and unreadable JSON gives an empty list, so match reports to digests by content, not by
    // position.
    if (doc.isArray()) {
        for (const QJsonValue &v : doc.array())
            if (v.isObject())
                reports << parseReport(v.toObject());
    } else if (doc.isObject()) {
        reports << parseReport(doc.object());
    }
    return reports;
}

void TVirusTotal::Execute()
{
    abort();
    VirusTotalResponse = {};
    QUrl url = endpoint(QStringLiteral("/vtapi/v2/file/report"));
    if (!isServiceUrlAllowed(url) || !network()) {
        // Emitted from the event loop, so the signal comes after Execute has returned, as a real
        // answer does; with this as context it is dropped if the client is destroyed first.
        QTimer::singleShot(0, this, [this] { Q_EMIT reportFinished(false); });
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), APIKey);
    query.addQueryItem(QStringLiteral("resource"), m_resource);
    url.setQuery(query);
    HttpRequest request;
    request.url = url;
    m_reply = m_network->get(request);
    connect(m_reply, &HttpReply::finished, this, [this] {
        HttpReply *reply = m_reply;
        // Cleared before the signal goes out, so a slot may call Execute again without aborting
        // this finished reply.
        m_reply = nullptr;
        reply->deleteLater();
        VirusTotalResponse.VTResponseCode = reply->httpStatus();
        // A 204, for example, gives false with the status kept and no reports.
        const bool ok = !reply->failed() && VirusTotalResponse.VTResponseCode == 200;
        if (ok) {
            VirusTotalResponse.VTObjects = parseReports(reply->readAll());
            for (const VTObject &o : std::as_const(VirusTotalResponse.VTObjects))
                qCDebug(lcVirusTotal) << "report" << o.resource << o.response_code << o.positives << o.total;
        }
        Q_EMIT reportFinished(ok);
    });
}

QByteArray TVirusTotal::escapeFormFileName(const QString &fileName)
{
    QByteArray name = fileName.toUtf8();
    // A raw quote would end the quoted name early, and a line break would start a new header line.
    name.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return name;
}

QByteArray TVirusTotal::multipartBody(const QByteArray &boundary, const QString &key, const QString &fileName,
                                      const QByteArray &content)
{
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "content-disposition: form-data; name=\"apikey\"\r\n";
    body += "Content-Type: text/plain\r\n\r\n";
    body += key.toUtf8() + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "content-disposition: form-data; name=\"file\";\r\n\tfilename=\"" + escapeFormFileName(fileName) + "\"\r\n";
    body += "Content-Type: application/octet-string\r\n\r\n";
    body += content;
    // The line break before the closing delimiter belongs to the delimiter, not to the file's
    // content.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

void TVirusTotal::SubmitFile(const QString &filePath)
{
    abort();
    QFile file(filePath);
    const QUrl url = endpoint(QStringLiteral("/vtapi/v2/file/scan"));
    if (!file.open(QIODevice::ReadOnly) || !isServiceUrlAllowed(url) || !network()) {
        // The file is opened first in the test above, so an open file here means that the address
        // was refused or no HTTP client exists: status 0.
        const int status = file.isOpen() ? 0 : 400;
        QTimer::singleShot(0, this, [this, status] { Q_EMIT submitFinished(status, 0, QString(), QString()); });
        return;
    }
    // A random 255 gives "000000FF_Synapse_boundary". The body and the content type must carry the
    // same value.
    const QByteArray boundary =
        QByteArray::number(QRandomGenerator::global()->bounded(2147483647u), 16).toUpper().rightJustified(8, '0')
        + "_Synapse_boundary";
    const QByteArray body = multipartBody(boundary, APIKey, QFileInfo(filePath).fileName(), file.readAll());
    HttpRequest request;
    request.url = url;
    request.contentType = QByteArray("multipart/form-data; boundary=") + boundary;
    m_reply = m_network->post(request, body);
    connect(m_reply, &HttpReply::uploadProgress, this, &TVirusTotal::uploadProgress);
    connect(m_reply, &HttpReply::finished, this, [this] {
        HttpReply *reply = m_reply;
        m_reply = nullptr;
        reply->deleteLater();
        const int status = reply->httpStatus();
        int code = 0;
        QString permalink, verbose;
        const QByteArray answer = reply->readAll();
        // An answer that is not a JSON object leaves code 0 and empty texts; the signal is still
        // emitted, and the receiver judges by the HTTP status.
        const QJsonObject o = QJsonDocument::fromJson(answer).object();
        if (!answer.isEmpty()) {
            code = o.value(QStringLiteral("response_code")).toInt();
            permalink = o.value(QStringLiteral("permalink")).toString();
            verbose = o.value(QStringLiteral("verbose_msg")).toString();
        }
        Q_EMIT submitFinished(status, code, permalink, verbose);
    });
}

} // namespace qb
