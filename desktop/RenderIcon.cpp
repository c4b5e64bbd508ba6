// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the program's SVG icon as PNG files for the icon theme's fixed-size folders.
// Usage: qb_render_icon <icon.svg> <output folder> <name> <size>...
// Writes <output folder>/<size>x<size>/apps/<name>.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Draws one SVG at several pixel sizes and saves each picture as a PNG in the folder for its size.
// Sizes are handled one by one in argument order, so files written before a bad size or a failed
// save stay on disk. The exit code is 0 when every size was written, 1 when the SVG cannot be read
// or a file cannot be written, and 2 for wrong arguments.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: qb_render_icon <icon.svg> <output folder> <name> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        std::fprintf(stderr, "qb_render_icon: %s is no SVG image\n", qPrintable(args.at(1)));
        return 1;
    }
    for (const QString &sizeText : args.mid(4)) {
        const int size = sizeText.toInt();
        // toInt gives 0 for text that is no number, so this one test also catches "abc".
        if (size <= 0) {
            std::fprintf(stderr, "qb_render_icon: %s is no size\n", qPrintable(sizeText));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; the icon's empty areas need this fill.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter);
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        const QString file = folder + u'/' + args.at(3) + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "qb_render_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
