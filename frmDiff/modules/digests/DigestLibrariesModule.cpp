// SPDX-License-Identifier: GPL-3.0-or-later
// Adapters over the digest libraries: OpenSSL (MD5, SHA family), ISA-L (CRC-32), librhash (MD4,
// RIPEMD-160, Snefru, Tiger, Whirlpool), mhash (3-pass HAVAL, MD2, RIPEMD-128/256/320) and
// Crypto++ (Panama, and the Square block cipher of the Square hash).
#include "frmDiff/modules/digests/DigestLibrariesModule.h"

#include "platform/EngineModule.h"
#include <QString>
#include <algorithm>
#include <mutex>

#include <isa-l/crc.h>
#include <mhash.h>
#include <openssl/evp.h>
#include <rhash.h>

// Computes digests with several libraries behind the one HashDigest interface. A caller gets an
// adapter from create(), passes the message to update() in chunks of whatever size, and calls
// finalHex() last, which closes the computation and returns the result through digestHex(). An
// adapter holds the running state of one message, so a further message needs a new one. Code
// outside reaches create() through the constant that qbDigestLibrariesModule() returns. The macro
// stands before the Crypto++ headers because it can only affect headers included after it.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/panama.h>
#include <cryptopp/square.h>

namespace qb {

namespace {

class OpenSslDigest final : public HashDigest
{
public:
    // EVP_md5() and its siblings return constant objects owned by OpenSSL, so md is used here and
    // not freed; only the context belongs to the adapter.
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
        // Sized for the longest digest OpenSSL has; the call below reports the length really
        // written, such as 16 for MD5 or 64 for SHA-512.
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx.get(), out, &length);
        return digestHex(out, length);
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
        // The library must be set up before its first context. The flag is shared by all
        // instances, so digests created on several threads at once still run the setup a single
        // time.
        static std::once_flag once;
        std::call_once(once, [] { rhash_library_init(); });
        m_ctx.reset(rhash_init(id));
    }
    void update(const std::uint8_t *data, std::size_t size) override { rhash_update(m_ctx.get(), data, size); }
    QString finalHex() override
    {
        // Whirlpool fills all 64 bytes, the longest digest create() asks of this class; MD4 uses
        // 16, hence the size looked up by m_id.
        unsigned char out[64];
        rhash_final(m_ctx.get(), out);
        return digestHex(out, std::size_t(rhash_get_digest_size(m_id)));
    }

private:
    struct Free {
        void operator()(rhash_context *c) const { rhash_free(c); }
    };
    unsigned m_id;
    std::unique_ptr<rhash_context, Free> m_ctx;
};

// CRC-32 of gzip and zip, folded with the CPU's carry-less multiply (several times faster than a table).
class IsalCrc32Digest final : public HashDigest
{
public:
    void update(const std::uint8_t *data, std::size_t size) override
    {
        // ISA-L takes a 64-bit length, but keep each call bounded on any platform.
        constexpr std::size_t step = std::size_t(1) << 30;
        // The running CRC goes back in with each piece, so the split does not alter the result:
        // 2.5 GiB is taken as 1, 1 and 0.5 GiB. A size of zero leaves m_crc as it was.
        for (std::size_t done = 0; done < size; done += step)
            m_crc = crc32_gzip_refl(m_crc, data + done, std::min(step, size - done));
    }
    QString finalHex() override
    {
        // Highest byte first, so the text reads like the number: 0xCBF43926 becomes the bytes CB,
        // F4, 39, 26.
        const std::uint8_t out[4] = {std::uint8_t(m_crc >> 24), std::uint8_t(m_crc >> 16), std::uint8_t(m_crc >> 8),
                                     std::uint8_t(m_crc)};
        return digestHex(out, sizeof out);
    }

private:
    // ISA-L inverts the value on entry and on exit itself, so the start is 0 and not 0xFFFFFFFF.
    std::uint32_t m_crc = 0;
};

class MHashDigest final : public HashDigest
{
public:
    explicit MHashDigest(hashid id) : m_id(id), m_ctx(mhash_init(id)) {}
    ~MHashDigest() override
    {
        // MHASH_FAILED stands both for a context that was never made and for one finalHex() has
        // already released, which must not be released twice.
        if (m_ctx != MHASH_FAILED)
            mhash_deinit(m_ctx, nullptr);
    }
    void update(const std::uint8_t *data, std::size_t size) override { mhash(m_ctx, data, mutils_word32(size)); }
    QString finalHex() override
    {
        std::uint8_t out[64];
        // This writes the digest and also frees the context, so m_ctx is marked at once for the
        // destructor.
        mhash_deinit(m_ctx, out);
        m_ctx = MHASH_FAILED;
        // In mhash the "block size" is the length of the digest, for example 20 bytes for
        // HAVAL-160.
        return digestHex(out, mhash_get_block_size(m_id));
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
        return digestHex(out, sizeof out);
    }

private:
    CryptoPP::Weak::PanamaHash<CryptoPP::LittleEndian> m_hash;
};

