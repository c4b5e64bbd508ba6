// SPDX-License-Identifier: GPL-3.0-or-later
// HAVAL (Zheng, Pieprzyk, Seberry 1992) after its reference description: 1024-bit blocks,
// 32-bit little-endian words, 0x01 padding and a tail carrying version, passes and length.
#include "frmDiff/HavalHash.h"

#include "frmDiff/BlockBuffer.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

// The fraction of pi: the first 8 words are the initial state, then 32 constants per pass
// from the second pass on.
const std::uint32_t piWords[136] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
    0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
    0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
    0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
    0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
    0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
    0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
    0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
};

// Message word order of each pass.
const int wordOrder[5][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8,
     30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10,
     5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

// The permutation phi applied before the Boolean function of pass p: entry k names which of
// x6..x0 feeds argument k (arguments in the order x6, x5, x4, x3, x2, x1, x0).
const int phi3[3][7] = {{1, 0, 3, 5, 6, 2, 4}, {4, 2, 1, 0, 5, 3, 6}, {6, 1, 2, 3, 4, 5, 0}};
// Four-pass row 0 is {2, 6, 1, 4, 5, 3, 0}, so argument x6 is fed register x2, x5 is fed x6, and
// only x0 is fed itself.
const int phi4[4][7] = {{2, 6, 1, 4, 5, 3, 0}, {3, 5, 2, 0, 1, 6, 4},
                        {1, 4, 3, 6, 0, 2, 5}, {6, 4, 0, 5, 2, 1, 3}};
const int phi5[5][7] = {{3, 4, 1, 0, 5, 2, 6}, {6, 2, 1, 0, 3, 4, 5}, {2, 6, 0, 4, 3, 1, 5},
                        {1, 5, 3, 2, 0, 4, 6}, {2, 5, 0, 6, 4, 3, 1}};

// Holds for n from 1 to 31; n = 0 would shift left by the full 32 bits, which C++ leaves
// undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Works on all 32 bit positions at once. `pass` counts from 0, so the default branch serves the
// fifth pass, index 4. The arguments arrive already permuted by phi.
std::uint32_t boolean(int pass, std::uint32_t x6, std::uint32_t x5, std::uint32_t x4,
                      std::uint32_t x3, std::uint32_t x2, std::uint32_t x1, std::uint32_t x0)
{
    switch (pass) {
    case 0: return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
    case 1: return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
    case 2: return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
    case 3:
        return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6))
               ^ (x2 & x6) ^ x0;
    default: return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
    }
}

std::uint32_t readLE(const std::uint8_t *p)
{
    // Built byte by byte, so neither the machine's byte order nor the pointer's alignment matters.
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as a
    // signed int would not fit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
           | std::uint32_t(p[3]) << 24;
}

} // namespace

// Neither argument is checked here. `passes` must be 3, 4 or 5, since it bounds the row index into
// the phi and word order tables; `bits` sets the folding, the tail and the output length.
HavalHash::HavalHash(int passes, int bits) : m_passes(passes), m_bits(bits)
{
    // The size of m_state limits the copy to the first 8 words of the table.
    std::memcpy(m_state, piWords, sizeof m_state);
}

