// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's "Preferences" action gives the options dialog, and the restart that a
// font change asks for.
#include "app/QBOptionsUnit.h"

#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace qb {

namespace {

bool g_restartPending = false;

struct ViewerModeDefault {
    const char *key;
    const char *name;
};

constexpr ViewerModeDefault ViewerModeDefaults[10] = {
    {"00000003", "Text"}, {"00000005", "Binary"}, {"00000007", "Hexa"},    {"00000009", "Unicode"},
    {"00000011", "U-Hex"}, {"00000013", "rtf"},   {"00000015", "MM"},      {"00000017", "Windows"},
    {"00000019", "Web"},   {"00000106", "SumatraPDF"},
};

QString checkedCaption(const std::array<QAction *, 6> &modes)
{
    for (QAction *mode : modes)
        if (mode && mode->isChecked())
            return mode->text();
    return {};
}

QStringList captions(const std::array<QAction *, 6> &modes)
{
    QStringList list;
    for (QAction *mode : modes)
        list << (mode ? mode->text() : QString());
    return list;
}

} // namespace

void RequestRestartAfterExit()
{
    g_restartPending = true;
    // The main window closes as on any exit, saving its settings; the program entry then starts
    // the new process. Starting it now would let a single-instance check hand the new start over
    // to this dying process, and could race this process's last save.
    QTimer::singleShot(0, qApp, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}

bool RestartPending()
{
    return g_restartPending;
}

void CancelPendingRestart()
{
    g_restartPending = false;
}

bool RunPendingRestart(const std::function<bool(const QString &, const QStringList &)> &start)
{
    if (!g_restartPending)
        return false;
    g_restartPending = false;
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments{QStringLiteral("-New")};
    return start ? start(program, arguments) : QProcess::startDetached(program, arguments);
}

QStringList ListViewerModesFromLanguageFile(const QString &languageFile)
{
    QStringList names;
    // Language files are other people's text: UTF-8, or Windows-1252 where they are not.
    const IniDocument ini(languageFile, IniDocument::Bytes::ForeignText); // an empty path reads as an empty file
    for (const ViewerModeDefault &mode : ViewerModeDefaults)
        names << ini.readString(QStringLiteral("FrmViewer"), QLatin1String(mode.key), QLatin1String(mode.name));
    return names;
}

QStringList ListViewerModesFromLanguage()
{
    const int active = TextCatalogue::instance().languageId();
    QString file;
    for (const LanguageFile &language : TextCatalogue::availableLanguages())
        if (language.languageId == active) {
            file = language.path;
            break;
        }
    return ListViewerModesFromLanguageFile(file);
}

void PrepareOptions(TQBOptions &options, const TPreferencesSources &sources)
{
    options.ListDispLeft = captions(sources.LeftModes);
    const auto shown = [](const std::array<QAction *, 6> &modes, int index) {
        return index >= 0 && index < 6 && modes[size_t(index)] ? modes[size_t(index)]->text() : checkedCaption(modes);
    };
    options.SelectedDisplayModeLeft = shown(sources.LeftModes, sources.LeftMode);
    options.ListDispRight = captions(sources.RightModes);
    options.SelectedDisplayModeRight = shown(sources.RightModes, sources.RightMode);
    options.ChckCentralToolBar->setChecked(sources.CentralToolBarVisible);
    options.SetFileColorsFont(sources.LeftPaneFont);
    options.CallBackSwitchMenuToClassic = sources.SwitchMenuToClassic;
    options.CallBackSwitchMenuToRibbon = sources.SwitchMenuToRibbon;
    options.CallBackApplySettings = sources.ApplySettings;
    options.CallBackRefreshLists = sources.RefreshLists;
    options.ActDisplayAppBarWithBigIcons = sources.DisplayAppBarWithBigIcons;
    options.ActFolderTabBottom = sources.FolderTabBottom;
    options.ActLVAutoShowInfotip = sources.LVAutoShowInfotip;
    options.ActLVCheckBoxes = sources.LVCheckBoxes;
    options.ActLVRectangleMarquee = sources.LVRectangleMarquee;
    options.ListViewerModes = ListViewerModesFromLanguage();
}

namespace {
QPointer<TQBOptions> g_openOptions;
}

TQBOptions *OpenOptionsDialog()
{
    return g_openOptions;
}

void ActPreferences(QWidget *mainWindow, const TPreferencesSources &sources)
{
    TQBOptions options(mainWindow);
    g_openOptions = &options;
    PrepareOptions(options, sources);
    options.ShowModal();
}

} // namespace qb
