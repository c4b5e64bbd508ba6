// SPDX-License-Identifier: GPL-3.0-or-later
// Packer plug-ins that crash, hang or speak the interface in their own way, through the test
// packer (bin/wcxtest/*.wcx) in its helper process: the test survives each, and is told which
// plug-in failed.
#include "models/frmLVNonFSModel.h"
#include "models/frmLVSyncs.h"
#include "models/uNonWinFSWCX.h"
#include "models/uNonWinFSWCXHelper.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "tests/TestFiles.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <thread>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace
{

QString packerPath(const QString &variant)
{
    return QStringLiteral(QB_BIN_DIR "/wcxtest/") + variant + QStringLiteral(".wcx");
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

QByteArray letters(qint64 n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = char('a' + i % 26);
    return out;
}

QString crashed(const QString &variant)
{
    return QStringLiteral("The packer plug-in \"%1.wcx\" stopped working and was ended.").arg(variant);
}

QString noAnswer(const QString &variant)
{
    return QStringLiteral("The packer plug-in \"%1.wcx\" did not answer in time and was ended.").arg(variant);
}

struct LastQuestion : IOperationAnswerer {
    QString text;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        text = q.text;
        return TQuestionAnswer{dmmrOK, {}};
    }
};
LastQuestion *g_user = nullptr;

} // namespace

