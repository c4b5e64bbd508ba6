// SPDX-License-Identifier: GPL-3.0-or-later
// Text files of any content through the line reader: every call makes progress and the lines
// never hold more than the data.
#include "common/BufferedStreamReaderWide.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the line limit, small limits included.
    const quint16 limit = data[0] < 8 ? data[0] : quint16(data[0] * 8);
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    qb::TWideBufferedStreamReader reader(&buffer, false);
    reader.SetMaxLineLength(limit);
    QString line;
    qsizetype lines = 0;
    qint64 units = 0;
    for (int n; (n = reader.GetWideLine(line)) >= 0;) {
        units += n;
        // Each line takes at least one byte, but the one empty line at the very end.
        if (++lines > bytes.size() + 1 || units > bytes.size() || line.size() > qMax<int>(n, 1) * 2)
            std::abort();
    }
    return 0;
}
