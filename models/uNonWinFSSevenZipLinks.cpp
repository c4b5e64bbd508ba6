// SPDX-License-Identifier: GPL-3.0-or-later
// The links of an archive as the 7-Zip engine tells them, in every format: a symbolic link by
// its Unix mode, by the engine's link property (RAR, tar) or by a Windows reparse point; a hard
// link by the entry it names (tar, RAR) or by the inode its members share (cpio).
#include "models/ArchiveEntryReader.h"
#include "models/uNonWinFS.h"

#include "platform/FileName.h"
#include "platform/FindEntries.h"
#include "platform/TextCatalogue.h"

#include <sys/stat.h>

namespace qb
{

using namespace sevenzip;

namespace
{

const CatalogueTexts uNonWinFSSevenZipLinksTexts{
    {"QBArcErrLinkNoTarget", "Not created: the archive gives no target for this link"},
};

// The largest reparse data Windows keeps for a file.
constexpr qint64 MaxReparseData = 16 * 1024;
constexpr quint32 ReparseTagSymLink = 0xA000000Cu, ReparseTagMountPoint = 0xA0000003u,
                  ReparseTagLxSymLink = 0xA000001Du;

quint32 le(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | quint8(b[at + k]);
    return v;
}

// The target a Windows symbolic link or junction keeps in its reparse data; false when the data
// is no such link. (A link made in the Linux subsystem keeps its target in UTF-8, as this system.)
bool reparseTarget(const QByteArray &data, QString &target, bool &unixTarget)
{
    if (data.size() < 12)
        return false;
    const quint32 tag = le(data, 0, 4);
    unixTarget = tag == ReparseTagLxSymLink;
    if (unixTarget) {
        const qsizetype end = 8 + qsizetype(le(data, 4, 2));
        if (end > data.size() || end <= 12)
            return false;
        target = QString::fromUtf8(data.mid(12, end - 12));
        return true;
    }
    if (data.size() < 16)
        return false;
    const qsizetype pathBuffer = tag == ReparseTagSymLink ? 20 : tag == ReparseTagMountPoint ? 16 : 0;
    if (!pathBuffer || 8 + qsizetype(le(data, 4, 2)) > data.size() || data.size() < pathBuffer)
        return false;
    const qsizetype at = pathBuffer + le(data, 8, 2), bytes = le(data, 10, 2);
    if (bytes == 0 || bytes % 2 || at + bytes > data.size())
        return false;
    target.clear();
    for (qsizetype k = at; k < at + bytes; k += 2)
        target += QChar(char16_t(le(data, k, 2)));
    return true;
}

// A Windows link target as this system names it: "\" becomes "/"; a target on a drive or a
// share ("C:\x", "\??\C:\x", "\\server\x") stays absolute, and is refused as leading outside.
QByteArray windowsTarget(QString target)
{
    if (target.startsWith(QLatin1String("\\??\\")))
        target.remove(0, 4);
    const bool elsewhere = (target.size() >= 2 && target[1] == u':') || target.startsWith(QLatin1String("\\\\"));
    target.replace(u'\\', u'/');
    if (elsewhere && !target.startsWith(u'/'))
        target.prepend(u'/');
    return fileNameToBytes(target);
}

bool unixLinkMode(quint32 attributes)
{
    return (attributes & findentries::UnixModeExtension) && S_ISLNK(attributes >> 16);
}

} // namespace

TArcSevenZipNonWinFS::LinkQuestions TArcSevenZipNonWinFS::linkQuestions() const
{
    LinkQuestions q;
    if (auto *engine = dynamic_cast<T7zInArchive *>(InArchive.get())) {
        q.symLink = engine->ListsItemProperty(prop::SymLink);
        q.hardLink = engine->ListsItemProperty(prop::HardLink);
        q.inode = engine->ListsItemProperty(prop::INode) && engine->ListsItemProperty(prop::Links);
    }
    return q;
}

void TArcSevenZipNonWinFS::noteEntryLinks(const TEntryRead &read, const TFSItem &record, LinkQuestions &q)
{
    const TEntryReadRarely &entry = read.rare();
    const quint32 attributes = record.FileData.dwFileAttributes;
    if (!entry.symLink.isEmpty()) {
        m_symLinkTargets.insert(&record, (attributes & findentries::UnixModeExtension)
                                             ? fileNameToBytes(entry.symLink)
                                             : windowsTarget(entry.symLink));
        return;
    }
    if (unixLinkMode(attributes))
        return;
    if (q.hardLink && !entry.hardLink.isEmpty()) {
        m_hardLinkTargets.insert(&record, EntryFullPath(entry.hardLink));
        return;
    }
    // Members of one inode (a cpio's hard links): the first one is the file, the others link to it.
    if (q.inode && entry.links > 1) {
        const QByteArray key = QByteArray::number(entry.inode) + ':' + QByteArray::number(entry.devMajor) + ':' +
                               QByteArray::number(entry.devMinor);
        const auto first = q.inodeFirst.constFind(key);
        if (first == q.inodeFirst.cend())
            q.inodeFirst.insert(key, record.FullPath());
        else
            m_hardLinkTargets.insert(&record, *first);
    }
}

bool TArcSevenZipNonWinFS::isLinkRecord(const TFSItem *record) const
{
    return unixLinkMode(record->FileData.dwFileAttributes) || m_symLinkTargets.contains(record);
}

bool TArcSevenZipNonWinFS::mayHoldReparseData(const TFSItem *record) const
{
    return (record->FileData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !isLinkRecord(record) &&
           record->UnpackedSize() <= MaxReparseData;
}

TArcSevenZipNonWinFS::LinkTarget TArcSevenZipNonWinFS::linkTargetOf(const TFSItem *record,
                                                                    const QByteArray &data) const
{
    if (const auto given = m_symLinkTargets.constFind(record); given != m_symLinkTargets.cend())
        return {true, *given};
    if (unixLinkMode(record->FileData.dwFileAttributes)) {
        // Formats that keep the target apart from the data (tar) may give no data for a link.
        if (!data.isEmpty())
            return {true, data};
        const int e = engineIndexOf(record);
        return {true, e >= 0 ? fileNameToBytes(InArchive->GetItemProp(std::uint32_t(e), prop::SymLink).text())
                             : QByteArray()};
    }
    // A reparse point without data or target: a link all the same, which cannot be made.
    if (data.isEmpty())
        return {true, {}};
    QString target;
    bool unixTarget = false;
    if (reparseTarget(data, target, unixTarget))
        return {true, unixTarget ? fileNameToBytes(target) : windowsTarget(target)};
    return {false, {}};
}

} // namespace qb
