// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the line reader and the QOI codec, each beside the nearest Qt facility:
// lines through QTextStream::readLine, pictures through Qt's PNG codec.
// Usage: bench_TextAndQoi [megabytes of text, default 64] [picture side, default 4096]
#include "common/BufferedStreamReaderWide.h"
#include "common/QoiImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTextStream>
#include <cstdio>

using namespace qb;

namespace {

// Builds one text and one picture in memory, then runs each through the program's own code and
// through Qt's, timing every step with one restarted timer. The text goes to both line readers.
// The picture is turned into a record, encoded and decoded as QOI, while PNG serves as the peer;
// the decoded results are compared at the end.
QByteArray makeText(qsizetype megabytes)
{
    QByteArray text;
    text.reserve(megabytes << 20);
    // The size is tested before a line is added, so the text ends on a whole line and may pass the
    // target by less than one line.
    for (int i = 0; text.size() < (megabytes << 20); ++i)
        text += "line " + QByteArray::number(i) + " with some caf\xC3\xA9 text and a tab\tend\r\n";
    return text;
}

// Red and green climb slowly and wrap at 256; blue switches between a flat 200 and x * y in
// 16-pixel blocks. At (16, 0) blue is 200, at (3, 5) it is 15.
QImage makePicture(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) // smooth areas, edges and some noise, like a photo
            line[x] = qRgba((x / 8) & 0xFF, (y / 4) & 0xFF, ((x ^ y) & 0x10) ? 200 : (x * y) & 0xFF, 255);
    }
    return image;
}

void report(const char *what, qint64 ms, double amount, const char *unit)
{
    // Counting at least 1 ms avoids dividing by zero on tiny inputs. 64 MB in 200 ms prints as
    // 320.0 MB/s.
    std::printf("%-34s %7lld ms  %9.1f %s/s\n", what, (long long)ms, amount * 1000.0 / qMax<qint64>(ms, 1), unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    const int side = argc > 2 ? QByteArray(argv[2]).toInt() : 4096;

    QByteArray text = makeText(megabytes);
    QElapsedTimer timer;
    {
        QBuffer buf(&text);
        buf.open(QIODevice::ReadOnly);
        timer.start();
        // Built after the timer starts, so the reader's setup counts, as the QTextStream's does
        // below.
        TWideBufferedStreamReader reader(&buf, false, 65536);
        QString line;
        qint64 lines = 0;
        while (reader.GetWideLine(line) >= 0)
            ++lines;
        report("line reader (UTF-8, CR LF)", timer.elapsed(), double(megabytes), "MB");
        std::printf("  %lld lines\n", (long long)lines);
    }
    {
        QBuffer buf(&text);
        buf.open(QIODevice::ReadOnly);
        timer.start();
        QTextStream stream(&buf);
        qint64 lines = 0;
        QString line;
        while (stream.readLineInto(&line))
            ++lines;
        report("QTextStream::readLine (peer)", timer.elapsed(), double(megabytes), "MB");
    }

    const QImage picture = makePicture(side);
    const double mpixels = double(side) * side / 1e6;
    timer.start();
    const TQoiImageRec fromPicture = QoiRecFromImage(picture);
    report("QImage to QOI record", timer.elapsed(), mpixels, "Mpx");
    timer.start();
    const QByteArray qoi = QoiEncode(fromPicture);
    report("QOI encode", timer.elapsed(), mpixels, "Mpx");
    timer.start();
    const TQoiImageRec rec = QoiDecode(qoi);
    report("QOI decode", timer.elapsed(), mpixels, "Mpx");
    QImage viaQt;
    viaQt.loadFromData(qoi, "qoi"); // the first load also finds Qt's image plug-ins
    timer.start();
    viaQt.loadFromData(qoi, "qoi");
    report("QOI through QImage::loadFromData", timer.elapsed(), mpixels, "Mpx");
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        timer.start();
        picture.save(&buf, "png");
        report("PNG encode (peer)", timer.elapsed(), mpixels, "Mpx");
    }
    timer.start();
    QImage fromPng;
    fromPng.loadFromData(png, "png");
    report("PNG decode (peer)", timer.elapsed(), mpixels, "Mpx");
    // "Equal" means that Qt's QOI and PNG loads match pixel for pixel, and that rec holds side *
    // side pixels. Both images are converted to ARGB32 first, since a loader may return another
    // format.
    std::printf("  sizes: QOI %lld bytes, PNG %lld bytes; decoded equal: %s\n", (long long)qoi.size(),
                (long long)png.size(), viaQt.convertToFormat(QImage::Format_ARGB32) == fromPng.convertToFormat(QImage::Format_ARGB32) && int(rec.Pixels.size()) == side * side ? "yes" : "no");
    return 0;
}
