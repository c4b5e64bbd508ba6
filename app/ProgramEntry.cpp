// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramEntry.h"

#include "app/QBApplication.h"
#include "app/QBOptionsUnit.h"
#include "app/frmMain.h"
#include "app/frmMapsSettings.h"

#include "platform/FileName.h"
#include "platform/FontFamilies.h"
#include "platform/IconRegistry.h"

#include "common/ProcessServer.h"
#include "common/QuillbarrowSetting.h"
#include "common/UMySingleInst.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "platform/SessionBus.h"
#include "platform/TerminationSignal.h"
#include "platform/TextCatalogue.h"
#include "viewer/frmViewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

namespace qb {

namespace {

struct InstallerLanguage {
    const char *name;
    int id;
};

constexpr InstallerLanguage InstallerLanguages[] = {
    {"Arabic", 1025},  {"ChineseSimplified", 2052}, {"Czech", 1029},    {"Danish", 1030},  {"Dutch", 1043},
    {"English", 1033}, {"French", 1036},            {"German", 1031},   {"Hungarian", 1038}, {"Italian", 1040},
    {"Japanese", 1041}, {"Polish", 1045},           {"Russian", 1049},  {"Slovak", 1051},  {"Spanish", 1034},
    {"Slovenian", 1060}, {"Swedish", 1053},
};

void showStartupError(const QString &message)
{
    // Without a display (the offscreen platform) nobody could close the box.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) && QGuiApplication::platformName() != u"offscreen")
        QMessageBox::critical(nullptr, QStringLiteral("Quillbarrow"), message);
}

bool isNewWindowSwitch(const QStringList &arguments)
{
    return arguments.size() >= 2 && arguments[1].compare(u"-New", Qt::CaseInsensitive) == 0;
}

void ShowViewerPreferences(QWidget *parent)
{
    // Applying the options saves the whole settings file from this process's settings, which
    // were read when the viewer started: read the file again first, so that what the file
    // manager saved since stays. The viewer's own search history is not saved yet: it is kept.
    const QStringList history = ContentStringsMRU;
    LoadSettings(IniFilePath);
    ContentStringsMRU = history;
    TQBOptions options(parent);
    options.OptionRequestedPage = QLatin1String(OptionsPageNames[tiViewers]);
    // The ten mode names in mode order, as the file manager hands them: a forced mode's number
    // names the same mode whichever window stored it.
    options.ListViewerModes = ListViewerModesFromLanguage();
    options.ShowModal();
}

} // namespace

void RegisterViewerPreferences()
{
    SetViewerPreferencesHook(ShowViewerPreferences);
    SetViewerMapSettingsHook(ShowMapsSettings);
}

int InstallerLanguageId(const QString &name)
{
    for (const InstallerLanguage &language : InstallerLanguages)
        if (name == QLatin1String(language.name))
            return language.id;
    return 0;
}

QString InstallerIniPath()
{
    return QFileInfo(IniFilePath).absolutePath() + QStringLiteral("/Installer.ini");
}

int TakeInstallerLanguage(const QString &path)
{
    if (!QFileInfo::exists(path))
        return 0;
    const IniDocument ini(path);
    const QString name = ini.readString(QStringLiteral("General"), QStringLiteral("LanguageName"));
    QFile::remove(path);
    return InstallerLanguageId(name);
}

int ChooseLanguage(int installerId, const QString &settingsPath, const QString &langDir)
{
    int id = installerId;
    if (id == 0) {
        const IniDocument ini(settingsPath);
        id = ini.readInteger(QStringLiteral("General"), QStringLiteral("LanguageID"), TextCatalogue::DefaultLanguageId);
    }
    TextCatalogue::instance().setLanguage(id, langDir);
    return id;
}

int RunRole(const TRoleEntry &role, const QStringList &arguments)
{
    QGuiApplication::setApplicationDisplayName(RoleTitle(role));
    switch (role.Kind) {
    case RoleKind::Compare:
        LoadSettings(IniFilePath);
        break;
    case RoleKind::Operation:
        // The operation form shows itself only when it has something to show.
        break;
    case RoleKind::FileManager: {
        const IniDocument ini(IniFilePath);
        if (!isNewWindowSwitch(arguments) && ini.readBool(QStringLiteral("General"), QStringLiteral("RunOnce"), false) &&
            !GetSingleInst().CanStartApp(AbsoluteCommandLinePaths(arguments, QDir::currentPath())))
            return 0; // the running instance took over
        break;
    }
    default:
        break;
    }
    if (!role.Main) {
        std::fprintf(stderr, "Quillbarrow %s: the role \"%s\" is not available in this build\n", QB_VERSION,
                     qPrintable(RoleTitle(role)));
        return 2;
    }
    return role.Main(arguments);
}

int RunGuarded(const std::function<int()> &body, const StartupErrorReporter &report)
{
    QString message;
    try {
        return body();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    message = QStringLiteral("Quillbarrow could not start: %1").arg(message);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (report)
        report(message);
    else
        showStartupError(message);
    return 3;
}

namespace {

constexpr char UsageText[] =
    "Usage: quillbarrow [-QBLeft FOLDER] [-QBRight FOLDER]\n"
    "       quillbarrow FOLDER | file:// URI\n"
    "       quillbarrow -New\n"
    "       quillbarrow -QBViewer [FILE [SKIN]]\n"
    "       quillbarrow -QBDiff [FIRST SECOND [SKIN]]\n"
    "       quillbarrow -QBHash [PATH...]\n"
    "       quillbarrow --help | -h | --version\n";

// The arguments a question of the command line may stand among: all of them, up to a "--".
QStringList optionArguments(const QStringList &arguments)
{
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    return end < 0 ? arguments : arguments.first(end);
}

bool isPanesSwitch(const QString &argument)
{
    return argument.compare(u"-QBLeft", Qt::CaseInsensitive) == 0 ||
           argument.compare(u"-QBRight", Qt::CaseInsensitive) == 0;
}

// The desktop's session manager starts a program it restores with "-session <id>", which Qt takes.
bool isSessionSwitch(const QString &argument)
{
    return argument == u"-session";
}

// While the application connects to its display: Qt ends the process with an abort when no
// display can be opened, after lines that name its plug-ins. The guard says why in one line and
// ends with the start-up failure's status instead; other messages of a start that succeeds are
// passed on afterwards.
class DisplayStartGuard
{
public:
    DisplayStartGuard() { s_previous = qInstallMessageHandler(&DisplayStartGuard::handle); }
    ~DisplayStartGuard()
    {
        qInstallMessageHandler(s_previous);
        for (const Held &held : std::as_const(s_held))
            s_previous(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category.constData()), held.text);
        s_held.clear();
    }
    DisplayStartGuard(const DisplayStartGuard &) = delete;
    DisplayStartGuard &operator=(const DisplayStartGuard &) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtFatalMsg) {
            s_held.append({type, QByteArray(context.category), text});
            return;
        }
        std::fprintf(stderr, "Quillbarrow could not start: %s\n", qPrintable(displayProblem()));
        std::fflush(stderr);
        std::_Exit(3);
    }

