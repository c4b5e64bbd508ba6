// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer process's list of files to show (and play): items with their path and name,
// and the parallel name and path lists.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qb {

class TQBAudioFiles;

struct TQBPlayListItem {
    QString Filename;  // the file-name part, or the whole text of a media address
    QString FilePath;  // as given
    bool IsMMProtocol = false;
    bool IsTagsLoaded = false;
    // The item's tags once LoadTags read them; none for a stream or a file without readable tags.
    std::shared_ptr<const TQBAudioFiles> AudioFile {};
};
using PQBPlaylistItem = TQBPlayListItem *;

class TQBPlaylistManager
{
public:
    int Count() const { return int(FInternalList.size()); }
    QString PlaylistPath() const { return FPlaylistPath; }
    void setPlaylistPath(const QString &path) { FPlaylistPath = path; }
    const QStringList &FileNameList() const { return FFileNameList; }
    const QStringList &FilePathList() const { return FFilePathList; }

    int AddPlaylistItemPath(const QString &FilePath);
    void RemovePlaylistItem(int ItemIndex);
    void ClearPlaylist();
    void AssignList(const QStringList &FilePathslist);
    PQBPlaylistItem GetPlayListItem(int ItemIndex) const;
    int IndexOfItem(PQBPlaylistItem PItem) const;
    // Reads the item's tags once and keeps them with it; false only for an index out of range.
    bool LoadTags(int ItemIndex);

private:
    QString FPlaylistPath;
    std::vector<std::unique_ptr<TQBPlayListItem>> FInternalList;
    QStringList FFileNameList, FFilePathList;
};

TQBPlaylistManager &GetPlaylistManager();

} // namespace qb
