// SPDX-License-Identifier: GPL-3.0-or-later
// The ExifTool wrapper: answers parsed into group lines, a real exiftool on pictures made
// here, and stand-in scripts for an exiftool that hangs, answers late, crashes or is missing.
#include "platform/FileName.h"
#include "platform/PipeChannel.h"
#include "platform/PrivateTempFolder.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/uQBMetadataMM.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace qb;

namespace {

// Answers each request with the requested name as the tag Other:FileName; a name holding
// "slow" is answered after two seconds, one holding "crash" ends the script.
const char *FakeExifTool = R"(#!/bin/sh
file=
while IFS= read -r line; do
  case "$line" in
    -execute)
      case "$file" in *slow*) sleep 2;; *crash*) exit 1;; esac
      printf '[{\n"SourceFile":"%s","Other":{"FileName":{"desc":"File Name","val":"%s"}}}]\n{ready}\n' "$file" "$file"
      case "$file" in *slow*) sleep 0.3;; esac
      file=;;
    *) [ -z "$file" ] && file=$line;;
  esac
done
)";

// Writes the text to a file its owner may execute and returns the path. The file is closed before
// the caller can start it, because Linux refuses to execute a file that is still open for writing.
QString writeScript(const QTemporaryDir &dir, const QString &name, const char *text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Other:FileName is the one tag FakeExifTool answers with, and its value is the path requested.
// Comparing it with the path just asked for shows whether an answer belongs to that request or to
// an earlier one. The const_cast only lets callers pass a const reference.
QString answeredName(const TExifToolStayOpen &et)
{
    return const_cast<TExifToolStayOpen &>(et).GetExifInfoRecord("Other", "FileName").Value;
}

} // namespace

// The tests share no members: each makes its own wrapper, so a process left by one cannot answer
// another. The one exception is the process-wide wrapper used at the end of
// realExifToolReadsPictures.
class tst_ExifTool : public QObject
{
    Q_OBJECT

private slots:
    void parsesGroupsAndLooksUpTags();
    void refusesOtherShapes_data();
    void refusesOtherShapes();
    void realExifToolReadsPictures();
    void pathWithLineBreakGoesThroughLink();
    void hungExifToolIsBoundedAndLateAnswerDropped();
    void crashedExifToolIsRestarted();
    void missingExifToolGivesErrorLine();
    void outsidePipesUsedThenOwnProcessAfterExit();
};

// Hands the JSON straight to ParseAnswer, so no ExifTool is started and the two paths below need
// not exist.
void tst_ExifTool::parsesGroupsAndLooksUpTags()
{
    TExifToolStayOpen et;
    et.setExifToolPath("/first");
    et.setExifToolPath("/second");
    // The first path set is the one that stays; a later call does not replace it.
    QCOMPARE(et.ExifToolPath(), QString("/first"));

    et.ParseAnswer(R"([{
  "SourceFile": "/tmp/a.jpg",
  "Location": {"GPSLatitude": {"desc": "GPS Latitude", "val": "48 51' 29.99\" N", "num": 48.858331}},
  "Image": {"ImageWidth": {"desc": "Image Width", "val": 640},
            "Comment": {"desc": "Comment", "val": "two\nlines\tand = sign"},
            "Keywords": {"desc": "Keywords", "val": ["a", "b"]}},
  "Strange": {"X": {"desc": "X", "val": "1"}}
}])");
    // A group's list starts with its name, then holds one line for a tag: internal name,
    // description, printed value and, where the answer has "num", the numeric value, joined by
    // "=".
    QCOMPARE(*et.TagsLocation(),
             QStringList({"Location", "GPSLatitude=GPS Latitude=48 51' 29.99\" N=48.858331"}));
    // A group without tags has a null list, not an empty one. "Strange" is no group the wrapper
    // knows: it is dropped and does not turn up under TagsUnknown either.
    QVERIFY(!et.TagsOther());
    QVERIFY(!et.TagsUnknown());

    // The lookup ignores case; InternalName comes back in the spelling of the answer.
    const TDescValNum lat = et.GetExifInfoRecord("Location", "gpslatitude");
    QVERIFY(lat.Exists && lat.HasNumericValue);
    QCOMPARE(lat.InternalName, QString("GPSLatitude"));
    QCOMPARE(lat.Description, QString("GPS Latitude"));
    QCOMPARE(lat.Value, QString("48 51' 29.99\" N"));
    QCOMPARE(lat.NumericValue, QString("48.858331"));

    // A JSON number in "val" becomes text. Only a "num" entry counts as a numeric value, so 640
    // has none.
    const TDescValNum width = et.GetExifInfoRecord("Image", "ImageWidth");
    QVERIFY(width.Exists && !width.HasNumericValue);
    QCOMPARE(width.Value, QString("640"));
    // Control characters escaped; a printed value with "=" ends there.
    const TDescValNum comment = et.GetExifInfoRecord("Image", "Comment");
    QCOMPARE(comment.Value, QString("two\\nlines\\tand "));
    // The stored line is Comment=Comment=two\nlines\tand = sign. The lookup splits it at "=", so
    // what follows the third one lands in the numeric field.
    QCOMPARE(comment.NumericValue, QString(" sign"));
    QCOMPARE(et.GetExifInfoRecord("Image", "Keywords").Value, QString("a, b"));
    QVERIFY(!et.GetExifInfoRecord("Image", "Missing").Exists);
    QVERIFY(!et.GetExifInfoRecord("Strange", "X").Exists);

    // Joins: all groups in group order; the selection in its own order, repeats kept.
    QCOMPARE(et.TagsAll().first(), QString("Image"));
    // Image gives its heading and three tags, Location its heading and one tag: 4 + 2 = 6.
    QCOMPARE(et.TagsAll().size(), 6);
    et.setSelectedGroups({CatLocation, CatAudio, CatLocation});
    // Location gives 2 lines, Audio has no tags and adds nothing, and Location again gives 2.
    // Index 2 is therefore the second Location heading.
    QCOMPARE(et.TagsSelectedGroups().size(), 4);
    QCOMPARE(et.TagsSelectedGroups().at(2), QString("Location"));
}

