// SPDX-License-Identifier: GPL-3.0-or-later
/* A FUSE file system for the tests of slow mounts: its root answers at once, but listing the
 * root and looking up anything in it sleep until the file named by $SLOWFS_GATE exists. The
 * root then holds the files "one", "two" and the folder "sub". */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *gate;

static void waitForGate(void)
{
    while (gate && access(gate, F_OK) != 0)
        usleep(20000);
}

static int slow_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    waitForGate();
    if (strcmp(path, "/one") == 0 || strcmp(path, "/two") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = 3;
        return 0;
    }
    if (strcmp(path, "/sub") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    return -ENOENT;
}

static int slow_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                        enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    waitForGate();
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    if (strcmp(path, "/") == 0) {
        fill(buf, "one", NULL, 0, 0);
        fill(buf, "two", NULL, 0, 0);
        fill(buf, "sub", NULL, 0, 0);
    }
    return 0;
}

static int slow_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    memset(st, 0, sizeof *st);
    st->f_bsize = 4096;
    st->f_namemax = 255;
    return 0;
}

static const struct fuse_operations ops = {
    .getattr = slow_getattr,
    .readdir = slow_readdir,
    .statfs = slow_statfs,
};

int main(int argc, char *argv[])
{
    gate = getenv("SLOWFS_GATE");
    return fuse_main(argc, argv, &ops, NULL);
}
