// The digest table and the adapters over the libraries that compute the digests:
// OpenSSL (MD5, SHA family), librhash (CRC-32, MD4, RIPEMD-160, Snefru, Tiger, Whirlpool),
// mhash (3-pass HAVAL, MD2, RIPEMD-128/256/320), Crypto++ (Panama); our own code only for
// CRC-16, 4- and 5-pass HAVAL and the 2001 revision of Whirlpool.
#include "frmDiff/HashDigests.h"

#include "frmDiff/HavalHash.h"
#include "frmDiff/WhirlpoolHash.h"
#include "platform/TextCatalogue.h"

#include <QByteArray>
#include <mutex>

#include <mhash.h>
#include <openssl/evp.h>
#include <rhash.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/panama.h>

namespace qb {

namespace {

const CatalogueTexts texts{
    {"QBHashAlgoUndefined",
     "Not available: this digest is defined only by the program's former hash library, and no "
     "published description with test values pins it down."},
};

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

QString hexOf(const std::uint8_t *bytes, std::size_t size)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size)).toHex().toUpper());
}

// CRC-16 with polynomial 0x1021, start 0x1D0F, no reflection, no final XOR.
class Crc16Digest final : public HashDigest
{
public:
    Crc16Digest()
    {
        static const auto table = [] {
            std::array<std::uint16_t, 256> t{};
            for (int i = 0; i < 256; ++i) {
                std::uint16_t c = std::uint16_t(i << 8);
                for (int b = 0; b < 8; ++b)
                    c = std::uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
                t[i] = c;
            }
            return t;
        }();
        m_table = table.data();
    }
    void update(const std::uint8_t *data, std::size_t size) override
    {
        std::uint16_t crc = m_crc;
        for (std::size_t i = 0; i < size; ++i)
            crc = std::uint16_t((crc << 8) ^ m_table[((crc >> 8) ^ data[i]) & 0xFF]);
        m_crc = crc;
    }
    QString finalHex() override { return QStringLiteral("%1").arg(m_crc, 4, 16, QLatin1Char('0')).toUpper(); }

private:
    const std::uint16_t *m_table;
    std::uint16_t m_crc = 0x1D0F;
};

class OpenSslDigest final : public HashDigest
{
public:
    explicit OpenSslDigest(const EVP_MD *md) : m_ctx(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(m_ctx.get(), md, nullptr);
    }
    void update(const std::uint8_t *data, std::size_t size) override
    {
        EVP_DigestUpdate(m_ctx.get(), data, size);
    }
    QString finalHex() override
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx.get(), out, &length);
        return hexOf(out, length);
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_ctx;
};

class RHashDigest final : public HashDigest
{
public:
    explicit RHashDigest(unsigned id) : m_id(id)
    {
        static std::once_flag once;
        std::call_once(once, [] { rhash_library_init(); });
        m_ctx.reset(rhash_init(id));
    }
    void update(const std::uint8_t *data, std::size_t size) override { rhash_update(m_ctx.get(), data, size); }
    QString finalHex() override
    {
        unsigned char out[64];
        rhash_final(m_ctx.get(), out);
        return hexOf(out, std::size_t(rhash_get_digest_size(m_id)));
    }

private:
    struct Free {
        void operator()(rhash_context *c) const { rhash_free(c); }
    };
    unsigned m_id;
    std::unique_ptr<rhash_context, Free> m_ctx;
};

class MHashDigest final : public HashDigest
{
public:
    explicit MHashDigest(hashid id) : m_id(id), m_ctx(mhash_init(id)) {}
    ~MHashDigest() override
    {
        if (m_ctx != MHASH_FAILED)
            mhash_deinit(m_ctx, nullptr);
    }
    void update(const std::uint8_t *data, std::size_t size) override { mhash(m_ctx, data, mutils_word32(size)); }
    QString finalHex() override
    {
        std::uint8_t out[64];
        mhash_deinit(m_ctx, out);
        m_ctx = MHASH_FAILED;
        return hexOf(out, mhash_get_block_size(m_id));
    }

private:
    hashid m_id;
    MHASH m_ctx;
};

class PanamaDigest final : public HashDigest
{
public:
    void update(const std::uint8_t *data, std::size_t size) override { m_hash.Update(data, size); }
    QString finalHex() override
    {
        std::uint8_t out[32];
        m_hash.Final(out);
        return hexOf(out, sizeof out);
    }

private:
    CryptoPP::Weak::PanamaHash<CryptoPP::LittleEndian> m_hash;
};

