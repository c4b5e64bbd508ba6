// SPDX-License-Identifier: GPL-3.0-or-later
// The VirusTotal key dialog and the hash window's VirusTotal steps against a local server.
#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmDiff/VirusTotalKeyStore.h"
#include "frmDiff/uFormHashes.h"
#include "frmDiff/uFormVTAPI.h"
#include "platform/IniDocument.h"
#include "ScriptedMessageBoxes.h"
#include "ScriptedHttpServer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <optional>

using namespace qb;

// Drives the hash window and its key dialog through real widget calls while a local HTTP server
// plays VirusTotal. A lookup test builds a window with makeWindow, queues canned replies in
// m_server, runs computeAndLookUp and then reads the file entries, the panel's labels and the
// recorded requests. Temporary directory, server and message box recorder are shared by the tests,
// so makeWindow resets the settings file, the recorder and the request log. Qt Test runs the slots
// in declaration order, and that order matters: lookupStatusesAndPanel writes the abc.txt that
// later lookups hash.
class tst_uFormVTAPI : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keyValidation_data();
    void keyValidation();
    void keyWithoutKeyringStaysInMemory();
    void keyDialogAnsweredThroughTheDialogRunner();
    void keyDialogTakesTheSkinWhenShown();
    void lookupStatusesAndPanel();
    void lookupRateLimited();
    void refusalsShowTheServicesOwnBox_data();
    void refusalsShowTheServicesOwnBox();
    void submitUnknownFile();
    void reportLinkOnlyForHttps_data();
    void reportLinkOnlyForHttps();

private:
    // Returns a window that has its files but has not hashed them; the caller queues the server's
    // answers before calling computeAndLookUp.
    std::unique_ptr<TformHashes> makeWindow(const QStringList &files);
    bool computeAndLookUp(TformHashes *w);
    QTemporaryDir m_dir;
    ScriptedHttpServer m_server;
    // Optional so that makeWindow can destroy the recorder and build a new one; it stays empty
    // until the first makeWindow call, so m_boxes must not be used before that.
    std::optional<ScriptedMessageBoxes> m_boxes;
    // MD5 of the three bytes "abc", in the upper case the window sends; it matches abc.txt only
    // while that file has no line end.
    QString m_abcMd5 = "900150983CD24FB0D6963F7D28E17F72";
};

void tst_uFormVTAPI::initTestCase()
{
    // A failure here makes Qt Test skip the remaining tests, as none of the lookups could reach a
    // server.
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    // No session bus here: the keyring answers "no backend".
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void tst_uFormVTAPI::keyValidation_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    // 16 digits times 4 gives the 64 characters of a valid key; the rows below vary this one
    // string.
    const QString hex64 = QString("0123456789abcdef").repeated(4);
    QTest::newRow("64 lower hex") << hex64 << true;
    QTest::newRow("64 upper hex") << hex64.toUpper() << true;
    QTest::newRow("63") << hex64.left(63) << false;
    QTest::newRow("65") << hex64 + "a" << false;
    // mid(1) drops one character and "g" replaces it, so the length stays 64 and only the non-hex
    // letter can make the key fail.
    QTest::newRow("with g") << "g" + hex64.mid(1) << false;
}

void tst_uFormVTAPI::keyValidation()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    TfrmVirusTotalKey dialog(true);
    QVERIFY(!dialog.doneButton()->isEnabled());
    dialog.keyEdit()->setText(key);
    QCOMPARE(dialog.doneButton()->isEnabled(), valid);
    // The two buttons exclude each other: a valid key enables Done and disables the internal key,
    // and 63 characters do the reverse.
    QCOMPARE(dialog.internalKeyButton()->isEnabled(), !valid);
    QCOMPARE(dialog.key(), key); // kept as typed
    TfrmVirusTotalKey noShared(false);
    QVERIFY(noShared.internalKeyButton()->isHidden());
}

