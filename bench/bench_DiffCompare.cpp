// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark driver of the compare tool's window:
//   window <a> <b>         the whole compare process as the user starts it ("-QBDiff a b", on the
//                          platform of QT_QPA_PLATFORM), ended the moment the result's first rows
//                          are painted in the window: what the user waits for
// The engine without a window has a driver of its own (bench_TextCompare), as has the folder
// comparison (bench_FolderCompare).
// Prints the number of differences shown, so that the work cannot be skipped.
#include "app/ProgramEntry.h"
#include "frmDiff/frmDiffText.h"
#include "frmDiff/uFormDiffs.h"

#include <QApplication>
#include <QAbstractItemView>
#include <cstdio>
#include <cstring>

using namespace qb;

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
    std::fprintf(stderr, "usage: %s window <left> <right>\n", argv[0]);
    return 2;
}
