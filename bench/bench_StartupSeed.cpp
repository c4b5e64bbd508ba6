// SPDX-License-Identifier: GPL-3.0-or-later
// Not a bench of its own: bench_Startup.sh runs it to seed a fresh settings folder (the one
// XDG_CONFIG_HOME gives) with a launcher of BUTTONS buttons and FAVORITES favorites, written by
// the program's own classes, the launcher's icon cache included.
//
//   QT_QPA_PLATFORM=offscreen bench_StartupSeed BUTTONS FAVORITES FOLDER
// Buttons are the installed .desktop applications first, then programs of /usr/bin; favorites
// are folders made under FOLDER.
#include "app/clsAppBar.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QToolBar>
#include <cstdio>

using namespace qb;

namespace
{

QStringList launcherTargets(int count)
{
    QStringList out;
    for (const QFileInfo &f : QDir(QStringLiteral("/usr/share/applications"))
                                  .entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
        if (out.size() < count)
            out << f.absoluteFilePath();
    for (const QFileInfo &f : QDir(QStringLiteral("/usr/bin")).entryInfoList(QDir::Files | QDir::Executable, QDir::Name))
        if (out.size() < count && !f.isSymLink())
            out << f.absoluteFilePath();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_StartupSeed BUTTONS FAVORITES FOLDER\n");
        return 1;
    }
    InitShellGlobals();
    InitSettingsPaths();
    const QString ini = IniDir + QStringLiteral("QBFavorites.ini");

    QToolBar bar;
    TAppBar launcher(&bar);
    launcher.FIniPath = ini;
    const QStringList targets = launcherTargets(args[1].toInt());
    for (int i = 0; i < targets.size(); ++i) {
        launcher.AppendAppToBar(TryPathToPIDL(targets[i]), false);
        if (i % 10 == 9 && i + 1 < targets.size())
            launcher.AppendAppToBar(PIDL(), false); // a separator every ten buttons
    }
    QString error;
    if (!launcher.SaveToIni(&error)) {
        std::fprintf(stderr, "launcher not saved: %s\n", qPrintable(error));
        return 2;
    }

    TQBFavList favorites;
    for (int i = 0; i < args[2].toInt(); ++i) {
        const QString folder = args[3] + QStringLiteral("/favorite %1").arg(i, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        favorites.AddFav(TryPathToPIDL(folder), QString(), QStringLiteral("Fav %1").arg(i));
    }
    if (!favorites.SaveToIni(ini, QStringLiteral("Favorites"), &error)) {
        std::fprintf(stderr, "favorites not saved: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("%d launcher buttons (%d records), %d favorites in %s\n", int(targets.size()), launcher.Count(),
                favorites.Count(), qPrintable(ini));
    return 0;
}