void tst_uFormVTAPI::keyWithoutKeyringStaysInMemory()
{
    VirusTotalKeyStore store;
    QSignalSpy stored(&store, &VirusTotalKeyStore::stored);
    store.store(QString(64, 'a'));
    // wait() counts only signals that arrive after it is called, so the store must report from the
    // event loop, not from within store().
    QVERIFY(stored.wait(10000));
    // False says the key was not saved permanently; the checks below show that it is still usable
    // from memory.
    QCOMPARE(stored.first().first().toBool(), false);
    QVERIFY(store.keptInMemoryOnly());
    QCOMPARE(store.key(), QString(64, 'a'));
    IniDocument ini(m_dir.filePath("Quillbarrow.ini"));
    QVERIFY(!ini.valueExists("HashTool", "VirusTotalAPIKey"));
}

std::unique_ptr<TformHashes> tst_uFormVTAPI::makeWindow(const QStringList &files)
{
    const QString iniPath = m_dir.filePath("Quillbarrow.ini");
    // Starts from no settings at all, so a key or option left by an earlier test, such as the
    // shared key of the key dialog test, cannot reach this window.
    QFile::remove(iniPath);
    IniDocument ini(iniPath);
    ini.writeString("HashTool", "VirusTotalURL", m_server.url());
    ini.writeBool("HashTool", "VirusTotal", true);
    // The file must be on disk before the window is made, since the window is given only its path.
    ini.save();
    auto w = std::make_unique<TformHashes>(iniPath);
    // Replaces the modal key dialog, which would otherwise wait for a user. The 64 b's pass as a
    // hex key and are easy to find in the recorded request.
    w->AskApiKey = [](const QString &, bool) { return std::optional<QString>(QString(64, 'b')); };
    for (const QString &f : files)
        w->AddFile(f);
    // Discards the messages of the previous window, so counts and last() refer to this one only.
    m_boxes.emplace();
    m_server.requests.clear();
    return w;
}

bool tst_uFormVTAPI::computeAndLookUp(TformHashes *w)
{
    // The spy is connected before the hashing starts, so the signal cannot be missed; the result
    // is false when no lookup ends within 10 seconds.
    QSignalSpy looked(w, &TformHashes::virusTotalLookupDone);
    w->ComputeHashes();
    return looked.wait(10000);
}

void tst_uFormVTAPI::lookupStatusesAndPanel()
{
    QFile a(m_dir.filePath("abc.txt"));
    a.open(QIODevice::WriteOnly);
    a.write("abc");
    a.close();
    QFile e(m_dir.filePath("empty.txt"));
    e.open(QIODevice::WriteOnly);
    e.close();
    auto w = makeWindow({a.fileName(), e.fileName()});
    // One reply covers both files, and each element names its file by MD5: the first is abc.txt,
    // the second is the MD5 of empty input, for empty.txt.
    m_server.answers = {ScriptedHttpServer::response(200, "[{\"response_code\": 1, \"resource\": \"" + m_abcMd5.toLatin1()
        + "\", \"positives\": 15, \"total\": 60, \"permalink\": \"https://vt.example/r\"},"
          " {\"response_code\": 0, \"resource\": \"D41D8CD98F00B204E9800998ECF8427E\", \"verbose_msg\": \"unknown\"}]")};
    QVERIFY(computeAndLookUp(w.get()));
    // value(0) yields an empty entry when nothing was sent, so a missing request fails the check
    // instead of indexing out of range.
    QVERIFY(m_server.requests.value(0).contains("apikey=" + QByteArray(64, 'b')));
    // Both hashes travel in a single request, comma separated and in the order the files were
    // added.
    QVERIFY(m_server.requests.value(0).contains("resource=" + m_abcMd5.toLatin1() + ",D41D8CD98F00B204E9800998ECF8427E"));

    const THashInput &abc = *w->HashList().at(0);
    QCOMPARE(abc.VTColText, QString("15/60"));
    QCOMPARE(abc.VTColIcon, 0); // exactly a quarter
    QCOMPARE(abc.VTRetrieved, 1);
    const THashInput &empty = *w->HashList().at(1);
    QCOMPARE(empty.VTColText, QString("Unknown"));
    QCOMPARE(empty.VTColIcon, 2);
    QVERIFY(w->bVirusTotalFetched);
    QCOMPARE(w->findChild<QLabel *>("lblVTSubmitted")->text(), QString("Number of files submitted: 2"));
    // The totals are those of abc.txt alone: the unknown file counts as submitted but adds nothing
    // to 15 or 60.
    QCOMPARE(w->findChild<QLabel *>("lblVTPositives")->text(), QString("Number of positives: 15/60"));
    QCOMPARE(w->findChild<QLabel *>("lblVTUnknown")->text(), QString("Number of unknown files: 1"));

    // The first row is selected: its report and link.
    w->refreshVirusTotalPanel();
    QCOMPARE(w->findChild<QLabel *>("lblVTResult")->text(), QString("Number of positives: 15/60"));
    QVERIFY(w->findChild<QLabel *>("lblVTLink")->text().contains("https://vt.example/r"));
    // Two files selected: only the hint.
    w->resultsView()->selectAll();
    w->refreshVirusTotalPanel();
    QCOMPARE(w->findChild<QLabel *>("lblVTHint")->text(), QString("Select 1 item to see the report."));
    // The report of the earlier single selection must be cleared, or it would seem to belong to
    // both files.
    QVERIFY(w->findChild<QLabel *>("lblVTResult")->text().isEmpty());
}

