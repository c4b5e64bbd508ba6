// SPDX-License-Identifier: GPL-3.0-or-later
// The 7-Zip archive back-end: opening an archive and listing its entries as records, with the
// folders their paths imply (see uNonWinFS.h; the operations in uNonWinFSSevenZip.cpp).
#include "models/uNonWinFSSevenZipList.h"
#include "models/ArchiveEngineGaps.h"
#include "models/ArchiveEntryReader.h"
#include "models/ZipEntryNames.h"
#include "models/uNonWinFS.h"

#include "common/QuillbarrowSetting.h"
#include "platform/FileName.h"
#include "platform/FindEntries.h"
#include "platform/TextCatalogue.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace qb
{

using namespace sevenzip;

namespace
{

// Attribute bits of a Unix mode (type bits added where the format keeps permissions only).
quint32 unixAttributes(quint32 mode, bool folder, bool symbolicLink)
{
    if (symbolicLink)
        mode = (mode & 07777) | S_IFLNK;
    else if (!(mode & S_IFMT))
        mode |= folder ? S_IFDIR : S_IFREG;
    return (mode << 16) | findentries::UnixModeExtension;
}

// Whether the attributes are those of a device, a pipe or a socket (which the tree does not show).
bool specialEntry(quint32 attributes)
{
    const quint32 type = (attributes >> 16) & S_IFMT;
    return (attributes & findentries::UnixModeExtension) &&
           (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK);
}

// The formats whose entries get no folder attribute of their own.
bool formatWithoutFolderAttribute(TArchiveType t)
{
    switch (t) {
    case atZ:
    case atGz:
    case atBz2:
    case atDeb:
    case atRpm:
    case atNsis:
    case atLzma:
    case atPe:
    case atElf:
    case atMach_O:
    case atMub:
    case atDmg:
    case atXz:
    case atLzma86:
    case atMSLZ:
    case atSWF:
    case atSWFc:
    case atFLV:
    case atMBR:
    case atZstd:
        return true;
    default:
        return false;
    }
}

// The formats whose every entry bears a name of its own.
bool formatNamesEveryEntry(TArchiveType t)
{
    switch (t) {
    case atTar:
    case atCpio:
    case atZip:
    case at7z:
    case atRar:
    case atRar5:
        return true;
    default:
        return false;
    }
}

// Whether a component of the path is "..".
bool climbs(QStringView path)
{
    const char16_t *p = path.utf16();
    const qsizetype n = path.size();
    for (qsizetype start = 0, i = 0; i <= n; ++i) {
        if (i < n && p[i] != u'/')
            continue;
        if (i - start == 2 && p[start] == u'.' && p[start + 1] == u'.')
            return true;
        start = i + 1;
    }
    return false;
}

// A zip entry's name as the listing shows it (see ZipEntryNames.h). `unicodePaths` are the
// archive's Unicode Path fields, read at the first name; the names found doubtful are noted in
// `undecoded` and `notFileNames`.
QString zipNameOf(I7zInArchive &archive, std::uint32_t index, const QString &stored,
                  const std::function<ZipUnicodePaths &()> &unicodePaths, int &undecoded, QStringList &notFileNames)
{
    const bool ascii = std::all_of(stored.cbegin(), stored.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && unicodePaths().isEmpty())
        return stored;
    // The engine gives some names as their Unicode Path field has them: read from the stored bytes.
    const ZipUnicodePath *field = unicodePaths().take(fileNameToBytes(stored));
    if (ascii && !field)
        return stored;
    const QStringList traits = archive.GetItemProp(index, prop::Characts).text().split(u' ', Qt::SkipEmptyParts);
    const bool utf8Mark = traits.contains(QStringLiteral("UTF8"), Qt::CaseInsensitive);
    QString unicodePath, storedName = stored;
    if (!utf8Mark && field) {
        unicodePath = field->name;
        storedName = fileNameFromBytes(field->stored);
    }
    ZipNameDoubt doubt = ZipNameDoubt::None;
    const QString name = zipEntryName(storedName, utf8Mark, unicodePath, archive.GetItemProp(index, prop::HostOS).text(),
                                      ZipNamesInSystemLocale ? ZipNameCharset::SystemLocale : ZipNameCharset::Dos437,
                                      doubt);
    if (doubt == ZipNameDoubt::Undecoded)
        ++undecoded;
    else if (doubt == ZipNameDoubt::NotAFileName)
        notFileNames << name;
    return name;
}

} // namespace

QString sevenZipWithArg(const QString &key, const QString &arg)
{
    QString t = qbText(key);
    const qsizetype at = t.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        t.replace(at, 2, arg);
    return t;
}

QString TArcSevenZipNonWinFS::baseName() const
{
    const QString file = FLongNonFSPath.mid(FLongNonFSPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString ext = dot > 0 ? file.mid(dot).toUpper() : QString();
    QString base = dot > 0 ? file.left(dot) : file;
    const TArchiveType t = FArcType;
    if (((ext == QLatin1String(".TBZ") || ext == QLatin1String(".TBZ2")) && t == atBz2) ||
        ((ext == QLatin1String(".TGZ") || ext == QLatin1String(".TPZ")) && t == atGz) ||
        (ext == QLatin1String(".TAZ") && t == atZ) ||
        (ext == QLatin1String(".TLZ") && (t == atLzma || t == atLzma86)) || (ext == QLatin1String(".TXZ") && t == atXz) ||
        ((ext == QLatin1String(".TZST") || ext == QLatin1String(".TZS")) && t == atZstd))
        base += QStringLiteral(".tar");
    else if (ext == QLatin1String(".CPGZ") && t == atGz)
        base += QStringLiteral(".cpio");
    else if (t == atRpm)
        base += QStringLiteral(".cpio.gz");
    else if (t == atSWFc)
        base += QStringLiteral("~.swf");
    return base;
}

namespace
{

// Whether the path holds neither a "." component nor "//" (one look at each character): what it
// names needs no more than its leading and trailing "/" taken away.
bool plainPath(QStringView path)
{
    const char16_t *p = path.utf16();
    const qsizetype n = path.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && p[i] != u'/')
            continue;
        if ((i - start == 1 && p[start] == u'.') || (i == start && i > 0 && i < n))
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

QString TArcSevenZipNonWinFS::EntryFullPath(const QString &enginePath)
{
    // Kept whole (no cut at 260 characters): a cut name could fall onto another entry's name.
    // "./x" (what "tar -cf x.tar ." stores) and "a/./b" name what "x" and "a/b" name: the
    // entry is listed there; ".." stays, for the listing to refuse.
    if (plainPath(enginePath)) {
        QString path = enginePath;
        while (path.endsWith(u'/'))
            path.chop(1);
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        return path;
    }
    QStringList parts = enginePath.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(u'/');
}

namespace
{

// The entry's path as EntryFullPath makes it of `stored`: a view of `stored` where that needs no
// more than its leading and trailing "/" taken away, else of `made`, which holds it.
QStringView entryPathOf(QStringView stored, QString &made)
{
    if (!plainPath(stored)) {
        made = TArcSevenZipNonWinFS::EntryFullPath(stored.toString());
        return made;
    }
    while (stored.endsWith(u'/'))
        stored.chop(1);
    while (stored.startsWith(u'/'))
        stored = stored.sliced(1);
    return stored;
}

// Which link properties the opened format lists.
struct LinksAsked {
    bool symLink = false, hardLink = false, inode = false;
};

// What the listing asks the engine of each entry, in the archive's order, with what it keeps from
// one entry to the next.
class EngineEntryReading
{
public:
    EngineEntryReading(I7zInArchive &archive, TArchiveType format, const LinksAsked &links,
                       const QString &path, std::uint32_t count, int &undecodedNames, QStringList &notFileNames)
        : m_archive(archive), m_format(format), m_links(links), m_path(path), m_count(count),
          m_undecodedNames(undecodedNames), m_notFileNames(notFileNames)
    {
    }

    void read(std::uint32_t i, TEntryRead &e, std::vector<char16_t> &text)
    {
        e.nameAt = std::uint32_t(text.size());
        const TEngineVariant name = m_archive.GetItemProp(i, prop::Path);
        if (m_format == atZip || m_format == atLzh)
            readNamedAside(i, e, name.text(), text);
        else
            name.appendText(text);
        e.nameLength = std::uint32_t(text.size() - e.nameAt);
        if (m_format == atMub || m_format == atFLV)
            e.rareToWrite().extension = m_archive.GetItemProp(i, prop::Extension).text();
        const TEngineVariant attrib = m_archive.GetItemProp(i, prop::Attrib);
        e.attribGiven = !attrib.isEmpty();
        e.attrib = quint32(attrib.number());
        // The folder property is asked only of entries without attributes.
        e.engineFolder = !e.attribGiven && m_archive.GetItemIsFolder(i);
        QString symLink = m_links.symLink ? m_archive.GetItemProp(i, prop::SymLink).text() : e.rare().lhaLinkTarget;
        // Formats of Unix origin (tar, cpio) give the mode instead of attributes.
        if (!e.attribGiven && m_askPosixMode) {
            const TEngineVariant posix = m_archive.GetItemProp(i, prop::PosixAttrib);
            m_askPosixMode = e.posixGiven = !posix.isEmpty();
            e.posix = quint32(posix.number());
            if (e.posixGiven && !m_links.symLink)
                symLink = m_archive.GetItemProp(i, prop::SymLink).text();
        }
        // LHa for UNIX keeps every entry's mode in its header, which the engine does not give.
        if (m_format == atLzh && !e.posixGiven && e.rare().lhaLinkTarget.isEmpty())
            if (const quint32 mode = lhaModeOf(i); mode != 0 && (mode & S_IFMT) != S_IFLNK) {
                e.posixGiven = true;
                e.posix = mode;
            }
        if (!symLink.isEmpty())
            e.rareToWrite().symLink = symLink;
        if (m_links.hardLink)
            if (QString hardLink = m_archive.GetItemProp(i, prop::HardLink).text(); !hardLink.isEmpty())
                e.rareToWrite().hardLink = hardLink;
        if (m_links.inode)
            if (const qint64 links = m_archive.GetItemProp(i, prop::Links).number(); links > 1) {
                TEntryReadRarely &rare = e.rareToWrite();
                rare.links = links;
                rare.inode = m_archive.GetItemProp(i, prop::INode).number();
                rare.devMajor = m_archive.GetItemProp(i, prop::DevMajor).number();
                rare.devMinor = m_archive.GetItemProp(i, prop::DevMinor).number();
            }
        e.packSize = m_archive.GetItemProp(i, prop::PackSize).number();
        e.size = m_archive.GetItemProp(i, prop::Size).number();
        e.hostOS = keptText(m_archive.GetItemProp(i, prop::HostOS), m_lastHostOS, m_hostOS);
        const TEngineVariant mtime = m_archive.GetItemProp(i, prop::MTime);
        e.mtimeGiven = mtime.isFileTime();
        e.mtime = e.mtimeGiven ? mtime.fileTime() : FILETIME{};
        // A format either answers this property or never does: once the first entry has no
        // value, the others are not asked (each question costs the engine a copy of the entry).
        if (m_askUnpackVersion) {
            const TEngineVariant version = m_archive.GetItemProp(i, prop::UnpackVer);
            e.unpackVerAsked = true;
            e.unpackVer = version.number();
            m_askUnpackVersion = !version.isEmpty();
        }
        e.method = methodOf(i);
        // The CRC column: the engine's CRC of the entry.
        e.crc = quint32(m_archive.GetItemProp(i, prop::Crc).number());
    }

private:
    // A zip's name decoded, an lha link's name without its target.
    void readNamedAside(std::uint32_t i, TEntryRead &e, QString stored, std::vector<char16_t> &text)
    {
        // lha keeps a symbolic link as an entry named "name|target" whose Unix mode says link,
        // with the method and the attribute of a folder (which the engine then reports it as).
        // Any other name keeps its "|": files and folders may bear one.
        if (m_format == atLzh && stored.contains(u'|') && (lhaModeOf(i) & S_IFMT) == S_IFLNK) {
            e.rareToWrite().lhaLinkTarget = stored.mid(stored.indexOf(u'|') + 1);
            stored.truncate(stored.indexOf(u'|'));
        }
        if (m_format == atZip)
            stored = zipNameOf(m_archive, i, stored, [this]() -> ZipUnicodePaths & { return unicodePaths(); },
                               m_undecodedNames, m_notFileNames);
        text.insert(text.end(), stored.utf16(), stored.utf16() + stored.size());
    }

    ZipUnicodePaths &unicodePaths()
    {
        if (!m_unicodePaths)
            m_unicodePaths.emplace(m_path);
        return *m_unicodePaths;
    }

    // The engine gives no lha entry's Unix mode: read from the headers at the first entry that asks.
    quint32 lhaModeOf(std::uint32_t i)
    {
        if (!m_lhaModes)
            m_lhaModes = lhaUnixModes(m_path);
        return m_lhaModes->size() == qsizetype(m_count) ? m_lhaModes->at(i) : 0;
    }

    // The copy of the text `value` kept for the entries: `kept` again when it is the text that
    // `last` had, else a new one.
    const QString *keptText(const TEngineVariant &value, QString &last, const QString *&kept)
    {
        const QChar *before = last.constData();
        value.textAlike(last); // leaves `last` alone when the text is the same
        if (!kept || last.constData() != before) {
            m_texts.push_back(last);
            kept = &m_texts.back();
        }
        return kept;
    }

    // A 7z entry's method is that of its solid block: asked once per block, not once per entry
    // (the engine spells it out anew at each question).
    const QString *methodOf(std::uint32_t i)
    {
        std::optional<qint64> block;
        if (m_format == at7z)
            if (const TEngineVariant b = m_archive.GetItemProp(i, prop::Block); !b.isEmpty())
                block = b.number();
        if (block && block == m_lastBlock)
            return m_method;
        m_lastBlock = block;
        return keptText(m_archive.GetItemProp(i, prop::Method), m_lastMethod, m_method);
    }

    I7zInArchive &m_archive;
    const TArchiveType m_format;
    const LinksAsked m_links;
    const QString m_path;
    const std::uint32_t m_count;
    int &m_undecodedNames;
    QStringList &m_notFileNames;
    bool m_askPosixMode = true;
    bool m_askUnpackVersion = true;
    std::optional<ZipUnicodePaths> m_unicodePaths;
    std::optional<QList<quint32>> m_lhaModes;
    // The texts most entries share: one copy, not one each, kept (in place) as long as the
    // reading, for the records to copy.
    QString m_lastHostOS, m_lastMethod;
    std::deque<QString> m_texts;
    const QString *m_hostOS = nullptr, *m_method = nullptr;
    std::optional<qint64> m_lastBlock;
};

} // namespace

namespace
{

bool namesEncrypted(I7zInArchive *archive)
{
    auto *in = dynamic_cast<T7zInArchive *>(archive);
    return in && in->namesEncrypted();
}

// The engine's error flags after an open, as the engine's own command names them.
constexpr std::uint32_t flagIsNotArc = 1u << 0, flagHeadersError = 1u << 1,
                        flagEncryptedHeadersError = 1u << 2, flagUnavailableStart = 1u << 3,
                        flagUnconfirmedStart = 1u << 4, flagUnexpectedEnd = 1u << 5,
                        flagDataAfterEnd = 1u << 6, flagUnsupportedMethod = 1u << 7,
                        flagUnsupportedFeature = 1u << 8, flagDataError = 1u << 9, flagCrcError = 1u << 10;

} // namespace

// Why the engine would not open the archive: a wrong password when it asked one, else what its
// error flags say, else the result's own text.
namespace
{

// The name of the first part missing after `first` ("x.7z.001" or ".000") of an archive split in
// parts; empty for another name.
QString missingSplitPart(const QString &first)
{
    const qsizetype dot = first.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : first.mid(dot + 1);
    if (ext != QLatin1String("000") && ext != QLatin1String("001"))
        return {};
    const QStringList parts = T7zStream::FindVolumeParts(first);
    const qint64 next = ext.toLongLong() + 1 + parts.size();
    const QString name = first.left(dot + 1) + QStringLiteral("%1").arg(next, 3, 10, QLatin1Char('0'));
    return name.mid(name.lastIndexOf(u'/') + 1);
}

} // namespace

QString TArcSevenZipNonWinFS::openFailureReason(I7zInArchive *archive, const E7zError &e) const
{
    // Names that needed a password and still could not be read: the password was wrong.
    if (namesEncrypted(archive) && e.code() != 0)
        return qbText(QStringLiteral("QBArcErrWrongPassword"));
    if (e.code() != abi::S_FALSE)
        return e.text();
    auto *in = dynamic_cast<T7zInArchive *>(archive);
    const std::uint32_t flags = in ? in->ArchiveErrorFlags() : 0;
    static const std::pair<std::uint32_t, const char *> named[] = {
        {flagEncryptedHeadersError, "QBArcErrWrongPassword"}, {flagHeadersError, "QBArcErrHeaders"},
        {flagUnexpectedEnd, "QBArcErrUnexpectedEnd"},         {flagUnavailableStart, "QBArcErrUnavailable"},
        {flagUnsupportedMethod, "QBArcErrUnsuppMethod"},      {flagCrcError, "QBArcErrCrc"},
        {flagDataError, "QBArcErrData"},
    };
    QStringList reasons;
    // The data of an archive split in parts (x.7z.001, x.7z.002, ...) end too soon where a part
    // is missing: the first one not found.
    if (const QString part = missingSplitPart(FLongNonFSPath); !part.isEmpty() && (flags & flagUnexpectedEnd))
        reasons << sevenZipWithArg(QStringLiteral("QBArcErrMissingVolume"), part);
    for (const auto &[flag, key] : named)
        if (flags & flag)
            reasons << qbText(QString::fromLatin1(key));
    if (reasons.isEmpty() || (flags & flagIsNotArc))
        reasons.prepend(qbText(QStringLiteral("QBArcErrIsNotArchive")));
    return reasons.join(QStringLiteral("\r\n"));
}

void TArcSevenZipNonWinFS::openWithFormat(const QString &path, TArchiveType format)
{
    FArcType = format;
    SetFormatClassID(format);
    auto arc = std::make_shared<T7zInArchive>(Plugin);
    InArchive = arc;
    arc->setForcedClassID(ClassID);
    // An archive found behind a program stub is looked for that far.
    if (FLastCheckedFilename == path && FLastCheckedOffset > 0)
        arc->setMaxStartPosition(quint64(FLastCheckedOffset));
    InArchive->SetPasswordCallback([this](QString &pw) { return AskPasswordCallback(nullptr, pw); });
    InArchive->SetPassword(Password);
    SetCapsForArchiveType(format);
    InArchive->OpenFile(path);
    // An archive behind a program stub is read only: a rewrite would not keep the program; so is
    // one read from pieces, which a rewrite would make one.
    if (arc->ArchiveOffset() > 0 || !T7zStream::FindVolumeParts(path).isEmpty())
        FNonFSCaps &= ~quint32(1 | 2 | 8);
}

void TArcSevenZipNonWinFS::OpenNonWinFS(const QString &NonWinFSPath)
{
    TArchiveType format = (FLastCheckedFilename == NonWinFSPath && bLastCheckedArcType != atUnk)
                              ? bLastCheckedArcType
                              : DetectArchiveType(NonWinFSPath);
    if (format == atUnk) {
        // Named with the archive, as any archive that does not open.
        FLastErrorMsg = qbText(QStringLiteral("QBArcErrOpenArc")) + QStringLiteral("\r\n") + NonWinFSPath +
                        QStringLiteral("\r\n") + ArcErrorText(14);
        throw E7zError(FLastErrorMsg);
    }
    FLongNonFSPath = NonWinFSPath;
    FShortNonFSPath = NonWinFSPath;
    m_openedIdentity = archiveIdentity(NonWinFSPath);
    findentries::FoundEntry self;
    m_archiveTime = findentries::entryOf(NonWinFSPath, self) ? fileTimeToUnixMs(self.lastWriteTime) : 0;
    const FILETIME archiveTime = self.lastWriteTime;

    const auto failed = [this, &NonWinFSPath](const E7zError &e) {
        const std::shared_ptr<I7zInArchive> failed = std::move(InArchive);
        // The user who cancels the password question has been told enough.
        if (e.code() == abi::E_ABORT && namesEncrypted(failed.get())) {
            FLastErrorMsg.clear();
            return E7zError(QString(), e.code());
        }
        // Why, where the engine or the binding says it.
        const QString why = openFailureReason(failed.get(), e);
        FLastErrorMsg = qbText(QStringLiteral("QBArcErrOpenArc")) + QStringLiteral("\r\n") + NonWinFSPath;
        if (!why.isEmpty() && why != qbText(QStringLiteral("QBArcErrOpenArc")))
            FLastErrorMsg += QStringLiteral("\r\n") + why;
        return E7zError(FLastErrorMsg, e.code());
    };
    try {
        openWithFormat(NonWinFSPath, format);
    } catch (const E7zError &e) {
        // The format the signatures picked does not read the file at all: the engine is asked
        // which of its formats does before the file is refused.
        auto *in = dynamic_cast<T7zInArchive *>(InArchive.get());
        const std::uint32_t flags = in ? in->ArchiveErrorFlags() : 0;
        const bool notThisFormat =
            e.code() == abi::S_FALSE && !namesEncrypted(in) && (flags == 0 || (flags & flagIsNotArc));
        const abi::GUID tried = ClassID;
        const TArchiveType other = notThisFormat ? DetectWithEngine(NonWinFSPath, &tried) : atUnk;
        if (other == atUnk)
            throw failed(e);
        bLastCheckedArcType = other;
        FPluginName =
            QStringLiteral("7zdll-") + (other == atEngine ? FEngineFormatName : ArchiveTypeName(other));
        try {
            openWithFormat(NonWinFSPath, other);
        } catch (const E7zError &again) {
            throw failed(again);
        }
    }
    format = FArcType;
    const QString base = baseName();

    ClearItems();
    const std::uint32_t count = InArchive->GetNumberOfItems();
    m_recordOfEngineIndex.assign(count, nullptr);
    reserveRecords(qsizetype(count) + qsizetype(count) / 8);
    QString recordError;
    m_hardLinkTargets.clear();
    m_linksToFolders.clear();
    m_symLinkTargets.clear();
    m_sparseMaps.clear();
    m_zisofsFiles = format == atIso ? isoZisofsFiles(NonWinFSPath) : QHash<QString, qint64>();
    LinkQuestions links = linkQuestions();
    m_tarHeadersReadHere.clear();
    bool tarHeadersSound = false;
    const QHash<std::uint32_t, SparseTarMember> tarReadWrong =
        format == atTar ? readTarMembersReadWrong(NonWinFSPath, &tarHeadersSound)
                        : QHash<std::uint32_t, SparseTarMember>();
    m_undecodedNames = 0;
    m_notFileNames.clear();
    m_unplacedEntries.clear();
    std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> made;
    made.reserve(count);
    int dotSlashNames = 0, otherNames = 0;
    // Entries the engine reads wrong are known once all are read (and the records listed meanwhile
    // are `made`'s until placed).
    const bool listAsMade = format != atIso && format != atUdf;
    auto forgetUnplaced = qScopeGuard([this] { forgetRecords(); });
    {
        // Read apart from the records made of them (the reading ends before the engine is asked
        // anything else).
        EngineEntryReading reading(*InArchive, format, {links.symLink, links.hardLink, links.inode}, NonWinFSPath, count, m_undecodedNames, m_notFileNames);
        // A zip's entries come from its central directory about as fast as their records are
        // made: a second thread there only adds its hand-over (measured: a first listing some
        // 15 ms slower, 70 ms more processor time), where a 7z's reading gains from one.
        const bool alongside = format != atZip;
        TArchiveEntryReader reader(
            count, [&reading](std::uint32_t i, TEntryRead &entry, std::vector<char16_t> &text) { reading.read(i, entry, text); },
            alongside);
        while (const TEntriesRead *part = reader.next()) {
            for (const TEntryRead &entry : part->entries) {
                if (entry.failed) {
                    recordError = entry.rare().error;
                    continue;
                }
                const std::uint32_t i = entry.index;
                const QStringView stored = part->nameOf(entry);
                const auto sparseMember = tarReadWrong.constFind(i);
                if (sparseMember != tarReadWrong.cend() && sparseMember->acl)
                    continue;
                QString pathMade;
                QStringView path = sparseMember != tarReadWrong.cend() && !sparseMember->name.isEmpty()
                                       ? entryPathOf(sparseMember->name, pathMade)
                                       : entryPathOf(stored, pathMade);
                if (!stored.isEmpty() && path.isEmpty() && !stored.contains(QLatin1String("..")))
                    continue; // "./", ".": the archive's root itself
                if (stored.startsWith(QLatin1String("./")))
                    ++dotSlashNames;
                else if (!stored.isEmpty())
                    ++otherNames;
                if (path.isEmpty() && (format == atMub || format == atFLV))
                    path = entryPathOf(QString(base + u'.' + entry.rare().extension), pathMade);
                if (path.isEmpty() && formatNamesEveryEntry(format)) {
                    // Not the archive's own name, as a stream without names gets: refused, by its place.
                    m_unplacedEntries.insert(i, {sevenZipWithArg(QStringLiteral("QBArcUnnamedEntry"),
                                                                 QLocale::system().toString(i + 1)),
                                                 qbText(QStringLiteral("QBArcErrUnnamedEntry"))});
                    continue;
                }
                if (path.isEmpty()) {
                    if (count != 1)
                        continue; // an unnamed entry among several has no place in the tree
                    pathMade = base;
                    path = pathMade;
                }
                // A path that climbs ("..", "../x") has no place in the tree (its ".." would stand as a
                // folder beside the pane's way up); it is refused when extracted. "." is the root.
                if (climbs(path)) {
                    m_unplacedEntries.insert(i, {path.toString(), qbText(QStringLiteral("QBArcErrRefusedPath"))});
                    continue;
                }
                made.push_back({i, makeRecord(entry, path, links, archiveTime,
                                              sparseMember != tarReadWrong.cend() ? &*sparseMember : nullptr)});
                // Listed while the engine reads on: the placing finds it listed unless a file's
                // path turns out to be another entry's folder (which it then places anew).
                if (listAsMade && !specialEntry(made.back().second->FileData.dwFileAttributes))
                    addRecord(made.back().second.get(), int(i));
            }
        }
    }
    if (!recordError.isEmpty()) {
        forgetRecords();
        CloseNonWinFS();
        ClearItems();
        FLastErrorMsg = recordError;
        throw E7zError(recordError);
    }
    m_dotSlashNames = dotSlashNames > 0 && otherNames == 0;
    placeRecords(made, listAsMade);
    forgetUnplaced.dismiss();
    readArchiveProblems(tarHeadersSound);
    readEngineGaps(NonWinFSPath, format);
    FLastErrorMsg.clear();
    TArcBaseNonWinFS::OpenNonWinFS(NonWinFSPath);
    completeLinkRecords(); // (with the folders the paths imply)
}

std::unique_ptr<TFSItem> TArcSevenZipNonWinFS::makeRecord(const TEntryRead &e, QStringView path, LinkQuestions &links,
                                                          const FILETIME &archiveTime, const SparseTarMember *sparseMember)
{
    // Made by its own initialisers (make_unique would clear it all first).
    std::unique_ptr<TFSItem> record(new TFSItem);
    record->SelfManaged = true;
    record->IsFileSystem = true;
    record->TextColor = 0x1FFFFFFF;
    record->LVSize = LVSizeNotRead;
    setRecordPath(*record, path);
    record->IsLink = record->DisplayName.endsWith(QLatin1String(".LNK"), Qt::CaseInsensitive);
    const TArchiveType format = FArcType;
    quint32 attributes =
        e.attribGiven ? e.attrib : ((e.engineFolder && !formatWithoutFolderAttribute(format)) ? 16 : 0);
    if (attributes == 16 && format == atXar && record->DisplayName == QLatin1String("[TOC].xml"))
        attributes = 0;
    const bool lhaLink = !e.rare().lhaLinkTarget.isEmpty();
    if (lhaLink)
        attributes = unixAttributes(0777, false, true);
    if (e.posixGiven)
        attributes |= unixAttributes(e.posix, e.engineFolder || (attributes & FILE_ATTRIBUTE_DIRECTORY),
                                     !e.rare().symLink.isEmpty());
    record->FileData.dwFileAttributes = attributes;
    record->IsFolder = !lhaLink && ((attributes & FILE_ATTRIBUTE_DIRECTORY) || e.engineFolder);
    if (!record->IsFolder) {
        noteEntryLinks(e, *record, links);
        record->IsLink = record->IsLink || isLinkRecord(record.get());
    }
    if (record->IsFolder) {
        record->LVSize = LVSizeFolderNotComputed;
    } else {
        record->Entry().PackSize = e.packSize;
        record->Entry().UnpSize = e.size;
        if (sparseMember && sparseMember->sparse) {
            record->Entry().UnpSize = sparseMember->map.realSize;
            m_sparseMaps.insert(record.get(), sparseMember->map);
        }
        // The engine lists a zisofs file by its compressed data; its Rock Ridge entry gives the
        // size it comes out at.
        if (!m_zisofsFiles.isEmpty())
            if (const auto zisofs = m_zisofsFiles.constFind(path.toString()); zisofs != m_zisofsFiles.cend())
                record->Entry().UnpSize = *zisofs;
        record->FileData.setFileSize(record->UnpackedSize());
    }
    record->Entry().HostOS = *e.hostOS;
    record->Entry().FileTime = e.mtimeGiven ? e.mtime : archiveTime;
    record->FileData.ftLastWriteTime = record->EntryTime();
    if (sparseMember && sparseMember->paxAt >= 0)
        takeHeaderReadHere(e.index, *record, *sparseMember);
    if (e.unpackVerAsked)
        record->Entry().UnpVer = e.unpackVer;
    record->Entry().Method = *e.method;
    if (e.method->contains(u'\n') || e.method->contains(u'\r'))
        record->Entry().Method.remove(u'\n').remove(u'\r');
    record->Entry().FileCRC = e.crc;
    return record;
}

namespace
{

// The folders on the paths of the records (an entry's own path is not one of them), each once.
QSet<QString> foldersOnPaths(const std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made)
{
    QSet<QString> folders;
    // Entries of one folder usually follow each other: their folder is looked at once.
    const TListedFolder *lastFolder = nullptr;
    QString lastParent;
    bool haveLast = false;
    for (const auto &[index, record] : made) {
        const TListedFolder *folder = record->ListedFolder();
        if (folder && folder == lastFolder)
            continue;
        const QString parent = TArcBaseNonWinFS::ParentPathOf(*record);
        if (haveLast && parent == lastParent)
            continue;
        lastFolder = folder;
        lastParent = parent;
        haveLast = true;
        for (QString folder = lastParent; !folder.isEmpty() && !folders.contains(folder);
             folder = TArcBaseNonWinFS::ParentPath(folder))
            folders.insert(folder);
    }
    return folders;
}

// The paths of the files among `made` that are also folders on the paths of others.
QSet<QString> filesNamedLikeFolders(const std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made)
{
    // Only a folder on some path can be such a name: the few folders are gathered first, and the
    // many files looked for among them (nothing is added per file).
    QSet<QString> named;
    const QSet<QString> folders = foldersOnPaths(made);
    if (folders.isEmpty())
        return named;
    // A file's path is looked for only when its name is a folder's name: no path is made for
    // the many others.
    QSet<QString> folderNames;
    for (const QString &folder : folders)
        folderNames.insert(folder.mid(folder.lastIndexOf(u'/') + 1));
    for (const auto &[index, record] : made)
        if (!record->IsFolder && folderNames.contains(record->FileData.cFileName))
            if (const QString path = record->FullPath(); folders.contains(path))
                named.insert(path);
    return named;
}

} // namespace

void TArcSevenZipNonWinFS::placeRecords(std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made,
                                        bool listedAsMade)
{
    // A name that a file or a link of the archive also bears cannot be a folder in the tree: the
    // entries below it have no place there (and would be written through that link, or fail).
    const QSet<QString> notFolders = filesNamedLikeFolders(made);
    if (listedAsMade && !notFolders.isEmpty()) {
        forgetRecords();
        listedAsMade = false;
    }
    // Entries of one folder usually follow each other: a folder's answer serves the next entry.
    QString lastParent;
    bool lastParentBelow = false;
    const auto belowAFile = [&](const QString &path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        if (QStringView(path).left(slash) != lastParent) {
            lastParent = path.left(slash);
            lastParentBelow = false;
            for (qsizetype at = path.indexOf(u'/'); at > 0 && at <= slash && !lastParentBelow;
                 at = path.indexOf(u'/', at + 1))
                lastParentBelow = notFolders.contains(path.left(at));
        }
        return lastParentBelow;
    };
    const QHash<std::uint32_t, QString> readWrong = entriesReadWrong(made);
    for (auto &[index, record] : made) {
        QString why;
        if (specialEntry(record->FileData.dwFileAttributes))
            why = qbText(QStringLiteral("QBArcErrSpecialEntry"));
        else if (!notFolders.isEmpty() && belowAFile(record->FullPath()))
            why = qbText(QStringLiteral("QBArcErrBelowFile"));
        else
            why = readWrong.value(index);
        if (!why.isEmpty()) {
            m_unplacedEntries.insert(index, {record->FullPath(), why});
            m_hardLinkTargets.remove(record.get());
            m_symLinkTargets.remove(record.get());
            m_sparseMaps.remove(record.get());
            continue;
        }
        TFSItem *raw = record.release();
        if (!listedAsMade)
            addRecord(raw, int(index));
        m_recordOfEngineIndex[index] = raw;
    }
    made.clear();
}

namespace
{

// The path in the archive that the relative link target `target` of the entry `link` names;
// empty where it leads outside or is absolute.
QString linkTargetInArchive(const QString &link, const QByteArray &target)
{
    if (target.isEmpty() || target.startsWith('/'))
        return {};
    QStringList parts = link.split(u'/');
    parts.removeLast();
    for (const QString &part : fileNameFromBytes(target).split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            if (parts.isEmpty())
                return {};
            else
                parts.removeLast();
        else if (part != QLatin1String("."))
            parts << part;
    }
    return parts.join(u'/');
}

} // namespace

void TArcSevenZipNonWinFS::completeLinkRecords()
{
    m_linksToFolders.clear();
    for (TFSItem *record : FullArcQBNonWinFSList) {
        if (record->IsFolder)
            continue;
        const auto symLink = m_symLinkTargets.constFind(record);
        if (symLink != m_symLinkTargets.cend()) {
            const QString target = linkTargetInArchive(record->FullPath(), *symLink);
            if (!target.isEmpty() && FolderExistsInArc(target))
                m_linksToFolders.insert(record);
        }
        // The size the file system shows: a hard link its file's, a symbolic link its target's
        // length (the archive may keep neither: tar and RAR give links no data).
        if (record->UnpackedSize() != 0)
            continue;
        qint64 size = 0;
        if (const auto hard = m_hardLinkTargets.constFind(record); hard != m_hardLinkTargets.cend()) {
            if (const TFSItem *file = recordOf(*hard); file && !file->IsFolder)
                size = file->UnpackedSize();
        } else if (symLink != m_symLinkTargets.cend()) {
            size = symLink->size();
        }
        if (size > 0) {
            record->Entry().UnpSize = size;
            record->FileData.setFileSize(size);
        }
    }
}

bool TArcSevenZipNonWinFS::LinksToFolder(PArcQBItem Item) const
{
    return m_linksToFolders.contains(Item);
}

namespace
{

// The engine's error and warning bits, in the order and the words of its own command.
QStringList archiveFlagTexts(std::uint32_t flags)
{
    static const std::pair<std::uint32_t, const char *> named[] = {
        {flagIsNotArc, "QBArcErrIsNotArchive"},
        {flagHeadersError, "QBArcErrHeaders"},
        {flagEncryptedHeadersError, "QBArcErrEncryptedHeaders"},
        {flagUnavailableStart, "QBArcErrUnavailableStart"},
        {flagUnconfirmedStart, "QBArcErrUnconfirmedStart"},
        {flagUnexpectedEnd, "QBArcErrUnexpectedEndArc"},
        {flagDataAfterEnd, "QBArcErrDataAfterEndArc"},
        {flagUnsupportedMethod, "QBArcErrUnsuppMethod"},
        {flagUnsupportedFeature, "QBArcErrUnsuppFeature"},
        {flagDataError, "QBArcErrData"},
        {flagCrcError, "QBArcErrCrc"},
    };
    QStringList out;
    for (const auto &[flag, key] : named)
        if (flags & flag)
            out << qbText(QString::fromLatin1(key));
    return out;
}

} // namespace

void TArcSevenZipNonWinFS::readEngineGaps(const QString &path, TArchiveType format)
{
    m_engineGaps.clear();
    m_jolietGaps.clear();
    m_rootGapsOnly = false;
    if (format == atDeb) {
        // Members at the archive's root that the engine's ar reader leaves out (a .deb's
        // "debian-binary"): the extraction of a selection cannot hold them.
        QSet<QString> listed;
        for (const TFSItem *record : FullArcQBNonWinFSList)
            listed.insert(record->FullPath());
        for (const QString &member : arMemberNames(path))
            if (!listed.contains(member))
                m_engineGaps << member + QStringLiteral(" - ") + qbText(QStringLiteral("QBArcErrMemberNotRead"));
        m_rootGapsOnly = true;
    } else if (format == atIso && isoHasRockRidgeAndJoliet(path)) {
        m_engineGaps << path + QStringLiteral(" - ") + qbText(QStringLiteral("QBArcErrRockRidgeNotRead"));
        m_jolietGaps = isoJolietGaps(path);
    }
}

QStringList TArcSevenZipNonWinFS::jolietGapLines(bool extractionOnly, QStringList *leftOut) const
{
    // A selection holds what lies at or below one of its items, by either tree's name.
    const auto picked = [this](const QString &path) {
        return std::any_of(m_pickedItems.cbegin(), m_pickedItems.cend(), [&path](const QString &item) {
            return path == item || path.startsWith(item + u'/');
        });
    };
    QStringList lines;
    for (const IsoJolietGap &gap : m_jolietGaps) {
        if (extractionOnly && !m_pickedItems.isEmpty() && !picked(gap.path) && !picked(gap.jolietPath))
            continue;
        if (gap.jolietPath.isEmpty()) {
            lines << gap.path + QStringLiteral(" - ") + qbText(QStringLiteral("QBArcErrNotInJoliet"));
            if (leftOut)
                *leftOut << gap.path;
        } else {
            lines << gap.path + QStringLiteral(" - ") + sevenZipWithArg(QStringLiteral("QBArcErrJolietName"), gap.jolietPath);
        }
    }
    return lines;
}

void TArcSevenZipNonWinFS::readArchiveProblems(bool tarHeadersSound)
{
    m_archiveErrors.clear();
    m_archiveWarnings.clear();
    m_missingVolumes.clear();
    auto *in = dynamic_cast<T7zInArchive *>(InArchive.get());
    if (!in)
        return;
    m_archiveErrors = archiveFlagTexts(in->ArchiveErrorFlags());
    // Volumes the engine asked for and did not get, each by its name.
    const QStringList missing = m_missingVolumes = in->MissingVolumes();
    for (const QString &volume : missing)
        m_archiveErrors << sevenZipWithArg(QStringLiteral("QBArcErrMissingVolume"), volume);
    const auto namesAMissingVolume = [&missing](const QString &said) {
        return std::any_of(missing.cbegin(), missing.cend(),
                           [&said](const QString &v) { return said.contains(v); });
    };
    if (const QString said = in->ArchiveErrorText();
        !said.isEmpty() && !m_archiveErrors.contains(said) && !namesAMissingVolume(said))
        m_archiveErrors << said;
    const std::uint32_t warnings = in->ArchiveWarningFlags();
    m_archiveWarnings = archiveFlagTexts(warnings);
    if (const QString said = in->ArchiveWarningText(); !said.isEmpty() && !m_archiveWarnings.contains(said))
        m_archiveWarnings << said;
    // The headers the engine calls wrong where it dropped a tar's extended headers: read here,
    // with every header sound, they are all it found.
    if (warnings == flagHeadersError && m_archiveWarnings.size() == 1 && !m_tarHeadersReadHere.isEmpty() &&
        tarHeadersSound)
        m_archiveWarnings.clear();
    // Where the engine knows the archive's end, bytes after it are told as its command tells them.
    const QString after = qbText(QStringLiteral("QBArcErrDataAfterEndArc"));
    if (!(warnings & flagDataAfterEnd) && !m_archiveErrors.contains(after) && in->BytesAfterArchiveEnd() > 0)
        m_archiveWarnings << after;
}

QString TArcSevenZipNonWinFS::OpenWarning() const
{
    const QString crlf = QStringLiteral("\r\n");
    QStringList parts;
    if (!m_archiveErrors.isEmpty() || !m_archiveWarnings.isEmpty())
        parts << sevenZipWithArg(m_archiveErrors.isEmpty() ? QStringLiteral("QBArcWarnDoubtful")
                                                           : QStringLiteral("QBArcWarnDamaged"),
                                 FLongNonFSPath) +
                     crlf + (m_archiveErrors + m_archiveWarnings).join(crlf);
    if (!m_unplacedEntries.isEmpty()) {
        // The first few, in the archive's order.
        QList<std::uint32_t> order = m_unplacedEntries.keys();
        std::sort(order.begin(), order.end());
        const qsizetype shown = 10;
        QStringList lines;
        for (qsizetype k = 0; k < order.size() && k < shown; ++k) {
            const UnplacedEntry &e = m_unplacedEntries[order[k]];
            lines << e.path + QStringLiteral(" - ") + e.why;
        }
        if (order.size() > shown)
            lines << QStringLiteral("\u2026");
        parts << sevenZipWithArg(QStringLiteral("QBArcWarnNotShown"),
                                 QLocale::system().toString(order.size())) +
                     crlf + lines.join(crlf);
    }
    if (!m_engineGaps.isEmpty() && !m_rootGapsOnly) { // members left out are only noted (OpenNote)
        QStringList lines = m_engineGaps;
        const QStringList joliet = jolietGapLines(false);
        lines << joliet.mid(0, 10);
        if (joliet.size() > 10)
            lines << QStringLiteral("\u2026");
        parts << sevenZipWithArg(QStringLiteral("QBArcWarnEngineGaps"), FLongNonFSPath) + crlf + lines.join(crlf);
    }
    if (!m_notFileNames.isEmpty()) {
        QStringList shown = m_notFileNames.mid(0, 10);
        if (m_notFileNames.size() > shown.size())
            shown << QStringLiteral("\u2026");
        parts << sevenZipWithArg(QStringLiteral("QBArcWarnNotFileNames"), QLocale::system().toString(m_notFileNames.size())) +
                     crlf + shown.join(crlf);
    }
    if (m_undecodedNames > 0)
        parts << sevenZipWithArg(QStringLiteral("QBArcWarnUndecodedNames"),
                                 QLocale::system().toString(m_undecodedNames));
    return parts.join(crlf + crlf);
}

} // namespace qb
