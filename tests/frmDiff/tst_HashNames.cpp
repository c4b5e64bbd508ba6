// SPDX-License-Identifier: GPL-3.0-or-later
// Names are bytes in what the hash tool reads and writes: checksum files the standard checkers
// accept, and the list of paths the file manager hands to the tool, for names that are not
// UTF-8 or hold line breaks and backslashes.
#include "ScriptedMessageBoxes.h"
#include "app/MainToolLaunch.h"
#include "frmDiff/HashOutputs.h"
#include "frmDiff/uFormHashes.h"
#include "platform/FileName.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"

#include <QDir>
#include <QCheckBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

namespace {

struct OddName {
    const char *tag;
    QByteArray bytes;
};

const OddName oddNames[] = {
    {"a byte that is not UTF-8", QByteArray("lat\xe9n.bin")},
    {"a line feed", QByteArray("new\nline.txt")},
    {"a carriage return", QByteArray("cr\rname.txt")},
    {"a carriage return at the end", QByteArray("endcr.txt\r")},
    {"a carriage return first", QByteArray("\rstartcr.txt")},
    {"a line feed and a carriage return", QByteArray("lf\nand\rcr.txt")},
    {"a backslash", QByteArray("back\\slash.txt")},
    {"an escape's look", QByteArray("looks\\x41like.txt")},
};

// Makes the file `bytes` in `folder` and answers its path as the program holds it.
QString makeRaw(const QString &folder, const QByteArray &bytes, const QByteArray &content)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + bytes;
    if (!qbtest::writeRaw(path, content))
        return {};
    return fileNameFromBytes(path);
}

} // namespace

class tst_HashNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void checksumFilePassesTheChecker_data();
    void checksumFilePassesTheChecker();
    void sfvLeavesOutWhatItCannotHold();
    void listFromTheWindowKeepsEveryName();
    void unreadableLineIsReported();

private:
    QTemporaryDir m_dir;
};

void tst_HashNames::init()
{
    qputenv("XDG_RUNTIME_DIR", m_dir.filePath("run").toUtf8());
    QDir().mkpath(m_dir.filePath("run"));
}

void tst_HashNames::checksumFilePassesTheChecker_data()
{
    QTest::addColumn<QByteArray>("name");
    for (const OddName &n : oddNames)
        QTest::newRow(n.tag) << n.bytes;
}

namespace {
// Runs `program` with `arguments` in `folder`: its exit code, with what it printed in `out`.
int runChecker(const QString &folder, const QString &program, const QStringList &arguments, QByteArray &out)
{
    QProcess check;
    check.setWorkingDirectory(folder);
    check.start(program, arguments);
    if (!check.waitForFinished(20000))
        return -1;
    out = check.readAllStandardOutput() + check.readAllStandardError();
    return check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1;
}
} // namespace

