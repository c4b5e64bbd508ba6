// SPDX-License-Identifier: GPL-3.0-or-later
// The program's binding to the 7-Zip archive engine, a library loaded at run time: creating the
// engine's handler objects, reading archives (T7zInArchive), writing and updating them
// (T7zOutArchive), and the streams that carry data between the engine and files.
//
// Conventions that travel through every call:
// - Results are HRESULT codes; CheckEngineResult raises E7zError for every code but 0.
// - Progress and results share one callback: (true, total), (false, completed), and an item's
//   result r as (false, -(r + 1)) when reading, (false, -r) when writing.
// - Objects belong to one thread at a time; callbacks run on the calling thread.
#pragma once

#include "platform/ShellTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qb::contained
{
class PartFile;
}

namespace qb::sevenzip
{

// ---------------------------------------------------------------------------------------------
// The engine's calling conventions, declared from the published interface ids and method orders.
namespace abi
{

// The engine's result type is read as a full register and cut to 32 bits by `resultCode`, and
// our own results are given sign-extended, so either width on the engine's side is served.
using HRESULT = long;
using PROPID = unsigned long;
using BSTR = wchar_t *;

inline std::int32_t resultCode(HRESULT r)
{
    return std::int32_t(r);
}

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const GUID &a, const GUID &b);
};

// Interface ids {23170F69-40C1-278A-0000-00yy00xx0000} and format class ids
// {23170F69-40C1-278A-1000-000110XX0000}.
constexpr GUID engineInterfaceId(std::uint8_t group, std::uint8_t id)
{
    return {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}
constexpr GUID formatClassId(std::uint8_t xx)
{
    return {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, xx, 0x00, 0x00}};
}

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_ISequentialInStream = engineInterfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = engineInterfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = engineInterfaceId(0x03, 0x03);
inline constexpr GUID IID_IOutStream = engineInterfaceId(0x03, 0x04);
inline constexpr GUID IID_IStreamGetSize = engineInterfaceId(0x03, 0x06);
inline constexpr GUID IID_IOutStreamFlush = engineInterfaceId(0x03, 0x07);
inline constexpr GUID IID_IProgress = engineInterfaceId(0x00, 0x05);
inline constexpr GUID IID_ICryptoGetTextPassword = engineInterfaceId(0x05, 0x10);
inline constexpr GUID IID_ICryptoGetTextPassword2 = engineInterfaceId(0x05, 0x11);
inline constexpr GUID IID_IArchiveOpenCallback = engineInterfaceId(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = engineInterfaceId(0x06, 0x20);
inline constexpr GUID IID_IArchiveOpenVolumeCallback = engineInterfaceId(0x06, 0x30);
inline constexpr GUID IID_IArchiveOpenSetSubArchiveName = engineInterfaceId(0x06, 0x50);
inline constexpr GUID IID_IInArchive = engineInterfaceId(0x06, 0x60);
inline constexpr GUID IID_IArchiveUpdateCallback = engineInterfaceId(0x06, 0x80);
inline constexpr GUID IID_IOutArchive = engineInterfaceId(0x06, 0xA0);
inline constexpr GUID IID_ISetProperties = engineInterfaceId(0x06, 0x03);

// Variant types of engine values.
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_FILETIME = 64,
};

