// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless name conversion (escaped bytes as lone surrogates U+DC80..U+DCFF).
#include "platform/FileName.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool isContinuation(quint8 b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when the bytes there are not
// one. Overlong forms, surrogates and code points above U+10FFFF are not well formed.
int sequenceLength(const quint8 *p, qsizetype left)
{
    const quint8 b0 = p[0];
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if (b0 == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && p[1] >= 0xA0)
            return 0; // UTF-16 surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if (b0 == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (b0 == 0xF4 && p[1] >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

QString fileNameFromBytes(const char *bytes, qsizetype size)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes);
    // The most common case: plain ASCII, whose bytes are its characters.
    qsizetype i = 0;
    while (i < size && p[i] < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(bytes, size);
    // Then a name well formed throughout, for which Qt's decoder is exact.
    while (i < size) {
        const int n = sequenceLength(p + i, size - i);
        if (n == 0)
            break;
        i += n;
    }
    if (i == size)
        return QString::fromUtf8(bytes, size);

    QString out;
    out.reserve(size);
    qsizetype start = 0;
    i = 0;
    while (i < size) {
        const int n = sequenceLength(p + i, size - i);
        if (n > 0) {
            i += n;
            continue;
        }
        out += QString::fromUtf8(bytes + start, i - start);
        out += QChar(char16_t(EscapeBase + p[i]));
        ++i;
        start = i;
    }
    out += QString::fromUtf8(bytes + start, size - start);
    return out;
}

QString fileNameFromBytes(const QByteArray &bytes)
{
    return fileNameFromBytes(bytes.constData(), bytes.size());
}

QByteArray fileNameToBytes(const QString &name)
{
    if (!hasEscapedBytes(name))
        return name.toUtf8();
    QByteArray out;
    out.reserve(name.size() * 3);
    const QChar *d = name.constData();
    const qsizetype n = name.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF) {
            // A lone low surrogate (not the second half of a pair) stands for one byte.
            const bool paired = i > 0 && QChar::isHighSurrogate(d[i - 1].unicode());
            if (!paired) {
                out += QStringView(d + start, i - start).toUtf8();
                out += char(c - EscapeBase);
                start = i + 1;
            }
        }
    }
    out += QStringView(d + start, n - start).toUtf8();
    return out;
}

bool fileNameEquals(const QString &name, QByteArrayView bytes)
{
    // Plain ASCII compares as it stands; anything else through the encoder.
    const QChar *d = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c >= 0x80)
            return fileNameToBytes(name) == bytes;
        if (i >= bytes.size() || char(c) != bytes[i])
            return false;
    }
    return n == bytes.size();
}

bool hasEscapedBytes(const QString &name)
{
    const QChar *d = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(d[i - 1].unicode())))
            return true;
    }
    return false;
}

QString displayFileName(const QString &name)
{
    if (!hasEscapedBytes(name))
        return name;
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(out.at(i - 1).unicode())))
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QStringList argumentsFromArgv(int argc, char **argv)
{
    QStringList out;
    for (int i = 0; i < argc && argv[i]; ++i)
        out << fileNameFromBytes(argv[i], qsizetype(std::strlen(argv[i])));
    return out;
}

QUrl fileUrlOfPath(const QString &path)
{
    return QUrl::fromEncoded("file://" + fileNameToBytes(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString pathOfFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // file://host/... names a file of another machine: nothing on this one.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    return fileNameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

int openPath(const QString &path, int flags, unsigned mode)
{
    return ::open(fileNameToBytes(path).constData(), flags | O_CLOEXEC, mode);
}

bool openFileForReading(QFile &file, const QString &path)
{
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    ::fcntl(fd, F_SETFL, 0); // blocking reads from here on
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace qb
