// SPDX-License-Identifier: GPL-3.0-or-later
// The application launcher: its [AppBar] section read and written back byte for byte (pieces,
// separators, line breaks of the info tip), a damaged section, the icon cache, and what a click
// or a drop really starts (a recording program shows the argument list it was given).
#include "app/clsAppBar.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace qb;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

} // namespace

class TestAppBar : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_deepProgram; // a copy of the recorder under folders with long names
    QString m_icon;
    QString m_folder;
    QStringList m_errors;
    int m_record = 0;

    QString path(const QString &rel) const { return m_root.filePath(rel); }

    // Points the recorder at a new file; the file it will write.
    QString nextRecord()
    {
        const QString file = path(QStringLiteral("record%1").arg(++m_record));
        qputenv("QB_RECORD_FILE", QFile::encodeName(file));
        return file;
    }

    static QStringList recorded(const QString &file)
    {
        QStringList words;
        const QByteArray bytes = readAll(file);
        for (const QByteArray &w : bytes.split('\0'))
            words << QString::fromUtf8(w);
        if (!words.isEmpty())
            words.removeLast(); // after the last terminator
        return words;
    }

    void writeLauncher(const QString &file, const QString &exec, const QString &type = QStringLiteral("Application"))
    {
        QVERIFY(writeAll(file, QStringLiteral("[Desktop Entry]\nType=%1\nName=Recorder\nExec=%2\n")
                                   .arg(type, exec)
                                   .toUtf8()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InitShellGlobals();
        for (const char *d : {"data/applications", "config", "none", "qbdata", "folder", "start here"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(d))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path("none")));
        DataDir = path("qbdata") + QLatin1Char('/');
        m_folder = path("folder");

        // The program lives four folders deep under long names: its PIDL text needs three pieces.
        QString deep = path(QString());
        for (int i = 0; i < 4; ++i)
            deep += QLatin1Char('/') + QString(200, QChar(u'a' + i));
        QVERIFY(QDir().mkpath(deep));
        m_deepProgram = deep + QStringLiteral("/rec");
        QVERIFY(QFile::copy(QStringLiteral(QB_RECORDER), m_deepProgram));
        QVERIFY(QFile::setPermissions(m_deepProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        m_icon = path("tool.png");
        QVERIFY(icon.save(m_icon));

        writeLauncher(path("data/applications/qbrec-text.desktop"), QStringLiteral(QB_RECORDER) + " %F");
        writeLauncher(path("data/applications/qbrec-web.desktop"), QStringLiteral(QB_RECORDER) + " %u");
        QVERIFY(writeAll(path("config/mimeapps.list"), "[Default Applications]\ntext/plain=qbrec-text.desktop\n"
                                                       "x-scheme-handler/https=qbrec-web.desktop\n"));

        SetShowErrorDlgHandler([this](const QString &, const QString &text) { m_errors << text; });
    }

    void init() { m_errors.clear(); }

    // The section as the file keeps it: read, then written back unchanged to the byte.
    void sectionRoundTrip()
    {
        const PIDL program = pidlOf(m_deepProgram);
        QVERIFY(!program.isNull());
        const QString text = PIDLToText(program);
        QVERIFY(text.size() > 2048 && text.size() < 3072);
        QByteArray section = "[AppBar]\n";
        for (int j = 0; j * 1024 < text.size(); ++j)
            section += QStringLiteral("PIDL0-%1=%2\n").arg(j + 1).arg(text.mid(j * 1024, 1024)).toUtf8();
        section += "IconFilePath0=" + m_icon.toUtf8() + "\nSysIconID0=0\nShowCmd0=3\nFileOp0=\n"
                   "Parameters0=--flag \"two words\" \"$(touch pwned)\"\nHint0=My tool\nStartDir0=" +
                   path("start here").toUtf8() + "\nPath0=" + m_deepProgram.toUtf8() +
                   "\nPersonalHint0=first line\x01second line\nClickable0=1\nRunAs0=1\nIsExecutable0=1\n"
                   "PIDL1-1=#\n"
                   "PIDL2-1=" + PIDLToText(pidlOf(m_folder)).toUtf8() + "\nIconFilePath2=\nSysIconID2=-1\n"
                   "ShowCmd2=1\nFileOp2=open\nParameters2=\nHint2=\nStartDir2=\nPath2=" + m_folder.toUtf8() +
                   "\nPersonalHint2=\nClickable2=1\nRunAs2=0\nIsExecutable2=0\n";
        const QByteArray original = "[Favorites]\nCount=0\n" + section;
        const QString ini = path("roundtrip.ini");
        QVERIFY(writeAll(ini, original));

        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.FIniPath = ini;
        bar.LoadFromIni();
        QCOMPARE(bar.Count(), 3);
        QCOMPARE(bar.Rec(0)->FullPidl, program);
        QCOMPARE(bar.Rec(0)->PersonalHint, QStringLiteral("first line\r\nsecond line"));
        QVERIFY(bar.Rec(0)->RunAs && bar.Rec(0)->IsExecutable);
        QVERIFY(bar.Rec(1)->IsSeparator);
        QCOMPARE(bar.Rec(2)->FileOp, QStringLiteral("open"));
        QCOMPARE(toolbar.actions().size(), 3);
        QVERIFY(toolbar.actions()[1]->isSeparator());
        QVERIFY(toolbar.actions()[0]->toolTip().contains(QStringLiteral("second line")));
        // The folder, without an icon file of its own, gets its theme icon from a worker.
        QTRY_VERIFY(bar.Rec(2)->LocalIconID > 0);

        // The icon was cached under the MD5 of its location, at both sizes.
        const QString name = TAppBar::IconCacheName(m_icon, 0);
        for (int size : {16, 32}) {
            const QString file = TAppBar::IconCacheFolder(size == 32) + name + ".ico";
            QImageReader reader(file);
            QCOMPARE(reader.format(), QByteArray("ico"));
            QCOMPARE(reader.size(), QSize(size, size));
        }

        QVERIFY(writeAll(ini, "[Favorites]\nCount=0\n[AppBar]\nPIDL0-1=#0#0\n"));
        QVERIFY(bar.SaveToIni());
        QCOMPARE(readAll(ini), original);
        QVERIFY(m_errors.isEmpty());
    }

    // Damage in the section: unusable PIDL texts, missing keys, doubled separators, a gap in the
    // numbering. Nothing crashes, the unusable button only beeps and keeps its text on saving.
    void damagedSection()
    {
        const QString folderText = PIDLToText(pidlOf(m_folder));
        const QString ini = path("damaged.ini");
        QVERIFY(writeAll(ini, ("[AppBar]\nPIDL0-1=#300#12\nPath0=/nowhere\nPIDL1-1=#\nPIDL2-1=#\n"
                               "PIDL3-1=garbage\nPIDL4-1=" + folderText + "\nShowCmd4=x\nPIDL4-2=\n"
                               "PIDL6-1=" + folderText + "\n").toUtf8()));
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.FIniPath = ini;
        bar.LoadFromIni();
        QCOMPARE(bar.Count(), 4); // the second separator and the button after the gap are gone
        QVERIFY(!bar.Rec(0)->Clickable);
        QVERIFY(bar.Rec(1)->IsSeparator);
        QVERIFY(!bar.Rec(2)->Clickable);
        const TRecAppBar &folder = *bar.Rec(3);
        QCOMPARE(folder.FullPidl, pidlOf(m_folder));
        QCOMPARE(folder.ShowCmd, 1);
        QCOMPARE(folder.SysIconID, -1);
        QVERIFY(folder.Clickable && !folder.RunAs && !folder.IsExecutable);
        QVERIFY(folder.Parameters.isEmpty() && folder.Path.isEmpty());

        PIDL browsed;
        bar.FOnFolderToBrowse = [&](const PIDL &p, const PIDL &) { browsed = p; };
        QVERIFY(!bar.ExecuteApp(0));
        QVERIFY(browsed.isNull());
        QVERIFY(m_errors.isEmpty());

        QVERIFY(bar.SaveToIni());
        const QByteArray saved = readAll(ini);
        QVERIFY(saved.contains("PIDL0-1=#300#12\n"));
        QVERIFY(saved.contains("PIDL2-1=garbage\n"));
        QVERIFY(saved.contains("PIDL1-1=#\n"));
        QVERIFY(!saved.contains("PIDL4"));
    }

    // What a click or a drop starts: every name reaches the program as one argument of its own.
    void launchesAnArgumentList()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.FIniPath = path("launch.ini");
        bar.AppendAppToBar(pidlOf(m_deepProgram), true);
        TRecAppBar &rec = *bar.Rec(0);
        QTRY_VERIFY(rec.IsExecutable); // asked on a worker
        rec.Parameters = QStringLiteral("--flag \"two words\" \"$(touch pwned)\"");
        rec.StartDir = path("start here");

        const QStringList dropped{path("with blank.txt"), QStringLiteral("quote\"d 'x'"),
                                  QStringLiteral("$(touch pwned)"), QStringLiteral("-rf"),
                                  QStringLiteral("line\nbreak")};
        QString file = nextRecord();
        QVERIFY(bar.ExecuteAppWithParams(0, dropped).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        QCOMPARE(recorded(file), QStringList{path("start here")}
                                     << "--flag" << "two words" << "$(touch pwned)" << dropped);
        QVERIFY(!QFile::exists(path("start here/pwned")));

        // A launcher passes the dropped files through its field code, one argument each.
        const QString launcher = path("rec.desktop");
        writeLauncher(launcher, QStringLiteral("\"%1\" --open %F").arg(QStringLiteral(QB_RECORDER)));
        bar.AppendAppToBar(pidlOf(launcher), true);
        file = nextRecord();
        bar.ExecuteAppWithParams(1, dropped);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        QCOMPARE(recorded(file).mid(1), QStringList{"--open"} << dropped);

        // Run As puts pkexec and env(1) in front and leaves the argument list as it is.
        const QStringList elevated = ElevatedLaunchArguments(QStringList{m_deepProgram} << dropped);
        QCOMPARE(elevated.first(), QStringLiteral("pkexec"));
        QCOMPARE(elevated[1], QStringLiteral("/usr/bin/env"));
        QCOMPARE(elevated.mid(elevated.indexOf(m_deepProgram) + 1), dropped);
        QVERIFY(m_errors.isEmpty());
    }

    void brokenLauncherStartsNothing()
    {
        const QString launcher = path("broken.desktop");
        writeLauncher(launcher, QStringLiteral("\"%1 --unbalanced").arg(QStringLiteral(QB_RECORDER)));
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.AppendAppToBar(pidlOf(launcher), true);
        const QString file = nextRecord();
        QVERIFY(!bar.ExecuteApp(0));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(QStringLiteral("--unbalanced")));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(file));
    }

    // Folders open in the pane (a link to one opens its target); dropped on, they answer their PIDL.
    void foldersOpenInThePane()
    {
        const QString link = path("link to folder");
        QVERIFY(createSymbolicLink(m_folder, link) == 0);
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.AppendAppToBar(pidlOf(m_folder), false);
        bar.AppendAppToBar(pidlOf(link), true);
        QList<PIDL> browsed;
        bar.FOnFolderToBrowse = [&](const PIDL &p, const PIDL &) { browsed << p; };
        QVERIFY(bar.ExecuteApp(0));
        QVERIFY(bar.ExecuteApp(1));
        QCOMPARE(browsed, (QList<PIDL>{pidlOf(m_folder), pidlOf(m_folder)}));
        QCOMPARE(bar.ExecuteAppWithParams(0, {m_icon}), pidlOf(m_folder));
        QCOMPARE(browsed.size(), 2);
        bar.ButtonAction(1)->trigger(); // a click: the item is looked at on a worker first
        QTRY_COMPARE(browsed.size(), 3);
        QCOMPARE(browsed.last(), pidlOf(m_folder));
    }

    // No section: the default applications for text and web addresses, then a separator.
    void emptySectionGivesDefaults()
    {
        const QString ini = path("empty.ini");
        QVERIFY(writeAll(ini, "[Favorites]\nCount=0\n"));
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.FIniPath = ini;
        bar.LoadFromIni();
        QCOMPARE(bar.Count(), 3);
        QCOMPARE(bar.Rec(0)->Path, path("data/applications/qbrec-text.desktop"));
        QCOMPARE(bar.Rec(1)->Path, path("data/applications/qbrec-web.desktop"));
        QVERIFY(bar.Rec(2)->IsSeparator);
        const QString file = nextRecord();
        QVERIFY(bar.ExecuteApp(0));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        QCOMPARE(recorded(file).size(), 1); // the working folder only: no arguments

        // The window's way: the defaults come when asked for, once, and only onto an empty bar.
        TAppBar later(&toolbar);
        later.FIniPath = ini;
        later.LoadFromIni(TAppBar::Defaults::Later);
        QCOMPARE(later.Count(), 0);
        later.AddPendingDefaultButtons();
        QCOMPARE(later.Count(), 3);
        QCOMPARE(later.Rec(0)->Path, path("data/applications/qbrec-text.desktop"));
        later.AddPendingDefaultButtons();
        QCOMPARE(later.Count(), 3);
    }

    void separatorsNeverDouble()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.AppendAppToBar(pidlOf(m_folder), false);
        bar.AppendAppToBar(PIDL(), false);
        bar.AppendAppToBar(PIDL(), false);
        QCOMPARE(bar.Count(), 2);
        bar.InsertIntoBar(PIDL(), 1); // right before the separator
        bar.InsertIntoBar(PIDL(), 2); // right after it
        QCOMPARE(bar.Count(), 2);
        bar.InsertIntoBar(PIDL(), 0);
        QCOMPARE(bar.Count(), 3);
        QVERIFY(bar.IsAlrearyInAppBar(pidlOf(m_folder)));
        QVERIFY(!bar.IsAlrearyInAppBar(pidlOf(m_icon)));
    }

    void iconCacheName_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("program file") << "C:\\Windows\\notepad.exe" << 0 << "213222844358DAEC0ACD6B4D5F1C86AD";
        QTest::newRow("image, index 2") << "/usr/share/pixmaps/x.png" << 2 << "E7C90465F6AB63DA61F552B7E8C900E7";
    }

    void iconCacheName()
    {
        QFETCH(QString, location);
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(TAppBar::IconCacheName(location, index), name);
    }

    // Removing a button with its cache deletes its two icon files.
    void removeClearsCache()
    {
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.AppendAppToBar(pidlOf(m_icon), true);
        QCOMPARE(bar.Rec(0)->IconFilePath, m_icon);
        const QString smallFile = bar.IconCacheFile(*bar.Rec(0), false);
        QVERIFY(QFile::exists(smallFile));
        bar.RemoveAppFromBar(0, true);
        QVERIFY(!QFile::exists(smallFile));
        QCOMPARE(bar.Count(), 0);
        QCOMPARE(toolbar.actions().size(), 0);
    }

    // A save that cannot be written is told once, by the bar or by the caller that took the
    // reason, and the old file stays whole.
    void failedSaveIsReported()
    {
        QVERIFY(writeAll(path("not a folder"), "x"));
        QToolBar toolbar;
        TAppBar bar(&toolbar);
        bar.FIniPath = path("not a folder/QBFavorites.ini");
        bar.AppendAppToBar(pidlOf(m_folder), true);
        QString error;
        QVERIFY(!bar.SaveToIni(&error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(m_errors.size(), 0);
        QVERIFY(!bar.SaveToIni());
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(readAll(path("not a folder")), QByteArray("x"));
    }
};

QTEST_MAIN(TestAppBar)
#include "tst_clsAppBar.moc"
