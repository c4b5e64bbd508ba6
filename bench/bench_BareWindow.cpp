// SPDX-License-Identifier: GPL-3.0-or-later
// The peer of the start-up bench (bench/bench_Startup.sh, "bare"): the least a Qt program does to
// show two folders side by side - one window, two lists of name, size and date, filled from the
// folders at start. With QB_BENCH_STAMP set it logs "ready <ns>" (CLOCK_MONOTONIC) once both lists
// have been painted with their rows, and "cpu <ns>" (the processor time of all its threads by
// then), as the file manager's bench hook does.
//   bench_BareWindow <left folder> <right folder> [--maximized]
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

QTreeWidget *listOf(const QString &folder, QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    QList<QTreeWidgetItem *> rows;
    const QLocale locale;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDot, QDir::DirsFirst | QDir::Name))
        rows << new QTreeWidgetItem({f.fileName(), f.isDir() ? QString() : locale.formattedDataSize(f.size()),
                                     locale.toString(f.lastModified(), QLocale::ShortFormat)});
    list->addTopLevelItems(rows);
    return list;
}

class PaintStamp : public QObject
{
public:
    PaintStamp(QWidget *a, QWidget *b, const QByteArray &path) : m_a(a), m_b(b), m_path(path)
    {
        a->installEventFilter(this);
        b->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            (watched == m_a ? m_paintedA : m_paintedB) = true;
            if (m_paintedA && m_paintedB) {
                m_done = true;
                // Stamped once the paint has been flushed to the window: the next turn of the loop.
                QTimer::singleShot(0, this, [this] {
                    timespec ts{};
                    clock_gettime(CLOCK_MONOTONIC, &ts);
                    if (FILE *f = std::fopen(m_path.constData(), "a")) {
                        std::fprintf(f, "ready %lld\n", qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec);
                        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
                        std::fprintf(f, "cpu %lld\n", qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec);
                        std::fclose(f);
                    }
                });
            }
        }
        return false;
    }

private:
    QObject *m_a, *m_b;
    QByteArray m_path;
    bool m_paintedA = false, m_paintedB = false, m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <left folder> <right folder> [--maximized]\n", argv[0]);
        return 2;
    }
    QWidget window;
    window.resize(1000, 700);
    auto *layout = new QHBoxLayout(&window);
    QTreeWidget *left = listOf(QFile::decodeName(argv[1]), &window);
    QTreeWidget *right = listOf(QFile::decodeName(argv[2]), &window);
    layout->addWidget(left);
    layout->addWidget(right);
    const QByteArray stamp = qgetenv("QB_BENCH_STAMP");
    std::unique_ptr<PaintStamp> watch;
    if (!stamp.isEmpty())
        watch = std::make_unique<PaintStamp>(left->viewport(), right->viewport(), stamp);
    if (argc > 3 && qstrcmp(argv[3], "--maximized") == 0)
        window.showMaximized();
    else
        window.show();
    return app.exec();
}
