// SPDX-License-Identifier: GPL-3.0-or-later
// Audio tags and embedded pictures of files made here with ffmpeg; cut, random, unknown and
// special files.
#include "viewer/MMTagATLWrapper.h"

#include "platform/FileName.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/apetag.h>
#include <taglib/wavpackfile.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

// initTestCase makes the media once and the tests share the folder. Tests that need altered files
// write them under new names; only apeTagPictures changes a shared one, t.wv, which no other test
// reads.
class tst_MMTagATLWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTagsAndPictures_data();
    void readsTagsAndPictures();
    void apeTagPictures();
    void damagedAndUnknownFiles_data();
    void damagedAndUnknownFiles();
    void fifoIsNeverOpened();
    void nameOfRawBytesIsRead();

private:
    // Runs in the shared folder, so the arguments can use bare file names. It succeeds only if
    // ffmpeg ends within 20 seconds with exit code 0.
    bool ffmpeg(const QStringList &args);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // While false, the tests that need generated media skip themselves; the others still run.
    bool m_haveFfmpeg = false;
};

bool tst_MMTagATLWrapper::ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

void tst_MMTagATLWrapper::initTestCase()
{
    m_haveFfmpeg = !QStandardPaths::findExecutable("ffmpeg").isEmpty();
    // Returning here instead of skipping keeps the random, empty, text and FIFO cases running
    // without ffmpeg.
    if (!m_haveFfmpeg)
        return;
    // The two pictures differ in size, so the tests can tell from the size alone which one they
    // got and in what order.
    QImage red(32, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path("a.jpg"), "JPEG"));
    QImage blue(16, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(path("b.png"), "PNG"));
    // The title has a letter outside ASCII, so a wrong text encoding shows up in the comparison.
    const QStringList tags{"-metadata", "artist=Art", "-metadata", "title=Tït", "-metadata",
                           "album=Alb", "-metadata", "track=7", "-metadata", "date=2021"};
    const QStringList sine{"-f", "lavfi", "-i", "sine=d=3"};
    // Input 0 is the tone, inputs 1 and 2 are the pictures. They are copied, not re-encoded, and
    // marked as attached pictures so that they are stored as covers and not as video.
    const QStringList pics{"-i", "a.jpg", "-i", "b.png", "-map", "0", "-map", "1", "-map", "2",
                           "-c:v", "copy", "-disposition:v", "attached_pic"};
    QVERIFY(ffmpeg(sine + pics + tags + QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3", "t.mp3"}));
    QVERIFY(ffmpeg(sine + pics + tags + QStringList{"-c:a", "flac", "t.flac"}));
    QVERIFY(ffmpeg(sine + tags + QStringList{"-c:a", "libopus", "t.ogg"}));
    // The only file made with two channels, so that the channel count is not 1 in all rows.
    QVERIFY(ffmpeg(sine + tags + QStringList{"-ac", "2", "t.wav"}));
    QVERIFY(ffmpeg(sine + tags + QStringList{"-c:a", "wavpack", "t.wv"}));
}

// The picture sizes are listed in the order GetPicture must return them. Both files were given the
// 32 x 24 picture first, but for FLAC the order is reversed.
void tst_MMTagATLWrapper::readsTagsAndPictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QSize>>("pictures");
    QTest::addColumn<int>("channels");
    QTest::newRow("mp3: frames in order") << "t.mp3" << QList<QSize>{{32, 24}, {16, 8}} << 1;
    QTest::newRow("flac: last block first") << "t.flac" << QList<QSize>{{16, 8}, {32, 24}} << 1;
    QTest::newRow("ogg: none embedded") << "t.ogg" << QList<QSize>{} << 1;
    QTest::newRow("wav") << "t.wav" << QList<QSize>{} << 2;
}

void tst_MMTagATLWrapper::readsTagsAndPictures()
{
    if (!m_haveFfmpeg)
        QSKIP("ffmpeg is not installed");
    QFETCH(QString, file);
    QFETCH(QList<QSize>, pictures);
    QFETCH(int, channels);
    TQBAudioFiles audio(path(file));
    QVERIFY(audio.IsRead());
    QCOMPARE(audio.Filepath(), path(file));
    // For WAV only the duration, channels, sample rate, size and pictures are compared, not the
    // tags.
    if (!file.endsWith(".wav")) {
        QCOMPARE(audio.Artist(), QString("Art"));
        QCOMPARE(audio.Title(), QString("Tït"));
        QCOMPARE(audio.Album(), QString("Alb"));
        QCOMPARE(audio.Track(), QString("7"));
        QCOMPARE(audio.Year(), QString("2021"));
    }
    QCOMPARE(audio.DurationSec(), 3);
    QCOMPARE(audio.Channels(), channels);
    QVERIFY(audio.SampleRate() > 0);
    QCOMPARE(audio.FileSize(), QFileInfo(path(file)).size());
    QCOMPARE(audio.PictureCount(), pictures.size());
    for (int i = 0; i < pictures.size(); ++i)
        QCOMPARE(audio.GetPicture(i).size(), pictures.at(i));
    // The valid indexes are 0 to count - 1. One past the end and a negative index both give a null
    // image.
    QVERIFY(audio.GetPicture(pictures.size()).isNull());
    QVERIFY(audio.GetPicture(-1).isNull());
}

