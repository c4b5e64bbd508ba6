// SPDX-License-Identifier: GPL-3.0-or-later
// Archives inside archives and compressed tars as folders (see frmLVNonFSModel.h): the inner
// archive is copied out to a private temporary folder and browsed from there; a change made in
// it goes back into each archive that holds it, the outermost one last, in one rename.
#include "models/frmLVNonFSModel.h"

#include "common/OffGuiCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "fileops/frmFileOperationsProgress.h"
#include "models/frmLVSyncs.h"
#include "models/sevenzip.h"
#include "models/uNonWinFSWCXHelper.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/FindEntries.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <atomic>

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
    {"QBErrPrivateFolderLink", "In its place stands a link of %1 (to %2), which is not followed."},
    {"QBErrPrivateFolderOwner", "In its place stands an entry of %1, not a folder of yours."},
    {"QBArcErrChangedOnDisk",
     "The archive %s changed on disk since it was read: nothing was written into it.\r\n"
     "It is shown again as it is now; the change can be made again there."},
    {"QBArcErrNoRoomForCopy", "There is not enough free space to open %1:\r\nits copy needs %2 in %3, where "
                              "%4 are free."},
    {"QBArcErrOpenArc", "Cannot open the archive"},
    {"QBDriveNotReady", "The drive is not ready"},
    {"QBListWaitingFor", "Waiting for %s\u2026"},
};

// An archive whose folder does not answer within this time is given up on (the user is told).
constexpr int ArchiveAnswerTimeoutMs = 3000;
// How long Cancel takes to give up on a copy whose thread does not end (a mount that stopped
// answering holds it): the window is free again well within a second.
constexpr int AbandonAfterCancelMs = 400;

QString nestedText(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

void removeCopyFolder(const QString &path)
{
    if (!path.isEmpty() && path != QStringLiteral("/") && path != ExcludeTrailingPathDelimiter(GetAppTempDir()))
        removeTree(path);
}

// Where and why a private folder could not be had: the folder, and the system's reason, or the
// other user's entry that stands in its place.
QString refusalText(const PrivateFolderRefusal &refusal)
{
    QString why = fileprim::errorText(refusal.error);
    if (refusal.owner >= 0) {
        QString user = findentries::userNameOf(quint32(refusal.owner));
        if (user.isEmpty())
            user = QString::number(refusal.owner);
        why = refusal.link ? nestedText("QBErrPrivateFolderLink").arg(user, refusal.linkTarget)
                           : nestedText("QBErrPrivateFolderOwner").arg(user);
    }
    return refusal.folder.isEmpty() ? why : refusal.folder + QStringLiteral("\r\n") + why;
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

bool TNonFSFolderList::lookAtArchive(const QString &file, std::function<void()> look)
{
    bool cancelled = false;
    const QString label = nestedText("QBListWaitingFor").replace(QStringLiteral("%s"), ExtractFileDir(file));
    if (waitOffGuiCancellable<bool>(
            label, ArchiveAnswerTimeoutMs,
            [look = std::move(look)] {
                look();
                return true;
            },
            &cancelled))
        return true;
    if (!cancelled)
        AppMessageBox(nestedText("QBArcErrOpenArc") + QStringLiteral("\r\n") + file + QStringLiteral("\r\n") +
                          nestedText("QBDriveNotReady"),
                      MB_ICONERROR);
    return false;
}

std::optional<QByteArray> TNonFSFolderList::identityOf(const QString &file)
{
    auto identity = std::make_shared<QByteArray>();
    if (!lookAtArchive(file, [file, identity] { *identity = ArchiveFileIdentity(file); }))
        return std::nullopt;
    return *identity;
}

bool TNonFSFolderList::copyEntryOut(const QString &entryPath, const QString &folder)
{
    const QString holder = folderPart(entryPath);
    const QString root = holder.isEmpty() ? QString() : holder + u'/';
    if (NonWinFSHandler->NonWinFSType() != nwtARCQBX) {
        // A packer plug-in reads the archive in its own process, with its own Cancel.
        try {
            return NonWinFSHandler->GetFiles({entryPath}, NonWinFSHandler->CurrentFileDealingWith, folder,
                                             root, QStringLiteral("*.*"), {}, false, true);
        } catch (const std::exception &e) {
            AppMessageBox(QString::fromUtf8(e.what()), MB_ICONERROR);
            return false;
        }
    }
    // The archive is opened by the extraction's own thread, never here.
    std::unique_ptr<TBaseNonWinFS> reader = NonWinFSHandler->createSibling();
    reader->Password = NonWinFSHandler->Password;
    reader->ShownName = shownArchivePath();
    TTrdNonFS *thread =
        NewExtractionThread(std::move(reader), {entryPath}, NonWinFSHandler->CurrentFileDealingWith, folder,
                            root, {}, false, true);
    thread->OpenInThread = [file = CurrentNonWinFSName](TBaseNonWinFS &fs) { fs.OpenNonWinFS(file); };
    struct Outcome {
        bool ended = false;
        bool failed = false;
        bool abandoned = false;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QObject::connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, thread,
                     [outcome, folder](TThreadWithDesktopAlert *t) {
                         outcome->ended = true;
                         outcome->failed = t->endedWithError();
                         if (outcome->abandoned)
                             removeCopyFolder(folder); // what it wrote after it was given up on
                     });
    QObject::connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, &loop, &QEventLoop::quit);
    // Cancel ends the wait soon, whether the thread ends or not.
    QElapsedTimer sinceCancel;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!thread->cancelled())
            return;
        if (!sinceCancel.isValid())
            sinceCancel.start();
        else if (sinceCancel.elapsed() >= AbandonAfterCancelMs)
            loop.quit();
    });
    poll.start(50);
    thread->Resume();
    {
        TInputPause pause(
            [](const QWidget *w) { return qobject_cast<const TfrmFileOpProgr *>(w) != nullptr; });
        if (!outcome->ended)
            loop.exec();
    }
    if (outcome->ended)
        return !outcome->failed;
    outcome->abandoned = true;
    thread->progressWindow()->hide();
    return false;
}