struct PROPVARIANT {
    std::uint16_t vt = VT_EMPTY;
    std::uint16_t wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
    union {
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int64_t hVal;
        std::uint64_t uhVal;
        std::int16_t boolVal;
        struct {
            std::uint32_t dwLowDateTime;
            std::uint32_t dwHighDateTime;
        } filetime;
        BSTR bstrVal;
    };
    PROPVARIANT() : uhVal(0) {}
};
static_assert(sizeof(PROPVARIANT) == 16);

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = std::int32_t(0x80004001);
constexpr HRESULT E_NOINTERFACE = std::int32_t(0x80004002);
constexpr HRESULT E_ABORT = std::int32_t(0x80004004);
constexpr HRESULT E_FAIL = std::int32_t(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = std::int32_t(0x8007000E);
constexpr HRESULT E_INVALIDARG = std::int32_t(0x80070057);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = std::int32_t(0x80040111);

// Interfaces: plain abstract classes, no virtual destructor (the engine's own have none).
struct IUnknown {
    virtual HRESULT QueryInterface(const GUID &iid, void **out) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
};
struct ISequentialInStream : IUnknown {
    virtual HRESULT Read(void *data, std::uint32_t size, std::uint32_t *processed) = 0;
};
struct ISequentialOutStream : IUnknown {
    virtual HRESULT Write(const void *data, std::uint32_t size, std::uint32_t *processed) = 0;
};
struct IInStream : ISequentialInStream {
    virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) = 0;
};
struct IOutStream : ISequentialOutStream {
    virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) = 0;
    virtual HRESULT SetSize(std::uint64_t newSize) = 0;
};
struct IStreamGetSize : IUnknown {
    virtual HRESULT GetSize(std::uint64_t *size) = 0;
};
struct IOutStreamFlush : IUnknown {
    virtual HRESULT Flush() = 0;
};
struct IProgress : IUnknown {
    virtual HRESULT SetTotal(std::uint64_t total) = 0;
    virtual HRESULT SetCompleted(const std::uint64_t *completed) = 0;
};
struct ICryptoGetTextPassword : IUnknown {
    virtual HRESULT CryptoGetTextPassword(BSTR *password) = 0;
};
struct ICryptoGetTextPassword2 : IUnknown {
    virtual HRESULT CryptoGetTextPassword2(std::int32_t *passwordIsDefined, BSTR *password) = 0;
};
struct IArchiveOpenCallback : IUnknown {
    virtual HRESULT SetTotal(const std::uint64_t *files, const std::uint64_t *bytes) = 0;
    virtual HRESULT SetCompleted(const std::uint64_t *files, const std::uint64_t *bytes) = 0;
};
// Asked by a handler whose archive goes on in other files (volumes): the opened file's
// properties (its name, from which the handler makes the next volume's) and a stream of another
// file of the same folder, by name.
struct IArchiveOpenVolumeCallback : IUnknown {
    virtual HRESULT GetProperty(PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT GetStream(const wchar_t *name, IInStream **inStream) = 0;
};
struct IArchiveExtractCallback : IProgress {
    virtual HRESULT GetStream(std::uint32_t index, ISequentialOutStream **out,
                              std::int32_t askExtractMode) = 0;
    virtual HRESULT PrepareOperation(std::int32_t askExtractMode) = 0;
    virtual HRESULT SetOperationResult(std::int32_t result) = 0;
};
struct IArchiveUpdateCallback : IProgress {
    virtual HRESULT GetUpdateItemInfo(std::uint32_t index, std::int32_t *newData, std::int32_t *newProps,
                                      std::uint32_t *indexInArchive) = 0;
    virtual HRESULT GetProperty(std::uint32_t index, PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT GetStream(std::uint32_t index, ISequentialInStream **in) = 0;
    virtual HRESULT SetOperationResult(std::int32_t result) = 0;
};
struct IInArchive : IUnknown {
    virtual HRESULT Open(IInStream *stream, const std::uint64_t *maxCheckStartPosition,
                         IArchiveOpenCallback *openCallback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(std::uint32_t *count) = 0;
    virtual HRESULT GetProperty(std::uint32_t index, PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT Extract(const std::uint32_t *indices, std::uint32_t count, std::int32_t testMode,
                            IArchiveExtractCallback *callback) = 0;
    virtual HRESULT GetArchiveProperty(PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT GetNumberOfProperties(std::uint32_t *count) = 0;
    virtual HRESULT GetPropertyInfo(std::uint32_t index, BSTR *name, PROPID *propID,
                                    std::uint16_t *varType) = 0;
    virtual HRESULT GetNumberOfArchiveProperties(std::uint32_t *count) = 0;
    virtual HRESULT GetArchivePropertyInfo(std::uint32_t index, BSTR *name, PROPID *propID,
                                           std::uint16_t *varType) = 0;
};
struct IOutArchive : IUnknown {
    virtual HRESULT UpdateItems(ISequentialOutStream *out, std::uint32_t count,
                                IArchiveUpdateCallback *callback) = 0;
    virtual HRESULT GetFileTimeType(std::uint32_t *type) = 0;
};
struct ISetProperties : IUnknown {
    virtual HRESULT SetProperties(const wchar_t *const *names, const PROPVARIANT *values,
                                  std::uint32_t count) = 0;
};

// A reference to an engine object, released when dropped.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    explicit ComPtr(T *p, bool addRef = true) : m_p(p)
    {
        if (m_p && addRef)
            m_p->AddRef();
    }
    ComPtr(const ComPtr &o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(ComPtr &&o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ComPtr &operator=(ComPtr o)
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference over (for an out parameter of the engine).
    T *detach()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    T **receive()
    {
        reset();
        return &m_p;
    }
    template <typename U> ComPtr<U> query(const GUID &iid) const
    {
        ComPtr<U> out;
        if (m_p && resultCode(m_p->QueryInterface(iid, reinterpret_cast<void **>(out.receive()))) != 0)
            out.reset();
        return out;
    }

private:
    T *m_p = nullptr;
};

} // namespace abi

// ---------------------------------------------------------------------------------------------
// Enumerations of the unit.
enum class NArchive {
    kName,
    kClassID,
    kExtension,
    kAddExtension,
    kUpdate,
    kKeepName,
    kSignature,
    kMultiSignature,
    kSignatureOffset,
    kAltStreams,
    kNtSecure,
    kFlags,
    kTimeFlags
};
enum class NAskMode { kExtract, kTest, kSkip, kReadExternal };
enum class NCompressMethodID {
    kCopy,
    kLZMA,
    kLZMA2,
    kPPMd,
    kBZip2,
    kDeflate,
    kDeflate64,
    kPPMdZip,
    kSha256,
    kSha1,
    kCrc32,
    kCrc64,
    kGnu,
    kPosix
};
enum class TSourceMode { smStream, smFile };

// Item property numbers asked of the engine or answered to it.
namespace prop
{
constexpr abi::PROPID Path = 3, Name = 4, Extension = 5, IsDir = 6, Size = 7, PackSize = 8, Attrib = 9,
                      CTime = 10, MTime = 12, Crc = 19, IsAnti = 21, Method = 22, HostOS = 23, User = 25,
                      Group = 26, Block = 27, Comment = 28, UserId = 99, GroupId = 100,
                      Offset = 36, PhySize = 44, Characts = 47, PosixAttrib = 53, SymLink = 54, Error = 55,
                      ErrorFlags = 71, WarningFlags = 72, Warning = 73, ZerosTailIsAllowed = 86,
                      HardLink = 90, INode = 91, Links = 37, DevMajor = 103, DevMinor = 104,
                      UnpackVer = 0x1201;
} // namespace prop

// The longest item text taken from the engine (characters); longer ones are refused unread.
constexpr std::uint32_t MaxEngineTextLength = 32 * 1024;

// The 7-Zip default engine library.
QString defaultEnginePath();

// Loads the engine library `lib` beside the caller, unless it is loaded or being loaded: an
// archive about to be opened then finds it ready. A library that does not load is left for the
// opening to tell.
void LoadEngineAhead(const QString &lib);
// Loads the engine library `lib` now unless it is loaded (waits for a load ahead under way); a
// library that does not load is left for the opening to tell.
void LoadEngine(const QString &lib);
// Unloads, some seconds after the last call, the engine libraries no archive uses then: called as
// the user leaves an archive, whose engine stays loaded for the next one meanwhile.
void UnloadEnginesAfterAPause();

// Errors of the binding: the text and the engine's code (0 when the binding itself refused).
class E7zError : public std::runtime_error
{
public:
    E7zError(const QString &text, std::int32_t code = 0);
    QString text() const { return m_text; }
    std::int32_t code() const { return m_code; }

private:
    QString m_text;
    std::int32_t m_code;
};

// The system's message for a result code (our own table; errno texts for 0x8007xxxx).
QString SystemMessage(std::int32_t code);
// Returns when `code` is 0, else raises E7zError with SystemMessage(code).
void CheckEngineResult(std::int32_t code);

// Lossless text <-> engine wide text (4-byte wchar_t). Lone surrogates (escaped file-name bytes)
// travel as their own code points.
std::wstring toEngineText(const QString &text);
QString fromEngineText(const wchar_t *text, std::size_t length);

// ---------------------------------------------------------------------------------------------
// Streams of the program.

// A data stream of the program (a file, memory, ...).
class TStream
{
public:
    virtual ~TStream() = default;
    // Bytes transferred (0 at the end), -1 on failure with `lastError()` set.
    virtual qint64 Read(void *data, qint64 size) = 0;
    virtual qint64 Write(const void *data, qint64 size) = 0;
    // origin: 0 begin, 1 current, 2 end. The new position or -1.
    virtual qint64 Seek(qint64 offset, int origin) = 0;
    virtual qint64 Size() = 0;
    virtual bool SetSize(qint64 size) = 0;
    virtual int lastError() const { return 0; }
};

// A file stream. Mode 0xFF00 creates or truncates; otherwise the file must exist and is opened
// with access Mode & 3 (0 read, 1 write, 2 both). A file that cannot be opened gives a stream
// without a file: it raises nothing and transfers nothing. Links are never followed.
class TUnicodeFileStream : public TStream
{
public:
    static constexpr quint16 fmCreate = 0xFF00;
    static constexpr quint16 fmOpenReadShareAll = 0x40;
    TUnicodeFileStream(const QString &fileName, quint16 mode, bool followLinks = true);
    ~TUnicodeFileStream() override;
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Closes the file now; the stream then transfers nothing.
    void closeFile();
    int openError() const { return m_openError; }
    qint64 Read(void *data, qint64 size) override;
    qint64 Write(const void *data, qint64 size) override;
    qint64 Seek(qint64 offset, int origin) override;
    qint64 Size() override;
    bool SetSize(qint64 size) override;
    int lastError() const override { return m_lastError; }

private:
    int m_fd = -1;
    int m_openError = 0;
    int m_lastError = 0;
};

// Bytes in memory.
class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray data) : m_data(std::move(data)) {}
    QByteArray data() const { return m_data; }
    qint64 Read(void *data, qint64 size) override;
    qint64 Write(const void *data, qint64 size) override;
    qint64 Seek(qint64 offset, int origin) override;
    qint64 Size() override { return m_data.size(); }
    bool SetSize(qint64 size) override;

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// A file being written beneath a destination folder (see platform/ContainedFolder.h).
class TPartFileStream : public TStream
{
public:
    explicit TPartFileStream(std::shared_ptr<contained::PartFile> part) : m_part(std::move(part)) {}
    const std::shared_ptr<contained::PartFile> &part() const { return m_part; }
    qint64 Read(void *, qint64) override { return -1; }
    qint64 Write(const void *data, qint64 size) override;
    qint64 Seek(qint64 offset, int origin) override;
    qint64 Size() override;
    bool SetSize(qint64 size) override;
    int lastError() const override { return m_error; }

private:
    std::shared_ptr<contained::PartFile> m_part;
    int m_error = 0;
};

enum class TStreamOwnership { soReference, soOwned };

// The engine-facing stream over program streams: one stream, or an archive split into numbered
// volume files read as one. Reference-counted by the engine; made with New().
class T7zStream final : public abi::IInStream,
                        public abi::IOutStream,
                        public abi::IStreamGetSize,
                        public abi::IOutStreamFlush
{
public:
    struct Options {
        QString arcName;
        bool lookForParts = false;
        TStreamOwnership ownership = TStreamOwnership::soReference;
        std::function<void()> onFreed; // called last when the stream is destroyed
    };
    // A new stream (reference count 1, owned by the returned pointer).
    static abi::ComPtr<T7zStream> New(std::shared_ptr<TStream> stream, Options options);

    // Part `index` (nullptr beyond the last).
    TStream *GetStream(int index) const;
    int partCount() const { return int(m_parts.size()); }
    bool isMultivolume() const { return m_multivolume; }
    qint64 totalSize() const;
    // Closes the files of the parts now (for a stream over files of its own only).
    void closeFiles();

    abi::HRESULT QueryInterface(const abi::GUID &iid, void **out) override;
    unsigned long AddRef() override;
    unsigned long Release() override;
    abi::HRESULT Read(void *data, std::uint32_t size, std::uint32_t *processed) override;
    abi::HRESULT Write(const void *data, std::uint32_t size, std::uint32_t *processed) override;
    abi::HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) override;
    abi::HRESULT SetSize(std::uint64_t newSize) override;
    abi::HRESULT GetSize(std::uint64_t *size) override;
    abi::HRESULT Flush() override;

    // The volume files that follow `firstPart` (name.001 -> name.002, name.003, ... while they
    // exist; name.000 -> name.001, ...; the pieces of `split`, name_aa -> name_ab, ...). Empty
    // unless the extension is "000" or "001" or the name ends in "aa".
    static QStringList FindVolumeParts(const QString &firstPart);

private:
    T7zStream() = default;
    ~T7zStream();
    void findParts();

    struct Part {
        std::shared_ptr<TStream> stream;
        QString name;
        qint64 size = 0;
    };
    std::vector<Part> m_parts;
    Options m_options;
    qint64 m_position = 0;
    bool m_multivolume = false;
    std::atomic<unsigned long> m_refs{1};
};

// ---------------------------------------------------------------------------------------------
// Callback types: the sender is captured by the function object.
using T7zPasswordCallback = std::function<abi::HRESULT(QString &password)>;
using T7zGetStreamCallBack = std::function<abi::HRESULT(
    std::uint32_t index, abi::ComPtr<abi::ISequentialOutStream> &out, NAskMode mode)>;
using T7zProgressCallback = std::function<abi::HRESULT(bool total, qint64 value)>;
using T7zGetResultingArchiveStreamCallBack =
    std::function<std::shared_ptr<TStream>(const QString &fileName, bool completeWithDestFolder)>;
using T7zGetSrcStreamCallBack =
    std::function<abi::HRESULT(const QString &fileName, abi::ComPtr<abi::ISequentialInStream> &in)>;

// One item of an update batch.
struct T7zBatchItem {
    enum Modification : quint8 { NewData = 1, NewProperties = 2, KeepsOldEntry = 4 };
    TSourceMode SourceMode = TSourceMode::smFile;
    std::shared_ptr<TStream> Stream;
    quint32 Attributes = 0;
    FILETIME CreationTime;
    FILETIME LastWriteTime;
    QString PackedPath;
    bool IsFolder = false;
    bool IsAnti = false;
    QString FileName;
    qint64 Size = 0;
    quint8 Modifications = 0;
    quint32 IndexBeforeDelete = 0;
    // The owner and group, for formats that keep them (tar): names, and numbers (-1: none).
    QString User, Group;
    qint64 UserId = -1, GroupId = -1;
    // Takes the owner of the source (its user and group ids) with their names.
    void setOwner(quint32 uid, quint32 gid);
};
using TBatchList = std::vector<std::unique_ptr<T7zBatchItem>>;

// ---------------------------------------------------------------------------------------------
// The library and its handler objects.
class EngineLibrary;

// A value the engine gave (owned: cleared through the engine's own VariantClear).
class TEngineVariant
{
public:
    // `lib` outlives the value (values are asked and read in one go).
    explicit TEngineVariant(const EngineLibrary *lib) : m_lib(lib) {}
    TEngineVariant(TEngineVariant &&other) noexcept;
    TEngineVariant(const TEngineVariant &) = delete;
    TEngineVariant &operator=(const TEngineVariant &) = delete;
    ~TEngineVariant();

