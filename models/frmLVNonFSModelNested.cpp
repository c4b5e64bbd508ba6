// Archives inside archives and compressed tars as folders (see frmLVNonFSModel.h): the inner
// archive is copied out to a private temporary folder and browsed from there; a change made in
// it goes back into each archive that holds it, the outermost one last, in one rename.
#include "models/frmLVNonFSModel.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "models/frmLVSyncs.h"
#include "models/sevenzip.h"
#include "models/uNonWinFSWCXHelper.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace qb
{

namespace
{

const CatalogueTexts frmLVNonFSModelNestedTexts{
    {"QBArcUnkFormatTitle", "Unsupported archive type"},
    {"QBArcUnkFormatCaption", "The file is not a known archive format"},
    {"QBErrNonFSReadOnly", "The target is supported for read only, not write."},
    {"QBArcErrOuterReadOnly", "It lies inside %s, which can only be read."},
    {"QBOpsMngrErrTmpFolderFailed", "The creation of the temporary folder has failed."},
};

QString nestedText(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

void removeCopyFolder(const QString &path)
{
    if (!path.isEmpty() && path != QStringLiteral("/") && path != ExcludeTrailingPathDelimiter(GetAppTempDir()))
        QDir(path).removeRecursively();
}

QString lastPart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The extensions of the single-stream compressors, which 7-Zip opens whatever the registry says.
bool compressedStreamExtension(const QString &ext)
{
    static const QStringList streams{QStringLiteral("gz"),  QStringLiteral("tgz"),  QStringLiteral("bz2"),
                                     QStringLiteral("tbz"), QStringLiteral("tbz2"), QStringLiteral("xz"),
                                     QStringLiteral("txz"), QStringLiteral("zst"),  QStringLiteral("tzst"),
                                     QStringLiteral("lzma"), QStringLiteral("tlz"), QStringLiteral("z"),
                                     QStringLiteral("taz")};
    return streams.contains(ext);
}

} // namespace

QString TNonFSFolderList::shownArchivePath() const
{
    if (m_outer.empty())
        return ExcludeTrailingPathDelimiter(CurrentNonWinFSName.isEmpty() ? LastNonWinFSTested : CurrentNonWinFSName);
    return m_outer.back().ShownPath;
}

QString TNonFSFolderList::outermostArchive() const
{
    return m_outer.empty() ? CurrentNonWinFSName : m_outer.front().ArchiveName;
}

QString TNonFSFolderList::handlerPathOf(const QString &shownPath) const
{
    const QString shown = shownArchivePath();
    if (m_outer.empty() || !(shownPath == shown || shownPath.startsWith(shown + u'/')))
        return shownPath;
    return ExcludeTrailingPathDelimiter(CurrentNonWinFSName) + shownPath.mid(shown.size());
}

bool TNonFSFolderList::looksLikeArchive(const QString &name)
{
    const QString ext = ExtractFileExt(name).mid(1).toLower();
    return !ext.isEmpty() && (compressedStreamExtension(ext) || DoYouHandleThisNonFSW(name, false) != nullptr);
}

TNonFSFolderList::TInnerOpen TNonFSFolderList::openInnerArchive(const QString &entryPath, bool transparent, bool quiet)
{
    if (!NonWinFSHandler || entryPath.isEmpty())
        return TInnerOpen::Failed;
    const QString folder = ExcludeTrailingPathDelimiter(CreateUniqueTempSubDir());
    if (folder.isEmpty() || folder == ExcludeTrailingPathDelimiter(GetAppTempDir())) {
        AppMessageBox(nestedText("QBOpsMngrErrTmpFolderFailed"), MB_ICONWARNING);
        return TInnerOpen::Failed;
    }
    const QString name = lastPart(entryPath);
    const QString copy = folder + u'/' + name;
    // The copy is made as any extraction is (its progress shown, the entry named only when whole).
    const auto fail = [&](const QString &why) {
        removeCopyFolder(folder);
        if (!why.isEmpty())
            AppMessageBox(why, MB_ICONERROR);
        return TInnerOpen::Failed;
    };
    const QString holder = folderPart(entryPath);
    bool extracted = false;
    try {
        extracted = NonWinFSHandler->GetFiles({entryPath}, NonWinFSHandler->CurrentFileDealingWith, folder,
                                              holder.isEmpty() ? QString() : holder + u'/', QStringLiteral("*.*"),
                                              {}, false, true) &&
                    QFileInfo(copy).isFile();
    } catch (const sevenzip::E7zError &e) {
        return fail(e.text()); // the outer archive could not be read again
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!extracted)
        return fail(QString()); // the extraction told why
    std::unique_ptr<TBaseNonWinFS> inner = DoYouHandleThisNonFSW(copy, true);
    if (!inner) {
        removeCopyFolder(folder);
        if (!quiet)
            TaskMessageDlg(nestedText("QBArcUnkFormatCaption"), nestedText("QBArcUnkFormatTitle"),
                           TCommonButtons{cbOK}, ticError);
        return TInnerOpen::NotAnArchive;
    }
    try {
        inner->OpenNonWinFS(copy);
        inner->CloseNonWinFS();
    } catch (const wcxhelper::EPluginFailed &e) {
        return fail(e.text());
    } catch (const sevenzip::E7zError &e) {
        // The archive's own path, not its copy's, names it to the user.
        return fail(QString(e.text()).replace(copy, shownArchivePath() + u'/' + entryPath));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail(QString());
    }
    TOuterArchive level;
    level.ShownPath = transparent ? shownArchivePath() : shownArchivePath() + u'/' + entryPath;
    level.ArchiveName = CurrentNonWinFSName;
    level.Age = CurrentNonWinFSAge;
    level.EntryPath = entryPath;
    level.TempFolder = folder;
    level.Transparent = transparent;
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems(); // the listing refers to the outer archive's records
    level.Handler = std::move(NonWinFSHandler);
    m_outer.push_back(std::move(level));
    NonWinFSHandler = std::move(inner);
    CurrentNonWinFSName = copy;
    CurrentNonWinFSAge = QFileInfo(copy).lastModified().toMSecsSinceEpoch();
    NonWinFSHandler->SetPath(QString());
    SetupColumns();
    SetPath(NonWinFSHandler->AddRootDelimiter(QString()), true);
    // Named at its root as an archive on disk is: its path alone.
    Address = Path = shownArchivePath();
    DisplayName = lastPart(Path);
    tellOpenWarning(copy);
    if (!transparent)
        openCompressedTar();
    return TInnerOpen::Opened;
}

QString TNonFSFolderList::archiveEntryOnPath(const QString &path, QString &rest)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    const QString whole = parts.join(u'/');
    if (whole.isEmpty() || !NonWinFSHandler || NonWinFSHandler->NonWinFSType() == nwtFTP ||
        NonWinFSHandler->FolderExistsInArc(whole))
        return {};
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix = i ? prefix + u'/' + parts[i] : parts[i];
        if (NonWinFSHandler->FileExistsInArc(prefix)) {
            if (!looksLikeArchive(parts[i]))
                return {};
            rest = parts.mid(i + 1).join(u'/');
            return prefix;
        }
    }
    return {};
}

