// SPDX-License-Identifier: GPL-3.0-or-later
// A pyftpdlib server on 127.0.0.1 for the FTP tests (tests/models/ftp_server.py), run under
// Debian's python3; its log holds every command it received.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qbtest
{

// Runs the script as a child process and reads its port from the first line it prints, so port is
// valid only after start returns true; the destructor kills the server.
inline QString ftpServerScript()
{
    return QStringLiteral(QB_TEST_DATA_DIR "/../models/ftp_server.py");
}

class FtpServer
{
public:
    explicit FtpServer(QString password) : m_password(std::move(password)) {}
    ~FtpServer() { stop(); }

    bool start(const QString &root, const QStringList &extra = {})
    {
        // The counter rises with each start, giving server-1.log, then server-2.log, so a later
        // server does not write into an earlier one's log.
        m_log = root + QStringLiteral("/../server-") + QString::number(++s_count) + QStringLiteral(".log");
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{ftpServerScript(), QStringLiteral("--root"), root, QStringLiteral("--password"),
                                 m_password, QStringLiteral("--log"), m_log} +
                         extra);
        if (!m_proc.waitForReadyRead(10000))
            return false;
        // toUShort gives 0 for a line that is no port number, which counts as a failed start.
        port = m_proc.readLine().trimmed().toUShort();
        return port != 0;
    }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            // kill only sends the signal; waiting lets QProcess see the end before it is
            // destroyed.
            m_proc.waitForFinished();
        }
    }
    QByteArray log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    quint16 port = 0;

private:
    QString m_password;
    QProcess m_proc;
    QString m_log;
    static inline int s_count = 0;
};

} // namespace qbtest