    abi::PROPVARIANT v;
    std::uint16_t type() const { return v.vt; }
    bool isEmpty() const { return v.vt == abi::VT_EMPTY || v.vt == abi::VT_NULL; }
    // Integers and Booleans as a number (0 for other types).
    qint64 number() const;
    // A text value; raises E7zError for one longer than MaxEngineTextLength (left unread).
    QString text() const;
    // The text value as text() gives it, sharing the data of `last` when it is the same text
    // (the entries of an archive repeat a few texts: methods, systems); `last` becomes it.
    const QString &textAlike(QString &last) const;
    // Appends the text value as text() gives it to `out` (nothing for a value of another type);
    // raises as text() does, leaving `out` as it was.
    void appendText(std::vector<char16_t> &out) const;
    bool isFileTime() const { return v.vt == abi::VT_FILETIME; }
    FILETIME fileTime() const { return {v.filetime.dwLowDateTime, v.filetime.dwHighDateTime}; }

private:
    const EngineLibrary *m_lib;
};

class T7zPlugin
{
public:
    // Loads the library (RTLD_LOCAL). Raises "Error loading library %s" or "%s is not a 7z library".
    explicit T7zPlugin(const QString &lib);
    virtual ~T7zPlugin();
    // Calls the library's CreateObject; a negative result raises.
    void CreateObject(const abi::GUID &clsid, const abi::GUID &iid, void **obj) const;
    const EngineLibrary &library() const { return *m_lib; }

protected:
    std::shared_ptr<const EngineLibrary> m_lib;
};

class T7zArchive : public T7zPlugin
{
public:
    explicit T7zArchive(const QString &lib);
    // Handler property of the library's first format; a negative result raises.
    TEngineVariant GetHandlerProperty(NArchive propID) const;
    QString Name() const;
    abi::GUID ClassID() const;
    QString Extension() const;

