// SPDX-License-Identifier: GPL-3.0-or-later
// Update check, download with verification, and its dialog.
#include "app/uFrmAutoUpdater.h"

#include "common/CEVersionInfo.h"
#include "frmDiff/HashDigests.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/DialogRunner.h"
#include "common/NetworkModule.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "platform/FileName.h"
#include "platform/HostAddress.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

// Carries an update check from the version page to the opened download, driven by the event loop.
// CheckForUpdates() creates a TUpdateChecker, whose start() requests the page; the reply's
// finished signal leads to versionPageArrived() and offer(), and an accepted offer to
// startDownload(), downloadData() and downloadEnded(). The free functions hold the rules for
// parsing, comparing, timing and allowed addresses, and the dialog shows the offer and then the
// progress. A run that stops has to go through end(), which clears this flag; otherwise later
// checks would be refused.
bool UpdateCheckRunning = false;

namespace {

const CatalogueTexts uFrmAutoUpdaterTexts{
    {"QBWebSiteVersionInfo", "https://www.quillbarrow.org/wp-content/uploads/LastVersion.txt"},
    {"QBWebSiteChangeLog", "https://www.quillbarrow.org/doc/changelog/"},
    {"QBWebSiteDownload", "https://www.quillbarrow.org/download/"},
    {"QBWebSiteFeed", "https://www.quillbarrow.org/feed/"},
    {"QBWebSiteNoUpdate", "Congratulations! Quillbarrow is up to date."},
    {"QBWebSiteDownloadError", "Sorry. An error occured during the download.\r\nThe update process is postponed."},
    {"QBWebSiteCheckError", "The update check failed:\r\n%s"},
    {"QBWebSiteOpenDownload", "The new release has been downloaded and verified:\r\n%s\r\n\r\nDo you want to open it now?"},
    {"frmAutoUpdateCaption", "Quillbarrow - Auto update"},
    {"frmAutoUpdateAvailable", "A new version of Quillbarrow is available for download"},
    {"frmAutoUpdateCurrent", "Current version:"},
    {"frmAutoUpdateNew", "New version:"},
    {"frmAutoUpdateWhatsNew", "What's new in this version?"},
    {"frmAutoUpdateQuestion", "Do you want to download and install it?"},
    {"frmAutoUpdateDownloading", "Downloading new release"},
    {"frmAutoUpdateVersion", "Version:"},
    {"frmAutoUpdateSize", "Size:"},
    {"frmAutoUpdatePath", "Path:"},
    {"frmAutoUpdateTomorrow", "Remind me as of tomorrow"},
    {"frmAutoUpdateNextWeek", "Remind me as of next week"},
    {"frmAutoUpdateNextMonth", "Remind me as of next month"},
};

// Enforced while the page arrives, so an endless answer cannot fill the memory.
constexpr qint64 MaxVersionPageBytes = 64 * 1024;
constexpr qint64 PageTimeoutMs = 30000;
// Limits a pause without data, not the whole download: a slow transfer that keeps moving is not
// cut off.
constexpr qint64 DownloadStallTimeoutMs = 60000;
constexpr int MaxRedirects = 5;

QString withArg(const QString &key, const QString &arg)
{
    return qbText(key).replace(QLatin1String("%s"), arg);
}

// A plain file name for the download, taken from the address.
QString downloadName(const QUrl &url)
{
    QString name = url.fileName();
    QString clean;
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            clean += c;
    }
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    return clean.isEmpty() ? QStringLiteral("setup") : clean.left(100);
}

