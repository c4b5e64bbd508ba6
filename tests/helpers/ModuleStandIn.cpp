// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for modules beside the program, built once per kind (tests/platform/tests.cmake):
// QB_STANDIN_GOOD a module of this build; QB_STANDIN_NO_INTERFACE one whose entry point gives no
// table; QB_STANDIN_NO_STAMP one of a build from before the interface versions; QB_STANDIN_OTHER one
// of a build whose interface has changed since.
#include "platform/EngineModule.h"
#include "tests/helpers/ModuleStandIn.h"

namespace
{

int fortyTwo() { return 42; }

const TStandInModule table{fortyTwo};

#if defined(QB_STANDIN_OTHER)
struct TLaterStandInModule {
    static constexpr unsigned InterfaceVersion = 2;
    int (*answer)();
    int (*question)();
};
#endif

} // namespace

extern "C" Q_DECL_EXPORT const TStandInModule *qbStandInModule()
{
#if defined(QB_STANDIN_NO_INTERFACE)
    return nullptr;
#else
    return &table;
#endif
}

#if defined(QB_STANDIN_OTHER)
QB_MODULE_INTERFACE(TLaterStandInModule)
#elif !defined(QB_STANDIN_NO_STAMP)
QB_MODULE_INTERFACE(TStandInModule)
#endif
