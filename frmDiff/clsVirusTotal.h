// SPDX-License-Identifier: GPL-3.0-or-later
// Client of the VirusTotal public interface, version 2: one report request for many digests
// and the upload of one file, over HTTPS with certificate checks.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace qb {

class HttpAccess;
class HttpReply;

struct VTObject {
    QString sha256;
    QString md5;
    int total = 0;
    int positives = 0;
    int response_code = 0; // 1 present, 0 unknown, -2 queued for analysis
    QString permalink;
    QString verbose_msg;
    QString resource;
};

struct VTResponse {
    QList<VTObject> VTObjects;
    int VTResponseCode = 0; // HTTP status of the last lookup; 0 when no answer came
};

// One client serves one lookup or one upload. Requests are asynchronous: the answer arrives
// by signal on the thread that owns the client. Destroying the client aborts its request.
class TVirusTotal : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *DefaultServiceUrl = "https://www.virustotal.com";

    // `serviceUrl` empty: the public service.
    explicit TVirusTotal(const QString &serviceUrl = {}, QObject *parent = nullptr);
    ~TVirusTotal() override;

    QString APIKey;
    VTResponse VirusTotalResponse;

    void AddHashResource(const QString &hashResource);
    QString resource() const { return m_resource; }

    // Starts the report request for the digests added; ends with reportFinished.
    void Execute();
    // Starts the upload of `filePath`; ends with submitFinished (status 400 at once when the
    // file cannot be read).
    void SubmitFile(const QString &filePath);
    void abort();

    // Only HTTPS, or plain HTTP to this machine (test servers), is spoken.
    static bool isServiceUrlAllowed(const QUrl &url);
    static QList<VTObject> parseReports(const QByteArray &body);
    // The form-data file name with '"', CR and LF percent-encoded, as browsers send it.
    static QByteArray escapeFormFileName(const QString &fileName);
    static QByteArray multipartBody(const QByteArray &boundary, const QString &key, const QString &fileName,
                                    const QByteArray &content);

Q_SIGNALS:
    // True only for HTTP 200; VirusTotalResponse holds the status and the reports.
    void reportFinished(bool ok);
    void uploadProgress(qint64 done, qint64 total);
    void submitFinished(int httpStatus, int responseCode, const QString &permalink, const QString &verboseMsg);

private:
    QUrl endpoint(const QString &path) const;
    // The HTTP client, made on the first request; null without the network module.
    HttpAccess *network();

    QUrl m_service;
    QString m_resource;
    HttpAccess *m_network = nullptr; // a child
    QPointer<HttpReply> m_reply;
};

} // namespace qb
