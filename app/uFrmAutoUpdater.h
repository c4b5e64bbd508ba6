// SPDX-License-Identifier: GPL-3.0-or-later
// The update check: reads the project's version page, offers a newer release, downloads it into
// the private temporary folder, verifies its size and SHA-256 digest and, when the user agrees,
// opens it. Everything runs on the GUI thread through the network manager's own I/O.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace qb {

class HashDigest;
class HttpAccess;
class HttpReply;

// True from the start of a check until it ends.
extern bool UpdateCheckRunning;

// What the version page announces: lines "mxVersion=", "mxDownload=", "mxSize=", "mxSHA256=";
// other lines are ignored.
struct TVersionPage {
    QString Version;
    QString Download;
    qint64 Size = -1;
    QByteArray SHA256; // 32 bytes
    bool hasVersion() const { return !Version.isEmpty(); }
    // A release that can be downloaded and checked: address, size and digest are all there.
    bool canVerify() const { return !Download.isEmpty() && Size > 0 && SHA256.size() == 32; }
};
bool ParseVersionPage(const QByteArray &page, TVersionPage &out);
// Versions compared number by number ("1.10" is after "1.9"); -1, 0 or 1.
int CompareVersions(const QString &a, const QString &b);
// Whether a scheduled check is due.
bool UpdateIsDue(const QDateTime &now, int frequency, const QDateTime &lastChecked, const QDateTime &dontAskBefore);
// The address of one of the project's pages: the [AutoUpdate] setting named after the key,
// or the catalogue text when the setting is empty.
QString WebSiteAddress(const QString &key);
// HTTPS, or plain HTTP to this machine only.
bool UpdateAddressAllowed(const QUrl &url);

// The dialog: page "Confirm" (offer) and page "Download" (progress).
class TfrmAutoUpdate : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAutoUpdate(QWidget *parent = nullptr);

    void ShowConfirm(const QString &actualVersion, const QString &newVersion);
    void ShowDownload(const QString &newVersion, const QString &fileName);
    void SetProgress(qint64 done, qint64 total);

    bool ProcessAborted = false;
    QStackedWidget *Pages() const { return m_pages; }

Q_SIGNALS:
    void abortRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void postpone(int days, int months);

    QStackedWidget *m_pages;
    QLabel *lblVersionFrom, *lblVersionTo, *lblWhatsNew;
    QLabel *lblDownloadVersion, *lblDownloadSize, *lblDownloadPath;
    QProgressBar *prgDownload;
    QPushButton *btnOK, *btnAbort;
    QToolButton *btnPostpone;
    qint64 m_lastTick = 0;
};

// One run of the update check.
class TUpdateChecker : public QObject
{
    Q_OBJECT
public:
    // Opens a verified download or a web page; replaced by tests.
    using Opener = std::function<bool(const QString &pathOrUrl)>;

    TUpdateChecker(bool manual, QObject *parent = nullptr);
    ~TUpdateChecker() override;

    void start();
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    TfrmAutoUpdate *dialog() const { return m_dialog.get(); }
    // The verified file, once downloaded.
    QString downloadedFile() const { return m_downloaded; }

Q_SIGNALS:
    void finished();

private:
    void versionPageArrived();
    void offer(const TVersionPage &page);
    void startDownload(const QUrl &url);
    void downloadData();
    void downloadEnded();
    void discardDownload();
    void reportCheckError(const QString &why);
    void reportDownloadError();
    void end();
    HttpReply *get(const QUrl &url, qint64 timeoutMs);

    bool m_manual;
    QString m_currentVersion;
    Opener m_opener;
    std::unique_ptr<HttpAccess> m_network;
    std::unique_ptr<TfrmAutoUpdate> m_dialog;
    QPointer<HttpReply> m_reply;
    QUrl m_pageUrl;
    TVersionPage m_page;
    QByteArray m_pageBytes;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<HashDigest> m_hash;
    QString m_filePath;
    QString m_downloaded;
    qint64 m_written = 0;
    bool m_cut = false;
    bool m_ended = false;
};

// Starts a check unless one runs; a scheduled one (Manual false) only when due. The running
// check, or nullptr when none was started.
TUpdateChecker *CheckForUpdates(bool Manual);

} // namespace qb