void TNonFSFolderList::openCompressedTar()
{
    if (!NonWinFSHandler || !NonWinFSHandler->IsSingleStream() || !NonWinFSHandler->Path().isEmpty() ||
        NonWinFSHandler->ItemCount() != 1)
        return;
    const PArcQBItem only = NonWinFSHandler->GetPArcQBItem(0);
    if (!only || only->IsFolder || !only->DisplayName.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive))
        return;
    // Quiet: a compressed file that holds no tar after all stays shown as it is.
    openInnerArchive(only->FullPath, true, true);
}

bool TNonFSFolderList::leaveInnerArchive()
{
    if (m_outer.empty())
        return false;
    TOuterArchive level = std::move(m_outer.back());
    m_outer.pop_back();
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems();
    NonWinFSHandler = std::move(level.Handler);
    CurrentNonWinFSName = level.ArchiveName;
    CurrentNonWinFSAge = level.Age;
    removeCopyFolder(level.TempFolder);
    SetupColumns();
    if (level.Transparent)
        return true; // the caller goes on out of the compressed file
    // Beside the inner archive, wherever the outer one was shown from (a typed path opens it from its root).
    SetPath(NonWinFSHandler->AddRootDelimiter(folderPart(level.EntryPath)), true);
    SetFocusedByCaption(lastPart(level.EntryPath));
    return true;
}

// The archive on disk is not what its inner archives were copied out of any more (another
// program changed it): their copies are out of date.
bool TNonFSFolderList::outermostArchiveChanged() const
{
    return !m_outer.empty()
           && QFileInfo(m_outer.front().ArchiveName).lastModified().toMSecsSinceEpoch() != m_outer.front().Age;
}

