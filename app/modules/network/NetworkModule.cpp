// SPDX-License-Identifier: GPL-3.0-or-later
// The network module's entry point.
#include "app/modules/network/NetworkModuleParts.h"

#include "platform/EngineModule.h"
#include <QSslSocket>

namespace
{

// Callers reach the module through one constant table of function pointers, whose address the
// exported qbNetworkModule() returns; the table lives as long as the module is loaded.
bool supportsTls()
{
    return QSslSocket::supportsSsl();
}

const qb::TNetworkModule networkModuleTable{qb::newQtHttpAccess, qb::newFtpConnection, supportsTls};

} // namespace

extern "C" Q_DECL_EXPORT const qb::TNetworkModule *qbNetworkModule()
{
    return &networkModuleTable;
}

QB_MODULE_INTERFACE(qb::TNetworkModule)
