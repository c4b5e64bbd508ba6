// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: folders, one-pass load and save of every section, defaults and clamps
// on bad input, 96-dpi sizes, recent-text lists, and the services around the file.
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "frmDiff/uFormDiffs.h"

#include "platform/ProgramFolders.h"
#include "tests/FullVolume.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <stdexcept>
#include <unistd.h>
#include <sys/stat.h>
#include <utime.h>

using namespace qb;

namespace {

// A file that can't be opened gives the same empty array as an empty file. Comparing the result
// with the fixture's bytes still catches a missing file, because the fixture has content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever an earlier test or data row left under this name. QVERIFY returns from this
// helper alone: a failed open marks the test as failed, but the caller carries on. The bytes reach
// the disk when the QFile is destroyed at the end, so a load right after the call sees them.
// Folders are not created here, hence the mkpath calls in the tests.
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
    // A file saved from nothing may have its sections in another order than the fixture, so lists
    // are compared sorted.
    values.sort(Qt::CaseInsensitive);
    return values;
}

// QB_TEST_DATA_DIR is a string literal set by the build and joined to the rest at compile time.
// The tests read this file in place and save to copies of it, so it stays the fixed reference for
// the byte comparisons.
QString fixturePath()
{
    return QStringLiteral(QB_TEST_DATA_DIR "/settings/AllSections.ini");
}

