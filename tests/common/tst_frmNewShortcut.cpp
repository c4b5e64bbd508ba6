// SPDX-License-Identifier: GPL-3.0-or-later
// The new-shortcut dialog: what a typed target makes (a symbolic link or a .desktop link), the
// refusals (missing item, a folder linked to itself, a taken or impossible name), and the dialog
// as a user drives it: a proposed name, the picker, an error that keeps it open.
#include "common/DialogRunner.h"
#include "common/frmNewShortcut.h"
#include "platform/DesktopApplications.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Tests link making at two levels: CreateShortcutTo called directly with a table of targets, then
// NewShortcutHere with its modal dialog driven by a callback. The temporary folder holds a
// destination, where the links are made, and a separate folder with items they point to. The tests
// share that destination and compare its whole listing, so a test that makes a link has to remove
// it before the next one runs.
class TestNewShortcut : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_dest;
    QString m_doc;

private Q_SLOTS:
    void initTestCase()
    {
        m_dest = m_tmp.filePath("dest");
        QVERIFY(QDir().mkpath(m_dest));
        QVERIFY(QDir().mkpath(m_tmp.filePath("elsewhere/sub folder")));
        m_doc = m_tmp.filePath("elsewhere/report \"final\".txt");
        QFile f(m_doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void makes_data()
    {
        QTest::addColumn<QString>("target"); // "@" stands for the temporary folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("made");     // the new item's name, empty when refused
        QTest::addColumn<QString>("linksTo");  // "@..." a path; otherwise the .desktop file's URL
        QTest::newRow("absolute path") << "@/elsewhere/report \"final\".txt" << "report" << "report"
                                       << "@/elsewhere/report \"final\".txt";
        // Relative targets count from the destination folder: dest/../elsewhere/sub folder is the
        // item meant here. The stored link holds the resolved path without the trailing slash.
        QTest::newRow("relative path, folder with blanks") << "../elsewhere/sub folder/" << "sub" << "sub"
                                                           << "@/elsewhere/sub folder";
        QTest::newRow("file address") << "file://@/elsewhere" << "there" << "there" << "@/elsewhere";
        // A web address becomes a .desktop file, so the suffix is added to the name, and the blank
        // in "a b" is stored as %20.
        QTest::newRow("web address") << "https://example.org/a b?q=1" << "Example" << "Example.desktop"
                                     << "https://example.org/a%20b?q=1";
        QTest::newRow("missing item") << "@/elsewhere/none.txt" << "none" << "" << "";
        QTest::newRow("the folder itself") << "@/dest" << "loop" << "" << "";
        QTest::newRow("the folder itself, relative") << "." << "loop" << "" << "";
        QTest::newRow("name with a slash") << "@/elsewhere" << "a/b" << "" << "";
        QTest::newRow("dot dot") << "@/elsewhere" << ".." << "" << "";
        QTest::newRow("no target") << "  " << "x" << "" << "";
    }

    void makes()
    {
        QFETCH(QString, target);
        QFETCH(QString, name);
        QFETCH(QString, made);
        QFETCH(QString, linksTo);
        target.replace("@", m_tmp.path());
        linksTo.replace("@", m_tmp.path());
        QString created, error;
        const bool ok = CreateShortcutTo(m_dest, target, name, created, &error);
        // An empty "made" column marks a refusal, so this one comparison covers both outcomes.
        QCOMPARE(ok, !made.isEmpty());
        if (!ok) {
            QVERIFY(!error.isEmpty());
            QVERIFY(created.isEmpty());
            // QDir::System makes the listing include links whose target is missing, so a broken
            // link left behind by a refusal would be seen.
            QCOMPARE(QDir(m_dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), QStringList());
            return;
        }
        QCOMPARE(created, m_dest + "/" + made);
        if (made.endsWith(".desktop")) {
            DesktopEntry entry;
            QVERIFY(readDesktopEntry(created, entry));
            QCOMPARE(entry.type, QString("Link"));
            QCOMPARE(entry.name, name);
            QCOMPARE(entry.url, linksTo);
        } else {
            QVERIFY(isSymbolicLink(created));
            QCOMPARE(symbolicLinkTarget(created), linksTo);
        }
        // A taken name is never replaced.
        QVERIFY(!CreateShortcutTo(m_dest, target, name, created, &error));
        QVERIFY(error.contains("already exists"));
        // Refused rows expect an empty destination, so the link has to go before the next row.
        QVERIFY(QFile::remove(m_dest + "/" + made));
    }

    void dialogAsAUserDrivesIt()
    {
        // What the user saw at each step, checked once the dialog is done.
        QStringList seen;
        const QString picked = m_tmp.filePath("elsewhere/plain notes.txt");
        QFile pickedFile(picked);
        QVERIFY(pickedFile.open(QIODevice::WriteOnly));
        // The callback serves two dialogs. The form comes first; its Browse click opens the
        // picker, which enters this callback again while the outer call is still waiting in
        // click().
        ScopedModalDialogRunner runner([&](QDialog &dialog) -> int {
            if (auto *picker = qobject_cast<QFileDialog *>(&dialog)) {
                picker->selectFile(picked);
                return QDialog::Accepted;
            }
            auto &form = static_cast<TfrmNewShortcut &>(dialog);
            // A child widget does not count as visible while its window is hidden, so the form has
            // to be shown before the visibility of lblError means anything.
            form.show();
            QTest::keyClicks(form.edtTarget, m_dest); // the folder itself first
            seen << "proposed: " + form.edtName->text();
            form.btnOK->click();
            seen << "error: " + (form.lblError->isVisible() ? form.lblError->text() : QString());
            // Once OK has closed the form there is nothing left to drive. Its result is passed on,
            // and the comparison of the short list in "seen" then fails.
            if (!form.isVisible())
                return form.result();
            form.btnBrowse->click();
            seen << "picked: " + form.edtTarget->text() << "proposed: " + form.edtName->text();
            seen << QString("error shown: %1").arg(form.lblError->isVisible());
            form.edtName->clear();
            seen << QString("OK enabled: %1").arg(form.btnOK->isEnabled());
            QTest::keyClicks(form.edtName, "Final report");
            return pressDialogButton(form, "btnOK");
        });
        const QString made = NewShortcutHere(nullptr, m_dest);
        // Picking a file replaces the target, renews the proposed name from the last part of the
        // path and takes the error away. An emptied name disables OK.
        QCOMPARE(seen, QStringList({"proposed: dest", "error: A folder cannot hold a shortcut to itself.",
                                    "picked: " + picked, "proposed: plain notes.txt", "error shown: 0",
                                    "OK enabled: 0"}));
        QCOMPARE(made, m_dest + "/Final report");
        QCOMPARE(symbolicLinkTarget(made), picked);
        QVERIFY(QFile::remove(made));
    }

    void cancelMakesNothing()
    {
        ScopedModalDialogRunner runner([](QDialog &dialog) {
            // A web address is accepted by CreateShortcutTo above, so the empty result comes from
            // Cancel and not from the kind of target.
            dialog.findChild<QLineEdit *>("edtTarget")->setText("https://example.org");
            return pressDialogButton(dialog, "btnCancel");
        });
        QCOMPARE(NewShortcutHere(nullptr, m_dest), QString());
        QCOMPARE(QDir(m_dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), QStringList());
    }
};

QTEST_MAIN(TestNewShortcut)
#include "tst_frmNewShortcut.moc"
