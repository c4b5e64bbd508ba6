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
#include <QProcess>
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

void tst_HashNames::checksumFilePassesTheChecker()
{
    QFETCH(QByteArray, name);
    const QString folder = m_dir.filePath(QString("sums-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString path = makeRaw(folder, name, "content\n");
    QVERIFY(!path.isEmpty());
    THashSelection selection{};
    selection[std::size_t(THashAlgo::SHA256)] = true;
    auto input = std::make_shared<THashInput>();
    input->FileToHash = path;
    input->Hashes = hashFile(path, selection, &input->ErrorMsg);
    QCOMPARE(input->Hashes.size(), 1);
    const auto outcome = saveChecksumFiles({input}, {0}, folder + "/sums", {});
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));

    QProcess check;
    check.setWorkingDirectory(folder);
    check.start("sha256sum", {"-c", "sums.sha256"});
    QVERIFY(check.waitForFinished(20000));
    const QByteArray out = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitCode() == 0, out.constData());
    QVERIFY2(out.endsWith(": OK\n"), out.constData());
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
