// SPDX-License-Identifier: GPL-3.0-or-later
// The icon registry: fixed and stable indexes, lookups by type, path and icon file, threads.
#include "platform/IconRegistry.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <malloc.h>
#include <thread>

using qb::IconRegistry;

// Runs `fn` on a thread of its own (a future's result() may run the task on the caller's thread).
template <typename Fn> auto onWorker(Fn fn)
{
    decltype(fn()) result;
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

class TestIconRegistry : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // The image-format plug-ins this process has mapped, but the SVG one.
    static QStringList imagePluginsMapped()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable")};
        QStringList found;
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (const qsizetype at = line.indexOf("/imageformats/"); at >= 0 && !line.contains("libqsvg"))
                found << QString::fromUtf8(line.mid(at));
        found.removeDuplicates();
        return found;
    }

private Q_SLOTS:
    // First, while nothing has asked the image-format plug-ins yet: theme icons, an icon file and
    // the actions' icons, PNG and SVG, are drawn without mapping the plug-in of every format (Qt's
    // own reading of a theme file offers it to each plug-in first).
    void iconsDrawnWithoutEveryImagePlugin()
    {
        qb::EnsureIconTheme();
        if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
            QSKIP("the icon theme has no folder icon");
        auto &reg = IconRegistry::instance();
        // Written as bytes: an image writer asks every plug-in too.
        writeFile("own.png", QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAYAAADED76LAAAAEUlEQVR4nGNgYPj/Hz8eEQoAQ1d/"
                                                    "gZtbdTsAAAAASUVORK5CYII=")); // 8 x 8, blue
        const QString svg = writeFile("own.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                 "width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" fill=\"#00f\"/></svg>");
        const int ownPng = reg.indexOfIconFile(m_dir.filePath("own.png"));
        const int ownSvg = reg.indexOfIconFile(svg);
        QVERIFY(ownPng >= 0 && ownSvg >= 0);
        QCOMPARE(reg.image(ownPng, 16).pixelColor(8, 8), QColor(Qt::blue));
        QCOMPARE(reg.image(ownSvg, 16).pixelColor(8, 8), QColor(Qt::blue));
        QCOMPARE(reg.image(reg.indexOfIconNames({"text-x-generic"}), 16).size(), QSize(16, 16));
        const QIcon folder = qb::ThemeIcon(QStringLiteral("folder"));
        QVERIFY(!folder.isNull());
        const QImage normal = folder.pixmap(24, 24).toImage();
        const QImage disabled = folder.pixmap(24, 24, QIcon::Disabled).toImage();
        QCOMPARE(normal.size(), QSize(24, 24));
        QCOMPARE(disabled.size(), QSize(24, 24));
        QVERIFY(normal != disabled);
        QCOMPARE(imagePluginsMapped(), QStringList());
        // The same picture as the theme's own engine draws (which maps them all).
        QCOMPARE(normal.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 QIcon::fromTheme(QStringLiteral("folder")).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // A name the theme lacks takes its fallback.
        QVERIFY(qb::ThemeIcon(QStringLiteral("qb-no-such-icon-anywhere")).isNull());
        QVERIFY(!qb::ThemeIcon(QStringLiteral("qb-no-such-icon-anywhere"), folder).pixmap(16, 16).isNull());
    }

    // One icon per theme name, whose disabled look is made once per palette: the same picture at
    // each paint, and a new one once the palette changes (a skin chosen).
    void themeIconSharedAndDisabledLookKept()
    {
        qb::EnsureIconTheme();
        if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
            QSKIP("the icon theme has no folder icon");
        const QIcon folder = qb::ThemeIcon(QStringLiteral("folder"));
        QCOMPARE(qb::ThemeIcon(QStringLiteral("folder")).cacheKey(), folder.cacheKey());
        QVERIFY(qb::ThemeIcon(QStringLiteral("folder"), folder).cacheKey() != folder.cacheKey());
        const QPixmap disabled = folder.pixmap(24, 24, QIcon::Disabled);
        QCOMPARE(qb::ThemeIcon(QStringLiteral("folder")).pixmap(24, 24, QIcon::Disabled).cacheKey(),
                 disabled.cacheKey());

        const QPalette before = QGuiApplication::palette();
        QPalette dark = before;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            dark.setColor(group, QPalette::Window, QColor(0x20, 0x20, 0x20));
        QGuiApplication::setPalette(dark);
        const QPixmap onDark = folder.pixmap(24, 24, QIcon::Disabled);
        QGuiApplication::setPalette(before);
        QVERIFY(onDark.cacheKey() != disabled.cacheKey());
        QVERIFY(onDark.toImage() != disabled.toImage());
    }

    void pathsAndTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected"); // -1: any index that is not a fixed one
        QTest::newRow("folder") << "sub/" << int(IconRegistry::ClosedFolder);
        QTest::newRow("no extension, data") << "plain" << -2;
        QTest::newRow("unknown extension") << "x.zzqqy" << int(IconRegistry::UnknownFile);
        QTest::newRow("text") << "a.txt" << -1;
        QTest::newRow("pdf") << "a.pdf" << -1;
    }
    void pathsAndTypes()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        QString path;
        if (name.endsWith('/')) {
            QDir(m_dir.path()).mkdir(name.chopped(1));
            path = m_dir.filePath(name.chopped(1));
        } else {
            path = writeFile(name, QByteArray("\x01\x02\x03\x00\xff", 5));
        }
        const int index = IconRegistry::instance().indexOfPath(path);
        if (expected >= 0)
            QCOMPARE(index, expected);
        else if (expected == -1)
            QVERIFY(index >= IconRegistry::FixedCount);
        else
            QVERIFY(index >= 0);
    }

    void sameTypeSameIndexOnEveryThread()
    {
        auto &reg = IconRegistry::instance();
        const QStringList exts = {"txt", ".txt", "TXT", "png", "pdf", "cpp", "zip", "mp3", "odt"};
        QVector<int> expected;
        for (const QString &e : exts)
            expected << reg.indexOfExtension(e);
        QCOMPARE(expected[0], expected[1]);
        QCOMPARE(expected[0], expected[2]); // shared-mime-info globs ignore case
        QVERIFY(expected[0] != expected[3]);
        QCOMPARE(reg.indexOfExtension(""), int(IconRegistry::UnknownFile));

        const QList<QVector<int>> fromWorkers = QtConcurrent::blockingMapped(QList<int>{1, 2, 3, 4, 5, 6, 7, 8}, [&](int) {
            QVector<int> r;
            for (const QString &e : exts)
                r << reg.indexOfExtension(e);
            return r;
        });
        for (const auto &r : fromWorkers)
            QCOMPARE(r, expected);
        QVERIFY(!reg.typeNameOfExtension("txt").isEmpty());
        QCOMPARE(reg.typeNameOfExtension("zzqqy"), QString("ZZQQY File"));
    }

    void desktopFileIcon()
    {
        QImage red(20, 10, QImage::Format_ARGB32);
        red.fill(Qt::red);
        const QString png = m_dir.filePath("logo.png");
        QVERIFY(red.save(png));
        auto &reg = IconRegistry::instance();

        const QString byName = writeFile("a.desktop", "[Desktop Entry]\nName=A\nIcon=utilities-terminal\n");
        const int named = reg.indexOfPath(byName);
        QCOMPARE(reg.iconNames(named).first(), QString("utilities-terminal"));

        const QString byPath = writeFile("b.desktop", ("[Other]\nIcon=nope\n[Desktop Entry]\nIcon = " + png + "\n").toUtf8());
        const int fromFile = reg.indexOfPath(byPath);
        QVERIFY(reg.iconNames(fromFile).isEmpty());
        QCOMPARE(fromFile, reg.indexOfIconFile(png));
        // Icon files draw on any thread, fitted and centred on the square.
        const QImage img = onWorker([&] { return reg.image(fromFile, 32); });
        QCOMPARE(img.size(), QSize(32, 32));
        QCOMPARE(img.pixelColor(16, 16), QColor(Qt::red));
        QCOMPARE(img.pixelColor(16, 2).alpha(), 0);

        QCOMPARE(reg.indexOfIconFile(m_dir.filePath("missing.png")), -1);
        QCOMPARE(reg.indexOfIconFile(png, 1), -1);
    }

    void themeIconsDrawnOnGuiThreadOnly()
    {
        auto &reg = IconRegistry::instance();
        const int idx = reg.indexOfIconNames({"qb-no-such-icon-anywhere", "folder"});
        // A worker never touches the theme: nothing until the GUI thread drew it once.
        QVERIFY(onWorker([&] { return reg.image(idx, 24); }).isNull());
        const QImage gui = reg.image(idx, 24);
        QCOMPARE(gui.size(), QSize(24, 24));
        QCOMPARE(onWorker([&] { return reg.image(idx, 24); }), gui);
        for (int fixed = 0; fixed < IconRegistry::FixedCount; ++fixed)
            QVERIFY2(!reg.image(fixed, 16).isNull(), qPrintable(QString::number(fixed)));
        QVERIFY(reg.image(-1, 16).isNull());
        QVERIFY(reg.image(reg.count(), 16).isNull());
    }

    // Thumbnails draw theme icons at sizes a theme often lacks (100 pixels: Adwaita has 48 and
    // 512): each is drawn from the larger file, and only the drawing stays, not the megabyte the
    // file decodes to.
    void largeThemeIconKeepsOnlyItsDrawing()
    {
        qb::EnsureIconTheme();
        auto &reg = IconRegistry::instance();
        const QStringList names{"image-x-generic", "text-x-generic", "application-x-executable", "folder-remote"};
        QList<int> indexes;
        for (const QString &name : names)
            indexes << reg.indexOfIconNames({name});
        if (!QIcon::hasThemeIcon(names.first()))
            QSKIP("the icon theme has no image-x-generic");
        auto inUse = [] {
            const struct mallinfo2 m = mallinfo2();
            return m.uordblks + m.hblkhd; // large blocks are mapped on their own
        };
        const size_t before = inUse();
        QList<QImage> drawn;
        for (int index : indexes)
            drawn << reg.image(index, 100);
        const size_t grown = inUse() - before;
        for (const QImage &img : drawn)
            QCOMPARE(img.size(), QSize(100, 100));
        // Four drawings of 40 KB each, and the theme's own small records.
        QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
        // The theme's picture, as the theme draws it at that size.
        const QImage theme = QIcon::fromTheme(names.first()).pixmap(100, 100).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(drawn.first().convertToFormat(QImage::Format_ARGB32_Premultiplied), theme);
    }
};

QTEST_MAIN(TestIconRegistry)
#include "tst_IconRegistry.moc"