void tst_uFormVTAPI::lookupRateLimited()
{
    const QString file = m_dir.filePath("abc.txt");
    auto w = makeWindow({file});
    // A 204 is a success status in HTTP, yet here it carries no report, so the window has to treat
    // it as a failed lookup.
    m_server.answers = {ScriptedHttpServer::response(204, "", "No Content")};
    QVERIFY(computeAndLookUp(w.get()));
    QCOMPARE(m_boxes->messages.filter("This report request has been ignored by VirusTotal").size(), 1);
    const THashInput &abc = *w->HashList().at(0);
    // -1 marks a file without an answer, as distinct from the service's own 0 for an unknown file.
    QCOMPARE(abc.VTResponseCode, -1);
    QCOMPARE(abc.VTColText, QString("No response"));
    QVERIFY(!w->bVirusTotalFetched);
    w->refreshVirusTotalPanel();
    // With no permalink received, the link is built from the file's own hash, the fourth entry of
    // its hash list.
    QVERIFY(w->findChild<QLabel *>("lblVTLink")->text().contains("/en/file/" + abc.Hashes.at(3).HashValue + "/analysis/"));
}

void tst_uFormVTAPI::refusalsShowTheServicesOwnBox_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("204, rate limit") << 204
        << "This report request has been ignored by VirusTotal\nThe request rate limit has been exceeded (max. 4 requests/minutes)";
    QTest::newRow("403, refused key") << 403 << "This request has been refused. The API key used is probably invalid.";
}

// The service's refusals: a warning box of the window, captioned with the service's web site,
// with the text on its lines.
void tst_uFormVTAPI::refusalsShowTheServicesOwnBox()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    auto w = makeWindow({m_dir.filePath("abc.txt")});
    m_server.answers = {ScriptedHttpServer::response(status, "", status == 204 ? "No Content" : "Forbidden")};
    QStringList boxes;
    ScopedModalDialogRunner runner([&](QDialog &d) {
        // Each box is flattened to "title|icon|text|owner", the last field being 1 when the window
        // is its parent, so one string comparison checks all four.
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            boxes << box->windowTitle() + u'|' + QString::number(int(box->icon())) + u'|' + box->text() + u'|' +
                         QString::number(box->parentWidget() == w.get());
        // Answering ends the box's modal loop, which would otherwise block the lookup until the
        // wait below had expired.
        return int(QMessageBox::Ok);
    });
    QVERIFY(computeAndLookUp(w.get()));
    QString site = m_server.url();
    // The caption carries the address without trailing slashes, so they are cut here before
    // comparing.
    while (site.endsWith(u'/'))
        site.chop(1);
    const QString wanted = site + u'|' + QString::number(int(QMessageBox::Warning)) + u'|' + text + "|1";
    // filter() matches part of a string and shows that the text came up exactly once; contains()
    // needs the whole string to match, so title, icon and owner count too.
    QVERIFY2(boxes.filter(text).size() == 1 && boxes.contains(wanted), qPrintable(boxes.join(u'\n')));
}

