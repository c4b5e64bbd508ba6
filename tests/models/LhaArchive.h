// SPDX-License-Identifier: GPL-3.0-or-later
// Archives written byte by byte as another program writes them, for the archive tests: little
// endian numbers, and an lha archive as the lha tool makes it on Unix.
#pragma once

#include <QByteArray>
#include <QList>

namespace qbtest
{

inline QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}
inline QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

// An lha entry: a file (stored, "-lh0-"), or what the lha tool writes for a folder ("-lhd-", the
// folder attribute); a symbolic link is such a folder entry named "name|target" whose Unix mode
// says link. `mode`: the Unix mode the lha tool keeps with every entry (0: none, as elsewhere).
struct LhaEntry {
    QByteArray name;
    QByteArray data;
    QByteArray method = "-lh0-";
    char attribute = 0x20;
    quint16 mode = 0;
};

// An lha archive made on Unix with headers of `level` (0, 1 or 2). Level 2 keeps the folder
// part of a name (up to its last "/", the target's own included) in a header of its own.
inline QByteArray lhaArchive(const QList<LhaEntry> &entries, int level = 2)
{
    const auto crc16 = [](const QByteArray &b) {
        quint16 c = 0;
        for (const char x : b) {
            c ^= quint8(x);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        }
        return c;
    };
    const auto sum8 = [](const QByteArray &b) {
        quint8 s = 0;
        for (const char x : b)
            s = quint8(s + quint8(x));
        return char(s);
    };
    QByteArray out;
    for (const LhaEntry &e : entries) {
        const QByteArray sizes = le32(quint32(e.data.size())) + le32(quint32(e.data.size())) + le32(1000000000);
        if (level < 2) {
            // Size and sum of the header, method, sizes, time, attribute, level, name, CRC; for
            // level 0 the Unix extension ("U", minor version, time, mode, user, group); for level 1
            // the system and the size of the first extended header (the mode's, counted in the
            // packed size).
            const QByteArray modeHeader = e.mode ? '\x50' + le16(e.mode) + le16(0) : QByteArray();
            QByteArray packed = sizes;
            if (level == 1)
                packed.replace(0, 4, le32(quint32(e.data.size() + modeHeader.size())));
            QByteArray body = e.method + packed + e.attribute + char(level) + char(e.name.size()) + e.name +
                              le16(crc16(e.data));
            if (level == 1)
                body += QByteArray("U") + le16(quint16(modeHeader.size()));
            else if (e.mode)
                body += QByteArray("U") + '\0' + le32(1000000000) + le16(e.mode) + le16(1000) + le16(1000);
            out += QByteArray(1, char(body.size())) + sum8(body) + body + (level == 1 ? modeHeader : QByteArray()) +
                   e.data;
            continue;
        }
        const qsizetype slash = e.name.lastIndexOf('/');
        QList<QByteArray> extended{QByteArray(3, 0), '\x01' + e.name.mid(slash + 1)};
        if (slash >= 0)
            extended << '\x02' + e.name.left(slash + 1).replace('/', '\xFF');
        if (e.mode)
            extended << '\x50' + le16(e.mode);
        QByteArray tail;
        for (qsizetype k = 0; k < extended.size(); ++k)
            tail += extended[k] + le16(k + 1 < extended.size() ? quint16(extended[k + 1].size() + 2) : 0);
        const quint16 size = quint16(26 + tail.size());
        QByteArray h = le16(size) + e.method + sizes + e.attribute + char(2) + le16(crc16(e.data)) + 'U' +
                       le16(quint16(extended[0].size() + 2)) + tail;
        h.replace(27, 2, le16(crc16(h)));
        out += h + e.data;
    }
    return out + '\0';
}

} // namespace qbtest
