// SPDX-License-Identifier: GPL-3.0-or-later
// Copies and extractions naming their files on a file system whose renames cannot refuse a name
// that is taken (renameat2 answers EINVAL to RENAME_NOREPLACE, as on a FUSE passthrough), with or
// without hard links (linkat answers EPERM, as on vfat), while
// another program writes a file under the same name; and an agreed overwrite whose close() tells
// of a failed write only after the whole file was written. A preloaded library plays the file
// system and the other program (see tests/helpers/interrupting.c).
#include "fileops/trdFileOperations.h"
#include "models/sevenzip.h"
#include "models/uNonWinFS.h"
#include "platform/ContainedFolder.h"
#include "platform/FileOpPrimitives.h"
#include "tests/TestFiles.h"
#include "tests/TestProcesses.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

using namespace qb;
using qbtest::readFile;
using qbtest::ScriptedUser;
using qbtest::writeFile;

namespace {

// Sets the preloaded library's file system and other program while alive (see qbtest_set_naming).
class Naming
{
public:
    static bool available() { return set() != nullptr; }
    Naming(bool noReplaceRefused, const QByteArray &racedName, const QByteArray &closeFailsIn,
           bool noHardLinks = false)
    {
        set()(noReplaceRefused, racedName.constData(), closeFailsIn.constData(), noHardLinks);
    }
    ~Naming() { set()(0, nullptr, nullptr, 0); }

private:
    using Set = void (*)(int, const char *, const char *, int);
    static Set set() { return reinterpret_cast<Set>(::dlsym(RTLD_DEFAULT, "qbtest_set_naming")); }
};

enum Engine { Copy, Extraction };

// What an operation asked and how many files it counted as written.
struct Outcome {
    QStringList keys;
    QString lastText;
    qint64 filesWritten = -1;
};

bool hasPartFiles(const QString &root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        if (it.next().contains(QLatin1String(".qbpart-")))
            return true;
    return false;
}

// Puts the files of `src` into `dest` with the copy engine, or from its zip with the 7-Zip engine.
Outcome putFiles(Engine engine, const QString &src, const QString &dest, const QList<TQuestionAnswer> &answers)
{
    ScriptedUser user;
    user.answers = answers;
    Outcome out;
    if (engine == Copy) {
        TtrdFileOperations op(true, false);
        op.OperationKind = okCopy;
        for (const QString &name : QDir(src).entryList(QDir::Files, QDir::Name))
            op.ListPaths << src + u'/' + name;
        op.DestPath = dest;
        op.setAnswerer(&user);
        op.Execute();
        out.filesWritten = op.control()->anyFailure ? -1 : op.NbDoneFiles - op.NbSkipped;
    } else {
        TTrdNonFS thread(false);
        thread.setAnswerer(&user);
        thread.adstFullPath = dest;
        thread.NonWinFSObject = std::make_unique<TArcSevenZipNonWinFS>();
        thread.NonWinFSObject->OpenNonWinFS(src + ".zip");
        thread.Execute();
        out.filesWritten = thread.NbFilesDone;
    }
    out.keys = user.keys();
    if (!user.asked.isEmpty())
        out.lastText = user.asked.last().text;
    return out;
}

} // namespace