    // The format class id this object's handler objects are made with (the library's own
    // ClassID unless set).
    void setForcedClassID(const abi::GUID &clsid)
    {
        m_forced = true;
        m_forcedClassID = clsid;
    }
    abi::GUID handlerClassID() const;

private:
    bool m_forced = false;
    abi::GUID m_forcedClassID{};
};

// The reading side.
class I7zInArchive
{
public:
    virtual ~I7zInArchive() = default;
    virtual bool Back(QString &newCurrentDir) = 0;
    virtual bool FTPListPath(const QString &path, QString &newCurrentDir) = 0;
    virtual QString FTPCurrentDir() = 0;
    virtual bool FTPPathExists(const QString &path) = 0;
    virtual void FTPClearCache() = 0;
    virtual void OpenFile(const QString &fileName) = 0;
    virtual void OpenStream(abi::IInStream *stream) = 0;
    virtual void Close() = 0;
    // Closes the archive's files that the reader opened itself, ahead of Close (which may then
    // run on another thread: it only frees what the engine read). None by default.
    virtual void CloseFiles() {}
    virtual std::uint32_t GetNumberOfItems() = 0;
    virtual QString GetItemPath(std::uint32_t index) = 0;
    virtual QString GetItemName(std::uint32_t index) = 0;
    virtual quint64 GetItemSize(std::uint32_t index) = 0;
    virtual bool GetItemIsFolder(std::uint32_t index) = 0;
    virtual void ExtractItem(std::uint32_t item, std::shared_ptr<TStream> stream, bool test) = 0;
    virtual void ExtractItems(const std::uint32_t *items, std::uint32_t count, bool test,
                              T7zGetStreamCallBack callback) = 0;
    virtual void ExtractAll(bool test, T7zGetStreamCallBack callback) = 0;
    virtual void ExtractTo(const QString &path) = 0;
    virtual void SetPasswordCallback(T7zPasswordCallback callback) = 0;
    virtual bool SetPassword(const QString &password) = 0;
    virtual void SetProgressCallback(T7zProgressCallback callback) = 0;
    virtual void SetGetDestStreamCallBack(T7zGetResultingArchiveStreamCallBack callback) = 0;
    virtual QString GetLastResult() = 0;
    // The value of a property (empty when the engine has none); the caller owns it (VariantClear).
    virtual TEngineVariant GetItemProp(std::uint32_t item, abi::PROPID prop) = 0;
    virtual void SetInArchiveProperty(const QString &name, const abi::PROPVARIANT &value) = 0;
    virtual abi::ComPtr<abi::IOutArchive> GetUpdater() = 0;
    virtual T7zArchive &archive() = 0;
};

class T7zInArchive : public T7zArchive, public I7zInArchive
{
public:
    explicit T7zInArchive(const QString &lib);
    ~T7zInArchive() override;

