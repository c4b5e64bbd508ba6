// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and language files from disk: parsing, every kind of read, and a stable rewrite.
#include "platform/IniDocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    qb::IniDocument ini;
    ini.parse(bytes);
    for (const QString &section : ini.sections()) {
        ini.sectionExists(section);
        for (const QString &key : ini.keys(section)) {
            ini.readString(section, key);
            ini.readInteger(section, key, 7);
            ini.readInt64(section, key, 7);
            ini.readBool(section, key, true);
            ini.readFloat(section, key, 1.5);
        }
        ini.sectionValues(section);
    }
    // What we write must read back as the same document.
    const QByteArray once = ini.toBytes();
    qb::IniDocument again;
    again.parse(once);
    if (again.toBytes() != once)
        std::abort();
    return 0;
}
