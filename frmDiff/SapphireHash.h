// SPDX-License-Identifier: GPL-3.0-or-later
// The Sapphire II stream cipher (Michael Paul Johnson, 1995) and the hash made from it: the
// cipher starts from a fixed state, every byte of the message is enciphered into that state, and
// the digest is the key stream the state gives after a fixed run-out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb {

class SapphireCipher
{
public:
    // The hash's fixed start: no key, the cards in reverse order.
    SapphireCipher();
    // A keyed start (1 to 255 bytes; an empty key gives the hash's start).
    SapphireCipher(const std::uint8_t *key, std::size_t keySize);

    std::uint8_t encrypt(std::uint8_t plain);
    std::uint8_t decrypt(std::uint8_t cipher);

private:
    void resetForHash();
    // The next byte of the key schedule's shuffle: a value from 0 to `limit`.
    std::uint8_t keyRandom(unsigned limit, const std::uint8_t *key, std::size_t keySize, std::uint8_t &sum,
                           std::size_t &keyPos) const;
    // Moves the state one step and gives the key-stream byte of that step.
    std::uint8_t step();

    std::array<std::uint8_t, 256> m_cards{};
    std::uint8_t m_rotor = 0, m_ratchet = 0, m_avalanche = 0, m_lastPlain = 0, m_lastCipher = 0;
};

class SapphireHash
{
public:
    // The hash tool's digest is 64 bytes long.
    static constexpr std::size_t DigestSize = 64;

    void update(const std::uint8_t *data, std::size_t size);
    std::vector<std::uint8_t> final(std::size_t digestSize = DigestSize);

private:
    SapphireCipher m_cipher;
};

} // namespace qb
