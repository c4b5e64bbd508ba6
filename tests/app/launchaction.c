// SPDX-License-Identifier: GPL-3.0-or-later
// Starts an action of a desktop entry through GIO, as a menu or a dock does: without files.
// Usage: qb_launchaction <file.desktop> <action>
#include <gio/gdesktopappinfo.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <file.desktop> <action>\n", argv[0]);
        return 2;
    }
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(argv[1]);
    if (!info) {
        fprintf(stderr, "%s: not a desktop entry that can run here\n", argv[1]);
        return 1;
    }
    g_desktop_app_info_launch_action(info, argv[2], NULL);
    g_object_unref(info);
    return 0;
}
