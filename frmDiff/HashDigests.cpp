// SPDX-License-Identifier: GPL-3.0-or-later
// The digest table, and the digests of our own code: CRC-16, 4- and 5-pass HAVAL, Sapphire II and
// the 2001 revision of Whirlpool. The others come from libraries, through the digests module.
#include "frmDiff/HashDigests.h"

#include "frmDiff/HavalHash.h"
#include "frmDiff/SapphireHash.h"
#include "frmDiff/WhirlpoolHash.h"
#include "frmDiff/modules/digests/DigestLibrariesModule.h"
#include "platform/EngineModule.h"

#include <QByteArray>

namespace qb {

namespace {

// Maps each algorithm to its names and settings, and makes a running digest for it. The entries
// stand in the order of the enum, because hashAlgoInfo uses the enum value as the index.
// createHashDigest picks one of the classes here or turns to the libraries module; callers then
// feed chunks through update() and end with finalHex(). ownCode lists the algorithms that need no
// module, so isHashAlgoAvailable can answer for them without loading it.
const std::array<HashAlgoInfo, HashAlgoCount> table{{
    {THashAlgo::CRC16, "CRC (16)", "CRC16", true, "crc16"},
    {THashAlgo::CRC32, "CRC (32)", "CRC32", false, "sfv"},
    {THashAlgo::Haval128, "Haval (128)", "Haval128", false, "haval128"},
    {THashAlgo::Haval160, "Haval (160)", "Haval160", false, "haval160"},
    {THashAlgo::Haval192, "Haval (192)", "Haval192", false, "haval192"},
    {THashAlgo::Haval224, "Haval (224)", "Haval224", false, "haval224"},
    {THashAlgo::Haval256, "Haval (256)", "Haval256", false, "haval256"},
    {THashAlgo::MD2, "MD2 (128)", "MD2", false, "md2"},
    {THashAlgo::MD4, "MD4 (128)", "MD4", false, "md4"},
    {THashAlgo::MD5, "MD5 (128)", "MD5", true, "md5"},
    {THashAlgo::Panama, "Panama (256)", "Panama", false, "panama256"},
    {THashAlgo::RipeMD128, "Ripe MD (128)", "RipeMD128", false, "ripemd128"},
    {THashAlgo::RipeMD160, "Ripe MD (160)", "RipeMD160", false, "ripemd160"},
    {THashAlgo::RipeMD256, "Ripe MD (256)", "RipeMD256", false, "ripemd256"},
    {THashAlgo::RipeMD320, "Ripe MD (320)", "RipeMD320", false, "ripemd320"},
    {THashAlgo::Sapphire, "Sapphire (128)", "Sapphire", false, "sapphire128"},
    {THashAlgo::SHA1, "SHA-1 (160)", "SHA1", true, "sha"},
    {THashAlgo::SHA256, "SHA (256)", "SHA256", true, "sha256"},
    {THashAlgo::SHA384, "SHA (384)", "SHA384", false, "sha384"},
    {THashAlgo::SHA512, "SHA (512)", "SHA512", true, "sha512"},
    {THashAlgo::Snefru128, "Snefru (128)", "Snefru128", false, "snefru128"},
    {THashAlgo::Snefru256, "Snefru (256)", "Snefru256", false, "snefru256"},
    {THashAlgo::Square, "Square (128)", "Square", false, "square128"},
    {THashAlgo::Tiger, "Tiger (128)", "Tiger", false, "tiger128"},
    {THashAlgo::Whirlpool, "Whirlpool (512)", "Whirlpool", false, "whirlpool512"},
    {THashAlgo::Whirlpool1, "Whirlpool1 (512)", "Whirlpool1", false, "whirlpool1"},
}};

// CRC-16 with polynomial 0x1021, start 0x1D0F, no reflection, no final XOR.
class Crc16Digest final : public HashDigest
{
public:
    Crc16Digest()
    {
        // Built once, on the first construction, and shared by all objects. The language makes
        // this initialisation safe when several threads create their first digest together.
        static const auto table = [] {
            std::array<std::uint16_t, 256> t{};
            for (int i = 0; i < 256; ++i) {
                std::uint16_t c = std::uint16_t(i << 8);
                // Each of the eight rounds shifts one bit out and applies the polynomial when that
                // bit was set. For i = 1, c starts at 0x0100, reaches 0x8000 after seven shifts,
                // and the eighth gives 0x1021.
                for (int b = 0; b < 8; ++b)
                    c = std::uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
                t[i] = c;
            }
            return t;
        }();
        // This is the static local above, which hides the algorithm table of the same name; it
        // lives until the program ends, so the pointer stays valid.
        m_table = table.data();
    }
    void update(const std::uint8_t *data, std::size_t size) override
    {
        std::uint16_t crc = m_crc;
        // The register's high byte XOR the data byte selects the entry. From the start value
        // 0x1D0F, byte 0x1C gives index 1, so the register becomes 0x0F00 ^ 0x1021 = 0x1F21.
        for (std::size_t i = 0; i < size; ++i)
            crc = std::uint16_t((crc << 8) ^ m_table[((crc >> 8) ^ data[i]) & 0xFF]);
        // Stored back so that the next chunk goes on from here; how the data is cut into chunks
        // does not change the result.
        m_crc = crc;
    }
    // Padded to four digits, so 0x0F00 gives "0F00" and not "F00". With no data fed, the start
    // value comes out as "1D0F".
    QString finalHex() override { return QStringLiteral("%1").arg(m_crc, 4, 16, QLatin1Char('0')).toUpper(); }

private:
    const std::uint16_t *m_table;
    std::uint16_t m_crc = 0x1D0F;
};

// A digest of our own code: `Hash` takes bytes with update() and gives its bytes with final().
template <typename Hash> class OwnDigest final : public HashDigest
{
public:
    template <typename... Args> explicit OwnDigest(Args... args) : m_hash(args...) {}
    void update(const std::uint8_t *data, std::size_t size) override { m_hash.update(data, size); }
    QString finalHex() override
    {
        // Kept in a local so that the bytes outlive the call that reads them.
        const auto out = m_hash.final();
        return digestHex(out.data(), out.size());
    }

private:
    Hash m_hash;
};

// The digests computed by the libraries, from their module; null when it cannot be loaded.
const TDigestLibrariesModule *librariesModule(QString *why = nullptr)
{
    return engineModuleApi<TDigestLibrariesModule>("digests", "qbDigestLibrariesModule", why);
}

// Must name the same algorithms as the switch in createHashDigest: one listed only here would be
// reported as available and then still depend on the module.
bool ownCode(THashAlgo algo)
{
    switch (algo) {
    case THashAlgo::CRC16:
    case THashAlgo::Haval192:
    case THashAlgo::Haval224:
    case THashAlgo::Haval256:
    case THashAlgo::Sapphire:
    case THashAlgo::Whirlpool: return true;
    default: return false;
    }
}

} // namespace

// The raw bytes are wrapped without a copy, so they need to stay valid only during this call;
// toHex() makes its own array. Bytes 0x0A 0xFF give "0AFF".
QString digestHex(const std::uint8_t *bytes, std::size_t size)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size)).toHex().toUpper());
}

