// SPDX-License-Identifier: GPL-3.0-or-later
// Extraction of several archives and creation of archives on one worker thread, and the table of
// back-ends by kind (see uNonWinFS.h).
#include "models/uNonWinFS.h"
#include "models/uNonWinFSWCX.h"

#include "common/libFileFolderFcts.h"
#include "platform/FileOpPrimitives.h"
#include "platform/TextCatalogue.h"

#include <QHash>
#include <QMutex>

namespace qb
{

namespace
{

const CatalogueTexts uNonWinFSMultiArcTexts{
    {"QBErrNonFSPluginUnsupported", "Plugin defined in Quillbarrow's settings is not supported"},
    {"QBArcErrSomeNotOpened", "Some archives could not be opened and were not extracted."},
    {"QBOpsTrdExtract", "Extraction"},
    {"QBOpsTrdArchive", "Archiving"},
};

// The lock and the table are function-local statics, built on the first call, so a back-end
// registered during static initialisation of another source file still finds them ready.
QMutex &makersLock()
{
    static QMutex lock;
    return lock;
}

// Hands out a bare reference: the callers take makersLock() first and keep it while they read or
// change the table.
QHash<int, TNonWinFSBackendMaker> &makers()
{
    static QHash<int, TNonWinFSBackendMaker> table{
        {nwtARCQBX, [] { return std::unique_ptr<TBaseNonWinFS>(new TArcSevenZipNonWinFS); }},
        {nwtARCWCX, [] { return std::unique_ptr<TBaseNonWinFS>(new TArcWCXNonWinFS); }},
    };
    return table;
}

bool exists(const QString &path)
{
    return fileprim::entryInfo(path).exists();
}

} // namespace

void RegisterNonWinFSBackend(TNonWinFSType type, TNonWinFSBackendMaker maker)
{
    // Inserting replaces the maker a type already has. An empty maker removes the entry, built-in
    // ones included, and NewNonWinFSBackend() then gives null for that type.
    QMutexLocker lock(&makersLock());
    if (maker)
        makers().insert(type, std::move(maker));
    else
        makers().remove(type);
}

std::unique_ptr<TBaseNonWinFS> NewNonWinFSBackend(TNonWinFSType type)
{
    TNonWinFSBackendMaker maker;
    {
        QMutexLocker lock(&makersLock());
        // The maker is copied under the lock and run after its release, so a back-end's
        // constructor may use the table itself without a deadlock. An unknown type yields an empty
        // maker, hence null.
        maker = makers().value(type);
    }
    return maker ? maker() : nullptr;
}

TTrdMultiArc::TTrdMultiArc(bool withProgressWindow) : TTrdNonFS(withProgressWindow) {}

// Only the last extension goes: "/a/pack.tar.gz" with base "/out" gives "/out/pack.tar", or
// "/out/pack.tar[1]" when that exists, then "[2]" and so on.
QString TTrdMultiArc::FolderOfItsOwn(const QString &base, const QString &archivePath)
{
    QString name = ExtractFileName(archivePath);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Above 0, not -1, so that a name such as ".hidden" stays whole instead of becoming empty.
    if (dot > 0)
        name.truncate(dot);
    const QString target = IncludeTrailingPathDelimiter(base) + name;
    if (!exists(target))
        return target;
    // The 64-bit counter can step past 2147483647 without overflow, so the loop ends; the plain
    // name is then returned although it exists.
    for (qint64 n = 1; n <= 2147483647; ++n) {
        const QString candidate = target + u'[' + QString::number(n) + u']';
        if (!exists(candidate))
            return candidate;
    }
    return target;
}

// The completion flags are set on the cancelled path too, and only after the last progress update.
void TTrdMultiArc::Execute()
{
    FMultiOpAreDone = false;
    if (!cancelled()) {
        QString base = adstFullPath;
        // An existing file as destination stands for its folder; a path that does not exist yet is
        // kept as given.
        if (fileprim::entryInfo(base).exists() && !fileprim::entryInfo(base).isFolder())
            base = ExtractFileDir(base);
        ActOnExistingDestination = nonwinfs::aqConfirmAll;
        if (Operation == opInsert)
            createArchives();
        else if (Operation == opExtract)
            extractArchives(base);
    }
    UpdateProgress(true);
    FSingleOpIsDone = true;
    FMultiOpAreDone = true;
}

void TTrdMultiArc::createArchives()
{
    // The packer plug-ins pack nothing: only the built-in engine creates archives.
    NonWinFSObject = FCompressionInfos.ArcType == nwtARCQBX ? NewNonWinFSBackend(nwtARCQBX) : nullptr;
    if (!NonWinFSObject) {
        dmAnyMessage = qbText(QStringLiteral("QBErrNonFSPluginUnsupported"));
        DisplayMessage(msgError, QString(), QString());
        LastOperOnError = true;
        return;
    }
    adstFullPath = FCompressionInfos.DestMask;
    UpdateProgress(true);
    ExecuteOperation();
}

// Each archive gets a back-end of its own, and one that fails to open is noted and passed over, so
// the rest are still extracted. Cancelling ends the loop, but failures gathered so far are still
// reported.
void TTrdMultiArc::extractArchives(const QString &base)
{
    const QString password = FPassWord; // Init() empties it: each archive gets the one given
    bool anyError = false;
    QStringList notOpened;
    for (const TArcToUnarc &arc : std::as_const(ArcsToUnPack)) {
        if (cancelled())
            break;
        keepEndCounts();
        Init();
        FPassWord = password;
        std::unique_ptr<TBaseNonWinFS> backend = NewNonWinFSBackend(arc.ArcHandlerType);
        if (!backend)
            continue; // no archive (the caller has told the user)
        if (arc.ArcHandlerType == nwtARCWCX)
            backend->SetNonFSPIPath(arc.ArcHandler);
        QString target = base;
        if (CreateFolderToUnArc) {
            target = FolderOfItsOwn(base, arc.ArcPath);
            // Results 0 and 1 go on; anything higher counts as a failure, and the archive is
            // skipped before it is opened.
            if (EnsureDirectoryExists(target) > 1) {
                const QString why =
                    QString(qbText(QStringLiteral("QBOpsTrdErrCreateDir"))).replace(QStringLiteral("%s"), target);
                notOpened << arc.ArcPath + QStringLiteral(" -- ") + why;
                noteNotDone(arc.ArcPath, why);
                continue;
            }
        }
        adstFullPath = target;
        // Set before opening, since reading an archive's listing can already need the password.
        backend->Password = FPassWord;
        // While the archive is read (a packer plug-in may take its time), the progress names it.
        CurFilenameFrom = arc.ArcPath;
        CurFilenameTo = target;
        UpdateProgress(true);
        try {
            backend->OpenNonWinFS(arc.ArcPath);
        } catch (const sevenzip::E7zError &e) {
            notOpened << arc.ArcPath + QStringLiteral(" -- ") + e.text();
            noteNotDone(arc.ArcPath, e.text());
            continue;
        } catch (const std::exception &e) {
            notOpened << arc.ArcPath + QStringLiteral(" -- ") + QString::fromLocal8Bit(e.what());
            noteNotDone(arc.ArcPath, QString::fromLocal8Bit(e.what()));
            continue;
        }
        aSrcFullPath.clear();
        aSrcGiven = false;
        aContainerPath = arc.ArcPath;
        aNonFSRootDir.clear();
        // Ownership moves only once the archive has opened; until then NonWinFSObject keeps what
        // it held, and `backend` is null afterwards.
        NonWinFSObject = std::move(backend);
        UpdateProgress(true);
        ExecuteOperation();
        anyError = anyError || LastOperOnError;
    }
    if (!notOpened.isEmpty()) {
        FLogList << notOpened;
        dmLog = notOpened.join(QStringLiteral("\r\n"));
        dmAnyMessage = qbText(QStringLiteral("QBArcErrSomeNotOpened"));
        DisplayMessage(msgError, QString(), QString());
        anyError = true;
    }
    // Restores the result for the whole run: if the second of three archives fails and the third
    // succeeds, LastOperOnError still ends up true.
    LastOperOnError = anyError;
}

} // namespace qb
