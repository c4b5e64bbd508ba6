// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IconThemeCache.h"

#include <QFileInfo>

#include <cstring>

namespace qb
{

namespace
{

// The layout of the file (all numbers big-endian): a header of two 16-bit version numbers and the
// offsets of the hash table and of the folder list; the hash table, a bucket count and the
// offset of each bucket's first icon; each icon the offsets of the next icon of its bucket, of
// its name and of its list of images.
constexpr quint32 HeaderSize = 12;
constexpr quint32 NoOffset = 0xFFFFFFFF;
constexpr quint16 CacheMajorVersion = 1;
constexpr quint32 MaxChainLength = 1 << 16; // a damaged file never loops

// The hash the cache's writer files names by.
quint32 iconNameHash(QByteArrayView name)
{
    quint32 h = 0;
    for (const char c : name)
        h = (h << 5) - h + quint32(qint32(static_cast<signed char>(c)));
    return h;
}

} // namespace

IconThemeCache::IconThemeCache(const QString &themeFolder)
    : m_file(themeFolder + QStringLiteral("/icon-theme.cache"))
{
    const QFileInfo info(m_file.fileName());
    if (!info.isFile() || info.size() < HeaderSize || info.size() > 0x7FFFFFFF || !m_file.open(QIODevice::ReadOnly))
        return;
    m_data = m_file.map(0, m_file.size());
    m_size = quint32(m_file.size());
    if (!m_data)
        return;
    if (half(0) != CacheMajorVersion || !foldersNotNewer(themeFolder, info.lastModified().toMSecsSinceEpoch())) {
        m_file.unmap(const_cast<uchar *>(m_data));
        m_data = nullptr;
    }
}

bool IconThemeCache::readable(quint32 offset, quint32 length) const
{
    return offset <= m_size && length <= m_size - offset;
}

quint32 IconThemeCache::word(quint32 offset) const
{
    if (!readable(offset, 4))
        return NoOffset;
    const uchar *p = m_data + offset;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint16 IconThemeCache::half(quint32 offset) const
{
    if (!readable(offset, 2))
        return 0;
    return quint16(m_data[offset] << 8 | m_data[offset + 1]);
}

// The cache serves only while no folder it describes changed after it was written.
bool IconThemeCache::foldersNotNewer(const QString &themeFolder, qint64 cacheTime) const
{
    if (QFileInfo(themeFolder).lastModified().toMSecsSinceEpoch() > cacheTime)
        return false;
    const quint32 list = word(8);
    const quint32 count = word(list);
    if (count > m_size / 4 || !readable(list, 4 + count * 4))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 at = word(list + 4 + 4 * i);
        if (!readable(at, 1))
            return false;
        const QByteArrayView folder(reinterpret_cast<const char *>(m_data + at),
                                    qstrnlen(reinterpret_cast<const char *>(m_data + at), m_size - at));
        const QFileInfo info(themeFolder + u'/' + QString::fromUtf8(folder));
        if (info.exists() && info.lastModified().toMSecsSinceEpoch() > cacheTime)
            return false;
    }
    return true;
}

quint32 IconThemeCache::imageList(QByteArrayView name) const
{
    if (!m_data || name.isEmpty())
        return NoOffset;
    const quint32 table = word(4);
    const quint32 buckets = word(table);
    if (buckets == 0 || buckets > m_size / 4 || !readable(table, 4 + buckets * 4))
        return NoOffset;
    quint32 icon = word(table + 4 + 4 * (iconNameHash(name) % buckets));
    for (quint32 steps = 0; icon != NoOffset && steps < MaxChainLength; ++steps) {
        if (!readable(icon, 12))
            return NoOffset;
        const quint32 nameAt = word(icon + 4);
        if (readable(nameAt, quint32(name.size()) + 1) &&
            std::memcmp(m_data + nameAt, name.data(), size_t(name.size())) == 0 && m_data[nameAt + name.size()] == 0)
            return word(icon + 8);
        icon = word(icon);
    }
    return NoOffset;
}

bool IconThemeCache::holds(QByteArrayView name) const
{
    const quint32 list = imageList(name);
    const quint32 images = list == NoOffset ? NoOffset : word(list);
    return images != NoOffset && images > 0;
}

QByteArray IconThemeCache::folderName(quint16 index) const
{
    const quint32 list = word(8);
    const quint32 count = word(list);
    if (count == NoOffset || index >= count)
        return {};
    const quint32 at = word(list + 4 + 4 * quint32(index));
    if (!readable(at, 1))
        return {};
    return QByteArray(reinterpret_cast<const char *>(m_data + at),
                      qsizetype(qstrnlen(reinterpret_cast<const char *>(m_data + at), m_size - at)));
}

QList<IconThemeCache::Image> IconThemeCache::images(QByteArrayView name) const
{
    // Each image: the folder's index and the suffix flags (16 bits each), and the offset of
    // data the cache may hold for it.
    constexpr quint16 HasSvg = 2, HasPng = 4;
    constexpr quint32 ImageSize = 8;
    QList<Image> out;
    const quint32 list = imageList(name);
    const quint32 count = list == NoOffset ? 0 : word(list);
    if (count == NoOffset || count > m_size / ImageSize || !readable(list, 4 + count * ImageSize))
        return out;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 at = list + 4 + i * ImageSize;
        const quint16 flags = half(at + 2);
        Image image{folderName(half(at)), (flags & HasPng) != 0, (flags & HasSvg) != 0};
        if (!image.folder.isEmpty())
            out.append(image);
    }
    return out;
}

} // namespace qb
