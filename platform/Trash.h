// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash: the home trash ($XDG_DATA_HOME/Trash) and the per-volume trash folders
// ($topdir/.Trash/$uid and $topdir/.Trash-$uid). Items are moved in with a .trashinfo record,
// listed with their original path and deletion date, restored (never over an existing item),
// deleted for good, and emptied. A volume where no trash can be used deletes permanently.
#pragma once

#include "platform/ShellTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qb {

struct TrashEntry {
    QString trashDir;      // the trash folder that holds files/ and info/
    QString name;          // the item's name in files/ (and info/<name>.trashinfo)
    QString originalPath;  // absolute path the item had before it was trashed
    QDateTime deletionDate; // local time; invalid when the record has none

    QString trashedPath() const { return trashDir + QStringLiteral("/files/") + name; }
    QString infoPath() const { return trashDir + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"); }
    QString originalName() const;
};

class Trash
{
public:
    // $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
    static QString homeTrashDir();
    // The trash folder that takes `path`; empty when none can ("a volume that deletes
    // permanently"). With `create`, missing trash folders are made (mode 0700).
    static QString trashDirFor(const QString &path, bool create = false);
    static bool deletesPermanently(const QString &path);
    // Why the volume of `path` keeps no trash for the user, for a person: the place that cannot
    // serve and the reason. Empty when it has one, or can make one.
    static QString whyNoTrash(const QString &path);

    // Moves `path` (a link is moved as the link) into its trash. On success `trashedPath`
    // receives its new place. Failures: E_FILE_NOT_FOUND, E_INVALIDARG (a trash itself),
    // E_NOTIMPL (the volume deletes permanently) or the errno of the move.
    static HRESULT moveToTrash(const QString &path, QString *trashedPath = nullptr, QString *error = nullptr);

    // Every trash folder in use: the home trash, then those of the mounted volumes.
    static QList<QString> trashDirs();
    // Whether `dir` is one of them; only its own volume is looked at.
    static bool isTrashDir(const QString &dir);
    // What to watch to follow the Trash: `folders`, every trash folder in use with its records'
    // folder; `awaited`, the trash folders (and the first missing folder on the way to the home
    // trash) that may appear, on every local volume. Looks at every volume: not for the GUI thread.
    struct WatchPlaces {
        QStringList folders;
        QStringList awaited;
    };
    static WatchPlaces watchPlaces();
    // The items of all trash folders. Records that are damaged, whose item is gone, or that
    // name a place outside their volume are left out.
    static QList<TrashEntry> list();
    // The same, handed to `sink` as each record is read; `sink` answers false to stop. The
    // records are kept for listedEntryOf() until the next whole listing.
    static void forEach(const std::function<bool(const TrashEntry &)> &sink);
    // The record of a listed item as the last listing read it (the names and columns of a Trash
    // pane show and sort by it thousands of times), else entryOf().
    static bool listedEntryOf(const QString &trashedPath, TrashEntry &out);
    // The items of one trash folder; `topDir` is the volume that relative paths start from
    // (empty for the home trash).
    static QList<TrashEntry> listDir(const QString &trashDir, const QString &topDir);
    static bool listDir(const QString &trashDir, const QString &topDir,
                        const std::function<bool(const TrashEntry &)> &sink);
    // The entry of a trashed item from its path in a files/ folder.
    static bool entryOf(const QString &trashedPath, TrashEntry &out);
    // Parses one .trashinfo text; false when it is damaged.
    static bool parseTrashInfo(const QByteArray &text, const QString &topDir, QString &originalPath,
                               QDateTime &deletionDate);

    // A folder or link on the way to a place that is not the user's to put things in: owned by
    // another user, or a folder whose items others may take away (writable by others, without
    // the sticky bit). Links of the user and of root are followed; the first place found stops.
    struct ForeignPlace {
        QString place;       // the folder or link; empty when the whole way is the user's
        QString owner;       // its owner's name (or number) when another user owns it
        bool link = false;
        QString safeFolder;  // the last folder before it, where the user may keep things safely
        bool isNull() const { return place.isEmpty(); }
        QString text() const; // for a person: the place and why it cannot take the item
    };
    static ForeignPlace foreignPlaceOnWayTo(const QString &target);
    // What restore() answers when the way back passes a ForeignPlace: nothing was written.
    static constexpr HRESULT E_FOREIGN_WAY = HRESULT(0x80070522u);

    // Puts the item back at its original path (or at `destination` when given), creating
    // missing parent folders as the user's own; never replaces an existing item
    // (E_FILE_EXISTS) and never writes into a ForeignPlace (E_FOREIGN_WAY).
    static HRESULT restore(const TrashEntry &entry, QString *error = nullptr, const QString &destination = {});
    // The user that owns the trashed item when that is not the trash's own user (a file an
    // elevated copy trashed, or one of another user that lay in the user's folder): a name, or
    // the number where the system knows no name. Empty when the item is the user's own.
    static QString otherOwner(const TrashEntry &entry);
    // Drops the record of an item that left its trash folder by other means (a move to another
    // volume).
    static void forgetRecord(const TrashEntry &entry);
    // Deletes the item and its record for good.
    static HRESULT remove(const TrashEntry &entry, QString *error = nullptr);
    // Deletes every item of every trash folder; the first failure is reported, the rest still go.
    static HRESULT empty(QString *error = nullptr);
    static bool isEmpty();
    // The home trash alone: quick, and never waits on another volume (a dead network server under
    // a mount point would hold the caller). What the Trash's icon shows.
    static bool homeIsEmpty();
};

} // namespace qb
