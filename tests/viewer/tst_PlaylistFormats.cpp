// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist files: detection, the eight readers, the writers and their round trips, and hostile
// playlists (entity declarations, fifos, hosts in file URLs, credentials, a million entries).
#include "platform/FileName.h"
#include "viewer/MMTagATLWrapper.h"
#include "viewer/PlaylistFormats.h"
#include "viewer/QBPlayListsMngr.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qb;

class tst_PlaylistFormats : public QObject
{
    Q_OBJECT

private slots:
    void detectsType_data();
    void detectsType();
    void readsEntries_data();
    void readsEntries();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
    void aMillionEntries();
    void displayTextHidesPassword();
    void writersRoundTrip();
    void extendedM3uAndXspfCarryTags();
    void plainListAndWriteErrors();
    void managerReadsTagsOnce();

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QString folder() const { return m_dir.path() + "/"; }

    QTemporaryDir m_dir;
};

void tst_PlaylistFormats::detectsType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("type");
    QTest::newRow("txt read as M3U by content") << "a.txt" << QByteArray("\n  \n#EXTM3U\nx.mp3") << int(ptM3U);
    QTest::newRow("m3u holding PLS") << "b.m3u" << QByteArray("[playlist]\nFile1=a") << int(ptPLS);
    QTest::newRow("asx") << "c.txt" << QByteArray("<ASX version=\"3\">") << int(ptASX);
    QTest::newRow("mpcpl") << "d" << QByteArray("MPCPLAYLIST\n") << int(ptMPCPL);
    QTest::newRow("zpl") << "e" << QByteArray("<?zpl version=\"2.0\"?>") << int(ptWPL);
    QTest::newRow("xspf by root") << "f.xml" << QByteArray("<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\"/>") << int(ptXSPF);
    QTest::newRow("itunes by root") << "g.xml" << QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>") << int(ptiTunesXML);
    QTest::newRow("broken xml: extension") << "h.xspf" << QByteArray("<?xml version=\"1.0\"?>\n<playlist>") << int(ptXSPF);
    QTest::newRow("other xml") << "i.xml" << QByteArray("<?xml version=\"1.0\"?>\n<html/>") << int(ptUnk);
    QTest::newRow("lap by extension") << "j.LAP" << QByteArray("a.mp3") << int(ptLAP);
    QTest::newRow("wax") << "k.wax" << QByteArray("") << int(ptASX);
    QTest::newRow("unknown") << "l.xyz" << QByteArray("a.mp3") << int(ptUnk);
}

void tst_PlaylistFormats::detectsType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, type);
    QCOMPARE(int(DetectPlaylistType(write(name, content))), type);
}

