// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide icon registry: every icon the program shows has an index that stays the
// same for the life of the process, whichever thread asked for it first.
#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

class QMimeType;
class QPixmap;

namespace qb {

// Looks icons up by theme name (freedesktop icon theme), MIME type, extension, path, or icon file,
// and hands out stable indexes. Lookups are thread-safe and cached, so a worker may ask for indexes
// freely. Theme icons are drawn on the GUI thread only (QIcon is not thread-safe); on other threads
// image() answers from the cache or draws icon and image files with QImageReader.
class IconRegistry
{
public:
    // Indexes that exist from the start, in this order.
    enum FixedIndex {
        UnknownFile = 0,
        Document = 1,
        Application = 2,
        ClosedFolder = 3,
        OpenFolder = 4,
        RemovableDrive = 5,
        HardDrive = 6,
        OpticalDrive = 7,
        NetworkDrive = 8,
        Computer = 9,
        Network = 10,
        TrashEmpty = 11,
        TrashFull = 12,
        HomeFolder = 13,
        DesktopFolder = 14,
        Shortcut = 15,
        FixedCount
    };

    static IconRegistry &instance();

    // Index of the first of `names` that the icon theme has (the generic fallbacks follow the
    // specific name); the same list always gives the same index.
    int indexOfIconNames(const QStringList &names);
    // Index of image `imageNumber` of an icon or image file (.ico, .png, .svg, ...); -1 when the
    // file has no such image.
    int indexOfIconFile(const QString &path, int imageNumber = 0);
    int indexOfMimeType(const QMimeType &type);
    int indexOfMimeName(const QString &mimeName);
    // Extension with or without its dot; an empty extension is the unknown file.
    int indexOfExtension(const QString &extension);
    // A file-system path: folders, the home folder, .desktop files (their Icon=), files by type.
    int indexOfPath(const QString &path);
    // The MIME comment of the type the extension stands for (cached like the index).
    QString typeNameOfExtension(const QString &extension);

    int count() const;
    // The icon theme names of a theme entry; empty for a file entry or a bad index.
    QStringList iconNames(int index) const;
    // The icon at `size` x `size` pixels. Never null for a valid index on the GUI thread (a drawn
    // stand-in replaces what the theme lacks). Off the GUI thread, null when it was never drawn.
    QImage image(int index, int size);
    QPixmap pixmap(int index, int size); // GUI thread only
    QIcon icon(int index);               // GUI thread only

    // The icon named in a .desktop file's Icon= key (a theme name or an absolute path), or empty.
    static QString desktopFileIconName(const QString &desktopFilePath);

private:
    IconRegistry();
    struct Entry {
        QStringList names; // theme names, or empty for a file entry
        QString file;
        int imageNumber = 0;
    };
    int addEntryLocked(const QString &key, Entry entry);
    QImage drawEntry(const Entry &entry, int index, int size) const;
    static QImage drawStandIn(int index, int size);

    mutable QMutex m_lock;
    QVector<Entry> m_entries;
    QHash<QString, int> m_byKey;        // "n:" names, "f:" file, "m:" mime, "e:" extension
    QHash<QString, QString> m_typeName; // extension -> MIME comment
    QHash<quint64, QImage> m_images;    // (index << 16 | size) -> drawn icon
};

// Names a freedesktop icon theme where the session names none (offscreen and minimal sessions),
// before theme icons are looked up by name. GUI thread.
void EnsureIconTheme();

// The theme icon `name`, as QIcon::fromTheme gives it (with `fallback` where the theme has none),
// its PNG and SVG files read without offering them to every image-format plug-in first (each
// size when first drawn). GUI thread.
QIcon ThemeIcon(const QString &name, const QIcon &fallback = QIcon());
// The form of the theme icon `name` that the themes' icon caches hold: the name, else its first
// shorter form ("view-list-tree", "view-list", "view"); empty when no theme holds any and no
// unthemed icon bears the name. The name itself where a theme has no valid cache. Asking Qt's theme
// lookup only for names the themes hold keeps it from reading the large index of every inherited
// theme to find nothing. GUI thread.
QString ThemeIconNameForm(const QString &name);

// The name of the program's own icon in the icon theme (the desktop entry's Icon=).
inline constexpr char ProgramIconName[] = "quillbarrow";
// The program's own icon, which every window of every role shows: the sizes rendered into the
// hicolor folder of the tree the program runs from (<prefix>/share/icons), else the SVG among the
// program's resources (Icons/), else the icon theme's. GUI thread.
QIcon ProgramIcon();

} // namespace qb