// Creates a new file of mode 0600 in the private temporary folder; never an existing one.
std::unique_ptr<QFile> createDownloadFile(const QString &name, QString &path)
{
    const QString folder = privateTempFolder();
    if (folder.isEmpty())
        return nullptr;
    // The first try uses the plain name, later ones add a number: "QBUpdate-setup", then
    // "QBUpdate-1-setup", up to 99.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + QStringLiteral("/QBUpdate-") + (attempt ? QString::number(attempt) + QLatin1Char('-') : QString())
               + name;
        // O_EXCL makes creation fail if the name exists, even as a symbolic link, so nothing
        // already there is written to.
        const int fd = openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            auto file = std::make_unique<QFile>();
            // With AutoCloseHandle the QFile takes over the descriptor and closes it when it is
            // destroyed.
            if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                return nullptr;
            }
            return file;
        }
        // Only a taken name is worth another try; an error such as a full disk or a missing
        // permission would come back with the next name.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool defaultOpener(const QString &pathOrUrl)
{
    // A bare path has no scheme, so it needs fromLocalFile() to become a file address; that also
    // keeps characters such as "#" part of the name.
    const QUrl url = pathOrUrl.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(pathOrUrl) : QUrl(pathOrUrl);
    return QDesktopServices::openUrl(url);
}

} // namespace

// ---- pure rules ---------------------------------------------------------------------------------

bool ParseVersionPage(const QByteArray &page, TVersionPage &out)
{
    // Starts from empty fields, so nothing from an earlier page survives. If a key appears twice,
    // the later line wins.
    out = TVersionPage();
    for (QByteArray line : page.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=" and those with nothing before it.
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "mxVersion") {
            out.Version = QString::fromUtf8(value);
        } else if (key == "mxDownload") {
            out.Download = QString::fromUtf8(value);
        } else if (key == "mxSize") {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            // Text that is no number, an overflow, zero and negative sizes all become -1, which
            // canVerify() rejects.
            out.Size = ok && size > 0 ? size : -1;
        } else if (key == "mxSHA256") {
            const QByteArray digest = QByteArray::fromHex(value);
            // Both lengths are needed because fromHex() skips characters that are not hexadecimal:
            // 64 characters with one bad among them give fewer than 32 bytes. A digest that fails
            // is left empty.
            out.SHA256 = value.size() == 64 && digest.size() == 32 ? digest : QByteArray();
        }
    }
    // A version is digits and dots (a suffix such as "-beta" allowed).
    static const QRegularExpression versionForm(QStringLiteral("^\\d+(\\.\\d+)*([-+][0-9A-Za-z.]+)?$"));
    // "1.10.2" and "2.0-beta" pass, "v1.2" does not. Only a missing or malformed version makes the
    // whole page invalid; the other fields are judged later by canVerify().
    if (!versionForm.match(out.Version).hasMatch())
        out.Version.clear();
    return out.hasVersion();
}