    abi::IInArchive *InArchive();

    bool Back(QString &newCurrentDir) override;
    bool FTPListPath(const QString &path, QString &newCurrentDir) override;
    QString FTPCurrentDir() override;
    bool FTPPathExists(const QString &path) override;
    void FTPClearCache() override {}
    void OpenFile(const QString &fileName) override;
    void OpenStream(abi::IInStream *stream) override;
    void Close() override;
    void CloseFiles() override;
    std::uint32_t GetNumberOfItems() override;
    QString GetItemPath(std::uint32_t index) override;
    QString GetItemName(std::uint32_t index) override;
    quint64 GetItemSize(std::uint32_t index) override;
    bool GetItemIsFolder(std::uint32_t index) override;
    void ExtractItem(std::uint32_t item, std::shared_ptr<TStream> stream, bool test) override;
    void ExtractItems(const std::uint32_t *items, std::uint32_t count, bool test,
                      T7zGetStreamCallBack callback) override;
    void ExtractAll(bool test, T7zGetStreamCallBack callback) override;
    void ExtractTo(const QString &path) override;
    void SetPasswordCallback(T7zPasswordCallback callback) override
    {
        m_passwordCallback = std::move(callback);
    }
    bool SetPassword(const QString &password) override;
    void SetProgressCallback(T7zProgressCallback callback) override
    {
        m_progressCallback = std::move(callback);
    }
    void SetGetDestStreamCallBack(T7zGetResultingArchiveStreamCallBack) override {}
    QString GetLastResult() override { return {}; }
    TEngineVariant GetItemProp(std::uint32_t item, abi::PROPID prop) override;
    void SetInArchiveProperty(const QString &name, const abi::PROPVARIANT &value) override;
    abi::ComPtr<abi::IOutArchive> GetUpdater() override;
    T7zArchive &archive() override { return *this; }