class tst_uNonWinFSWCXHelper : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    LastQuestion m_user;

    QString archive(const QByteArray &content)
    {
        static int n = 0;
        const QString arc = m_tmp.filePath(QStringLiteral("a%1.qbt").arg(++n));
        writeFile(arc, content);
        return arc;
    }

    // Extracts `src` (all when empty) on a thread object run here; the error told, or empty.
    QString extract(const QString &arc, const QStringList &src, const QString &dest, const QString &variant = "packer",
                    std::function<void(TTrdNonFS &)> meanwhile = {})
    {
        m_user.text.clear();
        TTrdNonFS thread(false);
        thread.setAnswerer(&m_user);
        thread.Operation = opExtract;
        thread.aSrcFullPath = src;
        thread.aSrcGiven = !src.isEmpty();
        thread.adstFullPath = dest;
        auto fs = std::make_unique<TArcWCXNonWinFS>(packerPath(variant));
        fs->OpenNonWinFS(arc);
        thread.NonWinFSObject = std::move(fs);
        std::thread other;
        if (meanwhile)
            other = std::thread([&] { meanwhile(thread); });
        thread.Execute();
        if (other.joinable())
            other.join();
        return thread.LastOperOnError ? (m_user.text.isEmpty() ? QStringLiteral("?") : m_user.text) : QString();
    }

    // Long enough for a helper to start on a machine busy with other builds, short enough for
    // the rows that wait for a plug-in that never answers.
    static constexpr int HangLimitMs = 6000;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(packerPath("packer")));
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath("xdg/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_tmp.filePath("xdg/data").toLocal8Bit());
        IniFilePath = IniFileInUse = m_tmp.filePath("Quillbarrow.ini");
        g_user = &m_user;
        TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) { return g_user->ask(q); };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        wcxhelper::TPluginProcess::timeLimitMs() = HangLimitMs;
    }

    // Each entry point failing: the call ends with the plug-in named, and the same back-end
    // lists a sound archive afterwards.
    void failuresAreTold_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("extracting"); // the entry extracted; none: the listing fails
        QTest::addColumn<bool>("hangs");
        QTest::newRow("crash opening") << "packer" << QByteArray("QBTPACKCRASH\n") << QString() << false;
        QTest::newRow("crash reading a header")
            << "packer" << QByteArray("QBTPACK1\nF 1 0 0 a\nC 1 0 0 b\n") << QString() << false;
        QTest::newRow("header never read") << "packer" << QByteArray("QBTPACK1\nF 1 0 0 a\nH 1 0 0 b\n") << QString()
                                          << true;
        QTest::newRow("crash closing") << "packer" << QByteArray("QBTPACK1\nZ 1 0 0 a\n") << QString() << false;
        QTest::newRow("crash telling its capabilities")
            << "crashcaps" << QByteArray("QBTPACK1\nF 1 0 0 a\n") << QString() << false;
        QTest::newRow("crash extracting") << "packer" << QByteArray("QBTPACK1\nF 3 0 0 a\nK 5 0 0 b\n") << "b"
                                          << false;
    }
    void failuresAreTold()
    {
        QFETCH(QString, variant);
        QFETCH(QByteArray, content);
        QFETCH(QString, extracting);
        QFETCH(bool, hangs);
        const QString arc = archive(content);
        const QString told = hangs ? noAnswer(variant) : crashed(variant);
        if (!extracting.isEmpty()) {
            QTemporaryDir dir;
            QCOMPARE(extract(arc, {"a", extracting}, dir.filePath("out")), told);
            // What came before stays; nothing of the failed entry, not even its part file.
            QCOMPARE(filesBelow(dir.filePath("out")), QStringList{"a"});
            return;
        }
        TArcWCXNonWinFS fs(packerPath(variant));
        try {
            fs.OpenNonWinFS(arc);
            QFAIL("listed");
        } catch (const wcxhelper::EPluginFailed &e) {
            QCOMPARE(e.text(), told);
        }
        QVERIFY(fs.records().empty());
        if (variant == QLatin1String("packer")) {
            fs.OpenNonWinFS(archive("QBTPACK1\nF 1 0 0 sound\n"));
            QVERIFY(fs.FileExistsInArc("sound"));
        }
    }

    void crashWhileRecognisingIsNoMatch()
    {
        TArcWCXNonWinFS fs(packerPath("packer"));
        QVERIFY(!fs.CanYouHandleThis(archive("QBTPACKCRASH\n")));
        QCOMPARE(fs.GetLastErrorMsg(), crashed("packer"));
        QVERIFY(fs.CanYouHandleThis(archive("QBTPACK1\n")));
    }

    // A listing waited for on the GUI thread: the thread runs events meanwhile, and its Cancel
    // stops a plug-in that never answers, long before the time limit.
    void cancelWhileListing()
    {
        wcxhelper::TPluginProcess::timeLimitMs() = 60000;
        auto restore = qScopeGuard([] { wcxhelper::TPluginProcess::timeLimitMs() = HangLimitMs; });
        const QString arc = archive("QBTPACK1\nH 1 0 0 b\n");
        bool sawWindow = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible()) {
                    // The plug-in and the archive it is stuck in.
                    sawWindow = progress->labelText().contains("packer.wcx") && progress->labelText().contains(arc);
                    for (QPushButton *button : progress->findChildren<QPushButton *>())
                        button->click();
                }
        });
        press.start(50);
        QElapsedTimer timer;
        timer.start();
        TArcWCXNonWinFS fs(packerPath("packer"));
        try {
            fs.OpenNonWinFS(arc);
            QFAIL("listed");
        } catch (const wcxhelper::EPluginFailed &e) {
            QFAIL(qPrintable("told as a failure: " + e.text()));
        } catch (const sevenzip::E7zError &e) {
            QCOMPARE(e.code(), wcx::ErrEAborted);
        }
        QVERIFY(sawWindow);
        QVERIFY(timer.elapsed() < 30000);
    }

    // An extraction cancelled while the plug-in is stuck in it: the helper is stopped, and the
    // operation ends as not done without a box, the stop being the user's own.
    void cancelWhileExtracting()
    {
        QTemporaryDir dir;
        const QString arc = archive("QBTPACK1\nW 5 0 0 stuck\n");
        const QString told = extract(arc, {}, dir.filePath("out"), "packer", [](TTrdNonFS &thread) {
            QThread::msleep(300);
            thread.TerminateThread();
        });
        QCOMPARE(told, QStringLiteral("?"));
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
    }

    // Some packers end every listing with an error: what they listed shows.
    void listingEndingInAnError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("read error after entries")
            << QByteArray("QBTPACK1\nF 3 0 0 a\nF 4 0 0 d/b\nE 18 0 0 x\n") << QStringList{"a", "d/b"};
        QTest::newRow("bad data after an entry") << QByteArray("QBTPACK1\nF 3 0 0 a\nE 12 0 0 x\n") << QStringList{"a"};
        QTest::newRow("read error first") << QByteArray("QBTPACK1\nE 18 0 0 x\nF 3 0 0 a\n") << QStringList();
    }
    void listingEndingInAnError()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, listed);
        const QString arc = archive(content);
        TArcWCXNonWinFS fs(packerPath("packer"));
        if (listed.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(sevenzip::E7zError, fs.OpenNonWinFS(arc));
            QCOMPARE(fs.GetLastErrorMsg(), TArcBaseNonWinFS::ArcErrorText(wcx::ErrERead));
            return;
        }
        fs.OpenNonWinFS(arc);
        for (const QString &name : listed)
            QVERIFY2(fs.FileExistsInArc(name), qPrintable(name));
        QCOMPARE(fs.GetLastErrorMsg(), QString());
        // The whole archive extracts, and that is no error either.
        QTemporaryDir dir;
        QCOMPARE(extract(arc, {}, dir.filePath("out")), QString());
        for (const QString &name : listed)
            QVERIFY(QFile::exists(dir.filePath("out/" + name)));
    }

    // FileAttr holding a Unix st_mode: folders by the mode's type, files with its permissions.
    void unixModes_data()
    {
        QTest::addColumn<quint32>("attr");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("mode");
        QTest::newRow("file 0644") << quint32(0100644) << false << 0644;
        QTest::newRow("group-writable file") << quint32(0100664) << false << 0664;
        QTest::newRow("executable") << quint32(0100755) << false << 0755;
        QTest::newRow("read-only") << quint32(0100444) << false << 0444;
        QTest::newRow("folder 0755") << quint32(040755) << true << 0;
        QTest::newRow("Windows attributes: archive") << quint32(32) << false << 0644;
        QTest::newRow("Windows attributes: read-only") << quint32(33) << false << 0444;
    }
    void unixModes()
    {
        QFETCH(quint32, attr);
        QFETCH(bool, folder);
        QFETCH(int, mode);
        const QString arc = archive("QBTPACK1\n" + QByteArray(folder ? "D 0 0 " : "F 5 0 ") +
                                    QByteArray::number(attr) + " entry\n");
        TArcWCXNonWinFS fs(packerPath("packer"));
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.recordOf("entry"));
        QCOMPARE(fs.recordOf("entry")->IsFolder, folder);
        if (folder)
            return;
        QTemporaryDir dir;
        QCOMPARE(extract(arc, {"entry"}, dir.filePath("out")), QString());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("out/entry")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(readFile(dir.filePath("out/entry")), QByteArray("abcde"));
    }

    // A plug-in that writes a temporary file beside its destination and renames it into place:
    // the file arrives whole under its name, and nothing else stays.
    void writerThatRenamesIntoPlace()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        writeFile(out + "/sub/t.bin", "old");
        const QString arc = archive("QBTPACK1\nT 200000 0 0 sub/t.bin\nT 7 0 0 new.txt\n");
        QCOMPARE(extract(arc, {}, out), QString()); // the existing file: answered "OK", not replaced
        QCOMPARE(filesBelow(out), (QStringList{"new.txt", "sub", "sub/t.bin"}));
        QCOMPARE(readFile(out + "/new.txt"), QByteArray("abcdefg"));
        QFile::remove(out + "/sub/t.bin");
        QCOMPARE(extract(arc, {"sub/t.bin"}, out), QString());
        QCOMPARE(readFile(out + "/sub/t.bin"), letters(200000));
        QCOMPARE(filesBelow(out), (QStringList{"new.txt", "sub", "sub/t.bin"}));
    }

    // Through the archive model: a plug-in that crashes while the pane enters its archive is
    // named in a message, and the pane goes back where it was.
    void modelTellsWhichPluginFailed()
    {
        const QList<TNonWinFSIniRecord> saved = NonWinFSIniRecords;
        auto restore = qScopeGuard([&] { NonWinFSIniRecords = saved; });
        TfrmLVSyncsManager views;
        TNonFSFolderList model;
        QObject pane;
        model.InitFS(&views, &pane);
        NonWinFSIniRecords = {{QStringLiteral("qbt"), packerPath("packer"), 64, 1}};
        int quits = 0;
        model.SetINeedToQuit([&quits](QObject *) { ++quits; });
        QStringList shown;
        ScopedModalDialogRunner answer([&](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                shown << box->text();
            return int(QMessageBox::Ok);
        });
        QVERIFY(!model.SetPath(TryPathToPIDL(archive("QBTPACK1\nF 1 0 0 a\nC 1 0 0 b\n")), PIDL(), 0));
        QCOMPARE(quits, 1);
        QCOMPARE(shown, QStringList{crashed("packer")});
        // A sound archive enters afterwards.
        QVERIFY(model.SetPath(TryPathToPIDL(archive("QBTPACK1\nF 1 0 0 a\n")), PIDL(), 0));
        QCOMPARE(quits, 1);
        model.CloseFS();
    }
};

QTEST_MAIN(tst_uNonWinFSWCXHelper)
#include "tst_uNonWinFSWCXHelper.moc"
