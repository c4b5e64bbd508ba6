// SPDX-License-Identifier: GPL-3.0-or-later
// The digests computed by libraries (OpenSSL, librhash, mhash, Crypto++), a module loaded when
// the hash tool first computes one of them.
#pragma once

#include "frmDiff/HashDigests.h"

#include <memory>

namespace qb {

struct TDigestLibrariesModule {
    static constexpr unsigned InterfaceVersion = 1; // raised when a member changes
    // A new digest for `algo`, or null when no library of the module computes it.
    std::unique_ptr<HashDigest> (*create)(THashAlgo algo);
};

} // namespace qb

// The module's entry point.
extern "C" const qb::TDigestLibrariesModule *qbDigestLibrariesModule();
