// SPDX-License-Identifier: GPL-3.0-or-later
// The writing half of the 7-Zip engine binding: batches, properties, new archives and updates
// (see sevenzip.h).
#include "models/sevenzip.h"
#include "models/sevenzipLibrary.h"

#include "platform/FindEntries.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace qb::sevenzip
{

using namespace detail;

namespace
{

// Passed to UpdateItems for one run: the engine calls it back for each new entry's state,
// properties and data, and for progress and passwords, and every call is forwarded to the owner.
// It keeps no batch state itself; an `index` is a position in the owner's m_current list, which
// must therefore point at the right batch before the run starts.
class UpdateCallback final : public IArchiveUpdateCallback,
                             public ICryptoGetTextPassword2,
                             public ICryptoGetTextPassword
{
public:
    explicit UpdateCallback(T7zOutArchive *owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        // IUnknown is answered through the same base as IArchiveUpdateCallback, so that repeated
        // queries give one identical pointer, as COM identity requires. The casts matter: each
        // base has its own address within the object, so a plain `this` would hand out the wrong
        // table of methods.
        if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveUpdateCallback)
            *out = static_cast<IArchiveUpdateCallback *>(this);
        else if (iid == IID_ICryptoGetTextPassword2)
            *out = static_cast<ICryptoGetTextPassword2 *>(this);
        else if (iid == IID_ICryptoGetTextPassword)
            *out = static_cast<ICryptoGetTextPassword *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // A pointer handed out counts as a reference, which the receiver must release.
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for whoever calls `new`, which is why runUpdate adopts the object
    // instead of adding a reference.
    QB_COM_REFCOUNT
    HRESULT SetTotal(std::uint64_t total) override { return m_owner->engineProgress(true, qint64(total)); }
    HRESULT SetCompleted(const std::uint64_t *completed) override
    {
        // A null pointer means there is no figure to report; the run simply goes on.
        return completed ? m_owner->engineProgress(false, qint64(*completed)) : S_OK;
    }
    HRESULT GetUpdateItemInfo(std::uint32_t index, std::int32_t *newData, std::int32_t *newProps,
                              std::uint32_t *indexInArchive) override
    {
        return m_owner->engineUpdateItemInfo(index, newData, newProps, indexInArchive);
    }
    HRESULT GetProperty(std::uint32_t index, PROPID prop, PROPVARIANT *value) override
    {
        return m_owner->engineGetProperty(index, std::uint32_t(prop), value);
    }
    HRESULT GetStream(std::uint32_t index, ISequentialInStream **in) override
    {
        return m_owner->engineGetStream(index, in);
    }
    HRESULT SetOperationResult(std::int32_t result) override
    {
        // An item's result shares the progress channel and is told apart by its sign: result 2
        // arrives as (false, -2), while completed sizes arrive as positive numbers. A result of 0
        // arrives as 0.
        return m_owner->engineProgress(false, -qint64(result));
    }
    HRESULT CryptoGetTextPassword2(std::int32_t *defined, BSTR *password) override
    {
        return m_owner->enginePassword2(defined, password);
    }
    HRESULT CryptoGetTextPassword(BSTR *password) override { return m_owner->enginePassword(password); }

private:
    // Borrowed, not counted: the owner must outlive every call the engine makes on this object.
    T7zOutArchive *m_owner;
};

// Compares without regard to case and accepts only a match that covers the whole name.
bool maskMatches(const QString &mask, const QString &name)
{
    // "*.*" stands for everything here, also for names without a dot: "README" would fail if this
    // mask went through the expression below.
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    mask, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(name);
    // The expression is not anchored, so the extent of the match is checked instead: "*.txt" finds
    // 5 characters in "a.txt.bak", which has 9, and the name is refused.
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size();
}

FILETIME nowUtc()
{
    return fileTimeFromUnix(QDateTime::currentSecsSinceEpoch(), 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing.

T7zOutArchive::T7zOutArchive(const QString &lib, ComPtr<IOutArchive> updater)
    : T7zArchive(lib), m_outArchive(std::move(updater))
{
}

// Clearing the values and releasing the archive object both run code of the loaded library, so
// they are done here, while m_lib is still held. The strings in m_propValues were made by the
// library's allocator in SetPropertie and have to go back to it.
T7zOutArchive::~T7zOutArchive()
{
    for (PROPVARIANT &v : m_propValues)
        m_lib->VariantClear(&v);
    m_batch.clear();
    m_outArchive.reset();
}

std::shared_ptr<I7zOutArchive> CreateOutArchive(const QString &lib)
{
    return std::make_shared<T7zOutArchive>(lib);
}

// With an updater given, OutArchive() returns that object and does not create a fresh one.
std::shared_ptr<I7zOutArchive> CreateOutArchiveFromUpdater(const QString &lib, ComPtr<IOutArchive> updater)
{
    return std::make_shared<T7zOutArchive>(lib, std::move(updater));
}

// Creates the archive object at its first use. A failure with E7zError is not passed on: the
// result is null, which the saving and updating methods turn into an error of their own.
IOutArchive *T7zOutArchive::OutArchive()
{
    if (!m_outArchive) {
        try {
            CreateObject(handlerClassID(), IID_IOutArchive,
                         reinterpret_cast<void **>(m_outArchive.receive()));
        } catch (const E7zError &) {
            // Leaving the pointer empty makes the next call try again.
            m_outArchive.reset();
        }
    }
    return m_outArchive.get();
}

// Stores a property for later runs; nothing reaches the engine until a save or an update.
// m_propNames and m_propValues run in parallel, entry i of both being one property, so they must
// grow together. The limit is tested before either is touched.
void T7zOutArchive::SetPropertie(const QString &name, const PROPVARIANT &value)
{
    if (int(m_propNames.size()) >= MaxProperties)
        throw E7zError(qbText(QStringLiteral("QB7zErrTooManyProperties")));
    PROPVARIANT copy = value;
    // A string is duplicated because the caller keeps its own and the destructor frees this one;
    // sharing the pointer would free it twice. The length comes from the string itself, not from a
    // terminating zero.
    if (value.vt == VT_BSTR)
        copy.bstrVal = m_lib->SysAllocStringLen(value.bstrVal, m_lib->SysStringLen(value.bstrVal));
    m_propNames.push_back(toEngineText(name));
    m_propValues.push_back(copy);
}

qint64 T7zOutArchive::VolumeFileInBatchCust(const TBatchList &list) const
{
    qint64 sum = 0;
    // Slots of a list may be null, as in update lists, where null means an entry kept as it is.
    for (const auto &item : list)
        if (item)
            sum += item->Size;
    return sum;
}

void T7zOutArchive::AddFile(const QString &fileName, const QString &packedPath)
{
    AddFileToCustomBatchList(fileName, packedPath, m_batch);
}

// The names are looked up now and stored beside the numbers, so that engineGetProperty only has to
// read them.
void T7zBatchItem::setOwner(quint32 uid, quint32 gid)
{
    UserId = uid;
    GroupId = gid;
    User = findentries::userNameOf(uid);
    Group = findentries::groupNameOf(gid);
}

// Records only the description of the file; its data is opened by FileName when the engine asks in
// engineGetStream, so the file must still be there then. A path that cannot be examined is skipped
// without an error, and the list keeps its size.
void T7zOutArchive::AddFileToCustomBatchList(const QString &fileName, const QString &packedPath,
                                             TBatchList &list)
{
    findentries::FoundEntry e;
    if (!findentries::entryOf(fileName, e))
        return;
    auto item = std::make_unique<T7zBatchItem>();
    item->SourceMode = TSourceMode::smFile;
    item->FileName = fileName;
    item->PackedPath = packedPath;
    item->Attributes = e.attributes;
    item->CreationTime = e.creationTime;
    item->LastWriteTime = e.lastWriteTime;
    item->IsFolder = e.isFolder();
    item->Size = e.size;
    item->setOwner(e.uid, e.gid);
    // With both flags set, engineUpdateItemInfo presents the item as new, without a predecessor in
    // an old archive.
    item->Modifications = T7zBatchItem::NewData | T7zBatchItem::NewProperties;
    list.push_back(std::move(item));
}

void T7zOutArchive::AddFiles(const QString &dir, const QString &packedPath, const QString &wildcards,
                             bool recurse)
{
    AddFilesToCustomBatchList(dir, packedPath, wildcards, recurse, m_batch);
}

// The closing slash on `base` matters because scanFolder cuts base.size() characters off each
// path: with "/a/b/", "/a/b/c.txt" becomes "c.txt". A mask list with no parts, such as "" or ";",
// selects everything.
void T7zOutArchive::AddFilesToCustomBatchList(const QString &dir, const QString &packedPath,
                                              const QString &wildcards, bool recurse, TBatchList &list)
{
    const QString base = dir.endsWith(u'/') ? dir : dir + u'/';
    QStringList masks = wildcards.split(u';', Qt::SkipEmptyParts);
    if (masks.isEmpty())
        masks << QStringLiteral("*.*");
    scanFolder(base, base, packedPath, masks, recurse, list);
}

// Hidden (dot) folders are scanned like any other; links are stored as links, never entered.
// A folder that yields no item of its own contents becomes a folder item itself.
void T7zOutArchive::scanFolder(const QString &folder, const QString &base, const QString &packedPath,
                               const QStringList &masks, bool recurse, TBatchList &list)
{
    // With base "/d/" and packedPath "x", "/d/s/f" becomes "x/s/f", and the base itself becomes
    // "x". With an empty packedPath they become "s/f" and an empty name.
    auto packedOf = [&](const QString &path) {
        const QString rel = path.mid(base.size());
        if (packedPath.isEmpty())
            return rel;
        return rel.isEmpty() ? packedPath : packedPath + u'/' + rel;
    };
    QList<findentries::FoundEntry> entries;
    findentries::listFolder(folder, [&](const findentries::FoundEntry &e) { entries << e; });
    // Sorting makes the order of the batch independent of the order in which the file system lists
    // entries.
    std::sort(
        entries.begin(), entries.end(),
        [](const findentries::FoundEntry &a, const findentries::FoundEntry &b) { return a.name < b.name; });
    // Marks where this folder's items begin, its subfolders' included. Both the search for
    // duplicates and the test for an empty result below depend on it.
    const size_t before = list.size();
    // Subfolders go first, so their items stand before this folder's own files in the batch.
    if (recurse)
        for (const findentries::FoundEntry &e : entries)
            if (e.isFolder())
                scanFolder(folder + e.name + u'/', base, packedPath, masks, recurse, list);
    // Files are grouped by mask, then by name. With "*.txt;a*", "a.txt" matches twice, hence the
    // `taken` check.
    for (const QString &mask : masks) {
        for (const findentries::FoundEntry &e : entries) {
            // Only regular files and links are stored; sockets, pipes and devices are passed over.
            if (e.isFolder() || !(S_ISREG(e.mode) || S_ISLNK(e.mode)) || !maskMatches(mask, e.name))
                continue;
            const QString path = folder + e.name;
            bool taken = false;
            // The search starts at `before`, so it finds repeats within this scan only; a file
            // that an earlier call put into the same list is added again.
            for (size_t i = before; i < list.size() && !taken; ++i)
                taken = list[i] && list[i]->FileName == path;
            if (!taken)
                AddFileToCustomBatchList(path, packedOf(path), list);
        }
    }
    // A folder whose files match no mask counts as empty here. A subfolder that added itself
    // counts as content: if "/d" holds only the empty folder "s", the batch gets "s" and no item
    // for "/d".
    if (list.size() != before)
        return;
    const QString self = folder.chopped(1);
    // A subfolder's packed name still ends in a slash, "x/s/", which is cut to "x/s". The base
    // gives packedPath itself, without a slash, so nothing is cut; if packedPath is empty, the
    // base has no name in the archive and gets no item.
    const QString packed = packedOf(folder).chopped(folder.size() > base.size() ? 1 : 0);
    if (packed.isEmpty())
        return;
    auto item = std::make_unique<T7zBatchItem>();
    item->SourceMode = TSourceMode::smFile;
    item->FileName = self;
    item->PackedPath = packed;
    findentries::FoundEntry e;
    if (findentries::entryOf(self, e)) {
        item->Attributes = e.attributes;
        item->CreationTime = e.creationTime;
        item->LastWriteTime = e.lastWriteTime;
        item->setOwner(e.uid, e.gid);
    } else {
        // The folder can no longer be examined, so it is stored with the plain folder attribute,
        // the present time and this process's owner.
        item->Attributes = FILE_ATTRIBUTE_DIRECTORY;
        item->CreationTime = item->LastWriteTime = nowUtc();
        item->setOwner(findentries::processUid(), findentries::processGid());
    }
    item->IsFolder = true;
    item->Modifications = T7zBatchItem::NewData | T7zBatchItem::NewProperties;
    list.push_back(std::move(item));
}

// Adds a folder item that need not exist on disk: its mode is a fixed 0755 and its times are the
// present. Returns the item's index in `list`, which stays right only while nothing before it is
// removed.
int T7zOutArchive::CreateFolderTree(const QString &newDirTree, const QString &packedPath, TBatchList &list)
{
    auto item = std::make_unique<T7zBatchItem>();
    item->SourceMode = TSourceMode::smFile;
    item->FileName = newDirTree;
    item->PackedPath = packedPath;
    item->Attributes = findentries::attributesOfMode(S_IFDIR | 0755, packedPath.section(u'/', -1));
    item->CreationTime = item->LastWriteTime = nowUtc();
    item->setOwner(findentries::processUid(), findentries::processGid()); // made by this user
    item->IsFolder = true;
    item->Modifications = T7zBatchItem::NewData | T7zBatchItem::NewProperties;
    list.push_back(std::move(item));
    return int(list.size()) - 1;
}

// m_destStream, if set, supplies the target in place of a new file. If it returns no stream, the
// method ends without writing and without an error.
void T7zOutArchive::SaveToFile(const QString &fileName)
{
    std::shared_ptr<TStream> stream =
        m_destStream ? m_destStream(fileName, false)
                     : std::make_shared<TUnicodeFileStream>(fileName, TUnicodeFileStream::fmCreate);
    if (stream)
        SaveToStream(stream);
}

void T7zOutArchive::SaveToStream(std::shared_ptr<TStream> stream)
{
    ComPtr<T7zStream> s = T7zStream::New(std::move(stream), {});
    SaveToEngineStream(static_cast<IOutStream *>(s.get()));
}

// Writes a new archive from m_batch. The count is taken from m_batch while the callbacks read
// m_current, so m_current must point at m_batch here; updateRun restores it after each run for
// this reason.
void T7zOutArchive::SaveToEngineStream(ISequentialOutStream *out)
{
    if (!OutArchive())
        throw E7zError(qbText(QStringLiteral("QB7zErrNoOutArchive")));
    // The settings must be in place before UpdateItems starts. An archive object without
    // ISetProperties gets none, and the save goes on.
    if (auto setter = ComPtr<IOutArchive>(OutArchive()).query<ISetProperties>(IID_ISetProperties)) {
        std::vector<const wchar_t *> names;
        // These pointers borrow the text of m_propNames, which must not change until SetProperties
        // returns.
        for (const std::wstring &n : m_propNames)
            names.push_back(n.c_str());
        CheckEngineResult(resultCode(
            setter->SetProperties(names.data(), m_propValues.data(), std::uint32_t(names.size()))));
    }
    FUpdateForRenaming = FUpdateForAddition = false;
    runUpdate(out, std::uint32_t(m_batch.size()));
}

void T7zOutArchive::runUpdate(ISequentialOutStream *out, std::uint32_t count)
{
    // Adopting takes over the initial reference, so the callback is freed when the last holder
    // lets go, also if the check below throws.
    auto callback = adopt(new UpdateCallback(this));
    CheckEngineResult(resultCode(OutArchive()->UpdateItems(out, count, callback.get())));
}

// Writes the changed archive to `stream`, with `count` entries in the result. `items` describes
// them by position; a null slot, or a position past the end of the list, means the old entry of
// the same index is kept.
void T7zOutArchive::updateRun(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items)
{
    ClearBatch();
    if (!OutArchive())
        throw E7zError(qbText(QStringLiteral("QB7zErrNoOutArchive")));
    // Updates keep the archive's own settings; only a property a caller set on purpose (the
    // encryption of names an archive already had) is given.
    if (!m_propNames.empty())
        if (auto setter = ComPtr<IOutArchive>(OutArchive()).query<ISetProperties>(IID_ISetProperties)) {
            std::vector<const wchar_t *> names;
            for (const std::wstring &n : m_propNames)
                names.push_back(n.c_str());
            CheckEngineResult(resultCode(
                setter->SetProperties(names.data(), m_propValues.data(), std::uint32_t(names.size()))));
        }
    // The callbacks read the caller's list during the run. It is let go on both ways out, since
    // the caller may destroy it afterwards and m_current would dangle.
    m_current = &items;
    try {
        ComPtr<T7zStream> s =
            T7zStream::New(std::move(stream), {QString(), false, TStreamOwnership::soOwned, {}});
        runUpdate(static_cast<IOutStream *>(s.get()), count);
    } catch (...) {
        m_current = &m_batch;
        throw;
    }
    m_current = &m_batch;
}

void T7zOutArchive::RenameItem(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items)
{
    FUpdateForRenaming = true;
    updateRun(std::move(stream), count, items);
}

void T7zOutArchive::AddItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items)
{
    FUpdateForAddition = true;
    updateRun(std::move(stream), count, items);
}

// Removal is an update like the others: dropped entries are missing from the new numbering, and
// later ones name their old position through IndexBeforeDelete.
void T7zOutArchive::DeleteItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items)
{
    FUpdateForAddition = true;
    updateRun(std::move(stream), count, items);
}

// Tells the engine where entry `index` of the new archive comes from. New data has no old entry,
// given as 0xFFFFFFFF. If entry 1 of three is deleted, new entry 1 has KeepsOldEntry with
// IndexBeforeDelete 2 and is copied from old entry 2. Otherwise the index stays the same.
HRESULT T7zOutArchive::engineUpdateItemInfo(std::uint32_t index, std::int32_t *newData,
                                            std::int32_t *newProps, std::uint32_t *indexInArchive)
{
    const T7zBatchItem *item = index < m_current->size() ? (*m_current)[index].get() : nullptr;
    std::int32_t data = 0, props = 0;
    std::uint32_t old = index;
    if (item) {
        data = (item->Modifications & T7zBatchItem::NewData) ? 1 : 0;
        props = (item->Modifications & T7zBatchItem::NewProperties) ? 1 : 0;
        old = data                                                  ? 0xFFFFFFFFu
              : (item->Modifications & T7zBatchItem::KeepsOldEntry) ? item->IndexBeforeDelete
                                                                    : index;
    }
    // Each output is optional, so each pointer is tested before it is written.
    if (newData)
        *newData = data;
    if (newProps)
        *newProps = props;
    if (indexInArchive)
        *indexInArchive = old;
    return S_OK;
}

// Answers one property of one entry. VT_EMPTY, set first, means "no value" and remains for unknown
// properties and missing details. Strings come from the library's allocator because the engine
// frees them.
HRESULT T7zOutArchive::engineGetProperty(std::uint32_t index, PROPID propId, PROPVARIANT *value)
{
    value->vt = VT_EMPTY;
    value->uhVal = 0;
    const T7zBatchItem *item = index < m_current->size() ? (*m_current)[index].get() : nullptr;
    if (!item)
        return S_OK;
    auto fileTime = [value](const FILETIME &t) {
        // A time that is not set stays VT_EMPTY, so that no false date is stored.
        if (!t.isSet())
            return;
        value->vt = VT_FILETIME;
        value->filetime.dwLowDateTime = t.dwLowDateTime;
        value->filetime.dwHighDateTime = t.dwHighDateTime;
    };
    // With this flag the upper 16 bits of the attributes hold the Unix mode: a regular file with
    // 0644 has mode 0x81A4, which the shift by 16 brings down.
    const bool unixMode = item->Attributes & findentries::UnixModeExtension;
    const quint32 mode = item->Attributes >> 16;
    switch (std::uint32_t(propId)) {
    case prop::Path:
        if (!item->PackedPath.isEmpty()) {
            value->vt = VT_BSTR;
            value->bstrVal = m_lib->allocString(item->PackedPath);
        }
        break;
    case prop::IsDir:
        value->vt = VT_BOOL;
        // True is -1 in a VT_BOOL, all bits set.
        value->boolVal = item->IsFolder ? -1 : 0;
        break;
    case prop::Size:
        value->vt = VT_UI8;
        value->uhVal = std::uint64_t(item->Size);
        break;
    case prop::Attrib:
        value->vt = VT_UI4;
        value->ulVal = item->Attributes;
        break;
    case prop::CTime:
        fileTime(item->CreationTime);
        break;
    case prop::MTime:
        fileTime(item->LastWriteTime);
        break;
    case prop::IsAnti:
        value->vt = VT_BOOL;
        value->boolVal = item->IsAnti ? -1 : 0;
        break;
    case prop::PosixAttrib:
        if (unixMode) {
            value->vt = VT_UI4;
            value->ulVal = mode;
        }
        break;
    case prop::User:
    case prop::Group:
        if (const QString &name = propId == prop::User ? item->User : item->Group; !name.isEmpty()) {
            value->vt = VT_BSTR;
            value->bstrVal = m_lib->allocString(name);
        }
        break;
    case prop::UserId:
    case prop::GroupId:
        // A negative number means the id is not known. Id 0 is a real one (root) and is sent.
        if (const qint64 id = propId == prop::UserId ? item->UserId : item->GroupId; id >= 0) {
            value->vt = VT_UI4;
            value->ulVal = std::uint32_t(id);
        }
        break;
    case prop::SymLink:
        // Formats that keep a link's target apart from the data (tar) ask for it here.
        if (unixMode && S_ISLNK(mode) && item->SourceMode == TSourceMode::smFile) {
            value->vt = VT_BSTR;
            value->bstrVal = m_lib->allocString(fileNameFromBytes(findentries::linkTarget(item->FileName)));
        }
        break;
    default:
        break;
    }
    return S_OK;
}

// Hands over the data of an entry; S_OK with a null stream means there is none. On success the
// reference passes to the engine, hence the detach() calls.
HRESULT T7zOutArchive::engineGetStream(std::uint32_t index, ISequentialInStream **in)
{
    *in = nullptr;
    const T7zBatchItem *item = index < m_current->size() ? (*m_current)[index].get() : nullptr;
    if (!item)
        return S_OK;
    if (item->IsFolder)
        return S_OK; // a folder has no data (some formats still ask)
    // The source hook takes precedence over both the item's own stream and the file on disk, and
    // learns only the FileName.
    if (m_srcStream) {
        ComPtr<ISequentialInStream> stream;
        const HRESULT r = m_srcStream(item->FileName, stream);
        *in = stream.detach();
        return r;
    }
    if (item->SourceMode == TSourceMode::smStream) {
        if (item->Stream) {
            // The stream may have been read before, so reading starts again from the beginning.
            item->Stream->Seek(0, 0);
            ComPtr<T7zStream> s = T7zStream::New(item->Stream, {});
            *in = static_cast<IInStream *>(s.detach());
        }
        return S_OK;
    }
    ComPtr<ISequentialInStream> s = OpenSourceFile(item->FileName);
    // OpenSourceFile leaves its reason in errno. ENOENT (2) becomes 0x80070002; it also stands in
    // for a zero errno, which would give a code without a reason.
    if (!s)
        return errnoResult(errno ? errno : ENOENT);
    *in = s.detach();
    return S_OK;
}

HRESULT T7zOutArchive::engineProgress(bool total, qint64 value)
{
    // Without a handler the answer is S_OK, so the engine carries on; with one, its result goes
    // back to the engine.
    return m_progress ? m_progress(total, value) : S_OK;
}

// Having no password is a valid answer here: `defined` is 0 and the string is empty but still
// allocated.
HRESULT T7zOutArchive::enginePassword2(std::int32_t *defined, BSTR *password)
{
    *defined = m_password.isEmpty() ? 0 : 1;
    *password = m_lib->allocString(m_password);
    return S_OK;
}

// This older form has no flag to say "none", so a missing password ends the operation with
// E_ABORT.
HRESULT T7zOutArchive::enginePassword(BSTR *password)
{
    *password = nullptr;
    if (m_password.isEmpty())
        return E_ABORT;
    *password = m_lib->allocString(m_password);
    return S_OK;
}

// Returns null on failure with the reason in errno, which engineGetStream turns into a result
// code. `size` is written only on success, and `onFreed` is handed to the stream only then, so a
// failed call never runs it.
ComPtr<ISequentialInStream> OpenSourceFile(const QString &fileName, std::function<void()> onFreed,
                                           qint64 *size)
{
    findentries::FoundEntry e;
    int err = 0;
    if (!findentries::entryOf(fileName, e, &err)) {
        errno = err;
        return {};
    }
    std::shared_ptr<TStream> data;
    // A link's data is the text of its target. Opening it as a file would follow it and store the
    // contents of the target instead.
    if (e.isLink()) {
        data = std::make_shared<TMemoryStream>(findentries::linkTarget(fileName));
    } else {
        auto file =
            std::make_shared<TUnicodeFileStream>(fileName, TUnicodeFileStream::fmOpenReadShareAll, false);
        if (!file->isOpen()) {
            errno = file->openError();
            return {};
        }
        data = file;
    }
    if (size)
        *size = data->Size();
    ComPtr<T7zStream> s =
        T7zStream::New(data, {fileName, false, TStreamOwnership::soOwned, std::move(onFreed)});
    // The reference moves from one pointer to the other: detach() gives it up and `false` keeps
    // the new holder from adding a second.
    return ComPtr<ISequentialInStream>(static_cast<IInStream *>(s.detach()), false);
}

// ---------------------------------------------------------------------------------------------
// Property routines.

QString CompressMethodName(NCompressMethodID method)
{
    // The enum value is the index, so the names must stay in the order of NCompressMethodID, and a
    // new value needs its name here.
    static const char *const names[] = {"COPY", "LZMA",   "LZMA2", "PPMD",  "BZIP2", "DEFLATE", "DEFLATE64",
                                        "PPMD", "SHA256", "SHA1",  "CRC32", "CRC64", "GNU",     "POSIX"};
    return QString::fromLatin1(names[int(method)]);
}

// The string is made by the library's allocator because SetPropertie measures it with the
// library's SysStringLen. SetPropertie takes a copy, so the local value can end with this call.
void SetStringProperty(I7zOutArchive &arc, const QString &name, const QString &text)
{
    TEngineVariant v(&arc.archive().library());
    v.v.vt = VT_BSTR;
    v.v.bstrVal = arc.archive().library().allocString(text);
    arc.SetPropertie(name, v.v);
}

void SetCardinalProperty(I7zOutArchive &arc, const QString &name, quint32 value)
{
    PROPVARIANT v;
    v.vt = VT_UI4;
    v.ulVal = value;
    arc.SetPropertie(name, v);
}

// The switch is sent as the text "ON" or "OFF", not as a VT_BOOL.
void SetOnOffProperty(I7zOutArchive &arc, const QString &name, bool on)
{
    SetStringProperty(arc, name, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void SetCompressionLevel(I7zOutArchive &arc, quint32 level)
{
    SetCardinalProperty(arc, QStringLiteral("X"), level);
}
void SetThreadCount(I7zOutArchive &arc, quint32 count)
{
    SetCardinalProperty(arc, QStringLiteral("MT"), count);
}
void SetCompressionMethod(I7zOutArchive &arc, NCompressMethodID method)
{
    SetStringProperty(arc, QStringLiteral("M"), CompressMethodName(method));
}
void SetFirstCoderMethod(I7zOutArchive &arc, NCompressMethodID method)
{
    SetStringProperty(arc, QStringLiteral("0"), CompressMethodName(method));
}
// The setting also reaches updates, since updateRun passes on the properties that have been set.
void SetHeaderEncryption(I7zOutArchive &arc, bool on)
{
    SetOnOffProperty(arc, QStringLiteral("HE"), on);
}

// Not the same as the set loadAnew looks up: its optional exports, such as GetNumberOfFormats, are
// left out, and SysAllocString, GetLastError and SetLastError are named although loading does not
// ask for them.
QStringList engineExportNames()
{
    return {QStringLiteral("CreateObject"),      QStringLiteral("GetHandlerProperty"),
            QStringLiteral("GetModuleProp"),     QStringLiteral("SysAllocString"),
            QStringLiteral("SysAllocStringLen"), QStringLiteral("SysFreeString"),
            QStringLiteral("SysStringLen"),      QStringLiteral("VariantClear"),
            QStringLiteral("GetLastError"),      QStringLiteral("SetLastError")};
}

} // namespace qb::sevenzip
