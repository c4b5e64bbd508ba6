// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark driver of the folder comparison engine, the code the compare window runs on its
// comparison thread, without the window. Modes:
//   dirs-date <L> <R>      folder comparison by size and date
//   dirs-content <L> <R>   folder comparison by size and content
// Prints the number of pairs and of differing pairs, so that the work cannot be skipped.
#include "frmDiff/DiffDirCompare.h"

#include <QCoreApplication>
#include <cstdio>

using namespace qb;

static int dirs(const QString &l, const QString &r, bool content)
{
    // The window's options at creation, with the date or the content compared.
    FolderCompareOptions o;
    o.IgnoreDate = content;
    o.IgnoreContent = !content;
    FolderComparison c(l, r, o);
    CompareControl control;
    c.CompareFolders(control);
    int differing = 0;
    for (const TFolderDiffItem *p : c.FFolderDiffItems)
        differing += p->Existence != esBoth || p->Modified;
    std::printf("%zu pairs, %d differ\n", c.FFolderDiffItems.size(), differing);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != "dirs-date" && args[1] != "dirs-content")) {
        std::fprintf(stderr, "usage: %s dirs-date|dirs-content <left> <right>\n", argv[0]);
        return 2;
    }
    return dirs(args[2], args[3], args[1] == "dirs-content");
}