    static QString displayProblem()
    {
        const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
        const QString x11 = qEnvironmentVariable("DISPLAY");
        const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (!platform.isEmpty() && !platform.startsWith(u"xcb") && !platform.startsWith(u"wayland"))
            return QStringLiteral("the display platform \"%1\" (QT_QPA_PLATFORM) could not be started").arg(platform);
        if (x11.isEmpty() && wayland.isEmpty())
            return QStringLiteral("there is no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return QStringLiteral("the display \"%1\" could not be opened").arg(x11.isEmpty() ? wayland : x11);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<Held> s_held;
};

} // namespace

std::optional<QByteArray> CommandLineInfo(const QStringList &arguments)
{
    const QStringList options = optionArguments(arguments);
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h")))
        return QByteArray(UsageText) + QByteArrayLiteral(
            "\n"
            "Without a role switch: the file manager, with FOLDER in the active pane; -New starts a\n"
            "new window on its usual folders, even when the settings hand a second start to the\n"
            "running one (folders named after -New are not opened).\n"
            "  -QBViewer   the viewer, on FILE (without one it asks for it)\n"
            "  -QBDiff     compares two files or two folders (without them the window asks)\n"
            "  -QBHash     digests and checksum files of the files and folders named (without\n"
            "              them it asks for files)\n"
            "  --help, -h  prints this text and ends\n"
            "  --version   prints the version and ends\n"
            "Role switches are compared without regard to case. -QBViewerIPC and -QBOperation\n"
            "are started by the file manager only. See quillbarrow(1).\n");
    if (options.contains(QStringLiteral("--version")))
        return QByteArrayLiteral("Quillbarrow " QB_VERSION "\n");
    return std::nullopt;
}

