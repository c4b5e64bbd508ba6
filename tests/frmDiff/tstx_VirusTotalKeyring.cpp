// SPDX-License-Identifier: GPL-3.0-or-later
// The user's VirusTotal key in a real Secret Service (a private session bus with a keyring):
// stored there, read back by a new store, and forgotten on request.
#include "frmDiff/VirusTotalKeyStore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qb;

class tstx_VirusTotalKeyring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storedReadBackAndForgotten()
    {
        const QString key(64, 'c');
        VirusTotalKeyStore writer;
        QSignalSpy stored(&writer, &VirusTotalKeyStore::stored);
        writer.store(key);
        QVERIFY(stored.wait(20000));
        QVERIFY2(stored.first().first().toBool(), qPrintable(stored.first().at(1).toString()));
        QVERIFY(!writer.keptInMemoryOnly());

        VirusTotalKeyStore reader;
        QSignalSpy loaded(&reader, &VirusTotalKeyStore::loaded);
        reader.load();
        QVERIFY(loaded.wait(20000));
        QCOMPARE(reader.key(), key);

        QSignalSpy forgotten(&writer, &VirusTotalKeyStore::stored);
        writer.store(QString());
        QVERIFY(forgotten.wait(20000));
        VirusTotalKeyStore again;
        QSignalSpy reloaded(&again, &VirusTotalKeyStore::loaded);
        again.load();
        QVERIFY(reloaded.wait(20000));
        QVERIFY(again.key().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tstx_VirusTotalKeyring)
#include "tstx_VirusTotalKeyring.moc"
