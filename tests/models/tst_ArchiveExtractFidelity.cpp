// SPDX-License-Identifier: GPL-3.0-or-later
// What the 7-Zip back-end writes when it extracts: links judged by what they resolve to, tar's
// links, hard links and modes restored, each compared with `7z x` of the same archive.
#include "tests/TestProcesses.h"
#include "models/uNonWinFS.h"
#include "common/QuillbarrowSetting.h"

#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qb;
using qbtest::answerOperationQuestionsAs;
using qbtest::runArchiveThread;
using qbtest::ScriptedUser;

namespace
{

bool run(const QString &program, const QStringList &args, const QString &cwd = {}, QByteArray *out = nullptr)
{
    return qbtest::runTool(program, args, cwd, out, qbtest::ToolOutput::WithErrors);
}

// An archive made by python3 from a list of entries "kind name [data]": f file, d folder, l symbolic
// link, h hard link (tar only), each optionally followed by "@mode" in octal ("f@4755 run.sh #!").
bool makeArchive(const QString &path, const QStringList &entries)
{
    QString list;
    for (const QString &e : entries) {
        const QStringList p = e.split(u' ');
        const QStringList kindMode = p[0].split(u'@');
        list += QStringLiteral("(%1,%2,%3,%4),")
                    .arg(u'\'' + kindMode[0] + u'\'', u'\'' + p.value(1) + u'\'',
                         u'\'' + p.mid(2).join(u' ') + u'\'', kindMode.value(1, QStringLiteral("0")).prepend("0o"));
    }
    const QString script = QStringLiteral(R"(
import sys, io, time, tarfile, zipfile
entries = [%1]
path = sys.argv[1]
if path.endswith('.zip'):
    z = zipfile.ZipFile(path, 'w')
    for kind, name, data, mode in entries:
        i = zipfile.ZipInfo(name + ('/' if kind == 'd' else ''), (2020, 1, 2, 3, 4, 6))
        i.create_system = 3
        t = {'f': 0o100000, 'd': 0o040000, 'l': 0o120000}[kind]
        i.external_attr = ((t | (mode or (0o755 if kind == 'd' else 0o777 if kind == 'l' else 0o644))) << 16) | (0x10 if kind == 'd' else 0)
        z.writestr(i, data)
    z.close()
else:
    t = tarfile.open(path, 'w', format=tarfile.GNU_FORMAT)
    for kind, name, data, mode in entries:
        i = tarfile.TarInfo(name)
        i.mtime = 1577934245
        i.mode = mode or (0o755 if kind == 'd' else 0o777 if kind == 'l' else 0o644)
        i.type = {'f': tarfile.REGTYPE, 'd': tarfile.DIRTYPE, 'l': tarfile.SYMTYPE, 'h': tarfile.LNKTYPE}[kind]
        if kind in 'lh':
            i.linkname = data
            t.addfile(i)
        else:
            b = data.encode()
            i.size = len(b)
            t.addfile(i, io.BytesIO(b))
    t.close()
)")
                               .arg(list);
    return run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
}

// What a tree holds, an entry a line: "path type details" with the permission bits, a link's
// target or a file's content hash; hard links share an inode tag.
QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
            continue;
        QString line = p.mid(root.size() + 1) + u' ';
        if (S_ISLNK(st.st_mode)) {
            line += QStringLiteral("l ");
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(p).constData(), target, sizeof target);
            line += QString::fromUtf8(target, n > 0 ? n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            line += QStringLiteral("d %1").arg(st.st_mode & 07777, 0, 8);
        } else {
            line += QStringLiteral("f %1 %2 links=%3")
                        .arg(st.st_mode & 07777, 0, 8)
                        .arg(QString::fromLatin1(QCryptographicHash::hash(qbtest::readFile(p),
                                                                          QCryptographicHash::Md5)
                                                     .toHex()
                                                     .left(8)))
                        .arg(st.st_nlink);
        }
        out << line;
    }
    out.sort();
    return out;
}

// The entries of a snapshot whose path is one of `names`, and the others.
QStringList without(const QStringList &lines, const QStringList &names)
{
    QStringList out;
    for (const QString &l : lines)
        if (!names.contains(l.section(u' ', 0, 0)))
            out << l;
    return out;
}

} // namespace

class tst_ArchiveExtractFidelity : public QObject
{
    Q_OBJECT

    ScriptedUser m_answers;

