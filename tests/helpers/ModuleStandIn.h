// SPDX-License-Identifier: GPL-3.0-or-later
// The interface of the stand-in modules that tst_EngineModule loads (tests/helpers/ModuleStandIn.cpp).
#pragma once

struct TStandInModule {
    static constexpr unsigned InterfaceVersion = 1;
    int (*answer)();
};
