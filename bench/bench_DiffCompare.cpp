// Benchmark driver of the compare tool. Modes:
//   lines <a> <b>          read both files and hash their lines (two at once, as the window does),
//                          align them (O(NP)) and build the report
//   lines-iw <a> <b>       the same, ignoring case and blanks (as diff -iw)
//   window <a> <b>         the whole compare process as the user starts it ("-QBDiff a b", on the
//                          platform of QT_QPA_PLATFORM), ended the moment the result's first rows
//                          are painted in the window: what the user waits for
// The folder comparison has a driver of its own (bench_FolderCompare).
// Prints the number of differences found, so that the work cannot be skipped.
#include "app/ProgramEntry.h"
#include "frmDiff/Diff.h"
#include "frmDiff/DiffTextFile.h"
#include "frmDiff/HashUnit.h"
#include "frmDiff/frmDiffText.h"
#include "frmDiff/uFormDiffs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QAbstractItemView>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qb;

// With QB_BENCH_PHASES set, the time of each phase goes to the error output.
static void phase(const char *name)
{
    static const bool wanted = qEnvironmentVariableIsSet("QB_BENCH_PHASES");
    static QElapsedTimer timer;
    if (wanted && timer.isValid())
        std::fprintf(stderr, "%-8s %7.1f ms\n", name, double(timer.nsecsElapsed()) / 1e6);
    timer.start();
}

static int lines(const QString &a, const QString &b, bool ignoreCaseAndBlanks)
{
    phase("start");
    // Both files read and hashed at once, as the window loads them.
    const auto [sa, sb] = loadTexts(a, b, ignoreCaseAndBlanks, ignoreCaseAndBlanks, userLineCasing());
    if (!sa.ok || !sb.ok)
        return 2;
    const TextFileLines &la = sa.lines, &lb = sb.lines;
    const std::vector<quint32> &ha = sa.hashes, &hb = sb.hashes;
    phase("read+hash");
    TDiff diff;
    diff.setProcessMessages([] {});
    diff.Execute(ha, hb, algNP);
    phase("diff");
    const QByteArray report = unifiedDiffReport({a, QFileInfo(a).lastModified(), &la},
                                                {b, QFileInfo(b).lastModified(), &lb}, diff.compareList());
    phase("report");
    const TDiffStats s = diff.DiffStats();
    std::printf("%d changes, report %lld bytes\n", s.adds + s.deletes + s.modifies, qlonglong(report.size()));
    return 0;
}

// Ends the process at the first paint of the right text view once it shows a result. Installed
// when the program's application object is made (before the role builds its window).
class ResultShown : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || watched->objectName() != QLatin1String("qt_scrollarea_viewport"))
            return false;
        auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
        if (!view || view->objectName() != QLatin1String("VT2"))
            return false;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TFormDiffs *>(top); form && form->FrameDiffTxt1()->hasResult()) {
                const TDiffStats s = form->FrameDiffTxt1()->diff().DiffStats();
                std::printf("%d changes shown\n", s.adds + s.deletes + s.modifies);
                std::fflush(stdout);
                std::_Exit(0);
            }
        return false;
    }
};

static void watchForResult()
{
    QCoreApplication::instance()->installEventFilter(new ResultShown);
}

static int window(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qAddPreRoutine(watchForResult);
    // The program's own start-up, as "quillbarrow -QBDiff <a> <b>".
    static char role[] = "-QBDiff";
    char *args[] = {argv[0], role, argv[2], argv[3], nullptr};
    int n = 4;
    (void)argc;
    return ProgramEntry(n, args);
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "window") == 0)
        return window(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s lines|lines-iw|window <left> <right>\n", argv[0]);
        return 2;
    }
    if (args[1] == "lines" || args[1] == "lines-iw")
        return lines(args[2], args[3], args[1] == "lines-iw");
    return 2;
}
