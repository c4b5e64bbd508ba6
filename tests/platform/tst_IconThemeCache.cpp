// SPDX-License-Identifier: GPL-3.0-or-later
// An icon theme's cache as gtk-update-icon-cache writes it: the names it holds, a cache older than
// its folders or damaged, and the form of a name the theme lookup is asked for.
#include "platform/IconRegistry.h"
#include "platform/IconThemeCache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <utime.h>

using qb::IconThemeCache;

// A small icon theme is built in a temporary folder, gtk-update-icon-cache writes its cache, and
// the tests read that cache directly through IconThemeCache and indirectly through
// ThemeIconNameForm and ThemeIcon. The theme is shared by the tests, so initTestCase must run
// first and a test that changes the theme has to put it back. File times matter throughout, since
// a cache older than a folder of its theme is not valid. The damaged caches get folders of their
// own.
class TestIconThemeCache : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_theme; // <root>/qbtest, its cache written

    // A name ending in .png is drawn and saved as an image; any other name gets the SVG text.
    // Missing folders are made on the way, and writing a new file makes its folder's modification
    // time now.
    void writeIcon(const QString &relative)
    {
        const QString path = m_theme + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        if (relative.endsWith(QLatin1String(".png"))) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path));
        } else {
            QFile svg(path);
            QVERIFY(svg.open(QIODevice::WriteOnly));
            svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16'/></svg>");
        }
    }

    // Folders (and their cache) a second older than now, so that a change made now is newer.
    void ageTheme()
    {
        // One time is used for the folders and the cache alike, so neither is older than the
        // other; the tests then expect the cache to be valid. A path that does not exist yet is
        // passed over, as the results are not looked at.
        const time_t past = time(nullptr) - 10;
        const utimbuf times{past, past};
        for (const QString &dir : {QString(), QStringLiteral("16x16/apps"), QStringLiteral("scalable/apps"),
                                   QStringLiteral("16x16"), QStringLiteral("scalable")})
            ::utime(QFile::encodeName(m_theme + u'/' + dir).constData(), &times);
        ::utime(QFile::encodeName(m_theme + QStringLiteral("/icon-theme.cache")).constData(), &times);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests of the whole class, which all rest on the theme
        // built here or come after it.
        if (QStandardPaths::findExecutable(QStringLiteral("gtk-update-icon-cache")).isEmpty())
            QSKIP("gtk-update-icon-cache is not installed (it comes with the Adwaita icon theme)");
        m_theme = m_root.filePath(QStringLiteral("qbtest"));
        QDir().mkpath(m_theme);
        QFile index(m_theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=qbtest\nDirectories=16x16/apps,scalable/apps\n\n"
                    "[16x16/apps]\nSize=16\nType=Fixed\n\n[scalable/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        // The tool below is another process, so the buffered text has to be on disk before it
        // runs.
        index.close();
        writeIcon(QStringLiteral("16x16/apps/alpha.png"));
        writeIcon(QStringLiteral("scalable/apps/beta-gamma.svg"));
        writeIcon(QStringLiteral("scalable/apps/alpha.svg"));
        ageTheme();
        QCOMPARE(QProcess::execute(QStringLiteral("gtk-update-icon-cache"),
                                   {QStringLiteral("-q"), QStringLiteral("-f"), m_theme}),
                 0);
        // The tool has just written the cache with the current time. Setting it back again lets a
        // file added later make its folder clearly newer than the cache, even within the same
        // second.
        ageTheme();
    }

    void holdsTheNamesItWasWrittenFor_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("held");
        QTest::newRow("a PNG") << QByteArray("alpha") << true;
        QTest::newRow("an SVG") << QByteArray("beta-gamma") << true;
        // Names are matched whole: beta does not find beta-gamma, and alpha-x does not find alpha.
        // Shortening a name is left to ThemeIconNameForm.
        QTest::newRow("a shorter form") << QByteArray("beta") << false;
        QTest::newRow("a longer form") << QByteArray("alpha-x") << false;
        QTest::newRow("missing") << QByteArray("object-locked") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void holdsTheNamesItWasWrittenFor()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, held);
        const IconThemeCache cache(m_theme);
        QVERIFY(cache.valid());
        QCOMPARE(cache.holds(name), held);
    }

    // The folders the lookup takes an icon's file from without looking at the folders themselves.
    void listsTheFoldersAndKindsOfAnIcon_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QStringList>("images"); // folder:kinds, in any order
        // The expected list is written in sorted order, because the test sorts just the list it
        // got from the cache.
        QTest::newRow("a PNG and an SVG") << QByteArray("alpha")
                                          << QStringList{QStringLiteral("16x16/apps:png"), QStringLiteral("scalable/apps:svg")};
        QTest::newRow("an SVG alone") << QByteArray("beta-gamma") << QStringList{QStringLiteral("scalable/apps:svg")};
        QTest::newRow("a shorter form") << QByteArray("beta") << QStringList();
        QTest::newRow("missing") << QByteArray("object-locked") << QStringList();
    }
    void listsTheFoldersAndKindsOfAnIcon()
    {
        QFETCH(QByteArray, name);
        QFETCH(QStringList, images);
        const IconThemeCache cache(m_theme);
        QVERIFY(cache.valid());
        QStringList listed;
        // Folder and kinds are joined into one string, so alpha gives 16x16/apps:png and
        // scalable/apps:svg. A folder holding both kinds would show as pngsvg and fail the
        // comparison.
        for (const IconThemeCache::Image &image : cache.images(name))
            listed << QString::fromUtf8(image.folder) + u':' + QLatin1String(image.png ? "png" : "") + QLatin1String(image.svg ? "svg" : "");
        listed.sort();
        QCOMPARE(listed, images);
    }

    // The form the theme lookup is asked for: the name, its first shorter form the theme holds, or
    // none; a theme whose cache says nothing leaves the name to Qt's own lookup.
    void formOfANameAskedOfTheTheme()
    {
        // The search paths and theme name belong to the whole process, so they are kept here and
        // put back at the end.
        const QStringList paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        // The search path is the folder above the theme, and the theme name is the name of its
        // folder.
        QIcon::setThemeSearchPaths({m_root.path()});
        QIcon::setThemeName(QStringLiteral("qbtest"));
        QCOMPARE(qb::ThemeIconNameForm(QStringLiteral("alpha")), QStringLiteral("alpha"));
        // The cache lacks beta-gamma-delta; without its last part it is beta-gamma, which is held,
        // so the search ends there. For object-locked neither the name nor object is held, and the
        // form is empty.
        QCOMPARE(qb::ThemeIconNameForm(QStringLiteral("beta-gamma-delta")), QStringLiteral("beta-gamma"));
        QCOMPARE(qb::ThemeIconNameForm(QStringLiteral("object-locked")), QString());
        QVERIFY(!qb::ThemeIcon(QStringLiteral("beta-gamma-delta")).isNull());
        QVERIFY(qb::ThemeIcon(QStringLiteral("object-locked")).isNull());

        // An icon added without the cache written again: the cache is older than its folder.
        writeIcon(QStringLiteral("16x16/apps/object-locked.png"));
        // The new file set the time of 16x16/apps to now, while the cache still carries the
        // earlier time from ageTheme.
        QVERIFY(!IconThemeCache(m_theme).valid());
        // The same root is named twice, the second time with a slash at its end, so the list of
        // paths differs while the theme found is the same.
        QIcon::setThemeSearchPaths({m_root.path(), m_root.path() + u'/'}); // another lookup
        // With no valid cache to answer, the name comes back unshortened instead of empty, and
        // Qt's own lookup finds the new file.
        QCOMPARE(qb::ThemeIconNameForm(QStringLiteral("object-locked")), QStringLiteral("object-locked"));
        QVERIFY(!qb::ThemeIcon(QStringLiteral("object-locked")).isNull());
        QFile::remove(m_theme + QStringLiteral("/16x16/apps/object-locked.png"));
        // Removing the file changed its folder's time once more; equal times make the cache valid
        // again for whatever test runs next.
        ageTheme();

        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(theme);
    }

    void damagedOrMissingCacheSaysNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no cache") << QByteArray();
        QTest::newRow("a header alone") << QByteArray::fromHex("000100000000000c0000000c");
        QTest::newRow("offsets past the end") << QByteArray::fromHex("00010000ffffff00ffffff000000000000000000");
        QTest::newRow("a bucket that points at itself")
            << QByteArray::fromHex("000100000000000c00000018" "00000001" "00000010" "00000000" "00000000");
    }
    void damagedOrMissingCacheSaysNothing()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        // Empty bytes stand for the row without a cache: no file is written, and the folder stays
        // empty.
        if (!bytes.isEmpty()) {
            QFile cache(dir.filePath(QStringLiteral("icon-theme.cache")));
            QVERIFY(cache.open(QIODevice::WriteOnly));
            cache.write(bytes);
        }
        const IconThemeCache cache(dir.path());
        // The calls are made without asking valid() first, so both must cope with a damaged cache
        // by themselves: they return nothing, read nothing outside the file and come to an end.
        // The empty name is tried as well.
        for (const char *name : {"alpha", "a", ""}) {
            QVERIFY(!cache.holds(QByteArrayView(name)));
            QVERIFY(cache.images(QByteArrayView(name)).isEmpty());
        }
    }
};

int main(int argc, char **argv)
{
    // The application object has to exist before the tests use icons, pixmaps and the theme
    // settings.
    QApplication app(argc, argv);
    TestIconThemeCache test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_IconThemeCache.moc"
