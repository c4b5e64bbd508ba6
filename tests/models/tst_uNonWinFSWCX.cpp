// SPDX-License-Identifier: GPL-3.0-or-later
// The packer plug-in back-end against the test packer (bin/wcxtest/*.wcx), registered in the
// [NonWinFS] section of a settings file, with archives of the packer's own format in real
// temporary folders.
#include "models/uNonWinFSWCX.h"

#include "common/QuillbarrowSetting.h"
#include "fileops/frmFileOperationsProgress.h"
#include "platform/FindEntries.h"
#include "tests/TestFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace
{

QString packerPath(const char *variant)
{
    return QStringLiteral(QB_BIN_DIR "/wcxtest/") + QLatin1String(variant) + QStringLiteral(".wcx");
}

quint32 dos(int y, int mo, int d, int h, int mi, int s)
{
    return quint32(y - 1980) << 25 | quint32(mo) << 21 | quint32(d) << 16 | quint32(h) << 11 | quint32(mi) << 5 |
           quint32(s / 2);
}

const quint32 June15 = dos(2021, 6, 15, 12, 34, 56);

// The test archive: every kind of entry the packer knows.
QByteArray mainArchive()
{
    const QByteArray t = QByteArray::number(June15);
    return "QBTPACK1\n"
           "D 0 " + t + " 0 docs\n"
           "F 11 " + t + " 32 docs/readme.txt\n"
           "F 3221225472 " + t + " 0 big.bin\n"
           "F 5 0 0 zero-time.txt\n"
           "F 7 " + t + " 0 \n"
           "F 3 " + t + " 0 ../x\n"
           "X 200000 " + t + " 0 broken.bin\n"
           "P 300000 " + t + " 0 docs/pct.bin\n"
           "F 200000 " + t + " 0 sized.bin\n";
}

QByteArray letters(qint64 n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = char('a' + i % 26);
    return out;
}

QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    out.sort();
    return out;
}

// The user, played from a queue of answers; every question is recorded.
struct ScriptedUser : IOperationAnswerer {
    QList<TQuestionAnswer> answers;
    QList<TOperationQuestion> asked;
    std::function<void()> whileAsked;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q;
        if (whileAsked)
            whileAsked();
        return answers.isEmpty() ? TQuestionAnswer{dmmrOK, {}} : answers.takeFirst();
    }
};
ScriptedUser *g_user = nullptr;

TfrmFileOpProgr *visibleProgressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TfrmFileOpProgr *>(w); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