    // Engine callbacks (through the callback objects).
    abi::HRESULT engineGetStream(std::uint32_t index, abi::ISequentialOutStream **out, std::int32_t mode);
    abi::HRESULT engineProgress(bool total, qint64 value);
    abi::HRESULT enginePassword(abi::BSTR *password);
    abi::HRESULT engineSetOperationResult(std::int32_t result);
    // How far into the file the engine looks for the archive's start (1 MiB unless set).
    void setMaxStartPosition(std::uint64_t offset) { m_maxStart = std::max<std::uint64_t>(offset, 1 << 20); }
    // Whether opening needed the password: the item names themselves are encrypted.
    bool namesEncrypted() const { return m_namesEncrypted; }
    void markNamesEncrypted() { m_namesEncrypted = true; }
    // What the engine found wrong with the archive (its error flags, 0 when it said nothing);
    // also after an open that failed.
    std::uint32_t ArchiveErrorFlags();
    // What it found doubtful in an archive it read (the same bits as the error flags).
    std::uint32_t ArchiveWarningFlags();
    // The volumes the engine asked for that are not there (names in the archive's folder).
    QStringList MissingVolumes() const { return m_missingVolumes; }
    // The offset of the archive in the opened file (behind a program stub); 0 when it starts it.
    qint64 ArchiveOffset();
    // The engine's own words about the archive's errors and warnings, where it gives any.
    QString ArchiveErrorText();
    QString ArchiveWarningText();
    // The next volume `name` the engine asks for, from the folder of the opened file: a new
    // stream, or nullptr (the name is noted as missing) when there is no such file.
    abi::IInStream *openVolume(const QString &name);
    // The name of the opened file, without its folder (empty for a stream).
    QString openedFileName() const;
    // How many bytes of the opened file follow the archive's end (0 when none, or when the
    // engine does not know where the archive ends); a tail of zeros that the format allows
    // (tar's padding) does not count.
    qint64 BytesAfterArchiveEnd();
    // Whether the opened format lists the item property `prop` among those it can answer.
    bool ListsItemProperty(abi::PROPID prop);

private:
    bool m_namesEncrypted = false;
    std::uint64_t m_maxStart = 1 << 20;
    QStringList m_missingVolumes;
    abi::ComPtr<abi::IInStream> m_openedStream; // what Open read the archive from
    std::vector<abi::ComPtr<T7zStream>> m_ownStreams; // over files opened here (the archive, its volumes)
    QString archiveText(abi::PROPID prop);
    void openFrom(abi::IInStream *stream);
    void runExtract(const std::uint32_t *items, std::uint32_t count, bool test);
    abi::ComPtr<abi::IInArchive> m_inArchive;
    std::shared_ptr<TStream> m_stream; // destination while ExtractItem runs
    QString m_extractPath;             // destination folder while ExtractTo runs
    QString m_inArcName;
    QString m_password;
    bool m_passwordIsDefined = false;
    T7zGetStreamCallBack m_extractCallback;
    T7zPasswordCallback m_passwordCallback;
    T7zProgressCallback m_progressCallback;
};

std::shared_ptr<I7zInArchive> CreateInArchive(const QString &lib);

// A format of the engine library, as its handler properties describe it.
struct EngineFormat {
    // Handler flags the format search reads.
    static constexpr quint32 ByExtensionOnly = 1u << 12; // opened only when the name says so
    static constexpr quint32 HashHandler = 1u << 13;
    QString name;
    abi::GUID classId{};
    QList<QByteArray> signatures; // at signatureOffset; none for a format without one
    quint32 signatureOffset = 0;
    quint32 flags = 0;
    // Whether `head` (the first bytes of a file) bears one of the signatures.
    bool signedIn(const QByteArray &head) const;
};
// The formats the library offers, in its own order (empty when it cannot tell); read once.
QList<EngineFormat> EngineFormats(const QString &lib);

// The writing side.
class I7zOutArchive
{
public:
    virtual ~I7zOutArchive() = default;
    virtual void AddFile(const QString &fileName, const QString &packedPath) = 0;
    virtual void AddFileToCustomBatchList(const QString &fileName, const QString &packedPath,
                                          TBatchList &list) = 0;
    virtual void AddFiles(const QString &dir, const QString &packedPath, const QString &wildcards,
                          bool recurse) = 0;
    virtual void AddFilesToCustomBatchList(const QString &dir, const QString &packedPath,
                                           const QString &wildcards, bool recurse, TBatchList &list) = 0;
    virtual int CreateFolderTree(const QString &newDirTree, const QString &packedPath, TBatchList &list) = 0;
    virtual void SaveToFile(const QString &fileName) = 0;
    virtual void SaveToStream(std::shared_ptr<TStream> stream) = 0;
    // The engine writes to `out` (a volume or self-extracting output of the caller).
    virtual void SaveToEngineStream(abi::ISequentialOutStream *out) = 0;
    virtual void SetProgressCallback(T7zProgressCallback callback) = 0;
    virtual void SetGetDestStreamCallBack(T7zGetResultingArchiveStreamCallBack callback) = 0;
    virtual void SetGetSrcStreamCallBack(T7zGetSrcStreamCallBack callback) = 0;
    virtual void ClearBatch() = 0;
    virtual void SetPassword(const QString &password) = 0;
    virtual void SetPropertie(const QString &name, const abi::PROPVARIANT &value) = 0;
    virtual int BatchCount() const = 0;
    virtual qint64 BatchVolume() const = 0;
    virtual qint64 VolumeFileInBatchCust(const TBatchList &list) const = 0;
    virtual void RenameItem(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items) = 0;
    virtual void AddItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items) = 0;
    virtual void DeleteItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items) = 0;
    virtual TBatchList &batch() = 0;
    virtual T7zArchive &archive() = 0;
};

class T7zOutArchive : public T7zArchive, public I7zOutArchive
{
public:
    static constexpr int MaxProperties = 51;
    explicit T7zOutArchive(const QString &lib, abi::ComPtr<abi::IOutArchive> updater = {});
    ~T7zOutArchive() override;

