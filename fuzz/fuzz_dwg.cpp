// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the DWG preview reader over arbitrary file contents.
#include "common/DWGView.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString version;
    QImage image;
    try {
        qb::TDWGView::readPreview(buffer, version, image);
    } catch (const qb::TDWGReadError &) {
    }
    return 0;
}