void tst_uFormVTAPI::reportLinkOnlyForHttps_data()
{
    QTest::addColumn<QString>("permalink");
    QTest::addColumn<bool>("link");
    QTest::newRow("https") << "https://vt.example/r" << true;
    QTest::newRow("plain http") << "http://vt.example/r" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    // The scheme alone is not enough: this address is https but has an empty host, so it must stay
    // plain text.
    QTest::newRow("https without host") << "https:///x" << false;
}

// The report address is the service's to give: only an https one becomes a link to click.
void tst_uFormVTAPI::reportLinkOnlyForHttps()
{
    QFETCH(QString, permalink);
    QFETCH(bool, link);
    const QString file = m_dir.filePath("abc.txt");
    auto w = makeWindow({file});
    // A single file is answered with a bare object, not the array used for two files; the window
    // has to accept both forms.
    m_server.answers = {ScriptedHttpServer::response(200, "{\"response_code\": 1, \"resource\": \"" + m_abcMd5.toLatin1()
        + "\", \"positives\": 0, \"total\": 60, \"permalink\": \"" + permalink.toLatin1() + "\"}")};
    QVERIFY(computeAndLookUp(w.get()));
    w->refreshVirusTotalPanel();
    auto *label = w->findChild<QLabel *>("lblVTLink");
    QCOMPARE(label->text().contains("<a href"), link);
    // An address that is refused as a link must still be readable, in escaped form; for the https
    // row this line passes whatever the label holds.
    QVERIFY(label->text().contains(permalink.toHtmlEscaped()) || link);
}

void tst_uFormVTAPI::submitUnknownFile()
{
    const QString file = m_dir.filePath("abc.txt");
    auto w = makeWindow({file});
    // Consumed in order: the first reply answers the lookup and makes the file unknown, the second
    // answers the upload.
    m_server.answers = {
        ScriptedHttpServer::response(200, "{\"response_code\": 0, \"resource\": \"" + m_abcMd5.toLatin1() + "\"}"),
        ScriptedHttpServer::response(200, "{\"response_code\": 1, \"permalink\": \"https://vt.example/q\", \"verbose_msg\": \"queued\"}")};
    QVERIFY(computeAndLookUp(w.get()));
    w->refreshVirusTotalPanel();
    auto *submit = w->findChild<QPushButton *>("btnVTSubmit");
    // The window is never shown, so isVisible() would be false in any case; isHidden() tells what
    // the panel decided for the button itself.
    QVERIFY(!submit->isHidden());
    QSignalSpy submitted(w.get(), &TformHashes::virusTotalSubmitDone);
    submit->click();
    QVERIFY(submitted.wait(10000));
    QCOMPARE(submitted.first().first().toInt(), 200);
    const THashInput &abc = *w->HashList().at(0);
    // -2 marks a file that is queued for analysis: the upload was accepted, but there is no report
    // yet, hence "Busy...".
    QCOMPARE(abc.VTResponseCode, -2);
    QCOMPARE(abc.VTColText, QString("Busy..."));
    QCOMPARE(abc.VTPermalink, QString("https://vt.example/q"));
    // Request 0 was the lookup, so 1 is the upload; it gives the bare file name and not the local
    // path.
    QVERIFY(m_server.requests.value(1).contains("filename=\"abc.txt\""));

    // An upload still running when the results are cleared writes into nothing.
    m_server.answers = {ScriptedHttpServer::response(200, "{\"response_code\": 1}")};
    w->refreshVirusTotalPanel();
    w->submitSelectedFile();
    w->cancelAndBackToSettings();
    // Runs the event loop so that a late reply can arrive after the entries are gone; a write to a
    // freed entry would happen here.
    QTest::qWait(300);
    QVERIFY(w->HashList().isEmpty());

    // Over 32 MiB is refused before any request.
    QFile big(m_dir.filePath("big.bin"));
    big.open(QIODevice::WriteOnly);
    // 32 * 1024 * 1024 is 33554432, so this is one byte over the limit, the smallest size that
    // must be refused.
    big.resize(33554433);
    big.close();
    auto w2 = makeWindow({big.fileName()});
    m_server.answers = {ScriptedHttpServer::response(200, "{\"response_code\": 0, \"resource\": \"x\"}")};
    QVERIFY(computeAndLookUp(w2.get()));
    // Drops the lookup's own request, so that the final check sees nothing but what the submit
    // might send.
    m_server.requests.clear();
    w2->submitSelectedFile();
    QCOMPARE(m_boxes->messages.last(), QString("The file is too big (Max. allowed: 32MB)"));
    QVERIFY(m_server.requests.isEmpty());
}

