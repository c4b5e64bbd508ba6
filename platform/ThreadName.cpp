// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ThreadName.h"

#include <pthread.h>

namespace qb
{

void nameCurrentThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace qb
