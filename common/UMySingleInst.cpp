// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/UMySingleInst.h"

namespace qb {

void RegisterMySingleInst()
{
    RegisterSingleInstClass([] { return std::make_unique<TMySingleInst>(); });
}

} // namespace qb
