// SPDX-License-Identifier: GPL-3.0-or-later
// Archives other programs made, through the real 7-Zip engine: volumes the engine asks for by name
// (RAR .partN.rar and .rar/.r00, zip .z01), links' times, compressed tars followed by junk, formats
// the signature rules miss, and tars of "./x" names.
#include "models/uNonWinFS.h"
#include "tests/TestProcesses.h"

#include "platform/TextCatalogue.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"
#include "tests/models/LhaArchive.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace qb;
using qbtest::answerOperationQuestionsAs;
using qbtest::le16;
using qbtest::le32;
using qbtest::lhaArchive;
using qbtest::LhaEntry;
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

// RAR 5 as the format's published description has it: a block is its CRC-32, its size and its
// fields as variable-length numbers.
QByteArray vint(quint64 v)
{
    QByteArray out;
    do {
        quint8 b = v & 0x7F;
        v >>= 7;
        out += char(v ? (b | 0x80) : b);
    } while (v);
    return out;
}
QByteArray rar5Block(const QByteArray &body)
{
    const QByteArray sized = vint(quint64(body.size())) + body;
    return le32(crcOf(sized)) + sized;
}

// RAR 5 volumes holding `data` stored as `name`, cut in `cuts` parts.
QList<QByteArray> rar5Volumes(const QByteArray &name, const QByteArray &data, int cuts)
{
    const auto block = rar5Block;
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

// A stored RAR 5 entry: its attributes as the host (0 Windows, 1 Unix) keeps them, and a link
// record (redirection 1 Unix, 2 Windows symbolic link, 4 hard link) naming `target`. A link
// keeps no data, but a hard link's sizes and CRC are its file's, as WinRAR writes them.
struct Rar5Entry {
    QByteArray name;
    QByteArray data;
    quint32 attributes = 0x20;
    int host = 0;
    int redirection = 0;
    QByteArray target{};
    QByteArray linkedData{}; // a hard link: the data of its file
};
QByteArray rar5Archive(const QList<Rar5Entry> &entries)
{
    QByteArray out("Rar!\x1A\x07\x01\x00", 8);
    out += rar5Block(vint(1) + vint(0) + vint(0));
    for (const Rar5Entry &e : entries) {
        QByteArray extra;
        if (e.redirection) {
            const QByteArray record = vint(5) + vint(quint64(e.redirection)) + vint(0) +
                                      vint(quint64(e.target.size())) + e.target;
            extra = vint(quint64(record.size())) + record;
        }
        const QByteArray content = e.redirection == 4 ? e.linkedData : e.data;
        const quint64 flags = 0x2 | (extra.isEmpty() ? 0 : 0x1); // data area, extra area
        out += rar5Block(vint(2) + vint(flags) + (extra.isEmpty() ? QByteArray() : vint(quint64(extra.size()))) +
                         vint(quint64(e.data.size())) + vint(0x2 | 0x4) + vint(quint64(content.size())) +
                         vint(e.attributes) + le32(1000000000) + le32(crcOf(content)) + vint(0) +
                         vint(quint64(e.host)) + vint(quint64(e.name.size())) + e.name + extra) +
               e.data;
    }
    return out + rar5Block(vint(5) + vint(0) + vint(0));
}

// The reparse data of a Windows symbolic link to the relative `target`.
QByteArray reparseSymLink(const QString &target)
{
    QByteArray path;
    for (const QChar c : target)
        path += le16(c.unicode());
    const quint16 n = quint16(path.size());
    return le32(0xA000000C) + le16(quint16(12 + 2 * n)) + le16(0) + le16(0) + le16(n) + le16(n) + le16(n) +
           le32(1) + path + path;
}

// What a tree holds as a user compares it, a line an entry in the order of the names: a folder,
// a file's content (and the entry it is one file with), or a link's target.
QStringList treeOf(const QString &root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    QHash<quint64, QString> firstOfInode;
    QStringList out;
    for (const QString &path : std::as_const(paths)) {
        const QString rel = path.mid(root.size() + 1);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            out << rel + QStringLiteral(" (gone)");
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            out << rel + QStringLiteral(" -> ") + QString::fromUtf8(target, n > 0 ? n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out << rel + u'/';
        } else {
            QString line = rel + QStringLiteral(" = ") + QString::fromUtf8(readFile(path));
            if (st.st_nlink > 1) {
                const QString first = firstOfInode.value(quint64(st.st_ino));
                if (first.isEmpty())
                    firstOfInode.insert(quint64(st.st_ino), rel);
                else
                    line += QStringLiteral(" (one file with ") + first + u')';
            }
            out << line;
        }
    }
    return out;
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
// `extra`: its extra fields, in both headers.
QByteArray zipOfOne(const QByteArray &name, quint16 method, const QByteArray &packed, const QByteArray &data,
                    quint16 madeBy = 0x033F, quint32 attributes = 0100644u << 16, const QByteArray &extra = {})
{
    const QByteArray common = le16(63) + le16(0) + le16(method) + le16(0) + le16(0x21) + le32(crcOf(data)) +
                              le32(quint32(packed.size())) + le32(quint32(data.size())) +
                              le16(quint16(name.size())) + le16(quint16(extra.size()));
    const QByteArray local = le32(0x04034B50) + common + name + extra + packed;
    const QByteArray central = le32(0x02014B50) + le16(madeBy) + common + le16(0) + le16(0) + le16(0) +
                               le32(attributes) + le32(0) + name + extra;
    return local + central + le32(0x06054B50) + le16(0) + le16(0) + le16(1) + le16(1) +
           le32(quint32(central.size())) + le32(quint32(local.size())) + le16(0);
}

// A zip as Info-ZIP writes it on Windows: names its code page lacks stored with "?" and given
// whole in a Unicode Path field (0x7075) of both headers, whose CRC is that of the stored name
// (or, with `crcMatches` false, of other bytes). A name ending in "/" is a folder.
QByteArray zipWithUnicodePaths(const QList<QByteArray> &stored, const QList<QByteArray> &fields,
                               const QList<QByteArray> &data, bool crcMatches)
{
    QByteArray locals, central;
    for (qsizetype k = 0; k < stored.size(); ++k) {
        const QByteArray &name = stored[k];
        const QByteArray body = '\x01' + le32(crcOf(name) ^ (crcMatches ? 0 : 1)) + fields[k];
        const QByteArray extra = le16(0x7075) + le16(quint16(body.size())) + body;
        const QByteArray common = le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(crcOf(data[k])) +
                                  le32(quint32(data[k].size())) + le32(quint32(data[k].size())) +
                                  le16(quint16(name.size()));
        const quint32 offset = quint32(locals.size());
        locals += le32(0x04034B50) + common + le16(quint16(extra.size())) + name + extra + data[k];
        central += le32(0x02014B50) + le16(0x0014) + common + le16(quint16(extra.size())) + le16(0) + le16(0) +
                   le16(0) + le32(name.endsWith('/') ? 0x10 : 0x20) + le32(offset) + name + extra;
    }
    return locals + central + le32(0x06054B50) + le16(0) + le16(0) + le16(quint16(stored.size())) +
           le16(quint16(stored.size())) + le32(quint32(central.size())) + le32(quint32(locals.size())) + le16(0);
}

// `tar` with comment records before the keys of its first pax header that holds a sparse map (a
// program that notes where its archive came from writes them so), the header's size and checksum
// made anew.
QByteArray withPaxComments(const QByteArray &tar)
{
    const auto record = [](const QByteArray &keyValue) {
        const QByteArray body = ' ' + keyValue + '\n';
        qsizetype n = body.size() + 1;
        while (QByteArray::number(n).size() + body.size() != n)
            ++n;
        return QByteArray::number(n) + body;
    };
    QByteArray out;
    bool done = false;
    for (qsizetype at = 0; at + 512 <= tar.size();) {
        QByteArray header = tar.mid(at, 512);
        if (header.count('\0') == 512) {
            out += tar.mid(at);
            break;
        }
        const qint64 size = QByteArray(header.constData() + 124, 11).toLongLong(nullptr, 8);
        QByteArray data = tar.mid(at + 512, size);
        at += 512 + (size + 511) / 512 * 512;
        if (!done && header[156] == 'x' && data.contains("GNU.sparse.")) {
            done = true;
            data = record("comment=made by hand\nover two lines") + record("comment=GNU.sparse.size=1") + data;
            header.replace(124, 12, QByteArray::number(data.size(), 8).rightJustified(11, '0') + '\0');
            header.replace(148, 8, QByteArray(8, ' '));
            int sum = 0;
            for (const char c : std::as_const(header))
                sum += quint8(c);
            header.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        }
        out += header + data + QByteArray((512 - data.size() % 512) % 512, '\0');
    }
    return out;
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

    // A 7z archive split in plain parts whose middle part is missing does not open, and says
    // which part is missing.
    void missingPartOfASplit7zIsNamed()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("big.bin"), distinctBytes(150000));
        QVERIFY(run("7z", {"a", "-bd", "-mx0", "-v64k", "s.7z", "big.bin"}, dir.path()));
        QVERIFY(QFile::exists(dir.filePath("s.7z.003")));
        QVERIFY(QFile::remove(dir.filePath("s.7z.002")));
        TArcSevenZipNonWinFS fs;
        QString why;
        try {
            fs.OpenNonWinFS(dir.filePath("s.7z.001"));
        } catch (const sevenzip::E7zError &e) {
            why = e.text();
        }
        QVERIFY2(why.contains(qbText("QBArcErrMissingVolume").replace("%s", "s.7z.002")) &&
                     why.contains(dir.filePath("s.7z.001")),
                 qPrintable(why));
    }

    // The pieces `split` cuts (name_aa, name_ab, ...) open as one archive, as numbered volumes do.
    void piecesOfSplitOpenAsOne()
    {
        QTemporaryDir dir;
        const QByteArray data = distinctBytes(30000);
        writeFile(dir.filePath("t/big.bin"), data);
        QVERIFY(sh("tar -C t -cf - big.bin | split -b 8k - a.tar_", dir.path()));
        QVERIFY(QFile::exists(dir.filePath("a.tar_ae")));
        const QString first = dir.filePath("a.tar_aa");
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(first);
            QCOMPARE(recordPaths(fs), QStringList{"big.bin"});
            QCOMPARE(fs.OpenWarning(), QString());
        }
        bool ok = false;
        const QString log = extract(first, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QVERIFY(readFile(dir.filePath("out/big.bin")) == data);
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

    // Links come out as links in every format, whatever way it keeps them: a symbolic link by its
    // Unix mode, by the archive's link record or by a Windows reparse point; a hard link by the
    // entry it names or by the inode its members share. Where another program reads the archive
    // (tar, cpio), the tree is the one it makes.
    void linksOfEveryFormat_data()
    {
        QTest::addColumn<QString>("make");      // in a folder holding src/; "" where made here
        QTest::addColumn<QString>("reference"); // extracts a.x into the current folder
        QTest::addColumn<QStringList>("tree");  // without a reference
        const QStringList none;
        QTest::newRow("rar 5 made on Windows")
            << "" << "" << QStringList{"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt = hello world", "𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt -> 👋🌎.txt",
                                       "👋🌎.txt = hello world (one file with Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt)"};
        QTest::newRow("rar 5 made on Unix")
            << "" << "" << QStringList{"file.txt = hello world", "hardlink.txt = hello world (one file with file.txt)",
                                       "sub/", "sub/sym.txt -> ../file.txt"};
        // As the lha tool writes a link: the method and the attribute of a folder, the name
        // "name|target" and a link's Unix mode; a file or a folder may bear a "|" of its own.
        for (const char *level : {"0", "1", "2"})
            QTest::newRow(qPrintable(QStringLiteral("lha, links and names with \"|\", level %1").arg(level)))
                << "" << ""
                << QStringList{"dir|name/", "empty|file = ", "file.txt = hello world", "sub/", "sub/sym -> ../file.txt"};
        QTest::newRow("zip, a Windows symbolic link") << "" << "" << QStringList{"link.txt -> sub/target.txt"};
        QTest::newRow("zip, the reparse bit on a file's own data") << "" << "" << QStringList{"link.txt = just text"};
        const QString cpio = "cd ref && cpio -idm --quiet < ../a.x";
        QTest::newRow("tar") << "cd src && tar -cf ../a.x *"
                             << "cd ref && tar -xf ../a.x" << none;
        QTest::newRow("cpio newc") << "cd src && ls | cpio --quiet -o -H newc > ../a.x" << cpio << none;
        QTest::newRow("cpio crc") << "cd src && ls | cpio --quiet -o -H crc > ../a.x" << cpio << none;
        QTest::newRow("cpio odc") << "cd src && ls | cpio --quiet -o -H odc > ../a.x" << cpio << none;
    }
    void linksOfEveryFormat()
    {
        QFETCH(QString, make);
        QFETCH(QString, reference);
        QFETCH(QStringList, tree);
        QTemporaryDir dir;
        const QString arc = dir.filePath("a.x");
        const QByteArray hello = "hello world";
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        if (!make.isEmpty()) {
            writeFile(dir.filePath("src/file"), hello);
            writeFile(dir.filePath("src/z"), "other");
            QVERIFY(sh("ln src/file src/linkfile && ln -s file src/sym && mkdir ref && " + make, dir.path()));
        } else if (row == "rar 5 made on Windows") {
            const QByteArray greeting = "👋🌎.txt";
            writeFile(arc, rar5Archive({{greeting, hello},
                                        {"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", {}, 0x20, 0, 4, greeting, hello},
                                        {"𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt", {}, 0x420, 0, 2, greeting}}));
        } else if (row == "rar 5 made on Unix") {
            writeFile(arc, rar5Archive({{"file.txt", hello, 0100644, 1},
                                        {"hardlink.txt", {}, 0100644, 1, 4, "file.txt", hello},
                                        {"sub/sym.txt", {}, 0120777, 1, 1, "../file.txt"}}));
        } else if (row.startsWith("lha")) {
            const int level = row.right(1).toInt();
            // Levels 0 and 1 keep a folder's name whole: "sub" comes first, as lha adds it.
            writeFile(arc, lhaArchive({{"empty|file", {}, "-lh0-", 0x20, 0100644},
                                       {"dir|name/", {}, "-lhd-", 0x10, 040755},
                                       {"file.txt", hello, "-lh0-", 0x20, 0100644},
                                       {"sub/", {}, "-lhd-", 0x10, 040755},
                                       {"sub/sym|../file.txt", {}, "-lhd-", 0x10, 0120777}},
                                      level));
        } else {
            const QByteArray data = row.contains("symbolic") ? reparseSymLink("sub\\target.txt") : "just text";
            writeFile(arc, zipOfOne("link.txt", 0, data, data, 0x003F, 0x420)); // made on Windows
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        if (!reference.isEmpty()) {
            QVERIFY(sh(reference, dir.path()));
            tree = treeOf(dir.filePath("ref"));
            QVERIFY2(tree.join(' ').contains("(one file with"), qPrintable(tree.join('\n')));
        }
        QCOMPARE(treeOf(dir.filePath("out")).join(u'\n'), tree.join(u'\n'));
    }

    // A link the archive gives no target for is named, not written as an empty file.
    void aLinkWithoutTargetIsNamed()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("l.rar");
        writeFile(arc, rar5Archive({{"ok.txt", "ok"}, {"nowhere.txt", {}, 0x420, 0}})); // reparse bit, no record
        bool ok = true;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY(!ok);
        QVERIFY2(log.contains("nowhere.txt - " + qbText("QBArcErrLinkNoTarget")), qPrintable(log));
        QCOMPARE(treeOf(dir.filePath("out")), QStringList{"ok.txt = ok"});
    }

    // A hard link keeps the content its file had at that point of the archive, whatever a later
    // entry of the same name brings (as tar makes it).
    void aHardLinkKeepsTheContentOfItsPoint()
    {
        QTemporaryDir dir;
        QVERIFY(run("python3", {"-c", QStringLiteral(R"(
import tarfile, io
t = tarfile.open('a.tar', 'w')
def add(name, data=None, link=None):
    i = tarfile.TarInfo(name)
    if link:
        i.type, i.linkname = tarfile.LNKTYPE, link
        t.addfile(i)
    else:
        i.size = len(data)
        t.addfile(i, io.BytesIO(data))
add('f', b'old content')
add('hl', link='f')
add('f', b'NEW')
t.close()
)")},
                    dir.path()));
        bool ok = false;
        const QString log = extract(dir.filePath("a.tar"), dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QVERIFY(sh("mkdir ref && cd ref && tar -xf ../a.tar", dir.path()));
        QCOMPARE(treeOf(dir.filePath("out")), treeOf(dir.filePath("ref")));
        QCOMPARE(readFile(dir.filePath("out/hl")), QByteArray("old content"));
    }

    // Links show the size their kind has on disk: a hard link its file's, a symbolic link its
    // target's length; a link to a folder of the archive is known as one (it gets a folder's icon).
    void linksShowTheirKindsSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tar") << "tar";
        QTest::newRow("rar 5") << "rar5";
    }
    void linksShowTheirKindsSize()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString arc = dir.filePath("l.x");
        const QByteArray hello = "hello world";
        if (kind == "tar") {
            writeFile(dir.filePath("t/file.txt"), hello);
            QVERIFY(sh("mkdir t/sub && ln t/file.txt t/hard.txt && ln -s file.txt t/sym.txt && ln -s sub t/tosub && "
                       "tar -C t -cf l.x file.txt hard.txt sym.txt sub tosub",
                       dir.path()));
        } else {
            writeFile(arc, rar5Archive({{"file.txt", hello, 0100644, 1},
                                        {"hard.txt", {}, 0100644, 1, 4, "file.txt", hello},
                                        {"sym.txt", {}, 0120777, 1, 1, "file.txt"},
                                        {"sub/x.txt", "x", 0100644, 1},
                                        {"tosub", {}, 0120777, 1, 1, "sub"}}));
        }
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        const QList<std::tuple<QString, qint64, bool>> expected{
            {"file.txt", 11, false}, {"hard.txt", 11, false}, {"sym.txt", 8, false}, {"tosub", 3, true}};
        for (const auto &[path, size, toFolder] : expected) {
            TFSItem *record = fs.recordOf(path);
            QVERIFY2(record, qPrintable(path));
            QCOMPARE(record->UnpackedSize(), size);
            QCOMPARE(record->FileData.fileSize(), size);
            QCOMPARE(fs.LinksToFolder(record), toFolder);
            QCOMPARE(record->IsLink, path == "sym.txt" || path == "tosub");
        }
    }

    // Solaris tar keeps each member's ACL in a header of its own before it: the member is listed
    // once and extracted as bsdtar extracts it.
    void solarisAclHeadersAreNoEntries()
    {
        QTemporaryDir dir;
        QVERIFY(run("python3", {"-c", QStringLiteral(R"(
import tarfile, io
acl = b'01000004\0user::rwx,group::r-x,mask:r-x,other:r-x\0'
t = tarfile.open('s.tar', 'w', format=tarfile.USTAR_FORMAT)
def add(name, kind, data=b''):
    i = tarfile.TarInfo(name)
    i.type, i.size, i.mode = kind, len(data), 0o755
    t.addfile(i, io.BytesIO(data))
add('d', b'A', acl)
add('d', tarfile.DIRTYPE)
add('d/f.txt', b'A', acl)
add('d/f.txt', tarfile.REGTYPE, b'data')
t.close()
)")},
                    dir.path()));
        const QString arc = dir.filePath("s.tar");
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            QCOMPARE(recordPaths(fs), (QStringList{"d/", "d/f.txt"}));
            QCOMPARE(fs.OpenWarning(), QString());
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok && log.isEmpty(), qPrintable(log));
        QVERIFY(sh("mkdir ref && bsdtar -xf s.tar -C ref; test -f ref/d/f.txt", dir.path()));
        QCOMPARE(treeOf(dir.filePath("out")), treeOf(dir.filePath("ref")));
        QCOMPARE(treeOf(dir.filePath("out")), (QStringList{"d/", "d/f.txt = data"}));
    }

    // A cpio is known by its header, wherever its trailer lies (GNU cpio pads to 512 bytes).
    void aCpioIsKnownByItsHeader_data()
    {
        QTest::addColumn<QString>("form");
        for (const char *form : {"odc", "newc", "crc", "bin"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }
    void aCpioIsKnownByItsHeader()
    {
        QFETCH(QString, form);
        QTemporaryDir dir;
        writeFile(dir.filePath("d/a.txt"), "a");
        QVERIFY(sh("cd d && ls | cpio --quiet -o -H " + form + " > ../c.cpio", dir.path()));
        QVERIFY(!readFile(dir.filePath("c.cpio")).right(64).contains("TRAILER!!!"));
        TArcSevenZipNonWinFS fs;
        QCOMPARE(fs.DetectArchiveType(dir.filePath("c.cpio")), atCpio);
    }

    // A tar entry without a name is refused and named by its place, alone or among others: it
    // never takes the archive's own name.
    void anEntryWithoutANameIsRefused_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<QStringList>("tree");
        QTest::newRow("alone") << "''" << QStringList{};
        QTest::newRow("among others") << "'', 'a.txt'" << QStringList{"a.txt = data"};
    }
    void anEntryWithoutANameIsRefused()
    {
        QFETCH(QString, names);
        QFETCH(QStringList, tree);
        QTemporaryDir dir;
        QVERIFY(run("python3", {"-c", QStringLiteral(R"(
import tarfile, io
t = tarfile.open('u.tar', 'w', format=tarfile.GNU_FORMAT)
for name in (%1,):
    i = tarfile.TarInfo(name)
    i.size = 4
    t.addfile(i, io.BytesIO(b'data'))
t.close()
)").arg(names)},
                    dir.path()));
        const QString said = "Entry 1 of the archive - " + qbText("QBArcErrUnnamedEntry");
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(dir.filePath("u.tar"));
            QVERIFY2(fs.OpenWarning().contains(said), qPrintable(fs.OpenWarning()));
        }
        bool ok = true;
        const QString log = extract(dir.filePath("u.tar"), dir.filePath("out"), &ok);
        QVERIFY(!ok);
        QVERIFY2(log.contains(said), qPrintable(log));
        QCOMPARE(treeOf(dir.filePath("out")), tree);
    }

    // What the engine reads wrong is read right, or named when the archive opens and refused
    // when it is extracted, before anything of it is written: GNU tar's sparse files come out
    // whole and with their holes in every form (the engine gives the pax forms as their stored
    // parts), long Rock Ridge names the engine cuts to one are told.
    void whatTheEngineReadsWrongIsTold_data()
    {
        QTest::addColumn<QString>("make"); // in a folder holding t/ok.txt and the sparse t/sp
        QTest::addColumn<int>("told");
        const QString tar = "tar -S -C t -cf a.x sp ok.txt --format=posix --sparse-version=";
        QTest::newRow("sparse, pax 0.0") << tar + "0.0" << 0;
        QTest::newRow("sparse, pax 0.1") << tar + "0.1" << 0;
        QTest::newRow("sparse, pax 1.0") << tar + "1.0" << 0;
        QTest::newRow("sparse, old GNU") << "tar -S -C t -cf a.x sp ok.txt --format=gnu" << 0;
        const QString n(150, u'n');
        QTest::newRow("iso, long names cut to one")
            << "rm t/sp && echo 1 > t/" + n + "_one && echo 2 > t/" + n + "_two && "
               "xorriso -as mkisofs -quiet -R -o a.x t 2>/dev/null"
            << 2;
    }
    void whatTheEngineReadsWrongIsTold()
    {
        QFETCH(QString, make);
        QFETCH(int, told);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/ok.txt"), "ok");
        QVERIFY(sh("truncate -s 3M t/sp && printf head | dd of=t/sp conv=notrunc status=none && "
                   "printf tail | dd of=t/sp bs=1 seek=2000000 conv=notrunc status=none && " + make,
                   dir.path()));
        const QString arc = dir.filePath("a.x");
        const QString why = qbText("QBArcErrCutName");
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            QCOMPARE(fs.OpenWarning().count(why), told);
            if (told == 0)
                QCOMPARE(recordPaths(fs), (QStringList{"ok.txt", "sp"}));
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QCOMPARE(ok, told == 0);
        QCOMPARE(log.count(why), told);
        QCOMPARE(readFile(dir.filePath("out/ok.txt")), QByteArray("ok"));
        if (told == 0) {
            QVERIFY(readFile(dir.filePath("out/sp")) == readFile(dir.filePath("t/sp")));
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(dir.filePath("out/sp")).constData(), &st), 0);
            // (The old form's holes are the engine's to keep.)
            QVERIFY2(!make.contains("posix") || st.st_blocks * 512 < 1024 * 1024, "the holes were written");
            QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     (QStringList{"ok.txt", "sp"}));
        } else
            QCOMPARE(treeOf(dir.filePath("out")), QStringList{"ok.txt = ok"});
    }

    // GNU tar's sparse files in the forms bsdtar reads, with many holes (the old GNU map goes on in
    // extension headers, a 1.0 map in the data beyond its first block) and after pax comment
    // records: listed at their real size, extracted whole, their holes kept, as bsdtar writes them.
    void sparseFormsComeOutWhole_data()
    {
        QTest::addColumn<QString>("form"); // tar's options
        QTest::addColumn<bool>("comments");
        const QString pax = "--format=posix --sparse-version=";
        for (const QString version : {"0.0", "0.1", "1.0"}) {
            QTest::addRow("pax %s", qPrintable(version)) << pax + version << false;
            QTest::addRow("pax %s after comments", qPrintable(version)) << pax + version << true;
        }
        QTest::newRow("old GNU") << "--format=gnu" << false;
    }
    void sparseFormsComeOutWhole()
    {
        QFETCH(QString, form);
        QFETCH(bool, comments);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/ok.txt"), "ok");
        constexpr qint64 Size = 3 << 20;
        QVERIFY(sh("truncate -s 3M t/sp && for i in $(seq 0 39); do printf chunk$i | "
                   "dd of=t/sp bs=1 seek=$((i * 70000 + 5)) conv=notrunc status=none; done && "
                   "tar -S -C t -cf a.tar sp ok.txt " + form,
                   dir.path()));
        const QString arc = dir.filePath("a.tar");
        if (comments)
            writeFile(arc, withPaxComments(readFile(arc)));
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            QCOMPARE(fs.OpenWarning(), QString());
            QCOMPARE(recordPaths(fs), (QStringList{"ok.txt", "sp"}));
            for (const TFSItem *r : fs.records())
                if (r->DisplayName == "sp")
                    QCOMPARE(r->UnpackedSize(), Size);
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QVERIFY(readFile(dir.filePath("out/sp")) == readFile(dir.filePath("t/sp")));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("out/sp")).constData(), &st), 0);
        QVERIFY2(st.st_blocks * 512 < 1024 * 1024, "the holes were written");
        QVERIFY(sh("mkdir ref && bsdtar -xf a.tar -C ref", dir.path()));
        QCOMPARE(treeOf(dir.filePath("out")), treeOf(dir.filePath("ref")));
    }

    // A sparse file whose map does not fit its data is named, and nothing of it is written.
    void aDamagedSparseMapIsNamed()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/ok.txt"), "ok");
        QVERIFY(sh("truncate -s 3M t/sp && printf head | dd of=t/sp conv=notrunc status=none && "
                   "tar -S -C t -cf a.tar sp ok.txt --format=posix --sparse-version=1.0 && "
                   "python3 -c \"d = open('a.tar', 'rb').read(); "
                   "open('a.tar', 'wb').write(d.replace(b'\\n0\\n4096\\n', b'\\n0\\n9096\\n', 1))\"",
                   dir.path()));
        bool ok = true;
        const QString log = extract(dir.filePath("a.tar"), dir.filePath("out"), &ok);
        QVERIFY(!ok);
        QVERIFY2(log.contains("sp - " + qbText("QBArcErrSparseMap")), qPrintable(log));
        QCOMPARE(treeOf(dir.filePath("out")), QStringList{"ok.txt = ok"});
    }

    // A file an ISO keeps compressed with zisofs (its Rock Ridge entry says so) is listed at its
    // size and comes out as it was, not as its compressed data; a plain file that holds such data
    // is listed and written as stored, in an image of a Joliet tree too. bsdtar writes the same tree.
    void zisofsFilesComeOutWhole()
    {
        QTemporaryDir dir;
        // looks.z: 3,800 bytes made zisofs data by hand (header, table of one block, the block).
        QVERIFY(sh("mkdir t && seq 1 30000 > t/big.txt && printf small > t/small.txt && python3 -c \""
                   "import zlib, struct; d = (b'zisofs ' * 543)[:3800]; b = zlib.compress(d); "
                   "h = b'\\x37\\xe4\\x53\\x96\\xc9\\xdb\\xd6\\x07' + struct.pack('<IBBxx', len(d), 4, 15); "
                   "open('t/looks.z', 'wb').write(h + struct.pack('<II', 24, 24 + len(b)) + b)\" && "
                   "xorriso -outdev z.iso -joliet on -map t / -set_filter --zisofs /big.txt -- -commit 2>/dev/null && "
                   "xorriso -as mkisofs -quiet -R -J -o plain.iso t",
                   dir.path()));
        QVERIFY(QFileInfo(dir.filePath("t/looks.z")).size() < 200);
        for (const QString iso : {"z.iso", "plain.iso"}) {
            {
                TArcSevenZipNonWinFS fs;
                fs.OpenNonWinFS(dir.filePath(iso));
                for (const TFSItem *r : fs.records())
                    QCOMPARE(r->UnpackedSize(), QFileInfo(dir.filePath("t/" + r->DisplayName)).size());
            }
            const QString out = dir.filePath(iso + ".out");
            bool ok = false;
            const QString log = extract(dir.filePath(iso), out, &ok);
            QVERIFY2(ok, qPrintable(log));
            QVERIFY(readFile(out + "/big.txt") == readFile(dir.filePath("t/big.txt")));
            QCOMPARE(readFile(out + "/small.txt"), QByteArray("small"));
            QVERIFY(readFile(out + "/looks.z") == readFile(dir.filePath("t/looks.z")));
            QVERIFY(sh("mkdir ref && bsdtar -xf " + iso + " -C ref", dir.path()));
            QCOMPARE(treeOf(out), treeOf(dir.filePath("ref")));
            QVERIFY(QDir(dir.filePath("ref")).removeRecursively());
        }
    }

    // A zip name is read as the format lays down: its UTF-8 mark, else its Unicode Path field
    // (0x7075) where the field's CRC is that of the stored name, else by the system that made it
    // (Unix: its bytes; Windows: code page 437). A name that code page 437 makes hold a "\" (the
    // bytes of another code page) is named when the archive opens. bsdtar writes the same names.
    void zipNamesFollowTheirFields_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<quint16>("madeBy");
        QTest::addColumn<QByteArray>("field"); // the Unicode Path field's name
        QTest::addColumn<bool>("crcMatches");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("told");
        const QByteArray utf8 = "File 4 - \xC3\xA5.txt";
        const quint16 windowsHost = 0x0014, unixHost = 0x0314;
        QTest::newRow("Windows, a Unicode Path field")
            << utf8 << windowsHost << utf8 << true << QString::fromUtf8(utf8) << false;
        QTest::newRow("Windows, a field for other bytes")
            << utf8 << windowsHost << utf8 << false << QString::fromUtf8("File 4 - \u251C\u00D1.txt") << false;
        // Windows writes "?" for what its code page lacks; the field keeps it.
        QTest::newRow("Windows, a field for a code page 437 name")
            << QByteArray("Gr\x81\xE1" "e ?.txt") << windowsHost << QString::fromUtf8("Grüße ✓.txt").toUtf8() << true
            << QString::fromUtf8("Grüße ✓.txt") << false;
        QTest::newRow("Windows, that field for other bytes")
            << QByteArray("Gr\x81\xE1" "e ?.txt") << windowsHost << QString::fromUtf8("Grüße ✓.txt").toUtf8() << false
            << QString::fromUtf8("Grüße ?.txt") << false;
        QTest::newRow("Unix, UTF-8 without the mark") << utf8 << unixHost << QByteArray() << false
                                                      << QString::fromUtf8(utf8) << false;
        // "表だよ/漢字.txt" in code page 932: 0x5C is the second byte of "表".
        QTest::newRow("Windows, code page 932")
            << QByteArray("\x95\x5C\x82\xBE\x82\xE6/\x8A\xBF\x8E\x9A.txt") << windowsHost << QByteArray() << false
            << QString::fromUtf8("\u00F2\\\u00E9\u255B\u00E9\u00B5/\u00E8\u2510\u00C4\u00DC.txt") << true;
    }
    void zipNamesFollowTheirFields()
    {
        QFETCH(QByteArray, stored);
        QFETCH(quint16, madeBy);
        QFETCH(QByteArray, field);
        QFETCH(bool, crcMatches);
        QFETCH(QString, shown);
        QFETCH(bool, told);
        QTemporaryDir dir;
        const QString arc = dir.filePath("n.zip");
        const QByteArray body = '\x01' + le32(crcOf(stored) ^ (crcMatches ? 0 : 1)) + field;
        const QByteArray extra = field.isEmpty() ? QByteArray() : le16(0x7075) + le16(quint16(body.size())) + body;
        writeFile(arc, zipOfOne(stored, 0, "data", "data", madeBy, 0x20, extra));
        const QString said = qbText("QBArcWarnNotFileNames").replace("%s", "1") + "\r\n" + shown;
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            QCOMPARE(recordPaths(fs).last(), shown);
            QCOMPARE(fs.OpenWarning().contains(said), told);
            if (!told)
                QCOMPARE(fs.OpenWarning(), QString());
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok, qPrintable(log));
        QCOMPARE(readFile(dir.filePath("out/") + shown), QByteArray("data"));
        // (bsdtar reads a name without the mark or a field as the locale's: this one's is UTF-8.)
        if (crcMatches || madeBy == 0x0314) {
            QVERIFY(sh("mkdir ref && LC_ALL=C.UTF-8 bsdtar -xf n.zip -C ref", dir.path()));
            QCOMPARE(treeOf(dir.filePath("out")), treeOf(dir.filePath("ref")));
        }
    }

    // The Unicode Path field names its entry whatever the stored bytes are, each entry its own
    // (Windows stores "?" for what its code page lacks: many names are stored alike). Entries
    // that still come out under one name are both told, neither written over the other.
    void unicodePathFieldsNameEveryEntry_data()
    {
        QTest::addColumn<QList<QByteArray>>("stored");
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::addColumn<bool>("crcMatches");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("told"); // the log's line, empty when the extraction is whole
        const QList<QByteArray> twoFiles{"?????.txt", "?????.txt"};
        const QList<QByteArray> twoNames{QString::fromUtf8("Отчёт.txt").toUtf8(), QString::fromUtf8("Отдел.txt").toUtf8()};
        QTest::newRow("two files stored alike")
            << twoFiles << twoNames << true
            << QStringList{"Отдел.txt = twenty-seven bytes of text.", "Отчёт.txt = fourteen bytes"} << QString();
        QTest::newRow("a folder and its file")
            << QList<QByteArray>{"?????" "/", "?????" "/a.txt"}
            << QList<QByteArray>{QString::fromUtf8("Папка/").toUtf8(), QString::fromUtf8("Папка/a.txt").toUtf8()}
            << true << QStringList{"Папка/", "Папка/a.txt = fourteen bytes"} << QString();
        QTest::newRow("one name") << QList<QByteArray>{"Stra?e-?.txt"}
                                  << QList<QByteArray>{QString::fromUtf8("Straße-Ω.txt").toUtf8()} << true
                                  << QStringList{"Straße-Ω.txt = fourteen bytes"} << QString();
        QTest::newRow("fields for other bytes")
            << twoFiles << twoNames << false << QStringList{"?????.txt = fourteen bytes"}
            << "?????.txt - " + qbText("QBArcErrSameNameWritten");
    }
    void unicodePathFieldsNameEveryEntry()
    {
        QFETCH(QList<QByteArray>, stored);
        QFETCH(QList<QByteArray>, fields);
        QFETCH(bool, crcMatches);
        QFETCH(QStringList, tree);
        QFETCH(QString, told);
        QTemporaryDir dir;
        const QString arc = dir.filePath("u.zip");
        QList<QByteArray> data{"fourteen bytes", "twenty-seven bytes of text."};
        if (stored.first().endsWith('/'))
            data.prepend({});
        writeFile(arc, zipWithUnicodePaths(stored, fields, data, crcMatches));
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QCOMPARE(treeOf(dir.filePath("out")), tree);
        QCOMPARE(ok, told.isEmpty());
        QCOMPARE(log, told);
        if (crcMatches) {
            QVERIFY(sh("mkdir ref && LC_ALL=C.UTF-8 bsdtar -xf u.zip -C ref", dir.path()));
            QCOMPARE(treeOf(dir.filePath("ref")), tree);
        }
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
    // image that also has Joliet names) is told when the pane opens the archive (a member left
    // out of a healthy archive as a note only) and at the end of an extraction that would have
    // held it; the extraction of what it reads stands, not complete where a member is left out.
    void whatTheEngineDropsIsTold_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("make"); // run in a folder holding the tree t/
        QTest::addColumn<QString>("told"); // the line of the log, empty when nothing is dropped
        QTest::addColumn<bool>("noted");   // told as a note, not as a warning
        QTest::addColumn<QStringList>("picked"); // a selection, which holds none of it
        const QString notRead = qbText(QStringLiteral("QBArcErrMemberNotRead"));
        const QString rockRidge = qbText(QStringLiteral("QBArcErrRockRidgeNotRead"));
        QTest::newRow("deb") << "p.deb"
                             << "mkdir -p t/DEBIAN && printf 'Package: p\\nVersion: 1\\nArchitecture: all\\n"
                                "Maintainer: m <m@example.org>\\nDescription: d\\n' > t/DEBIAN/control && "
                                "dpkg-deb -Zxz -b t p.deb >/dev/null"
                             << "debian-binary - " + notRead << true << QStringList{"data.tar.xz"};
        QTest::newRow("iso, Rock Ridge and Joliet") << "rj.iso"
                                                    << "xorriso -as mkisofs -quiet -R -J -o rj.iso t"
                                                    << " - " + rockRidge << false << QStringList{};
        QTest::newRow("iso, Rock Ridge only") << "r.iso"
                                              << "xorriso -as mkisofs -quiet -R -o r.iso t" << QString()
                                              << false << QStringList{};
    }
    void whatTheEngineDropsIsTold()
    {
        QFETCH(QString, archive);
        QFETCH(QString, make);
        QFETCH(QString, told);
        QFETCH(bool, noted);
        QFETCH(QStringList, picked);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/run.sh"), "#!/bin/sh\n");
        QVERIFY(sh("chmod 755 t/run.sh && ln -s run.sh t/link", dir.path()));
        QVERIFY(sh(make, dir.path()));
        const QString arc = dir.filePath(archive);
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            if (told.isEmpty() || noted)
                QCOMPARE(fs.OpenWarning(), QString());
            else
                QVERIFY2(fs.OpenWarning().contains(told), qPrintable(fs.OpenWarning()));
            QCOMPARE(fs.OpenNote().contains(told) && !told.isEmpty(), noted);
        }
        bool ok = false;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY2(ok != noted, qPrintable(log));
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

    // What an image's Joliet tree (the one the engine reads) lacks against its Rock Ridge tree is
    // named when it opens and at the end of the extraction: each file of a path too long for
    // Joliet (an item not done), each name Joliet cut to its 64 characters (a folder's cut to end
    // in a space among them), with the name it came out under.
    void whatJolietLacksIsNamed()
    {
        QTemporaryDir dir;
        const QString deep = QString(60, 'a') + u'/' + QString(60, 'b') + u'/' + QString(60, 'c') + "/deep.txt";
        const QString longFile = QString(80, 'L') + ".data", longFolder = QString(63, 'f') + " folder";
        writeFile(dir.filePath("t/") + deep, "deep");
        writeFile(dir.filePath("t/") + longFile, "long");
        writeFile(dir.filePath("t/") + longFolder + "/in.txt", "in");
        writeFile(dir.filePath("t/ok.txt"), "ok");
        QVERIFY(sh("xorriso -as mkisofs -quiet -R -J -o j.iso t", dir.path()));
        const QString arc = dir.filePath("j.iso");
        const QString notIn = " - " + qbText("QBArcErrNotInJoliet");
        const auto namedAs = [](const QString &name) { return " - " + qbText("QBArcErrJolietName").replace("%s", name); };
        {
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(arc);
            QVERIFY2(fs.OpenWarning().contains(deep + notIn), qPrintable(fs.OpenWarning()));
        }
        bool ok = true;
        const QString log = extract(arc, dir.filePath("out"), &ok);
        QVERIFY(!ok);
        const QStringList out = QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString cutFile = out.filter(QRegularExpression("^L+")).value(0);
        const QString cutFolder = out.filter(QRegularExpression("^f+")).value(0);
        QVERIFY2(cutFolder.endsWith(u' ') && cutFile.size() < longFile.size(), qPrintable(out.join('|')));
        QVERIFY2(log.contains(deep + notIn), qPrintable(log));
        QVERIFY2(log.contains(longFile + namedAs(cutFile)), qPrintable(log));
        QVERIFY2(log.contains(longFolder + namedAs(cutFolder)), qPrintable(log));
        QVERIFY2(!log.contains("ok.txt") && !log.contains("in.txt"), qPrintable(log));
        QCOMPARE(readFile(dir.filePath("out/") + cutFolder + "/in.txt"), QByteArray("in"));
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
