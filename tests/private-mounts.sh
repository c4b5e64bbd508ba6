#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test in a mount namespace of its own where the system allows it, so that volumes
# mounted and unmounted by tests running beside it do not reach its mount watchers.
if unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private "$@"
fi
exec "$@"
