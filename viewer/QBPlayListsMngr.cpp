// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/QBPlayListsMngr.h"

#include "viewer/FullScreenFormUnit.h"
#include "viewer/MMTagATLWrapper.h"

namespace qb {

// Keeps an ordered list of files and media addresses in one object for the process. Each item is
// owned by FInternalList, while its name and path are repeated at the same index in two string
// lists, so adding and removing must change all three together. Tags are read only when LoadTags
// is asked for them.
TQBPlaylistManager &GetPlaylistManager()
{
    static TQBPlaylistManager manager;
    return manager;
}

int TQBPlaylistManager::AddPlaylistItemPath(const QString &FilePath)
{
    if (FilePath.trimmed().isEmpty())
        return -1;
    auto item = std::make_unique<TQBPlayListItem>();
    item->IsMMProtocol = IsMediaURL(FilePath);
    // "/music/a.mp3" gives "a.mp3"; without a slash lastIndexOf is -1, so mid(0) keeps the whole
    // text.
    item->Filename = item->IsMMProtocol ? FilePath : FilePath.mid(FilePath.lastIndexOf(QLatin1Char('/')) + 1);
    item->FilePath = FilePath;
    FFileNameList << item->Filename;
    FFilePathList << item->FilePath;
    FInternalList.push_back(std::move(item));
    return Count() - 1;
}

void TQBPlaylistManager::RemovePlaylistItem(int ItemIndex)
{
    if (ItemIndex < 0 || ItemIndex >= Count())
        return;
    // This destroys the item, so pointers from GetPlayListItem to it are dead afterwards.
    FInternalList.erase(FInternalList.begin() + ItemIndex);
    FFileNameList.removeAt(ItemIndex);
    FFilePathList.removeAt(ItemIndex);
}

void TQBPlaylistManager::ClearPlaylist()
{
    // Going from the end, no remaining item has to move up.
    for (int i = Count() - 1; i >= 0; --i)
        RemovePlaylistItem(i);
}

void TQBPlaylistManager::AssignList(const QStringList &FilePathslist)
{
    ClearPlaylist();
    for (const QString &p : FilePathslist)
        AddPlaylistItemPath(p);
}

PQBPlaylistItem TQBPlaylistManager::GetPlayListItem(int ItemIndex) const
{
    return ItemIndex >= 0 && ItemIndex < Count() ? FInternalList[ItemIndex].get() : nullptr;
}

int TQBPlaylistManager::IndexOfItem(PQBPlaylistItem PItem) const
{
    for (int i = 0; i < Count(); ++i)
        if (FInternalList[i].get() == PItem)
            return i;
    return -1;
}

bool TQBPlaylistManager::LoadTags(int ItemIndex)
{
    TQBPlayListItem *item = GetPlayListItem(ItemIndex);
    if (!item)
        return false;
    if (item->IsTagsLoaded)
        return true;
    // Set before reading, so that a file whose tags fail to read is not tried again.
    item->IsTagsLoaded = true;
    // A stream's address is no file to read tags from.
    if (item->IsMMProtocol || !item->FilePath.startsWith(QLatin1Char('/')))
        return true;
    try {
        auto audio = std::make_shared<TQBAudioFiles>(item->FilePath);
        if (audio->IsRead())
            item->AudioFile = std::move(audio);
    } catch (...) {
        // unreadable tags leave the item without them
    }
    return true;
}

} // namespace qb
