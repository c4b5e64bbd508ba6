// SPDX-License-Identifier: GPL-3.0-or-later
// Archive type detection over any bytes: never a crash, a type of the table, the same answer twice.
#include "models/uNonWinFS.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto readAt = [&bytes](qint64 offset, qint64 count) {
        return offset < 0 || offset >= bytes.size() ? QByteArray() : bytes.mid(offset, count);
    };
    using qb::TArcSevenZipNonWinFS;
    const auto first = TArcSevenZipNonWinFS::DetectArchiveTypeOfData(bytes, readAt, bytes.size());
    if (int(first) < 0 || int(first) >= qb::ArchiveTypeCount)
        std::abort();
    if (TArcSevenZipNonWinFS::DetectArchiveTypeOfData(bytes, readAt, bytes.size()) != first)
        std::abort();
    return 0;
}