TNonFSFolderList::TInnerOpen TNonFSFolderList::openInnerArchive(const QString &entryPath, bool transparent, bool quiet)
{
    if (!NonWinFSHandler || entryPath.isEmpty())
        return TInnerOpen::Failed;
    const QString archive = CurrentNonWinFSName;
    const QString shown = shownArchivePath() + u'/' + entryPath;
    // The archive's folder is asked first, on a worker (it may have stopped answering): the
    // file's identity, and a private folder on disk for the copy, with its free room.
    struct Look {
        QByteArray identity;
        QString folder;
        PrivateFolderRefusal refusal;
        qint64 free = -1;
        std::atomic<bool> abandoned{false};
    };
    auto look = std::make_shared<Look>();
    if (!lookAtArchive(archive, [archive, look] {
            look->identity = ArchiveFileIdentity(archive);
            look->folder = newPrivateCopyFolder(&look->refusal);
            if (look->folder.isEmpty())
                return;
            look->free = freeDiskSpace(look->folder);
            if (look->abandoned)
                removeTree(look->folder);
        })) {
        look->abandoned = true;
        return TInnerOpen::Failed;
    }
    const QString folder = look->folder;
    if (folder.isEmpty()) {
        AppMessageBox(nestedText("QBOpsMngrErrTmpFolderFailed") + QStringLiteral("\r\n") +
                          refusalText(look->refusal),
                      MB_ICONWARNING);
        return TInnerOpen::Failed;
    }
    auto *records = dynamic_cast<TArcBaseNonWinFS *>(NonWinFSHandler.get());
    const TFSItem *record = records ? records->recordOf(entryPath) : nullptr;
    const qint64 needed = record ? record->UnpackedSize() : 0;
    if (needed > 0 && look->free >= 0 && look->free < needed) {
        removeCopyFolder(folder);
        const QLocale locale;
        AppMessageBox(nestedText("QBArcErrNoRoomForCopy")
                          .arg(shown, locale.formattedDataSize(needed), ExtractFileDir(folder),
                               locale.formattedDataSize(look->free)),
                      MB_ICONERROR);
        return TInnerOpen::Failed;
    }
    const QString name = lastPart(entryPath);
    const QString copy = folder + u'/' + name;
    const auto fail = [&](const QString &why) {
        removeCopyFolder(folder);
        if (!why.isEmpty())
            AppMessageBox(why, MB_ICONERROR);
        return TInnerOpen::Failed;
    };
    // The copy is made as any extraction is (its progress shown, the entry named only when whole).
    if (!copyEntryOut(entryPath, folder) || !QFileInfo(copy).isFile())
        return fail(QString()); // the extraction told why, or the user cancelled it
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
        return fail(QString(e.text()).replace(copy, shown));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail(QString());
    }
    TOuterArchive level;
    level.ShownPath = transparent ? shownArchivePath() : shown;
    level.ArchiveName = CurrentNonWinFSName;
    level.Age = CurrentNonWinFSAge;
    level.Identity = look->identity;
    level.EntryPath = entryPath;
    level.TempFolder = folder;
    level.Transparent = transparent;
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems(); // the listing refers to the outer archive's records
    level.Handler = std::move(NonWinFSHandler);
    m_outer.push_back(std::move(level));
    NonWinFSHandler = std::move(inner);
    NonWinFSHandler->ShownName = shownArchivePath();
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
    // A re-read of a compressed file whose tar could not be copied (no room for it, say) shows it
    // as before: neither the copy nor its refusal comes again.
    const QString file = CurrentNonWinFSName + QChar(0) + QString::number(CurrentNonWinFSAge);
    if (m_rereading && file == m_tarNotCopied)
        return;
    // Quiet: a compressed file that holds no tar after all stays shown as it is.
    m_tarNotCopied = openInnerArchive(only->FullPath(), true, true) == TInnerOpen::Failed ? file : QString();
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

