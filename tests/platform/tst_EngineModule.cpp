// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the engine modules built beside the program: a module found gives its entry point; a
// missing module, a missing entry point or a file the loader refuses give null and a reason; a
// module of another build, or one whose entry point gives nothing, is refused with its reason
// before its table is used.
#include "platform/EngineModule.h"
#include "platform/ProgramFolders.h"
#include "tests/helpers/ModuleStandIn.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace qb;

class tst_EngineModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entryPoints_data();
    void entryPoints();
    void refusedFileGivesTheLoadersReason();
    void interfaceOfAnotherBuildIsRefused_data();
    void interfaceOfAnotherBuildIsRefused();
};

void tst_EngineModule::entryPoints_data()
{
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<QString>("reasonHas"); // empty: the entry point is found

    // The PDF and printing modules take nothing from the program; the others are loaded by their own tests.
    QTest::newRow("pdf") << QByteArray("pdf") << QByteArray("qbPdfPageModule") << QString();
    QTest::newRow("printing") << QByteArray("printing") << QByteArray("qbPrintingModule") << QString();
    QTest::newRow("no such module") << QByteArray("nosuch") << QByteArray("qbPdfPageModule")
                                    << QStringLiteral("libqb_nosuch.so is not installed");
    QTest::newRow("no such entry") << QByteArray("pdf") << QByteArray("qbNoSuchEntry")
                                   << QStringLiteral("no entry point qbNoSuchEntry");
}

void tst_EngineModule::entryPoints()
{
    QFETCH(QByteArray, module);
    QFETCH(QByteArray, symbol);
    QFETCH(QString, reasonHas);
    for (int call = 0; call < 2; ++call) { // the second call is served by the loaded module
        QString why;
        void *entry = engineModuleSymbol(module.constData(), symbol.constData(), &why);
        QVERIFY2((entry != nullptr) == reasonHas.isEmpty(), qPrintable(why));
        QVERIFY2(why.contains(reasonHas), qPrintable(why));
    }
}

void tst_EngineModule::refusedFileGivesTheLoadersReason()
{
    const QString name = QStringLiteral("refused%1").arg(QCoreApplication::applicationPid());
    QFile file(QFileInfo(appExecutablePath()).absolutePath() + QStringLiteral("/libqb_%1.so").arg(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a shared object\n");
    file.close();
    QString why;
    void *entry = engineModuleSymbol(name.toLatin1().constData(), "anything", &why);
    file.remove();
    QVERIFY(!entry);
    QVERIFY2(why.contains(file.fileName()), qPrintable(why)); // the loader names the file it refused
}

void tst_EngineModule::interfaceOfAnotherBuildIsRefused_data()
{
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QString>("reasonHas"); // empty: the table is given

    QTest::newRow("this build") << QByteArray("standin_good") << QString();
    QTest::newRow("entry point gives nothing") << QByteArray("standin_no_interface")
                                               << QStringLiteral("the entry point qbStandInModule of standin_no_interface "
                                                                 "gave no interface");
    QTest::newRow("a build before the versions") << QByteArray("standin_no_stamp")
                                                 << QStringLiteral("libqb_standin_no_stamp.so is of another build of "
                                                                   "the program: it tells no interface version");
    QTest::newRow("a later interface") << QByteArray("standin_other")
                                       << QStringLiteral("its interface is version 2 of 16 bytes, this program's is "
                                                         "version 1 of 8 bytes");
    QTest::newRow("not installed") << QByteArray("standin_nosuch") << QStringLiteral("is not installed");
}

void tst_EngineModule::interfaceOfAnotherBuildIsRefused()
{
    QFETCH(QByteArray, module);
    QFETCH(QString, reasonHas);
    QString why;
    const TStandInModule *api = engineModuleApi<TStandInModule>(module.constData(), "qbStandInModule", &why);
    QVERIFY2((api != nullptr) == reasonHas.isEmpty(), qPrintable(why));
    QVERIFY2(why.contains(reasonHas), qPrintable(why));
    if (api)
        QCOMPARE(api->answer(), 42);
    else
        QVERIFY(!why.isEmpty()); // never refused in silence
}

QTEST_GUILESS_MAIN(tst_EngineModule)
#include "tst_EngineModule.moc"
