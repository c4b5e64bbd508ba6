// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/EngineModule.h"

#include "platform/FileName.h"
#include "platform/ProgramFolders.h"

#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>
#include <mutex>

namespace qb {

namespace {

struct LoadedModule {
    void *handle = nullptr;
    QString error;
};

std::mutex modulesMutex;

QHash<QByteArray, LoadedModule> &modules()
{
    static QHash<QByteArray, LoadedModule> loaded; // never unloaded: engines may still run at exit
    return loaded;
}

QStringList candidatePaths(const QString &fileName)
{
    // The real program folder, not a test's override of it: the modules are built beside the program.
    const QString programDir = QFileInfo(appExecutablePath()).absolutePath();
    return {programDir + u'/' + fileName, programDir + QStringLiteral("/../lib/quillbarrow/") + fileName};
}

LoadedModule load(const char *name)
{
    const QString fileName = QStringLiteral("libqb_%1.so").arg(QLatin1String(name));
    for (const QString &path : candidatePaths(fileName)) {
        if (!QFileInfo::exists(path))
            continue;
        // RTLD_LOCAL: the module's libraries serve the module alone; RTLD_NOW: a module that cannot
        // resolve everything fails here, with the loader's reason, not later in the middle of a call.
        if (void *handle = dlopen(fileNameToBytes(path).constData(), RTLD_NOW | RTLD_LOCAL))
            return {handle, {}};
        return {nullptr, QString::fromLocal8Bit(dlerror())};
    }
    return {nullptr, QStringLiteral("%1 is not installed beside the program").arg(fileName)};
}

} // namespace

void *engineModuleSymbol(const char *name, const char *symbol, QString *why)
{
    std::lock_guard lock(modulesMutex);
    auto it = modules().find(name);
    if (it == modules().end())
        it = modules().insert(name, load(name));
    if (!it->handle) {
        if (why)
            *why = it->error;
        return nullptr;
    }
    void *address = dlsym(it->handle, symbol);
    if (!address && why)
        *why = QStringLiteral("%1 has no entry point %2").arg(QLatin1String(name), QLatin1String(symbol));
    return address;
}

bool engineModuleMatches(const char *name, quint64 expected, QString *why)
{
    QString missing;
    using Stamp = quint64 (*)();
    const auto stamp = reinterpret_cast<Stamp>(engineModuleSymbol(name, "qbModuleInterfaceStamp", &missing));
    if (!stamp) {
        if (why) // not loaded at all, or loaded and older than the stamps
            *why = missing.contains(QLatin1String("qbModuleInterfaceStamp"))
                       ? QStringLiteral("libqb_%1.so is of another build of the program: it tells no interface version")
                             .arg(QLatin1String(name))
                       : missing;
        return false;
    }
    const quint64 found = stamp();
    if (found == expected)
        return true;
    if (why)
        *why = QStringLiteral("libqb_%1.so is of another build of the program: its interface is version %2 of %3 "
                              "bytes, this program's is version %4 of %5 bytes")
                   .arg(QLatin1String(name))
                   .arg(found >> 32)
                   .arg(found & 0xFFFFFFFFu)
                   .arg(expected >> 32)
                   .arg(expected & 0xFFFFFFFFu);
    return false;
}

} // namespace qb