std::optional<bool> TNonFSFolderList::outermostArchiveChanged()
{
    if (m_outer.empty())
        return false;
    const std::optional<QByteArray> now = identityOf(m_outer.front().ArchiveName);
    if (!now)
        return std::nullopt;
    return *now != m_outer.front().Identity;
}

bool TNonFSFolderList::outerStillAsCopied()
{
    const std::optional<bool> changed = outermostArchiveChanged();
    if (!changed)
        return false;
    if (!*changed)
        return true;
    AppMessageBox(
        nestedText("QBArcErrChangedOnDisk").replace(QStringLiteral("%s"), m_outer.front().ArchiveName),
        MB_ICONWARNING);
    showChangedOuterAgain();
    return false;
}

void TNonFSFolderList::showChangedOuterAgain()
{
    if (!extractInnerArchivesAgain())
        ReReadSource(); // it cannot be read any more: it is left as any archive is
    Q_EMIT PlaceChangedByItself();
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
    ++FSourceRenewals;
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
        const QString entry = chain[i].EntryPath;
        if (!NonWinFSHandler->FileExistsInArc(entry) ||
            openInnerArchive(entry, chain[i].Transparent, true) != TInnerOpen::Opened) {
            // Gone from it: the nearest folder that held it.
            QString holder = folderPart(entry);
            while (!holder.isEmpty() && !NonWinFSHandler->FolderExistsInArc(holder))
                holder = folderPart(holder);
            SetPath(NonWinFSHandler->AddRootDelimiter(holder), true);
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
    // The archive is named as the pane shows it.
    QString message = nestedText("QBErrNonFSReadOnly") + QStringLiteral("\r\n") + shownArchivePath();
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

TNonFSFolderList::TWriteBack TNonFSFolderList::writeBackInnerArchives()
{
    for (size_t i = m_outer.size(); i-- > 0;) {
        TOuterArchive &level = m_outer[i];
        const QString inner = i + 1 < m_outer.size() ? m_outer[i + 1].ArchiveName : CurrentNonWinFSName;
        // The outermost archive takes the change only while it is the file the copies came from
        // (asked here, and again by the change itself when its turn comes).
        const bool outermost = i == 0;
        if (outermost) {
            const std::optional<bool> changed = outermostArchiveChanged();
            if (!changed)
                return TWriteBack::NoAnswer;
            if (*changed) {
                AppMessageBox(
                    nestedText("QBArcErrChangedOnDisk").replace(QStringLiteral("%s"), level.ArchiveName),
                    MB_ICONWARNING);
                return TWriteBack::OuterChanged;
            }
        }
        bool replaced = false;
        try {
            replaced = level.Handler->ReplaceEntry(inner, folderPart(level.EntryPath),
                                                   outermost ? level.Identity : QByteArray());
        } catch (const sevenzip::E7zError &e) {
            // The outer archive could not even be read again (gone, or no archive any more).
            AppMessageBox(e.text(), MB_ICONERROR);
        } catch (const std::exception &e) {
            AppMessageBox(QString::fromUtf8(e.what()), MB_ICONERROR);
        }
        if (!replaced) {
            // Refused as it changed meanwhile (the change said so): shown again as it is now.
            if (outermost && outermostArchiveChanged() == std::optional<bool>(true))
                return TWriteBack::OuterChanged;
            return TWriteBack::Failed;
        }
        // The outer archive lists what it holds now, for when the pane goes back to it.
        if (!reopenHandler(*level.Handler, level.ArchiveName))
            return TWriteBack::Failed;
        level.Age = QFileInfo(level.ArchiveName).lastModified().toMSecsSinceEpoch();
        // What the next change must find: the file as it was just read again.
        if (outermost) {
            QByteArray identity = level.Handler->OpenedIdentity();
            if (identity.isEmpty())
                identity = identityOf(level.ArchiveName).value_or(QByteArray());
            level.Identity = identity;
        }
    }
    return TWriteBack::Written;
}

bool TNonFSFolderList::afterInnerChange(bool changed)
{
    if (m_outer.empty() || !changed)
        return changed;
    switch (writeBackInnerArchives()) {
    case TWriteBack::Written:
        return true;
    case TWriteBack::OuterChanged:
        showChangedOuterAgain();
        return false;
    case TWriteBack::NoAnswer:
        // The copies are ahead of an archive that cannot be read now: its last listing is shown.
        while (leaveInnerArchive()) {
        }
        Q_EMIT PlaceChangedByItself();
        return false;
    case TWriteBack::Failed:
        break;
    }
    // The copies are ahead of what the outermost archive holds: it is shown as it is.
    while (leaveInnerArchive()) {
    }
    ReReadSource();
    Q_EMIT PlaceChangedByItself();
    return false;
}

} // namespace qb
