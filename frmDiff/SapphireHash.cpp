// SPDX-License-Identifier: GPL-3.0-or-later
// Sapphire II, written from its author's published description of the algorithm.
#include "frmDiff/SapphireHash.h"

#include <utility>

namespace qb {

SapphireCipher::SapphireCipher()
{
    resetForHash();
}

SapphireCipher::SapphireCipher(const std::uint8_t *key, std::size_t keySize)
{
    if (!key || keySize == 0) {
        resetForHash();
        return;
    }
    for (int i = 0; i < 256; ++i)
        m_cards[std::size_t(i)] = std::uint8_t(i);
    std::uint8_t sum = 0;
    std::size_t keyPos = 0;
    // Every card, from the last, is swapped with one the key picks among those before it.
    for (int i = 255; i >= 0; --i)
        std::swap(m_cards[std::size_t(i)], m_cards[keyRandom(unsigned(i), key, keySize, sum, keyPos)]);
    m_rotor = m_cards[1];
    m_ratchet = m_cards[3];
    m_avalanche = m_cards[5];
    m_lastPlain = m_cards[7];
    m_lastCipher = m_cards[sum];
}

void SapphireCipher::resetForHash()
{
    for (int i = 0; i < 256; ++i)
        m_cards[std::size_t(i)] = std::uint8_t(255 - i);
    m_rotor = 1;
    m_ratchet = 3;
    m_avalanche = 5;
    m_lastPlain = 7;
    m_lastCipher = 11;
}

std::uint8_t SapphireCipher::keyRandom(unsigned limit, const std::uint8_t *key, std::size_t keySize,
                                       std::uint8_t &sum, std::size_t &keyPos) const
{
    if (limit == 0)
        return 0;
    unsigned mask = 1;
    while (mask < limit)
        mask = (mask << 1) + 1;
    unsigned value = 0;
    int tries = 0;
    do {
        sum = std::uint8_t(m_cards[sum] + key[keyPos++]);
        if (keyPos >= keySize) {
            keyPos = 0;
            sum = std::uint8_t(sum + keySize);
        }
        value = mask & sum;
        // After eleven draws out of range the value is folded into it.
        if (++tries > 11)
            value %= limit;
    } while (value > limit);
    return std::uint8_t(value);
}

std::uint8_t SapphireCipher::step()
{
    m_ratchet = std::uint8_t(m_ratchet + m_cards[m_rotor++]);
    // Four cards change places: the one at the last cipher byte, the ratchet's, the one at the
    // last plain byte and the rotor's.
    const std::uint8_t held = m_cards[m_lastCipher];
    m_cards[m_lastCipher] = m_cards[m_ratchet];
    m_cards[m_ratchet] = m_cards[m_lastPlain];
    m_cards[m_lastPlain] = m_cards[m_rotor];
    m_cards[m_rotor] = held;
    m_avalanche = std::uint8_t(m_avalanche + m_cards[held]);
    const std::uint8_t inner = std::uint8_t(m_cards[m_lastPlain] + m_cards[m_lastCipher] + m_cards[m_avalanche]);
    return std::uint8_t(m_cards[std::uint8_t(m_cards[m_ratchet] + m_cards[m_rotor])] ^ m_cards[m_cards[inner]]);
}

std::uint8_t SapphireCipher::encrypt(std::uint8_t plain)
{
    const std::uint8_t cipher = std::uint8_t(plain ^ step());
    m_lastCipher = cipher;
    m_lastPlain = plain;
    return cipher;
}

std::uint8_t SapphireCipher::decrypt(std::uint8_t cipher)
{
    const std::uint8_t plain = std::uint8_t(cipher ^ step());
    m_lastPlain = plain;
    m_lastCipher = cipher;
    return plain;
}

void SapphireHash::update(const std::uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        m_cipher.encrypt(data[i]);
}

std::vector<std::uint8_t> SapphireHash::final(std::size_t digestSize)
{
    // The run-out: the bytes 255 down to 0 are enciphered, then the digest is the cipher of zeros.
    for (int i = 255; i >= 0; --i)
        m_cipher.encrypt(std::uint8_t(i));
    std::vector<std::uint8_t> digest(digestSize);
    for (std::uint8_t &b : digest)
        b = m_cipher.encrypt(0);
    return digest;
}

} // namespace qb