// The hash built on the Square block cipher (Daemen, Knudsen, Rijmen): 16-byte blocks chained
// as Matyas-Meyer-Oseas does (the running digest keys the cipher, which enciphers the block; the
// block is added to the result), from a digest of zeros. The message ends with a 0x80 byte, zeros
// and its length in bits as a 64-bit big-endian number in the last 8 bytes of a block.
class SquareDigest final : public HashDigest
{
public:
    // With 5 bytes buffered and 30 arriving, 11 complete the first block, 16 are compressed
    // straight from data and 3 stay buffered. On return m_buffered is always below Block, which
    // finalHex() relies on.
    void update(const std::uint8_t *data, std::size_t size) override
    {
        m_bytes += size;
        if (m_buffered > 0) {
            const std::size_t take = std::min(size, Block - m_buffered);
            std::copy_n(data, take, m_buffer + m_buffered);
            m_buffered += take;
            data += take;
            size -= take;
            // Returning here keeps the partial block; going on would set m_buffered to 0 and lose
            // it.
            if (m_buffered < Block)
                return;
            compress(m_buffer);
            m_buffered = 0;
        }
        for (; size >= Block; data += Block, size -= Block)
            compress(data);
        std::copy_n(data, size, m_buffer);
        m_buffered = size;
    }
    QString finalHex() override
    {
        // Padding is written straight into the buffer and does not pass through update(), so the
        // length covers the message alone.
        const std::uint64_t bits = m_bytes * 8;
        m_buffer[m_buffered++] = 0x80;
        // A 7-byte message plus 0x80 leaves exactly the 8 bytes for the length; with 8 bytes it no
        // longer fits, and the length moves to a second block.
        if (m_buffered > Block - 8) {
            std::fill(m_buffer + m_buffered, m_buffer + Block, 0);
            compress(m_buffer);
            m_buffered = 0;
        }
        std::fill(m_buffer + m_buffered, m_buffer + Block - 8, 0);
        for (int i = 0; i < 8; ++i)
            m_buffer[Block - 1 - i] = std::uint8_t(bits >> (8 * i));
        compress(m_buffer);
        return digestHex(m_digest, Block);
    }

private:
    static constexpr std::size_t Block = CryptoPP::Square::BLOCKSIZE;

    // The old digest must become the key before ProcessBlock() overwrites it. The block must not
    // overlap m_digest, as it is read again for the XOR.
    void compress(const std::uint8_t *block)
    {
        m_cipher.SetKey(m_digest, Block);
        m_cipher.ProcessBlock(block, m_digest);
        for (std::size_t i = 0; i < Block; ++i)
            m_digest[i] ^= block[i];
    }

    CryptoPP::Square::Encryption m_cipher;
    std::uint8_t m_digest[Block] = {};
    std::uint8_t m_buffer[Block] = {};
    std::size_t m_buffered = 0;
    std::uint64_t m_bytes = 0;
};

std::unique_ptr<HashDigest> create(THashAlgo algo)
{
    switch (algo) {
    case THashAlgo::CRC32: return std::make_unique<IsalCrc32Digest>();
    case THashAlgo::Haval128: return std::make_unique<MHashDigest>(MHASH_HAVAL128);
    case THashAlgo::Haval160: return std::make_unique<MHashDigest>(MHASH_HAVAL160);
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
    case THashAlgo::Square: return std::make_unique<SquareDigest>();
    case THashAlgo::Tiger: return std::make_unique<RHashDigest>(RHASH_TIGER);
    case THashAlgo::Whirlpool1: return std::make_unique<RHashDigest>(RHASH_WHIRLPOOL);
    // Other algorithms give null, so the pointer must be tested before use.
    default: return nullptr;
    }
}

const TDigestLibrariesModule module{create};

} // namespace

} // namespace qb

// C linkage keeps the exported name unmangled, so it can be looked up by its plain text. The
// returned object lives in the module and is valid only while that stays loaded.
extern "C" Q_DECL_EXPORT const qb::TDigestLibrariesModule *qbDigestLibrariesModule()
{
    return &qb::module;
}

QB_MODULE_INTERFACE(qb::TDigestLibrariesModule)