void tst_uFormVTAPI::keyDialogAnsweredThroughTheDialogRunner()
{
    const QString iniPath = m_dir.filePath("Quillbarrow.ini");
    QFile::remove(iniPath);
    IniDocument ini(iniPath);
    ini.writeString("HashTool", "VirusTotalSharedAPIKey", QString(64, 'd'));
    ini.save();
    TformHashes w(iniPath); // the window's own key dialog, not a stand-in
    QStringList shown;
    // The runner captures this by reference; it has to be set before each changeApiKey call, as
    // the dialog is answered during that call.
    QString button;
    ScopedModalDialogRunner runner([&](QDialog &d) {
        shown << d.objectName();
        if (auto *keyDialog = qobject_cast<TfrmVirusTotalKey *>(&d)) {
            // The internal-key button serves only while no valid key is typed.
            keyDialog->keyEdit()->setText(button == "btnDone" ? QString(64, 'c') : QString());
            return pressDialogButton(d, button);
        }
        auto *box = qobject_cast<QMessageBox *>(&d); // the key stays in memory only
        // Message boxes are closed by their first button, and any other dialog is rejected, so no
        // modal loop stays open.
        return box ? pressDialogButton(d, box->buttons().value(0)->objectName()) : int(QDialog::Rejected);
    });
    button = "btnDone";
    w.changeApiKey();
    QCOMPARE(shown.value(0), QStringLiteral("frmVirusTotalKey"));
    // Polled because the key may be taken over only after changeApiKey has returned, once the key
    // store has reported back.
    QTRY_COMPARE_WITH_TIMEOUT(w.virusTotalKey(), QString(64, 'c'), 20000);
    // The internal-key button drops the user's own key for the shared one.
    shown.clear();
    button = "btnUseInternalKey";
    w.changeApiKey();
    QCOMPARE(shown.value(0), QStringLiteral("frmVirusTotalKey"));
    QTRY_COMPARE_WITH_TIMEOUT(w.virusTotalKey(), QString(64, 'd'), 20000);
}

void tst_uFormVTAPI::keyDialogTakesTheSkinWhenShown()
{
    QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
    // The skin is shared by the whole process; the guard puts it back even when a check below
    // fails and returns early, so later tests don't run in Dark.
    auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    TfrmVirusTotalKey dialog(false);
    auto *label = dialog.findChild<QLabel *>();
    // Qt sets this attribute when a widget is given a palette of its own, so it tells an assigned
    // colour from an inherited one.
    QVERIFY(!label->testAttribute(Qt::WA_SetPalette));
    dialog.show();
    // The skin's colours are the label's own now, not the ones it inherits.
    QVERIFY(label->testAttribute(Qt::WA_SetPalette));
    QCOMPARE(label->palette().color(QPalette::WindowText), GetSkinRoleQColor(0, true));
}

QTEST_MAIN(tst_uFormVTAPI)
#include "tst_uFormVTAPI.moc"
