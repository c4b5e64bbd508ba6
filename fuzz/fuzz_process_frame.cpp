// SPDX-License-Identifier: GPL-3.0-or-later
// Process server frames as a peer might send them: every frame decoded from a byte stream must
// encode back to the same bytes, and nothing may read past the input.
#include "common/ProcessServer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int guard = 0; guard < 4096; ++guard) {
        qb::ProcessFrame frame;
        qsizetype used = 0;
        const qb::FrameDecode r = qb::decodeProcessFrame(buffer, frame, used);
        if (r != qb::FrameDecode::Ok)
            break;
        if (used <= 0 || used > buffer.size())
            std::abort();
        if (qb::encodeProcessFrame(frame) != buffer.left(used))
            std::abort();
        buffer.remove(0, used);
    }
    return 0;
}
