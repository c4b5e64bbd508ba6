// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading whole files in tests.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QTest>

#include <sys/stat.h>

namespace qbtest {

// Writes `data` to `path`, creating the folders on the way; a failure fails the running test.
inline void writeFile(const QString &path, const QByteArray &data = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QVERIFY2(f.write(data) == data.size(), qPrintable(path));
}

// The same, answering the path, for building lists of files.
inline QString writtenFile(const QString &path, const QByteArray &data)
{
    writeFile(path, data);
    return path;
}

// The whole content of `path`, or a marker no test writes when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A sparse file of `size` whose only data are `runs` (offset, bytes): holes everywhere else.
inline void writeSparseFile(const QString &path, qint64 size, const QList<QPair<qint64, QByteArray>> &runs)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(size));
    for (const auto &[at, bytes] : runs) {
        QVERIFY(f.seek(at));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
}

// `path` reads as `runs` (offset, bytes) says, and as zeros at each offset of `holes` (4 KiB):
// what a copy of a sparse file written by writeSparseFile() must read.
inline void compareSparseFile(const QString &path, const QList<QPair<qint64, QByteArray>> &runs,
                              const QList<qint64> &holes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    for (const auto &[at, bytes] : runs) {
        QVERIFY(f.seek(at));
        QCOMPARE(f.read(bytes.size()), bytes);
    }
    for (const qint64 at : holes) {
        QVERIFY(f.seek(at));
        QCOMPARE(f.read(4096), QByteArray(4096, '\0'));
    }
}

// The bytes the blocks of `path` take on its volume, or -1.
inline qint64 allocatedBytes(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// `milliseconds` of 8 kHz 16-bit mono silence, as a WAV file: sound without a picture.
inline QByteArray silentWav(int milliseconds)
{
    const quint32 data = quint32(milliseconds) * 16;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    wav.append(QByteArray(int(data), '\0'));
    return wav;
}

} // namespace qbtest
