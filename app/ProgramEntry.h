// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: language choice, role dispatch and the guard around start-up.
#pragma once

#include "app/RoleTable.h"

#include <QString>
#include <functional>
#include <optional>

namespace qb {

// The identifier of an installer language name (compared exactly); 0 for any other name.
int InstallerLanguageId(const QString &name);
// IniDir + "Installer.ini": the file an installer may leave with its language.
QString InstallerIniPath();
// Reads [General] LanguageName of the hand-over file and deletes the file; the language
// identifier it names, 0 when there is none.
int TakeInstallerLanguage(const QString &path);
// Activates the language: the installer's when not 0, else [General] LanguageID of the
// settings file (default 1033). A language without a file leaves the built-in texts. The
// identifier chosen is the result.
int ChooseLanguage(int installerId, const QString &settingsPath, const QString &langDir = {});

// Runs the role's steps and its main form; 2 when the form is not part of this build.
int RunRole(const TRoleEntry &role, const QStringList &arguments);

// Runs `body`; an exception that escapes it is reported (stderr and `report`, by default a
// message box) and gives the exit status 3.
using StartupErrorReporter = std::function<void(const QString &message)>;
int RunGuarded(const std::function<int()> &body, const StartupErrorReporter &report = {});

// Gives the viewer its "Preferences": the options dialog on the Viewers page alone, over the
// settings file as it is when the dialog opens.
void RegisterViewerPreferences();

// The text that "--help" (or "-h") and "--version" print, wherever they stand among the arguments
// before a "--" (`arguments` without the program); nothing for any other command line, which
// starts a role.
std::optional<QByteArray> CommandLineInfo(const QStringList &arguments);

// The first argument of the file manager's command line (`arguments` without the program) that
// is an option it does not know; nothing when all are known. The other roles take file names.
std::optional<QString> UnknownOption(const QStringList &arguments);

// The whole start-up of the process, from main().
int ProgramEntry(int &argc, char **argv);

} // namespace qb