class HavalDigest final : public HashDigest
{
public:
    HavalDigest(int passes, int bits) : m_hash(passes, bits) {}
    void update(const std::uint8_t *data, std::size_t size) override { m_hash.update(data, size); }
    QString finalHex() override
    {
        const auto out = m_hash.final();
        return hexOf(out.data(), out.size());
    }

private:
    HavalHash m_hash;
};

class WhirlpoolTDigest final : public HashDigest
{
public:
    void update(const std::uint8_t *data, std::size_t size) override { m_hash.update(data, size); }
    QString finalHex() override
    {
        const auto out = m_hash.final();
        return hexOf(out.data(), out.size());
    }

private:
    WhirlpoolHash m_hash{WhirlpoolHash::Version::T2001};
};

} // namespace

const std::array<HashAlgoInfo, HashAlgoCount> &hashAlgorithms() { return table; }

const HashAlgoInfo &hashAlgoInfo(THashAlgo algo) { return table[std::size_t(algo)]; }

int hashAlgoIndexOf(const QString &displayName)
{
    for (int i = 0; i < HashAlgoCount; ++i)
        if (displayName == QLatin1String(table[std::size_t(i)].displayName))
            return i;
    return -1;
}

bool isHashAlgoAvailable(THashAlgo algo, QString *reason)
{
    const bool available = algo != THashAlgo::Sapphire && algo != THashAlgo::Square;
    if (reason)
        *reason = available ? QString() : qbText(QStringLiteral("QBHashAlgoUndefined"));
    return available;
}

std::unique_ptr<HashDigest> createHashDigest(THashAlgo algo)
{
    switch (algo) {
    case THashAlgo::CRC16: return std::make_unique<Crc16Digest>();
    case THashAlgo::CRC32: return std::make_unique<RHashDigest>(RHASH_CRC32);
    case THashAlgo::Haval128: return std::make_unique<MHashDigest>(MHASH_HAVAL128);
    case THashAlgo::Haval160: return std::make_unique<MHashDigest>(MHASH_HAVAL160);
    // The library computes 3-pass HAVAL only; these lengths use 4 and 5 passes.
    case THashAlgo::Haval192: return std::make_unique<HavalDigest>(4, 192);
    case THashAlgo::Haval224: return std::make_unique<HavalDigest>(4, 224);
    case THashAlgo::Haval256: return std::make_unique<HavalDigest>(5, 256);
    case THashAlgo::MD2: return std::make_unique<MHashDigest>(MHASH_MD2);
    case THashAlgo::MD4: return std::make_unique<RHashDigest>(RHASH_MD4);
    case THashAlgo::MD5: return std::make_unique<OpenSslDigest>(EVP_md5());
    case THashAlgo::Panama: return std::make_unique<PanamaDigest>();
    case THashAlgo::RipeMD128: return std::make_unique<MHashDigest>(MHASH_RIPEMD128);
    case THashAlgo::RipeMD160: return std::make_unique<RHashDigest>(RHASH_RIPEMD160);
    case THashAlgo::RipeMD256: return std::make_unique<MHashDigest>(MHASH_RIPEMD256);
    case THashAlgo::RipeMD320: return std::make_unique<MHashDigest>(MHASH_RIPEMD320);
    case THashAlgo::SHA1: return std::make_unique<OpenSslDigest>(EVP_sha1());
    case THashAlgo::SHA256: return std::make_unique<OpenSslDigest>(EVP_sha256());
    case THashAlgo::SHA384: return std::make_unique<OpenSslDigest>(EVP_sha384());
    case THashAlgo::SHA512: return std::make_unique<OpenSslDigest>(EVP_sha512());
    case THashAlgo::Snefru128: return std::make_unique<RHashDigest>(RHASH_SNEFRU128);
    case THashAlgo::Snefru256: return std::make_unique<RHashDigest>(RHASH_SNEFRU256);
    case THashAlgo::Tiger: return std::make_unique<RHashDigest>(RHASH_TIGER);
    case THashAlgo::Whirlpool: return std::make_unique<WhirlpoolTDigest>();
    case THashAlgo::Whirlpool1: return std::make_unique<RHashDigest>(RHASH_WHIRLPOOL);
    case THashAlgo::Sapphire:
    case THashAlgo::Square: break;
    }
    return nullptr;
}

QString hashHex(THashAlgo algo, const QByteArray &data)
{
    auto digest = createHashDigest(algo);
    if (!digest)
        return {};
    digest->update(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    return digest->finalHex();
}

} // namespace qb