// Mixes one 128-byte block into m_state; update() reaches it for message bytes, and final() for
// padding and tail through update().
void HavalHash::compress(const std::uint8_t *block)
{
    std::uint32_t w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = readLE(block + 4 * i);
    // The passes work on a copy, because the old state is still needed for the addition at the
    // end.
    std::uint32_t t[8];
    std::memcpy(t, m_state, sizeof t);
    // The permutation set depends on the total number of passes, so pass 0 of a three-pass hash
    // differs from pass 0 of a five-pass one.
    const int(*phi)[7] = m_passes == 3 ? phi3 : m_passes == 4 ? phi4 : phi5;
    for (int pass = 0; pass < m_passes; ++pass) {
        for (int step = 0; step < 32; ++step) {
            // The registers turn by one each step: x_k is t[(k - step) mod 8].
            const int r = (8 - step % 8) % 8;
            // Renaming the registers saves moving eight words a step. At step 0, r is 0 and x7 is
            // t[7]; at step 1, r is 7, so x7 is t[6] and the word just written, t[7], is read as
            // x0.
            auto x = [&](int k) { return t[(k + r) % 8]; };
            std::uint32_t a[7];
            for (int k = 0; k < 7; ++k)
                a[k] = x(phi[pass][k]);
            const std::uint32_t f = boolean(pass, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
            std::uint32_t &x7 = t[(r + 7) % 8];
            // The first pass adds no constant. Pass 1 starts at piWords[8], and pass 4, step 31
            // reaches index 8 + 96 + 31 = 135, the last entry.
            x7 = rotr(f, 7) + rotr(x7, 11) + w[wordOrder[pass][step]]
                 + (pass == 0 ? 0 : piWords[8 + 32 * (pass - 1) + step]);
        }
    }
    // Adding the result to the old state, instead of replacing it, chains the blocks and keeps the
    // step sequence from simply being run backwards.
    for (int i = 0; i < 8; ++i)
        m_state[i] += t[i];
}

void HavalHash::update(const std::uint8_t *data, std::size_t size)
{
    // Counts bytes, from which final() derives both the padding length and the recorded bit
    // length.
    m_byteCount += size;
    feedBlocks(m_buffer, m_buffered, data, size, [this](const std::uint8_t *block) { compress(block); });
}

// Ends the hash: padding, tail and folding all change m_state and nothing resets it, so an object
// gives one digest and takes no more data afterwards.
std::vector<std::uint8_t> HavalHash::final()
{
    constexpr int version = 1;
    std::uint8_t tail[10];
    // For 5 passes and 256 bits this byte is 0 | 40 | 1 = 0x29 and the next is 256 >> 2 = 0x40.
    tail[0] = std::uint8_t(((m_bits & 0x3) << 6) | ((m_passes & 0x7) << 3) | (version & 0x7));
    tail[1] = std::uint8_t((m_bits >> 2) & 0xFF);
    // Taken before the padding goes in, because update() would count those bytes too.
    const std::uint64_t bitCount = m_byteCount * 8;
    for (int i = 0; i < 8; ++i)
        tail[2 + i] = std::uint8_t(bitCount >> (8 * i));
    const std::size_t rest = m_byteCount % 128;
    // Padding ends at byte 118 of a block, leaving room for the 10-byte tail. With rest = 0 it is
    // 118 bytes, with 117 it is 1, and with 118 it is a full 128, so the 0x01 marker always fits
    // and the array is never overrun.
    const std::size_t padLength = rest < 118 ? 118 - rest : 246 - rest;
    std::uint8_t padding[128] = {0x01};
    const std::uint64_t saved = m_byteCount;
    update(padding, padLength);
    update(tail, sizeof tail);
    m_byteCount = saved;
    // Must follow the last compress(), which the tail has just completed.
    tailor();
    std::vector<std::uint8_t> out(m_bits / 8);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint8_t(m_state[i / 4] >> (8 * (i % 4)));
    return out;
}

// Folds the state words beyond the output length into those that are kept, so the dropped words
// still affect the digest. The source words are not modified in any case, so the order of the
// additions does not matter. 256 bits needs no folding and falls to the default.
void HavalHash::tailor()
{
    std::uint32_t *f = m_state;
    std::uint32_t temp;
    switch (m_bits) {
    case 128:
        // Each temp takes one byte from each of f[7] to f[4], in a different position each time.
        // The rotation then lines them up with f[7]'s byte on top and f[4]'s at the bottom.
        temp = (f[7] & 0x000000FF) | (f[6] & 0xFF000000) | (f[5] & 0x00FF0000) | (f[4] & 0x0000FF00);
        f[0] += rotr(temp, 8);
        temp = (f[7] & 0x0000FF00) | (f[6] & 0x000000FF) | (f[5] & 0xFF000000) | (f[4] & 0x00FF0000);
        f[1] += rotr(temp, 16);
        temp = (f[7] & 0x00FF0000) | (f[6] & 0x0000FF00) | (f[5] & 0x000000FF) | (f[4] & 0xFF000000);
        f[2] += rotr(temp, 24);
        temp = (f[7] & 0xFF000000) | (f[6] & 0x00FF0000) | (f[5] & 0x0000FF00) | (f[4] & 0x000000FF);
        f[3] += temp;
        break;
    case 160:
        // Each dropped word is cut into fields of 6, 6, 7, 6 and 7 bits from the low end. After
        // the rotation by 19, f[5]'s field lies at bits 0 to 5, f[6]'s at 6 to 12 and f[7]'s at 13
        // to 18.
        temp = (f[7] & 0x3Fu) | (f[6] & (0x7Fu << 25)) | (f[5] & (0x3Fu << 19));
        f[0] += rotr(temp, 19);
        temp = (f[7] & (0x3Fu << 6)) | (f[6] & 0x3Fu) | (f[5] & (0x7Fu << 25));
        f[1] += rotr(temp, 25);
        temp = (f[7] & (0x7Fu << 12)) | (f[6] & (0x3Fu << 6)) | (f[5] & 0x3Fu);
        f[2] += temp;
        temp = (f[7] & (0x3Fu << 19)) | (f[6] & (0x7Fu << 12)) | (f[5] & (0x3Fu << 6));
        f[3] += temp >> 6;
        temp = (f[7] & (0x7Fu << 25)) | (f[6] & (0x3Fu << 19)) | (f[5] & (0x7Fu << 12));
        f[4] += temp >> 12;
        break;
    case 192:
        // Two words are cut into fields of 5, 5, 6, 5, 5 and 6 bits from the low end; rotating by
        // 26 puts f[6]'s six bits below f[7]'s five.
        temp = (f[7] & 0x1Fu) | (f[6] & (0x3Fu << 26));
        f[0] += rotr(temp, 26);
        temp = (f[7] & (0x1Fu << 5)) | (f[6] & 0x1Fu);
        f[1] += temp;
        temp = (f[7] & (0x3Fu << 10)) | (f[6] & (0x1Fu << 5));
        f[2] += temp >> 5;
        temp = (f[7] & (0x1Fu << 16)) | (f[6] & (0x3Fu << 10));
        f[3] += temp >> 10;
        temp = (f[7] & (0x1Fu << 21)) | (f[6] & (0x1Fu << 16));
        f[4] += temp >> 16;
        temp = (f[7] & (0x3Fu << 26)) | (f[6] & (0x1Fu << 21));
        f[5] += temp >> 21;
        break;
    case 224:
        // Only f[7] is dropped. Its 32 bits are dealt out from the top in fields of 5, 5, 4, 5, 4,
        // 5 and 4.
        f[0] += (f[7] >> 27) & 0x1F;
        f[1] += (f[7] >> 22) & 0x1F;
        f[2] += (f[7] >> 18) & 0x0F;
        f[3] += (f[7] >> 13) & 0x1F;
        f[4] += (f[7] >> 9) & 0x0F;
        f[5] += (f[7] >> 4) & 0x1F;
        f[6] += f[7] & 0x0F;
        break;
    default: break;
    }
}

} // namespace qb
