// SPDX-License-Identifier: GPL-3.0-or-later
// About box: name and version, the credits page beside the program or built in, safe links.
#include "app/frmAboutBox.h"

#include "common/QuillbarrowSetting.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace qb;

// Builds the About box under chosen global settings and checks its labels and credits text, then
// feeds the link opener addresses it must turn down. PortableMode and AppDir are globals shared by
// the whole process, so they are set before a box is constructed and put back afterwards for the
// tests that follow.
class tst_frmAboutBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nameAndVersion();
    void creditsBesideTheProgram();
    void linksThatOpen_data();
    void linksThatOpen();
};

void tst_frmAboutBox::nameAndVersion()
{
    PortableMode = true;
    TFrmAbout box;
    QVERIFY(box.findChild<QLabel *>("lblAboutName")->text().endsWith("(Portable)"));
    QCOMPARE(box.findChild<QLabel *>("lblAboutVersion")->text(), QString(QB_VERSION));
    PortableMode = false;
    QVERIFY(box.Credits()->toPlainText().contains("Quillbarrow")); // built-in page
}

void tst_frmAboutBox::creditsBesideTheProgram()
{
    QTemporaryDir dir;
    const QString saved = AppDir;
    AppDir = dir.path() + "/";
    QFile f(dir.path() + "/credits.html");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<p>Local credits <img src=\"http://tracker.example/x.png\"><script>alert(1)</script></p>");
    // Closing flushes QFile's buffer, so the whole page is on disk before the box is built.
    f.close();
    TFrmAbout box;
    QVERIFY(box.Credits()->toPlainText().contains("Local credits"));
    // The script's body must not surface as plain text either, as it would if only the tags were
    // dropped.
    QVERIFY(!box.Credits()->toPlainText().contains("alert"));
    QVERIFY(box.FDropToDefaultBrowser);
    AppDir = saved;
}

void tst_frmAboutBox::linksThatOpen_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("relative") << "credits.html";
}

void tst_frmAboutBox::linksThatOpen()
{
    QFETCH(QString, url);
    // Despite the test's name, each row expects a refusal; "credits.html" covers a URL with no
    // scheme.
    QVERIFY(!TFrmAbout::OpenCreditsLink(QUrl(url)));
}

QTEST_MAIN(tst_frmAboutBox)
#include "tst_frmAboutBox.moc"
