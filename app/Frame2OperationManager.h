// SPDX-License-Identifier: GPL-3.0-or-later
// Operations whose source is the selection of one pane and whose target is the folder shown by
// another: copy, move, link, pack and unpack, for every pairing of a file-system pane with an
// archive or server pane. What the target kind cannot take directly goes through a temporary
// folder "Tmp<n>" of QBTmp, which is removed on every way out.
#pragma once

#include "common/libFileFolderFcts.h"
#include "platform/ItemIdList.h"

#include <QString>
#include <QStringList>

namespace qb
{

class TFrame2;

// A new folder "Tmp<n>" in QBTmp, deleted with everything in it when the guard goes (links inside
// are removed as links, never followed). `ok()` is false when no folder could be made.
class TTempOperationFolder
{
public:
    TTempOperationFolder();
    ~TTempOperationFolder();
    TTempOperationFolder(const TTempOperationFolder &) = delete;
    TTempOperationFolder &operator=(const TTempOperationFolder &) = delete;

    bool ok() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    const PIDL &pidl() const { return m_pidl; }
    // Every entry, hidden ones included when asked, as full paths.
    QStringList list(bool includeHidden) const;

private:
    QString m_path;
    PIDL m_pidl;
};

// True when the pane's current model is the file system (not an archive, a server or a search).
bool PaneShowsFileSystem(const TFrame2 *Pane);

// Each returns whether the operation was started or done. Questions and errors are shown to the
// user; No or Cancel ends without a change.
bool DoOperationFS2FS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation);
bool DoOperationFS2NonFS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation);
bool DoOperationNonFS2FS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation);
bool DoOperationNonFS2NonFS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation);

} // namespace qb
