// SPDX-License-Identifier: GPL-3.0-or-later
// The digests and checksums the hash tool offers: their table (names, settings keys, file
// extensions) and one streaming digest object per algorithm, fed chunk by chunk.
#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qb {

// Table order: check boxes, result lists, result columns, save chooser and CSV columns follow it.
enum class THashAlgo : int {
    CRC16, CRC32, Haval128, Haval160, Haval192, Haval224, Haval256, MD2, MD4, MD5, Panama,
    RipeMD128, RipeMD160, RipeMD256, RipeMD320, Sapphire, SHA1, SHA256, SHA384, SHA512,
    Snefru128, Snefru256, Square, Tiger, Whirlpool, Whirlpool1
};
constexpr int HashAlgoCount = 26;

struct HashAlgoInfo {
    THashAlgo algo;
    const char *displayName; // check box caption and result name
    const char *iniKey;      // key in [HashTool]
    bool defaultOn;
    const char *extension;   // of its checksum file
};

const std::array<HashAlgoInfo, HashAlgoCount> &hashAlgorithms();
const HashAlgoInfo &hashAlgoInfo(THashAlgo algo);
// The algorithm whose display name is `displayName`, or -1.
int hashAlgoIndexOf(const QString &displayName);

// Whether this build can compute the algorithm; when not, `reason` says why (for a tooltip).
bool isHashAlgoAvailable(THashAlgo algo, QString *reason = nullptr);

// One running digest. Not thread-safe; one object per file and thread.
class HashDigest
{
public:
    virtual ~HashDigest() = default;
    virtual void update(const std::uint8_t *data, std::size_t size) = 0;
    // Ends the computation: upper-case hexadecimal text of the digest.
    virtual QString finalHex() = 0;
};

// A new digest for `algo`, or null when the algorithm is not available.
std::unique_ptr<HashDigest> createHashDigest(THashAlgo algo);

// Upper-case hexadecimal text of a digest's bytes.
QString digestHex(const std::uint8_t *bytes, std::size_t size);

// Convenience for whole buffers (tests, small data).
QString hashHex(THashAlgo algo, const QByteArray &data);

} // namespace qb