    abi::IOutArchive *OutArchive();

    void AddFile(const QString &fileName, const QString &packedPath) override;
    void AddFileToCustomBatchList(const QString &fileName, const QString &packedPath,
                                  TBatchList &list) override;
    void AddFiles(const QString &dir, const QString &packedPath, const QString &wildcards,
                  bool recurse) override;
    void AddFilesToCustomBatchList(const QString &dir, const QString &packedPath, const QString &wildcards,
                                   bool recurse, TBatchList &list) override;
    int CreateFolderTree(const QString &newDirTree, const QString &packedPath, TBatchList &list) override;
    void SaveToFile(const QString &fileName) override;
    void SaveToStream(std::shared_ptr<TStream> stream) override;
    void SaveToEngineStream(abi::ISequentialOutStream *out) override;
    void SetProgressCallback(T7zProgressCallback callback) override { m_progress = std::move(callback); }
    void SetGetDestStreamCallBack(T7zGetResultingArchiveStreamCallBack callback) override
    {
        m_destStream = std::move(callback);
    }
    void SetGetSrcStreamCallBack(T7zGetSrcStreamCallBack callback) override
    {
        m_srcStream = std::move(callback);
    }
    void ClearBatch() override { m_batch.clear(); }
    void SetPassword(const QString &password) override { m_password = password; }
    void SetPropertie(const QString &name, const abi::PROPVARIANT &value) override;
    int BatchCount() const override { return int(m_batch.size()); }
    qint64 BatchVolume() const override { return VolumeFileInBatchCust(m_batch); }
    qint64 VolumeFileInBatchCust(const TBatchList &list) const override;
    void RenameItem(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items) override;
    void AddItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items) override;
    void DeleteItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items) override;
    TBatchList &batch() override { return m_batch; }
    T7zArchive &archive() override { return *this; }

    // Engine callbacks (through the update callback object).
    abi::HRESULT engineUpdateItemInfo(std::uint32_t index, std::int32_t *newData, std::int32_t *newProps,
                                      std::uint32_t *indexInArchive);
    abi::HRESULT engineGetProperty(std::uint32_t index, abi::PROPID prop, abi::PROPVARIANT *value);
    abi::HRESULT engineGetStream(std::uint32_t index, abi::ISequentialInStream **in);
    abi::HRESULT engineProgress(bool total, qint64 value);
    abi::HRESULT enginePassword2(std::int32_t *defined, abi::BSTR *password);
    abi::HRESULT enginePassword(abi::BSTR *password);

    bool FUpdateForRenaming = false;
    bool FUpdateForAddition = false;

