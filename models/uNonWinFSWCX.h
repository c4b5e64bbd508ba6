// SPDX-License-Identifier: GPL-3.0-or-later
// Archives read through a packer plug-in (a "*.wcx" shared library): listing into item records and
// extraction of selected entries on the operation thread. Read-only: nothing is packed, renamed or
// deleted through a plug-in. Every call into the plug-in runs in a helper process (see
// uNonWinFSWCXHelper.h): a plug-in that crashes or hangs costs the program nothing but an error
// that names it.
#pragma once

#include "models/WcxPackerApi.h"
#include "models/uNonWinFS.h"

#include <memory>

namespace qb
{

namespace wcxhelper
{
class TPluginProcess;
}

class TArcWCXNonWinFS : public TArcBaseNonWinFS
{
public:
    // `PluginPath` is the plug-in's file (the packer registry's path).
    explicit TArcWCXNonWinFS(const QString &PluginPath = QString());
    ~TArcWCXNonWinFS() override;

    QString NonFSPIPath() const { return FNonFSPIPath; }
    void SetNonFSPIPath(const QString &PluginPath) { FNonFSPIPath = PluginPath; }

    // Lists the archive through the plug-in, never on the GUI thread (called there, it waits with
    // the window painting and Cancel offered). A plug-in lacking an entry point lists nothing (the
    // type becomes nwtNone); an archive error is raised (sevenzip::E7zError) with its text, a
    // plug-in that failed as wcxhelper::EPluginFailed.
    void OpenNonWinFS(const QString &NonWinFSPath) override;
    void CloseNonWinFS() override;
    bool CanYouHandleThis(const QString &FilePath) override;
    bool GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath, const QString &dstFullPath,
                  const QString &NonFSRootDir, const QString &FilesMask, std::function<void()> ActionToEnd,
                  bool BackGround, bool NoConfirmCollision) override;
    // Runs on the calling thread (the operation thread): the plug-in's progress reaches `Thread`.
    void DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                        const QString &DstFullPath, const QString &NonFSRootDir) override;
    void OperationThreadTerminated(TTrdNonFS *Thread) override;
    bool IsOperationThreadRunning() override;
    std::unique_ptr<TBaseNonWinFS> createSibling() const override;

    // The record path of a header's name: no leading, trailing or doubled "/", no "." part (empty:
    // unnamed).
    static QString EntryFullPath(const QByteArray &headerName);
    // Whether the entry of that header name is listed: not one named "." or "..".
    static bool HasPlaceInTree(const QByteArray &headerName);
    // A DOS date and time (local) as a file time; unset when the value is no valid date.
    static FILETIME DosTimeToFileTime(quint32 dosTime);
    // The attribute word of a header's FileAttr: Windows attributes as they are; a Unix st_mode
    // (a file, folder or link type in its type bits) as the mode-carrying form.
    static quint32 AttributesOf(std::int32_t fileAttr);
    // Whether a header's FileAttr carries a Unix file type (the plug-in speaks Unix).
    static bool HasUnixType(std::int32_t fileAttr);
    // The time of a header: its FileTime as Unix seconds (`unixTimes`, the plug-in speaks Unix) or
    // as a DOS date and time; `archiveTime` when it holds none (0, or no valid date).
    static FILETIME HeaderTime(std::int32_t fileTime, bool unixTimes, const FILETIME &archiveTime);
    // The item record of one header.
    static TFSItem *makeRecord(const wcx::HeaderData &header, const QString &defaultName,
                               const FILETIME &archiveTime, bool unixTimes = false);

private:
    QString pluginFileName() const;
    void notAPlugin();
    void extractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                      const QString &DstFullPath, const QString &NonFSRootDir);
    // An entry the destination refused: in the log, counted, and named at the end.
    void noteRefused(TTrdNonFS *thread, const QString &name, const QString &why);
    // Extracts one selected entry; `done` tells whether it counts as done (written, or skipped by
    // the user's answer). The plug-in's result.
    std::int32_t extractEntry(wcxhelper::TPluginProcess &plugin, TTrdNonFS *thread, const wcx::HeaderData &header,
                              const QString &name, const QString &dstDir,
                              contained::ContainedFolder &destination, bool &done);

    QByteArray m_arcName; // the archive's name as given to the plug-in
    FILETIME m_archiveTime{};
    QString m_defaultName; // the archive's file name without extension
    bool m_unixTimes = false; // the listing held Unix file types: its times are Unix seconds
    bool m_listingOpen = false;
    bool m_listingUnderWay = false;
    std::int32_t m_listingCloseResult = 0;
    int m_refusedCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qb
