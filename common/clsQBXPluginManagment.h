// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail plug-ins: shared libraries that draw thumbnails of the file types given to them.
#pragma once

#include "common/QBXPluginApi.h"

#include <QImage>
#include <QLibrary>
#include <QStringList>
#include <memory>
#include <vector>

namespace qb {

class IniDocument;

// One plug-in library, loaded while the object lives. A library is tried in a child process
// first, so one that crashes as it loads is skipped instead of ending the program.
class TQBPlugin
{
public:
    explicit TQBPlugin(const QString &QBXFullPath);
    ~TQBPlugin();
    TQBPlugin(const TQBPlugin &) = delete;
    TQBPlugin &operator=(const TQBPlugin &) = delete;

    bool IsValidQBXPlugin = false;
    QString QBPIName;       // file name + " : " + the name the plug-in gives
    QStringList Extensions; // with their dots, compared without regard to case

    bool handlesExtension(const QString &dottedExtension) const;
    // Draws the file's thumbnail into `Thumb` (already sized); false when the plug-in gave nothing.
    bool HandleThumb(const QString &aFilePath, QImage &Thumb);

private:
    QLibrary m_library;
};

class TQBPluginManagment
{
public:
    std::vector<std::unique_ptr<TQBPlugin>> QBPlugins; // in load order

    // Loads a plug-in and gives it the extensions `ExtLst`; false (and nothing kept) when invalid.
    bool TestAndHandleQBX(const QString &QBXFullPath, const QStringList &ExtLst);
    // The first plug-in that lists the file's extension draws it; false when none does.
    bool GiveMeThumbForThisFile(const QString &FilePath, QImage &Thumb);
};

// The program's plug-in manager: null until the main window made it.
// The plug-ins of the running window. Thumbnail threads keep the manager they took alive while
// they use it, even when the window closes and puts another one (or none) in its place.
std::shared_ptr<TQBPluginManagment> QBPluginManager();
void setQBPluginManager(std::unique_ptr<TQBPluginManagment> manager);

// Loads the plug-ins that the section [PluginsQBX] lists (PIPlugin001 = file name in `pluginDir`,
// PIAssoc001 = its extensions); names that would leave `pluginDir` are refused.
std::unique_ptr<TQBPluginManagment> LoadQBXPlugins(const IniDocument &ini, const QString &pluginDir);

} // namespace qb
