// SPDX-License-Identifier: GPL-3.0-or-later
// vsftpd on 127.0.0.1 for the FTP tests: anonymous users who may write in <base>/root/incoming,
// and a login that waits for a server still starting.
#pragma once

#include "models/FTP.h"
#include "tests/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qbtest
{

// A user other than root starts vsftpd as itself: the server cannot shut its anonymous user into
// anon_root then, and names the files by their full paths.
inline QString vsftpdAsUser()
{
    return ::geteuid() != 0 ? QStringLiteral("run_as_launching_user=YES\n") : QString();
}

// A path below <base>/root as the vsftpd started on <base> names it.
inline QByteArray vsftpdPath(const QString &base, const QByteArray &path)
{
    return ::geteuid() != 0 ? QFile::encodeName(base) + "/root" + path : path;
}

// A port of 127.0.0.1 that nobody listens on now; 0 when none could be had.
inline quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Starts vsftpd on <base>; `extra` lines end its configuration. The port, or 0 when it could not
// start.
inline quint16 startVsftpd(QProcess &server, const QString &base, const QString &extra = {})
{
    QDir().mkpath(base + QStringLiteral("/root/incoming"));
    QDir().mkpath(base + QStringLiteral("/empty"));
    QFile::setPermissions(base + QStringLiteral("/root/incoming"), QFile::Permissions(0x7777));
    QFile::setPermissions(base + QStringLiteral("/root"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                              QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const quint16 port = freeLoopbackPort();
    if (!port)
        return 0;
    const QString conf = base + QStringLiteral("/vsftpd.conf");
    writeFile(conf, QStringLiteral("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                   "anonymous_enable=YES\nlocal_enable=NO\nanon_root=%2/root\n"
                                   "no_anon_password=YES\nsecure_chroot_dir=%2/empty\n"
                                   "seccomp_sandbox=NO\nbackground=NO\nwrite_enable=YES\n"
                                   "anon_upload_enable=YES\n%3%4\n")
                        .arg(port)
                        .arg(base, vsftpdAsUser(), extra)
                        .toUtf8());
    server.start(QStringLiteral("/usr/sbin/vsftpd"), {conf});
    return server.waitForStarted() ? port : 0;
}

// Logs in, waiting for a server that may still be starting.
inline bool openWhenReady(qb::TFTPOutArchive &arc, qb::TFTPSettings settings, QStringList &log)
{
    for (int tries = 0; tries < 50; ++tries) {
        try {
            if (arc.OpenFTP(settings, &log))
                return true;
        } catch (const qb::EFTPError &) {
        }
        QTest::qWait(100);
    }
    return false;
}

} // namespace qbtest