    // Ours into `dest`; the log of the error question (empty when it succeeded).
    QString extract(const QString &arc, const QString &dest, bool *ok = nullptr)
    {
        m_answers.asked.clear();
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        const bool done = fs.GetFiles({}, arc, dest, QString(), QString(), {}, false, false);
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

    // Links that lead out through other links are refused, whatever their order in the archive;
    // links that stay inside are made as `7z x` makes them.
    void linksAreJudgedByWhatTheyResolveTo_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("refused");
        // Links that climb with ".." and stay inside: made by us, refused by `7z x` all the same.
        QTest::addColumn<QStringList>("climbing");
        const QString deep = QStringLiteral("a/").repeated(20) + QStringLiteral("../").repeated(20) +
                             QStringLiteral("etc/passwd");
        const QStringList chain{"f ok.txt fine", "l a .", "l b a/../escaped", "l x/y ..", "l c " + deep};
        const QStringList refused{"a", "b", "x/y", "c"};
        for (const char *ext : {"zip", "tar"}) {
            QTest::addRow("chain %s", ext) << chain << refused << QStringList{};
            QTest::addRow("chain reversed %s", ext)
                << QStringList{"l b a/../escaped", "l c " + deep, "l x/y ..", "l a .", "f ok.txt fine"} << refused
                << QStringList{};
            // A link placed deep that leads up: a path through it climbs higher than its text says.
            QTest::addRow("climbing through a link %s", ext)
                << QStringList{"l e x/y/a/../../../escaped", "d z", "l x/y/a ../../z", "f z/in.txt in"}
                << QStringList{"e"} << QStringList{"x/y/a"};
            QTest::addRow("chains that stay inside %s", ext)
                << QStringList{"f lib.so.1.2 elf", "l lib.so lib.so.1", "l lib.so.1 lib.so.1.2", "l dangling nowhere/x",
                               "d sub", "l sub/up ../lib.so"}
                << QStringList{} << QStringList{"sub/up"};
        }
    }
    void linksAreJudgedByWhatTheyResolveTo()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, climbing);
        QTemporaryDir dir;
        const QString arc =
            dir.filePath(QString::fromLatin1(QTest::currentDataTag()).endsWith("zip") ? "a.zip" : "a.tar");
        QVERIFY(makeArchive(arc, entries));
        const QString ours = dir.filePath("sandbox/ours");
        const QString theirs = dir.filePath("sandbox/7z");
        QDir().mkpath(ours);
        bool ok = true;
        const QString log = extract(arc, ours, &ok);
        QCOMPARE(ok, refused.isEmpty());
        run("7z", {"x", "-y", "-o" + theirs, arc});
        for (const QString &name : refused) {
            QVERIFY2(log.contains(name + " - "), qPrintable(log));
            QVERIFY(!QFileInfo(ours + u'/' + name).isSymLink());
            QVERIFY(!QFileInfo(theirs + u'/' + name).isSymLink());
        }
        for (const QString &name : climbing) {
            QVERIFY(QFileInfo(ours + u'/' + name).isSymLink());
            QVERIFY(QFileInfo(ours + u'/' + name).canonicalFilePath().startsWith(QFileInfo(ours).canonicalFilePath()));
        }
        // `7z x` leaves an empty file where it refused a link; nothing else differs.
        QCOMPARE(without(snapshot(ours), climbing), without(snapshot(theirs), refused + climbing));
        QVERIFY(!QFileInfo::exists(dir.filePath("sandbox/escaped")));
        QVERIFY(!QFileInfo::exists(dir.filePath("escaped")));
    }

    // Links, hard links, permission bits and folders' modes come out as stored (never set-user-ID
    // or set-group-ID), as `7z x` makes them.
    void restoresLinksAndModes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        const QStringList common{"f@0755 run.sh #!/bin/sh", "f@4755 setuid.sh #!", "f@2755 setgid.sh #!",
                                 "d@0750 private", "f@0600 private/secret.txt s", "f@0644 plain.txt p",
                                 "l link.sh run.sh", "l private/up ../plain.txt"};
        QTest::newRow("tar") << "a.tar" << (common + QStringList{"h hard.sh run.sh", "h private/hard2 plain.txt"});
        QTest::newRow("zip") << "a.zip" << common;
    }
    void restoresLinksAndModes()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        QTemporaryDir dir;
        const QString arc = dir.filePath(name);
        QVERIFY(makeArchive(arc, entries));
        const QString ours = dir.filePath("ours"), theirs = dir.filePath("7z");
        QDir().mkpath(ours);
        bool ok = false;
        const QString log = extract(arc, ours, &ok);
        QVERIFY2(ok, qPrintable(log));
        run("7z", {"x", "-y", "-o" + theirs, arc}); // fails: it refuses the link that climbs
        QStringList expected = snapshot(theirs);
        // Set-user-ID and set-group-ID never come out of an archive.
        expected.replaceInStrings(QStringLiteral(" f 4755 "), QStringLiteral(" f 755 "));
        expected.replaceInStrings(QStringLiteral(" f 2755 "), QStringLiteral(" f 755 "));
        // `7z x` refuses links that climb with "..", even inside.
        QCOMPARE(without(snapshot(ours), {"private/up"}), without(expected, {"private/up"}));
        QCOMPARE(QFile::symLinkTarget(ours + "/private/up"), ours + "/plain.txt");
        // A folder's time as stored, set once its content is written.
        QCOMPARE(QFileInfo(ours + "/private").lastModified(), QFileInfo(theirs + "/private").lastModified());
        QCOMPARE(QFileInfo(ours + "/private").lastModified().toSecsSinceEpoch() / 100, 1577934245 / 100);
    }

    // Names that are not UTF-8 come out as their bytes, as `7z x` writes them.
    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("tar") << "n.tar";
        QTest::newRow("zip") << "n.zip";
    }
    void namesKeepTheirBytes()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString arc = dir.filePath(name);
        QVERIFY(run("python3", {"-c", R"(
import sys, io, tarfile, zipfile
names = [b'caf\xe9.txt', b'\xff/x\xe9.txt']
if sys.argv[1].endswith('.zip'):
    # zipfile stores only UTF-8 names: placeholders, then the bytes put in their place.
    stand = {n: n.replace(b'\xe9', b'#').replace(b'\xff', b'~') for n in names}
    buf = io.BytesIO()
    z = zipfile.ZipFile(buf, 'w')
    for n in names:
        i = zipfile.ZipInfo(stand[n].decode())
        i.create_system = 3
        i.external_attr = 0o100644 << 16
        z.writestr(i, b'data')
    z.close()
    raw = buf.getvalue()
    for n in names:
        raw = raw.replace(stand[n], n)
    open(sys.argv[1], 'wb').write(raw)
else:
    t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT, encoding='utf-8', errors='surrogateescape')
    for n in names:
        i = tarfile.TarInfo(n.decode('utf-8', 'surrogateescape'))
        i.size = len(n)
        t.addfile(i, io.BytesIO(n))
    t.close()
)", arc}));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        const QString shown = fileNameFromBytes(QByteArray("caf\xe9.txt"));
        QVERIFY(fs.recordOf(shown));
        QVERIFY(hasEscapedBytes(shown));
        const QString ours = dir.filePath("ours"), theirs = dir.filePath("7z");
        QDir().mkpath(ours);
        bool ok = false;
        QVERIFY2(extract(arc, ours, &ok).isEmpty() && ok, "extracted");
        QVERIFY(run("7z", {"x", "-y", "-o" + theirs, arc}));
        QByteArray listing, expected;
        QVERIFY(run("sh", {"-c", "cd ours && find . | sort"}, dir.path(), &listing));
        QVERIFY(run("sh", {"-c", "cd 7z && find . | sort"}, dir.path(), &expected));
        QCOMPARE(listing, expected);
        QVERIFY(listing.contains("./caf\xe9.txt"));
    }

    // A new archive stores a name's bytes: `7z x` gives the same name back.
    void newArchivesStoreNameBytes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("7z") << int(at7z) << "c.7z";
        QTest::newRow("zip") << int(atZip) << "c.zip";
        QTest::newRow("tar") << int(atTar) << "c.tar";
    }
    void newArchivesStoreNameBytes()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QByteArray bytes = QFile::encodeName(dir.filePath("src")) + QByteArray("/n\xe9.txt");
        QDir().mkpath(dir.filePath("src"));
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0 && ::write(fd, "e", 1) == 1);
        ::close(fd);
        TCompressionInfo ci;
        ci.ArcFormat = TArchiveType(format);
        ci.OriginalItems = {fileNameFromBytes(bytes)};
        ci.DestMask = dir.filePath(name);
        QVERIFY(runArchiveThread(m_answers, opInsert, std::make_unique<TArcSevenZipNonWinFS>(), {}, {}, {}, ci));
        QVERIFY(run("7z", {"x", "-y", "-oout", name}, dir.path()));
        QByteArray listing;
        QVERIFY(run("sh", {"-c", "cd out && find . -type f"}, dir.path(), &listing));
        QCOMPARE(listing.trimmed(), QByteArray("./n\xe9.txt"));
    }

    // A damaged entry, a cut archive and a wrong password are each told as such, with the entry,
    // as `7z x` tells them; the other entries are still extracted.
    void errorsAreToldAsTheyAre_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("crc") << "crc" << "CRC failed\r\nb.txt";
        QTest::newRow("data") << "data" << "Data error\r\nb.txt";
        QTest::newRow("password zip") << "password zip" << "Wrong password\r\na.txt";
        QTest::newRow("password 7z") << "password 7z" << "Data error in an encrypted file: wrong password?";
        QTest::newRow("truncated") << "truncated" << "Data error\r\nb.txt";
    }
    void errorsAreToldAsTheyAre()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath("src/a.txt"), "alpha");
        qbtest::writeFile(dir.filePath("src/b.txt"), QByteArray(200000, 'b') + "end");
        const QString arc =
            dir.filePath(kind.endsWith("7z") ? "e.7z" : kind == "truncated" ? "e.tar" : "e.zip");
        QStringList args{"a", "-bd", arc, "a.txt", "b.txt"};
        if (kind.startsWith("password"))
            args << "-psecret" << (kind.endsWith("zip") ? "-mem=ZipCrypto" : "-mhe=off");
        if (kind == "crc")
            args << "-mx0";
        if (kind == "data")
            args << "-mx9";
        QVERIFY(run("7z", args, dir.filePath("src")));
        QByteArray data = qbtest::readFile(arc);
        if (kind == "crc") {
            const qsizetype at = data.indexOf(QByteArray(1000, 'b'));
            data[at + 500] = 'x'; // stored: the data reads, its CRC does not match
        } else if (kind == "data") {
            // Deflated: a damaged stream.
            const qsizetype at = data.indexOf("b.txt") + 5;
            for (int k = 20; k < 40; ++k)
                data[at + k] = char(0xFF);
        } else if (kind == "truncated") {
            data.truncate(data.size() * 2 / 3);
        }
        qbtest::writeFile(arc, data);
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &pw) {
            pw = "wrong";
            return true;
        };
        const QString out = dir.filePath("out");
        QDir().mkpath(out);
        bool ok = true;
        extract(arc, out, &ok);
        QVERIFY(!ok);
        QVERIFY(!m_answers.asked.isEmpty());
        // A wrong key gives the decoder noise: it mostly stops on bad data, but now and then (the
        // archive's salt is new at each run) the noise decodes and only the check sum tells.
        if (kind == "password 7z" && m_answers.asked.last().text.startsWith("CRC failed"))
            message = "CRC failed in an encrypted file: wrong password?";
        QCOMPARE(m_answers.asked.last().text.left(message.size()), message);
        QVERIFY(m_answers.asked.last().log.contains(" - " + message.section("\r\n", 0, 0)));
        QVERIFY(!QFileInfo::exists(out + "/b.txt"));
        if (kind == "crc" || kind == "data")
            QCOMPARE(qbtest::readFile(out + "/a.txt"), QByteArray("alpha"));
        QByteArray said;
        run("7z", {"x", "-y", "-pwrong", "-o" + dir.filePath("7z"), arc}, {}, &said);
        QVERIFY(said.contains("ERROR: ")); // and `7z x` fails on the same archive
    }

    // One damaged archive of several extracted together is told, and the next ones still run.
    void aBatchGoesOnPastADamagedArchive()
    {
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath("src/one.txt"), QByteArray(5000, '1'));
        qbtest::writeFile(dir.filePath("src/two.txt"), QByteArray(5000, '2'));
        qbtest::writeFile(dir.filePath("src/three.txt"), QByteArray(5000, '3'));
        for (const char *n : {"one", "two", "three"})
            QVERIFY(run("7z", {"a", "-bd", "-tzip", "-mx0", dir.filePath(QString::fromLatin1(n) + ".zip"),
                               QString::fromLatin1(n) + ".txt"},
                        dir.filePath("src")));
        QByteArray two = qbtest::readFile(dir.filePath("two.zip"));
        two[two.indexOf(QByteArray(100, '2')) + 50] = 'x';
        qbtest::writeFile(dir.filePath("two.zip"), two);
        TTrdMultiArc thread(false);
        thread.setAnswerer(&m_answers);
        m_answers.asked.clear();
        thread.Operation = opExtract;
        thread.adstFullPath = dir.filePath("out");
        QDir().mkpath(dir.filePath("out"));
        for (const char *n : {"one", "two", "three"})
            thread.ArcsToUnPack << TArcToUnarc{dir.filePath(QString::fromLatin1(n) + ".zip"), {}, nwtARCQBX};
        thread.Execute();
        QVERIFY(thread.LastOperOnError);
        QCOMPARE(qbtest::readFile(dir.filePath("out/one.txt")), QByteArray(5000, '1'));
        QCOMPARE(qbtest::readFile(dir.filePath("out/three.txt")), QByteArray(5000, '3'));
        QVERIFY(!QFileInfo::exists(dir.filePath("out/two.txt")));
        QVERIFY(!m_answers.asked.isEmpty());
        QVERIFY(m_answers.asked.first().text.startsWith("CRC failed"));
        QVERIFY(m_answers.asked.first().log.contains("two.txt - CRC failed"));
    }

    // What the engine finds wrong with an archive it opens is told, as `7z x` tells it: the
    // pane's warning names it, an extraction ends with it in its message and its log. A tail
    // of bytes after the end is a warning: everything is extracted and the user is told.
    void damagedArchivesAreTold_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");     // what the pane's warning and the log say of the archive
        QTest::addColumn<bool>("extracts");    // the operation stands
        QTest::addColumn<QStringList>("files"); // what comes out
        QTest::newRow("zip cut before its central directory")
            << "cut at directory" << "Unexpected end of archive" << false << QStringList{"a.txt", "b.bin", "link"};
        QTest::newRow("zip cut inside a member")
            << "cut in member" << "Unexpected end of archive" << false << QStringList{"a.txt"};
        QTest::newRow("zip with data after its end")
            << "tail" << "There are data after the end of archive" << true << QStringList{"a.txt", "b.bin", "link"};
        QTest::newRow("sound zip") << "none" << "" << true << QStringList{"a.txt", "b.bin", "link"};
    }
    void damagedArchivesAreTold()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        QFETCH(bool, extracts);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath("src/a.txt"), "alpha");
        QByteArray noise(40000, Qt::Uninitialized);
        for (int k = 0; k < noise.size(); ++k)
            noise[k] = char((k * 7919) % 251);
        qbtest::writeFile(dir.filePath("src/b.bin"), noise);
        QVERIFY(QFile::link("a.txt", dir.filePath("src/link")));
        const QString arc = dir.filePath("d.zip");
        // Stored: a cut inside b.bin falls inside its data.
        QVERIFY(run("7z", {"a", "-bd", "-tzip", "-mx0", arc, "a.txt", "b.bin", "link"}, dir.filePath("src")));
        QByteArray data = qbtest::readFile(arc);
        const qsizetype directory = data.indexOf("PK\x01\x02");
        QVERIFY(directory > 0);
        if (damage == "cut at directory")
            data.truncate(directory);
        else if (damage == "cut in member")
            data.truncate(data.indexOf("b.bin") + 5000);
        else if (damage == "tail")
            data += "appended bytes that are no archive";
        qbtest::writeFile(arc, data);

        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QCOMPARE(fs.OpenWarning().contains(said), true);
        QCOMPARE(fs.OpenWarning().isEmpty(), said.isEmpty());
        if (!said.isEmpty())
            QVERIFY2(fs.OpenWarning().contains(arc), qPrintable(fs.OpenWarning()));

        const QString out = dir.filePath("out");
        QDir().mkpath(out);
        bool ok = !extracts;
        const QString log = extract(arc, out, &ok);
        QCOMPARE(ok, extracts);
        QStringList made = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        made.sort();
        QCOMPARE(made, files);
        QCOMPARE(qbtest::readFile(out + "/a.txt"), QByteArray("alpha"));
        if (said.isEmpty()) {
            QVERIFY(m_answers.asked.isEmpty());
        } else {
            QVERIFY2(log.contains(arc + " - " + said), qPrintable(log));
            const QString end = m_answers.asked.last().text;
            QVERIFY2(extracts ? end.startsWith("Everything was extracted") : end.contains("The archive is damaged"),
                     qPrintable(end));
            QVERIFY(!end.contains("completed successfully"));
        }
        // `7z x` says the same of the archive.
        QByteArray theirs;
        run("7z", {"x", "-y", "-o" + dir.filePath("7z"), arc}, {}, &theirs);
        QCOMPARE(theirs.contains(said.toUtf8()), true);
    }

    // Entries the pane cannot show (a name that climbs, one below a file or a link, device nodes
    // and FIFOs) are left out of the listing, named in the pane's warning, and each skipped with
    // a line in the log and counted in the end message; none is made as an empty file.
    void entriesWithoutAPlaceAreToldAndSkipped()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("s.tar");
        QVERIFY(run("python3", {"-c", R"(
import sys, io, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT)
def add(name, kind=tarfile.REGTYPE, data=b'', link=''):
    i = tarfile.TarInfo(name)
    i.type = kind
    i.mode = 0o644
    i.linkname = link
    i.devmajor, i.devminor = 1, 3
    i.size = len(data) if kind == tarfile.REGTYPE else 0
    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
add('ok.txt', data=b'ok')
add('pipe', tarfile.FIFOTYPE)
add('null', tarfile.CHRTYPE)
add('disk', tarfile.BLKTYPE)
add('../climbs.txt', data=b'out')
add('plain', data=b'file')
add('plain/below.txt', data=b'below a file')
add('lnk', tarfile.SYMTYPE, link='ok.txt')
add('lnk/through.txt', data=b'below a link')
add('sub/kept.txt', data=b'kept')
t.close()
)", arc}));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QStringList listed;
        for (const TFSItem *r : fs.records())
            listed << r->FullPath();
        listed.sort();
        QCOMPARE(listed, (QStringList{"lnk", "ok.txt", "plain", "sub", "sub/kept.txt"}));
        const QString warning = fs.OpenWarning();
        QVERIFY2(warning.contains("cannot be shown here and are not extracted: 6"), qPrintable(warning));
        for (const char *name : {"pipe - ", "null - ", "disk - ", "../climbs.txt - ", "plain/below.txt - ",
                                 "lnk/through.txt - "})
            QVERIFY2(warning.contains(QLatin1String(name)), qPrintable(warning));
        QVERIFY2(warning.startsWith("Entries that cannot be shown"), qPrintable(warning)); // tar's zero padding is sound

        const QString out = dir.filePath("box/out");
        QDir().mkpath(out);
        bool ok = true;
        const QString log = extract(arc, out, &ok);
        QVERIFY(!ok);
        QCOMPARE(m_answers.asked.last().text, QStringLiteral("Items not extracted: 6 (see the log)."));
        QVERIFY2(log.contains("pipe - Not extracted: a device, FIFO or socket entry"), qPrintable(log));
        QVERIFY(log.contains("null - Not extracted: a device"));
        QVERIFY(log.contains("disk - Not extracted: a device"));
        QVERIFY(log.contains("../climbs.txt - Not written: its path leads outside the destination"));
        QVERIFY(log.contains("plain/below.txt - Not extracted: a file or link"));
        QVERIFY(log.contains("lnk/through.txt - Not extracted: a file or link"));
        QCOMPARE(log.count("\r\n") + 1, 6);
        QStringList kinds;
        for (const QString &line : snapshot(out))
            kinds << line.section(u' ', 0, 1);
        QCOMPARE(kinds, (QStringList{"lnk l", "ok.txt f", "plain f", "sub d", "sub/kept.txt f"}));
        QVERIFY(!QFileInfo::exists(dir.filePath("box/climbs.txt")));

        // A selection tells of what has no place below it only.
        m_answers.asked.clear();
        TArcSevenZipNonWinFS picked;
        picked.OpenNonWinFS(arc);
        const QString again = dir.filePath("again");
        QDir().mkpath(again);
        QVERIFY(!picked.GetFiles({"plain", "ok.txt"}, arc, again, QString(), QString(), {}, false, false));
        QCOMPARE(m_answers.asked.last().log, QStringLiteral("plain/below.txt - ") +
                                                 qbText(QStringLiteral("QBArcErrBelowFile")));
        QCOMPARE(qbtest::readFile(again + "/plain"), QByteArray("file"));
    }

    // A selection brings its folders out as a whole extraction does: their stored modes and
    // times, set once their content is written.
    void selectionKeepsFolderModesAndTimes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("zip") << "s.zip";
        QTest::newRow("tar") << "s.tar";
    }
    void selectionKeepsFolderModesAndTimes()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString arc = dir.filePath(name);
        QVERIFY(makeArchive(arc, {"d@0700 private", "d@0750 private/deep", "f@0600 private/deep/secret.txt s",
                                  "d@0755 other", "f other/o.txt o", "f top.txt t"}));
        const QString whole = dir.filePath("whole"), picked = dir.filePath("picked");
        QDir().mkpath(whole);
        QDir().mkpath(picked);
        bool ok = false;
        QVERIFY2(extract(arc, whole, &ok).isEmpty() && ok, "extracted whole");
        m_answers.asked.clear();
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.GetFiles({"private", "top.txt"}, arc, picked, QString(), QString(), {}, false, false));
        QVERIFY(m_answers.asked.isEmpty());
        QCOMPARE(QDir(picked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"private", "top.txt"}));
        for (const char *folder : {"private", "private/deep"}) {
            struct stat ours, all;
            QCOMPARE(::stat(QFile::encodeName(picked + u'/' + folder).constData(), &ours), 0);
            QCOMPARE(::stat(QFile::encodeName(whole + u'/' + folder).constData(), &all), 0);
            QCOMPARE(ours.st_mode & 07777, all.st_mode & 07777);
            QCOMPARE(ours.st_mtim.tv_sec, all.st_mtim.tv_sec);
            // Stored in 2020: neither today's time nor the folder mode a new folder gets.
            QVERIFY(qAbs(qint64(ours.st_mtim.tv_sec) - 1577934245) < 2 * 86400);
        }
        struct stat priv;
        QCOMPARE(::stat(QFile::encodeName(picked + "/private").constData(), &priv), 0);
        QCOMPARE(priv.st_mode & 0777, 0700u);
    }

    // A sparse member of a tar (tar -S) comes out with its holes: the blocks its data takes,
    // every byte where it was.
    void sparseMembersKeepTheirHoles()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src/disk.img");
        QDir().mkpath(dir.filePath("src"));
        const qint64 size = qint64(1) << 30;
        const QByteArray head(200 * 1024, 'h'), tail(70000, 't');
        {
            QFile f(src);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
            QVERIFY(f.write(head) == head.size());
            QVERIFY(f.seek(size - tail.size()));
            QVERIFY(f.write(tail) == tail.size());
        }
        const QString arc = dir.filePath("s.tar");
        QVERIFY(run("tar", {"-cSf", arc, "disk.img"}, dir.filePath("src")));
        const QString out = dir.filePath("out");
        QDir().mkpath(out);
        bool ok = false;
        QVERIFY2(extract(arc, out, &ok).isEmpty() && ok, "extracted");
        struct stat a, b;
        QCOMPARE(::stat(QFile::encodeName(src).constData(), &a), 0);
        QCOMPARE(::stat(QFile::encodeName(out + "/disk.img").constData(), &b), 0);
        QCOMPARE(qint64(b.st_size), size);
        QVERIFY2(qAbs(qint64(b.st_blocks) * 512 - qint64(a.st_blocks) * 512) <= (1 << 20),
                 qPrintable(QString::number(qint64(b.st_blocks) * 512)));
        QFile f(out + "/disk.img");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(head.size() + 4096), head + QByteArray(4096, '\0'));
        QVERIFY(f.seek(size / 2));
        QCOMPARE(f.read(4096), QByteArray(4096, '\0'));
        QVERIFY(f.seek(size - tail.size() - 4096));
        QCOMPARE(f.read(tail.size() + 4096), QByteArray(4096, '\0') + tail);
    }

    // A member that no format marks as sparse (a zip's) leaves its blocks of zeros out all the
    // same: a large file of zeros takes no room, and every byte is where it was.
    void zeroBlocksOfAnyMemberTakeNoRoom()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("z.zip");
        const qint64 size = qint64(64) << 20;
        QVERIFY(run("python3", {"-c", R"(
import sys, zipfile
size = int(sys.argv[2])
head, tail = b'h' * 5000, b't' * 70001
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
with z.open('zeros.img', 'w') as f:
    f.write(head)
    block = bytes(1 << 20)
    left = size - len(head) - len(tail)
    while left > 0:
        f.write(block[:min(left, len(block))])
        left -= len(block)
    f.write(tail)
z.close()
)", arc, QString::number(size)}));
        const QString out = dir.filePath("out");
        QDir().mkpath(out);
        bool ok = false;
        QVERIFY2(extract(arc, out, &ok).isEmpty() && ok, "extracted");
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(out + "/zeros.img").constData(), &st), 0);
        QCOMPARE(qint64(st.st_size), size);
        QVERIFY2(qint64(st.st_blocks) * 512 < (1 << 20), qPrintable(QString::number(qint64(st.st_blocks) * 512)));
        QFile f(out + "/zeros.img");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(5000 + 8192), QByteArray(5000, 'h') + QByteArray(8192, '\0'));
        QVERIFY(f.seek(size / 2 + 123));
        QCOMPARE(f.read(1 << 20), QByteArray(1 << 20, '\0'));
        QVERIFY(f.seek(size - 70001 - 8192));
        QCOMPARE(f.read(70001 + 8192), QByteArray(8192, '\0') + QByteArray(70001, 't'));
        QVERIFY(f.atEnd());
    }

    // Zip names without the UTF-8 mark read as the format says: code page 437 from a system
    // other than Unix, or the system's locale where the user chose it; names that are no text
    // there keep their bytes and are told.
    void zipNamesWithoutUtf8MarkAreDecoded_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<bool>("inLocale");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("told");
        const QString dos = QString::fromUtf8("Donn\u00e9es/R\u00e9sum\u00e9.txt");
        QTest::newRow("made on Windows (FAT)") << 0 << false << dos << false;
        QTest::newRow("made on Windows (NTFS)") << 11 << false << dos << false;
        // No locale of this machine reads 0x82 as text (neither UTF-8 nor ASCII).
        QTest::newRow("read in the locale") << 0 << true << fileNameFromBytes("Donn\x82" "es/R\x82sum\x82.txt") << true;
        QTest::newRow("made on Unix: its bytes") << 3 << false << fileNameFromBytes("Donn\x82" "es/R\x82sum\x82.txt") << true;
    }
    void zipNamesWithoutUtf8MarkAreDecoded()
    {
        QFETCH(int, host);
        QFETCH(bool, inLocale);
        QFETCH(QString, shown);
        QFETCH(bool, told);
        ZipNamesInSystemLocale = inLocale;
        const auto restore = qScopeGuard([] { ZipNamesInSystemLocale = false; });
        QTemporaryDir dir;
        const QString arc = dir.filePath("w.zip");
        QVERIFY(run("python3", {"-c", R"(
import sys, io, zipfile
# zipfile marks every name that is not ASCII as UTF-8: a placeholder, then the bytes in its place.
buf = io.BytesIO()
z = zipfile.ZipFile(buf, 'w')
for name in ['Donn#es/', 'Donn#es/R#sum#.txt', 'plain.txt']:
    i = zipfile.ZipInfo(name)
    i.create_system = int(sys.argv[2])
    z.writestr(i, b'' if name.endswith('/') else b'data')
z.close()
open(sys.argv[1], 'wb').write(buf.getvalue().replace(b'#', b'\x82'))
)", arc, QString::number(host)}));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY2(fs.recordOf(shown), qPrintable(qbtest::recordPaths(fs).join(u',')));
        const QString warning = qbText(QStringLiteral("QBArcWarnUndecodedNames")).replace(QStringLiteral("%s"), "2");
        QCOMPARE(fs.OpenWarning().contains(warning), told);
        const QString out = dir.filePath("out");
        QDir().mkpath(out);
        bool ok = false;
        QVERIFY2(extract(arc, out, &ok).isEmpty() && ok, "extracted");
        const QMap<QByteArray, QByteArray> written = qbtest::rawTree(QFile::encodeName(out));
        QCOMPARE(written.value(fileNameToBytes(shown)), QByteArray("data"));
        QCOMPARE(written.value("plain.txt"), QByteArray("data"));
    }

    // An extraction killed while it writes an entry leaves nothing under a name where the file
    // system has unnamed files; where it has not, its hidden part file goes at the next operation
    // into that folder, unless another writer still holds it or it was written a moment ago.
    void killedExtractionLeavesNoPart_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed files") << true;
        QTest::newRow("hidden part files") << false;
    }
    void killedExtractionLeavesNoPart()
    {
        QFETCH(bool, unnamed);
        contained::ContainedFolder::setUnnamedFilesAllowed(unnamed);
        const auto restore = qScopeGuard([] { contained::ContainedFolder::setUnnamedFilesAllowed(true); });
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath("src/a.txt"), "alpha");
        qbtest::writeFile(dir.filePath("src/big.bin"), QByteArray(3 << 20, 'z'));
        const QString arc = dir.filePath("k.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", arc, "a.txt"}, dir.filePath("src")));
        // The engine asks the password of big.bin once its part file is made: the kill comes then.
        QVERIFY(run("7z", {"a", "-bd", "-tzip", "-psecret", "-mem=ZipCrypto", arc, "big.bin"}, dir.filePath("src")));
        const QString out = dir.filePath("out");
        QDir().mkpath(out);
        const pid_t child = ::fork();
        if (child == 0) {
            TTrdNonFS::passwordPrompt() = [](const QString &, QString &) {
                ::raise(SIGKILL);
                return false;
            };
            TTrdNonFS thread(false);
            thread.setAnswerer(&m_answers);
            thread.adstFullPath = out;
            thread.NonWinFSObject = std::make_unique<TArcSevenZipNonWinFS>();
            thread.NonWinFSObject->OpenNonWinFS(arc);
            thread.Execute();
            ::_exit(3);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QStringList left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (unnamed) {
            QCOMPARE(left, QStringList{"a.txt"});
            return;
        }
        QCOMPARE(left.size(), 2);
        const QString part = left.filter(".big.bin.qbpart-").value(0);
        QVERIFY2(!part.isEmpty(), qPrintable(left.join(u' ')));
        // The next extraction into that folder, with others of the same naming there: one a
        // writer holds, one written a moment ago, one not of ours.
        qbtest::writeFile(dir.filePath("src2/c.txt"), "gamma");
        const QString next = dir.filePath("n.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", next, "c.txt"}, dir.filePath("src2")));
        qbtest::writeFile(out + "/.held.qbpart-1a2b", "held");
        qbtest::writeFile(out + "/.other.qbpart-xyz", "not a part");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString &name : {part, QStringLiteral(".held.qbpart-1a2b"), QStringLiteral(".other.qbpart-xyz")}) {
            QFile f(out + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(before, QFileDevice::FileModificationTime));
        }
        const int held = ::open(QFile::encodeName(out + "/.held.qbpart-1a2b").constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        const auto unlock = qScopeGuard([held] { ::close(held); });
        qbtest::writeFile(out + "/.fresh.qbpart-3c4d", "fresh");
        bool ok = false;
        QVERIFY2(extract(next, out, &ok).isEmpty() && ok, "extracted");
        left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{".fresh.qbpart-3c4d", ".held.qbpart-1a2b", ".other.qbpart-xyz", "a.txt", "c.txt"}));
    }
};

QTEST_MAIN(tst_ArchiveExtractFidelity)
#include "tst_ArchiveExtractFidelity.moc"