// The MD5 and SHA-256 files pass md5sum -c and sha256sum -c, and rhash --check for every name
// it can read at all (it takes a backslash for a folder separator, even in a name it is given on
// its command line, and reads no escaped carriage return); the SFV file passes rhash as well.
void tst_HashNames::checksumFilePassesTheChecker()
{
    QFETCH(QByteArray, name);
    const QString folder = m_dir.filePath(QString("sums-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString path = makeRaw(folder, name, "content\n");
    QVERIFY(!path.isEmpty());
    THashSelection selection{};
    for (THashAlgo algo : {THashAlgo::CRC32, THashAlgo::MD5, THashAlgo::SHA256})
        selection[std::size_t(algo)] = true;
    auto input = std::make_shared<THashInput>();
    input->FileToHash = path;
    input->Hashes = hashFile(path, selection, &input->ErrorMsg);
    QCOMPARE(input->Hashes.size(), 3);
    const auto outcome = saveChecksumFiles({input}, {0, 1, 2}, folder + "/sums", {});
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    const bool sfvHolds = !name.contains('\n') && !name.endsWith('\r');
    QCOMPARE(outcome.leftOut, sfvHolds ? QStringList() : QStringList{path});

    QByteArray out;
    for (const auto &[program, file] : {std::pair{"md5sum", "sums.md5"}, std::pair{"sha256sum", "sums.sha256"}}) {
        QVERIFY2(runChecker(folder, program, {"-c", file}, out) == 0, out.constData());
        QVERIFY2(out.endsWith(": OK\n"), out.constData());
    }
    const bool rhashReads = !name.contains('\\') && !name.endsWith('\r');
    if (!rhashReads)
        return;
    if (QStandardPaths::findExecutable("rhash").isEmpty())
        QSKIP("rhash is not installed");
    QStringList files{"sums.md5", "sums.sha256"};
    if (sfvHolds && !name.startsWith('\r')) // rhash skips an SFV line that starts with one
        files << "sums.sfv";
    for (const QString &file : files) {
        QVERIFY2(runChecker(folder, "rhash", {"--check", file}, out) == 0, (file.toUtf8() + ": " + out).constData());
        QVERIFY2(out.contains("Everything OK"), out.constData());
    }
}

// "Save to files" of a CRC-32 whose SFV file cannot name a file: the user reads which one, in
// place of "The operation completed successfully".
void tst_HashNames::sfvLeavesOutWhatItCannotHold()
{
    const QString folder = m_dir.filePath("sfv");
    QVERIFY(QDir().mkpath(folder));
    const QString odd = makeRaw(folder, "two\nlines.txt", "x");
    const QString plain = qbtest::writtenFile(folder + "/plain.txt", "y");
    ScriptedMessageBoxes boxes;
    TformHashes window(m_dir.filePath("Quillbarrow.ini"));
    window.algorithmBox(THashAlgo::CRC32)->setChecked(true);
    window.AddFile(odd);
    window.AddFile(plain);
    QSignalSpy finished(&window, &TformHashes::computationFinished);
    window.ComputeHashes();
    QVERIFY(finished.wait(10000));
    const int crc = int(hashResultNames(window.HashList()).indexOf("CRC (32)"));
    QVERIFY(crc >= 0);
    window.AskSavePath = [&](const QString &, const QStringList &, int *) { return folder + "/sums"; };
    window.SaveToFiles({crc});
    QCOMPARE(boxes.messages, QStringList{"The SFV file leaves out these files: SFV cannot write a name holding a line "
                                         "feed or ending in a carriage return.\n" + folder + "/two\\nlines.txt"});
    QVERIFY(qbtest::readFile(folder + "/sums.sfv").contains("\r\nplain.txt "));
}

// The file manager writes the list, the hash tool reads it: every name comes back as it was.
void tst_HashNames::listFromTheWindowKeepsEveryName()
{
    const QString folder = m_dir.filePath("listed");
    QVERIFY(QDir().mkpath(folder + "/sub\\folder"));
    QStringList paths{folder + "/sub\\folder"};
    for (const OddName &n : oddNames)
        paths << makeRaw(folder, n.bytes, "x");
    QVERIFY(!paths.contains(QString()));

    QString listPath, error;
    QVERIFY2(WriteHashListFile(paths, listPath, error), qPrintable(error));
    ScriptedMessageBoxes boxes;
    TformHashes window(m_dir.filePath("Quillbarrow.ini"));
    window.takeArgument(listPath);
    QCOMPARE(boxes.messages, QStringList());
    QStringList taken = window.inputPaths();
    taken.sort();
    paths.sort();
    QCOMPARE(taken, paths);
    QVERIFY(!QFile::exists(listPath));
}

void tst_HashNames::unreadableLineIsReported()
{
    const QString kept = qbtest::writtenFile(m_dir.filePath("kept.txt"), "k");
    const QString listPath = m_dir.filePath("run/QBTmp/QBHash.lst");
    QVERIFY(QDir().mkpath(m_dir.filePath("run/QBTmp")));
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    qbtest::writeFile(listPath, utf16(m_dir.filePath("bad\\q") + "\r\n" + kept + "\r\n"));
    ScriptedMessageBoxes boxes;
    TformHashes window(m_dir.filePath("Quillbarrow.ini"));
    window.takeArgument(listPath);
    QCOMPARE(window.inputPaths(), QStringList{kept});
    QCOMPARE(boxes.messages, QStringList{"Cannot read \"" + m_dir.filePath("bad\\q") + "\".\nThe item will be ignored."});
}

QTEST_MAIN(tst_HashNames)
#include "tst_HashNames.moc"
