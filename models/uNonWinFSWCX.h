// Archives read through a packer plug-in (a "*.wcx" shared library): listing into item records and
// extraction of selected entries on the operation thread. Read-only: nothing is packed, renamed or
// deleted through a plug-in.
#pragma once

#include "models/WcxPackerApi.h"
#include "models/uNonWinFS.h"

#include <QLibrary>

#include <memory>

namespace qb
{

class TArcWCXNonWinFS : public TArcBaseNonWinFS
{
public:
    // `PluginPath` is the plug-in's file (the packer registry's path).
    explicit TArcWCXNonWinFS(const QString &PluginPath = QString());
    ~TArcWCXNonWinFS() override;

    QString NonFSPIPath() const { return FNonFSPIPath; }
    void SetNonFSPIPath(const QString &PluginPath) { FNonFSPIPath = PluginPath; }

    // Loads the plug-in and lists the archive; a plug-in lacking an entry point lists nothing
    // (the type becomes nwtNone); an archive error is raised (sevenzip::E7zError) with its text.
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

    // The record path of a header's name: no leading or trailing "/" (empty: unnamed).
    static QString EntryFullPath(const QByteArray &headerName);
    // A DOS date and time (local) as a file time; unset when the value is no valid date.
    static FILETIME DosTimeToFileTime(quint32 dosTime);

private:
    struct EntryPoints;
    void *LoadWCXFunction(const char *Name);
    bool LoadWCXPlugin();
    void UnloadPlugin();
    wcx::ArchiveHandle openArchive(std::int32_t mode);
    TFSItem *makeRecord(const wcx::HeaderData &header) const;
    std::int32_t extractEntry(TTrdNonFS *thread, const wcx::HeaderData &header, const QString &name,
                              const QString &dstDir, contained::ContainedFolder &destination);

    std::unique_ptr<QLibrary> WCXHandle;
    std::unique_ptr<EntryPoints> m_entry;
    wcx::ArchiveHandle hArcData = nullptr;
    QByteArray m_arcName; // the archive's name as given to the plug-in
    FILETIME m_archiveTime{};
    QString m_defaultName; // the archive's file name without extension
    int m_refusedCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qb
