/* A FUSE file system that never answers: once mounted, every call the kernel makes (lookups,
 * attributes, listings, free space, opens...) blocks until the process is killed. It stands in
 * for a network server that died under its mount.
 *
 *   hangfs -f <mount point>
 *
 * Kill it (SIGKILL), then detach the mount point (umount -l or fusermount3 -uz): the kernel then
 * fails every held call with ENOTCONN. */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <unistd.h>

static int hang(void)
{
    for (;;)
        pause();
    return 0;
}

static int hang_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)path;
    (void)st;
    (void)fi;
    return hang();
}

static int hang_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                        enum fuse_readdir_flags flags)
{
    (void)path;
    (void)buf;
    (void)fill;
    (void)offset;
    (void)fi;
    (void)flags;
    return hang();
}

static int hang_path(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    return hang();
}

static int hang_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    (void)st;
    return hang();
}

static int hang_access(const char *path, int mask)
{
    (void)path;
    (void)mask;
    return hang();
}

static int hang_readlink(const char *path, char *buf, size_t size)
{
    (void)path;
    (void)buf;
    (void)size;
    return hang();
}

static int hang_getxattr(const char *path, const char *name, char *value, size_t size)
{
    (void)path;
    (void)name;
    (void)value;
    (void)size;
    return hang();
}

static int hang_listxattr(const char *path, char *list, size_t size)
{
    (void)path;
    (void)list;
    (void)size;
    return hang();
}

static const struct fuse_operations hang_ops = {
    .getattr = hang_getattr,
    .readlink = hang_readlink,
    .open = hang_path,
    .statfs = hang_statfs,
    .getxattr = hang_getxattr,
    .listxattr = hang_listxattr,
    .opendir = hang_path,
    .readdir = hang_readdir,
    .access = hang_access,
};

int main(int argc, char *argv[])
{
    /* Many threads, so that every caller blocks on its own call rather than in a queue. */
    return fuse_main(argc, argv, &hang_ops, NULL);
}
