// SPDX-License-Identifier: GPL-3.0-or-later
// Archives other programs made, through the real 7-Zip engine: volumes the engine asks for by name
// (RAR .partN.rar and .rar/.r00, zip .z01), links' times, compressed tars followed by junk, formats
// the signature rules miss, and tars of "./x" names.
#include "models/uNonWinFS.h"
#include "tests/TestProcesses.h"

#include "platform/TextCatalogue.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace qb;
using qbtest::answerOperationQuestionsAs;
using qbtest::readFile;
using qbtest::recordPaths;
using qbtest::runArchiveThreadOn;
using qbtest::ScriptedUser;
using qbtest::writeFile;

namespace
{

bool run(const QString &program, const QStringList &args, const QString &cwd = {}, QByteArray *out = nullptr)
{
    return qbtest::runTool(program, args, cwd, out, qbtest::ToolOutput::WithErrors);
}

bool sh(const QString &script, const QString &cwd)
{
    return run(QStringLiteral("sh"), {QStringLiteral("-c"), script}, cwd);
}

QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}
QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}
quint32 crcOf(const QByteArray &b)
{
    return quint32(::crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
}

// Bytes a user can tell apart from any other part of them (no two 1 KiB blocks alike).
QByteArray distinctBytes(int size)
{
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += QByteArray::number(i * 7919) + ' ';
    return out.left(size);
}

// RAR 5 volumes holding `data` stored as `name`, cut in `cuts` parts (the format's published
// description: a block is its CRC-32, its size and its fields as variable-length numbers).
QList<QByteArray> rar5Volumes(const QByteArray &name, const QByteArray &data, int cuts)
{
    const auto vint = [](quint64 v) {
        QByteArray out;
        do {
            quint8 b = v & 0x7F;
            v >>= 7;
            out += char(v ? (b | 0x80) : b);
        } while (v);
        return out;
    };
    const auto block = [&](const QByteArray &body) {
        const QByteArray sized = vint(quint64(body.size())) + body;
        return le32(crcOf(sized)) + sized;
    };
    QList<QByteArray> volumes;
    const qsizetype step = (data.size() + cuts - 1) / cuts;
    for (int i = 0; i < cuts; ++i) {
        const QByteArray part = data.mid(i * step, step);
        const bool volume = cuts > 1, last = i == cuts - 1;
        QByteArray out("Rar!\x1A\x07\x01\x00", 8);
        out += block(vint(1) + vint(0) + vint((volume ? 1 : 0) | (i > 0 ? 2 : 0)) +
                     (i > 0 ? vint(quint64(i)) : QByteArray()));
        const quint64 flags = 0x2 | (i > 0 ? 0x8 : 0) | (last ? 0 : 0x10); // data, split before, after
        out +=
            block(vint(2) + vint(flags) + vint(quint64(part.size())) + vint(0x2 | 0x4) +
                  vint(quint64(data.size())) + vint(0100644) + le32(1000000000) +
                  le32(crcOf(last ? data : part)) + vint(0) + vint(1) + vint(quint64(name.size())) + name) +
            part;
        out += block(vint(5) + vint(0) + vint(last ? 0 : 1));
        volumes << out;
    }
    return volumes;
}

// RAR 4 volumes of the old naming (.rar, .r00, .r01): `data` stored as `name`.
QList<QByteArray> rar4Volumes(const QByteArray &name, const QByteArray &data, int cuts)
{
    const auto header = [](quint8 type, quint16 flags, const QByteArray &rest) {
        const QByteArray body =
            QByteArray(1, char(type)) + le16(flags) + le16(quint16(7 + rest.size())) + rest;
        return le16(quint16(crcOf(body) & 0xFFFF)) + body;
    };
    QList<QByteArray> volumes;
    const qsizetype step = (data.size() + cuts - 1) / cuts;
    for (int i = 0; i < cuts; ++i) {
        const QByteArray part = data.mid(i * step, step);
        const bool last = i == cuts - 1;
        QByteArray out("Rar!\x1A\x07\x00", 7);
        out += header(0x73, 0x0001, QByteArray(6, 0));
        const quint16 flags = 0x8000 | (i > 0 ? 0x01 : 0) | (last ? 0 : 0x02);
        const QByteArray rest = le32(quint32(part.size())) + le32(quint32(data.size())) + char(3) +
                                le32(crcOf(last ? data : part)) + le32(0x2B2A0000) + char(20) + char(0x30) +
                                le16(quint16(name.size())) + le32((0100644u << 16) | 0x8000) + name;
        out += header(0x74, flags, rest) + part;
        out += header(0x7B, last ? 0 : 0x0001, QByteArray());
        volumes << out;
    }
    return volumes;
}

// A zip of one entry whose data another tool compressed with zip method `method`.
QByteArray zipOfOne(const QByteArray &name, quint16 method, const QByteArray &packed, const QByteArray &data)
{
    const QByteArray common = le16(63) + le16(0) + le16(method) + le16(0) + le16(0x21) + le32(crcOf(data)) +
                              le32(quint32(packed.size())) + le32(quint32(data.size())) +
                              le16(quint16(name.size())) + le16(0);
    const QByteArray local = le32(0x04034B50) + common + name + packed;
    const QByteArray central = le32(0x02014B50) + le16(0x033F) + common + le16(0) + le16(0) + le16(0) +
                               le32(0100644u << 16) + le32(0) + name;
    return local + central + le32(0x06054B50) + le16(0) + le16(0) + le16(1) + le16(1) +
           le32(quint32(central.size())) + le32(quint32(local.size())) + le16(0);
}

qint64 lstatMtime(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : -1;
}

} // namespace

