// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace qb
{

bool isLoopbackAddress(const QString &host)
{
    const QByteArray text = host.toLatin1();
    if (text.isEmpty() || text.size() > 64 || host.contains(QChar(0)))
        return false;
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

} // namespace qb
