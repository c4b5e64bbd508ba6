// SPDX-License-Identifier: GPL-3.0-or-later
// The maps dialog: the provider list follows the keys, a key-needing service without its key is
// refused, OK stores the service in the settings file and the keys in the Secret Service (this
// test runs once in its own session bus with a keyring, once with no bus at all, where the keys
// stay in memory and the user is told).
#include "app/frmMapsSettings.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tstx_MapsSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    bool m_haveService = false;

    bool loadKeys()
    {
        bool finished = false;
        LoadStaticMapsKeys(this, [&] { finished = true; });
        return QTest::qWaitFor([&] { return finished; }, 20000);
    }

    static QByteArray fileBytes()
    {
        QFile file(IniFilePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList providers(const TformMapsSettings &dlg)
    {
        QStringList list;
        for (int i = 0; i < dlg.cbProvider->count(); ++i)
            list << dlg.cbProvider->itemText(i);
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_haveService = !qEnvironmentVariableIsEmpty("QB_EXPECT_SECRET_SERVICE");
        IniFilePath = m_tmp.filePath("Quillbarrow.ini");
        QFile file(IniFilePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Maps]\nStaticMapsService=0\n");
        file.close();
        QVERIFY(LoadSettings(IniFilePath));
        // The keyring outlives a run: start without keys.
        QVERIFY(loadKeys());
        StaticMapsKeys = {};
        bool cleared = false;
        QVERIFY(SaveMapsSettings(nullptr, nullptr, [&](bool) { cleared = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(cleared, 20000);
    }

    void cleanupTestCase()
    {
        StaticMapsKeys = {};
        bool cleared = false;
        SaveMapsSettings(nullptr, nullptr, [&](bool) { cleared = true; });
        QTRY_VERIFY_WITH_TIMEOUT(cleared, 20000);
    }

    void controlsAndProviderRules()
    {
        TformMapsSettings dlg;
        QCOMPARE(providers(dlg), QStringList({"OpenStreetMap", "Yandex.Maps"}));
        QCOMPARE(dlg.cbProvider->currentText(), QString("OpenStreetMap"));
        QCOMPARE(dlg.KeyEdits.size(), 3);
        for (const char *key : {"HEREMaps", "BingMaps", "GoogleMaps"}) {
            QVERIFY(dlg.findChild<QLabel *>(QString("lbl_") + key));
            QVERIFY(dlg.findChild<QLineEdit *>(QString("Edit_") + key));
        }
        QLineEdit *google = dlg.findChild<QLineEdit *>("Edit_GoogleMaps");
        QCOMPARE(google->property("tag").toInt(), 4);
        QCOMPARE(google->echoMode(), QLineEdit::PasswordEchoOnEdit);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // A key typed and the edit left with Tab: its service joins the list.
        google->setFocus();
        QTRY_VERIFY(google->hasFocus());
        QTest::keyClicks(google, "g-key");
        QCOMPARE(providers(dlg), QStringList({"OpenStreetMap", "Yandex.Maps"}));
        QTest::keyClick(google, Qt::Key_Tab);
        QVERIFY(!google->hasFocus());
        QCOMPARE(providers(dlg), QStringList({"OpenStreetMap", "Yandex.Maps", "Google Maps"}));

        // "Google Maps" chosen, its key emptied and Return pressed in the edit: Return does not
        // leave the edit, so the choice stands and is refused; nothing is stored.
        dlg.cbProvider->setFocus();
        QTest::keyClick(dlg.cbProvider, Qt::Key_End);
        QCOMPARE(dlg.cbProvider->currentText(), QString("Google Maps"));
        google->setFocus();
        QTRY_VERIFY(google->hasFocus());
        QTest::keyClick(google, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(google, Qt::Key_Backspace);
        QCOMPARE(google->text(), QString());
        const QByteArray before = fileBytes();
        QStringList shown;
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                for (QLabel *label : d.findChildren<QLabel *>())
                    shown << label->text();
                return 1;
            });
            QTest::keyClick(google, Qt::Key_Return);
        }
        QVERIFY(dlg.isVisible());
        QVERIFY2(shown.contains("Google Maps needs an API Key to be used."), qPrintable(shown.join(" | ")));
        QVERIFY(shown.contains("Quillbarrow"));
        QCOMPARE(StaticMapsService, 0);
        QCOMPARE(fileBytes(), before);
        // Leaving the emptied edit afterwards takes the service out of the list.
        QTest::keyClick(google, Qt::Key_Tab);
        QCOMPARE(providers(dlg), QStringList({"OpenStreetMap", "Yandex.Maps"}));
        dlg.reject();
    }

    void okStoresServiceAndKeys()
    {
        bool told = false;
        {
            TformMapsSettings dlg;
            dlg.KeysKeptInMemoryNotice = [&] { told = true; };
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            QLineEdit *google = dlg.findChild<QLineEdit *>("Edit_GoogleMaps");
            google->setFocus();
            QTRY_VERIFY(google->hasFocus());
            QTest::keyClicks(google, "google-secret");
            QTest::keyClick(google, Qt::Key_Tab);
            dlg.cbProvider->setCurrentIndex(dlg.cbProvider->findText("Google Maps"));
            QCOMPARE(pressDialogButton(dlg, "btnOK"), int(QDialog::Accepted));
            QCOMPARE(StaticMapsService, 4);
            // The keyring answers later.
            if (!m_haveService)
                QTRY_VERIFY_WITH_TIMEOUT(told, 20000);
            else
                QTest::qWait(500);
        }
        QCOMPARE(told, !m_haveService);
        QFile file(IniFilePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("StaticMapsService=4"));
        QVERIFY(!bytes.contains("google-secret"));
        StaticMapsKeys = {};
        QVERIFY(loadKeys());
        // From the keyring, or without one from this process's memory.
        QCOMPARE(StaticMapsKeys[4], QString("google-secret"));
    }

    void storedServiceWithoutKeyIsNotListed()
    {
        StaticMapsService = 3; // Bing, whose key is missing
        StaticMapsKeys = {};
        StaticMapsKeys[4] = "g";
        TformMapsSettings dlg;
        QCOMPARE(dlg.cbProvider->currentIndex(), -1);
        QVERIFY(dlg.Confirm());
        QCOMPARE(StaticMapsService, 0);
    }

    void cancelPutsTheStoredKeysBack()
    {
        StaticMapsKeys = {};
        StaticMapsKeys[2] = "here";
        TformMapsSettings *dlg = MapsSettingsDialog();
        QCOMPARE(MapsSettingsDialog(), dlg); // one for the whole run
        dlg->show();
        QLineEdit *here = dlg->findChild<QLineEdit *>("Edit_HEREMaps");
        QCOMPARE(here->text(), QString("here"));
        here->setText("typed");
        QCOMPARE(pressDialogButton(*dlg, "btnCancel"), int(QDialog::Rejected));
        QCOMPARE(StaticMapsKeys[2], QString("here"));
        dlg->show();
        QCOMPARE(here->text(), QString("here"));
        dlg->reject();
    }
};

QTEST_MAIN(tstx_MapsSettings)
#include "tstx_MapsSettings.moc"