int CompareVersions(const QString &a, const QString &b)
{
    const auto numbers = [](const QString &v) {
        QList<qint64> parts;
        // Drops everything from the first "-" or "+", so a suffix has no influence: "2.0-beta" and
        // "2.0" compare as equal.
        const QString main = v.section(QRegularExpression(QStringLiteral("[-+]")), 0, 0);
        for (const QString &p : main.split(QLatin1Char('.')))
            parts << p.toLongLong();
        return parts;
    };
    const QList<qint64> x = numbers(a), y = numbers(b);
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        // The shorter version is filled up with zeros, so "1.2" equals "1.2.0". For "1.10" and
        // "1.9" the first parts match, then 10 against 9 decides and the result is 1.
        const qint64 p = i < x.size() ? x.at(i) : 0;
        const qint64 q = i < y.size() ? y.at(i) : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

bool UpdateIsDue(const QDateTime &now, int frequency, const QDateTime &lastChecked, const QDateTime &dontAskBefore)
{
    // Not due either when the last check lies in the future, as after the clock was set back, or
    // while a chosen reminder date is still ahead.
    if (!(lastChecked < now) || dontAskBefore > now)
        return false;
    const qint64 elapsed = lastChecked.msecsTo(now);
    constexpr qint64 Day = 24LL * 3600 * 1000;
    // 0 is daily, 1 weekly, 2 monthly and 3 never; other values make a check due whenever the
    // first test passes. With 1, six days and 23 hours are too short, and exactly seven days are
    // enough.
    switch (frequency) {
    case 0:
        return elapsed >= Day;
    case 1:
        return elapsed >= 7 * Day;
    case 2:
        // 30.4375 days is a twelfth of 365.25. That is 2,629,800,000 ms, more than a 32-bit int
        // holds, hence the 64-bit arithmetic.
        return elapsed >= qint64(30.4375 * Day);
    case 3:
        return false;
    default:
        return true;
    }
}

QString WebSiteAddress(const QString &key)
{
    // The settings file in use goes before the default path; with neither, the catalogue text
    // applies.
    const QString file = IniFileInUse.isEmpty() ? IniFilePath : IniFileInUse;
    const QString value = file.isEmpty() ? QString() : IniDocument(file).readString(QStringLiteral("AutoUpdate"), key).trimmed();
    return value.isEmpty() ? qbText(key) : value;
}

bool UpdateAddressAllowed(const QUrl &url)
{
    // The host test also turns down relative addresses and local files, which have none. Page,
    // redirects, download and links opened from the dialog all pass through this function.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackAddress(url.host());
}

// ---- dialog -------------------------------------------------------------------------------------

TfrmAutoUpdate::TfrmAutoUpdate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAutoUpdate"));
    setWindowTitle(qbText(QStringLiteral("frmAutoUpdateCaption")));
    setWindowFlag(Qt::Tool);
    resize(423, 281);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));

    auto *confirm = new QWidget;
    confirm->setObjectName(QStringLiteral("Confirm"));
    auto *cl = new QVBoxLayout(confirm);
    auto *title = new QLabel(qbText(QStringLiteral("frmAutoUpdateAvailable")));
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    cl->addWidget(title);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(qbText(QStringLiteral("frmAutoUpdateCurrent"))), 0, 0);
    grid->addWidget(lblVersionFrom = new QLabel, 0, 1);
    grid->addWidget(new QLabel(qbText(QStringLiteral("frmAutoUpdateNew"))), 1, 0);
    grid->addWidget(lblVersionTo = new QLabel, 1, 1);
    grid->setColumnStretch(1, 1);
    cl->addLayout(grid);
    lblWhatsNew = new QLabel;
    // With this off the label does not open links itself but emits linkActivated, so the address
    // can be checked first.
    lblWhatsNew->setOpenExternalLinks(false);
    connect(lblWhatsNew, &QLabel::linkActivated, this, [](const QString &link) {
        if (UpdateAddressAllowed(QUrl(link)))
            QDesktopServices::openUrl(QUrl(link));
    });
    cl->addWidget(lblWhatsNew);
    auto *question = new QLabel(qbText(QStringLiteral("frmAutoUpdateQuestion")));
    question->setWordWrap(true);
    cl->addWidget(question);
    cl->addStretch();
    auto *cb = new QHBoxLayout;
    cb->addStretch();
    btnOK = new QPushButton(QStringLiteral("&OK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Its main part postpones without a date; its arrow offers the three reminders.
    btnPostpone = new QToolButton;
    btnPostpone->setText(QStringLiteral("&Postpone"));
    btnPostpone->setPopupMode(QToolButton::MenuButtonPopup);
    btnPostpone->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *menu = new QMenu(btnPostpone);
    menu->addAction(qbText(QStringLiteral("frmAutoUpdateTomorrow")), this, [this] { postpone(1, 0); });
    menu->addAction(qbText(QStringLiteral("frmAutoUpdateNextWeek")), this, [this] { postpone(7, 0); });
    menu->addAction(qbText(QStringLiteral("frmAutoUpdateNextMonth")), this, [this] { postpone(0, 1); });
    btnPostpone->setMenu(menu);
    auto *btnHelp = new QPushButton(QStringLiteral("&Help"));
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->hide();
    cb->addWidget(btnOK);
    cb->addWidget(btnPostpone);
    cb->addWidget(btnHelp);
    cl->addLayout(cb);

    auto *download = new QWidget;
    download->setObjectName(QStringLiteral("Download"));
    auto *dl = new QVBoxLayout(download);
    auto *dtitle = new QLabel(qbText(QStringLiteral("frmAutoUpdateDownloading")));
    dtitle->setFont(bold);
    dl->addWidget(dtitle);
    auto *dgrid = new QGridLayout;
    dgrid->addWidget(new QLabel(qbText(QStringLiteral("frmAutoUpdateVersion"))), 0, 0);
    dgrid->addWidget(lblDownloadVersion = new QLabel, 0, 1);
    dgrid->addWidget(new QLabel(qbText(QStringLiteral("frmAutoUpdateSize"))), 1, 0);
    dgrid->addWidget(lblDownloadSize = new QLabel, 1, 1);
    dgrid->addWidget(new QLabel(qbText(QStringLiteral("frmAutoUpdatePath"))), 2, 0, Qt::AlignTop);
    dgrid->addWidget(lblDownloadPath = new QLabel, 2, 1);
    lblDownloadPath->setWordWrap(true);
    dgrid->setColumnStretch(1, 1);
    dl->addLayout(dgrid);
    prgDownload = new QProgressBar;
    prgDownload->setFormat(QStringLiteral("0%"));
    dl->addWidget(prgDownload);
    dl->addStretch();
    auto *db = new QHBoxLayout;
    db->addStretch();
    btnAbort = new QPushButton(QStringLiteral("&Abort"));
    connect(btnAbort, &QPushButton::clicked, this, [this] {
        // Set before the signal, because aborting the reply can run downloadEnded() at once, and
        // that reads the flag to tell a user's abort from a failed transfer.
        ProcessAborted = true;
        Q_EMIT abortRequested();
        reject();
    });
    db->addWidget(btnAbort);
    dl->addLayout(db);

    m_pages->addWidget(confirm);
    m_pages->addWidget(download);
    auto *top = new QVBoxLayout(this);
    top->addWidget(m_pages);

    lblVersionFrom->setObjectName(QStringLiteral("lblVersionFrom"));
    lblVersionTo->setObjectName(QStringLiteral("lblVersionTo"));
    lblWhatsNew->setObjectName(QStringLiteral("lblWhatsNew"));
    lblDownloadVersion->setObjectName(QStringLiteral("lblDownloadVersion"));
    lblDownloadSize->setObjectName(QStringLiteral("lblDownloadSize"));
    lblDownloadPath->setObjectName(QStringLiteral("lblDownloadPath"));
    prgDownload->setObjectName(QStringLiteral("prgDownload"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnPostpone->setObjectName(QStringLiteral("btnPostpone"));
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    // Rejects without touching AutoUpdateDontAskBefore, so the next scheduled check depends on the
    // frequency alone.
    connect(btnPostpone, &QToolButton::clicked, this, &QDialog::reject);
    TextCatalogue::instance().translateForm(this);
}

void TfrmAutoUpdate::showEvent(QShowEvent *event)
{
    const QString changeLog = WebSiteAddress(QStringLiteral("QBWebSiteChangeLog"));
    // Both texts are escaped, so a quote in a configured address cannot end the href attribute.
    // The two-argument arg() replaces both markers in one pass; chained calls could take a "%20"
    // in the address for a marker.
    lblWhatsNew->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(changeLog.toHtmlEscaped(), qbText(QStringLiteral("frmAutoUpdateWhatsNew")).toHtmlEscaped()));
    lblWhatsNew->setToolTip(changeLog);
    if (PortableMode)
        btnOK->setToolTip(WebSiteAddress(QStringLiteral("QBWebSiteDownload")));
    (m_pages->currentIndex() == 0 ? static_cast<QWidget *>(btnOK) : btnAbort)->setFocus();
    ApplyThemeToControlTree(this);
    QDialog::showEvent(event);
}

// Resets the abort flag for the new offer; offer() sets it again from the dialog's result.
void TfrmAutoUpdate::ShowConfirm(const QString &actualVersion, const QString &newVersion)
{
    m_pages->setCurrentIndex(0);
    lblVersionFrom->setText(actualVersion);
    lblVersionTo->setText(newVersion);
    ProcessAborted = false;
}

void TfrmAutoUpdate::ShowDownload(const QString &newVersion, const QString &fileName)
{
    m_pages->setCurrentIndex(1);
    lblDownloadVersion->setText(newVersion);
    lblDownloadPath->setText(displayFileName(fileName));
    prgDownload->setMinimum(0);
    prgDownload->setValue(0);
    // Zero means nothing was drawn yet, so the next SetProgress() draws without waiting.
    m_lastTick = 0;
}

void TfrmAutoUpdate::SetProgress(qint64 done, qint64 total)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // The added 1 keeps the tick from ever being 0, the value reserved for "nothing drawn yet".
    const qint64 now = clock.elapsed() + 1;
    // Redraws at most about once a second. A call with done equal to total always gets through, so
    // the bar does not stop short of the end.
    if (m_lastTick != 0 && now - m_lastTick <= 1000 && done < total)
        return;
    m_lastTick = now;
    lblDownloadSize->setText(FormatByteSize(2, double(total)));
    // The bar counts kibibytes, so that sizes over 2 GiB fit its integer range.
    prgDownload->setMaximum(int(qMax<qint64>(1, total / 1024)));
    // Of 5,242,880 bytes the maximum is 5120; with half of them done the value is 2560. A total
    // under 1024 bytes still gets a maximum of 1, since a range of 0 to 0 would show a busy bar.
    prgDownload->setValue(int(qMin(done, total) / 1024));
    prgDownload->setFormat(FormatByteSize(2, double(done)) + QStringLiteral(" / ") + FormatByteSize(2, double(total)));
}

void TfrmAutoUpdate::postpone(int days, int months)
{
    const QDateTime now = QDateTime::currentDateTime();
    // addMonths() keeps to the calendar: 31 January gives the last day of February. The date holds
    // back scheduled checks only, as a manual one skips UpdateIsDue(). The reject() that follows
    // makes offer() call end(), where the dates are saved.
    AutoUpdateDontAskBefore = months ? now.addMonths(months) : now.addSecs(qint64(days) * 24 * 3600);
    reject();
}

// ---- the check ----------------------------------------------------------------------------------

TUpdateChecker::TUpdateChecker(bool manual, QObject *parent)
    : QObject(parent), m_manual(manual), m_opener(defaultOpener),
      m_dialog(std::make_unique<TfrmAutoUpdate>())
{
    m_currentVersion = TCEVersionInfo(QCoreApplication::applicationFilePath()).ProductVersion;
    connect(m_dialog.get(), &TfrmAutoUpdate::abortRequested, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

// Removes a partial file only: for a verified one m_file is already empty, so it stays on disk.
TUpdateChecker::~TUpdateChecker()
{
    if (m_reply)
        m_reply->abort();
    discardDownload();
}

HttpReply *TUpdateChecker::get(const QUrl &url, qint64 timeoutMs)
{
    HttpRequest request;
    request.url = url;
    request.verifiedRedirects = true;
    request.maxRedirects = MaxRedirects;
    request.transferTimeoutMs = int(timeoutMs);
    request.userAgent = QByteArray("Quillbarrow/" QB_VERSION " (update check)");
    HttpReply *reply = m_network->get(request);
    // Handles the redirects of both the version page and the download, so a permitted address
    // cannot lead on to a forbidden one. A refused target ends as a failed reply through the
    // normal finished path.
    connect(reply, &HttpReply::redirected, reply, [reply](const QUrl &target) {
        if (UpdateAddressAllowed(target))
            reply->followRedirect();
        else
            reply->abort();
    });
    return reply;
}

void TUpdateChecker::start()
{
    m_pageUrl = QUrl(WebSiteAddress(QStringLiteral("QBWebSiteVersionInfo")));
    if (!UpdateAddressAllowed(m_pageUrl)) {
        reportCheckError(m_pageUrl.toString());
        end();
        return;
    }
    // In a helper process: a check (nearly always scheduled) does not keep the network and TLS
    // libraries in the program's memory. A missing module fails the reply with its reason.
    m_network.reset(createHttpAccessInHelper(nullptr));
    m_reply = get(m_pageUrl, PageTimeoutMs);
    connect(m_reply, &HttpReply::readyRead, this, [this] {
        m_pageBytes += m_reply->readAll();
        // The abort ends the reply, and versionPageArrived() then reports the error.
        if (m_pageBytes.size() > MaxVersionPageBytes)
            m_reply->abort();
    });
    connect(m_reply, &HttpReply::finished, this, &TUpdateChecker::versionPageArrived);
}

void TUpdateChecker::versionPageArrived()
{
    HttpReply *reply = m_reply;
    // Cleared first, so that neither the destructor nor the Abort button touches a reply that has
    // ended. It is deleted later because this method runs inside one of its signals.
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->failed() || m_pageBytes.size() > MaxVersionPageBytes) {
        reportCheckError(reply->failed() ? reply->errorString()
                                                                   : m_pageUrl.toString());
        end();
        return;
    }
    // Collects what came in after the last readyRead.
    m_pageBytes += reply->readAll();
    TVersionPage page;
    if (!ParseVersionPage(m_pageBytes, page)) {
        reportCheckError(m_pageUrl.toString());
        end();
        return;
    }
    // The same or an older version on the page is no update. Only a manual check says so; a
    // scheduled one ends silently.
    if (CompareVersions(page.Version, m_currentVersion) <= 0) {
        if (m_manual)
            AppMessageBox(qbText(QStringLiteral("QBWebSiteNoUpdate")), MB_OK | MB_ICONINFORMATION);
        end();
        return;
    }
    offer(page);
}

void TUpdateChecker::offer(const TVersionPage &page)
{
    // Kept as a member because the download goes on after this method has returned and still needs
    // the size and digest.
    m_page = page;
    m_dialog->ShowConfirm(m_currentVersion, page.Version);
    const int result = runModalDialog(*m_dialog);
    // Closing the window counts as a refusal, just like Postpone.
    m_dialog->ProcessAborted = result != QDialog::Accepted;
    if (m_dialog->ProcessAborted) {
        end();
        return;
    }
    if (PortableMode) {
        // A portable copy is not replaced by a setup: the user downloads by hand.
        const QUrl page(WebSiteAddress(QStringLiteral("QBWebSiteDownload")));
        if (UpdateAddressAllowed(page))
            m_opener(page.toString());
        end();
        return;
    }
    // The page may give a relative address: "setup.exe" then stands for a file next to the version
    // page. The result must pass the address rule again, since an absolute one can point anywhere.
    const QUrl url = m_pageUrl.resolved(QUrl(page.Download));
    if (!page.canVerify() || !UpdateAddressAllowed(url)) {
        // Nothing is downloaded that could not be checked.
        reportDownloadError();
        end();
        return;
    }
    startDownload(url);
}

void TUpdateChecker::startDownload(const QUrl &url)
{
    // The file comes before the request, so a folder that cannot be written to costs no transfer.
    m_file = createDownloadFile(downloadName(url), m_filePath);
    if (!m_file) {
        reportDownloadError();
        end();
        return;
    }
    m_hash = createHashDigest(THashAlgo::SHA256); // the hash tool's SHA-256: OpenSSL's, the fast one
    m_written = 0;
    m_cut = false;
    m_dialog->ShowDownload(m_page.Version, m_filePath);
    m_dialog->SetProgress(0, m_page.Size);
    // Shown without a modal loop: control returns to the event loop, which delivers the data and
    // the Abort click.
    m_dialog->show();

    m_reply = get(url, DownloadStallTimeoutMs);
    // At most 1 MiB waits unread, so memory use does not grow with the size of the release.
    m_reply->setReadBufferSize(1 << 20);
    connect(m_reply, &HttpReply::readyRead, this, &TUpdateChecker::downloadData);
    connect(m_reply, &HttpReply::finished, this, &TUpdateChecker::downloadEnded);
}

void TUpdateChecker::downloadData()
{
    if (!m_reply || !m_file)
        return;
    const QByteArray data = m_reply->readAll();
    // Bytes still missing from the announced size. With a size of 1000, 900 written and 150
    // arriving, room is 100: 100 bytes are stored and the other 50 set m_cut.
    const qint64 room = m_page.Size - m_written;
    const QByteArray part = data.size() > room ? data.left(room) : data;
    // A short write, as on a full disk, leaves m_written behind, so the size test in
    // downloadEnded() fails.
    if (m_file->write(part) != part.size()) {
        m_reply->abort();
        return;
    }
    // Hashes exactly the bytes written, in the same order, so the file need not be read again at
    // the end.
    m_hash->update(reinterpret_cast<const std::uint8_t *>(part.constData()), std::size_t(part.size()));
    m_written += part.size();
    m_dialog->SetProgress(m_written, m_page.Size);
    if (data.size() > room) {
        // More than announced: what follows the announced size is never kept.
        m_cut = true;
        // m_cut has to be set by now: aborting can run downloadEnded() at once, which would
        // otherwise see a failed transfer.
        m_reply->abort();
    }
}

void TUpdateChecker::downloadEnded()
{
    HttpReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (!m_cut && !reply->failed())
        downloadData();
    m_dialog->hide();
    // The user knows about this stop, so the partial file goes without a message.
    if (m_dialog->ProcessAborted) {
        discardDownload();
        end();
        return;
    }
    // After a cut the reply reports an error, but it was stopped here with all announced bytes
    // stored, so the transfer counts as complete.
    const bool transferOk = m_cut || !reply->failed();
    // No fsync: the file is checked by its digest before anything uses it, and a crash leaves
    // only a private temporary file that nothing opens unchecked.
    const bool flushed = m_file && m_file->flush();
    // All four conditions must hold. The flush brings out write errors still hidden in the buffer,
    // and the size is compared along with the digest.
    const bool verified = transferOk && flushed && m_written == m_page.Size
                          && QByteArray::fromHex(m_hash->finalHex().toLatin1()) == m_page.SHA256;
    // A scheduled run whose transfer broke off ends quietly and leaves the retry to a later check;
    // a manual run always gets the message.
    if (!verified) {
        discardDownload();
        // A file that arrived whole but is not the announced one is always reported.
        if (!m_manual && !(transferOk && m_written == m_page.Size)) {
            end();
            return;
        }
        reportDownloadError();
        end();
        return;
    }
    // Closes the file before another program opens it. The empty pointer also tells
    // discardDownload() to leave the file alone from here on.
    m_file.reset();
    m_downloaded = m_filePath;
    const int answer = AppMessageBox(withArg(QStringLiteral("QBWebSiteOpenDownload"), displayFileName(m_filePath)),
                                     MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES)
        m_opener(m_filePath);
    end();
}

// A set m_file marks a file not yet verified. Without one this does nothing, so repeated calls do
// no harm.
void TUpdateChecker::discardDownload()
{
    if (m_file) {
        m_file.reset();
        ::unlink(fileNameToBytes(m_filePath).constData());
    }
}

// The reason is shown for manual checks only; being offline must not bring up a message at each
// scheduled check.
void TUpdateChecker::reportCheckError(const QString &why)
{
    if (m_manual)
        AppMessageBox(withArg(QStringLiteral("QBWebSiteCheckError"), why), MB_OK | MB_ICONERROR);
}

void TUpdateChecker::reportDownloadError()
{
    AppMessageBox(qbText(QStringLiteral("QBWebSiteDownloadError")), MB_OK | MB_ICONERROR);
}

void TUpdateChecker::end()
{
    // The guard lets the dates be saved and finished be emitted only once per run.
    if (m_ended)
        return;
    m_ended = true;
    // Failed and refused runs count as checks too, so a scheduled one waits the full interval
    // before trying again.
    AutoUpdateLastChecked = QDateTime::currentDateTime();
    SaveAutoUpdateDates();
    // Cleared before the signal, so a slot connected to finished can already start a new check.
    UpdateCheckRunning = false;
    Q_EMIT finished();
}

TUpdateChecker *CheckForUpdates(bool Manual)
{
    if (UpdateCheckRunning)
        return nullptr;
    UpdateCheckRunning = true;
    if (!Manual && !UpdateIsDue(QDateTime::currentDateTime(), AutoUpdateFrequency, AutoUpdateLastChecked,
                                AutoUpdateDontAskBefore)) {
        UpdateCheckRunning = false;
        return nullptr;
    }
    auto *checker = new TUpdateChecker(Manual, qApp);
    // Connected before start(), which can finish at once when the page address is not allowed. As
    // the deletion waits for the event loop, the returned pointer is still valid then; a caller
    // that keeps it longer must expect the object to go after finished.
    QObject::connect(checker, &TUpdateChecker::finished, checker, &QObject::deleteLater);
    checker->start();
    return checker;
}

} // namespace qb
