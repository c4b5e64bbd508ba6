// Loading the engine modules built beside the program: a module found gives its entry point; a
// missing module, a missing entry point or a file the loader refuses give null and a reason.
#include "platform/EngineModule.h"
#include "platform/ProgramFolders.h"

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

QTEST_GUILESS_MAIN(tst_EngineModule)
#include "tst_EngineModule.moc"