const std::array<HashAlgoInfo, HashAlgoCount> &hashAlgorithms() { return table; }

const HashAlgoInfo &hashAlgoInfo(THashAlgo algo) { return table[std::size_t(algo)]; }

// The match is exact, including case. The index found can be cast to THashAlgo, since table and
// enum share their order.
int hashAlgoIndexOf(const QString &displayName)
{
    for (int i = 0; i < HashAlgoCount; ++i)
        if (displayName == QLatin1String(table[std::size_t(i)].displayName))
            return i;
    return -1;
}

bool isHashAlgoAvailable(THashAlgo algo, QString *reason)
{
    QString why;
    // The module is only tried when our own code does not cover the algorithm.
    const bool available = ownCode(algo) || librariesModule(&why);
    // Written on success too, so an algorithm of our own code clears any text the caller's string
    // held.
    if (reason)
        *reason = why;
    return available;
}

std::unique_ptr<HashDigest> createHashDigest(THashAlgo algo)
{
    switch (algo) {
    case THashAlgo::CRC16: return std::make_unique<Crc16Digest>();
    // The library computes 3-pass HAVAL only; these lengths use 4 and 5 passes.
    case THashAlgo::Haval192: return std::make_unique<OwnDigest<HavalHash>>(4, 192);
    case THashAlgo::Haval224: return std::make_unique<OwnDigest<HavalHash>>(4, 224);
    case THashAlgo::Haval256: return std::make_unique<OwnDigest<HavalHash>>(5, 256);
    case THashAlgo::Sapphire: return std::make_unique<OwnDigest<SapphireHash>>();
    case THashAlgo::Whirlpool: return std::make_unique<OwnDigest<WhirlpoolHash>>(WhirlpoolHash::Version::T2001);
    // Everything else leaves the switch and is asked of the module below.
    default: break;
    }
    const TDigestLibrariesModule *libraries = librariesModule();
    return libraries ? libraries->create(algo) : nullptr;
}

// An empty result means that no digest could be made; empty data still gives a digest.
QString hashHex(THashAlgo algo, const QByteArray &data)
{
    auto digest = createHashDigest(algo);
    if (!digest)
        return {};
    digest->update(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    return digest->finalHex();
}

} // namespace qb