void tst_PlaylistFormats::readsEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries"); // "@" stands for the playlist's folder

    QTest::newRow("m3u paths") << "p.m3u" << QByteArray(
        "#EXTM3U\r\n#EXTINF:12,A - B\r\n music\\a.mp3 \r\n\\music\\b.mp3\r\nC:\\x\\c.mp3\r\n"
        "#not a tag\r\nrtsp://host/live\r\nfile:///tmp/a%20b.mp3\r\nfile://localhost/tmp/c%26d.mp3\r\n"
        "file://server/share/e.mp3\r\n../up.mp3\r\n/abs/with\\backslash.mp3\r\np.m3u\r\n")
        << QStringList{"@music/a.mp3", "/music/b.mp3", "C:\\x\\c.mp3", "@#not a tag", "rtsp://host/live",
                       "/tmp/a b.mp3", "/tmp/c&d.mp3", "@../up.mp3", "/abs/with\\backslash.mp3", "@p.m3u"};
    QTest::newRow("m3u ANSI") << "q.m3u" << QByteArray("caf\xe9.mp3\n") << QStringList{"@caf\u00e9.mp3"};
    QTest::newRow("m3u8 decoded once, bytes kept")
        << "r.m3u8" << QByteArray("caf\xc3\xa9.mp3\nbad\xff.mp3\n")
        << QStringList{"@caf\u00e9.mp3", "@" + fileNameFromBytes(QByteArray("bad\xff.mp3"))};
    QTest::newRow("m3u UTF-16") << "s.m3u" << QByteArray("\xff\xfe" "a\0.\0m\0p\0" "3\0\n\0", 14) << QStringList{"@a.mp3"};
    QTest::newRow("pls") << "t.pls" << QByteArray("[playlist]\nFile1= one.ogg\nTitle1=x\nFile2\nfile3=\nFILE4=http://s/x\nNumberOfEntries=3\n")
                         << QStringList{"@one.ogg", "http://s/x"};
    QTest::newRow("mpcpl") << "u.mpcpl" << QByteArray("MPCPLAYLIST\n1,type,0\n1,filename,d:\\m\\a.mkv\n2,filename,b.mkv\n3,filename,\n")
                           << QStringList{"d:\\m\\a.mkv", "@b.mkv"};
    QTest::newRow("mpcpl wrong header") << "v.mpcpl" << QByteArray("mpcplaylist\n1,filename,b.mkv\n") << QStringList{};
    QTest::newRow("lap") << "w.lap" << QByteArray(">N a\nx.mp3\n\n>T\ny.mp3\n") << QStringList{"@x.mp3", "@y.mp3"};
    QTest::newRow("asx: hrefs inside entries only")
        << "x.asx" << QByteArray("<ref href=\"before.mp3\"/>\n<ASX version=\"3.0\">\n<Title>t</Title>\n"
                                 "<Entry><Ref HREF = \"a b.mp3\" /></Entry>\n<MoreInfo href=\"http://ad/x\"/>\n"
                                 "<entry>\n<ref href=\"mms://s/c\"/>\n<ref href=\"unclosed\n</entry>\n</asx>\n<entry><ref href=\"after.mp3\"/>")
        << QStringList{"@a b.mp3", "mms://s/c"};
    QTest::newRow("wpl") << "y.wpl" << QByteArray("<?wpl version=\"1.0\"?>\n<smil><head/><body><seq>"
                                                  "<media src=\"..\\m\\a.wma\"/><media src=\"\"/><media src=\"/b.wma\"/></seq></body></smil>")
                         << QStringList{"@../m/a.wma", "/b.wma"};
    QTest::newRow("xspf") << "z.xspf" << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
                                                    "<trackList><track><location>file:///m/a%20b.flac</location><duration>0</duration></track>"
                                                    "<track><location> rel.ogg </location></track><track><title>no location</title></track>"
                                                    "</trackList></playlist>")
                          << QStringList{"/m/a b.flac", "@rel.ogg"};
    QTest::newRow("itunes with its document type")
        << "it.xml" << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                  "<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
                                  "<key>1</key><dict><key>Name</key><string>A</string><key>Location</key><string>file://localhost/m/a&amp;b.m4a</string></dict>"
                                  "<key>2</key><dict><key>Location</key><integer>3</integer><key>Kind</key><string>x</string></dict>"
                                  "</dict></dict></plist>")
        << QStringList{"/m/a&b.m4a"};
}

void tst_PlaylistFormats::readsEntries()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    for (QString &e : entries)
        if (e.startsWith('@'))
            e = folder() + e.mid(1);
    const std::optional<QStringList> read = ReadPlaylist(write(name, content));
    QVERIFY(read);
    QCOMPARE(*read, entries);
}

void tst_PlaylistFormats::refusesHostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">\n";
    for (char c = 'b'; c <= 'k'; ++c)
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&").append(char(c - 1)).append(';').repeated(10) + "\">\n";
    bomb += "]>\n<playlist><trackList><track><location>&k;</location></track></trackList></playlist>";
    QTest::newRow("entity bomb") << "bomb.xspf" << bomb;
    QTest::newRow("external entity") << "ext.xspf" << QByteArray(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<playlist><trackList><track><location>&x;</location></track></trackList></playlist>");
    QTest::newRow("not well formed") << "bad.wpl" << QByteArray("<?wpl version=\"1.0\"?>\n<smil><body><seq><media src=\"a\"></seq></smil>");
    QTest::newRow("xspf without locations") << "none.xspf" << QByteArray("<?xml version=\"1.0\"?>\n<playlist><trackList/></playlist>");
    QTest::newRow("itunes without tracks") << "none.xml" << QByteArray("<?xml version=\"1.0\"?>\n<plist><dict/></plist>");
    QTest::newRow("unknown type") << "a.doc" << QByteArray("a.mp3\n");
}

