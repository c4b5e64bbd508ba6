// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the network module, joined in its interface table (NetworkModule.cpp).
#pragma once

#include "common/NetworkModule.h"

namespace qb
{

HttpAccess *newQtHttpAccess(QObject *parent);
FtpSession *newFtpConnection(const TFTPSettings &settings);

} // namespace qb
