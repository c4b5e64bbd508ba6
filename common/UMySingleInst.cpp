#include "common/UMySingleInst.h"

namespace qb {

void RegisterMySingleInst()
{
    RegisterSingleInstClass([] { return std::make_unique<TMySingleInst>(); });
}

} // namespace qb
