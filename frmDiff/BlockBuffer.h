// SPDX-License-Identifier: GPL-3.0-or-later
// Block buffering shared by the digests we compute ourselves: bytes are gathered into whole
// blocks and each full block is handed to the digest's compression function.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qb {

// Feeds `data` into `buffer` (of `N` bytes, `buffered` of them in use), calling `compress`
// with each complete block; whole blocks of `data` are compressed in place without copying.
template <std::size_t N, typename Compress>
void feedBlocks(std::uint8_t (&buffer)[N], std::size_t &buffered, const std::uint8_t *data, std::size_t size,
                Compress compress)
{
    if (buffered) {
        const std::size_t take = std::min(size, N - buffered);
        std::memcpy(buffer + buffered, data, take);
        buffered += take;
        data += take;
        size -= take;
        if (buffered < N)
            return;
        compress(buffer);
        buffered = 0;
    }
    for (; size >= N; data += N, size -= N)
        compress(data);
    std::memcpy(buffer, data, size);
    buffered = size;
}

} // namespace qb
