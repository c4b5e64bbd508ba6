// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool asks the desktop's keyring only for the VirusTotal key, and only once the lookup
// is wanted: opened with VirusTotal off it starts no keyring daemon. Runs on a session bus of its
// own where the Secret Service is started on its first call, as on a desktop.
#include "frmDiff/VirusTotalKeyStore.h"
#include "frmDiff/uFormHashes.h"
#include "platform/IniDocument.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

class tstx_HashToolAsksTheKeyring : public QObject
{
    Q_OBJECT

    static bool keyringRuns()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }

private Q_SLOTS:
    void keyringOnlyForTheLookup()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        const QStringList activatable = QDBusConnection::sessionBus().interface()->activatableServiceNames();
        if (!activatable.contains(QStringLiteral("org.freedesktop.secrets")))
            QSKIP("no Secret Service that the session bus starts (gnome-keyring)");
        QVERIFY(!keyringRuns());
        QTemporaryDir dir;
        const QString iniPath = dir.filePath(QStringLiteral("Quillbarrow.ini"));
        IniDocument ini(iniPath);
        ini.writeBool("HashTool", "VirusTotal", false);
        QVERIFY(ini.save());

        TformHashes window(iniPath);
        window.show();
        QTest::qWait(1500); // what the window's start asks has been asked
        QVERIFY2(!keyringRuns(), "the hash tool started the keyring with VirusTotal off");
        QVERIFY(!window.keyStore()->isLoaded());

        // Turned on, the lookup needs the key: the keyring is asked for it.
        auto *virusTotal = window.findChild<QCheckBox *>(QStringLiteral("chkVirusTotal"));
        QVERIFY(virusTotal);
        virusTotal->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(window.keyStore()->isLoaded(), 20000);
        QVERIFY(keyringRuns());
    }
};

QTEST_MAIN(tstx_HashToolAsksTheKeyring)
#include "tstx_HashToolAsksTheKeyring.moc"
