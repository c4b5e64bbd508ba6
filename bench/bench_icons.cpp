// SPDX-License-Identifier: GPL-3.0-or-later
// Icon and type lookups for a 100,000-item listing of mixed extensions: after the first item of
// each type every lookup is a cache hit. Beside it, the same lookups asked of the MIME database
// each time, as a list without a cache would do.
#include "common/clsQBImageList.h"
#include "platform/IconRegistry.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <cstdio>

// Makes up 100,000 file names in memory and times three passes over them or their types. The first
// asks the shared registry once for each extension, so the second, over the whole list, finds
// those entries in place; the third puts the same names to QMimeDatabase.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QGuiApplication is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList exts = {"txt", "png", "jpg", "pdf", "cpp", "h", "zip", "mp3", "odt", "docx", "xlsx", "html",
                              "css", "js", "py", "sh", "tar", "gz", "svg", "mkv", "mp4", "wav", "iso", "deb",
                              "json", "xml", "md", "ini", "log", "csv", "rs", "go", "java", "c", "bmp", "gif",
                              "7z", "rar", "epub", "ttf", "qbz1", "qbz2", "", "PNG", "JPG", "TXT"};
    constexpr int Items = 100000;
    QStringList names;
    names.reserve(Items);
    for (int i = 0; i < Items; ++i) {
        // 7919 leaves 7 when divided by the 46 entries, and 7 shares no factor with 46, so 46
        // names in a row use each entry once: 0 gives txt, 1 gives mp3, 6 gives the empty one.
        const QString &e = exts[(i * 7919) % exts.size()];
        names << (e.isEmpty() ? QStringLiteral("file%1").arg(i) : QStringLiteral("file%1.%2").arg(i).arg(e));
    }
    auto suffix = [](const QString &name) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return dot < 0 ? QString() : name.mid(dot + 1);
    };

    auto &registry = qb::IconRegistry::instance();
    QElapsedTimer t;
    t.start();
    for (const QString &e : exts) {
        registry.indexOfExtension(e);
        registry.typeNameOfExtension(e);
    }
    const qint64 firstNs = t.nsecsElapsed();

    t.restart();
    // Summed over both timed passes and printed at the end, so the compiler cannot drop the
    // lookups as unused.
    qint64 check = 0;
    for (const QString &n : names) {
        const QString e = suffix(n);
        check += qb::GetSysIconIndexOfExt(e);
        check += qb::GetTypeNameOfExt(e).size();
    }
    const qint64 cachedNs = t.nsecsElapsed();

    t.restart();
    QMimeDatabase db;
    for (const QString &n : names) {
        // MatchExtension goes by the name alone; these files do not exist on disk.
        const QMimeType type = db.mimeTypeForFile(n, QMimeDatabase::MatchExtension);
        check += type.iconName().size() + type.comment().size();
    }
    const qint64 uncachedNs = t.nsecsElapsed();

    std::printf("types: %lld, first lookup of each: %.1f us per type\n", qlonglong(exts.size()),
                firstNs / 1000.0 / exts.size());
    std::printf("%d items, cached icon+type lookups: %.1f ms total, %.0f ns per item\n", Items, cachedNs / 1e6,
                double(cachedNs) / Items);
    std::printf("%d items, MIME database asked each time: %.1f ms total, %.0f ns per item\n", Items,
                uncachedNs / 1e6, double(uncachedNs) / Items);
    std::printf("registry entries: %d (checksum %lld)\n", registry.count(), qlonglong(check));
    return 0;
}