// Child modes of this test program: a second real process that saves settings.
int childMain(const QStringList &args)
{
    // Arguments after the program name: the mode, the settings file and, for --save-loop, the
    // mark. The exit code is what the parent test checks: 0 when saved, 1 when a save failed, 2
    // for an unknown mode.
    const QString path = args.value(2);
    if (args.value(1) == u"--save-loop") {
        // Saves the settings again and again with its own mark.
        LoadSettings(path);
        // The last round leaves the mark followed by 39, so with the marks A and B the parent
        // expects "A39" or "B39", depending on which process saved last.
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
        // The parent reads this text from standard output and checks its beginning, so the wording
        // "save failed:" is part of the agreement between the two.
        fprintf(stdout, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    return 2;
}

} // namespace

// The settings under test are globals, and so are the paths and the packer list. A test therefore
// loads or sets what it checks and does not count on the state left by the one before. The
// temporary folder lives as long as the object and is shared by all tests, which is why they use
// different file names.
class TestQuillbarrowSetting : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // QFile::copy refuses to overwrite, so an older copy is removed first. It also carries over
    // the permissions of the source; they are set again so that a fixture from a read-only source
    // tree still gives a copy that can be saved to.
    QString copyOfFixture(const QString &name = QStringLiteral("Quillbarrow.ini"))
    {
        const QString path = m_tmp.filePath(name);
        QFile::remove(path);
        QFile::copy(fixturePath(), path);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. It undoes the 144 dpi and the
    // changed XDG_CONFIG_HOME that some tests leave behind, and keeps the per-user folders inside
    // the temporary one, away from the real settings of whoever runs the tests.
    void init()
    {
        ScreenPixelsPerInch = 96;
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_tmp.filePath("data").toUtf8());
    }

    // Two round trips. Saving over a copy of the fixture must give the same bytes, order included.
    // Saving into a new file has no old order to keep, so there the sorted contents are compared,
    // and a second load and save must change nothing more.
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
        // The value has its top bit set, so it comes back right only if the number is handled as
        // unsigned 32-bit or wraps cleanly.
        QCOMPARE(CurrentFilterAttributesLV2, 0x80000000u);
        QCOMPARE(ApplyFilterFNLV1, false);
        // Entries with a blank, a quote and the % separator itself come back whole, which needs
        // the quoting that delimitedText() checks on its own.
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
        // The negative lookahead drops what the fixture holds but a save into a new file does not
        // write: four whole sections and one AutoUpdate key. "Maps/StaticMapsZoom=9", for
        // instance, is left out of the expected list. In the first round trip these survived
        // because the file already had them. A key newly written by SaveSettings must also be in
        // the fixture, or this comparison fails.
        QCOMPARE(first, allValues(fixturePath()).filter(QRegularExpression("^(?!(Maps|MsgBoxRemChoices|FileOp|NonWinFS)/|AutoUpdate/DontAskBefore)")));
        QVERIFY(LoadSettings(fresh));
        QVERIFY(SaveSettings(fresh));
        QCOMPARE(allValues(fresh), first);
        // The file in use follows the latest load and save, so it is no longer the copy opened at
        // the start.
        QCOMPARE(IniFileInUse, fresh);
    }

    void defaultsWhenNothingIsStored()
    {
        const QString path = m_tmp.filePath("missing.ini");
        // A missing file is not an error: the load succeeds and fills in the defaults checked
        // below.
        QVERIFY(LoadSettings(path));
        QCOMPARE(ColumnsWidthLV1, QList<quint32>({270, 26, 90, 120, 120, 120, 120, 50}));
        QCOMPARE(ThumbFlowLV1Visible, true);
        QCOMPARE(ThumbFlowLV2Visible, false);
        QCOMPARE(AllWaysSameDirLV1, -1);
        QCOMPARE(TreeWidthLV2, 136);
        QCOMPARE(ColOrderLV1, QString("0123456"));
        QCOMPARE(CurrentFilterNameLV2, QString("*"));
        // This default is the current time, so the test allows a minute between the load and the
        // comparison.
        QVERIFY(qAbs(CurrentFilterModDateToLV1.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(HotTrackTimeMS, 400);
        QCOMPARE(EditFiles.size(), 1);
        QCOMPARE(EditFiles[0].ExtensionMask, QString("*.*"));
        // The default command depends on the desktop the test runs on, so only its presence is
        // checked here; defaultEditorFromTheDesktop() checks an exact one.
        QVERIFY(!EditFiles[0].AppForEdition.isEmpty());
        QCOMPARE(StaticMapsZoom, 12);
        QCOMPARE(MainWinMaximized, true);
        QCOMPARE(LastTheme, QString("Default"));
        QCOMPARE(ColorBackground, clWindow);
        QCOMPARE(ColorCurrBckGrTexte, TColor(0xADADD6));
        QCOMPARE(ThumbnailSize, 100);
        QCOMPARE(ParamsOfExternalDiffTool, QString("%1 %2"));
        QVERIFY(!ForcedViewModes.has_value());
        // With nothing stored, the last check counts as 60 days ago. daysTo() counts calendar
        // days, so a day of slack covers a midnight passing during the test.
        QVERIFY(qAbs(AutoUpdateLastChecked.daysTo(QDateTime::currentDateTime()) - 60) <= 1);
        // Colours are written signed; GUIFont keys are dropped while the system font is used.
        QVERIFY(SaveSettings(path));
        const IniDocument saved(path);
        // The same 32 bits as $FF000005, read as a signed number. The row "colour in hexadecimal"
        // below loads that spelling to the same value.
        QCOMPARE(saved.readString("Colors", "ColorBackground"), QString("-16777211"));
        QCOMPARE(saved.readString("LeftPane", "ColumnsWidthLV1"), QString("270;26;90;120;120;120;120;50;"));
        QVERIFY(!saved.valueExists("General", "GUIFont"));
        QVERIFY(!saved.valueExists("QuickView", "ForcedViewModeCnt"));
    }

    // Each row gives a damaged or unusual file, with the theme and map zoom the load must end up
    // with. "Default" and 12 are the built-in values; "Dark" and 9 are those of the fixture.
    void badFilesLoadWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expectedTheme");
        QTest::addColumn<int>("expectedZoom");
        const QByteArray fixture = readBytes(fixturePath());
        QTest::newRow("empty") << QByteArray() << "Default" << 12;
        // The cut falls 12 characters into the key, leaving "SplitterPerc" as the last text of the
        // file. The zoom stands before the cut and is still read as 9, while the theme stands
        // after it and falls back to "Default".
        QTest::newRow("truncated in [General]") << fixture.left(fixture.indexOf("SplitterPercent") + 12) << "Default" << 9;
        QByteArray binary(4096, '\0');
        // 7919 is odd, so each run of 256 bytes holds all 256 byte values once, starting 0, 239,
        // 222. The content looks random but is the same in each run of the test, line breaks and
        // zero bytes included.
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) & 0xFF);
        QTest::newRow("binary") << binary << "Default" << 12;
        // The byte order mark lets the loader recognise the encoding, so this row expects the
        // fixture's own values and not the defaults.
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16") << QByteArray(utf16.encode(QString::fromUtf8(fixture))) << "Dark" << 9;
        // Section names that differ only in case are one section, and the first value of a
        // repeated key wins: "First" and 5, not "Second" and 6.
        QTest::newRow("duplicate sections") << QByteArray("[General]\nLastTheme=First\n[Maps]\nStaticMapsZoom=5\n"
                                                          "[GENERAL]\nLastTheme=Second\n[maps]\nStaticMapsZoom=6\n")
                                            << "First" << 5;
        // The width does not fit an integer, 1e999 does not fit a double, and the zoom is the
        // lowest 32-bit number. The bad values fall back one by one, while the good theme "X"
        // beside them is kept.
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
        // The overflowing width of the last row must not reach the window. The exact fallback
        // depends on the screen, so only a sensible range is asked for.
        QVERIFY(MainWinWidth > 0 && MainWinWidth < 100000);
        QCOMPARE(ColumnsWidthLV1.isEmpty(), false);
        // A bad file is still replaced by a whole one when saved.
        QVERIFY(SaveSettings(path));
        QVERIFY(LoadSettings(path));
        QCOMPARE(LastTheme, expectedTheme);
    }

    // Each row is a small settings file and a check written as name=expected. The name picks the
    // global that rangesAndListRules() compares, so a new name needs a branch there as well.
    void rangesAndListRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("check");
        // The dates are worked out at run time because the rules compare them with the current
        // time; fixed dates would change their meaning as time passes.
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
        // LastChecked is 50 days ago and DontAskBefore 10 days ago, so the second lies 40 days
        // after the first. That gap is too long, and the date falls back to 60 days ago. A gap of
        // 19 days is kept, as updateDatesAndSkinFlagOfTheFileInUse() shows.
        QTest::newRow("don't ask 40 days after")
            << ("[AutoUpdate]\nLastChecked=" + lastChecked.toUtf8() + "\nDontAskBefore=" + dontAsk.toUtf8()) << "dontask=-60";
        QTest::newRow("widths 100;200;") << QByteArray("[LeftPane]\nColumnsWidthLV1=100;200;") << "widths=100,200";
        // A field that is no valid width becomes 120 whatever its column, even the first, whose
        // own default is 270. The good fields beside it stay: "-5;7" gives 120 and 7.
        QTest::newRow("widths a;b") << QByteArray("[LeftPane]\nColumnsWidthLV1=a;b") << "widths=120,120";
        QTest::newRow("widths negative") << QByteArray("[LeftPane]\nColumnsWidthLV1=-5;7") << "widths=120,7";
        // The single-column keys win over the list: 333 goes to the first column, 44 to the last,
        // the columns between take their defaults, and the stored "1;2" is ignored.
        QTest::newRow("older width keys") << QByteArray("[LeftPane]\nColNameW1=333\nColAttrW1=44\nColumnsWidthLV1=1;2")
                                           << "widths=333,26,90,120,120,120,120,44";
        // Default becomes the *.* entry. Number 2 has no bar and is skipped without ending the
        // list, so number 3 is still read. Number 4 is missing and does end it, so number 5 is
        // not.
        QTest::newRow("editors") << QByteArray("[Editors]\nDefault=ed\n1=*.c|cc %1\n2=no bar\n3=*.h|hh\n5=*.x|xx")
                                 << "editors=*.*|ed;*.c|cc %1;*.h|hh";
        QTest::newRow("editors: gap ends the list") << QByteArray("[Editors]\n1=*.c|cc\n3=*.h|hh") << "editors=*.c|cc";
        // The count says 3, but entry 1 is missing and reading stops there, so entry 2 is not
        // taken although it exists.
        QTest::newRow("forced modes with a gap")
            << QByteArray("[QuickView]\nForcedViewModeCnt=3\nForcedViewMode_0=*.a|1\nForcedViewMode_2=*.c|3") << "forced=*.a|1";
        QTest::newRow("forced modes count 0") << QByteArray("[QuickView]\nForcedViewModeCnt=0\nForcedViewMode_0=*.a|1")
                                              << "forced=absent";
        // The text holds 45 times "a", and the load cuts the list to 40. The size check also shows
        // that equal entries are not merged on loading, unlike when a text is added in
        // recentTexts().
        QTest::newRow("recent texts, 45 stored") << QByteArray("[Files]\nFilterString=" + QByteArray("a%").repeated(45))
                                                 << "recent=40";
        // 500 is no percentage and gives the default of 50, while 0 in the next row is valid and
        // must not be taken for a missing value.
        QTest::newRow("splitter 500") << QByteArray("[General]\nSplitterPercent=500") << "splitter=50";
        QTest::newRow("splitter 0") << QByteArray("[General]\nSplitterPercent=0") << "splitter=0";
        QTest::newRow("thumbnails 0") << QByteArray("[Thumbnails]\nSize=0") << "thumbnail=100";
        QTest::newRow("thumbnails 1024") << QByteArray("[Thumbnails]\nSize=1024") << "thumbnail=1024";
        QTest::newRow("thumbnails huge") << QByteArray("[Thumbnails]\nSize=2000000000") << "thumbnail=100";
        QTest::newRow("hot-track time negative") << QByteArray("[Files]\nHotTrackTimeMS=-1") << "hottrack=400";
        QTest::newRow("tree width negative") << QByteArray("[LeftPane]\nTreeWidthLV1=-20") << "tree=136";
        QTest::newRow("colour in hexadecimal") << QByteArray("[Colors]\nColorOdd=$FF000005") << "odd=-16777211";
        // The number needs more than 32 bits, so the default for this colour is used: 12632256,
        // which is C0C0C0 in hexadecimal.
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
        // Everything after the first equals sign is the expected text, so that text may itself
        // contain one.
        const QString want = check.section(u'=', 1);
        // The "-60" in the date rows is only a reminder; both date branches compare with this
        // moment, within a minute.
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
            // The list starts with a *.* entry whose command comes from the desktop when the file
            // names none. Rows that don't expect it drop it before comparing, so their result does
            // not depend on the machine.
            if (!want.startsWith(u"*.*"))
                entries.removeFirst();
            QCOMPARE(entries.join(u';'), want);
        } else if (what == u"forced") {
            QCOMPARE(ForcedViewModes ? ForcedViewModes->join(u';') : QString("absent"), want);
        } else if (what == u"recent") {
            QCOMPARE(FilterStringMRU.size(), want.toInt());
        } else if (what == u"splitter") {
            QCOMPARE(SplitterPercent, want.toInt());
        } else if (what == u"thumbnail") {
            QCOMPARE(ThumbnailSize, want.toInt());
        } else if (what == u"hottrack") {
            QCOMPARE(HotTrackTimeMS, want.toInt());
        } else if (what == u"tree") {
            QCOMPARE(TreeWidthLV1, want.toInt());
        } else if (what == u"odd") {
            QCOMPARE(ColorOdd, want.toInt());
        } else {
            // A misspelt check name in a data row fails here instead of passing without having
            // compared anything.
            QFAIL("unknown check");
        }
    }

    // Folder texts are stored in numbered keys of at most 1024 characters: 2500 gives 1024, 1024
    // and 452. Exactly 1024 fills one key and must not add an empty second one. The "a" and "z" at
    // the ends show that the pieces are joined in order.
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
        // "short" needs only the first key. If the old second and third stayed in the file, the
        // next load would append them to it.
        QVERIFY(SaveSettings(path));
        QVERIFY(LoadSettings(path));
        QCOMPARE(CheminLV1, QString("short"));
    }

    // Sizes are pixels in memory and 96-dpi units in the file, so at 144 dpi they are multiplied
    // by 1.5 on loading and divided by it on saving. The 101 becomes 151.5, rounded to 152; going
    // back, 101.33 rounds to 101, so repeated loads and saves don't make sizes drift. An absent
    // key scales too: the default of 136 gives 204.
    void sizesAt144Dpi()
    {
        const QString path = m_tmp.filePath("dpi.ini");
        writeBytes(path, "[LeftPane]\nTreeWidthLV1=100\n[Thumbnails]\nSize=101\n");
        // Must be set before the load, which does the scaling; init() puts it back to 96 for the
        // next test.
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
        // A width of 0 asks for three quarters of the screen. The top lies 50 pixels above the
        // last row, so a window 100 high would reach past the bottom and is moved to the top edge.
        // The left position fits and stays 5.
        writeBytes(path, QStringLiteral("[General]\nWinWidth=0\nWinHeight=100\nWinTop=%1\nWinLeft=5\n")
                             .arg(screen.bottom() - 50)
                             .toUtf8());
        QVERIFY(LoadSettings(path));
        QCOMPARE(MainWinWidth, screen.width() * 3 / 4);
        QCOMPARE(MainWinHeight, 100);
        QCOMPARE(MainWinTop, screen.top());
        QCOMPARE(MainWinLeft, 5);
    }

    // A new text is trimmed, and an entry equal to it but for case is removed before the new
    // spelling goes to the front: "  Abc  " replaces "abc". The optional second list receives a
    // copy of the result. A text of blanks alone changes nothing.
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
        // Of 45 texts the newest 40 remain, 44 down to 5, as the list drops entries from its end.
        QCOMPARE(ContentStringsMRU.size(), 40);
        QCOMPARE(ContentStringsMRU.first(), QString("44"));
    }

    // The rows are run in both directions, list to text and back. Entries with a blank, a quote or
    // the delimiter are put in quotes, with inner quotes doubled.
    void delimitedText_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringList({"a", "b"}) << "a%b";
        QTest::newRow("blank and quote") << QStringList({"a b", "say \"x\""}) << "\"a b\"%\"say \"\"x\"\"\"";
        QTest::newRow("delimiter inside") << QStringList({"5%", "c"}) << "\"5%\"%c";
        QTest::newRow("empty list") << QStringList() << "";
        // The quotes keep a list with one empty entry apart from an empty list, whose text is
        // empty as well.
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
        // The text ends at a zero character, so "c" is not read. The length has to be given
        // because fromUtf8() would otherwise stop at the zero itself and the reader would not be
        // tested; 7 counts the literal's closing zero too.
        QCOMPARE(FromDelimitedText(QString::fromUtf8("a%b\0%c", 7), u'%'), QStringList({"a", "b"}));
    }

    // The result is three flag digits followed by the search text, the first digit standing for
    // case sensitivity. Without a text the flags are ignored and the digits are all 0, even though
    // the three flags are set here.
    void viewerSearchParams()
    {
        LastViewerSearchCaseSensitive = LastViewerSearchWholeWord = LastViewerSearchHexa = true;
        LastViewerSearchText.clear();
        QCOMPARE(GetViewerSearchParams(), QString("000"));
        LastViewerSearchWholeWord = LastViewerSearchHexa = false;
        LastViewerSearchText = QStringLiteral("abc");
        QCOMPARE(GetViewerSearchParams(), QString("100abc"));
    }

    // The plug-in list is a global that outlives a load, so a second load must not add the same
    // two entries again.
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
        // With no colours in memory, FileColor0 is left over in the file and has to go as well,
        // just like the keys the program no longer uses.
        FileColors.clear();
        QVERIFY(SaveSettings(path));
        const IniDocument ini(path);
        for (const auto &[section, key] : QList<QPair<QString, QString>>{
                 {"General", "allwaysmax"}, {"Files", "FoldColor0"}, {"Files", "FoldColor1"},
                 {"Files", "FileColor0"}, {"LeftPane", "ColNameW1"}, {"QuickView", "VisID"}})
            QVERIFY2(!ini.valueExists(section, key), qPrintable(section + '/' + key));
        // The 200 from the old ColNameW1 key now lives in the list, so nothing is lost when the
        // old key is deleted.
        QCOMPARE(ini.readString("LeftPane", "ColumnsWidthLV1"), QString("200;26;90;120;120;120;120;50;"));
    }

    // A save merges into what the file holds at that moment, not what it held at the load. The
    // comparison mode is written after the load and the hash tool's key is none of the settings'
    // own, yet both must still be there.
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

    // The paths are resolved once per process, so the test has to reset them after changing the
    // program folder, and again at the end so that later tests don't inherit this folder. The
    // folder variables end with a slash, so names can be appended directly.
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

    // Two ways lead to portable mode, in which the data stays beside the program. An empty
    // Portable.ini is enough, as only its presence counts. Without it, XDG_CONFIG_HOME is pointed
    // at a plain file, under which no folder can be created, and the program folder is used
    // instead.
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

    // Both children load and save the same file 40 times at once. Each save must succeed, and the
    // file left at the end must be a whole one from either of them, not a mixture.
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
        // The settings in memory came from the contested file. Once the theme and language are put
        // back to the fixture's values, saving them over a clean copy must give the fixture's
        // bytes; a setting damaged by the two writers would show up here.
        LastTheme = QStringLiteral("Dark");
        LanguageID = 1036;
        QVERIFY(SaveSettings(copy));
        QCOMPARE(readBytes(copy), readBytes(fixturePath()));
    }

    // Neither helper is given a path: both work on the file of the last load. The skin flag is
    // changed in memory first to show that it is really read again, and the untouched Frequency
    // shows that saving the dates leaves the other keys alone.
    void updateDatesAndSkinFlagOfTheFileInUse()
    {
        const QString path = m_tmp.filePath("inuse.ini");
        writeBytes(path, "[Colors]\nImmersiveSkin=0\n[AutoUpdate]\nFrequency=1\n");
        QVERIFY(LoadSettings(path));
        QCOMPARE(ImmersiveSkin, false);
        ImmersiveSkin = true;
        ReadImmersiveSkinSetting();
        QCOMPARE(ImmersiveSkin, false);
        AutoUpdateLastChecked = QDateTime(QDate(2025, 7, 1), QTime(9, 30));
        AutoUpdateDontAskBefore = QDateTime(QDate(2025, 7, 20), QTime(9, 30));
        QVERIFY(SaveAutoUpdateDates());
        const IniDocument ini(path);
        QCOMPARE(ini.readString("AutoUpdate", "LastChecked"), QString("2025-07-01 09:30:00"));
        QCOMPARE(ini.readString("AutoUpdate", "DontAskBefore"), QString("2025-07-20 09:30:00"));
        QCOMPARE(ini.readInteger("AutoUpdate", "Frequency", 0), 1);
        QVERIFY(LoadSettings(path));
        QCOMPARE(AutoUpdateDontAskBefore, QDateTime(QDate(2025, 7, 20), QTime(9, 30)));
    }

    // A registry line reads extensions=capabilities,path. The type is derived from the path: in
    // these rows 2 for QUILLBARROW.QBX, 1 for a .wcx packer and 0 for other handlers. With no
    // section at all, one built-in line is used.
    void packerRegistry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<int>("capabilities");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::newRow("no section: the default line")
            << QByteArray() << "7z;arj;bz2;cab;cpgz;cpio;deb;dmg;elf;gz;hfs;iso;lzh;lzma;nrg;o;rar;rpm;tar;tbz;tbz2;tgz;tlz;tpz;taz;txz;tzst;wim;xar;xz;z;zip;zst"
            << 192 << "QUILLBARROW.QBX" << 2;
        // The key is trimmed and put in lower case, but the blank after the semicolon stays inside
        // the text.
        QTest::newRow("key in capitals with blanks") << QByteArray("[NonWinFS]\n  ZIP; RAR  =192,QUILLBARROW.QBX\n")
                                                     << "zip; rar" << 192 << "QUILLBARROW.QBX" << 2;
        QTest::newRow("packer plug-in, extension in lower case")
            << QByteArray("[NonWinFS]\nlha=15, /opt/plugins/lha.wcx \n") << "lha" << 15 << "/opt/plugins/lha.wcx" << 1;
        QTest::newRow("other handler") << QByteArray("[NonWinFS]\niso=4,/usr/lib/iso.so\n") << "iso" << 4 << "/usr/lib/iso.so" << 0;
        // Without a comma the value can't be split, so even the number before it is ignored:
        // capabilities 0 and an empty path.
        QTest::newRow("no comma") << QByteArray("[NonWinFS]\nabc=192\n") << "abc" << 0 << "" << 0;
    }

    void packerRegistry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, extensions);
        QFETCH(int, capabilities);
        QFETCH(QString, path);
        QFETCH(int, type);
        const QString file = m_tmp.filePath("packers.ini");
        writeBytes(file, content);
        // The list is loaded once per process, so without this reset the rows after the first
        // would see the first row's record.
        ResetNonWinFSIniRecords();
        LoadNonWinFSIniRecords(file, "NonWinFS");
        QCOMPARE(NonWinFSIniRecords.size(), 1);
        const TNonWinFSIniRecord &r = NonWinFSIniRecords.first();
        QCOMPARE(r.Extensions, extensions);
        QCOMPARE(r.Capabilities, capabilities);
        QCOMPARE(r.PackerPath, path);
        QCOMPARE(r.PIType, type);
        // Only the first load of a process reads.
        writeBytes(file, "[NonWinFSFTP]\nftp=1,x.wcx\n[NonWinFS]\na=1,b\nc=2,d\n");
        LoadNonWinFSIniRecords(file, "NonWinFSFTP");
        QCOMPARE(NonWinFSIniRecords.size(), 1);
        QCOMPARE(NonWinFSIniRecords.first().Extensions, extensions);
    }

    // The number "12x" makes the load throw. The record before it is kept, and the one after it is
    // not reached. The save takes no path and writes to the file last loaded, replacing the whole
    // section: "bad" and "last" disappear, while the other section is left as it was.
    void packerRegistrySaveAndBadNumber()
    {
        const QString file = m_tmp.filePath("packers2.ini");
        writeBytes(file, "[NonWinFS]\nzip=192,QUILLBARROW.QBX\nbad=12x,y.wcx\nlast=1,z.wcx\n[Other]\nk=v\n");
        ResetNonWinFSIniRecords();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LoadNonWinFSIniRecords(file, "NonWinFS"));
        QCOMPARE(NonWinFSIniRecords.size(), 1); // the records read so far stay
        NonWinFSIniRecords.append({"rar", "/opt/unrar.wcx", 4, 1});
        QVERIFY(SaveNonWinFSIniRecords("NonWinFS"));
        const IniDocument ini(file);
        QCOMPARE(ini.sectionValues("NonWinFS"),
                 (QList<QPair<QString, QString>>{{"zip", "192,QUILLBARROW.QBX"}, {"rar", "4,/opt/unrar.wcx"}}));
        QCOMPARE(ini.readString("Other", "k"), QString("v"));
        ResetNonWinFSIniRecords();
        QVERIFY(SaveNonWinFSIniRecords("NonWinFS")); // never loaded: nothing to do
    }

    // Loading scales the stored 96-dpi numbers by 1.5 here: 400 by 200 becomes 600 by 300, and
    // left 10 becomes 15. A missing key or section gives 0 and false. The second half saves a real
    // window and restores it into another one.
    void formPlacementAt144Dpi()
    {
        IniDocument ini;
        ini.writeString("Options", "WinWidth", "400");
        ini.writeString("Options", "WinHeight", "200");
        ini.writeString("Options", "WinLeft", "10");
        ini.writeString("Options", "WinMaximized", "1");
        ScreenPixelsPerInch = 144;
        // Starting at -1 shows that the load sets these variables even for a missing key: WinTop
        // is absent, and top becomes 0.
        int left = -1, top = -1, width = -1, height = -1;
        bool maximized = false;
        LoadFormPlacement("Options", left, top, width, height, maximized, &ini);
        QCOMPARE(width, 600);
        QCOMPARE(height, 300);
        QCOMPARE(left, 15);
        QCOMPARE(top, 0);
        QVERIFY(maximized);
        LoadFormPlacement("Nothing", left, top, width, height, maximized, &ini);
        QCOMPARE(width, 0);
        QVERIFY(!maximized);

        QWidget form;
        IniDocument out;
        QVERIFY(SaveFormPlacement("Comparison", &form, &out)); // no window yet: nothing written
        QVERIFY(!out.sectionExists("Comparison"));
        form.setGeometry(30, 60, 600, 450);
        form.show();
        // The size of the frame is known only after the window manager has decorated the window,
        // so the save has to wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(SaveFormPlacement("Comparison", &form, &out));
        // The frame is what is stored, as the window manager places it.
        const QRect frame = form.frameGeometry();
        QVERIFY(frame.contains(form.geometry()));
        QCOMPARE(out.readInteger("Comparison", "WinWidth", 0), qRound(frame.width() * 96 / 144.0));
        QCOMPARE(out.readInteger("Comparison", "WinHeight", 0), qRound(frame.height() * 96 / 144.0));
        QCOMPARE(out.readInteger("Comparison", "WinTop", 0), qRound(frame.top() * 96 / 144.0));
        QCOMPARE(out.readBool("Comparison", "WinMaximized", true), false);
        // Restored, the frame takes the stored size once the window is framed.
        QWidget again;
        QVERIFY(RestoreFormPlacement("Comparison", &again, &out));
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        const QSize stored(ScaleFrom96(out.readInteger("Comparison", "WinWidth", 0)),
                           ScaleFrom96(out.readInteger("Comparison", "WinHeight", 0)));
        // The window manager applies the frame and the final size after the window is shown, so
        // the comparison is repeated until it holds or times out.
        QTRY_COMPARE(again.frameGeometry().size(), stored);
        // The stored size is that of the frame, so the inside must be smaller by the border and
        // title bar, the difference measured on the first window. Restoring the stored size as the
        // inner size would make the window grow each time it is reopened.
        QCOMPARE(again.size(), stored - (frame.size() - form.size()));
    }

    // The rule that keeps a stored frame on the desktop: a frame reaching outside moves to the
    // desktop's top (or left) edge, one inside stays.
    void frameComesBackOnTheDesktop_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("placed");
        const QRect desk(0, 30, 1280, 994); // a panel above
        QTest::newRow("inside") << QRect(100, 200, 400, 300) << QPoint(100, 200);
        QTest::newRow("title bar under the panel") << QRect(100, 10, 400, 300) << QPoint(100, 30);
        QTest::newRow("title bar above the screen") << QRect(100, -20, 400, 300) << QPoint(100, 30);
        QTest::newRow("below the bottom") << QRect(100, 900, 400, 300) << QPoint(100, 30);
        // The desktop covers rows 30 to 1023. A frame 300 high starting at 724 ends exactly on row
        // 1023 and stays, while one starting at 900 would end on 1199 and moves to the top.
        QTest::newRow("bottom on the edge") << QRect(100, 724, 400, 300) << QPoint(100, 724);
        QTest::newRow("left of the screen") << QRect(-50, 200, 400, 300) << QPoint(0, 200);
        // The columns run from 0 to 1279, and this frame would end on 1399. It goes to the left
        // edge and isn't just pushed back until it fits; its vertical position is kept, as the two
        // directions are handled apart.
        QTest::newRow("past the right") << QRect(1000, 200, 400, 300) << QPoint(0, 200);
        QTest::newRow("a removed monitor") << QRect(3000, 2000, 400, 300) << QPoint(0, 30);
    }
    void frameComesBackOnTheDesktop()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, placed);
        const QRect result = FrameOnDesktop(frame, QRect(0, 30, 1280, 994));
        QCOMPARE(result.topLeft(), placed);
        // The frame is moved but not shrunk.
        QCOMPARE(result.size(), frame.size());
    }

    // With no document passed, saving and loading go through the file named by IniFilePath. At 96
    // dpi the stored numbers are plain pixels, so the frame comes back exactly.
    void formPlacementInTheSettingsFile()
    {
        IniFilePath = m_tmp.filePath("placement.ini");
        QWidget form;
        form.setGeometry(40, 50, 320, 240);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(SaveFormPlacement("Options", &form));
        int left, top, width, height;
        bool maximized;
        LoadFormPlacement("Options", left, top, width, height, maximized);
        QCOMPARE(QRect(left, top, width, height), form.frameGeometry());
    }

    // -1 means that no answer is stored for the name. A new answer goes to the file at once,
    // without SaveSettings(), as the freshly opened document shows.
    void rememberedAnswers()
    {
        const QString path = copyOfFixture("answers.ini");
        QVERIFY(LoadSettings(path));
        QCOMPARE(ReadMsgBoxRemChoice("Never_Written"), -1);
        QCOMPARE(ReadMsgBoxRemChoice("list_tabremovelocked"), 6);
        QVERIFY(WriteMsgBoxRemChoice("Fav_CreateCollision", 2));
        QCOMPARE(ReadMsgBoxRemChoice("Fav_CreateCollision"), 2);
        QCOMPARE(IniDocument(path).readInteger("MsgBoxRemChoices", "Fav_CreateCollision", 0), 2);
    }

    // The program ends at its closing quote, after .exe or .dll in either case, or else at the
    // first blank; this is how an unquoted path with blanks still works when it ends in .exe. Each
    // %1 becomes the quoted file name. Without a %1 the name is added at the end after a blank, so
    // a command without options gives parameters that begin with a blank.
    void editorCommandSplit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("params");
        QTest::newRow(".exe with blanks and %1") << "/opt/My Tools/ed.exe -n %1 -x" << "/opt/My Tools/ed.exe"
                                                 << "-n \"/w/a b.txt\" -x";
        QTest::newRow("no parameters") << "/usr/bin/gedit" << "/usr/bin/gedit" << " \"/w/a b.txt\"";
        QTest::newRow("no blank after .exe") << "/opt/ed.exe" << "/opt/ed.exe" << " \"/w/a b.txt\"";
        QTest::newRow(".DLL in capitals") << "/x/my run.DLL go" << "/x/my run.DLL" << "go \"/w/a b.txt\"";
        QTest::newRow("program and options") << "kate -n" << "kate" << "-n \"/w/a b.txt\"";
        QTest::newRow("quoted program") << "\"/opt/My Editor/edit\" --flag %1" << "/opt/My Editor/edit" << "--flag \"/w/a b.txt\"";
        QTest::newRow("%1 twice") << "diff %1 %1" << "diff" << "\"/w/a b.txt\" \"/w/a b.txt\"";
        // 400 characters of option text check that a long command isn't cut.
        const QString longOptions = "--opt=" + QString(400, u'v');
        QTest::newRow("long command kept whole") << "ed " + longOptions << "ed" << longOptions + " \"/w/a b.txt\"";
    }

    void editorCommandSplit()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QFETCH(QString, params);
        QString p, a;
        SplitEditorCommand(command, "/w/a b.txt", p, a);
        QCOMPARE(p, program);
        QCOMPARE(a, params);
    }

    // The *.* entry comes first in the list but is used only when no other mask fits; taken in
    // plain order it would win for all three files. A mask entry may hold several patterns
    // separated by semicolons, and case doesn't matter: *.H fits main.h.
    void editorForFile()
    {
        EditFiles = {{"*.*", "gedit"}, {"*.c;*.H", "kate %1"}, {"*.md", "typora"}};
        QString program, params;
        GetEditorForFile("/src/main.h", program, params);
        QCOMPARE(program, QString("kate"));
        QCOMPARE(params, QString("\"/src/main.h\""));
        GetEditorForFile("/src/notes.MD", program, params);
        QCOMPARE(program, QString("typora"));
        GetEditorForFile("/src/other.txt", program, params);
        QCOMPARE(program, QString("gedit"));
        QCOMPARE(params, QString(" \"/src/other.txt\""));
    }

    // The default editor is found in two steps: mimeapps.list names the desktop entries for
    // text/plain, of which the first is taken, and the Exec line of that entry gives the command.
    // The %F field code is dropped, since the file name is added later by SplitEditorCommand().
    void defaultEditorFromTheDesktop()
    {
        const QString apps = m_tmp.filePath("data/applications");
        QDir().mkpath(apps);
        QDir().mkpath(m_tmp.filePath("config"));
        writeBytes(m_tmp.filePath("config/mimeapps.list"), "[Default Applications]\ntext/plain=myedit.desktop;other.desktop\n");
        writeBytes(apps + "/myedit.desktop", "[Desktop Entry]\nType=Application\nExec=myedit --new %F\n");
        QCOMPARE(DefaultTextEditorCommand(), QString("myedit --new"));
        // This file doesn't exist, so the load falls back to the desktop's editor for the *.*
        // entry.
        QVERIFY(LoadSettings(m_tmp.filePath("noeditor.ini")));
        QCOMPARE(EditFiles[0].AppForEdition, QString("myedit --new"));
    }

    // The modes come from the list set in forcedViewMode(). A matching entry whose mode is no
    // number gives 0, which is not the same as -1 for no match. Entries without a bar are passed
    // over, and with no list at all the answer is -1.
    void forcedViewMode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("mode");
        QTest::newRow("first entry") << "/a/readme.TXT" << 3;
        QTest::newRow("mask after a blank") << "/a/x.log" << 3;
        QTest::newRow("bracket set") << "/a/b1.dat" << 5;
        QTest::newRow("mode not a number") << "/a/z.bin" << 0;
        QTest::newRow("no match") << "/a/picture.png" << -1;
    }

    void forcedViewMode()
    {
        QFETCH(QString, file);
        QFETCH(int, mode);
        ForcedViewModes = QStringList({"no bar here", "*.txt *.log|3", "[ab]?.dat|5", "*.bin|x"});
        QCOMPARE(GetForcedViewMode(file), mode);
        ForcedViewModes.reset();
        QCOMPARE(GetForcedViewMode(file), -1);
    }

    // Four entries shrink to two. The order in memory is kept, not sorted, and the surplus
    // numbered keys must leave the file.
    void forcedViewModesKeepTheirOrder()
    {
        const QString path = m_tmp.filePath("forced.ini");
        writeBytes(path, "[QuickView]\nForcedViewModeCnt=4\nForcedViewMode_0=a|1\nForcedViewMode_1=b|2\n"
                         "ForcedViewMode_2=c|3\nForcedViewMode_3=d|4\n");
        QVERIFY(LoadSettings(path));
        ForcedViewModes = QStringList({"z|9", "y|8"});
        QVERIFY(SaveSettings(path));
        QVERIFY(LoadSettings(path));
        QCOMPARE(*ForcedViewModes, QStringList({"z|9", "y|8"}));
        QVERIFY(!IniDocument(path).valueExists("QuickView", "ForcedViewMode_3"));
    }

    // Settings under SumatraPDF names are turned into options of the viewer's own file: Theme into
    // recolor, and DefaultDisplayMode into the two page options. A name with no counterpart, like
    // UiLanguage, returns false and changes nothing, and so does a missing file.
    void pdfViewerSettings()
    {
        const QString rc = PdfViewerSettingsPath();
        QVERIFY(rc.startsWith(m_tmp.filePath("config")));
        QFile::remove(rc);
        QVERIFY(!SetSumatraPDFSetting("Theme", "Dark"));
        QVERIFY(!QFile::exists(rc)); // a missing file is not created
        QDir().mkpath(QFileInfo(rc).path());
        // "Recolor" must be found despite its capital and changed in place, while recolor-keephue,
        // which merely begins with the same word, must stay as it is. Options not yet in the file
        // are added at its end, and the comment and font lines are kept.
        writeBytes(rc, "# mine\nset recolor-keephue true\nset Recolor false\nset font \"mono 9\"\n");
        QVERIFY(SetSumatraPDFSetting("Theme", "Dark"));
        QVERIFY(SetSumatraPDFSetting("DefaultDisplayMode", "book view"));
        QVERIFY(!SetSumatraPDFSetting("UiLanguage", "en"));
        QCOMPARE(readBytes(rc), QByteArray("# mine\nset recolor-keephue true\nset recolor true\nset font \"mono 9\"\n"
                                           "set pages-per-row 2\nset first-page-column 2:2\n"));
        QVERIFY(SetSumatraPDFSetting("Theme", "Light"));
        QVERIFY(SetSumatraPDFSetting("DefaultDisplayMode", "single page"));
        QCOMPARE(readBytes(rc), QByteArray("# mine\nset recolor-keephue true\nset recolor false\nset font \"mono 9\"\n"
                                           "set pages-per-row 1\nset first-page-column 1:1\n"));
        // The same skin again (each start hands it on): the file is not written again.
        struct stat before{}, after{};
        // Replacing a file by renaming gives it a new inode, and rewriting it in place gives it a
        // new time. Comparing both, the time down to the nanosecond, shows that neither happened.
        QCOMPARE(::stat(QFile::encodeName(rc).constData(), &before), 0);
        QVERIFY(SetSumatraPDFSetting("Theme", "Light"));
        QCOMPARE(::stat(QFile::encodeName(rc).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    // On a full volume the settings file and the PDF viewer's file stay as they were, and the
    // save says why.
    void fullVolumeKeepsEveryFile()
    {
        const QString config = m_tmp.filePath("full-config");
        qbtest::FullVolume volume(config);
        if (!volume.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        // In a folder that others may write to, the lock goes elsewhere, and the list of files
        // checked at the end expects it beside the settings.
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0755) == 0); // a folder of the user's own
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        const QString path = config + "/Quillbarrow.ini";
        QVERIFY(QFile::copy(fixturePath(), path));
        const QString rc = PdfViewerSettingsPath();
        QVERIFY(QDir().mkpath(QFileInfo(rc).path()));
        writeBytes(rc, "set recolor false\n");
        // Loading and setting up both files come before the volume is filled, so the failures
        // below come from the saves alone.
        LoadSettings(path);
        LastTheme = QStringLiteral("Changed");
        QVERIFY(volume.fill());
        QString error;
        QVERIFY(!SaveSettings(path, &error));
        QCOMPARE(error, qbtest::FullVolume::reason());
        QVERIFY(!SetSumatraPDFSetting("Theme", "Dark"));
        QCOMPARE(readBytes(path), readBytes(fixturePath()));
        QCOMPARE(readBytes(rc), QByteArray("set recolor false\n"));
        // The lock file that saves share stays; no part file does.
        QCOMPARE(qbtest::entriesOf(config), QStringList({".filler", "Quillbarrow.ini", "Quillbarrow.ini.lock", "zathura"}));
        QCOMPARE(qbtest::entriesOf(QFileInfo(rc).path()), QStringList{"zathurarc"});
    }

    void skinsAndFirstRun()
    {
        const QString appFolder = m_tmp.filePath("app-skins");
        QDir().mkpath(appFolder + "/Skins/sub");
        QDir().mkpath(appFolder + "/Ini");
        writeBytes(appFolder + "/Skins/Ocean.ini", "[Skin]\nName=Ocean\n[Panel]\nNormal.Body=0:#102030,-,-,-\n");
        writeBytes(appFolder + "/Skins/Sand.ini", "[Skin]\nName=Sand\n");
        // The folder is read in name order, so the scan stops between Sand and Zinc, and Zinc must
        // not be loaded although it is a valid skin.
        writeBytes(appFolder + "/Skins/Tundra.txt", "not a skin"); // ends the scan
        writeBytes(appFolder + "/Skins/Zinc.ini", "[Skin]\nName=Zinc\n");
        writeBytes(appFolder + "/Ini/Portable.ini", "[General]\nurl=1\n");
        setAppDirOverride(appFolder);
        ResetSettingsPaths();
        InitSettingsPaths();
        QCOMPARE(LoadSkinsFromFolders(), QStringList({appFolder + "/Skins/Ocean.ini", appFolder + "/Skins/Sand.ini"}));
        QVERIFY(SkinManager().HasSkin("Ocean"));
        QVERIFY(SkinManager().HasSkin("Sand"));
        QVERIFY(!SkinManager().HasSkin("Zinc"));
        {
            // The compare window takes the skin its fourth argument names from those files.
            writeBytes(m_tmp.filePath("l.txt"), "a\n");
            writeBytes(m_tmp.filePath("r.txt"), "b\n");
            // Starting from another skin makes the change to Ocean visible; afterwards the default
            // is put back, because the skin manager is shared by the whole process.
            QVERIFY(SkinManager().SetSkin("Default"));
            TFormDiffs diff({"quillbarrow", "-QBDiff", m_tmp.filePath("l.txt"), m_tmp.filePath("r.txt"), "Ocean"});
            QCOMPARE(SkinManager().CurrentSkinName(), QString("Ocean"));
            QVERIFY(SkinManager().SetSkin("Default"));
        }
        QList<QUrl> opened;
        // The test records the address here instead of having a browser opened.
        FirstRunPageOpener = [&](const QUrl &url) { opened << url; };
        // The url key in Portable.ini is what asks for the page. Opening it deletes the key but
        // keeps the section and the file, so the second call finds nothing to do and returns
        // false.
        QVERIFY(OpenFirstRunPage());
        QCOMPARE(opened.size(), 1);
        const IniDocument marker(appFolder + "/Ini/Portable.ini");
        QVERIFY(!marker.valueExists("General", "url"));
        QVERIFY(marker.sectionExists("General"));
        QVERIFY(!OpenFirstRunPage()); // once only
        QCOMPARE(opened.size(), 1);
        setAppDirOverride({});
        ResetSettingsPaths();
    }

    void readOnlyFolderIsReportedAndNothingLost()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the save as another user");
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillbarrow.ini");
        QFile::copy(fixturePath(), path);
        // QTemporaryDir makes a folder that only its owner can enter. The other user needs to get
        // in and read the file but not write, so the folder becomes 0755 and the file 0644, both
        // still owned by root. The child can then load the settings, but its save has to fail.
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
        // The failed save must leave neither a lock nor a part file; hidden files are listed too,
        // since part file names begin with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Quillbarrow.ini"}));
    }

    // The lock every save takes is the user's alone: mode 0600 (also where an earlier version
    // left it open to all), so that another user cannot open it to hold it and make each save
    // wait; in a folder others may write to it is not put beside the settings. Part files of a
    // save killed before its rename go at the next save.
    void theSettingsLockIsTheUsersOwn()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("needs root (to act as another user) and flock");
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString path = dir.filePath("Quillbarrow.ini");
        QVERIFY(QFile::copy(fixturePath(), path));
        const QString lock = path + ".lock";
        writeBytes(lock, "");
        // The lock already exists and is readable by others, so the save has to tighten it and not
        // just create new ones with the right mode.
        QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0644) == 0);
        const QString killed = dir.filePath(".Quillbarrow.ini.qbpart-1f2e3d");
        const QString another = dir.filePath(".other.ini.qbpart-1f2e3d");
        for (const QString &part : {killed, another}) {
            writeBytes(part, readBytes(fixturePath()));
            // Dated a minute back, the two part files don't look like those of a save still
            // running. Only the one carrying the name of the file being saved may be removed.
            const struct utimbuf minuteAgo{::time(nullptr) - 60, ::time(nullptr) - 60};
            QVERIFY(::utime(QFile::encodeName(part).constData(), &minuteAgo) == 0);
        }

        LoadSettings(path);
        LastTheme = QStringLiteral("Saved");
        QVERIFY(SaveSettings(path));
        struct stat st{};
        // lstat() looks at the entry itself and would not follow a link put in its place. The mask
        // leaves the permission bits, without the file type.
        QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        QVERIFY(!QFile::exists(killed));
        QVERIFY(QFile::exists(another)); // another file's: not this save's to remove

        QProcess holder;
        // A shared lock needs only read access, so with mode 0644 this user could take it and
        // print "held". With 0600 even opening the file fails. The -n keeps flock from waiting.
        holder.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "flock", "-n", "-s",
                                 lock, "echo", "held"});
        QVERIFY(holder.waitForFinished(30000));
        const QByteArray said = holder.readAllStandardOutput();
        QVERIFY2(holder.exitCode() != 0 && !said.contains("held"), said);

        // A folder every user may write to: the lock goes where only its user can reach.
        QTemporaryDir shared;
        // Mode 01777 is that of a shared temporary folder: everyone may create files, but the
        // sticky bit lets only a file's owner, the folder's owner or root rename or delete it. The
        // settings file is therefore given to the child's user below, so that its save can replace
        // it.
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QString inShared = shared.filePath("Quillbarrow.ini");
        QVERIFY(QFile::copy(fixturePath(), inShared));
        QVERIFY(::chown(QFile::encodeName(inShared).constData(), 65534, 65534) == 0);
        const QString runtime = dir.filePath("run");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets a private folder of its own, mode 0700, as its runtime folder. The lock
        // is expected there, under QBTmp, while the shared folder must still hold the settings
        // file and nothing else.
        env.insert("XDG_RUNTIME_DIR", runtime);
        child.setProcessEnvironment(env);
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QCoreApplication::applicationFilePath(), "--save-once", inShared});
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput() + child.readAllStandardError());
        QCOMPARE(QDir(shared.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Quillbarrow.ini"}));
        QVERIFY(!QDir(runtime + "/QBTmp").entryList({"settings-*.lock"}, QDir::Files).isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Checked before any application object is made, as a process may have only one. The saving
    // children show no windows and so get a QCoreApplication, while the tests themselves need a
    // QApplication for their widgets.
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
