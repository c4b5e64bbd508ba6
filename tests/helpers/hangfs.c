// SPDX-License-Identifier: GPL-3.0-or-later
/* A FUSE file system that never answers: once mounted, every call the kernel makes (lookups,
 * attributes, listings, free space, opens...) blocks until the process is killed. It stands in
 * for a network server that died under its mount.
 *
 *   hangfs -f <mount point>
 *
 * With $HANGFS_TRIGGER naming a file, it answers until that file exists (a root folder holding
 * the file "a.txt" and the folder "sub"), then stops answering: a server that dies while its
 * folder is shown. Nothing is cached by the kernel, so that every later call reaches it.
 *
 * With $HANGFS_FILE naming a real file as well, the root also holds it, read-only, as "a.7z"
 * (its bytes read from that file), so that an archive can lie on the mount. With
 * $HANGFS_READ_DELAY_MS set, each read of it first waits that long: a slow source.
 *
 * Kill it (SIGKILL), then detach the mount point (umount -l or fusermount3 -uz): the kernel then
 * fails every held call with ENOTCONN. */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static const char *trigger;
static int served = -1; /* the file served as "a.7z", or -1 */
static int readDelayMs;  /* the wait before each read of it */
static const char servedName[] = "/a.7z";

static int hang(void)
{
    for (;;)
        pause();
    return 0;
}

/* True while the file system still answers. */
static int answering(void)
{
    return trigger && access(trigger, F_OK) != 0;
}

static void *hang_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return NULL;
}

static int hang_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    if (!answering())
        return hang();
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0 || strcmp(path, "/sub") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/a.txt") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = 3;
        return 0;
    }
    if (served >= 0 && strcmp(path, servedName) == 0) {
        struct stat real;
        if (fstat(served, &real) != 0)
            return -errno;
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = real.st_size;
        st->st_mtim = real.st_mtim;
        return 0;
    }
    return -ENOENT;
}

static int hang_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                        enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (!answering())
        return hang();
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    if (strcmp(path, "/") == 0) {
        fill(buf, "a.txt", NULL, 0, 0);
        fill(buf, "sub", NULL, 0, 0);
        if (served >= 0)
            fill(buf, servedName + 1, NULL, 0, 0);
    }
    return 0;
}

static int hang_path(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    return answering() ? 0 : hang();
}

static int hang_open(const char *path, struct fuse_file_info *fi)
{
    if (!answering())
        return hang();
    if (served >= 0 && strcmp(path, servedName) == 0 && (fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    return 0;
}

static int hang_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)fi;
    if (!answering())
        return hang();
    if (served < 0 || strcmp(path, servedName) != 0)
        return 0;
    if (readDelayMs > 0)
        usleep((useconds_t)readDelayMs * 1000);
    const ssize_t got = pread(served, buf, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int hang_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    if (!answering())
        return hang();
    memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 4096;
    st->f_blocks = 1024;
    st->f_bfree = st->f_bavail = 512;
    st->f_namemax = 255;
    return 0;
}

static int hang_access(const char *path, int mask)
{
    (void)path;
    (void)mask;
    return answering() ? 0 : hang();
}

static int hang_readlink(const char *path, char *buf, size_t size)
{
    (void)path;
    (void)buf;
    (void)size;
    return answering() ? -EINVAL : hang();
}

static int hang_getxattr(const char *path, const char *name, char *value, size_t size)
{
    (void)path;
    (void)name;
    (void)value;
    (void)size;
    return answering() ? -ENODATA : hang();
}

static int hang_listxattr(const char *path, char *list, size_t size)
{
    (void)path;
    (void)list;
    (void)size;
    return answering() ? 0 : hang();
}

static const struct fuse_operations hang_ops = {
    .init = hang_init,
    .getattr = hang_getattr,
    .readlink = hang_readlink,
    .open = hang_open,
    .read = hang_read,
    .statfs = hang_statfs,
    .getxattr = hang_getxattr,
    .listxattr = hang_listxattr,
    .opendir = hang_path,
    .readdir = hang_readdir,
    .access = hang_access,
};

int main(int argc, char *argv[])
{
    trigger = getenv("HANGFS_TRIGGER");
    if (trigger && !*trigger)
        trigger = NULL;
    const char *delay = getenv("HANGFS_READ_DELAY_MS");
    readDelayMs = delay ? atoi(delay) : 0;
    const char *file = getenv("HANGFS_FILE");
    if (file && *file && (served = open(file, O_RDONLY | O_CLOEXEC)) < 0)
        return 1;
    /* Many threads, so that every caller blocks on its own call rather than in a queue. */
    return fuse_main(argc, argv, &hang_ops, NULL);
}
