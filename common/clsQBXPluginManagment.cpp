// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail plug-ins: shared libraries that draw thumbnails of the file types given to them.
#include "common/clsQBXPluginManagment.h"

#include "platform/IniDocument.h"
#include "platform/LibraryProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <mutex>
#include <utility>

// Libraries named in the INI section are tested, loaded and later asked to draw thumbnails.
// LoadQBXPlugins builds a manager and passes the accepted file names to TestAndHandleQBX, which
// keeps a library only if the TQBPlugin constructor marked it valid. The manager is published with
// setQBPluginManager and fetched with QBPluginManager, after which GiveMeThumbForThisFile picks a
// plug-in by extension. The mutex guards the shared pointer alone, not the manager's list, so the
// list has to be complete before it is published.
Q_LOGGING_CATEGORY(lcQbx, "qb.plugins.qbx")

namespace qb {

namespace {

// Gives null when the library lacks the symbol, so callers test the pointer first. Nothing checks
// that `Fn` matches the exported signature.
template <typename Fn> Fn resolve(QLibrary &lib, const char *name)
{
    return reinterpret_cast<Fn>(lib.resolve(name));
}

const char *probeText(LibraryProbeResult r)
{
    switch (r) {
    case LibraryProbeResult::NotLoadable:
        return "cannot be loaded";
    case LibraryProbeResult::MissingSymbol:
        return "does not export IsPluginForQB";
    case LibraryProbeResult::Crashed:
        return "crashed while loading";
    case LibraryProbeResult::NoAnswer:
        return "did not answer while loading";
    // Reached when the library did answer, but said no; the text after the switch describes that
    // case.
    case LibraryProbeResult::Answered:
        break;
    }
    return "is not a thumbnail plug-in";
}

} // namespace

// Each early return leaves IsValidQBXPlugin false, and only the last line sets it. The child probe
// has to come before load(), because loading already runs the library's own start-up code in this
// process.
TQBPlugin::TQBPlugin(const QString &QBXFullPath) : m_library(QBXFullPath)
{
    bool answer = false;
    const LibraryProbeResult probe = probeLibraryInChild(QBXFullPath, "IsPluginForQB", &answer);
    if (probe != LibraryProbeResult::Answered || !answer) {
        qCDebug(lcQbx) << "skipping plug-in" << QBXFullPath << probeText(probe);
        return;
    }
    if (!m_library.load()) {
        qCDebug(lcQbx) << "skipping plug-in" << QBXFullPath << m_library.errorString();
        return;
    }
    auto isPlugin = resolve<QBXIsPluginForQB>(m_library, "IsPluginForQB");
    auto pluginName = resolve<QBXPluginName>(m_library, "PluginName");
    if (!isPlugin || !pluginName) {
        qCDebug(lcQbx) << "skipping plug-in" << QBXFullPath << "lacks IsPluginForQB or PluginName";
        m_library.unload();
        return;
    }
    // The catch handles C++ exceptions only; a crash in these calls would still end the process.
    try {
        if (!isPlugin()) {
            m_library.unload();
            return;
        }
        QBXChar name[256] = {};
        pluginName(name, 256);
        // A plug-in that fills all 256 units may leave no terminator, and fromUtf16 without a
        // length reads up to the first zero.
        name[255] = 0;
        QBPIName = QFileInfo(QBXFullPath).fileName() + QStringLiteral(" : ") +
                   QString::fromUtf16(reinterpret_cast<const char16_t *>(name));
    } catch (...) {
        qCDebug(lcQbx) << "skipping plug-in" << QBXFullPath << "threw while answering";
        m_library.unload();
        return;
    }
    IsValidQBXPlugin = true;
}

TQBPlugin::~TQBPlugin()
{
    // QLibrary's destructor does not unload, so it is done here.
    if (m_library.isLoaded())
        m_library.unload();
}

bool TQBPlugin::handlesExtension(const QString &dottedExtension) const
{
    return Extensions.contains(dottedExtension, Qt::CaseInsensitive);
}

// The two drawing exports are looked up on every call and not when loading, so a plug-in without
// them still counts as valid and simply gives nothing.
bool TQBPlugin::HandleThumb(const QString &aFilePath, QImage &Thumb)
{
    if (!IsValidQBXPlugin || Thumb.isNull())
        return false;
    auto gives = resolve<QBXDoYouGiveViewForThumbnail>(m_library, "DoYouGiveViewForThumbnail");
    auto view = resolve<QBXViewForThumbnail>(m_library, "ViewForThumbnail");
    if (!gives || !view)
        return false;
    // The plug-in writes 32-bit pixels straight into the image's memory, so the format must be
    // fixed before bits() is taken. The caller's image stays converted even when nothing is drawn.
    if (Thumb.format() != QImage::Format_ARGB32)
        Thumb = Thumb.convertToFormat(QImage::Format_ARGB32);
    QBXPixelBuffer target{reinterpret_cast<uint32_t *>(Thumb.bits()), Thumb.width(), Thumb.height(),
                          int32_t(Thumb.bytesPerLine())};
    int32_t drawn = 0;
    try {
        if (!gives())
            return false;
        drawn = view(reinterpret_cast<const QBXChar *>(aFilePath.utf16()), &target);
    } catch (...) {
        // The image may be partly drawn by now; the false result tells the caller not to use it.
        drawn = 0;
    }
    return drawn != 0 && !Thumb.isNull();
}

bool TQBPluginManagment::TestAndHandleQBX(const QString &QBXFullPath, const QStringList &ExtLst)
{
    auto plugin = std::make_unique<TQBPlugin>(QBXFullPath);
    if (!plugin->IsValidQBXPlugin)
        return false;
    plugin->Extensions = ExtLst;
    // Sorting does not affect the lookup, as handlesExtension searches the list linearly.
    plugin->Extensions.sort(Qt::CaseInsensitive);
    QBPlugins.push_back(std::move(plugin));
    return true;
}

// Only the last suffix counts: "a.tar.gz" is looked up as ".gz". The first plug-in that lists it
// decides the result, so when it fails no later one is tried.
bool TQBPluginManagment::GiveMeThumbForThisFile(const QString &FilePath, QImage &Thumb)
{
    const QString suffix = QFileInfo(FilePath).suffix();
    if (suffix.isEmpty())
        return false;
    const QString ext = QLatin1Char('.') + suffix;
    for (const auto &plugin : QBPlugins) {
        if (plugin->handlesExtension(ext))
            return plugin->HandleThumb(FilePath, Thumb);
    }
    return false;
}

namespace {
std::mutex g_pluginManagerLock;
std::shared_ptr<TQBPluginManagment> g_pluginManager;
} // namespace

std::shared_ptr<TQBPluginManagment> QBPluginManager()
{
    // The returned copy is made before the lock is released, so a swap on another thread cannot
    // destroy the manager in between.
    const std::lock_guard lock(g_pluginManagerLock);
    return g_pluginManager;
}

void setQBPluginManager(std::unique_ptr<TQBPluginManagment> manager)
{
    std::shared_ptr<TQBPluginManagment> old;
    {
        const std::lock_guard lock(g_pluginManagerLock);
        // A null `manager` becomes an empty shared pointer, which is how the plug-ins are removed.
        old = std::exchange(g_pluginManager, std::shared_ptr<TQBPluginManagment>(std::move(manager)));
    }
    // `old` goes here, outside the lock, or with the last thumbnail thread that still holds it.
}

std::unique_ptr<TQBPluginManagment> LoadQBXPlugins(const IniDocument &ini, const QString &pluginDir)
{
    auto manager = std::make_unique<TQBPluginManagment>();
    // Exactly three digits are required, and they are captured as text: "PIPlugin007" leads to
    // "PIAssoc007" with its zeros kept.
    static const QRegularExpression pluginKey(QStringLiteral("^PIPlugin(\\d{3})$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separators(QStringLiteral("[;,|\\s]+"));
    for (const QString &key : ini.keys(QStringLiteral("PluginsQBX"))) {
        const auto match = pluginKey.match(key);
        if (!match.hasMatch())
            continue;
        const QString file = ini.readString(QStringLiteral("PluginsQBX"), key).trimmed();
        // QDir::filePath returns an absolute path unchanged, so a name with a slash could bypass
        // `pluginDir`.
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QLatin1String("..") ||
            file == QLatin1String(".")) {
            qCDebug(lcQbx) << "refusing plug-in name" << file;
            continue;
        }
        QStringList exts;
        const QString assoc = ini.readString(QStringLiteral("PluginsQBX"), QStringLiteral("PIAssoc") + match.captured(1));
        // Brings each entry to the dotted form that handlesExtension expects: "*.psd; tif" gives
        // ".psd" and ".tif".
        for (QString e : assoc.split(separators, Qt::SkipEmptyParts)) {
            if (e.startsWith(QLatin1Char('*')))
                e.remove(0, 1);
            if (!e.startsWith(QLatin1Char('.')))
                e.prepend(QLatin1Char('.'));
            exts << e;
        }
        // The result is ignored on purpose of the loop: an invalid library is dropped and the next
        // key is read. Key order becomes the order in which plug-ins are preferred.
        manager->TestAndHandleQBX(QDir(pluginDir).filePath(file), exts);
    }
    return manager;
}

} // namespace qb