// Copies the inner archives out of the changed outer archive again and shows the same place
// in them, or, where an inner archive is gone from it, the folder that held it. False when the
// outer archive itself cannot be read any more (the pane leaves it as for any archive).
bool TNonFSFolderList::extractInnerArchivesAgain()
{
    struct Step {
        QString EntryPath;
        bool Transparent;
    };
    std::vector<Step> chain;
    for (const TOuterArchive &level : m_outer)
        chain.push_back({level.EntryPath, level.Transparent});
    const QString folder = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
    const PFSItem was = focusedRecord();
    const QString wasName = was && !was->IsUpDir ? was->DisplayName : QString();
    while (leaveInnerArchive()) {
    }
    // The listing refers to the outer archive's records, which its reading again replaces.
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems();
    if (!QFileInfo(CurrentNonWinFSName).isFile() || !reopenHandler(*NonWinFSHandler, CurrentNonWinFSName))
        return false;
    CurrentNonWinFSAge = QFileInfo(CurrentNonWinFSName).lastModified().toMSecsSinceEpoch();
    for (size_t i = 0; i < chain.size(); ++i) {
        if (m_outer.size() > i)
            continue; // a compressed tar opened with the file that holds it
        if (openInnerArchive(chain[i].EntryPath, chain[i].Transparent, true) != TInnerOpen::Opened) {
            SetPath(NonWinFSHandler->AddRootDelimiter(folderPart(chain[i].EntryPath)), true);
            return true;
        }
    }
    if (!folder.isEmpty() && NonWinFSHandler->FolderExistsInArc(folder))
        SetPath(NonWinFSHandler->AddRootDelimiter(folder), true);
    if (!wasName.isEmpty())
        SetFocusedByCaption(wasName);
    return true;
}

void TNonFSFolderList::dropInnerArchives()
{
    for (const TOuterArchive &level : m_outer)
        removeCopyFolder(level.TempFolder);
    m_outer.clear();
}

int TNonFSFolderList::readOnlyOuterArchive() const
{
    for (size_t i = 0; i < m_outer.size(); ++i) {
        const TBaseNonWinFS &h = *m_outer[i].Handler;
        if (!const_cast<TBaseNonWinFS &>(h).CompareCapsToNonFSCaps(h.NonFSCaps(), nwcCanModify))
            return int(i);
    }
    return -1;
}

void TNonFSFolderList::refuseReadOnly()
{
    QString message = nestedText("QBErrNonFSReadOnly");
    const int at = NonWinFSHandler && NonWinFSHandler->CompareCapsToNonFSCaps(NonWinFSHandler->NonFSCaps(),
                                                                              nwcCanModify)
                       ? readOnlyOuterArchive()
                       : -1;
    if (at >= 0) {
        const QString outer = at == 0 ? m_outer.front().ArchiveName : m_outer[size_t(at) - 1].ShownPath;
        message += QStringLiteral("\r\n") + nestedText("QBArcErrOuterReadOnly").replace(QStringLiteral("%s"), outer);
    }
    AppMessageBox(message, MB_ICONERROR);
}

bool TNonFSFolderList::reopenHandler(TBaseNonWinFS &handler, const QString &file)
{
    const QString folder = handler.Path();
    try {
        handler.CloseNonWinFS();
        handler.OpenNonWinFS(file);
        handler.CloseNonWinFS();
    } catch (...) {
        return false;
    }
    try {
        handler.SetPath(folder);
    } catch (...) {
        handler.SetPath(QString()); // the folder went with the change: its root
    }
    return true;
}

bool TNonFSFolderList::writeBackInnerArchives()
{
    for (size_t i = m_outer.size(); i-- > 0;) {
        TOuterArchive &level = m_outer[i];
        const QString inner = i + 1 < m_outer.size() ? m_outer[i + 1].ArchiveName : CurrentNonWinFSName;
        bool replaced = false;
        try {
            replaced = level.Handler->ReplaceEntry(inner, folderPart(level.EntryPath));
        } catch (const sevenzip::E7zError &e) {
            // The outer archive could not even be read again (gone, or no archive any more).
            AppMessageBox(e.text(), MB_ICONERROR);
        } catch (const std::exception &e) {
            AppMessageBox(QString::fromUtf8(e.what()), MB_ICONERROR);
        }
        if (!replaced)
            return false;
        // The outer archive lists what it holds now, for when the pane goes back to it.
        if (!reopenHandler(*level.Handler, level.ArchiveName))
            return false;
        level.Age = QFileInfo(level.ArchiveName).lastModified().toMSecsSinceEpoch();
    }
    return true;
}

bool TNonFSFolderList::afterInnerChange(bool changed)
{
    if (m_outer.empty() || !changed)
        return changed;
    if (writeBackInnerArchives())
        return true;
    // The copies are ahead of what the outermost archive holds: it is shown as it is.
    while (leaveInnerArchive()) {
    }
    ReReadSource();
    return false;
}

} // namespace qb