void tst_PlaylistFormats::refusesHostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QVERIFY(!ReadPlaylist(write(name, content)));
}

void tst_PlaylistFormats::aMillionEntries()
{
    QByteArray text = "#EXTM3U\n";
    text.reserve(24 << 20);
    for (int i = 0; i < 1000000; ++i)
        text += "track" + QByteArray::number(i) + ".mp3\n";
    const QString path = write("big.m3u", text);
    const std::optional<QStringList> read = ReadPlaylist(path);
    QVERIFY(read);
    QCOMPARE(read->size(), 1000000);
    QCOMPARE(read->last(), folder() + "track999999.mp3");

    // A fifo or a device given as a playlist is never opened (that would wait for a writer).
    const QString fifo = m_dir.filePath("fifo.m3u");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QCOMPARE(int(DetectPlaylistType(fifo)), int(ptM3U));
    QVERIFY(!ReadPlaylist(fifo));
    QVERIFY(!ReadPlaylist("/dev/zero", ptM3U));
    QVERIFY(!ReadPlaylist(m_dir.filePath("missing.m3u")));
}

void tst_PlaylistFormats::displayTextHidesPassword()
{
    const TQBPlayListItem item = MakePlaylistItem("http://user:secret@radio.example/live");
    QVERIFY(item.IsMMProtocol);
    QCOMPARE(item.Filename, QString("http://user@radio.example/live"));
    QCOMPARE(item.FilePath, QString("http://user:secret@radio.example/live"));
    const TQBPlayListItem local = MakePlaylistItem("/music/a:b.mp3");
    QVERIFY(!local.IsMMProtocol);
    QCOMPARE(local.Filename, QString("a:b.mp3"));
}

void tst_PlaylistFormats::writersRoundTrip()
{
    const QStringList paths{"/music/a b.mp3", "/music/" + fileNameFromBytes(QByteArray("caf\xe9 &<x>.ogg")),
                            "http://user:pw@host/s?a=1&b=2", "C:\\win\\c.mp3", folder() + "rel.flac"};
    QList<TQBPlayListItem> items;
    for (const QString &p : paths)
        items << MakePlaylistItem(p);
    const PlaylistTagSource noTags = [](int) { return nullptr; };

    const PlaylistWriteResult m3u8 = SaveToM3U(items, m_dir.filePath("out"), true, true, false, true, noTags);
    QVERIFY2(m3u8.ok, qPrintable(m3u8.error));
    QCOMPARE(m3u8.usedPath, m_dir.filePath("out.m3u8"));
    QCOMPARE(ReadPlaylist(m3u8.usedPath).value(), paths);

    const PlaylistWriteResult m3u = SaveToM3U(items, m_dir.filePath("out.M3U"), false, false, true, true, noTags);
    QCOMPARE(m3u.usedPath, m_dir.filePath("out.M3U"));
    QFile f(m3u.usedPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("#EXTM3U\n/music/a b.mp3\n"));

    const PlaylistWriteResult xspf = SaveToXSPF(items, m_dir.filePath("out.xml"), true, noTags);
    QVERIFY(xspf.ok);
    QCOMPARE(xspf.usedPath, m_dir.filePath("out.xml.xspf"));
    QCOMPARE(ReadPlaylist(xspf.usedPath).value(), paths);
}

void tst_PlaylistFormats::extendedM3uAndXspfCarryTags()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("ffmpeg is not installed");
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=3",
                       "-metadata", "title=Only Title", "-c:a", "libmp3lame", "tagged.mp3"});
    QVERIFY(p.waitForFinished(20000) && p.exitCode() == 0);
    const QList<TQBPlayListItem> items{MakePlaylistItem(folder() + "tagged.mp3"),
                                       MakePlaylistItem(folder() + "missing.mp3")};

    const PlaylistWriteResult m3u = SaveToM3U(items, m_dir.filePath("ext.m3u"), false, false, true, false);
    QVERIFY(m3u.ok);
    QFile f(m3u.usedPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("#EXTM3U\n#EXTINF:3, - Only Title\n" + QFile::encodeName(folder())
                                     + "tagged.mp3\n" + QFile::encodeName(folder()) + "missing.mp3\n"));

    const PlaylistWriteResult xspf = SaveToXSPF(items, m_dir.filePath("ext.xspf"), false);
    QVERIFY(xspf.ok);
    QFile x(xspf.usedPath);
    QVERIFY(x.open(QIODevice::ReadOnly));
    const QByteArray xml = x.readAll();
    QVERIFY(xml.contains("<title>ext</title>"));
    QVERIFY(xml.contains("<title>Only Title</title>"));
    QVERIFY(xml.contains("<duration>3000</duration>"));
    QVERIFY(xml.contains("<title>missing.mp3</title>"));
    QCOMPARE(xml.count("<duration>"), 1);
}

