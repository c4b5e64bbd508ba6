// SPDX-License-Identifier: GPL-3.0-or-later
// The icon cache an icon theme ships (icon-theme.cache, as gtk-update-icon-cache writes it): which
// icon names the theme holds, answered from the mapped file without reading the theme's index or
// its folders. A cache older than the theme's folders says nothing (valid() is false).
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>

namespace qb
{

class IconThemeCache
{
public:
    // Maps `<themeFolder>/icon-theme.cache` when it is there, readable and not older than the
    // folder or any folder it lists.
    explicit IconThemeCache(const QString &themeFolder);
    IconThemeCache(const IconThemeCache &) = delete;
    IconThemeCache &operator=(const IconThemeCache &) = delete;

    bool valid() const { return m_data != nullptr; }
    // Whether the theme holds an icon of the name (UTF-8) in any folder; false when not valid().
    bool holds(QByteArrayView name) const;

    // A file of the icon in one folder of the theme: the folder as the theme's index names it
    // (relative to the theme), and the kinds of file it is there as.
    struct Image {
        QByteArray folder;
        bool png = false;
        bool svg = false;
    };
    // Every folder that holds the icon of the name (UTF-8); empty when none does or not valid().
    QList<Image> images(QByteArrayView name) const;

private:
    // The offset of the icon's list of images, NoImages when the name is not there.
    quint32 imageList(QByteArrayView name) const;
    QByteArray folderName(quint16 index) const;
    bool readable(quint32 offset, quint32 length) const;
    quint32 word(quint32 offset) const;
    quint16 half(quint32 offset) const;
    bool foldersNotNewer(const QString &themeFolder, qint64 cacheTime) const;

    QFile m_file;
    const uchar *m_data = nullptr;
    quint32 m_size = 0;
};

} // namespace qb
