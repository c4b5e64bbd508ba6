// SPDX-License-Identifier: GPL-3.0-or-later
// The picture view, the "Windows" view's hosts and the PDF view: real pictures, a real PDF and a
// stand-in document viewer that records how it was started.
#include "viewer/frmPreviewHandler.h"
#include "viewer/frmSumatra.h"
#include "viewer/frmViewer.h"
#include "viewer/QBImageView.h"

#include "platform/PipeChannel.h"
#include "tests/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <unistd.h>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace qb;

Q_DECLARE_METATYPE(qb::TQBViewerMode)

class tst_frmPreviewHosts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A picture whose left half is red and right half blue.
    QString writePicture(const QString &name, const char *format, QSize size = QSize(40, 20))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter(&image).fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
        const QString p = path(name);
        QImageWriter writer(p, format);
        if (!writer.write(image))
            qFatal("cannot write %s", qPrintable(p));
        return p;
    }

    QString writePdf(const QString &name)
    {
        const QString p = path(name);
        QPdfWriter pdf(p);
        pdf.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&pdf);
        painter.fillRect(QRect(0, 0, 800, 800), Qt::black);
        painter.drawText(QPoint(100, 1000), QStringLiteral("Quillbarrow"));
        return p;
    }

    // A stand-in document viewer: writes its arguments, one a line, then waits to be ended.
    QString writeFakeViewer()
    {
        const QString p = path(QStringLiteral("fakeviewer.sh"));
        // What an earlier start wrote is not this start's; the pid file appears whole (renamed).
        QFile::remove(p + QStringLiteral(".args"));
        QFile::remove(p + QStringLiteral(".pid"));
        qbtest::writeFile(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\necho $$ > \"$0.pid.new\"\n"
                             "mv \"$0.pid.new\" \"$0.pid\"\nexec sleep 300\n");
        ::chmod(p.toLocal8Bit().constData(), 0755);
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Thumbnails made here land in a cache of the test's own.
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toLocal8Bit());
        SetPdfViewerProgramOverride(QString());
    }

    void picturesRouteToThePictureView_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "a.png" << QByteArray("png");
        QTest::newRow("jpeg") << "b.jpg" << QByteArray("jpg");
        QTest::newRow("bmp") << "c.bmp" << QByteArray("bmp");
        QTest::newRow("misnamed: a png called .bmp") << "d.bmp" << QByteArray("png");
    }
    void picturesRouteToThePictureView()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        const QStringList list {writePicture(name, format.constData())};
        TFrmViewer f;
        f.resize(600, 400);
        f.show();
        QVERIFY(f.OpenFileList(&list, false));
        QCOMPARE(f.CurrentMode(), vQBmodeImage);
        QCOMPARE(f.currentView(), static_cast<QWidget *>(f.pictureView()));
        QCOMPARE(f.pictureView()->picture().size(), QSize(40, 20));
        // Small pictures are shown at their size, in the middle.
        QCOMPARE(f.pictureView()->pictureRect().size(), QSize(40, 20));
        QVERIFY(f.pictureView()->grab().rect().contains(f.pictureView()->pictureRect()));
    }

    void svgIsRead()
    {
        const QString p = path(QStringLiteral("s.svg"));
        qbtest::writeFile(p, "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='10'>"
                             "<rect width='30' height='10' fill='green'/></svg>");
        const ViewerPicture picture = LoadViewerPicture(p, QSize(800, 600));
        QVERIFY(picture.fromOwnReader);
        QCOMPARE(picture.image.size(), QSize(30, 10));
    }

    void damagedOrUnreadablePicturesShowTheirBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut png") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18);
        QTest::newRow("random bytes named jpg") << "rand.jpg" << QByteArray("\x01\x02\x03garbage\xff\xfe", 12);
        QTest::newRow("binary dxf has no reader") << "drawing.dxf" << QByteArray("AutoCAD Binary DXF\r\n\x1a\0", 22);
        QTest::newRow("dwg without preview") << "plan.dwg" << QByteArray("AC1015\0\0\0\0\0\0\0\0", 14);
    }
    void damagedOrUnreadablePicturesShowTheirBytes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QStringList list {qbtest::writtenFile(path(name), bytes)};
        TFrmViewer f;
        f.resize(600, 400);
        f.show();
        f.OpenFileList(&list, false);
        QCOMPARE(f.CurrentMode(), vQBmodeBinary);
        QVERIFY(f.pictureView()->picture().isNull());
        QVERIFY(f.isVisible());
    }

    void exifOrientationTurnsThePicture_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("redAt"); // where the original's left half ends up
        QTest::newRow("1 as is") << 1 << QSize(40, 20) << QPoint(5, 10);
        QTest::newRow("3 half a turn") << 3 << QSize(40, 20) << QPoint(35, 10);
        QTest::newRow("6 quarter clockwise") << 6 << QSize(20, 40) << QPoint(10, 5);
        QTest::newRow("8 three quarters") << 8 << QSize(20, 40) << QPoint(10, 35);
    }
    void exifOrientationTurnsThePicture()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QPoint, redAt);
        const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (exiftool.isEmpty())
            QSKIP("exiftool is not installed");
        const QString p = writePicture(QStringLiteral("turn%1.jpg").arg(orientation), "jpg");
        QCOMPARE(QProcess::execute(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                              QStringLiteral("-Orientation#=%1").arg(orientation), p}),
                 0);
        const QStringList list {p};
        TFrmViewer f;
        f.resize(600, 400);
        f.show();
        QVERIFY(f.OpenFileList(&list, false));
        QCOMPARE(f.CurrentMode(), vQBmodeImage);
        const QImage shown = f.pictureView()->picture();
        QCOMPARE(shown.size(), size);
        const QColor c = shown.pixelColor(redAt);
        QVERIFY2(c.red() > 200 && c.blue() < 60, qPrintable(c.name()));
    }

    // With the mend: a file without any source clears the kind the previous file left.
    void previewKindFollowsEachFile()
    {
        const QString pdf = writePdf(QStringLiteral("doc.pdf"));
        const QString other = qbtest::writtenFile(path(QStringLiteral("x.qbunknown")), "nothing to see");
        TFrmPrevHdlr frame;
        QVERIFY(frame.FileSupported(pdf));
        QCOMPARE(frame.LastCheckedPreviewType(), ptThumbnail);
        QVERIFY(!frame.FileSupported(other));
        QCOMPARE(frame.LastCheckedPreviewType(), ptNone);
        QCOMPARE(frame.LastCheckedFilePath(), other);
        QVERIFY(GetPreviewHandlerCLSID(pdf).isEmpty());
    }

    void previewFrameHostsThumbnailOrNotice()
    {
        const QString pdf = writePdf(QStringLiteral("page.pdf"));
        const QString other = qbtest::writtenFile(path(QStringLiteral("y.qbunknown")), "x");
        TFrmPrevHdlr frame;
        frame.resize(300, 300);
        frame.show();
        QVERIFY(frame.Open(pdf));
        QVERIFY(frame.thumbnailHost());
        QVERIFY(!frame.previewHost());
        const QImage thumb = frame.thumbnailHost()->picture();
        QVERIFY(!thumb.isNull());
        QVERIFY(thumb.width() <= 300 && thumb.height() <= 300);
        QVERIFY(!frame.Open(other));
        QVERIFY(!frame.thumbnailHost());
        QVERIFY(frame.previewHost());
        frame.Close();
        QVERIFY(!frame.previewHost());
    }

    void windowsModeShowsTheThumbnail()
    {
        const QStringList list {writePdf(QStringLiteral("w.pdf"))};
        TFrmViewer f;
        f.resize(600, 400);
        f.show();
        f.OpenFileList(&list, false);
        f.findChild<QAction *>(QStringLiteral("TBXItModeOLE"))->trigger();
        QCOMPARE(f.CurrentMode(), vQBmodeOLE);
        QCOMPARE(f.currentView(), static_cast<QWidget *>(f.previewFrame()));
        QVERIFY(f.previewFrame()->thumbnailHost());
    }

    // A type the desktop has a thumbnailer for shows live in the "Windows" view: the thumbnailer
    // runs at the size of the view (not a thumbnail's), and its picture fills the view.
    void windowsModeShowsALivePreview()
    {
        // A thumbnailer of the test's own: it writes its arguments down and gives a picture of
        // 800 x 600, a page's size.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
        auto restoreDataHome = qScopeGuard([dataHome] { qputenv("XDG_DATA_HOME", dataHome); });
        const QString folder = path(QStringLiteral("data/thumbnailers"));
        QVERIFY(QDir().mkpath(folder));
        const QString page = writePicture(QStringLiteral("page.png"), "png", QSize(800, 600));
        const QString script = path(QStringLiteral("thumbnailer.sh"));
        qbtest::writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncp '%1' \"$3\"\n")
                                      .arg(page).toUtf8());
        ::chmod(QFile::encodeName(script).constData(), 0755);
        const QString document = qbtest::writtenFile(path(QStringLiteral("doc file.txt")), "words\n");
        QVERIFY(GetPreviewHandlerCLSID(document).isEmpty()); // plain text has none of its own
        const QString entry = folder + QStringLiteral("/qbtest.thumbnailer");
        qbtest::writeFile(entry, QStringLiteral("[Thumbnailer Entry]\nTryExec=%1\nExec=%1 %s %i %o\n"
                                                "MimeType=text/x-qbtest;text/plain;\n")
                                     .arg(script).toUtf8());
        auto removeEntry = qScopeGuard([entry] { QFile::remove(entry); });
        QCOMPARE(GetPreviewHandlerCLSID(document), entry);
        QCOMPARE(ThumbnailerArguments(entry, document, 640, QStringLiteral("/t/o.png")),
                 (QStringList {script, QStringLiteral("640"), document, QStringLiteral("/t/o.png")}));

        TFrmPrevHdlr frame;
        frame.resize(700, 500);
        frame.show();
        QVERIFY(frame.FileSupported(document));
        QCOMPARE(frame.LastCheckedPreviewType(), ptPreviewHandler);
        QVERIFY(frame.Open(document));
        THostPreviewHandler *host = frame.previewHost();
        QVERIFY(host);
        QVERIFY(!frame.thumbnailHost());
        QSignalSpy done(host, &THostPreviewHandler::previewDone);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(host->picture().size(), QSize(800, 600));
        const int side = qRound(700 * host->devicePixelRatioF());
        QCOMPARE(host->requestedSize(), side);
        const QStringList args = QString::fromUtf8(qbtest::readFile(script + QStringLiteral(".args"))).split(u'\n');
        QCOMPARE(args.value(0), QString::number(side));
        QCOMPARE(args.value(1), document);
        // The picture went to the private temporary folder and is gone once read.
        QVERIFY(!QFileInfo::exists(args.value(2)));

        // A thumbnailer that fails leaves the view empty, without a notice.
        qbtest::writeFile(script, "#!/bin/sh\nexit 1\n");
        QVERIFY(frame.Open(document));
        QSignalSpy failed(frame.previewHost(), &THostPreviewHandler::previewDone);
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.first().first().toBool(), false);
        QVERIFY(frame.previewHost()->picture().isNull());

        // The desktop's own thumbnailer for pictures, where it is installed, draws at page size.
        removeEntry.dismiss();
        QFile::remove(entry);
        const QString big = writePicture(QStringLiteral("big.png"), "png", QSize(2000, 1000));
        if (GetPreviewHandlerCLSID(big).isEmpty())
            QSKIP("no picture thumbnailer installed");
        QVERIFY(frame.Open(big));
        QSignalSpy real(frame.previewHost(), &THostPreviewHandler::previewDone);
        QVERIFY(real.wait(30000));
        QVERIFY(real.first().first().toBool());
        QVERIFY2(frame.previewHost()->picture().width() > 512, qPrintable(QString::number(frame.previewHost()->picture().width())));
    }

    void pdfViewerArguments_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<quint64>("panel");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("embedded") << "/a b/x.pdf" << quint64(1234)
                                  << QStringList {"--reparent=1234", "--", "/a b/x.pdf"};
        QTest::newRow("free-standing") << "/d/x.pdf" << quint64(0) << QStringList {"--", "/d/x.pdf"};
        QTest::newRow("name like an option") << "/d/--version" << quint64(0) << QStringList {"--", "/d/--version"};
    }
    void pdfViewerArguments()
    {
        QFETCH(QString, document);
        QFETCH(quint64, panel);
        QFETCH(QStringList, expected);
        QCOMPARE(PdfViewerArguments(document, panel), expected);
    }

    void pdfViewerReadsOnlyWhatItsPluginsRead()
    {
        const QStringList readable = PdfViewerReadableExtensions(ViewerLists().sumatra);
        for (const QString &ext : readable)
            QVERIFY(ViewerLists().sumatra.contains(ext));
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/zathura/libpdf-poppler.so")))
            QSKIP("the document viewer's PDF plug-in is not installed");
        QVERIFY(readable.contains(QStringLiteral("pdf")));
        QVERIFY(!readable.contains(QStringLiteral("chm")));
    }

    void pdfViewerRefusesWhatIsMissing()
    {
        const QString viewer = writeFakeViewer();
        const QString pdf = writePdf(QStringLiteral("m.pdf"));
        TfrmSumatra frame;
        QVERIFY(!frame.open(pdf, path(QStringLiteral("no-such-viewer")), 1));
        QVERIFY(!frame.open(path(QStringLiteral("no-such.pdf")), viewer, 1));
        QVERIFY(!frame.open(QString(), viewer, 1));
        QVERIFY(!frame.isLoaded());
    }

    void pdfViewerStartsOneAtATime()
    {
        const QString viewer = writeFakeViewer();
        const QString first = writePdf(QStringLiteral("first.pdf"));
        const QString second = writePdf(QStringLiteral("second.pdf"));
        TfrmSumatra frame;
        frame.resize(300, 300);
        frame.show();
        QVERIFY(frame.open(first, viewer, 1));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(viewer + QStringLiteral(".pid")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(qbtest::readFile(viewer + QStringLiteral(".args"))).split('\n').value(1), first, 20000);
        const qint64 firstPid = frame.process()->processId();
        // Offscreen is no X11 display: the viewer opens free-standing.
        QCOMPARE(frame.lastArguments(), (QStringList {"--", first}));
        QVERIFY(frame.open(second, viewer, 1));
        QVERIFY(::kill(pid_t(firstPid), 0) != 0); // the first one has ended
        QCOMPARE(frame.filePath(), second);
        QProcess *running = frame.process();
        frame.Close(true);
        QVERIFY(!frame.isLoaded());
        Q_UNUSED(running);
        QVERIFY(!frame.process());
    }

    // The document viewer ends with the viewer process, even when nobody closed it.
    void pdfViewerEndsWithTheViewerProcess()
    {
        const QString viewer = writeFakeViewer();
        const QString pdf = writePdf(QStringLiteral("orphan.pdf"));
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QB_TEST_PDF_VIEWER"), viewer);
        env.insert(QStringLiteral("QB_TEST_PDF_DOCUMENT"), pdf);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        helper.setProcessEnvironment(env);
        helper.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(viewer + QStringLiteral(".pid")), 20000);
        const qint64 pid = qbtest::readFile(viewer + QStringLiteral(".pid")).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
    }

    void pdfRoutesToTheDocumentViewerWhenThereIsOne()
    {
        const QString viewer = writeFakeViewer();
        SetPdfViewerProgramOverride(viewer);
        const QStringList list {writePdf(QStringLiteral("routed.pdf"))};
        {
            TFrmViewer f;
            f.resize(600, 400);
            f.show();
            f.OpenFileList(&list, false);
            QCOMPARE(f.CurrentMode(), vQBmodeSumatra);
            QCOMPARE(f.currentView(), static_cast<QWidget *>(f.pdfFrame()));
            QVERIFY(f.pdfFrame()->isLoaded());
            // The next file ends the document viewer.
            const QStringList png {writePicture(QStringLiteral("next.png"), "png")};
            f.OpenFileList(&png, false);
            QVERIFY(!f.pdfFrame()->isLoaded());
        }
        SetPdfViewerProgramOverride(QString());
    }
};

// With QB_TEST_PDF_VIEWER set, the program opens that document viewer on QB_TEST_PDF_DOCUMENT,
// waits until it runs and ends without closing it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString viewer = qEnvironmentVariable("QB_TEST_PDF_VIEWER");
    if (!viewer.isEmpty()) {
        TfrmSumatra frame;
        if (!frame.open(qEnvironmentVariable("QB_TEST_PDF_DOCUMENT"), viewer, 1))
            return 1;
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(viewer + QStringLiteral(".pid")) && waited.elapsed() < 20000)
            QThread::msleep(50);
        ::_exit(0); // no tidying up: the way a crashed viewer ends
    }
    tst_frmPreviewHosts tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_frmPreviewHosts.moc"