class tst_uNonWinFSWCX : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    ScriptedUser m_user;
    QString m_arc;
    QString m_packer; // as the registry names it

    QString path(const QString &name) const { return m_tmp.filePath(name); }

    std::unique_ptr<TArcWCXNonWinFS> opened(const QString &arc, const QString &plugin)
    {
        auto fs = std::make_unique<TArcWCXNonWinFS>(plugin);
        fs->OpenNonWinFS(arc);
        return fs;
    }

    // Extraction on a thread object run by the calling thread (as the multi-archive thread does);
    // the last question's text, or empty when none was asked.
    bool extract(TTrdNonFS &thread, const QStringList &src, const QString &dest, bool cancelFirst = false,
                 const QString &arc = {})
    {
        thread.setAnswerer(&m_user);
        thread.Operation = opExtract;
        thread.aSrcFullPath = src;
        thread.aSrcGiven = !src.isEmpty();
        thread.adstFullPath = dest;
        thread.NonWinFSObject = opened(arc.isEmpty() ? m_arc : arc, m_packer);
        if (cancelFirst)
            thread.TerminateThread();
        thread.Execute();
        return !thread.LastOperOnError;
    }
    bool extract(const QStringList &src, const QString &dest)
    {
        TTrdNonFS thread(false);
        return extract(thread, src, dest);
    }
    QString lastMessage() const { return m_user.asked.isEmpty() ? QString() : m_user.asked.last().text; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(packerPath("packer")));
        g_user = &m_user;
        TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) { return g_user->ask(q); };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        m_arc = path("test.qbt");
        writeFile(m_arc, mainArchive());
        // The packer as the settings register it.
        const QString ini = path("Quillbarrow.ini");
        writeFile(ini, "[NonWinFS]\nqbt=64," + packerPath("packer").toUtf8() + "\n");
        ResetNonWinFSIniRecords();
        LoadNonWinFSIniRecords(ini, QStringLiteral("NonWinFS"));
        for (const TNonWinFSIniRecord &r : std::as_const(NonWinFSIniRecords))
            if (r.Extensions == QLatin1String("qbt") && r.PIType == 1)
                m_packer = r.PackerPath;
        ResetNonWinFSIniRecords();
        QCOMPARE(m_packer, packerPath("packer"));
    }

    void init()
    {
        m_user.answers.clear();
        m_user.asked.clear();
        m_user.whileAsked = nullptr;
    }

    void listsEveryKindOfEntry()
    {
        auto fs = opened(m_arc, m_packer);
        QCOMPARE(fs->NonWinFSType(), nwtARCWCX);
        QCOMPARE(fs->NonFSCaps(), 64u);
        QCOMPARE(fs->GetPluginName(), QStringLiteral("Plugin/packerwcx"));
        QVERIFY(fs->FolderExistsInArc("docs"));
        const TFSItem *readme = fs->recordOf("docs/readme.txt");
        QVERIFY(readme);
        QCOMPARE(readme->DisplayName, QStringLiteral("readme.txt"));
        QCOMPARE(readme->UnpackedSize(), qint64(11));
        QCOMPARE(readme->FileData.dwFileAttributes, 32u);
        QCOMPARE(readme->EntryOrNone().HostOS, QStringLiteral("3"));
        QCOMPARE(readme->EntryOrNone().Method, QStringLiteral("8"));
        QCOMPARE(readme->EntryOrNone().FileCRC, qint64(0xCAFEF00Du));
        // The DOS time is local time.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(readme->EntryTime())),
                 QDateTime(QDate(2021, 6, 15), QTime(12, 34, 56), Qt::LocalTime));
        // 3 GiB: the 32-bit size is unsigned.
        QCOMPARE(fs->recordOf("big.bin")->UnpackedSize(), qint64(3221225472LL));
        QCOMPARE(fs->recordOf("big.bin")->PackedSize(), qint64(1610612736LL));
        // DOS time 0: the archive file's own time.
        findentries::FoundEntry self;
        QVERIFY(findentries::entryOf(m_arc, self));
        QCOMPARE(fs->recordOf("zero-time.txt")->EntryTime().value(), self.lastWriteTime.value());
        // An empty name: the archive's name without its extension.
        QVERIFY(fs->FileExistsInArc("test"));
        QCOMPARE(fs->recordOf("test")->UnpackedSize(), qint64(7));
        // Listed as the archive holds it; extraction refuses it.
        QVERIFY(fs->FileExistsInArc("../x"));
        QVERIFY(fs->recordOf("docs")->IsFolder);
        fs->SetPath("docs");
        QCOMPARE(fs->ItemCount(), 2);
        fs->CloseNonWinFS();
        QCOMPARE(fs->GetLastErrorMsg(), QString());
    }

    // Entries named "." or ".." are no files of the archive: the listing leaves them out, and
    // "." parts name nothing ("./sub/./a.txt" is "sub/a.txt").
    void dotEntriesAreNoFiles()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("dots.qbt");
        writeFile(arc, "QBTPACK1\nF 1 0 0 .\nF 1 0 0 ..\nF 1 0 0 sub/..\nD 0 0 0 sub/.\nF 2 0 0 ./sub/./a.txt\n"
                       "F 3 0 0 kept.txt\n");
        auto fs = opened(arc, m_packer);
        for (const char *name : {".", "..", "sub/..", "sub/."})
            QVERIFY2(!fs->FileExistsInArc(QString::fromLatin1(name)) && !fs->FolderExistsInArc(QString::fromLatin1(name)),
                     name);
        QVERIFY(fs->FolderExistsInArc("sub"));
        QCOMPARE(fs->recordOf("sub/a.txt")->UnpackedSize(), qint64(2));
        QCOMPARE(fs->recordOf("kept.txt")->UnpackedSize(), qint64(3));
        fs->SetPath("sub");
        QCOMPARE(fs->ItemCount(), 1);
        fs->CloseNonWinFS();
    }

    void missingEntryPoints()
    {
        // Without GetPackerCaps nothing opens, silently.
        TArcWCXNonWinFS nocaps(packerPath("nocaps"));
        nocaps.OpenNonWinFS(m_arc);
        QCOMPARE(nocaps.NonWinFSType(), nwtNone);
        QCOMPARE(nocaps.NonFSCaps(), 0u);
        QVERIFY(nocaps.records().empty());
        // Recognition by content.
        writeFile(path("plain.txt"), "just text");
        TArcWCXNonWinFS packer(m_packer);
        QVERIFY(packer.CanYouHandleThis(m_arc));
        QVERIFY(!packer.CanYouHandleThis(path("plain.txt")));
        TArcWCXNonWinFS nodetect(packerPath("nodetect"));
        QVERIFY(!nodetect.CanYouHandleThis(m_arc));
        QCOMPARE(nodetect.NonWinFSType(), nwtNone);
        // Without SetProcessDataProc it lists but cannot extract: an error, nothing written.
        auto noprogress = opened(m_arc, packerPath("noprogress"));
        QVERIFY(noprogress->FileExistsInArc("sized.bin"));
        QTemporaryDir dir;
        TTrdNonFS thread(false);
        thread.setAnswerer(&m_user);
        thread.aSrcFullPath = QStringList{"sized.bin"};
        thread.aSrcGiven = true;
        thread.adstFullPath = dir.filePath("out");
        thread.NonWinFSObject = std::move(noprogress);
        thread.Execute();
        QVERIFY(thread.LastOperOnError);
        QCOMPARE(lastMessage(), QStringLiteral("Function not supported"));
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
        // A library that is no plug-in at all.
        writeFile(path("fake.wcx"), "not a library");
        TArcWCXNonWinFS fake(path("fake.wcx"));
        fake.OpenNonWinFS(m_arc);
        QCOMPARE(fake.NonWinFSType(), nwtNone);
    }

    void openErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("open fails with 12") << QByteArray("QBTPACKFAIL 12\n") << "Data is corrupted";
        QTest::newRow("not the format") << QByteArray("PK\3\4") << "Archive format unknown";
        QTest::newRow("header fails with 13") << QByteArray("QBTPACK1\nE 13 0 0 b\n")
                                              << "CRC error in archive data";
        QTest::newRow("unknown code") << QByteArray("QBTPACK1\nE 99 0 0 b\n") << "Unexpected error";
    }
    void openErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        writeFile(path("bad.qbt"), content);
        TArcWCXNonWinFS fs(m_packer);
        try {
            fs.OpenNonWinFS(path("bad.qbt"));
            QFAIL("opened");
        } catch (const sevenzip::E7zError &e) {
            QCOMPARE(e.text(), message);
        }
        QCOMPARE(fs.GetLastErrorMsg(), message);
        QVERIFY(fs.records().empty());
        // The same back-end opens a sound archive afterwards.
        fs.OpenNonWinFS(m_arc);
        QVERIFY(fs.FileExistsInArc("sized.bin"));
    }

    void extractsSelectedEntries()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        QVERIFY(extract({"docs", "zero-time.txt", "test"}, out));
        QCOMPARE(filesBelow(out), (QStringList{"docs", "docs/pct.bin", "docs/readme.txt", "test", "zero-time.txt"}));
        QCOMPARE(readFile(out + "/docs/readme.txt"), QByteArray("abcdefghijk"));
        QCOMPARE(readFile(out + "/docs/pct.bin"), letters(300000));
        QCOMPARE(readFile(out + "/test"), QByteArray("abcdefg"));
        const QFileInfo readme(out + "/docs/readme.txt");
        QCOMPARE(readme.lastModified(), QDateTime(QDate(2021, 6, 15), QTime(12, 34, 56), Qt::LocalTime));
        QCOMPARE(int(readme.permissions() & (QFile::WriteOwner | QFile::ReadOwner)),
                 int(QFile::WriteOwner | QFile::ReadOwner));
        QVERIFY(m_user.asked.isEmpty());
    }

    void refusesNamesLeavingTheDestination()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        QVERIFY(!extract({"../x", "zero-time.txt"}, out));
        QCOMPARE(filesBelow(dir.path()), (QStringList{"out", "out/zero-time.txt"}));
        QCOMPARE(lastMessage(), QStringLiteral("Items not extracted: 1 (see the log)."));
        QVERIFY(m_user.asked.last().log.contains("../x"));
    }

    // An entry the packer fails to write leaves nothing under its name, not even a part file.
    void failingEntryLeavesNothing()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        QVERIFY(!extract({"broken.bin"}, out));
        QCOMPARE(lastMessage(), QStringLiteral("Error writing to file"));
        QCOMPARE(filesBelow(out), QStringList());
    }

    // Progress in bytes adds up over the packer's chunks; a percentage is of the current file.
    // The thread running the extraction gets its own progress, whichever thread that is.
    void progressReachesTheRunningThread()
    {
        QTemporaryDir dir;
        TTrdNonFS a(false), b(false);
        bool okA = false, okB = false;
        std::thread runA([&] { okA = extract(a, {"sized.bin"}, dir.filePath("a")); });
        std::thread runB([&] { okB = extract(b, {"docs/pct.bin"}, dir.filePath("b")); });
        runA.join();
        runB.join();
        QVERIFY(okA);
        QVERIFY(okB);
        QCOMPARE(a.CurFileVolDone, qint64(200000));
        QCOMPARE(b.CurFileVolDone, qint64(300000));
        QCOMPARE(a.NbFilesDone, qint64(1));
        QCOMPARE(readFile(dir.filePath("a/sized.bin")), letters(200000));
    }

    // A cancelled extraction: the packer is answered 0 and ends; nothing stays.
    void cancelStopsThePacker()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("first.qbt");
        writeFile(arc, "QBTPACK1\nF 200000 0 0 sized.bin\nF 5 0 0 after.txt\n");
        TTrdNonFS thread(false);
        QVERIFY(!extract(thread, {}, dir.filePath("out"), true, arc));
        QCOMPARE(lastMessage(), QString()); // the user's own stop: no box after it
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
    }

    // A pause holds the packer itself: what it writes stays as it is until the work resumes, and
    // the entry then comes out whole.
    void pauseHoldsThePacker()
    {
        QTemporaryDir dir;
        constexpr qint64 Size = 64 << 20;
        const QString arc = dir.filePath("big.qbt");
        writeFile(arc, "QBTPACK1\nF " + QByteArray::number(Size) + " 0 0 big.bin\n");
        const QString out = dir.filePath("out");
        TTrdNonFS thread(false);
        const auto control = thread.control();
        control->onPublished = [control](const TOperationProgress &p) {
            if (p.CurrentFileProgress > 0 && !control->isPaused())
                control->setPaused(true);
        };
        bool ok = false;
        std::thread run([&] { ok = extract(thread, {}, out, false, arc); });
        const auto written = [&out] {
            qint64 bytes = 0;
            QDirIterator it(out, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                bytes += QFileInfo(it.next()).size();
            return bytes;
        };
        const bool held = QTest::qWaitFor([&control] { return control->isPaused(); }, 30000)
                          && control->waitForWorkerAtPause(30000);
        const qint64 atPause = written();
        QTest::qWait(1000);
        const qint64 later = written();
        control->onPublished = nullptr;
        control->setPaused(false);
        run.join();
        QVERIFY(held);
        QVERIFY2(atPause < Size, qPrintable(QString::number(atPause)));
        QCOMPARE(later, atPause);
        QVERIFY(ok);
        QCOMPARE(QFileInfo(out + "/big.bin").size(), Size);
    }

    void collisionAnswers_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QByteArray>("zeroAfter");
        QTest::addColumn<QByteArray>("testAfter");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("message"); // the last box; "cancelled": none after the collision questions
        QTest::newRow("yes, no") << QList<int>{dmmrYes, dmmrNo} << QByteArray("abcde") << QByteArray("old")
                                 << 2 << QString();
        QTest::newRow("no to all") << QList<int>{dmmrNoToAll} << QByteArray("old") << QByteArray("old") << 1
                                   << QString();
        QTest::newRow("yes to all") << QList<int>{dmmrYesToAll} << QByteArray("abcde") << QByteArray("abcdefg")
                                    << 1 << QString();
        // The user's own Cancel: not completed, and no box after it.
        QTest::newRow("cancel") << QList<int>{dmmrCancel} << QByteArray("old") << QByteArray("old") << 1
                                << QStringLiteral("cancelled");
    }
    void collisionAnswers()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QByteArray, zeroAfter);
        QFETCH(QByteArray, testAfter);
        QFETCH(int, questions);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        writeFile(out + "/zero-time.txt", "old");
        writeFile(out + "/test", "old");
        for (int a : answers)
            m_user.answers << TQuestionAnswer{TDlgMessModalResult(a), {}};
        const bool ok = extract({"zero-time.txt", "test"}, out);
        QCOMPARE(ok, message.isEmpty());
        QCOMPARE(readFile(out + "/zero-time.txt"), zeroAfter);
        QCOMPARE(readFile(out + "/test"), testAfter);
        int collisionQuestions = 0;
        for (const TOperationQuestion &q : std::as_const(m_user.asked))
            collisionQuestions += q.key == QLatin1String("QBOpsTrdErrCreateCollision");
        QCOMPARE(collisionQuestions, questions);
        if (message == QLatin1String("cancelled"))
            QCOMPARE(m_user.asked.size(), qsizetype(questions));
        else if (!message.isEmpty())
            QCOMPARE(lastMessage(), message);
    }

    // Through the model's call: the back-end's own thread with its progress window; one packer
    // extraction at a time in the process.
    void getFilesRunsOneExtractionAtATime()
    {
        auto fs = opened(m_arc, m_packer);
        QTemporaryDir dir;
        QVERIFY(fs->GetFiles({"docs"}, m_arc, dir.filePath("out"), QString(), QString(), {}, false, false));
        QCOMPARE(filesBelow(dir.filePath("out")), (QStringList{"docs", "docs/pct.bin", "docs/readme.txt"}));
        QVERIFY(!fs->IsOperationThreadRunning());
        // While the first asks about an existing file, a second one is refused.
        writeFile(dir.filePath("out2/sized.bin"), "old");
        bool secondStarted = true, runningMeanwhile = false;
        m_user.whileAsked = [&] {
            runningMeanwhile = fs->IsOperationThreadRunning();
            secondStarted =
                fs->GetFiles({"test"}, m_arc, dir.filePath("out3"), QString(), QString(), {}, true, false);
        };
        m_user.answers << TQuestionAnswer{dmmrYes, {}};
        bool ended = false;
        QVERIFY(fs->GetFiles({"sized.bin"}, m_arc, dir.filePath("out2"), QString(), QString(),
                             [&ended] { ended = true; }, true, false));
        QTRY_VERIFY_WITH_TIMEOUT(ended && !fs->IsOperationThreadRunning(), 30000);
        QVERIFY(runningMeanwhile);
        QVERIFY(!secondStarted);
        QCOMPARE(readFile(dir.filePath("out2/sized.bin")), letters(200000));
        QVERIFY(!QFile::exists(dir.filePath("out3/test")));
        QVERIFY(!fs->LastOperationOnError());
    }

    // A plug-in that marks its entries with Unix file types gives Unix seconds as times: the
    // listing and the extraction read them so (also for an entry without a type of its own); a
    // plug-in of DOS times keeps them, and a time that is no valid DOS date is the archive's.
    void unixPackerTimes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("expected"); // invalid: the archive file's own time
        const qint64 may6 = QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC).toSecsSinceEpoch();
        const QByteArray unixArchive = "QBTPACK1\n"
                                       "D 0 " + QByteArray::number(may6) + " 16877 etc\n"
                                       "F 4 " + QByteArray::number(may6) + " 33188 etc/motd\n"
                                       "F 3 " + QByteArray::number(may6 + 60) + " 0 untyped\n";
        const QDateTime expected = QDateTime::fromSecsSinceEpoch(may6, Qt::UTC);
        QTest::newRow("typed entry") << unixArchive << "etc/motd" << expected;
        QTest::newRow("untyped entry of a Unix packer") << unixArchive << "untyped" << expected.addSecs(60);
        QTest::newRow("DOS time") << ("QBTPACK1\nF 4 " + QByteArray::number(June15) + " 32 dos.txt\n") << "dos.txt"
                                  << QDateTime(QDate(2021, 6, 15), QTime(12, 34, 56), Qt::LocalTime);
        QTest::newRow("no valid DOS date") << QByteArray("QBTPACK1\nF 4 4294967295 32 bad.txt\n") << "bad.txt"
                                           << QDateTime();
    }
    void unixPackerTimes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QDateTime, expected);
        QTemporaryDir dir;
        const QString arc = dir.filePath("times.qbt");
        writeFile(arc, content);
        const QDateTime archiveTime(QDate(2019, 1, 2), QTime(3, 4, 5), Qt::UTC);
        QFile file(arc);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(archiveTime, QFileDevice::FileModificationTime));
        file.close();
        if (!expected.isValid())
            expected = archiveTime;
        auto fs = opened(arc, m_packer);
        QVERIFY(fs->recordOf(name));
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(fs->recordOf(name)->EntryTime())), expected);
        TTrdNonFS thread(false);
        QVERIFY(extract(thread, {name}, dir.filePath("out"), false, arc));
        QCOMPARE(QFileInfo(dir.filePath("out/") + name).lastModified(), expected);
    }

    // While the plug-in is stuck the progress names what it works on: the archive before its
    // first entry, else the entry. A cancel ends it, and the entry it was in is not done.
    void stuckPluginIsNamedAndCancelled_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown"); // empty: the archive
        QTest::newRow("reading its first entry") << QByteArray("QBTPACK1\nR 5 0 0 first.txt\n") << QString();
        QTest::newRow("writing an entry") << QByteArray("QBTPACK1\nF 5 0 0 ok.txt\nW 100 0 0 stuck.bin\n")
                                          << "stuck.bin";
    }
    void stuckPluginIsNamedAndCancelled()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString arc = dir.filePath("stuck.qbt");
        writeFile(arc, content);
        if (shown.isEmpty())
            shown = arc;
        TTrdNonFS thread(false);
        bool ok = true;
        std::thread run([&] { ok = extract(thread, {}, dir.filePath("out"), false, arc); });
        const auto stop = qScopeGuard([&] {
            thread.TerminateThread();
            if (run.joinable())
                run.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(thread.control()->snapshot().FichierSrcEnCours, shown, 30000);
        thread.TerminateThread();
        run.join();
        QVERIFY(!ok);
        QCOMPARE(lastMessage(), QString());
        QCOMPARE(thread.NbFilesDone, qint64(shown == arc ? 0 : 1));
        QCOMPARE(filesBelow(dir.filePath("out")), shown == arc ? QStringList() : QStringList{"ok.txt"});
    }

    // Started as the model starts it (its own thread and progress window): a plug-in stuck in its
    // first entry leaves the window naming the operation, not "gathering info" for good; the
    // end box of the cancelled extraction counts what was and was not done.
    void stuckPluginShowsItsOperation()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("stuck.qbt");
        writeFile(arc, "QBTPACK1\nR 5 0 0 first.txt\nF 3 0 0 second.txt\n");
        QStringList alerts;
        const auto quiet = TfrmFileOpProgr::desktopAlert();
        const auto restore = qScopeGuard([&] { TfrmFileOpProgr::desktopAlert() = quiet; });
        TfrmFileOpProgr::desktopAlert() = [&](const QString &, const QString &text, bool) { alerts << text; };
        auto fs = opened(arc, m_packer);
        QVERIFY(fs->GetFiles({}, arc, dir.filePath("out"), QString(), QString(), {}, true, false));
        TfrmFileOpProgr *window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = visibleProgressWindow()), 30000);
        QTest::qWait(1200); // a few refreshes of the window while the plug-in stays stuck
        QCOMPARE(window->windowTitle(), QStringLiteral("Extraction 0%"));
        window->control()->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!fs->IsOperationThreadRunning(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 30000);
        QVERIFY2(alerts.first().contains("0 of 2 items done, 2 not done."), qPrintable(alerts.first()));
    }

    void readOnly()
    {
        auto fs = opened(m_arc, m_packer);
        QVERIFY(!fs->PutFiles({path("plain.txt")}, m_arc, QString(), QString(), {}, false));
        QVERIFY(!fs->CreateDir("new", {}, false));
        QVERIFY(!fs->DeleteItems({fs->recordOf("sized.bin")}, QString(), {}, false));
        QVERIFY(!fs->RenameItem(fs->recordOf("sized.bin"), "other", {}, false));
        QCOMPARE(fs->GetItemsProperties(true, nullptr), QString());
        QVERIFY(fs->FileExistsInArc("sized.bin"));
    }
};

QTEST_MAIN(tst_uNonWinFSWCX)
#include "tst_uNonWinFSWCX.moc"
