// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI loop's worst lateness while a pane's folder stops answering, for each user action on
// that pane (a real window, offscreen, over hangfs in a private mount namespace when allowed).
//
//   unshare --mount --propagation private build/bench/bench_DeadFolder [rounds]
//
// For each action: the worst gap of a 20 ms GUI timer beyond a sleeping thread's (the machine's
// own load), over the action and the 600 ms after it (3.5 s for the disk dialogs, which give up
// on the volume after 3 s), the worst of `rounds` rounds.
#include "app/QBApplication.h"
#include "tests/LoopLateness.h"
#include "tests/app/DeadFolderScene.h"

#include <QTemporaryDir>

#include <cstdio>

using namespace qb;
using namespace qbtest;

int main(int argc, char **argv)
{
    TQBApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    QTemporaryDir settings;
    useTemporarySettings(settings);
    writeOfflineSettings(IniFilePath);
    ScopedModalDialogRunner runner([](QDialog &) { return int(QDialog::Rejected); });
    std::printf("%-26s %12s %12s\n", "action", "excess ms", "gui gap ms");
    for (const QString &action : DeadFolderScene::actionNames()) {
        qint64 worstExcess = 0, worstGap = 0;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir root;
            DeadFolderScene scene;
            if (const QString why = scene.open(root.path()); !why.isEmpty()) {
                std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
                return 1;
            }
            scene.prepare(action);
            scene.stopAnswering();
            LoopLatenessProbe probe;
            scene.perform(action);
            QTest::qWait(action.startsWith(QLatin1String("disk ")) ? 3500 : 600);
            worstExcess = qMax(worstExcess, probe.excess());
            worstGap = qMax(worstGap, probe.guiWorst());
            scene.close();
        }
        std::printf("%-26s %12lld %12lld\n", qPrintable(action), qlonglong(worstExcess), qlonglong(worstGap));
        std::fflush(stdout);
    }
    return 0;
}