void tst_MMTagATLWrapper::apeTagPictures()
{
    if (!m_haveFfmpeg)
        QSKIP("ffmpeg is not installed");
    QFile jpeg(path("a.jpg"));
    QVERIFY(jpeg.open(QIODevice::ReadOnly));
    // A cover item in an APE tag is a file name, a zero byte and then the image data. The length
    // 10 takes in the nine letters and the string's terminating zero.
    const QByteArray cover = QByteArray("cover.jpg", 10) + jpeg.readAll();
    {
        // The block ends the life of this file object before the reader below opens the same file.
        TagLib::WavPack::File wv(QFile::encodeName(path("t.wv")).constData());
        QVERIFY(wv.isValid());
        // The argument true creates the tag if the file has none yet.
        TagLib::APE::Tag *tag = wv.APETag(true);
        tag->setData("Cover Art (Front)", TagLib::ByteVector(cover.constData(), uint(cover.size())));
        // Nine bytes with a name and a zero byte like a real cover, but what follows is no image.
        // It must not be counted, so PictureCount stays 1.
        tag->setData("Cover Art (Back)", TagLib::ByteVector("x\0garbage", 9)); // not a picture
        QVERIFY(wv.save());
    }
    TQBAudioFiles audio(path("t.wv"));
    QCOMPARE(audio.Artist(), QString("Art"));
    QCOMPARE(audio.PictureCount(), 1);
    QCOMPARE(audio.GetPicture(0).size(), QSize(32, 24));
}

void tst_MMTagATLWrapper::damagedAndUnknownFiles_data()
{
    // "keep" is the number of bytes taken from the start of the source, or the length of the
    // random data. -1 takes the whole file; for "empty" and "text" it is not used.
    QTest::addColumn<QString>("source"); // the file cut, or "random"/"empty"/"text"
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("keep");
    QTest::newRow("mp3 cut in its tag") << "t.mp3" << "cut1.mp3" << 200;
    QTest::newRow("mp3 cut in its audio") << "t.mp3" << "cut2.mp3" << 20000;
    QTest::newRow("flac cut") << "t.flac" << "cut.flac" << 600;
    QTest::newRow("ogg cut") << "t.ogg" << "cut.ogg" << 100;
    QTest::newRow("random mp3") << "random" << "r.mp3" << 50000;
    QTest::newRow("random flac") << "random" << "r.flac" << 50000;
    QTest::newRow("random wv") << "random" << "r.wv" << 50000;
    QTest::newRow("empty mp3") << "empty" << "e.mp3" << 0;
    QTest::newRow("OptimFROG: no reader") << "random" << "music.ofr" << 4000;
    QTest::newRow("unknown type") << "text" << "notes.xyz" << 0;
    QTest::newRow("flac misnamed mp3") << "t.flac" << "misnamed.mp3" << -1;
}

// For most damaged files no exact tags can be expected. The test is that reading them returns and
// that the values stay within their ranges.
void tst_MMTagATLWrapper::damagedAndUnknownFiles()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(int, keep);
    QByteArray data;
    if (source == "random") {
        data.resize(keep);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator gen(42);
        for (char &c : data)
            c = char(gen.generate());
    } else if (source == "text") {
        data = "just some words\n";
    } else if (source != "empty") {
        // Only the rows built from a generated file need ffmpeg, so only these are skipped.
        if (!m_haveFfmpeg)
            QSKIP("ffmpeg is not installed");
        QFile f(path(source));
        QVERIFY(f.open(QIODevice::ReadOnly));
        data = keep < 0 ? f.readAll() : f.read(keep);
    }
    QFile out(path(name));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    TQBAudioFiles audio(path(name));
    if (source == "empty")
        QVERIFY(audio.Title().isEmpty() && audio.DurationSec() == 0 && audio.PictureCount() == 0);
    if (name.endsWith(".ofr") || name.endsWith(".xyz")) {
        QVERIFY(!audio.IsRead());
        // Filepath is filled only for a file that was read, so here it is empty although a path
        // was given.
        QVERIFY(audio.Filepath().isEmpty());
        QCOMPARE(audio.PictureCount(), 0);
    }
    if (name == "misnamed.mp3") // the content decides where the name misleads
        QCOMPARE(audio.Title(), QString("Tït"));
    // The sources hold at most two pictures, so a damaged copy must not report more.
    QVERIFY(audio.DurationSec() >= 0 && audio.PictureCount() <= 2);
}

// Opening a FIFO for reading blocks until someone opens it for writing, which no one does here.
// The reader must therefore recognise special files before opening them.
void tst_MMTagATLWrapper::fifoIsNeverOpened()
{
    const QString fifo = path("pipe.mp3");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QElapsedTimer clock;
    clock.start();
    TQBAudioFiles audio(fifo);
    QVERIFY(!audio.IsRead());
    QVERIFY(clock.elapsed() < 2000);
    // /dev/zero opens at once but has no end, so reading it to the end would never finish.
    TQBAudioFiles device("/dev/zero");
    QVERIFY(!device.IsRead());
}

// A name that is not UTF-8 (0xE9, 0xFF) reaches the tag reader in the module with its bytes.
void tst_MMTagATLWrapper::nameOfRawBytesIsRead()
{
    if (!m_haveFfmpeg)
        QSKIP("ffmpeg is not installed");
    const QByteArray raw = QFile::encodeName(m_dir.path()) + "/t\xE9\xFF.mp3";
    // A hard link gives t.mp3 a second name of exactly these bytes without copying it.
    QVERIFY(::link(QFile::encodeName(path("t.mp3")).constData(), raw.constData()) == 0);
    const QString name = fileNameFromBytes(raw);
    // The bytes must survive the way into a QString and back, or the reader would look for a file
    // that does not exist.
    QCOMPARE(fileNameToBytes(name), raw);
    TQBAudioFiles audio(name);
    QVERIFY(audio.IsRead());
    QCOMPARE(audio.Filepath(), name);
    QCOMPARE(audio.Title(), QString("Tït"));
    QCOMPARE(audio.DurationSec(), 3);
}

QTEST_GUILESS_MAIN(tst_MMTagATLWrapper)
#include "tst_MMTagATLWrapper.moc"
