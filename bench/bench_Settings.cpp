// SPDX-License-Identifier: GPL-3.0-or-later
// Times the settings file's one-pass load and save (the main window's start and close) and
// the single-instance hand-over frame's encode and decode.
#include "common/QuillbarrowSetting.h"
#include "common/USingleInst.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace qb;

// Fills the settings globals with a large set of values, saves them to a temporary file, then
// times 200 loads followed by 200 saves of it. LoadSettings and SaveSettings take just a path, so
// values travel between them through globals, and the timed saves write whatever the last load
// left there. The last part times 10,000 round trips of one argument list in memory.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("Quillbarrow.ini");
    // A well-filled file: every key, long folder texts, many colours, editors and view modes.
    LoadSettings(path);
    CheminLV1 = QString(5000, u'a');
    for (int i = 0; i < 200; ++i) {
        FileColors << TFileColor{QStringLiteral("*.e%1").arg(i), i};
        EditFiles << TEditFile{QStringLiteral("*.x%1").arg(i), QStringLiteral("/usr/bin/editor%1 %1").arg(i)};
        AddFilterStringMRU(QStringLiteral("filter %1").arg(i));
    }
    // The optional needs a list before the loop can append through it. Entry 13 becomes *.v13|1,
    // as 13 % 12 is 1.
    ForcedViewModes = QStringList();
    for (int i = 0; i < 200; ++i)
        ForcedViewModes->append(QStringLiteral("*.v%1|%2").arg(i).arg(i % 12));
    // Has to come before the timed loads, which read this file back.
    SaveSettings(path);
    const qint64 size = QFile(path).size();

    constexpr int rounds = 200;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        LoadSettings(path);
    const double loadMs = double(clock.nsecsElapsed()) / 1e6 / rounds;
    clock.restart();
    for (int i = 0; i < rounds; ++i)
        SaveSettings(path);
    const double saveMs = double(clock.nsecsElapsed()) / 1e6 / rounds;

    QStringList arguments{QStringLiteral("/usr/bin/quillbarrow"), QStringLiteral("-QBLeft")};
    for (int i = 0; i < 100; ++i)
        arguments << QStringLiteral("/home/user/some folder/file %1.txt").arg(i);
    clock.restart();
    constexpr int frames = 10000;
    qsizetype total = 0;
    // Summing the sizes uses every decoded list; total / frames is 102 (2 + 100) when all
    // arguments come back.
    for (int i = 0; i < frames; ++i)
        total += DecodeCommandLine(EncodeCommandLine(arguments)).size();
    const double frameUs = double(clock.nsecsElapsed()) / 1e3 / frames;

    std::printf("settings file %lld bytes: load %.2f ms, save %.2f ms (mean of %d)\n", size, loadMs, saveMs, rounds);
    std::printf("hand-over frame of %lld arguments: encode+decode %.1f us\n", qlonglong(total / frames), frameUs);
    return 0;
}