std::optional<QString> UnknownOption(const QStringList &arguments)
{
    if (FindRole(arguments).Kind != RoleKind::FileManager)
        return std::nullopt; // the other roles take file names, whatever they look like
    const QStringList options = optionArguments(arguments);
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &argument = options[i];
        if (isPanesSwitch(argument) || isSessionSwitch(argument))
            ++i; // its folder, or the session's name, follows
        else if (argument.startsWith(u'-') && argument.size() > 1 &&
                 !(i == 0 && argument.compare(u"-New", Qt::CaseInsensitive) == 0))
            return argument;
    }
    return std::nullopt;
}

int ProgramEntry(int &argc, char **argv)
{
    // Every role writes files: one past the file-size limit is a failed write, told as such.
    KeepFileSizeLimitFromEndingProcess();
    // Answered before anything of the desktop is touched: a terminal, or Debian's tools, ask.
    if (const std::optional<QByteArray> info = CommandLineInfo(argumentsFromArgv(argc, argv).mid(1))) {
        std::fwrite(info->constData(), 1, size_t(info->size()), stdout);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return 0;
        const int error = errno;
        std::fprintf(stderr, "quillbarrow: cannot write to standard output: %s\n", std::strerror(error));
        return 1;
    }
    // Before the display too: a wrong command line is said as such with or without one.
    if (const std::optional<QString> unknown = UnknownOption(argumentsFromArgv(argc, argv).mid(1))) {
        std::fprintf(stderr, "quillbarrow: unknown option \"%s\"\n%s", qPrintable(*unknown), UsageText);
        return 2;
    }
    // Before the application: Qt may call the session bus while it starts.
    OwnSessionBus sessionBus;
    std::optional<TQBApplication> app;
    {
        const DisplayStartGuard guard;
        app.emplace(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setApplicationVersion(QStringLiteral(QB_VERSION));
    // An operation's window shows only when the work lasts, and a short operation needs no font
    // at all; yet Qt's font database reads the font configuration when the application ends, to
    // release it. An operation reads it on a thread beside the work instead, and never waits.
    std::optional<FontConfigurationPreload> fontConfiguration;
    if (FindRole(argumentsFromArgv(argc, argv).mid(1)).Kind == RoleKind::Operation)
        fontConfiguration.emplace();
    // Before the first widget asks the style for an icon, so that the theme is read once.
    EnsureIconTheme();
    return RunGuarded([&argc, argv, &sessionBus] {
        // Every process, whatever its role, is reached at its one server from its start.
        TProcessServer::instance();
        // What processes that ended without their normal end left in the temporary folders goes
        // (beside the start: it holds nothing up).
        std::thread([] { RemoveLeftoversOfEndedProcesses(); }).detach();
        InitSettingsPaths();
        RegisterMySingleInst();
        RegisterViewerPreferences();
        const int installerId = TakeInstallerLanguage(InstallerIniPath());
        LanguageID = quint16(ChooseLanguage(installerId, IniFilePath));
        const QStringList arguments = argumentsFromArgv(argc, argv); // file names keep their bytes
        const int status = RunRole(FindRole(arguments.mid(1)), arguments);
        // A restart asked by the options starts only now, after the settings were saved.
        sessionBus.keepFromNewProcesses();
        RunPendingRestart();
        return status;
    });
}

} // namespace qb
