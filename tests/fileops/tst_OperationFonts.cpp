// SPDX-License-Identifier: GPL-3.0-or-later
// An operation that ends before its window shows never reads the machine's fonts (the font
// configuration costs a short copy much of its start); a window that shows has all its captions.
// The font configuration is a file of the test's own, watched for opens with inotify.
#include "fileops/trdFileOperations.h"
#include "platform/TextCatalogue.h"
#include "tests/FileOpens.h"
#include "tests/TestFiles.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;
using qbtest::writeFile;

class tst_OperationFonts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs first: nothing in the process has read the fonts yet.
    void shortOperationReadsNoFont()
    {
        qbtest::FileOpenCounter config(qbtest::ownFontConfigurationFile());
        QVERIFY(config.valid());
        const QString source = qbtest::programScratch().path() + QStringLiteral("/small.txt");
        writeFile(source, "a few bytes");
        QVERIFY(QDir().mkpath(qbtest::programScratch().path() + QStringLiteral("/to")));

        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        auto *op = new TtrdFileOperations(true, true);
        op->OperationKind = okCopy;
        op->ListPaths = {source};
        op->DestPath = qbtest::programScratch().path() + QStringLiteral("/to");
        auto control = op->control();
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        QSignalSpy ended(op, &TThreadWithDesktopAlert::OnThreadEnds);
        op->Resume();
        QVERIFY(ended.wait(20000));
        QVERIFY(!control->anyFailure);
        QVERIFY(QFile::exists(qbtest::programScratch().path() + QStringLiteral("/to/small.txt")));
        QVERIFY(!window || !window->isVisible());
        QCOMPARE(config.opens(), 0);
    }

    // The window's captions, the language file's among them, are there when it shows.
    void shownWindowHasItsCaptions()
    {
        qbtest::FileOpenCounter config(qbtest::ownFontConfigurationFile());
        TfrmFileOpProgr english;
        english.show();
        QCOMPARE(english.findChild<QGroupBox *>(QStringLiteral("GroupBox1"))->title(), QStringLiteral("Status"));
        QCOMPARE(english.BtnPause->text(), QStringLiteral("&Pause"));
        QVERIFY(config.opens() > 0); // the watch sees the fonts read once text is measured

        const QString lng = qbtest::programScratch().path() + QStringLiteral("/lang.lng");
        writeFile(lng, "[Language]\nLangID=1036\nName=Test\n[frmFileOpProgr]\nGroupBox1.Caption=Etat\n"
                       "BtnPause.Caption=&Suspendre\n");
        QVERIFY(TextCatalogue::instance().loadLanguageFile(lng));
        TfrmFileOpProgr translated;
        translated.show();
        QCOMPARE(translated.findChild<QGroupBox *>(QStringLiteral("GroupBox1"))->title(), QStringLiteral("Etat"));
        QCOMPARE(translated.BtnPause->text(), QStringLiteral("&Suspendre"));
        TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId);
    }
};

int main(int argc, char **argv)
{
    // Before anything reads the fonts.
    if (!qbtest::useOwnFontConfiguration())
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_OperationFonts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OperationFonts.moc"