class tst_NamingWithoutReplacing : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    ScriptedUser m_silent;

    // The files "a.txt" ("ours") and "b.txt" of a new source folder, and its zip beside it.
    QString makeSource(const QString &dir, const QByteArray &a)
    {
        const QString src = dir + "/src";
        writeFile(src + "/a.txt", a);
        writeFile(src + "/b.txt", "b");
        if (!qbtest::run7z(src, {"a", "-tzip", src + ".zip", "a.txt", "b.txt"}))
            return {};
        return src;
    }

    static void useUnnamedFiles(bool on)
    {
        fileprim::FileCopy::setUnnamedFilesAllowed(on);
        contained::ContainedFolder::setUnnamedFilesAllowed(on);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(Naming::available(), "the interrupting library is not preloaded");
        QVERIFY(m_tmp.isValid());
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        qbtest::answerOperationQuestionsAs(m_silent);
    }

    void cleanup() { useUnnamedFiles(true); }

    // Where renames cannot refuse a taken name, a file another program writes under the name
    // just before it is given is never replaced unasked: the user is asked, as for a file that
    // was there from the start, and what the answer keeps is kept. Every other file is named, also
    // where no hard link can be made.
    void aNameTakenMeanwhileIsAskedAbout_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("noHardLinks");
        QTest::addColumn<bool>("race");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("expected"); // under a.txt afterwards
        QTest::addColumn<qint64>("written");
        for (const Engine engine : {Copy, Extraction}) {
            const char *name = engine == Copy ? "copy" : "extraction";
            QTest::addRow("%s, nobody else", name) << int(engine) << false << false << int(dmmrOK)
                                                   << QByteArray("ours") << qint64(2);
            QTest::addRow("%s, no hard links", name) << int(engine) << true << false << int(dmmrOK)
                                                     << QByteArray("ours") << qint64(2);
            QTest::addRow("%s, theirs kept", name) << int(engine) << false << true << int(dmmrNo)
                                                   << QByteArray("theirs") << qint64(engine == Copy ? 2 : 1);
            QTest::addRow("%s, theirs replaced", name) << int(engine) << false << true << int(dmmrYes)
                                                       << QByteArray("ours") << qint64(2);
            // Without hard links the name is taken by an exclusive create: theirs comes first.
            QTest::addRow("%s, no hard links, theirs kept", name) << int(engine) << true << true << int(dmmrNo)
                                                                  << QByteArray("theirs")
                                                                  << qint64(engine == Copy ? 2 : 1);
            QTest::addRow("%s, no hard links, theirs replaced", name) << int(engine) << true << true
                                                                      << int(dmmrYes) << QByteArray("ours")
                                                                      << qint64(2);
        }
        QTest::addRow("extraction, ours renamed") << int(Extraction) << false << true << int(dmmrRename)
                                                  << QByteArray("theirs") << qint64(2);
    }

    void aNameTakenMeanwhileIsAskedAbout()
    {
        QFETCH(int, engine);
        QFETCH(bool, noHardLinks);
        QFETCH(bool, race);
        QFETCH(int, answer);
        QFETCH(QByteArray, expected);
        QFETCH(qint64, written);
        useUnnamedFiles(false); // no unnamed files there either
        const QString dir = m_tmp.path() + "/taken/" + QTest::currentDataTag();
        const QString src = makeSource(dir, "ours");
        QVERIFY(!src.isEmpty());
        const QString dest = dir + "/dst";
        QVERIFY(QDir().mkpath(dest));
        const QString renamed = dest + "/a (2).txt";

        Outcome out;
        {
            Naming naming(true, race ? "a.txt" : "", "", noHardLinks);
            out = putFiles(Engine(engine), src, dest, {{TDlgMessModalResult(answer), renamed}});
        }
        QCOMPARE(out.keys.contains("QBOpsTrdErrCreateCollision"), race);
        QCOMPARE(readFile(dest + "/a.txt"), expected);
        QCOMPARE(readFile(dest + "/b.txt"), QByteArray("b"));
        if (answer == dmmrRename)
            QCOMPARE(readFile(renamed), QByteArray("ours"));
        QCOMPARE(out.filesWritten, written);
        QVERIFY(!hasPartFiles(dest));
    }

    // An agreed overwrite whose close() fails after the whole new file was written leaves the
    // old file under the name, and says the file was not written.
    void aFailedCloseKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("copy") << int(Copy) << true;
        QTest::newRow("copy through a part file") << int(Copy) << false;
        QTest::newRow("extraction") << int(Extraction) << true;
        QTest::newRow("extraction through a part file") << int(Extraction) << false;
    }

    void aFailedCloseKeepsTheOldFile()
    {
        QFETCH(int, engine);
        QFETCH(bool, unnamed);
        useUnnamedFiles(unnamed);
        const QString dir = m_tmp.path() + "/close/" + QTest::currentDataTag();
        const QString src = makeSource(dir, "the new version");
        QVERIFY(!src.isEmpty());
        const QString dest = dir + "/dst";
        writeFile(dest + "/a.txt", "old");

        Outcome out;
        {
            Naming naming(false, "", QFile::encodeName(dest + "/"));
            out = putFiles(Engine(engine), src, dest, {{dmmrYes, {}}});
        }
        QCOMPARE(out.keys.first(), QStringLiteral("QBOpsTrdErrCreateCollision"));
        QCOMPARE(readFile(dest + "/a.txt"), QByteArray("old"));
        QCOMPARE(readFile(dest + "/b.txt"), QByteArray("b"));
        if (engine == Copy)
            QVERIFY2(out.keys.contains("QBOpsTrdErrFileWrite"), qPrintable(out.keys.join(u',')));
        else
            QVERIFY2(out.lastText.startsWith("Items not extracted: 1"), qPrintable(out.lastText));
        QVERIFY(out.filesWritten != 2);
        QVERIFY(!hasPartFiles(dest));
    }
};

QTEST_MAIN(tst_NamingWithoutReplacing)
#include "tst_NamingWithoutReplacing.moc"
