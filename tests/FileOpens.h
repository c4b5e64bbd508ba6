// SPDX-License-Identifier: GPL-3.0-or-later
// Counting how often a file is opened, by anyone in the machine, from a point in a test on; and a
// font configuration of the test's own to count its reads.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

namespace qbtest {

// Counts the opens of one file from the watch's start.
class FileOpenCounter
{
public:
    explicit FileOpenCounter(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FileOpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileOpenCounter(const FileOpenCounter &) = delete;
    FileOpenCounter &operator=(const FileOpenCounter &) = delete;

    bool valid() const { return m_fd >= 0; }
    // All opens since the watch began.
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return m_opens;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++m_opens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_opens = 0;
};

// A scratch folder that lasts as long as the test program.
inline QTemporaryDir &programScratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The font configuration file that useOwnFontConfiguration writes.
inline QString ownFontConfigurationFile() { return programScratch().path() + QStringLiteral("/fonts.conf"); }

// Points the process at a font configuration file of its own (ownFontConfigurationFile) that
// includes the machine's, so that the reads of the configuration can be counted with
// FileOpenCounter. Call it before anything reads fonts. False when it could not be written.
inline bool useOwnFontConfiguration()
{
    if (!programScratch().isValid())
        return false;
    const QString path = ownFontConfigurationFile();
    QFile conf(path);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include></fontconfig>\n");
    if (!conf.flush())
        return false;
    qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
    return true;
}

} // namespace qbtest
