// SPDX-License-Identifier: GPL-3.0-or-later
/* The interface of thumbnail plug-ins (.so libraries): the four C functions a plug-in exports.
 * Plain C, so that a plug-in needs nothing of the program to be built. */
#ifndef QB_QBXPLUGINAPI_H
#define QB_QBXPLUGINAPI_H

#include <stdbool.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
extern "C" {
#endif

/* The picture a plug-in draws into: rows of 32-bit pixels 0xAARRGGBB (alpha 0xff = opaque),
 * `bytesPerLine` apart. The host has already sized and filled it (white) when it is handed over. */
typedef struct QBXPixelBuffer {
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
} QBXPixelBuffer;

/* UTF-16 text as the host passes it: zero-terminated 16-bit units. */
typedef uint16_t QBXChar;

/* True when the library is a thumbnail plug-in of this program. */
typedef bool (*QBXIsPluginForQB)(void);
/* Writes the plug-in's display name, zero-terminated, into `name` (room for `capacity` units). */
typedef void (*QBXPluginName)(QBXChar *name, int32_t capacity);
/* True when the plug-in draws thumbnails. */
typedef bool (*QBXDoYouGiveViewForThumbnail)(void);
/* Draws the thumbnail of the file `path` into `target`; nonzero when something was drawn. */
typedef int32_t (*QBXViewForThumbnail)(const QBXChar *path, QBXPixelBuffer *target);

#ifdef __cplusplus
}
#endif
#endif
