// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FontFamilies.h"

#include <QFontDatabase>
#include <QSet>

#include <fontconfig/fontconfig.h>
#include <memory>

namespace qb {

namespace {

// Qt names a family that several foundries make "Family [foundry]".
QString withoutFoundry(const QString &name)
{
    // The bracket must stand after at least one character, so a name that begins with " [" is not
    // cut down to nothing. "Courier [Adobe]" becomes "courier", and so does "COURIER".
    const qsizetype bracket = name.indexOf(QLatin1String(" ["));
    return (bracket > 0 && name.endsWith(u']') ? name.left(bracket) : name).toCaseFolded();
}

// Holds folded names: look one up only with what withoutFoundry() returns.
QSet<QString> installedFamilies()
{
    QSet<QString> names;
    for (const QString &family : QFontDatabase::families())
        names.insert(withoutFoundry(family));
    return names;
}

struct PatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};

} // namespace

QString InstalledFontFamilyFor(const QString &family)
{
    const QSet<QString> installed = installedFamilies();
    // The caller's own spelling is returned, not the one Qt lists.
    if (installed.contains(withoutFoundry(family)))
        return family;
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    if (!pattern)
        return {};
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    // The null configuration means the current one. Its rules edit the pattern's family list in
    // place, which the loop below then walks in order of preference.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return {};
    FcChar8 *candidate = nullptr;
    // The string belongs to the pattern, so it is copied into a QString before the comparison. The
    // loop ends when index i is past the last family.
    for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &candidate) == FcResultMatch; ++i) {
        const QString substitute = QString::fromUtf8(reinterpret_cast<const char *>(candidate));
        if (installed.contains(withoutFoundry(substitute)))
            return substitute;
    }
    return {};
}

namespace {
FontConfigurationPreload *g_fontPreload = nullptr; // the GUI thread's only
} // namespace

FontConfigurationPreload::FontConfigurationPreload()
    : m_read(std::async(std::launch::async, [] { FcInit(); }))
{
    g_fontPreload = this;
}

FontConfigurationPreload::~FontConfigurationPreload()
{
    if (g_fontPreload == this)
        g_fontPreload = nullptr;
    // The thread may still be inside FcInit(), so the object must outlive it.
    m_read.wait();
}

void FontConfigurationPreload::wait()
{
    // wait() leaves the future valid, so it can be called repeatedly, which get() would not allow.
    if (g_fontPreload)
        g_fontPreload->m_read.wait();
}

} // namespace qb
