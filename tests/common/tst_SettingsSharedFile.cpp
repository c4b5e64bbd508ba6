// SPDX-License-Identifier: GPL-3.0-or-later
// One settings file, several windows and processes: a save writes only what its window changed,
// onto the file as it is then, so that no window undoes what another saved while it was open;
// and saves from several processes at once follow one another under the file's lock.
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/SettingsChanges.h"
#include "fileops/frmDoArchive.h"
#include "fileops/frmFileOperations.h"
#include "fileops/frmUnArchive.h"
#include "frmLV/clsQBTabFolder.h"
#include "platform/FileOpPrimitives.h"
#include "platform/IniDocument.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtTest>

using namespace qb;

namespace {

// "a=1,b=-" as changes of section S ("-" removes the key).
QList<IniChange> changesOf(const QString &text)
{
    QList<IniChange> out;
    for (const QString &pair : text.split(u',', Qt::SkipEmptyParts)) {
        const QString key = pair.section(u'=', 0, 0), value = pair.section(u'=', 1);
        out << IniChange{QStringLiteral("S"), key, value == u"-" ? std::nullopt : std::optional<QString>(value)};
    }
    return out;
}

// Section S of the file as "a=1,b=2", in key order.
QString sectionOf(const QString &path)
{
    QStringList pairs;
    for (const auto &[key, value] : IniDocument(path).sectionValues(QStringLiteral("S")))
        pairs << key + u'=' + value;
    pairs.sort();
    return pairs.join(u',');
}

void writeFile(const QString &path, const QString &section)
{
    IniDocument ini;
    for (const IniChange &change : changesOf(section))
        ApplyIniChange(ini, change);
    QVERIFY(ini.saveAs(path));
}

// A window's settings: the keys a, b and c of section S, "def" for a key the file lacks.
struct WindowSettings {
    QMap<QString, std::optional<QString>> values;

    void read(const IniDocument &ini)
    {
        for (const char *key : {"a", "b", "c"})
            values[QLatin1String(key)] = ini.readString(QStringLiteral("S"), QLatin1String(key), QStringLiteral("def"));
    }
    void change(const QString &text)
    {
        for (const IniChange &c : changesOf(text))
            values[c.key] = c.value;
    }
    SettingsChanges::Writer writer() const
    {
        return [this](IniDocument &ini) {
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                ApplyIniChange(ini, IniChange{QStringLiteral("S"), it.key(), it.value()});
        };
    }
};

bool addOne(const QString &path)
{
    return UpdateSettingsFile(path, [](IniDocument &ini) {
        ini.writeInteger(QStringLiteral("S"), QStringLiteral("n"),
                         ini.readInteger(QStringLiteral("S"), QStringLiteral("n"), 0) + 1);
    });
}

// The child process: adds 1 to [S] n of the file, `times` times, each an update of its own.
int countInChild(const QString &path, int times)
{
    for (int i = 0; i < times; ++i)
        if (!addOne(path))
            return 1;
    return 0;
}

// The child process: adds 1 to [S] n of the file until the file `stop` exists, and prints how
// many times it did.
int countUntilInChild(const QString &path, const QString &stop)
{
    int count = 0;
    for (; !QFileInfo::exists(stop); ++count) {
        if (!addOne(path))
            return 1;
        QThread::msleep(2); // as a window saves, not holding the file's lock all the time
    }
    QTextStream(stdout) << count << Qt::endl;
    return 0;
}

// The child process: saves one window's section `times` times, each time with a change of its
// own, as the user makes them (a language chosen, a pane's tabs shown or hidden, a dialog sized,
// a destination typed into an archive dialog and confirmed).
int saveInChild(const QString &window, const QString &path, int times)
{
    const QString folder = QFileInfo(path).absolutePath();
    const auto destination = [&folder](int i) { return folder + QStringLiteral("/dest%1").arg(i); };
    TQBTabRow row;
    TTabFolder tabs(&row);
    tabs.LoadFromIni(IniDocument(path), QStringLiteral("TabFolder1"));
    TformFileOp fileOp;
    fileOp.LoadFromIni(path, QStringLiteral("FileOp"));
    IniFileInUse = path;
    for (int i = 0; i < times; ++i) {
        bool saved = true;
        if (window == u"language") {
            LanguageID = quint16(1000 + i);
            saved = SaveLanguageID();
        } else if (window == u"folder tabs") {
            tabs.SetVisible(i % 2 == 0);
            saved = tabs.SaveToIni(path, QStringLiteral("TabFolder1"));
        } else if (window == u"file operation dialog") {
            fileOp.resize(700, 500 + i);
            fileOp.SaveToIni(path, QStringLiteral("FileOp"));
        } else if (window == u"extract dialog") {
            TformExtractArchive form;
            form.IniFilePath = path;
            form.CurrentDirectory = folder;
            form.setDstPath(destination(i));
            form.setFilter(QStringLiteral("*"));
            form.show();
            saved = pressDialogButton(form, QStringLiteral("btnOK")) == QDialog::Accepted;
        } else if (window == u"archive dialog") {
            TformCreateArchive form;
            form.IniFilePath = path;
            form.ProcessorCount = 2;
            form.CurrentDirectory = folder;
            form.setDstPath(destination(i));
            form.setFilter(QStringLiteral("*.*"));
            form.setDstFilenameMask(QStringLiteral("report.txt"));
            form.show();
            saved = pressDialogButton(form, QStringLiteral("btnOK")) == QDialog::Accepted;
        }
        if (!saved)
            return 1;
    }
    return 0;
}

} // namespace