void tst_PlaylistFormats::plainListAndWriteErrors()
{
    const QList<TQBPlayListItem> items{MakePlaylistItem("/m/\u00e9.mp3"), MakePlaylistItem("/m/b.mp3")};
    const PlaylistWriteResult utf8 = SaveToFile(items, m_dir.filePath("names8.txt"), QStringConverter::Utf8);
    QVERIFY(utf8.ok);
    QFile f8(utf8.usedPath);
    QVERIFY(f8.open(QIODevice::ReadOnly));
    QCOMPARE(f8.readAll(), QByteArray("\xc3\xa9.mp3\nb.mp3\n"));
    const PlaylistWriteResult utf16 = SaveToFile(items, m_dir.filePath("names16.txt"), QStringConverter::Utf16LE);
    QFile f16(utf16.usedPath);
    QVERIFY(f16.open(QIODevice::ReadOnly));
    QVERIFY(f16.readAll().startsWith("\xff\xfe\xe9\x00"));

    const PlaylistWriteResult failed = SaveToM3U(items, m_dir.filePath("no/such/folder/a.m3u"), true, false, false, false,
                                                 [](int) { return nullptr; });
    QVERIFY(!failed.ok);
    QVERIFY(!failed.error.isEmpty());

    // A name with a line break would read back as two entries: refused, nothing written.
    const QList<TQBPlayListItem> broken{MakePlaylistItem("/m/a\nb.mp3")};
    QVERIFY(!SaveToM3U(broken, m_dir.filePath("broken.m3u"), true, false, false, false, [](int) { return nullptr; }).ok);
    QVERIFY(!SaveToFile(broken, m_dir.filePath("broken.txt"), QStringConverter::Utf8).ok);
    QVERIFY(!QFile::exists(m_dir.filePath("broken.m3u")) && !QFile::exists(m_dir.filePath("broken.txt")));
    const PlaylistWriteResult xspf = SaveToXSPF(broken, m_dir.filePath("broken.xspf"), false, [](int) { return nullptr; });
    QVERIFY(xspf.ok);
    QCOMPARE(ReadPlaylist(xspf.usedPath).value(), QStringList{"/m/a\nb.mp3"});
}

// The list's entries read their tags once and keep them; a stream and a missing file have none.
void tst_PlaylistFormats::managerReadsTagsOnce()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("ffmpeg is not installed");
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=2",
                       "-metadata", "title=Kept", "-c:a", "libmp3lame", "kept.mp3"});
    QVERIFY(p.waitForFinished(20000) && p.exitCode() == 0);
    TQBPlaylistManager &pm = GetPlaylistManager();
    pm.AssignList({folder() + "kept.mp3", "http://127.0.0.1:9/stream", folder() + "missing.mp3"});
    QVERIFY(pm.LoadTags(0));
    const std::shared_ptr<const TQBAudioFiles> audio = pm.GetPlayListItem(0)->AudioFile;
    QVERIFY(audio);
    QCOMPARE(audio->Title(), QStringLiteral("Kept"));
    QVERIFY(pm.LoadTags(0));
    QCOMPARE(pm.GetPlayListItem(0)->AudioFile, audio); // not read again
    for (int i : {1, 2}) {
        QVERIFY(pm.LoadTags(i));
        QVERIFY(pm.GetPlayListItem(i)->IsTagsLoaded);
        QVERIFY(!pm.GetPlayListItem(i)->AudioFile);
    }
    QVERIFY(!pm.LoadTags(3));
    QVERIFY(!pm.LoadTags(-1));
    pm.ClearPlaylist();
}

QTEST_GUILESS_MAIN(tst_PlaylistFormats)
#include "tst_PlaylistFormats.moc"
