// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's own files are: the program folder and its read-only resources.
#pragma once

#include <QString>
#include <QStringList>

namespace qb {

// The folder of the running executable, with a trailing "/".
QString appDir();

// The canonical path of the running executable.
QString appExecutablePath();

// Overrides appDir() (tests that need a program folder of their own). Empty restores it.
void setAppDirOverride(const QString &dir);

// Folders that may hold the resource folder `name` ("Lang", "Skins", ...), most specific first:
// the program folder, then <prefix>/share/quillbarrow/ of an installed build. Each ends in "/".
QStringList resourceDirs(const QString &name);

} // namespace qb
