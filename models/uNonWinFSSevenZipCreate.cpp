// SPDX-License-Identifier: GPL-3.0-or-later
// The 7-Zip archive back-end: creation of new archives (single files, volumes, self-extracting
// archives) and the properties text (see uNonWinFS.h).
#include "models/uNonWinFS.h"

#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FindEntries.h"
#include "platform/TextCatalogue.h"

#include <QLocale>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace qb
{

using namespace sevenzip;

namespace
{

// The console self-extracting module of the engine's package: an archive appended to it
// extracts itself.
const char *const SfxModulePath = "/usr/lib/p7zip/7zCon.sfx";

// Puts arg in place of the first "%s" of the catalogue text for key. A text without "%s" comes
// back unchanged and arg is dropped, so the message then lacks its path or number.
QString createWithArg(const QString &key, const QString &arg)
{
    QString t = qbText(key);
    const qsizetype at = t.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        t.replace(at, 2, arg);
    return t;
}

// Gives an errno the shape of a Windows HRESULT for SystemMessage: 0x80070000 with the errno in
// the low 16 bits. ENOENT, which is 2, becomes 0x80070002. OpenSourceStream builds its failure
// code in the same way.
QString createErrnoMessage(int err)
{
    return SystemMessage(std::int32_t(0x80070000u | quint32(err & 0xFFFF)));
}

// A stream that keeps `offset` bytes in front of what the engine writes (a module before a
// self-extracting archive).
class TOffsetStream : public TStream
{
public:
    TOffsetStream(std::shared_ptr<TStream> inner, qint64 offset) : m_inner(std::move(inner)), m_offset(offset)
    {
    }
    qint64 Read(void *data, qint64 size) override { return m_inner->Read(data, size); }
    qint64 Write(const void *data, qint64 size) override { return m_inner->Write(data, size); }
    // Moves between the engine's positions, where 0 is the start of the archive, and those of the
    // inner stream, where the module comes first. With a module of 200000 bytes, Seek(0, 0) moves
    // the inner stream to 200000 and returns 0.
    qint64 Seek(qint64 offset, int origin) override
    {
        // Only a position counted from the start needs the shift. One relative to the current
        // position or to the end means the same in both streams.
        const qint64 r = origin == 0 ? m_inner->Seek(offset + m_offset, 0) : m_inner->Seek(offset, origin);
        // A negative result is an error and must pass unshifted; any other is turned back into the
        // engine's count.
        return r < 0 ? r : r - m_offset;
    }
    // Size and SetSize leave the module out of what the engine sees, so cutting the archive to 0
    // still keeps the module's bytes.
    qint64 Size() override { return m_inner->Size() - m_offset; }
    bool SetSize(qint64 size) override { return m_inner->SetSize(size + m_offset); }
    int lastError() const override { return m_inner->lastError(); }

private:
    std::shared_ptr<TStream> m_inner;
    qint64 m_offset;
};

// An archive written as numbered volumes name.001, name.002, ...: each volume a part file, named
// when the whole archive is complete. The last size repeats for the volumes beyond the list.
class TVolumeStream : public TStream
{
public:
    TVolumeStream(contained::ContainedFolder *folder, QString baseName, QList<quint64> sizes)
        : m_folder(folder), m_base(std::move(baseName)), m_sizes(std::move(sizes))
    {
    }
    qint64 Read(void *, qint64) override { return -1; }
    // Spreads one block over as many volumes as it needs. With volumes of 100 bytes, 250 bytes
    // written at position 0 put 100 in .001, 100 in .002 and 50 in .003. A failure after some
    // bytes returns the shorter count, a failure before any returns -1; m_error holds the errno in
    // both cases.
    qint64 Write(const void *data, qint64 size) override
    {
        const char *p = static_cast<const char *>(data);
        qint64 done = 0;
        while (done < size) {
            qint64 offset = 0;
            const int k = volumeAt(m_position, offset);
            contained::PartFile *part = volume(k);
            if (!part)
                return done ? done : -1;
            const qint64 room = volumeSize(k) - offset;
            const qint64 n = qMin(room, size - done);
            // The part is positioned for every piece, because a Seek may have led back into an
            // earlier volume since the last write.
            part->seek(offset);
            m_error = part->write(p + done, n);
            if (m_error)
                return done ? done : -1;
            done += n;
            m_position += n;
            // Going back to overwrite earlier bytes must not shrink the archive, so the end only
            // ever grows.
            m_end = qMax(m_end, m_position);
        }
        return done;
    }
    // Moves the position alone and touches no volume, so a position beyond the end is accepted;
    // the volumes up to it are created by the next Write. A result before the start is refused and
    // leaves the position as it was.
    qint64 Seek(qint64 offset, int origin) override
    {
        const qint64 base = origin == 0 ? 0 : origin == 1 ? m_position : m_end;
        if (base + offset < 0)
            return -1;
        m_position = base + offset;
        return m_position;
    }
    qint64 Size() override { return m_end; }
    // Reports success without changing anything: the length of the volumes comes from what is
    // written.
    bool SetSize(qint64) override { return true; }
    int lastError() const override { return m_error; }

    // Names every volume; 0 or errno (the volumes not yet named are removed).
    int commit(bool replace)
    {
        for (auto &part : m_parts) {
            // Volumes are named in order from .001. The first failure ends the loop, so the
            // volumes before it already bear their names.
            const int err = part->commit(replace, 0644, contained::NoTime);
            if (err)
                return err;
        }
        return 0;
    }
    QStringList names() const
    {
        QStringList out;
        for (int k = 0; k < int(m_parts.size()); ++k)
            out << volumeName(k);
        return out;
    }

private:
    // The size of volume k, counted from 0. For the list 100, 50 volume 0 holds 100 bytes and
    // every later one 50. An empty list or a size of 0 means a volume without a limit.
    qint64 volumeSize(int k) const
    {
        const quint64 s = m_sizes.isEmpty() ? 0 : m_sizes.value(k, m_sizes.last());
        return s ? qint64(s) : std::numeric_limits<qint64>::max();
    }
    // Finds the volume a position falls in by taking off the size of each volume before it. With
    // sizes 100, 50 position 170 leaves 70, then 20, so it is byte 20 of volume 2. Position 100 is
    // byte 0 of volume 1, not the end of volume 0. As volumeSize turns 0 into a huge size, a 0 in
    // the list cannot keep the loop running.
    int volumeAt(qint64 position, qint64 &offset) const
    {
        int k = 0;
        while (position >= volumeSize(k)) {
            position -= volumeSize(k);
            ++k;
        }
        offset = position;
        return k;
    }
    // Volume 0 is name.001. Three digits are the least width, not the most: volume 999 is
    // name.1000.
    QString volumeName(int k) const
    {
        return m_base + QStringLiteral(".%1").arg(k + 1, 3, 10, QLatin1Char('0'));
    }
    // Returns the part of volume k, first creating every volume up to it. None may be left out,
    // since the index in m_parts is also the number in the name. On failure it keeps the errno for
    // lastError() and returns null.
    contained::PartFile *volume(int k)
    {
        while (int(m_parts.size()) <= k) {
            int err = 0;
            auto part = m_folder->createPart(volumeName(int(m_parts.size())), err);
            if (!part) {
                m_error = err;
                return nullptr;
            }
            m_parts.push_back(std::move(part));
        }
        return m_parts[size_t(k)].get();
    }

    // Not owned: this is the folder held by m_newFolder, and it must outlive the stream, because
    // volumes are created in it while the engine writes.
    contained::ContainedFolder *m_folder;
    QString m_base;
    QList<quint64> m_sizes;
    std::vector<std::unique_ptr<contained::PartFile>> m_parts;
    qint64 m_position = 0;
    // One past the furthest byte written, over all volumes; it answers Size() and seeks from the
    // end.
    qint64 m_end = 0;
    int m_error = 0;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Creation.

std::shared_ptr<TStream> TArcSevenZipNonWinFS::CreateDestinationStream(TTrdNonFS *thread, const QString &name)
{
    // What an earlier archive left is dropped before m_newFolder is replaced below, as a volume
    // stream keeps a plain pointer to that folder.
    m_newArchive.reset();
    m_newVolumes.reset();
    QString target = name;
    const qsizetype slash = target.lastIndexOf(u'/');
    // For "/x.7z" the slash is at 0 and the part before it would be empty, so the root is named
    // outright.
    const QString folderPath = slash <= 0 ? QStringLiteral("/") : target.left(slash);
    if (fileprim::makeFolders(folderPath) == fileprim::MakeFolderResult::Failed)
        throw E7zError(createWithArg(QStringLiteral("QBOpsTrdErrCreateDir"), folderPath));
    m_newFolder = std::make_unique<contained::ContainedFolder>();
    if (const int err = m_newFolder->open(folderPath))
        throw E7zError(createErrnoMessage(err) + QStringLiteral("\r\n") + folderPath);
    QString fileName = target.mid(slash + 1);
    const TCompressionInfo &ci = thread->FCompressionInfos;
    const bool volumes = ci.optSplitVolumes && !ci.optVolumesSizes.isEmpty();
    // For volumes only the first one is looked up. The answer is kept in m_newArchiveReplaces and
    // applied to all of them when they are named.
    const QString firstName = volumes ? fileName + QStringLiteral(".001") : fileName;
    m_newArchiveReplaces = false;
    if (m_newFolder->state(firstName) != contained::EntryState::None) {
        // In silent mode DoOverwrite has the answer already: true replaces the archive, false
        // gives no stream. Otherwise the user is asked.
        if (thread->ActOnExistingDestination == nonwinfs::aqSilent) {
            if (!thread->DoOverwrite)
                return nullptr;
            m_newArchiveReplaces = true;
        } else {
            switch (
                thread->DisplayMessage(msgExistingDestination, folderPath + u'/' + firstName, folderPath)) {
            case dmmrYes:
                m_newArchiveReplaces = true;
                break;
            // The two "to all" answers also switch the thread to silent mode, so the next archives
            // of the same run (one per item) follow this answer without a question.
            case dmmrYesToAll:
                m_newArchiveReplaces = thread->DoOverwrite = true;
                thread->ActOnExistingDestination = nonwinfs::aqSilent;
                break;
            case dmmrNoToAll:
                thread->DoOverwrite = false;
                thread->ActOnExistingDestination = nonwinfs::aqSilent;
                return nullptr;
            case dmmrRename: {
                const QString chosen = thread->dmRenameTarget;
                if (chosen.isEmpty())
                    return nullptr;
                // The chosen name is handled as a full path and goes through everything again, so
                // if it exists too, the user is asked about that one.
                return CreateDestinationStream(thread, chosen);
            }
            case dmmrCancel:
                thread->TerminateThread();
                return nullptr;
            default:
                return nullptr;
            }
        }
    }
    // Set here as well as in writeNewArchive, because the name may have changed through a rename
    // or the added ".001".
    thread->CurFilenameTo = folderPath + u'/' + firstName;
    if (volumes) {
        m_newVolumes = std::make_shared<TVolumeStream>(m_newFolder.get(), fileName, ci.optVolumesSizes);
        return m_newVolumes;
    }
    int err = 0;
    std::unique_ptr<contained::PartFile> part = m_newFolder->createPart(fileName, err);
    if (!part)
        throw E7zError(createErrnoMessage(err) + QStringLiteral("\r\n") + target);
    // Shared between the stream the engine writes to and this object, so that writeNewArchive can
    // still commit the part after the engine has let go of its stream.
    m_newArchive = std::move(part);
    auto stream = std::make_shared<TPartFileStream>(m_newArchive);
    // Volumes have returned above, so a self-extracting archive is always a single 7z file. The
    // module is copied first, and the archive follows it directly.
    if (ci.CreateSFX && ci.ArcFormat == at7z) {
        const int module = ::open(SfxModulePath, O_RDONLY | O_CLOEXEC);
        if (module < 0)
            throw E7zError(
                createWithArg(QStringLiteral("QBArcErrNoSfxModule"), QString::fromLatin1(SfxModulePath)));
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        qint64 copied = 0;
        for (;;) {
            const ssize_t n = ::read(module, buffer.data(), size_t(buffer.size()));
            if (n <= 0)
                break;
            if (stream->Write(buffer.constData(), n) != n) {
                ::close(module);
                throw E7zError(createErrnoMessage(stream->lastError()) + QStringLiteral("\r\n") + target);
            }
            copied += n;
        }
        ::close(module);
        // The stream now stands just behind the module. The wrapper makes that place position 0,
        // so the engine's own offsets count from the start of the archive.
        return std::make_shared<TOffsetStream>(stream, copied);
    }
    return stream;
}

// Called by the engine for each source it wants to read. It is also where a pause or a cancel
// takes hold between files, and where the progress fields move on to the next file.
abi::HRESULT TArcSevenZipNonWinFS::OpenSourceStream(TTrdNonFS *thread, const QString &name,
                                                    ComPtr<abi::ISequentialInStream> &in)
{
    thread->control()->waitWhilePaused();
    if (thread->cancelled())
        return abi::E_ABORT;
    findentries::FoundEntry e;
    // The source may have gone since the batch was made: the user is told, and S_FALSE gives the
    // engine no stream.
    if (!findentries::entryOf(name, e)) {
        thread->dmAnyMessage = qbText(QStringLiteral("QBErrFileNotFound")) + QStringLiteral("\r\n") + name;
        thread->DisplayMessage(msgError, name, QString());
        return abi::S_FALSE;
    }
    // A folder has no data to read.
    if (e.isFolder())
        return abi::S_FALSE;
    qint64 size = 0;
    in = OpenSourceFile(name, {}, &size);
    // errno is read right after the failed open, before another call can change it.
    if (!in)
        return abi::HRESULT(std::int32_t(0x80070000u | quint32(errno)));
    thread->CurFileVolToHandle = size;
    thread->CurFilenameFrom = name;
    thread->CurFileVolDone = 0;
    // Counted when the file is opened, not when it is packed; writeNewArchive sets the count back
    // to 0 if the archive does not come about.
    thread->NbFilesDone += 1;
    return abi::S_OK;
}

// Ties a new output archive to this object: format, progress, target and sources. ClassID is read
// here, so SetFormatClassID must have run before. The callbacks hold this and thread, so the
// archive must not outlive either; DoCompressFiles drops it on success and on failure.
void TArcSevenZipNonWinFS::setUpOutArchive(TTrdNonFS *thread, I7zOutArchive &out)
{
    out.archive().setForcedClassID(ClassID);
    out.SetProgressCallback(
        [this, thread](bool total, qint64 value) { return ReportArchiveProgress(thread, total, value); });
    out.SetGetDestStreamCallBack(
        [this, thread](const QString &name, bool) { return CreateDestinationStream(thread, name); });
    out.SetGetSrcStreamCallBack([this, thread](const QString &name, ComPtr<abi::ISequentialInStream> &in) {
        return OpenSourceStream(thread, name, in);
    });
}

// Adds one item, a folder with everything below it, under its own last name: "/home/a/docs" goes
// in as "docs". A null list means the archive's own batch, which is what DoCompressFiles uses.
void TArcSevenZipNonWinFS::addSourceItems(I7zOutArchive &out, const QString &item, TBatchList *list)
{
    // Without this "/home/a/docs/" would give an empty name, since nothing follows its last slash.
    // The root itself keeps its slash.
    const QString clean = item.endsWith(u'/') && item.size() > 1 ? item.chopped(1) : item;
    const QString name = clean.mid(clean.lastIndexOf(u'/') + 1);
    findentries::FoundEntry e;
    // An item that cannot be found counts as a file here.
    const bool folder = findentries::entryOf(clean, e) && e.isFolder();
    if (list) {
        if (folder)
            out.AddFilesToCustomBatchList(clean, name, QStringLiteral("*.*"), true, *list);
        else
            out.AddFileToCustomBatchList(clean, name, *list);
    } else if (folder) {
        out.AddFiles(clean, name, QStringLiteral("*.*"), true);
    } else {
        out.AddFile(clean, name);
    }
}

// Writes the batch gathered in OutArchive to one archive. SaveToFile calls back into
// CreateDestinationStream, which leaves the unnamed result in m_newArchive or m_newVolumes; only
// when everything went well is it committed under its name. Every failure leaves as an E7zError
// with both members reset.
void TArcSevenZipNonWinFS::writeNewArchive(TTrdNonFS *thread, const QString &name)
{
    thread->NbFilesToHandle = filesOfBatch(OutArchive->batch());
    thread->NbFilesDone = 0;
    thread->VolTotalToDo = OutArchive->BatchVolume();
    thread->VolTotalFromItems = thread->VolTotalToDo > 0;
    thread->VolTotalDone = 0;
    thread->CurFilenameTo = name;
    FLastFilePosTaken = 0;
    // Cleared first, so that a text found after the run can only come from this archive.
    FLastErrorMsg.clear();
    // The items the engine took in count while it works; none is done unless the archive is made.
    auto noneDone = qScopeGuard([thread] { thread->NbFilesDone = 0; });
    try {
        OutArchive->SaveToFile(name);
    } catch (const E7zError &e) {
        m_newArchive.reset();
        m_newVolumes.reset();
        // A cancel is reported as such, whatever error the engine made of it. Otherwise a message
        // noted during the work goes before the engine's own text.
        if (thread->cancelled())
            throw E7zError(ArcErrorText(21));
        throw E7zError(FLastErrorMsg.isEmpty() ? e.text() : FLastErrorMsg);
    }
    // SaveToFile may return normally although an error was noted or the user cancelled. This must
    // be checked before the commit, or an incomplete archive would get the final name.
    if (thread->LastOperOnError || thread->cancelled()) {
        m_newArchive.reset();
        m_newVolumes.reset();
        throw E7zError(thread->cancelled() && FLastErrorMsg.isEmpty() ? ArcErrorText(21) : FLastErrorMsg);
    }
    // The same condition as in CreateDestinationStream: a file that starts with the module needs
    // the right to be executed, so it gets 0755 instead of 0644.
    const bool sfx = thread->FCompressionInfos.CreateSFX && thread->FCompressionInfos.ArcFormat == at7z;
    int err = 0;
    // The cast holds because CreateDestinationStream puts nothing but a TVolumeStream in
    // m_newVolumes. When neither member is set there is nothing to name and err stays 0.
    if (m_newVolumes)
        err = static_cast<TVolumeStream *>(m_newVolumes.get())->commit(m_newArchiveReplaces);
    else if (m_newArchive)
        err = m_newArchive->commit(m_newArchiveReplaces, sfx ? 0755 : 0644, contained::NoTime);
    m_newArchive.reset();
    m_newVolumes.reset();
    if (err)
        throw E7zError(createErrnoMessage(err) + QStringLiteral("\r\n") + name);
    // Done, now that the archive has its name.
    noneDone.dismiss();
    thread->NbFilesDone = thread->NbFilesToHandle;
    thread->VolTotalDone = thread->VolTotalToDo;
}

// Takes all it needs from FCompressionInfos; the other parameters are not used. With
// ArcPrecedeByTar it works in two passes: the items go into one tar each, or one for all, and
// these tars then take the items' place as the sources of the final archives. Without it only the
// second pass runs.
void TArcSevenZipNonWinFS::DoCompressFiles(TTrdNonFS *Thread, const QStringList *, const QString &,
                                           const QString &)
{
    TCompressionInfo &ci = Thread->FCompressionInfos;
    // A copy, because the tar pass replaces its entries by tar paths while OriginalItems must go
    // on giving the names of the final archives.
    QStringList items = ci.OriginalItems;
    QStringList temporaryTars;
    auto removeTemporaries = [&temporaryTars] {
        for (const QString &t : std::as_const(temporaryTars))
            ::unlink(fileNameToBytes(t).constData());
    };
    // The name of the tar for an item: the archive's name with its extension replaced, so
    // "/d/docs.7z" gives "/d/docs.tar". A dot in a folder's name does not count: "/d.x/docs" gives
    // "/d.x/docs.tar".
    auto tarNameOf = [&](const QString &item) {
        QString n = ApplyRenameMask(item, ci.DestMask);
        const qsizetype dot = n.lastIndexOf(u'.');
        if (dot > n.lastIndexOf(u'/'))
            n.truncate(dot);
        return n + QStringLiteral(".tar");
    };
    // The starting answer for existing archives: replace them when no question may be asked. A "to
    // all" answer can change it during the run.
    Thread->DoOverwrite = Thread->ActOnExistingDestination == nonwinfs::aqSilent;
    try {
        if (ci.ArcPrecedeByTar) {
            SetFormatClassID(atTar);
            OutArchive = CreateOutArchive(Plugin);
            setUpOutArchive(Thread, *OutArchive);
            for (int i = 0; i < items.size(); ++i) {
                addSourceItems(*OutArchive, items[i], nullptr);
                if (ci.OneArcByItem) {
                    const QString tar = tarNameOf(items[i]);
                    temporaryTars << tar;
                    writeNewArchive(Thread, tar);
                    items[i] = tar;
                    // Emptied for the next round, or each tar would also hold the items of those
                    // before it.
                    OutArchive->ClearBatch();
                }
            }
            // One tar for all items, named after the first. From here on it is the only source.
            if (!ci.OneArcByItem && !items.isEmpty()) {
                const QString tar = tarNameOf(items.first());
                temporaryTars << tar;
                writeNewArchive(Thread, tar);
                items = QStringList{tar};
            }
            OutArchive.reset();
        }
        // The format comes before the archive is created and set up, since setUpOutArchive hands
        // on the ClassID it selects.
        SetFormatClassID(ci.ArcFormat);
        OutArchive = CreateOutArchive(Plugin);
        setUpOutArchive(Thread, *OutArchive);
        I7zOutArchive &out = *OutArchive;
        const bool is7z = ci.ArcFormat == at7z;
        const NCompressMethodID method = NCompressMethodID(ci.optComprMthd);
        // In each option below CompressionDefault means that the property is not set at all, which
        // leaves the choice to the engine.
        if (ci.optComprLvl != CompressionDefault)
            SetCompressionLevel(out, ci.optComprLvl);
        if (ci.optComprMthd != CompressionDefault) {
            if (is7z)
                SetFirstCoderMethod(out, method);
            else
                SetCompressionMethod(out, method);
        }
        // For 7z the property name starts with the number of the coder, 0 for the first. The size
        // is "0d" there and "d" elsewhere, or "0mem" and "mem" for PPMd. The "B" marks bytes:
        // 1048576 is sent as "1048576B".
        if (ci.optDictSize != CompressionDefault)
            SetStringProperty(out,
                              (is7z ? QStringLiteral("0") : QString()) +
                                  (method == NCompressMethodID::kPPMd ? "mem" : "d"),
                              QString::number(ci.optDictSize) + u'B');
        // The same scheme for a plain number: the order "o" for PPMd, the fast bytes "fb" for the
        // other methods.
        if (ci.optOrder != CompressionDefault)
            SetCardinalProperty(out,
                                (is7z ? QStringLiteral("0") : QString()) +
                                    (method == NCompressMethodID::kPPMd ? "o" : "fb"),
                                ci.optOrder);
        if (ci.optSolidBlockSize != CompressionDefault)
            SetStringProperty(out, QStringLiteral("S"), QString::number(ci.optSolidBlockSize) + u'B');
        if (ci.optNbrThread != CompressionDefault)
            SetThreadCount(out, ci.optNbrThread);
        if (ci.secEncrypt) {
            if (!ci.secEncryptMode.isEmpty())
                SetStringProperty(out, QStringLiteral("em"), ci.secEncryptMode);
            out.SetPassword(ci.secPassWord);
            // Header encryption is set only where the format allows it. Without a password it is
            // switched off outright below.
            if (ci.secEncryptHeaderAllowed)
                SetHeaderEncryption(out, ci.secEncryptHeaderNames);
        } else if (ci.secEncryptHeaderAllowed) {
            SetHeaderEncryption(out, false);
        }
        for (int i = 0; i < items.size(); ++i) {
            addSourceItems(out, items[i], nullptr);
            if (ci.OneArcByItem) {
                // The archive is named after the original item, not after the tar that may stand
                // in items[i].
                writeNewArchive(Thread, ApplyRenameMask(ci.OriginalItems.value(i, items[i]), ci.DestMask));
                out.ClearBatch();
                // A packed tar is removed at once rather than at the end, so the disk space comes
                // back while the other items are still being packed. Leaving the list keeps
                // removeTemporaries from unlinking the same path again.
                if (ci.ArcPrecedeByTar) {
                    ::unlink(fileNameToBytes(items[i]).constData());
                    temporaryTars.removeAll(items[i]);
                }
            }
        }
        if (!ci.OneArcByItem && !items.isEmpty())
            writeNewArchive(Thread, ApplyRenameMask(ci.OriginalItems.value(0, items.first()), ci.DestMask));
        removeTemporaries();
        OutArchive.reset();
    } catch (...) {
        removeTemporaries();
        OutArchive.reset();
        // Marked for the thread before the error goes on to the caller; by then the remaining tars
        // and the output archive are gone.
        Thread->LastOperOnError = true;
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Properties text.

QString TArcSevenZipNonWinFS::GetItemsProperties(bool FullArchive, PArcQBItem Item)
{
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    auto line = [&](const char *key, const QString &value) {
        out += qbText(QString::fromLatin1(key)) + QStringLiteral(" - ") + value + crlf;
    };
    // The lines about one item come first, and only when an item is given and not the whole
    // archive asked for. The totals below follow in either case.
    if (!FullArchive && Item) {
        // Must come before the size lines, which read what it works out for a folder.
        CalcDirSize(Item);
        line("QBListColName", GetItemText(Item, 0));
        line("QBListColType", GetItemText(Item, 2));
        line("QBListColPackedSize", ConvertSizeToString(double(Item->PackedSize()), sdDynamic) +
                                        QStringLiteral(" (") +
                                        ConvertSizeToString(double(Item->PackedSize()), sdB) + u')');
        line("QBListColSize", ConvertSizeToString(double(Item->UnpackedSize()), sdDynamic) + QStringLiteral(" (") +
                                  ConvertSizeToString(double(Item->UnpackedSize()), sdB) + u')');
        line("QBListColCRC", GetItemText(Item, 4));
        line("QBListColDate", GetItemText(Item, 5));
        line("QBListColMethod", GetItemText(Item, 6));
        // The Unix mode the entry carries, after the attribute letters.
        const QString mode = UnixModeText(Item->FileData.dwFileAttributes);
        const QString letters = GetItemText(Item, 7);
        // Either part may be empty; the space goes in only when both are there.
        line("QBListColAttrs", mode.isEmpty() ? letters : letters.isEmpty() ? mode : letters + u' ' + mode);
        out += crlf;
    }
    qint64 folders = 0, files = 0, unp = 0, packed = 0;
    // Counts the whole archive, not the item. Only files add to the sizes, so no folder's total
    // can count them a second time.
    for (const TFSItem *r : FullArcQBNonWinFSList) {
        if (r->IsFolder) {
            ++folders;
        } else {
            ++files;
            unp += r->UnpackedSize();
            packed += r->PackedSize();
        }
    }
    const QLocale l = QLocale::system();
    out += createWithArg(QStringLiteral("QBArcPlugInUsed"), FPluginName) + crlf;
    out += createWithArg(QStringLiteral("QBArcStatsNbrFolders"), l.toString(folders)) + crlf;
    out += createWithArg(QStringLiteral("QBArcStatsNbrFiles"), l.toString(files)) + crlf;
    // Each size is shown twice, in a fitting unit and in bytes, as in the item's lines above.
    out += createWithArg(QStringLiteral("QBArcStatsUnpackSize"), ConvertSizeToString(double(unp), sdDynamic) +
                                                               QStringLiteral(" (") +
                                                               ConvertSizeToString(double(unp), sdB) + u')') +
           crlf;
    out += createWithArg(QStringLiteral("QBArcStatsPackedSize"),
                   ConvertSizeToString(double(packed), sdDynamic) + QStringLiteral(" (") +
                       ConvertSizeToString(double(packed), sdB) + u')') +
           crlf;
    return out;
}
} // namespace qb
