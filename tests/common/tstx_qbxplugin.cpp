// SPDX-License-Identifier: GPL-3.0-or-later
// A thumbnail plug-in built in several variants for the plug-in loader's tests.
#include "common/QBXPluginApi.h"

#include <csignal>
#include <cstring>
#include <stdexcept>

#define QBX_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef QBX_NOT_PLUGIN
QBX_EXPORT bool IsPluginForQB(void)
{
#ifdef QBX_CRASH
    std::raise(SIGSEGV);
#endif
#ifdef QBX_ANSWER_FALSE
    return false;
#else
    return true;
#endif
}
#endif

#ifndef QBX_NO_NAME
QBX_EXPORT void PluginName(QBXChar *name, int32_t capacity)
{
    const char *text = QBX_NAME;
    int32_t i = 0;
    for (; text[i] && i < capacity - 1; ++i)
        name[i] = QBXChar(text[i]);
    name[i] = 0;
}
#endif

QBX_EXPORT bool DoYouGiveViewForThumbnail(void)
{
    return true;
}

// Fills the picture with the plug-in's colour; gives nothing for files named "empty.*" and
// throws for files named "throw.*".
QBX_EXPORT int32_t ViewForThumbnail(const QBXChar *path, QBXPixelBuffer *target)
{
    const QBXChar *name = path;
    for (const QBXChar *p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    if (name[0] == 'e' && name[1] == 'm')
        return 0;
    if (name[0] == 't' && name[1] == 'h')
        throw std::runtime_error("plug-in failure");
    for (int32_t y = 0; y < target->height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(target->pixels) + y * target->bytesPerLine);
        for (int32_t x = 0; x < target->width; ++x)
            row[x] = QBX_COLOR;
    }
    return 1;
}
