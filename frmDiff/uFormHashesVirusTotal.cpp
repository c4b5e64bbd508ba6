// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool's VirusTotal steps: the key, the lookup after a computation, the column
// statuses, the summary, the per-file panel and the submission of one file.
#include "frmDiff/uFormHashes.h"

#include "common/DialogRunner.h"
#include "common/NetworkModule.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "frmDiff/clsVirusTotal.h"
#include "frmDiff/uFormVTAPI.h"
#include "frmDiff/VirusTotalKeyStore.h"
#include "platform/TextCatalogue.h"

#include <QUrl>

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace qb {

namespace {

// Looks up the computed MD5 hashes with VirusTotal and shows the outcome per file and in total.
// The panel is built first, since it also creates the key store and the default key prompt. A
// lookup marks each file that has an MD5 as unanswered, sends the hashes through one client, and
// later copies the matching reports into the same records, which both the table column and the
// report panel read. An upload uses a second client and feeds its answer back into one record.
// Response codes stored in the records (-2 queued, -1 no answer, 0 unknown, 1 report present)
// decide what is displayed.
const CatalogueTexts uFormHashesVirusTotalTexts{
    {"QBHashVTFetchingReports", "Fetching reports from www.virustotal.com..."},
    {"QBHashVTStatusNoResponse", "No response"},
    {"QBBusy", "Busy..."},
    {"QBUnknown", "Unknown"},
    {"QBHashVTReportIgnored",
     "This report request has been ignored by VirusTotal\\r\\nThe request rate limit has been exceeded (max. 4 "
     "requests/minutes)"},
    {"QBHashVTReportForbidden", "This request has been refused. The API key used is probably invalid."},
    {"QBHashVTReportSubmitted", "Number of files submitted: %d"},
    {"QBHashVTReportReturned", "Number of files returned: %d"},
    {"QBHashVTReportPositives", "Number of positives: %d/%d"},
    {"QBHashVTReportUnknown", "Number of unknown files: %d"},
    {"FQBHashVTFilename", "Filename: %s"},
    {"QBHashVTReportUnavailable", "Report not available yet. The file is being analyzed by VirusTotal"},
    {"QBHashVTReportURL", "Online report (Click here to view in browser)"},
    {"QBHashVTReportURLGuessed", "Possible online report (Click here to view in browser)"},
    {"QBHashVTReportFileUnknown", "The file is not present in VirusTotal's database"},
    {"QBHashVTReportSubmitFileToVT", "Click the button if you want to submit the file to VirusTotal"},
    {"QBHashVTErrSelect1Item", "Select 1 item to see the report."},
    {"QBHashVTErrFileTooBig", "The file is too big (Max. allowed: 32MB)"},
    {"QBOpsTrdUpload", "Upload"},
    {"QBHashVTSummary", "VirusTotal Report Summary"},
    {"QBHashVTReportFor", "VirusTotal Report for "},
    {"QBHashVTSubmitButton", "Submit this file to www.virustotal.com"},
    {"QBHashVTKeyInMemory",
     "No keyring answered: your VirusTotal key is kept in memory only until Quillbarrow closes."},
    {"QBHashVTNoKey", "No VirusTotal key is set: the files are not looked up."},
};

constexpr qint64 MaxUploadSize = 33554432; // 32 MiB, the service's limit for this interface

// Fills the catalogue text's %d marks from left to right, one number per mark: "Number of
// positives: %d/%d" with {3, 70} becomes "Number of positives: 3/70". The text must hold at least
// as many %d marks as there are numbers, so a reworded text has to keep them.
QString fmt(const QString &key, std::initializer_list<qint64> numbers)
{
    QString text = qbText(key);
    for (qint64 n : numbers)
        text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(n));
    return text;
}

QString linkHtml(const QString &url, const QString &text)
{
    // Both parts are escaped so that a quote or an ampersand in them cannot end the attribute or
    // start a tag. The two-argument arg() substitutes in a single pass, so percent sequences
    // inside the address are left as they are.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

// The service's web site: the configured address, else the service's own, without a trailing "/".
QString virusTotalSite(const QString &configured)
{
    QString site = configured.isEmpty() ? QString::fromLatin1(TVirusTotal::DefaultServiceUrl) : configured;
    // A loop rather than a single chop, so several trailing slashes go too; callers append paths
    // that begin with "/".
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

// What the service says when it will not answer (its rate limit, a refused key): a warning box of
// the window, captioned with the service's web site.
void showVirusTotalWarning(QWidget *owner, const QString &site, const QString &key)
{
    std::unique_ptr<QMessageBox> box(createAppMessageBox(qbText(key), MB_OK | MB_ICONWARNING, owner));
    // Set after creation so that it replaces the caption the box was created with.
    box->setWindowTitle(site);
    runModalDialog(*box);
}

} // namespace

// Strict parsing rejects malformed addresses instead of repairing them, and an empty string is not
// valid either. QUrl lower-cases the scheme, so "HTTPS" passes the comparison as well.
bool isOpenableReportUrl(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

// Creates the labels that the other methods fill, the submit button, the key store and the default
// AskApiKey hook. Until it has run, virusTotalKey() can give only the shared key and
// refreshVirusTotalPanel() does nothing.
void TformHashes::buildVirusTotalPanel(QWidget *panel)
{
    auto *layout = new QHBoxLayout(panel);
    auto *summary = new QGroupBox(qbText(QStringLiteral("QBHashVTSummary")), panel);
    summary->setObjectName(QStringLiteral("dockVTSummary"));
    auto *summaryLayout = new QVBoxLayout(summary);
    const auto label = [](QWidget *parent, QLayout *into, const char *name) {
        auto *l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        into->addWidget(l);
        return l;
    };
    // The order is fixed by virusTotalLookupFinished(), which writes submitted, returned,
    // positives and unknown by index 0 to 3.
    m_vtSummary = {label(summary, summaryLayout, "lblVTSubmitted"), label(summary, summaryLayout, "lblVTReturned"),
                   label(summary, summaryLayout, "lblVTPositives"), label(summary, summaryLayout, "lblVTUnknown")};
    auto *report = new QGroupBox(qbText(QStringLiteral("QBHashVTReportFor")), panel);
    report->setObjectName(QStringLiteral("dockVTReport"));
    auto *reportLayout = new QVBoxLayout(report);
    m_vtHint = label(report, reportLayout, "lblVTHint");
    m_vtFile = label(report, reportLayout, "lblVTFile");
    m_vtResult = label(report, reportLayout, "lblVTResult");
    m_vtLink = label(report, reportLayout, "lblVTLink");
    // A click opens the address directly, with no further check in this window, so an address from
    // the service must pass isOpenableReportUrl() before it is put here as a link.
    m_vtLink->setOpenExternalLinks(true);
    m_vtSubmit = new QPushButton(qbText(QStringLiteral("QBHashVTSubmitButton")), report);
    m_vtSubmit->setObjectName(QStringLiteral("btnVTSubmit"));
    m_vtSubmit->hide();
    reportLayout->addWidget(m_vtSubmit);
    layout->addWidget(summary);
    layout->addWidget(report, 1);
    connect(m_vtSubmit, &QPushButton::clicked, this, &TformHashes::submitSelectedFile);

    m_keyStore = new VirusTotalKeyStore(this);
    // A key that did not reach the keyring still works for this session, and the user is told so.
    // Nothing is said when the key is empty, because then there is nothing to lose.
    connect(m_keyStore, &VirusTotalKeyStore::stored, this, [this](bool inKeyring, const QString &) {
        if (!inKeyring && !m_keyStore->key().isEmpty())
            AppMessageBox(qbText(QStringLiteral("QBHashVTKeyInMemory")), MB_ICONINFORMATION);
    });

    // Maps the dialog's three endings to the hook's contract: Done gives the typed key, the
    // shared-key button gives an empty string, and closing or cancelling gives nullopt. Empty and
    // nullopt must stay distinct, as one replaces the key and the other keeps it.
    AskApiKey = [this](const QString &current, bool sharedKeyAvailable) -> std::optional<QString> {
        TfrmVirusTotalKey dialog(sharedKeyAvailable, this);
        dialog.setKey(current);
        const int result = runModalDialog(dialog);
        if (result == QDialog::Accepted)
            return dialog.key();
        if (result == TfrmVirusTotalKey::UseSharedKey)
            return QString();
        return std::nullopt;
    };
}

// The user's own key wins over the shared one. The result is empty when neither exists, and
// runVirusTotalLookup() then stops before sending anything.
QString TformHashes::virusTotalKey() const
{
    const QString own = m_keyStore ? m_keyStore->key() : QString();
    return own.isEmpty() ? m_settings.VirusTotalSharedKey : own;
}

void TformHashes::changeApiKey()
{
    // The stored key has to be loaded before the dialog opens, for it is both the text shown and
    // the value the answer is compared with. The wait is bounded by KeyringWaitMs, 10 seconds.
    m_keyStore->loadOnce();
    m_keyStore->waitLoaded(KeyringWaitMs);
    const std::optional<QString> key = AskApiKey(m_keyStore->key(), !m_settings.VirusTotalSharedKey.isEmpty());
    // An unchanged key is not written again. An empty answer differs from an existing key and is
    // therefore stored, which is how the user goes back to the shared key.
    if (key && *key != m_keyStore->key())
        m_keyStore->store(*key);
}

// The position in this list is the value kept in VTColIcon: 0 many positives, 1 none, 2 unknown or
// no response, 3 few positives, 4 busy. Reordering the list would give files the wrong icon.
QList<QIcon> TformHashes::virusTotalIcons() const
{
    QStyle *s = style();
    return {s->standardIcon(QStyle::SP_MessageBoxCritical), s->standardIcon(QStyle::SP_DialogApplyButton),
            s->standardIcon(QStyle::SP_MessageBoxQuestion), s->standardIcon(QStyle::SP_MessageBoxWarning),
            s->standardIcon(QStyle::SP_BrowserReload)};
}

// Empties the summary as well as the report, unlike refreshVirusTotalPanel(), which leaves the
// summary standing while the selection changes.
void TformHashes::clearVirusTotalPanel()
{
    for (QLabel *l : m_vtSummary)
        l->clear();
    for (QLabel *l : {m_vtHint, m_vtFile, m_vtResult, m_vtLink})
        l->clear();
    m_vtSubmit->hide();
}

// Collects the MD5 values, checks the key and the network module, then starts the request; the
// answer arrives later through reportFinished. The early returns do not emit virusTotalLookupDone.
// The submission counter is only added to here, not set back to zero.
void TformHashes::runVirusTotalLookup()
{
    m_vtClient.reset();
    for (const auto &input : std::as_const(m_hashList)) {
        for (const THashResult &r : std::as_const(input->Hashes)) {
            if (r.HashName == QLatin1String("MD5 (128)")) {
                // The client is created at the first MD5 found, so a null client after the loops
                // means that no file has one and there is nothing to look up.
                if (!m_vtClient) {
                    m_vtClient = std::make_unique<TVirusTotal>(m_settings.VirusTotalURL);
                    m_vtClient->APIKey = virusTotalKey();
                }
                m_vtClient->AddHashResource(r.HashValue);
                // Starting state of a file that has been asked about. It remains when no report
                // matches the file, and the panel then shows the text for an ignored request.
                input->VTResponseCode = -1;
                input->VTColIcon = 2;
                input->VTColText = qbText(QStringLiteral("QBHashVTStatusNoResponse"));
                iVTNbrSubmission++;
            } else if (r.HashName == QLatin1String("SHA (256)")) {
                // Until a report replaces it, this field holds the SHA-256 instead of an address;
                // refreshVirusTotalPanel() builds the possible report address from it for response
                // code -1.
                input->VTPermalink = r.HashValue;
            }
        }
    }
    m_model->setVirusTotalIcons(virusTotalIcons(), false);
    if (!m_vtClient)
        return;
    // Checked after the loops, so the files already show "No response" when the lookup is given up
    // for want of a key.
    if (m_vtClient->APIKey.isEmpty()) {
        m_vtClient.reset();
        AppMessageBox(qbText(QStringLiteral("QBHashVTNoKey")), MB_ICONWARNING);
        refreshVirusTotalPanel();
        return;
    }
    QString why;
    if (!networkModule(&why)) {
        m_vtClient.reset();
        AppMessageBox(networkModuleMissingText(why), MB_ICONERROR);
        refreshVirusTotalPanel();
        return;
    }
    m_progressLabel->setText(qbText(QStringLiteral("QBHashVTFetchingReports")));
    m_progressPanel->show();
    // The run number is captured by value, so an answer that arrives after another run has begun
    // is dropped instead of being written into the new list. The connection is made before
    // Execute() so that no answer can be missed.
    const int generation = m_generation;
    connect(m_vtClient.get(), &TVirusTotal::reportFinished, this, [this, generation](bool ok) {
        if (generation == m_generation)
            virusTotalLookupFinished(ok);
    });
    m_vtClient->Execute();
}

void TformHashes::virusTotalLookupFinished(bool ok)
{
    // Taking the client out of the member leaves m_vtClient empty at once, while the local pointer
    // keeps the object and its reports alive to the end of this method.
    std::unique_ptr<TVirusTotal> client = std::move(m_vtClient);
    m_progressPanel->hide();
    if (ok) {
        for (const VTObject &report : std::as_const(client->VirusTotalResponse.VTObjects)) {
            THashInput *target = nullptr;
            for (const auto &input : std::as_const(m_hashList)) {
                // A report is tied to its file by the MD5 that was sent, compared exactly. A
                // report whose resource matches no file is skipped.
                for (const THashResult &r : std::as_const(input->Hashes))
                    if (r.HashName == QLatin1String("MD5 (128)") && r.HashValue == report.resource)
                        target = input.get();
                if (target)
                    break;
            }
            if (!target)
                continue;
            target->VTResponseCode = report.response_code;
            target->VTPositives = report.positives;
            target->VTTotal = report.total;
            target->VTPermalink = report.permalink;
            target->VTVerboseMsg = report.verbose_msg;
            target->VTRetrieved = 1;
            iVTNbrPositive += report.positives;
            iVTNbrScans += report.total;
            // A code not listed here leaves the icon and the "No response" text that
            // runVirusTotalLookup() set.
            switch (report.response_code) {
            case -2:
                target->VTColIcon = 4;
                target->VTColText = qbText(QStringLiteral("QBBusy"));
                break;
            case 0:
                target->VTColIcon = 2;
                target->VTColText = qbText(QStringLiteral("QBUnknown"));
                break;
            case 1:
                target->VTColText = QStringLiteral("%1/%2").arg(report.positives).arg(report.total);
                // No positives gives icon 1. Below a quarter of the scans gives the warning, so 3
                // of 70 (about 0.04) is icon 3, while 20 of 70 (about 0.29) is icon 0. The
                // division is done in double, since integers would round every such share down to
                // 0.
                if (report.positives == 0)
                    target->VTColIcon = 1;
                else if (report.total > 0 && double(report.positives) / report.total < 0.25)
                    target->VTColIcon = 3;
                else
                    target->VTColIcon = 0;
                iVTNbrReported++;
                break;
            default: break;
            }
        }
        // Whatever did not come back with code 1 is counted as unknown, including busy and
        // unanswered files: 5 submitted and 3 reported gives 2.
        iVTNbrOfUnk = iVTNbrSubmission - iVTNbrReported;
        bVirusTotalFetched = true;
        m_vtSummary[0]->setText(fmt(QStringLiteral("QBHashVTReportSubmitted"), {iVTNbrSubmission}));
        m_vtSummary[1]->setText(fmt(QStringLiteral("QBHashVTReportReturned"), {iVTNbrReported}));
        m_vtSummary[2]->setText(fmt(QStringLiteral("QBHashVTReportPositives"), {iVTNbrPositive, iVTNbrScans}));
        m_vtSummary[3]->setText(fmt(QStringLiteral("QBHashVTReportUnknown"), {iVTNbrOfUnk}));
    } else if (client->VirusTotalResponse.VTResponseCode == 204) {
        // Status 204 is shown as the exceeded rate limit and 403 as a refused key. Other failures
        // open no box; the files simply keep "No response".
        showVirusTotalWarning(this, virusTotalSite(m_settings.VirusTotalURL), QStringLiteral("QBHashVTReportIgnored"));
    } else if (client->VirusTotalResponse.VTResponseCode == 403) {
        showVirusTotalWarning(this, virusTotalSite(m_settings.VirusTotalURL), QStringLiteral("QBHashVTReportForbidden"));
    }
    m_model->setVirusTotalIcons(virusTotalIcons(), bVirusTotalFetched);
    if (m_model->rowCount() > 0) {
        const QModelIndex first = m_model->index(0, 0);
        // The report panel describes exactly one selected file, so a row is selected before the
        // panel is refreshed.
        m_results->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_results->setFocus();
    }
    refreshVirusTotalPanel();
    // Ownership is released to the event loop, because letting the unique_ptr delete the client
    // here would destroy the sender in the middle of its own signal.
    client.release()->deleteLater(); // it is still delivering this answer
    Q_EMIT virusTotalLookupDone(ok);
}

// Rebuilds the report panel from the selected record alone, so it can be called after any change
// of selection or record. It clears everything first, and each branch sets only what it needs.
void TformHashes::refreshVirusTotalPanel()
{
    if (!m_vtSubmit)
        return;
    m_vtFile->clear();
    m_vtResult->clear();
    m_vtLink->clear();
    m_vtLink->setToolTip(QString());
    m_vtSubmit->hide();
    // Undoes the disabling done by submitSelectedFile(), so the button is usable again the next
    // time it is shown.
    m_vtSubmit->setEnabled(true);
    const QList<int> rows = selectedFileRows();
    if (rows.size() != 1) {
        m_vtHint->setText(qbText(QStringLiteral("QBHashVTErrSelect1Item")));
        m_vtHint->show();
        return;
    }
    m_vtHint->hide();
    const THashInput &input = *m_hashList.at(rows.first());
    m_vtFile->setText(qbText(QStringLiteral("FQBHashVTFilename")).replace(QLatin1String("%s"), input.FileToHash));
    // Links without checking the address, so it is used just for the one built here from the site;
    // addresses from a report go through setReportLink.
    const auto setLink = [this](const QString &url, const QString &text) {
        m_vtLink->setText(linkHtml(url, text));
        m_vtLink->setToolTip(url);
    };
    // A report address comes from the service's answer: it becomes a link only when it is an
    // https address, never a local file, a script or a plain http page.
    const auto setReportLink = [this, &setLink](const QString &url, const QString &text) {
        if (isOpenableReportUrl(url)) {
            setLink(url, text);
        } else {
            // A refused address is still shown, but escaped as plain text, and without a tooltip.
            m_vtLink->setText(url.toHtmlEscaped());
            m_vtLink->setToolTip(QString());
        }
    };
    const QString site = virusTotalSite(m_settings.VirusTotalURL);
    switch (input.VTResponseCode) {
    case -2:
        m_vtResult->setText(qbText(QStringLiteral("QBHashVTReportUnavailable")));
        setReportLink(input.VTPermalink, qbText(QStringLiteral("QBHashVTReportURL")));
        break;
    case -1:
        m_vtResult->setText(qbText(QStringLiteral("QBHashVTReportIgnored")));
        // With code -1 VTPermalink holds the SHA-256, which gives site + "/en/file/" + hash +
        // "/analysis/". The site has no trailing slash, so the parts join with a single one.
        setLink(site + QStringLiteral("/en/file/") + input.VTPermalink + QStringLiteral("/analysis/"),
                qbText(QStringLiteral("QBHashVTReportURLGuessed")));
        break;
    case 1:
        m_vtResult->setText(fmt(QStringLiteral("QBHashVTReportPositives"), {input.VTPositives, input.VTTotal}));
        setReportLink(input.VTPermalink, qbText(QStringLiteral("QBHashVTReportURL")));
        break;
    // Code 0 and any code not handled above count as not present, and only here is the submit
    // button offered.
    default:
        m_vtResult->setText(qbText(QStringLiteral("QBHashVTReportFileUnknown")));
        m_vtLink->setText(qbText(QStringLiteral("QBHashVTReportSubmitFileToVT")).toHtmlEscaped());
        m_vtSubmit->show();
        break;
    }
}

// Uploads the one selected file and, on success, turns its record into a queued one. Each early
// return has to enable the button again; after the upload, refreshVirusTotalPanel() does it.
void TformHashes::submitSelectedFile()
{
    // Disabled first, so a second click cannot start another upload and replace the client of the
    // one still running.
    m_vtSubmit->setEnabled(false);
    const QList<int> rows = selectedFileRows();
    if (rows.size() != 1) {
        m_vtSubmit->setEnabled(true);
        return;
    }
    const THashInputPtr record = m_hashList.at(rows.first());
    // The limit itself is allowed: 33554432 bytes pass, one byte more is refused before any
    // network use.
    if (QFileInfo(record->FileToHash).size() > MaxUploadSize) {
        AppMessageBox(qbText(QStringLiteral("QBHashVTErrFileTooBig")), MB_ICONERROR);
        m_vtSubmit->setEnabled(true);
        return;
    }
    QString why;
    if (!networkModule(&why)) {
        AppMessageBox(networkModuleMissingText(why), MB_ICONERROR);
        m_vtSubmit->setEnabled(true);
        return;
    }
    m_uploadClient = std::make_unique<TVirusTotal>(m_settings.VirusTotalURL);
    m_uploadClient->APIKey = virusTotalKey();
    connect(m_uploadClient.get(), &TVirusTotal::uploadProgress, this, [this](qint64 done, qint64 total) {
        // The percentage appears only while the total is known and not yet reached, which also
        // avoids dividing by zero: 5000000 of 20000000 shows 25%. Otherwise a waiting text is
        // shown, as when all is sent and the answer is pending.
        if (total > 0 && done < total)
            m_vtLink->setText(qbText(QStringLiteral("QBOpsTrdUpload")) + QLatin1Char(' ')
                              + QString::number(done * 100 / total) + QLatin1Char('%'));
        else
            m_vtLink->setText(qbText(QStringLiteral("QBListFindWait")));
    });
    // The record is held weakly: results cleared meanwhile are not written into.
    std::weak_ptr<THashInput> weak = record;
    connect(m_uploadClient.get(), &TVirusTotal::submitFinished, this,
            [this, weak](int status, int responseCode, const QString &permalink, const QString &verbose) {
                // Done before the early return below, so the client is given up in every case, and
                // deferred because it is still emitting this signal.
                m_uploadClient.release()->deleteLater();
                const THashInputPtr target = weak.lock();
                // A live record is not enough: something else may still hold it after the list was
                // replaced, and then it has no row to refresh.
                if (!target || !m_hashList.contains(target))
                    return;
                // Any other status leaves the record untouched, but the refresh below still runs,
                // so the panel returns from the progress text to the file's former state.
                if (status == 200) {
                    target->VTResponseCode = -2;
                    target->VTPositives = 0;
                    target->VTTotal = 0;
                    target->VTPermalink = permalink;
                    target->VTVerboseMsg = verbose;
                    if (responseCode == 1) {
                        target->VTColIcon = 4;
                        target->VTColText = qbText(QStringLiteral("QBBusy"));
                    }
                }
                m_model->refreshRow(int(m_hashList.indexOf(target)));
                refreshVirusTotalPanel();
                Q_EMIT virusTotalSubmitDone(status);
            });
    m_uploadClient->SubmitFile(record->FileToHash);
}

} // namespace qb
