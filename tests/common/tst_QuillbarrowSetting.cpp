// The settings file: folders, one-pass load and save of every section, defaults and clamps
// on bad input, 96-dpi sizes, recent-text lists, and the services around the file.
#include "common/QuillbarrowSetting.h"

#include "platform/ProgramFolders.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <unistd.h>

using namespace qb;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every "section/key=value" of a file, sorted: the content without its order.
QStringList allValues(const QString &path)
{
    const IniDocument ini(path);
    QStringList values;
    for (const QString &section : ini.sections())
        for (const auto &[key, value] : ini.sectionValues(section))
            values << section + u'/' + key + u'=' + value;
    values.sort(Qt::CaseInsensitive);
    return values;
}

QString fixturePath()
{
    return QStringLiteral(QB_TEST_DATA_DIR "/settings/AllSections.ini");
}

// Child modes of this test program: a second real process that saves settings.
int childMain(const QStringList &args)
{
    const QString path = args.value(2);
    if (args.value(1) == u"--save-loop") {
        // Saves the settings again and again with its own mark.
        LoadSettings(path);
        for (int i = 0; i < 40; ++i) {
            LastTheme = args.value(3) + QString::number(i);
            if (!SaveSettings(path))
                return 1;
        }
        return 0;
    }
    if (args.value(1) == u"--save-once") {
        LoadSettings(path);
        LastTheme = QStringLiteral("Changed");
        QString error;
        if (SaveSettings(path, &error))
            return 0;
        fprintf(stdout, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    return 2;
}

} // namespace

class TestQuillbarrowSetting : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    QString copyOfFixture(const QString &name = QStringLiteral("Quillbarrow.ini"))
    {
        const QString path = m_tmp.filePath(name);
        QFile::remove(path);
        QFile::copy(fixturePath(), path);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        ScreenPixelsPerInch = 96;
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_tmp.filePath("data").toUtf8());
    }

    void fileWrittenByTheProgramReadsBackIdentical()
    {
        const QString path = copyOfFixture();
        QVERIFY(LoadSettings(path));
        // A few values of each kind, as the program sees them.
        QCOMPARE(CheminLV1, QString("#20#0#1#47#104#111#109#101"));
        QCOMPARE(ColumnsWidthLV1, QList<quint32>({300, 26, 95, 110, 130, 140, 150, 60}));
        QCOMPARE(ColumnsWidthLV2, QList<quint32>({100, 200}));
        QCOMPARE(AllWaysDirLV2, QString("/srv/share with blanks"));
        QCOMPARE(CurrentFilterModDateFromLV1, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(CurrentFilterAttributesLV2, 0x80000000u);
        QCOMPARE(ApplyFilterFNLV1, false);
        QCOMPARE(FilterStringMRU, QStringList({"*.txt", "*.a b", "say \"hi\"", "50%"}));
        QCOMPARE(FileColors, QList<TFileColor>({{"*.txt", 255}, {"*.zip;*.7z", clWindow}}));
        QCOMPARE(EditFiles.size(), 3);
        QCOMPARE(EditFiles[2], (TEditFile{"*.md", "\"/opt/My Editor/edit.exe\" --flag"}));
        QCOMPARE(StaticMapsService, 2);
        QCOMPARE(GUIFont, QString("DejaVu Sans"));
        QCOMPARE(GUIFontSize, 11);
        QCOMPARE(MainWinWidth, 700);
        QCOMPARE(ColorSelection, clHighlight);
        QCOMPARE(QBXPluginsList[1], (QBXPlugins{"other plugin.so", {"a b", "c"}}));
        QCOMPARE(AutoUpdateFrequency, quint8(2));
        QCOMPARE(ParamsOfExternalDiffTool, QString("%1 %2 --diff"));
        QCOMPARE(ForcedViewModes.value(), QStringList({"*.log;*.txt|3", "*.bin|7"}));

        LanguageID = 1036; // set by the entry, not read by the load
        QVERIFY(SaveSettings(path));
        QCOMPARE(QString::fromUtf8(readBytes(path)), QString::fromUtf8(readBytes(fixturePath())));

        // Into a new file, then once more from what it holds: every key survives.
        const QString fresh = m_tmp.filePath("fresh.ini");
        QFile::remove(fresh);
        QVERIFY(SaveSettings(fresh));
        const QStringList first = allValues(fresh);
        QCOMPARE(first, allValues(fixturePath()).filter(QRegularExpression("^(?!(Maps|MsgBoxRemChoices|FileOp|NonWinFS)/|AutoUpdate/DontAskBefore)")));
        QVERIFY(LoadSettings(fresh));
        QVERIFY(SaveSettings(fresh));
        QCOMPARE(allValues(fresh), first);
        QCOMPARE(IniFileInUse, fresh);
    }

    void defaultsWhenNothingIsStored()
    {
        const QString path = m_tmp.filePath("missing.ini");
        QVERIFY(LoadSettings(path));
        QCOMPARE(ColumnsWidthLV1, QList<quint32>({270, 26, 90, 120, 120, 120, 120, 50}));
        QCOMPARE(ThumbFlowLV1Visible, true);
        QCOMPARE(ThumbFlowLV2Visible, false);
        QCOMPARE(AllWaysSameDirLV1, -1);
        QCOMPARE(TreeWidthLV2, 136);
        QCOMPARE(ColOrderLV1, QString("0123456"));
        QCOMPARE(CurrentFilterNameLV2, QString("*"));
        QVERIFY(qAbs(CurrentFilterModDateToLV1.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(HotTrackTimeMS, 400);
        QCOMPARE(EditFiles.size(), 1);
        QCOMPARE(EditFiles[0].ExtensionMask, QString("*.*"));
        QVERIFY(!EditFiles[0].AppForEdition.isEmpty());
        QCOMPARE(StaticMapsZoom, 12);
        QCOMPARE(MainWinMaximized, true);
        QCOMPARE(LastTheme, QString("Alien"));
        QCOMPARE(ColorBackground, clWindow);
        QCOMPARE(ColorCurrBckGrTexte, TColor(0xADADD6));
        QCOMPARE(ThumbnailSize, 100);
        QCOMPARE(ParamsOfExternalDiffTool, QString("%1 %2"));
        QVERIFY(!ForcedViewModes.has_value());
        QVERIFY(qAbs(AutoUpdateLastChecked.daysTo(QDateTime::currentDateTime()) - 60) <= 1);
        // Colours are written signed; GUIFont keys are dropped while the system font is used.
        QVERIFY(SaveSettings(path));
        const IniDocument saved(path);
        QCOMPARE(saved.readString("Colors", "ColorBackground"), QString("-16777211"));
        QCOMPARE(saved.readString("LeftPane", "ColumnsWidthLV1"), QString("270;26;90;120;120;120;120;50;"));
        QVERIFY(!saved.valueExists("General", "GUIFont"));
        QVERIFY(!saved.valueExists("QuickView", "ForcedViewModeCnt"));
    }

    void badFilesLoadWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expectedTheme");
        QTest::addColumn<int>("expectedZoom");
        const QByteArray fixture = readBytes(fixturePath());
        QTest::newRow("empty") << QByteArray() << "Alien" << 12;
        QTest::newRow("truncated in [General]") << fixture.left(fixture.indexOf("SplitterPercent") + 12) << "Alien" << 9;
        QByteArray binary(4096, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) & 0xFF);
        QTest::newRow("binary") << binary << "Alien" << 12;
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16") << QByteArray(utf16.encode(QString::fromUtf8(fixture))) << "Dark" << 9;
        QTest::newRow("duplicate sections") << QByteArray("[General]\nLastTheme=First\n[Maps]\nStaticMapsZoom=5\n"
                                                          "[GENERAL]\nLastTheme=Second\n[maps]\nStaticMapsZoom=6\n")
                                            << "First" << 5;
        QTest::newRow("absurd numbers") << QByteArray("[General]\nLastTheme=X\nWinWidth=99999999999999999999\n"
                                                      "SplitterPercent=1e999\n[Maps]\nStaticMapsZoom=-2147483648\n"
                                                      "[Thumbnails]\nSize=2147483647\n")
                                        << "X" << 12;
    }

    void badFilesLoadWithDefaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expectedTheme);
        QFETCH(int, expectedZoom);
        const QString path = m_tmp.filePath("bad.ini");
        writeBytes(path, bytes);
        QVERIFY(LoadSettings(path));
        QCOMPARE(LastTheme, expectedTheme);
        QCOMPARE(StaticMapsZoom, expectedZoom);
        QCOMPARE(EditFiles.size() >= 1, true);
        QVERIFY(MainWinWidth > 0 && MainWinWidth < 100000);
        QCOMPARE(ColumnsWidthLV1.isEmpty(), false);
        // A bad file is still replaced by a whole one when saved.
        QVERIFY(SaveSettings(path));
        QVERIFY(LoadSettings(path));
        QCOMPARE(LastTheme, expectedTheme);
    }

    void rangesAndListRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("check");
        const QString future = DateTimeToIniText(QDateTime::currentDateTime().addDays(1));
        const QString lastChecked = DateTimeToIniText(QDateTime::currentDateTime().addDays(-50));
        const QString dontAsk = DateTimeToIniText(QDateTime::currentDateTime().addDays(-10));
        QTest::newRow("zoom 18") << QByteArray("[Maps]\nStaticMapsZoom=18") << "zoom=12";
        QTest::newRow("zoom 17") << QByteArray("[Maps]\nStaticMapsZoom=17") << "zoom=17";
        QTest::newRow("service 5") << QByteArray("[Maps]\nStaticMapsService=5") << "service=0";
        QTest::newRow("service -1") << QByteArray("[Maps]\nStaticMapsService=-1") << "service=0";
        QTest::newRow("service 4") << QByteArray("[Maps]\nStaticMapsService=4") << "service=4";
        QTest::newRow("frequency 4") << QByteArray("[AutoUpdate]\nFrequency=4") << "frequency=0";
        QTest::newRow("frequency 3") << QByteArray("[AutoUpdate]\nFrequency=3") << "frequency=3";
        QTest::newRow("checked in the future") << ("[AutoUpdate]\nLastChecked=" + future.toUtf8()) << "checked=-60";
        QTest::newRow("malformed date") << QByteArray("[AutoUpdate]\nLastChecked=yesterday") << "checked=-60";
        QTest::newRow("don't ask 40 days after")
            << ("[AutoUpdate]\nLastChecked=" + lastChecked.toUtf8() + "\nDontAskBefore=" + dontAsk.toUtf8()) << "dontask=-60";
        QTest::newRow("widths 100;200;") << QByteArray("[LeftPane]\nColumnsWidthLV1=100;200;") << "widths=100,200";
        QTest::newRow("widths a;b") << QByteArray("[LeftPane]\nColumnsWidthLV1=a;b") << "widths=120,120";
        QTest::newRow("widths negative") << QByteArray("[LeftPane]\nColumnsWidthLV1=-5;7") << "widths=120,7";
        QTest::newRow("older width keys") << QByteArray("[LeftPane]\nColNameW1=333\nColAttrW1=44\nColumnsWidthLV1=1;2")
                                           << "widths=333,26,90,120,120,120,120,44";
        QTest::newRow("editors") << QByteArray("[Editors]\nDefault=ed\n1=*.c|cc %1\n2=no bar\n3=*.h|hh\n5=*.x|xx")
                                 << "editors=*.*|ed;*.c|cc %1;*.h|hh";
        QTest::newRow("editors: gap ends the list") << QByteArray("[Editors]\n1=*.c|cc\n3=*.h|hh") << "editors=*.c|cc";
        QTest::newRow("forced modes with a gap")
            << QByteArray("[QuickView]\nForcedViewModeCnt=3\nForcedViewMode_0=*.a|1\nForcedViewMode_2=*.c|3") << "forced=*.a|1";
        QTest::newRow("forced modes count 0") << QByteArray("[QuickView]\nForcedViewModeCnt=0\nForcedViewMode_0=*.a|1")
                                              << "forced=absent";
        QTest::newRow("recent texts, 45 stored") << QByteArray("[Files]\nFilterString=" + QByteArray("a%").repeated(45))
                                                 << "recent=40";
        QTest::newRow("colour in hexadecimal") << QByteArray("[Colors]\nColorOdd=$FF000005") << "odd=-16777211";
        QTest::newRow("colour too large") << QByteArray("[Colors]\nColorOdd=99999999999") << "odd=12632256";
    }

    void rangesAndListRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, check);
        const QString path = m_tmp.filePath("ranges.ini");
        writeBytes(path, content);
        QVERIFY(LoadSettings(path));
        const QString what = check.section(u'=', 0, 0);
        const QString want = check.section(u'=', 1);
        const QDateTime sixtyDaysAgo = QDateTime::currentDateTime().addDays(-60);
        if (what == u"zoom") {
            QCOMPARE(StaticMapsZoom, want.toInt());
        } else if (what == u"service") {
            QCOMPARE(StaticMapsService, want.toInt());
        } else if (what == u"frequency") {
            QCOMPARE(int(AutoUpdateFrequency), want.toInt());
        } else if (what == u"checked") {
            QVERIFY(qAbs(AutoUpdateLastChecked.secsTo(sixtyDaysAgo)) < 60);
        } else if (what == u"dontask") {
            QVERIFY(qAbs(AutoUpdateDontAskBefore.secsTo(sixtyDaysAgo)) < 60);
        } else if (what == u"widths") {
            QStringList widths;
            for (quint32 w : std::as_const(ColumnsWidthLV1))
                widths << QString::number(w);
            QCOMPARE(widths.join(u','), want);
        } else if (what == u"editors") {
            QStringList entries;
            for (const TEditFile &e : std::as_const(EditFiles))
                entries << e.ExtensionMask + u'|' + e.AppForEdition;
            if (!want.startsWith(u"*.*"))
                entries.removeFirst();
            QCOMPARE(entries.join(u';'), want);
        } else if (what == u"forced") {
            QCOMPARE(ForcedViewModes ? ForcedViewModes->join(u';') : QString("absent"), want);
        } else if (what == u"recent") {
            QCOMPARE(FilterStringMRU.size(), want.toInt());
        } else if (what == u"odd") {
            QCOMPARE(ColorOdd, want.toInt());
        } else {
            QFAIL("unknown check");
        }
    }

    void longFolderTextInChunks()
    {
        const QString path = m_tmp.filePath("chunks.ini");
        QFile::remove(path);
        LoadSettings(path);
        CheminLV1 = QString(2500, u'x');
        CheminLV1[0] = u'a';
        CheminLV1[2499] = u'z';
        CheminLV2 = QString(1024, u'y');
        QVERIFY(SaveSettings(path));
        const IniDocument ini(path);
        QCOMPARE(ini.readString("RootPaths", "CheminLV1-1").size(), 1024);
        QCOMPARE(ini.readString("RootPaths", "CheminLV1-2").size(), 1024);
        QCOMPARE(ini.readString("RootPaths", "CheminLV1-3").size(), 452);
        QVERIFY(!ini.valueExists("RootPaths", "CheminLV1-4"));
        QCOMPARE(ini.keys("RootPaths").filter("CheminLV2-").size(), 1);
        const QString left = CheminLV1, right = CheminLV2;
        QVERIFY(LoadSettings(path));
        QCOMPARE(CheminLV1, left);
        QCOMPARE(CheminLV2, right);
        // A shorter text later leaves no stale chunk behind.
        CheminLV1 = QStringLiteral("short");
        QVERIFY(SaveSettings(path));
        QVERIFY(LoadSettings(path));
        QCOMPARE(CheminLV1, QString("short"));
    }

    void sizesAt144Dpi()
    {
        const QString path = m_tmp.filePath("dpi.ini");
        writeBytes(path, "[LeftPane]\nTreeWidthLV1=100\n[Thumbnails]\nSize=101\n");
        ScreenPixelsPerInch = 144;
        QVERIFY(LoadSettings(path));
        QCOMPARE(TreeWidthLV1, 150);
        QCOMPARE(ThumbnailSize, 152); // 151.5 rounds to nearest
        QCOMPARE(TreeWidthLV2, 204);
        QVERIFY(SaveSettings(path));
        const IniDocument ini(path);
        QCOMPARE(ini.readInteger("LeftPane", "TreeWidthLV1", 0), 100);
        QCOMPARE(ini.readInteger("RightPane", "TreeWidthLV2", 0), 136);
        QCOMPARE(ini.readInteger("Thumbnails", "Size", 0), 101);
    }

    void mainWindowFittedToTheDesktop()
    {
        const QRect screen = QGuiApplication::screens().first()->geometry();
        const QString path = m_tmp.filePath("win.ini");
        writeBytes(path, QStringLiteral("[General]\nWinWidth=0\nWinHeight=100\nWinTop=%1\nWinLeft=5\n")
                             .arg(screen.bottom() - 50)
                             .toUtf8());
        QVERIFY(LoadSettings(path));
        QCOMPARE(MainWinWidth, screen.width() * 3 / 4);
        QCOMPARE(MainWinHeight, 100);
        QCOMPARE(MainWinTop, screen.top());
        QCOMPARE(MainWinLeft, 5);
    }

    void recentTexts()
    {
        FilterStringMRU = QStringList({"x", "abc", "y"});
        QStringList target{"old"};
        AddFilterStringMRU(QStringLiteral("  Abc  "), &target);
        QCOMPARE(FilterStringMRU, QStringList({"Abc", "x", "y"}));
        QCOMPARE(target, FilterStringMRU);
        AddFilterStringMRU(QStringLiteral("   "));
        QCOMPARE(FilterStringMRU.size(), 3);
        ContentStringsMRU.clear();
        for (int i = 0; i < 45; ++i)
            AddContentStringMRU(QString::number(i));
        QCOMPARE(ContentStringsMRU.size(), 40);
        QCOMPARE(ContentStringsMRU.first(), QString("44"));
    }

    void delimitedText_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringList({"a", "b"}) << "a%b";
        QTest::newRow("blank and quote") << QStringList({"a b", "say \"x\""}) << "\"a b\"%\"say \"\"x\"\"\"";
        QTest::newRow("delimiter inside") << QStringList({"5%", "c"}) << "\"5%\"%c";
        QTest::newRow("empty list") << QStringList() << "";
        QTest::newRow("one empty entry") << QStringList({""}) << "\"\"";
    }

    void delimitedText()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QCOMPARE(DelimitedText(list, u'%'), text);
        QCOMPARE(FromDelimitedText(text, u'%'), list);
    }

    void delimitedTextReading()
    {
        // A blank outside quotes separates too; a trailing delimiter gives an empty entry;
        // an unclosed quote runs to the end.
        QCOMPARE(FromDelimitedText("a b%c%", u'%'), QStringList({"a", "b", "c", ""}));
        QCOMPARE(FromDelimitedText("\"open end", u','), QStringList({"open end"}));
    }

    void viewerSearchParams()
    {
        LastViewerSearchCaseSensitive = LastViewerSearchWholeWord = LastViewerSearchHexa = true;
        LastViewerSearchText.clear();
        QCOMPARE(GetViewerSearchParams(), QString("000"));
        LastViewerSearchWholeWord = LastViewerSearchHexa = false;
        LastViewerSearchText = QStringLiteral("abc");
        QCOMPARE(GetViewerSearchParams(), QString("100abc"));
    }

    void pluginsLoadedTwiceAreListedOnce()
    {
        const QString path = copyOfFixture();
        QVERIFY(LoadSettings(path));
        QVERIFY(LoadSettings(path));
        QCOMPARE(QBXPluginsList.size(), 2);
        QCOMPARE(QBXPluginsList[0], (QBXPlugins{"dwg.qbx", {"dwg", "dxf"}}));
    }

    void obsoleteKeysDeleted()
    {
        const QString path = m_tmp.filePath("old.ini");
        writeBytes(path, "[General]\nallwaysmax=1\n[Files]\nFoldColor0=a\nFoldColor1=b\nFileColor0=*.old\n"
                         "FileColorValue0=3\n[LeftPane]\nColNameW1=200\n[QuickView]\nVisID=1\n");
        QVERIFY(LoadSettings(path));
        QCOMPARE(ColumnsWidthLV1.first(), 200u);
        FileColors.clear();
        QVERIFY(SaveSettings(path));
        const IniDocument ini(path);
        for (const auto &[section, key] : QList<QPair<QString, QString>>{
                 {"General", "allwaysmax"}, {"Files", "FoldColor0"}, {"Files", "FoldColor1"},
                 {"Files", "FileColor0"}, {"LeftPane", "ColNameW1"}, {"QuickView", "VisID"}})
            QVERIFY2(!ini.valueExists(section, key), qPrintable(section + '/' + key));
        QCOMPARE(ini.readString("LeftPane", "ColumnsWidthLV1"), QString("200;26;90;120;120;120;120;50;"));
    }

    void othersKeysSurviveASave()
    {
        const QString path = m_tmp.filePath("shared.ini");
        writeBytes(path, "[HashTool]\nAlgo=sha256\n[General]\nLastTheme=A\n");
        QVERIFY(LoadSettings(path));
        IniDocument other(path); // another unit writes in between
        other.writeString("FolderComparison", "Mode", "2");
        QVERIFY(other.save());
        QVERIFY(SaveSettings(path));
        const IniDocument ini(path);
        QCOMPARE(ini.readString("HashTool", "Algo"), QString("sha256"));
        QCOMPARE(ini.readString("FolderComparison", "Mode"), QString("2"));
    }

    void pathsPerUser()
    {
        const QString appFolder = m_tmp.filePath("app-peruser");
        QDir().mkpath(appFolder);
        setAppDirOverride(appFolder);
        ResetSettingsPaths();
        InitSettingsPaths();
        QCOMPARE(PortableMode, false);
        QCOMPARE(AppDir, appFolder + '/');
        QCOMPARE(DataDir, m_tmp.filePath("config") + "/Quillbarrow/");
        QCOMPARE(IniDir, DataDir + "Ini/");
        QCOMPARE(IniFilePath, IniDir + "Quillbarrow.ini");
        QVERIFY(QFileInfo(IniDir).isDir());
        // Later calls keep what was resolved.
        qputenv("XDG_CONFIG_HOME", "/elsewhere");
        InitSettingsPaths();
        QCOMPARE(DataDir, m_tmp.filePath("config") + "/Quillbarrow/");
        setAppDirOverride({});
        ResetSettingsPaths();
    }

    void pathsPortable_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::newRow("Portable.ini beside the program") << true;
        QTest::newRow("per-user folder cannot be made") << false;
    }

    void pathsPortable()
    {
        QFETCH(bool, marker);
        const QString appFolder = m_tmp.filePath(marker ? "app-marker" : "app-nofolder");
        QDir().mkpath(appFolder + "/Ini");
        if (marker)
            writeBytes(appFolder + "/Ini/Portable.ini", "");
        else
            writeBytes(m_tmp.filePath("afile"), "x"), qputenv("XDG_CONFIG_HOME", m_tmp.filePath("afile").toUtf8());
        setAppDirOverride(appFolder);
        ResetSettingsPaths();
        InitSettingsPaths();
        QCOMPARE(PortableMode, true);
        QCOMPARE(DataDir, appFolder + '/');
        QCOMPARE(IniFilePath, appFolder + "/Ini/Quillbarrow.ini");
        setAppDirOverride({});
        ResetSettingsPaths();
    }

    void twoProcessesSavingLeaveAWholeFile()
    {
        const QString path = copyOfFixture("busy.ini");
        QProcess a, b;
        a.start(QCoreApplication::applicationFilePath(), {"--save-loop", path, "A"});
        b.start(QCoreApplication::applicationFilePath(), {"--save-loop", path, "B"});
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QVERIFY(LoadSettings(path));
        QVERIFY(LastTheme == "A39" || LastTheme == "B39");
        // Everything else is as the fixture had it.
        const QString copy = copyOfFixture("check.ini");
        LastTheme = QStringLiteral("Dark");
        LanguageID = 1036;
        QVERIFY(SaveSettings(copy));
        QCOMPARE(readBytes(copy), readBytes(fixturePath()));
    }

    void readOnlyFolderIsReportedAndNothingLost()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the save as another user");
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillbarrow.ini");
        QFile::copy(fixturePath(), path);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        QProcess child;
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
                                "--save-once", path});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 1);
        QVERIFY2(child.readAllStandardOutput().startsWith("save failed:"), "the failure is reported");
        QCOMPARE(readBytes(path), readBytes(fixturePath()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Quillbarrow.ini"}));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]).startsWith("--save")) {
        QCoreApplication app(argc, argv);
        return childMain(app.arguments());
    }
    QApplication app(argc, argv);
    TestQuillbarrowSetting test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuillbarrowSetting.moc"
