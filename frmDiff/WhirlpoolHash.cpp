// SPDX-License-Identifier: GPL-3.0-or-later
// Whirlpool (Barreto, Rijmen): a 512-bit Miyaguchi-Preneel hash over a 10-round
// AES-like block cipher on an 8x8 byte state.
#include "frmDiff/WhirlpoolHash.h"

#include "frmDiff/BlockBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qb {

namespace {

using Tables = std::array<std::array<std::uint64_t, 256>, 8>;

// GF(2^8) with the reduction polynomial x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t gfMul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// The S-box of the 2001 revision, kept by the final version: built from the mini-boxes
// E, its inverse and R.
std::array<std::uint8_t, 256> makeSBox()
{
    const std::uint8_t e[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3,
                                0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
    const std::uint8_t r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF,
                                0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
    std::uint8_t eInv[16];
    for (int i = 0; i < 16; ++i)
        eInv[e[i]] = std::uint8_t(i);
    std::array<std::uint8_t, 256> s{};
    for (int u = 0; u < 256; ++u) {
        const std::uint8_t high = e[u >> 4];
        const std::uint8_t low = eInv[u & 0xF];
        const std::uint8_t mix = r[high ^ low];
        s[u] = std::uint8_t(e[high ^ mix] << 4 | eInv[low ^ mix]);
    }
    return s;
}

const std::array<std::uint8_t, 256> &sBox()
{
    static const auto box = makeSBox();
    return box;
}

// Table k maps the byte of column k to its row contribution after the S-box and the
// multiplication by the circulant matrix cir(c0..c7): byte j = S[x] * c[(j - k) mod 8].
Tables makeTables(const std::uint8_t (&c)[8])
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        for (int k = 0; k < 8; ++k) {
            std::uint64_t v = 0;
            for (int j = 0; j < 8; ++j)
                v |= std::uint64_t(gfMul(sBox()[x], c[(j - k + 8) % 8])) << (8 * (7 - j));
            t[k][x] = v;
        }
    }
    return t;
}

const Tables &tablesFor(WhirlpoolHash::Version version)
{
    static const std::uint8_t cT[8] = {1, 1, 3, 1, 5, 8, 9, 5};
    static const std::uint8_t cFinal[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    static const Tables tT = makeTables(cT);
    static const Tables tFinal = makeTables(cFinal);
    return version == WhirlpoolHash::Version::T2001 ? tT : tFinal;
}

inline std::uint8_t byteOf(std::uint64_t row, int column) { return std::uint8_t(row >> (8 * (7 - column))); }

// Rows are big-endian 64-bit words: byte j of a row is column j.
void roundFunction(const std::uint64_t (*t)[256], const std::uint64_t in[8], std::uint64_t out[8])
{
    for (int i = 0; i < 8; ++i) {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v ^= t[k][byteOf(in[(i - k + 8) % 8], k)];
        out[i] = v;
    }
}

} // namespace

WhirlpoolHash::WhirlpoolHash(Version version)
    : m_tables(reinterpret_cast<const std::uint64_t (*)[256]>(tablesFor(version).data()))
{
}

void WhirlpoolHash::compress(const std::uint8_t *block)
{
    std::uint64_t m[8], key[8], state[8], tmp[8];
    for (int i = 0; i < 8; ++i) {
        std::uint64_t v = 0;
        for (int j = 0; j < 8; ++j)
            v = (v << 8) | block[8 * i + j];
        m[i] = v;
        key[i] = m_hash[i];
        state[i] = m[i] ^ key[i];
    }
    for (int round = 1; round <= 10; ++round) {
        roundFunction(m_tables, key, tmp);
        std::uint64_t constant = 0;
        for (int j = 0; j < 8; ++j)
            constant = (constant << 8) | sBox()[8 * (round - 1) + j];
        tmp[0] ^= constant;
        std::memcpy(key, tmp, sizeof key);
        roundFunction(m_tables, state, tmp);
        for (int i = 0; i < 8; ++i)
            state[i] = tmp[i] ^ key[i];
    }
    for (int i = 0; i < 8; ++i)
        m_hash[i] ^= state[i] ^ m[i];
}

void WhirlpoolHash::update(const std::uint8_t *data, std::size_t size)
{
    m_byteCount += size;
    feedBlocks(m_buffer, m_buffered, data, size, [this](const std::uint8_t *block) { compress(block); });
}

std::vector<std::uint8_t> WhirlpoolHash::final()
{
    // A 1 bit, zeros up to 32 bytes before a block end, then the 256-bit length in bits.
    const std::uint64_t bitCount = m_byteCount * 8;
    std::uint8_t padding[64 + 32] = {0x80};
    const std::size_t rest = m_byteCount % 64;
    const std::size_t padLength = rest < 32 ? 32 - rest : 96 - rest;
    update(padding, padLength);
    std::uint8_t length[32] = {};
    for (int i = 0; i < 8; ++i)
        length[31 - i] = std::uint8_t(bitCount >> (8 * i));
    update(length, sizeof length);
    std::vector<std::uint8_t> out(64);
    for (int i = 0; i < 64; ++i)
        out[i] = byteOf(m_hash[i / 8], i % 8);
    return out;
}

} // namespace qb
