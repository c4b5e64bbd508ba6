// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the text-chunk reader of thumbnail-cache PNG files.
#include "common/ImageExtract.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto texts = qb::ReadPngTextChunks(bytes);
    volatile qsizetype n = texts.size();
    (void)n;
    return 0;
}