class tst_ArchivesOfOtherPackers : public QObject
{
    Q_OBJECT

    ScriptedUser m_answers;
    QTemporaryDir m_tmp;

    // Extracts the whole archive into `dest`, answering every question with OK; the log of the
    // last question (the error's or the warning's), empty when nothing was asked.
    QString extract(const QString &arc, const QString &dest, bool *ok = nullptr)
    {
        m_answers.asked.clear();
        if (ok)
            *ok = false;
        TArcSevenZipNonWinFS fs;
        try {
            fs.OpenNonWinFS(arc);
        } catch (const sevenzip::E7zError &e) {
            return QStringLiteral("not opened: ") + e.text();
        }
        QDir().mkpath(dest);
        const bool done = fs.GetFiles({}, arc, dest, QString(), QString(), {}, false, true);
        if (ok)
            *ok = done;
        return m_answers.asked.isEmpty() ? QString() : m_answers.asked.last().log;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        answerOperationQuestionsAs(m_answers);
    }

    // An archive in volumes opens from its first volume and extracts whole: the engine asks for
    // the next volumes by name. A missing volume is named and the extraction ends in error,
    // leaving no cut file.
    void volumesAreServedToTheEngine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("volumes"); // the first one is opened
        QTest::newRow("rar 5, .partN.rar")
            << "rar5" << QStringList{"v.part1.rar", "v.part2.rar", "v.part3.rar"};
        QTest::newRow("rar 4, .rar .r00 .r01") << "rar4" << QStringList{"o.rar", "o.r00", "o.r01"};
        QTest::newRow("zip, .z01 .z02 .zip") << "zip" << QStringList{"s.zip", "s.z01", "s.z02"};
    }
    void volumesAreServedToTheEngine()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, volumes);
        QTemporaryDir dir;
        const QByteArray data = distinctBytes(kind == "zip" ? 150000 : 20111);
        if (kind == "zip") {
            writeFile(dir.filePath("big.bin"), data);
            QVERIFY(run("zip", {"-q", "-0", "-s", "64k", "s.zip", "big.bin"}, dir.path()));
            QVERIFY(QFile::remove(dir.filePath("big.bin")));
        } else {
            const QList<QByteArray> parts =
                kind == "rar5" ? rar5Volumes("big.bin", data, 3) : rar4Volumes("big.bin", data, 3);
            for (int i = 0; i < parts.size(); ++i)
                writeFile(dir.filePath(volumes[i]), parts[i]);
        }
        for (const QString &v : volumes)
            QVERIFY2(QFile::exists(dir.filePath(v)), qPrintable(v));
        const QString first = dir.filePath(volumes.first());
        {
            TArcSevenZipNonWinFS fs;
            QVERIFY(fs.CanYouHandleThis(first));
            fs.OpenNonWinFS(first);
            QCOMPARE(recordPaths(fs), QStringList{"big.bin"});
            QCOMPARE(fs.OpenWarning(), QString());
        }
        bool ok = false;
        QString log = extract(first, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QVERIFY(readFile(dir.filePath("out/big.bin")) == data);

        // The middle volume goes: told when the pane opens it and when it is extracted.
        const QString missing = volumes[1];
        QVERIFY(QFile::rename(dir.filePath(missing), dir.filePath("elsewhere")));
        const QString said = qbText("QBArcErrMissingVolume").replace("%s", missing);
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(first);
            QVERIFY2(fs.OpenWarning().contains(said), qPrintable(fs.OpenWarning()));
        }
        log = extract(first, dir.filePath("cut"), &ok);
        QVERIFY(!ok);
        QVERIFY2(log.contains(said), qPrintable(log));
        QVERIFY2(!QFile::exists(dir.filePath("cut/big.bin")), "a cut file was left");
    }

    // Links get their entry's time, not the time of the extraction; a time before 1970 is set
    // as stored.
    void linksGetTheirEntrysTime_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("make"); // run in a folder holding the tree t/
        QTest::newRow("tar") << "l.tar"
                             << "tar -C t -cf l.tar .";
        QTest::newRow("zip") << "l.zip"
                             << "cd t && zip -q -y -r ../l.zip .";
        QTest::newRow("7z") << "l.7z"
                            << "cd t && 7z a -bd -snl ../l.7z . >/dev/null";
        QTest::newRow("iso") << "l.iso"
                             << "xorriso -as mkisofs -quiet -R -o l.iso t";
    }
    void linksGetTheirEntrysTime()
    {
        QFETCH(QString, archive);
        QFETCH(QString, make);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/target.txt"), "target");
        QVERIFY(sh(
            "ln -s target.txt t/link && touch -h -d @1000000000 t/link && touch -d @1100000000 t/target.txt",
            dir.path()));
        QCOMPARE(lstatMtime(dir.filePath("t/link")), 1000000000);
        QVERIFY(sh(make, dir.path()));
        bool ok = false;
        const QString log = extract(dir.filePath(archive), dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QVERIFY(QFileInfo(dir.filePath("out/link")).isSymLink());
        QCOMPARE(lstatMtime(dir.filePath("out/target.txt")), 1100000000);
        QCOMPARE(lstatMtime(dir.filePath("out/link")), 1000000000);
    }

    // A pax tar of 1960 (a time before 1970, which the tar header cannot hold): file, folder and
    // link get it. (1960, not 1901: an ext4 of small inodes keeps nothing before 1901-12-13.)
    void timesBefore1970AreSet()
    {
        QTemporaryDir dir;
        const qint64 when = -315619200; // 1960-01-01
        QVERIFY(run("python3",
                    {"-c", QStringLiteral(R"(
import tarfile, io
t = tarfile.open('old.tar', 'w', format=tarfile.PAX_FORMAT)
for name, kind in (('d', tarfile.DIRTYPE), ('d/f.txt', tarfile.REGTYPE), ('d/l', tarfile.SYMTYPE)):
    i = tarfile.TarInfo(name)
    i.type = kind
    i.mtime = %1
    i.mode = 0o755 if kind == tarfile.DIRTYPE else 0o644
    if kind == tarfile.SYMTYPE:
        i.linkname = 'f.txt'
        t.addfile(i)
    elif kind == tarfile.REGTYPE:
        i.size = 3
        t.addfile(i, io.BytesIO(b'old'))
    else:
        t.addfile(i)
t.close()
)")
                               .arg(when)},
                    dir.path()));
        bool ok = false;
        const QString log = extract(dir.filePath("old.tar"), dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QCOMPARE(lstatMtime(dir.filePath("out/d/f.txt")), when);
        QCOMPARE(lstatMtime(dir.filePath("out/d/l")), when);
        QCOMPARE(lstatMtime(dir.filePath("out/d")), when);
    }

    // A compressed tar followed by junk (as some downloads end) gives its whole tar, and the
    // junk is named as a warning: the extraction stands.
    void junkAfterACompressedTar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("compress");
        QTest::newRow("tgz") << "j.tgz"
                             << "gzip -c";
        QTest::newRow("tbz") << "j.tbz"
                             << "bzip2 -c";
        QTest::newRow("tlz") << "j.tlz"
                             << "lzma -c";
    }
    void junkAfterACompressedTar()
    {
        QFETCH(QString, name);
        QFETCH(QString, compress);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/a.txt"), distinctBytes(30000));
        QVERIFY(sh("tar -C t -cf j.tar a.txt && " + compress + " j.tar > " + name +
                       " && printf 'GARBAGE AFTER THE END OF THE DOWNLOAD' >> " + name,
                   dir.path()));
        bool ok = false;
        const QString log = extract(dir.filePath(name), dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QCOMPARE(readFile(dir.filePath("out/j.tar")), readFile(dir.filePath("j.tar")));
        QVERIFY2(log.contains("j.tar - " + qbText("QBArcErrDataAfterEnd")), qPrintable(log));
    }

    // Archives the engine reads and the signature rules miss (or take for another format) open
    // all the same: the engine is asked before the file is refused.
    void theEngineIsAskedBeforeRefusing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("make"); // shell, in a folder holding d/a.txt and d/b.txt; "" made here
        QTest::addColumn<QStringList>("entries");
        const QStringList ab{"a.txt", "b.txt"};
        QTest::newRow("ASCII cpio") << "odc.cpio"
                                    << "cd d && ls | cpio --quiet -o -H odc > ../odc.cpio" << ab;
        QTest::newRow("new ASCII cpio") << "newc.cpio"
                                        << "cd d && ls | cpio --quiet -o -H newc > ../newc.cpio" << ab;
        // An initramfs: a binary cpio, then a compressed one (its end is no cpio trailer).
        QTest::newRow("binary cpio, then more")
            << "initrd.img"
            << "cd d && (ls | cpio --quiet -o -H bin; ls | cpio --quiet -o -H newc | gzip) > ../initrd.img"
            << ab;
        QTest::newRow("rar 5") << "r5.rar"
                               << "" << QStringList{"a.txt"};
        QTest::newRow("zip method 93 (zstd)") << "m93.zip"
                                              << "" << QStringList{"a.txt"};
        QTest::newRow("zip method 95 (xz)") << "m95.zip"
                                            << "" << QStringList{"a.txt"};
        QTest::newRow("zstd after a skippable frame") << "s.zst"
                                                      << "" << QStringList{"s"};
        QTest::newRow("self-extracting 7z")
            << "self.7z"
            << "7z a -bd x.7z d >/dev/null && cat /usr/lib/p7zip/7zCon.sfx x.7z > self.7z && rm x.7z"
            << QStringList{"d/", "d/a.txt", "d/b.txt"};
    }
    void theEngineIsAskedBeforeRefusing()
    {
        QFETCH(QString, name);
        QFETCH(QString, make);
        QFETCH(QStringList, entries);
        QTemporaryDir dir;
        const QByteArray a = distinctBytes(5000), b = "bee\n";
        writeFile(dir.filePath("d/a.txt"), a);
        writeFile(dir.filePath("d/b.txt"), b);
        const QString arc = dir.filePath(name);
        if (!make.isEmpty()) {
            QVERIFY(sh(make, dir.path()));
        } else if (name == "r5.rar") {
            writeFile(arc, rar5Volumes("a.txt", a, 1).first());
        } else if (name.startsWith("m9")) {
            QByteArray packed;
            QVERIFY(run("sh",
                        {"-c", (name == "m93.zip" ? "zstd -q -c " : "xz -q -c ") + dir.filePath("d/a.txt")},
                        {}, &packed));
            writeFile(arc, zipOfOne("a.txt", name == "m93.zip" ? 93 : 95, packed, a));
        } else if (name == "s.zst") {
            QByteArray packed;
            QVERIFY(run("zstd", {"-q", "-c", dir.filePath("d/a.txt")}, {}, &packed));
            writeFile(arc, QByteArray::fromHex("502A4D1804000000") + "skip" + packed);
        }
        TArcSevenZipNonWinFS fs;
        QVERIFY(fs.CanYouHandleThis(arc));
        try {
            fs.OpenNonWinFS(arc);
        } catch (const sevenzip::E7zError &e) {
            QFAIL(qPrintable(e.text()));
        }
        QCOMPARE(recordPaths(fs), entries);
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        const QString first = entries.constLast();
        if (first.endsWith(".txt"))
            QCOMPARE(readFile(dir.filePath("out/" + first)), first.endsWith("b.txt") ? b : a);
        else if (name == "s.zst")
            QCOMPARE(readFile(dir.filePath("out/s")), a);
        else
            QVERIFY(QFileInfo(dir.filePath("out/" + first)).size() > 0);
        // A text file is still no archive.
        QVERIFY(!fs.CanYouHandleThis(dir.filePath("d/b.txt")));
    }

    // What the engine leaves out (the ar reader's "debian-binary", the Rock Ridge tree of an
    // image that also has Joliet names) is told when the pane opens the archive and at the end of
    // an extraction that would have held it; the extraction of what it reads stands.
    void whatTheEngineDropsIsTold_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("make"); // run in a folder holding the tree t/
        QTest::addColumn<QString>("told"); // the line of the log, empty when nothing is dropped
        QTest::addColumn<QStringList>("picked"); // a selection, which holds none of it
        const QString notRead = qbText(QStringLiteral("QBArcErrMemberNotRead"));
        const QString rockRidge = qbText(QStringLiteral("QBArcErrRockRidgeNotRead"));
        QTest::newRow("deb") << "p.deb"
                             << "mkdir -p t/DEBIAN && printf 'Package: p\\nVersion: 1\\nArchitecture: all\\n"
                                "Maintainer: m <m@example.org>\\nDescription: d\\n' > t/DEBIAN/control && "
                                "dpkg-deb -Zxz -b t p.deb >/dev/null"
                             << "debian-binary - " + notRead << QStringList{"data.tar.xz"};
        QTest::newRow("iso, Rock Ridge and Joliet") << "rj.iso"
                                                    << "xorriso -as mkisofs -quiet -R -J -o rj.iso t"
                                                    << " - " + rockRidge << QStringList{};
        QTest::newRow("iso, Rock Ridge only") << "r.iso"
                                              << "xorriso -as mkisofs -quiet -R -o r.iso t" << QString()
                                              << QStringList{};
    }
    void whatTheEngineDropsIsTold()
    {
        QFETCH(QString, archive);
        QFETCH(QString, make);
        QFETCH(QString, told);
        QFETCH(QStringList, picked);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/run.sh"), "#!/bin/sh\n");
        QVERIFY(sh("chmod 755 t/run.sh && ln -s run.sh t/link", dir.path()));
        QVERIFY(sh(make, dir.path()));
        const QString arc = dir.filePath(archive);
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            if (told.isEmpty())
                QCOMPARE(fs.OpenWarning(), QString());
            else
                QVERIFY2(fs.OpenWarning().contains(told), qPrintable(fs.OpenWarning()));
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        if (told.isEmpty()) {
            QVERIFY2(log.isEmpty(), qPrintable(log));
            QVERIFY(QFileInfo(dir.filePath("out/link")).isSymLink());
            QVERIFY(QFileInfo(dir.filePath("out/run.sh")).isExecutable());
            return;
        }
        QVERIFY2(log.contains(told), qPrintable(log));
        QCOMPARE(m_answers.asked.last().text, qbText(QStringLiteral("QBArcWarnGapsEnd")));
        if (picked.isEmpty())
            return;
        m_answers.asked.clear();
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.GetFiles(picked, arc, dir.filePath("picked"), QString(), QString(), {}, false, true));
        QVERIFY(m_answers.asked.isEmpty());
        QVERIFY(QFile::exists(dir.filePath("picked/") + picked.first()));
    }

    // A tar of "./x" names (tar -C folder -czf x.tar.gz .) shows its members at its root; they
    // extract, and a change keeps the stored form of the names.
    void dotSlashNamesAreAtTheRoot()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/a.txt"), "a");
        writeFile(dir.filePath("t/sub/b.txt"), "b");
        writeFile(dir.filePath("new.txt"), "n");
        QVERIFY(sh("tar -C t -cf x.tar .", dir.path()));
        const QString arc = dir.filePath("x.tar");
        {
            TArcSevenZipNonWinFS fs;
            try {
                fs.OpenNonWinFS(arc);
            } catch (const sevenzip::E7zError &e) {
                QFAIL(qPrintable(e.text()));
            }
            QCOMPARE(recordPaths(fs), (QStringList{"a.txt", "sub/", "sub/b.txt"}));
            fs.SetPath(QString());
            QCOMPARE(fs.ItemCount(), 2);
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QCOMPARE(readFile(dir.filePath("out/sub/b.txt")), QByteArray("b"));

        QVERIFY(runArchiveThreadOn(m_answers, arc, opRenameItems, {"a.txt"}, "c.txt"));
        QVERIFY(runArchiveThreadOn(m_answers, arc, opAddToExisting, {dir.filePath("new.txt")}, arc));
        QVERIFY(runArchiveThreadOn(m_answers, arc, opDeleteItems, {"sub/b.txt"}));
        QByteArray listing;
        QVERIFY(run("tar", {"-tf", arc}, {}, &listing));
        QStringList names = QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts);
        names.sort();
        QCOMPARE(names, (QStringList{"./", "./c.txt", "./new.txt", "./sub/"}));
    }
};

QTEST_MAIN(tst_ArchivesOfOtherPackers)
#include "tst_ArchivesOfOtherPackers.moc"
