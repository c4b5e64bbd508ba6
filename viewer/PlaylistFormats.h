// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist files: detection of the eight formats read (ASX, LAP, M3U/M3U8, MPCPL, PLS, WPL/ZPL,
// XSPF, iTunes XML), their readers, and the writers of M3U/M3U8, XSPF and plain name lists.
//
// Readers never open the entries they list (an entry that is itself a playlist is only
// listed), refuse XML that declares entities, and resolve relative entries against the
// playlist's folder. Writers write each entry's path as it is held.
#pragma once

#include "viewer/QBPlayListsMngr.h"

#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class TQBAudioFiles;

enum TQBPlaylistType { ptUnk, ptM3U, ptASX, ptPLS, ptXSPF, ptWPL, ptMPCPL, ptLAP, ptiTunesXML };

// Playlist files larger than this are not read.
constexpr qint64 MaxPlaylistFileSize = qint64(512) << 20;

TQBPlaylistType DetectPlaylistType(const QString &FilePath);
// The kind of playlist that the file's first bytes say it is, whatever its name; ptUnk when they
// say nothing of a playlist (a text file that is just text).
TQBPlaylistType DetectPlaylistContent(const QString &FilePath);

// The entries of a playlist file, resolved; nothing when the file is missing, not a regular
// file, too large, of no known type, or (XML) not well formed.
std::optional<QStringList> ReadPlaylist(const QString &FilePath);
std::optional<QStringList> ReadPlaylist(const QString &FilePath, TQBPlaylistType type);
// The same over the file's bytes already read (`FilePath` gives the folder and the extension).
std::optional<QStringList> ReadPlaylistData(const QByteArray &data, const QString &FilePath,
                                            TQBPlaylistType type);

// An entry made absolute against the playlist's folder: file URLs become paths (one with a
// host other than localhost is refused: empty result), media addresses stay, a drive path
// ("C:\...") stays as text, "\" is read as "/" except in a path that begins with "/", and a
// relative path gets the folder in front.
QString MakeAbsolutePath(const QString &PlaylistFolder, const QString &ItemPath);

// An item for a path as the list shows it: a media address without its password.
TQBPlayListItem MakePlaylistItem(const QString &FilePath);
QString PlaylistDisplayText(const QString &FilePath);

// The tags of the item at an index for the writers; nullptr when it has none. Without a
// source the writers read the tags of local files themselves.
using PlaylistTagSource = std::function<const TQBAudioFiles *(int index)>;

struct PlaylistWriteResult {
    bool ok = false;
    QString usedPath; // the file name written (with the extension added by ForceExtension)
    QString error;
};

PlaylistWriteResult SaveToM3U(const QList<TQBPlayListItem> &items, const QString &FilePath,
                              bool AsUTF8, bool WithBOM, bool AsExtended, bool ForceExtension,
                              const PlaylistTagSource &tags = {});
PlaylistWriteResult SaveToXSPF(const QList<TQBPlayListItem> &items, const QString &FilePath,
                               bool ForceExtension, const PlaylistTagSource &tags = {});
// The items' names, one a line, with a byte-order mark for every encoding but UTF-8.
PlaylistWriteResult SaveToFile(const QList<TQBPlayListItem> &items, const QString &FilePath,
                               QStringConverter::Encoding aEncoding);

} // namespace qb