// Only an array holding exactly one object is accepted. Each answer here contains a line break,
// which the check on ETout in the test relies on.
void tst_ExifTool::refusesOtherShapes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("two objects") << QByteArray("[{\"Image\":{}},\n{\"Image\":{}}]");
    QTest::newRow("object alone") << QByteArray("{\"Image\":\n{\"A\":{\"desc\":\"A\",\"val\":1}}}");
    // Tag A is complete, but the group, the object and the array are still open. Nothing may be
    // taken from such a half answer.
    QTest::newRow("cut") << QByteArray("[{\"Image\":\n{\"A\":{\"desc\":\"A\",\"val\":1}");
    QTest::newRow("garbage") << QByteArray("Error: File not found\nmore");
    // A parser that recursed once for each bracket without a limit could exhaust the stack here.
    QTest::newRow("deep") << QByteArray(100000, '[') + "\n[";
}

void tst_ExifTool::refusesOtherShapes()
{
    QFETCH(QByteArray, answer);
    TExifToolStayOpen et;
    et.ParseAnswer(answer);
    QVERIFY(et.TagsAll().isEmpty());
    // No tags are taken from a refused answer, yet the answer itself can still be read through
    // ETout.
    QVERIFY(et.ETout().size() >= 2);
}

void tst_ExifTool::realExifToolReadsPictures()
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool is not installed");
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("photo one.jpg");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(jpeg, "JPEG"));
    // The dash starts the file name but not the path handed over, which begins with the folder.
    const QString png = dir.filePath("-dash.png");
    QVERIFY(image.scaled(8, 6).save(png, "PNG"));

    TExifToolStayOpen et;
    configureExifToolStayOpen(et);
    QVERIFY(et.GetExifInfo(jpeg));
    QCOMPARE(et.GetExifInfoRecord("Image", "ImageWidth").Value, QString("40"));
    QCOMPARE(et.GetExifInfoRecord("Other", "FileName").Value, QString("photo one.jpg"));
    QCOMPARE(et.CurrentFilename(), jpeg);
    // Kept to show two things below: the second request reuses this process, and CloseExifTool
    // ends it.
    const qint64 pid = et.InternalProcess();
    QVERIFY(pid > 0);

    QStringList lines;
    // In the filled list a heading is written as Name=- and a tag as three spaces, description,
    // "=" and value.
    QVERIFY(FillMetadataLines(et, png, lines, 0));
    QCOMPARE(et.InternalProcess(), pid); // one ExifTool for every request
    QCOMPARE(lines.first(), QString("General=-"));
    QVERIFY(lines.contains("   Directory=" + dir.path()));
    QVERIFY(lines.contains("   File Name=-dash.png"));
    QVERIFY(lines.contains("Image=-"));
    QVERIFY(lines.contains("   Image Height=6"));

    et.CloseExifTool();
    QVERIFY(!et.IsStarted());
    // Checked right after the call, so CloseExifTool has to wait for the process to end, not
    // merely ask it to.
    QVERIFY(!processIsRunning(pid));

    // The process's own wrapper, configured on first use and ended with the application.
    QStringList own;
    QVERIFY(FillMetadataLines(jpeg, own, 1));
    QVERIFY(own.contains("   Image Width=40"));
    QVERIFY(GetExifToolStayOpen().InternalProcess() > 0);
}

