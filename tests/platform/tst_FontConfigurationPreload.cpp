// The font configuration read ahead on a thread while a window is built serves the window's first
// text: it is read once, by the thread. The configuration is a file of the test's own that
// includes the machine's, watched for opens with inotify.
#include "platform/FontFamilies.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace qb;

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString fontConfigFile() { return scratch().path() + QStringLiteral("/fonts.conf"); }

// Opens of the file since the watch began.
int opensSince(int watch)
{
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0)
            return opens;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN)
                ++opens;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

class tst_FontConfigurationPreload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowTextUsesThePreloadedConfiguration()
    {
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(fontConfigFile()).constData(), IN_OPEN) >= 0);
        FontConfigurationPreload preload;
        FontConfigurationPreload::wait(); // as a window does before its first text
        QCOMPARE(opensSince(watch), 1);
        QVERIFY(!QFontDatabase::families().isEmpty());
        QVERIFY(!QFontInfo(QApplication::font()).family().isEmpty());
        QCOMPARE(opensSince(watch), 0); // Qt found it read
        FontConfigurationPreload::wait(); // at once, again
        close(watch);
    }
};

int main(int argc, char **argv)
{
    // Before anything reads the fonts: a configuration that includes the machine's.
    QFile conf(fontConfigFile());
    if (!scratch().isValid() || !conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include></fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(fontConfigFile()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_FontConfigurationPreload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FontConfigurationPreload.moc"