private:
    void updateRun(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items);
    void runUpdate(abi::ISequentialOutStream *out, std::uint32_t count);
    void scanFolder(const QString &folder, const QString &base, const QString &packedPath,
                    const QStringList &masks, bool recurse, TBatchList &list);

    abi::ComPtr<abi::IOutArchive> m_outArchive;
    std::vector<std::wstring> m_propNames;
    std::vector<abi::PROPVARIANT> m_propValues;
    TBatchList m_batch;
    TBatchList *m_current = &m_batch;
    T7zProgressCallback m_progress;
    QString m_password;
    T7zGetResultingArchiveStreamCallBack m_destStream;
    T7zGetSrcStreamCallBack m_srcStream;
};

std::shared_ptr<I7zOutArchive> CreateOutArchive(const QString &lib);
std::shared_ptr<I7zOutArchive> CreateOutArchiveFromUpdater(const QString &lib,
                                                           abi::ComPtr<abi::IOutArchive> updater);

// Property routines (each appends one property).
void SetStringProperty(I7zOutArchive &arc, const QString &name, const QString &text);
void SetCardinalProperty(I7zOutArchive &arc, const QString &name, quint32 value);
void SetOnOffProperty(I7zOutArchive &arc, const QString &name, bool on);
void SetCompressionLevel(I7zOutArchive &arc, quint32 level);
void SetThreadCount(I7zOutArchive &arc, quint32 count);
void SetCompressionMethod(I7zOutArchive &arc, NCompressMethodID method);
void SetFirstCoderMethod(I7zOutArchive &arc, NCompressMethodID method);
void SetHeaderEncryption(I7zOutArchive &arc, bool on);
QString CompressMethodName(NCompressMethodID method);

// The engine source stream of a file to pack: a regular file opened without following links, a
// symbolic link as its target text (the link is stored, never followed). nullptr when the file
// cannot be opened.
abi::ComPtr<abi::ISequentialInStream>
OpenSourceFile(const QString &fileName, std::function<void()> onFreed = {}, qint64 *size = nullptr);

// Names of the engine's C exports (for the check that the program exports none of them).
QStringList engineExportNames();

} // namespace qb::sevenzip