// Requests reach a running ExifTool as one argument a line, so a path with a line break cannot be
// sent as it is. The wrapper has to hand over another name for the same file.
void tst_ExifTool::pathWithLineBreakGoesThroughLink()
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        QSKIP("exiftool is not installed");
    QTemporaryDir dir;
    QImage image(12, 7, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString plain = dir.filePath("p.png");
    QVERIFY(image.save(plain, "PNG"));
    // A name that would inject "-execute" and an output option, and one that is not UTF-8.
    const QString injected = dir.path() + "/x\n-o\nevil.txt\n-execute\n.png";
    const QString notUtf8 = dir.path() + "/" + fileNameFromBytes(QByteArray("caf\xe9.png"));
    // Each round renames p.png to the odd name and then links it back as p.png, so the next round
    // has a file to rename. Both odd names end up on the same picture. The raw calls take the
    // exact bytes of the name.
    for (const QString &name : {injected, notUtf8})
        QVERIFY(::rename(QFile::encodeName(plain).constData(), fileNameToBytes(name).constData()) == 0
                && ::link(fileNameToBytes(name).constData(), QFile::encodeName(plain).constData()) == 0);

    TExifToolStayOpen et;
    configureExifToolStayOpen(et);
    for (const QString &name : {injected, notUtf8}) {
        QVERIFY(et.GetExifInfo(name));
        QCOMPARE(et.GetExifInfoRecord("Image", "ImageWidth").Value, QString("12"));
    }
    // The output name is relative, so it is looked for both in the working directory and beside
    // the picture.
    QVERIFY(!QFile::exists("evil.txt") && !QFile::exists(dir.filePath("evil.txt")));
    // QDir::System makes the listing include links whose target is gone.
    const QStringList left = QDir(privateTempFolder()).entryList({"exiftool-link-*"}, QDir::System | QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
    // Removed by their bytes, since a name decoded as UTF-8 loses the byte 0xE9 and could keep the
    // temporary folder from being emptied.
    for (const QString &name : {injected, notUtf8})
        ::unlink(fileNameToBytes(name).constData());
}

void tst_ExifTool::hungExifToolIsBoundedAndLateAnswerDropped()
{
    QTemporaryDir dir;
    TExifToolStayOpen mute;
    // exec turns the shell into the sleep itself, so ending the process leaves no child behind. It
    // never reads its input and so never answers.
    mute.setExifToolPath(writeScript(dir, "mute", "#!/bin/sh\nexec sleep 60\n"));
    mute.setRequestTimeoutMs(800);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!mute.GetExifInfo("/tmp/a.jpg"));
    // Leaves room for the 800 ms limit and for ending the process.
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(mute.LastFailure(), ExifToolFailure::TimedOut);
    QCOMPARE(mute.InternalProcess(), 0);
    QStringList lines;
    // This request runs into the time limit as well; the failure reaches the pane as a heading and
    // a reason.
    QVERIFY(!FillMetadataLines(mute, "/tmp/b.jpg", lines, 0));
    QCOMPARE(lines, QStringList({"Unexpected error=Error reading from file",
                                 "   Reason=ExifTool did not answer in time; it will be started again"}));

    TExifToolStayOpen late;
    late.setExifToolPath(writeScript(dir, "fake", FakeExifTool));
    late.setRequestTimeoutMs(1000);
    QVERIFY(late.GetExifInfo("/music/first.mp3"));
    QCOMPARE(answeredName(late), QString("/music/first.mp3"));
    QVERIFY(!late.GetExifInfo("/music/slow.mp3"));
    QVERIFY(late.GetExifInfo("/music/next.mp3"));
    QCOMPARE(answeredName(late), QString("/music/next.mp3"));
    // The slow answer is due 2 s after its request. The wrapper gave up after 1 s, and 1.5 s more
    // makes 2.5 s.
    QTest::qWait(1500); // the slow answer would have arrived by now
    QVERIFY(late.GetExifInfo("/music/last.mp3"));
    QCOMPARE(answeredName(late), QString("/music/last.mp3"));
}

