// SPDX-License-Identifier: GPL-3.0-or-later
// The font configuration read ahead on a thread while a window is built serves the window's first
// text: it is read once, by the thread. The configuration is a file of the test's own that
// includes the machine's, watched for opens with inotify.
#include "platform/FontFamilies.h"
#include "tests/FileOpens.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

class tst_FontConfigurationPreload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowTextUsesThePreloadedConfiguration()
    {
        qbtest::FileOpenCounter config(qbtest::ownFontConfigurationFile());
        QVERIFY(config.valid());
        FontConfigurationPreload preload;
        FontConfigurationPreload::wait(); // as a window does before its first text
        QCOMPARE(config.opens(), 1);
        QVERIFY(!QFontDatabase::families().isEmpty());
        QVERIFY(!QFontInfo(QApplication::font()).family().isEmpty());
        QCOMPARE(config.opens(), 1); // Qt found it read
        FontConfigurationPreload::wait(); // at once, again
    }
};

int main(int argc, char **argv)
{
    // Before anything reads the fonts.
    if (!qbtest::useOwnFontConfiguration())
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_FontConfigurationPreload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FontConfigurationPreload.moc"