class tst_SettingsSharedFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    static constexpr int SavesEach = 100; // of each process, in the tests of two at once

private Q_SLOTS:
    void recentTextsOfAnotherWindowStay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillbarrow.ini");
        {
            IniDocument seed(path);
            seed.writeString("Files", "FilterString", "*.txt");
            QVERIFY(seed.save());
        }
        QVERIFY(LoadSettings(path));
        {
            IniDocument other(path); // the compare window adds a mask and saves
            other.writeString("Files", "FilterString", "*.md%*.txt");
            QVERIFY(other.save());
        }
        QVERIFY(SaveSettings(path));
        QCOMPARE(IniDocument(path).readString("Files", "FilterString"), QString("*.md%*.txt"));
        // A mask added here is written.
        AddFilterStringMRU("*.cpp");
        QVERIFY(SaveSettings(path));
        QCOMPARE(IniDocument(path).readString("Files", "FilterString"), QString("*.cpp%*.txt"));
    }

    // A window reads the file, another saves into it while the first is open, then the first
    // saves what it changed.
    void aWindowWritesWhatItChanged_data()
    {
        QTest::addColumn<QString>("file");     // when the window reads it
        QTest::addColumn<QString>("here");     // what the window changes
        QTest::addColumn<QString>("there");    // what another saves meanwhile
        QTest::addColumn<QString>("expected"); // the file after the window's save
        QTest::newRow("each its own key") << "a=1,b=1,c=1" << "a=2" << "b=3" << "a=2,b=3,c=1";
        QTest::newRow("the same key: the later save") << "a=1,b=1,c=1" << "a=2" << "a=3" << "a=2,b=1,c=1";
        QTest::newRow("a key removed here") << "a=1,b=1,c=1" << "b=-" << "a=3" << "a=3,c=1";
        QTest::newRow("a key removed there stays so") << "a=1,b=1,c=1" << "" << "b=-" << "a=1,c=1";
        QTest::newRow("a key another process added") << "a=1,b=1,c=1" << "a=2" << "x=9" << "a=2,b=1,c=1,x=9";
        QTest::newRow("a key the file lacked is completed") << "a=1,b=1" << "" << "" << "a=1,b=1,c=def";
        QTest::newRow("...unless saved there meanwhile") << "a=1,b=1" << "" << "c=3" << "a=1,b=1,c=3";
        QTest::newRow("...or changed here") << "a=1,b=1" << "c=4" << "c=3" << "a=1,b=1,c=4";
    }

    void aWindowWritesWhatItChanged()
    {
        QFETCH(QString, file);
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("changes.ini"));
        writeFile(path, file);
        WindowSettings window;
        SettingsChanges changes;
        const IniDocument read(path);
        window.read(read);
        changes.start(path, read, window.writer());
        window.change(here);
        QVERIFY(UpdateSettingsFile(path, [&there](IniDocument &ini) {
            for (const IniChange &c : changesOf(there))
                ApplyIniChange(ini, c);
        }));
        QVERIFY(changes.save(path, window.writer()));
        QCOMPARE(sectionOf(path), expected);
    }

    // A window that saves twice (the options dialog's OK, then the close) does not bring back
    // at its second save what another saved after its first; and a save with nothing changed
    // leaves the file as it was.
    void aSecondSaveKeepsWhatOthersSavedSinceTheFirst()
    {
        const QString path = m_dir.filePath(QStringLiteral("twice.ini"));
        writeFile(path, QStringLiteral("a=1,b=1,c=1"));
        WindowSettings window;
        SettingsChanges changes;
        const IniDocument read(path);
        window.read(read);
        changes.start(path, read, window.writer());
        window.change(QStringLiteral("a=2"));
        QVERIFY(changes.save(path, window.writer()));
        writeFile(path, QStringLiteral("a=3,b=3,c=1"));
        const QByteArray identity = fileprim::fileIdentity(path);
        QVERIFY(changes.save(path, window.writer()));
        QCOMPARE(fileprim::fileIdentity(path), identity);
        window.change(QStringLiteral("c=2"));
        QVERIFY(changes.save(path, window.writer()));
        QCOMPARE(sectionOf(path), QStringLiteral("a=3,b=3,c=2"));
    }

    // The settings unit as the compare window and the file manager use it: each process loaded
    // the file at its start, and the other saved meanwhile.
    void keysOfAnotherRoleStay()
    {
        const QString path = m_dir.filePath(QStringLiteral("Quillbarrow.ini"));
        {
            IniDocument seed;
            seed.writeString("General", "LastTheme", "Default");
            QVERIFY(seed.saveAs(path));
        }
        QVERIFY(LoadSettings(path));
        {
            IniDocument other(path); // the file manager: a skin, a pane's folder, its place
            other.writeString("General", "LastTheme", "Dark");
            other.writeString("RootPaths", "CheminLV1-1", "/data/photos");
            other.writeInteger("General", "WinLeft", 321);
            QVERIFY(other.save());
        }
        QVERIFY(SaveSettings(path));
        IniDocument after(path);
        QCOMPARE(after.readString("General", "LastTheme"), QString("Dark"));
        QCOMPARE(after.readString("RootPaths", "CheminLV1-1"), QString("/data/photos"));
        QCOMPARE(after.readInteger("General", "WinLeft", 0), 321);
        // At a later save, what this process changed is written, and only that.
        after.writeString("General", "LastTheme", "Light");
        QVERIFY(after.save());
        ShowHiddenSystem = !ShowHiddenSystem;
        QVERIFY(SaveSettings(path));
        after.load(path);
        QCOMPARE(after.readBool("Files", "ShowHiddenSystem", !ShowHiddenSystem), ShowHiddenSystem);
        QCOMPARE(after.readString("General", "LastTheme"), QString("Light"));
    }

    // Two processes updating the file at once: each update is made on the file as the other
    // left it, none is lost.
    void updatesOfTwoProcessesFollowOneAnother()
    {
        const QString path = m_dir.filePath(QStringLiteral("count.ini"));
        writeFile(path, QStringLiteral("n=0"));
        constexpr int Times = 150;
        QProcess first, second;
        for (QProcess *child : {&first, &second}) {
            child->setProcessChannelMode(QProcess::ForwardedChannels);
            child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--count"), path, QString::number(Times)});
        }
        for (QProcess *child : {&first, &second}) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitCode(), 0);
        }
        QCOMPARE(IniDocument(path).readInteger(QStringLiteral("S"), QStringLiteral("n"), 0), 2 * Times);
    }

    // A window of one process saves its section while another process saves another section:
    // each save is made on the file as the other left it, so both keep all they saved.
    void aWindowSavesWhileAnotherProcessSaves_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("last"); // what the window saved last ("%1": the file's folder)
        constexpr int Last = SavesEach - 1;
        QTest::newRow("language") << "General" << "LanguageID" << QString::number(1000 + Last);
        QTest::newRow("folder tabs") << "TabFolder1" << "Visible" << QString::number(int(Last % 2 == 0));
        QTest::newRow("file operation dialog") << "FileOp" << "FormHeight" << QString::number(500 + Last);
        const QString lastDestination = QStringLiteral("%1/dest") + QString::number(Last);
        QTest::newRow("extract dialog") << "RecentDest" << "Rec1" << lastDestination;
        QTest::newRow("archive dialog") << "RecentDest" << "Rec1" << lastDestination;
    }

    void aWindowSavesWhileAnotherProcessSaves()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, last);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillbarrow.ini"));
        writeFile(path, QStringLiteral("n=0"));
        // The other saves all the time the window saves.
        const QString stop = dir.filePath(QStringLiteral("stop"));
        QProcess window, other;
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--count-until"), path, stop});
        window.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--save"), QString::fromLatin1(QTest::currentDataTag()), path,
                      QString::number(SavesEach)});
        QVERIFY(window.waitForFinished(240000));
        QCOMPARE(window.exitCode(), 0);
        QFile stopFile(stop);
        QVERIFY(stopFile.open(QIODevice::WriteOnly));
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
        const int counted = other.readAllStandardOutput().trimmed().toInt();
        const IniDocument after(path);
        QCOMPARE(after.readInteger(QStringLiteral("S"), QStringLiteral("n"), 0), counted);
        QCOMPARE(after.readString(section, key), last.replace(QLatin1String("%1"), dir.path()));
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--count") {
        QCoreApplication app(argc, argv);
        return countInChild(app.arguments().at(2), app.arguments().at(3).toInt());
    }
    if (argc == 4 && QByteArray(argv[1]) == "--count-until") {
        QCoreApplication app(argc, argv);
        return countUntilInChild(app.arguments().at(2), app.arguments().at(3));
    }
    if (argc == 5 && QByteArray(argv[1]) == "--save") {
        QApplication app(argc, argv);
        return saveInChild(app.arguments().at(2), app.arguments().at(3), app.arguments().at(4).toInt());
    }
    QApplication app(argc, argv);
    tst_SettingsSharedFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SettingsSharedFile.moc"