void tst_ExifTool::crashedExifToolIsRestarted()
{
    QTemporaryDir dir;
    TExifToolStayOpen et;
    et.setExifToolPath(writeScript(dir, "fake", FakeExifTool));
    QVERIFY(et.GetExifInfo("/a.ogg"));
    const qint64 first = et.InternalProcess();
    // The script exits on this request without answering. That must be reported as Ended, not as a
    // time-out, and the next request must start a new process by itself.
    QVERIFY(!et.GetExifInfo("/crash.ogg"));
    QCOMPARE(et.LastFailure(), ExifToolFailure::Ended);
    QVERIFY(et.GetExifInfo("/b.ogg"));
    QCOMPARE(answeredName(et), QString("/b.ogg"));
    QVERIFY(et.InternalProcess() != first);
}

void tst_ExifTool::missingExifToolGivesErrorLine()
{
    TExifToolStayOpen et;
    et.setExifToolPath("/nonexistent/exiftool");
    QVERIFY(!et.StartupET(true));
    // The old entry must be gone afterwards: the list is replaced, not appended to.
    QStringList lines{"old"};
    QVERIFY(!FillMetadataLines(et, "/tmp/a.jpg", lines, 0));
    QCOMPARE(lines, QStringList({"Unexpected error=Error reading from file",
                                 "   Reason=ExifTool could not be started"}));
    QVERIFY(!et.IsStarted());
}

// input carries requests to the script and output carries its answers. The script gets
// input.readFd as descriptor 0 and output.writeFd as 1; this process keeps the two opposite ends.
void tst_ExifTool::outsidePipesUsedThenOwnProcessAfterExit()
{
    QTemporaryDir dir;
    const QString script = writeScript(dir, "fake", FakeExifTool);
    // Another process's ExifTool, reached through the two pipe ends this process inherited.
    AnonymousPipe input, output;
    QVERIFY(input.open() && output.open());
    QProcess outside;
    outside.setProgram(script);
    const int in = input.readFd, out = output.writeFd;
    // Runs in the child between fork and exec, hence the plain descriptor numbers captured by
    // value.
    outside.setChildProcessModifier([in, out] {
        childUseDescriptor(in, 0);
        childUseDescriptor(out, 1);
    });
    outside.start();
    QVERIFY(outside.waitForStarted());
    // The child has its own copies by now. If this process kept output's write end open, reading
    // would never reach end of file after the script is killed below.
    input.closeRead();
    output.closeWrite();

    TExifToolStayOpen et;
    et.setExifToolPath(script);
    et.setManagePipes(false);
    et.setProcessFromOutside(outside.processId());
    et.setPipeToWriteTo(input.writeFd);
    et.setPipeToReadFrom(output.readFd);
    QVERIFY(et.StartupET(false));
    QVERIFY(et.GetExifInfo("/given.flac"));
    QCOMPARE(answeredName(et), QString("/given.flac"));
    // The process belongs to someone else, so it is not reported as the wrapper's own.
    QCOMPARE(et.InternalProcess(), 0);
    et.CloseExifTool();
    QVERIFY(::fcntl(input.writeFd, F_GETFD) != -1); // outside pipes stay open
    et.setPipeToWriteTo(input.writeFd);
    et.setPipeToReadFrom(output.readFd);
    QVERIFY(et.StartupET(false));

    // Another viewer on the same ExifTool gives up on a slow file: its late answer is not
    // taken for the next file asked by this one.
    TExifToolStayOpen other;
    other.setManagePipes(false);
    other.setProcessFromOutside(outside.processId());
    other.setPipeToWriteTo(input.writeFd);
    other.setPipeToReadFrom(output.readFd);
    other.setRequestTimeoutMs(500);
    QVERIFY(other.StartupET(false));
    // The script sleeps 2 s, so this gives up after 0.5 s while the answer is still to come. The
    // script then writes it to the shared pipe, pauses 0.3 s and only then answers the next
    // request, so et meets the stale answer first.
    QVERIFY(!other.GetExifInfo("/slow.flac"));
    QVERIFY(et.GetExifInfo("/after.flac"));
    QCOMPARE(answeredName(et), QString("/after.flac"));

    outside.kill();
    // Waiting also reaps the process, so its id no longer exists when et makes its next request.
    // The wrapper must then start the script from its own path and switch to managing its pipes.
    QVERIFY(outside.waitForFinished());
    QVERIFY(et.GetExifInfo("/own.flac"));
    QVERIFY(et.ManagePipes());
    QVERIFY(et.InternalProcess() > 0);
    QCOMPARE(answeredName(et), QString("/own.flac"));
}

QTEST_GUILESS_MAIN(tst_ExifTool)
#include "tst_ExifTool.moc"
