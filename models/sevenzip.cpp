// The 7-Zip engine binding (see sevenzip.h).
#include "models/sevenzip.h"

#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FindEntries.h"
#include "platform/TextCatalogue.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::sevenzip
{

using namespace abi;

namespace abi
{
bool operator==(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
} // namespace abi

// ---------------------------------------------------------------------------------------------
// The loaded library: its exports, looked up once. Loaded with RTLD_LOCAL so that its C names
// (GetLastError, SysAllocString, ...) never mix with the program's.
class EngineLibrary
{
public:
    using CreateObjectFn = HRESULT (*)(const GUID *, const GUID *, void **);
    using GetPropFn = HRESULT (*)(PROPID, PROPVARIANT *);
    using SysAllocStringLenFn = BSTR (*)(const wchar_t *, unsigned);
    using SysFreeStringFn = void (*)(BSTR);
    using SysStringLenFn = unsigned (*)(BSTR);
    using VariantClearFn = HRESULT (*)(PROPVARIANT *);

    ~EngineLibrary()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }

    static std::shared_ptr<EngineLibrary> load(const QString &path, bool needHandlerProperty)
    {
        auto lib = std::shared_ptr<EngineLibrary>(new EngineLibrary);
        lib->m_handle = ::dlopen(fileNameToBytes(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib->m_handle)
            throw E7zError(qbText(QStringLiteral("QB7zErrLoadLibrary")).arg(path));
        lib->CreateObject = lib->symbol<CreateObjectFn>("CreateObject");
        if (!lib->CreateObject)
            throw E7zError(qbText(QStringLiteral("QB7zErrNot7zLibrary")).arg(path));
        lib->SysAllocStringLen = lib->symbol<SysAllocStringLenFn>("SysAllocStringLen");
        lib->SysFreeString = lib->symbol<SysFreeStringFn>("SysFreeString");
        lib->SysStringLen = lib->symbol<SysStringLenFn>("SysStringLen");
        lib->VariantClear = lib->symbol<VariantClearFn>("VariantClear");
        lib->GetHandlerProperty = lib->symbol<GetPropFn>("GetHandlerProperty");
        const auto getModuleProp = lib->symbol<GetPropFn>("GetModuleProp");
        if (!lib->SysAllocStringLen || !lib->SysFreeString || !lib->SysStringLen || !lib->VariantClear ||
            !getModuleProp || !lib->interfaceTypeIsPlain(getModuleProp))
            throw E7zError(qbText(QStringLiteral("QB7zErrNot7zLibrary")).arg(path));
        if (needHandlerProperty && !lib->GetHandlerProperty)
            throw E7zError(qbText(QStringLiteral("QB7zErrNotFormatLibrary")).arg(path));
        return lib;
    }

    BSTR allocString(const QString &text) const
    {
        const std::wstring w = toEngineText(text);
        return SysAllocStringLen(w.c_str(), unsigned(w.size()));
    }

    CreateObjectFn CreateObject = nullptr;
    GetPropFn GetHandlerProperty = nullptr;
    SysAllocStringLenFn SysAllocStringLen = nullptr;
    SysFreeStringFn SysFreeString = nullptr;
    SysStringLenFn SysStringLen = nullptr;
    VariantClearFn VariantClear = nullptr;

private:
    EngineLibrary() = default;
    template <typename F> F symbol(const char *name) const
    {
        return reinterpret_cast<F>(::dlsym(m_handle, name));
    }

    // Module property 0 is the interface type: 0 = interfaces without a virtual destructor, the
    // only layout our declarations match.
    static bool interfaceTypeIsPlain(GetPropFn getModuleProp)
    {
        PROPVARIANT v;
        if (resultCode(getModuleProp(0, &v)) != 0)
            return false;
        return v.vt == VT_UI4 && v.ulVal == 0;
    }

    void *m_handle = nullptr;
};

namespace
{

const CatalogueTexts texts{
    {"QB7zErrLoadLibrary", "Error loading library %1"},
    {"QB7zErrNot7zLibrary", "%1 is not a 7z library"},
    {"QB7zErrNotFormatLibrary", "%1 is not a Format library"},
    {"QB7zErrNoUpdater", "Cannot create updater"},
    {"QB7zErrNoOutArchive", "Problem creating OutArchive"},
    {"QB7zErrNameTooLong", "An item name of the archive is longer than %1 characters"},
    {"QB7zErrTooManyProperties", "Too many archive properties"},
};

QString hexCode(std::int32_t code)
{
    return QStringLiteral("0x%1").arg(quint32(code), 8, 16, QLatin1Char('0')).toUpper();
}

HRESULT errnoResult(int err)
{
    return HRESULT(std::int32_t(0x80070000u | quint32(err & 0xFFFF)));
}

// Reference counting shared by the callback objects of this unit.
#define QB_COM_REFCOUNT                                                                                      \
    unsigned long AddRef() override                                                                          \
    {                                                                                                        \
        return ++m_refs;                                                                                     \
    }                                                                                                        \
    unsigned long Release() override                                                                         \
    {                                                                                                        \
        const unsigned long r = --m_refs;                                                                    \
        if (r == 0)                                                                                          \
            delete this;                                                                                     \
        return r;                                                                                            \
    }                                                                                                        \
    std::atomic<unsigned long> m_refs{1};

// Answers the engine's only question while opening: the password of encrypted names.
class OpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword
{
public:
    explicit OpenCallback(T7zInArchive *owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback)
            *out = static_cast<IArchiveOpenCallback *>(this);
        else if (iid == IID_ICryptoGetTextPassword)
            *out = static_cast<ICryptoGetTextPassword *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    QB_COM_REFCOUNT
    HRESULT SetTotal(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT SetCompleted(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT CryptoGetTextPassword(BSTR *password) override
    {
        m_owner->markNamesEncrypted();
        return m_owner->enginePassword(password);
    }

private:
    T7zInArchive *m_owner;
};

class ExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword
{
public:
    explicit ExtractCallback(T7zInArchive *owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveExtractCallback)
            *out = static_cast<IArchiveExtractCallback *>(this);
        else if (iid == IID_ICryptoGetTextPassword)
            *out = static_cast<ICryptoGetTextPassword *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    QB_COM_REFCOUNT
    HRESULT SetTotal(std::uint64_t total) override { return m_owner->engineProgress(true, qint64(total)); }
    HRESULT SetCompleted(const std::uint64_t *completed) override
    {
        return completed ? m_owner->engineProgress(false, qint64(*completed)) : S_OK;
    }
    HRESULT GetStream(std::uint32_t index, ISequentialOutStream **out, std::int32_t mode) override
    {
        return m_owner->engineGetStream(index, out, mode);
    }
    HRESULT PrepareOperation(std::int32_t) override { return S_OK; }
    HRESULT SetOperationResult(std::int32_t result) override
    {
        return m_owner->engineSetOperationResult(result);
    }
    HRESULT CryptoGetTextPassword(BSTR *password) override { return m_owner->enginePassword(password); }

private:
    T7zInArchive *m_owner;
};

class UpdateCallback final : public IArchiveUpdateCallback,
                             public ICryptoGetTextPassword2,
                             public ICryptoGetTextPassword
{
public:
    explicit UpdateCallback(T7zOutArchive *owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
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
        AddRef();
        return S_OK;
    }
    QB_COM_REFCOUNT
    HRESULT SetTotal(std::uint64_t total) override { return m_owner->engineProgress(true, qint64(total)); }
    HRESULT SetCompleted(const std::uint64_t *completed) override
    {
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
        return m_owner->engineProgress(false, -qint64(result));
    }
    HRESULT CryptoGetTextPassword2(std::int32_t *defined, BSTR *password) override
    {
        return m_owner->enginePassword2(defined, password);
    }
    HRESULT CryptoGetTextPassword(BSTR *password) override { return m_owner->enginePassword(password); }

private:
    T7zOutArchive *m_owner;
};

template <typename T> ComPtr<T> adopt(T *p)
{
    return ComPtr<T>(p, false);
}

bool maskMatches(const QString &mask, const QString &name)
{
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    mask, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size();
}

FILETIME nowUtc()
{
    return fileTimeFromUnix(QDateTime::currentSecsSinceEpoch(), 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString defaultEnginePath()
{
    return QStringLiteral("/usr/lib/p7zip/7z.so");
}

E7zError::E7zError(const QString &text, std::int32_t code)
    : std::runtime_error(text.toStdString()), m_text(text), m_code(code)
{
}

QString SystemMessage(std::int32_t code)
{
    switch (quint32(code)) {
    case 0:
        return QStringLiteral("The operation completed successfully.");
    case 1:
        return QStringLiteral("Incorrect function.");
    case 0x80004001:
        return QStringLiteral("Not implemented.");
    case 0x80004002:
        return QStringLiteral("No such interface supported.");
    case 0x80004004:
        return QStringLiteral("Operation aborted.");
    case 0x80004005:
        return QStringLiteral("Unspecified error.");
    case 0x80040111:
        return QStringLiteral("ClassFactory cannot supply requested class.");
    case 0x8007000E:
        return QStringLiteral("Not enough memory resources are available to complete this operation.");
    case 0x80070057:
        return QStringLiteral("The parameter is incorrect.");
    default:
        break;
    }
    if ((quint32(code) & 0xFFFF0000u) == 0x80070000u)
        return QString::fromLocal8Bit(::strerror(int(code & 0xFFFF)));
    return QStringLiteral("Error %1").arg(hexCode(code));
}

void CheckEngineResult(std::int32_t code)
{
    if (code != 0)
        throw E7zError(SystemMessage(code), code);
}

namespace
{

QString fromEngineTextWide(const wchar_t *text, std::size_t length)
{
    QString out;
    out.reserve(qsizetype(length) * 2);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = char32_t(text[i]);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else if (c > 0x10FFFF) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

} // namespace

std::wstring toEngineText(const QString &text)
{
    std::wstring out;
    out.reserve(size_t(text.size()));
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            out.push_back(wchar_t(QChar::surrogateToUcs4(u, p[i + 1])));
            ++i;
        } else {
            out.push_back(wchar_t(u)); // lone surrogates stay what they are
        }
    }
    return out;
}

QString fromEngineText(const wchar_t *text, std::size_t length)
{
    // Most names are in the basic plane: one unit each, written in place.
    QString out(qsizetype(length), Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = char32_t(text[i]);
        if (c > 0xFFFF)
            return fromEngineTextWide(text, length);
        p[i] = char16_t(c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Engine values.

TEngineVariant::TEngineVariant(TEngineVariant &&other) noexcept : v(other.v), m_lib(other.m_lib)
{
    other.v.vt = VT_EMPTY;
    other.v.uhVal = 0;
}

TEngineVariant::~TEngineVariant()
{
    if (m_lib && v.vt != VT_EMPTY)
        m_lib->VariantClear(&v);
}

qint64 TEngineVariant::number() const
{
    switch (v.vt) {
    case VT_I1:
        return v.cVal;
    case VT_UI1:
        return v.bVal;
    case VT_I2:
        return v.iVal;
    case VT_UI2:
        return v.uiVal;
    case VT_I4:
    case VT_INT:
        return v.lVal;
    case VT_UI4:
    case VT_UINT:
        return v.ulVal;
    case VT_I8:
        return v.hVal;
    case VT_UI8:
        return qint64(v.uhVal);
    case VT_BOOL:
        return v.boolVal;
    default:
        return 0;
    }
}

QString TEngineVariant::text() const
{
    if (v.vt != VT_BSTR || !v.bstrVal)
        return {};
    const unsigned length = m_lib->SysStringLen(v.bstrVal);
    if (length > MaxEngineTextLength)
        throw E7zError(qbText(QStringLiteral("QB7zErrNameTooLong")).arg(MaxEngineTextLength));
    return fromEngineText(v.bstrVal, length);
}

// ---------------------------------------------------------------------------------------------
// Streams.

TUnicodeFileStream::TUnicodeFileStream(const QString &fileName, quint16 mode, bool followLinks)
{
    int flags = followLinks ? 0 : O_NOFOLLOW;
    if (mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        const int access = mode & 3;
        const int sharing = mode & 0xF0;
        if (access > 2 || sharing > 0x40) {
            m_openError = EINVAL;
            return;
        }
        flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    }
    m_fd = openPath(fileName, flags, 0666);
    if (m_fd < 0)
        m_openError = errno;
}

TUnicodeFileStream::~TUnicodeFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 TUnicodeFileStream::Read(void *data, qint64 size)
{
    if (m_fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(size));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_lastError = errno;
            return -1;
        }
    }
}

qint64 TUnicodeFileStream::Write(const void *data, qint64 size)
{
    if (m_fd < 0)
        return 0;
    const char *p = static_cast<const char *>(data);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, p + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return done ? done : -1;
        }
        done += n;
    }
    return done;
}

qint64 TUnicodeFileStream::Seek(qint64 offset, int origin)
{
    if (m_fd < 0)
        return 0;
    const off_t r = ::lseek(m_fd, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    if (r < 0)
        m_lastError = errno;
    return r;
}

qint64 TUnicodeFileStream::Size()
{
    struct stat st;
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
}

bool TUnicodeFileStream::SetSize(qint64 size)
{
    if (m_fd < 0 || ::ftruncate(m_fd, size) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

qint64 TMemoryStream::Read(void *data, qint64 size)
{
    const qint64 n = qBound<qint64>(0, m_data.size() - m_pos, size);
    std::memcpy(data, m_data.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

qint64 TMemoryStream::Write(const void *data, qint64 size)
{
    if (m_pos + size > m_data.size())
        m_data.resize(m_pos + size);
    std::memcpy(m_data.data() + m_pos, data, size_t(size));
    m_pos += size;
    return size;
}

qint64 TMemoryStream::Seek(qint64 offset, int origin)
{
    const qint64 base = origin == 0 ? 0 : origin == 1 ? m_pos : m_data.size();
    if (base + offset < 0)
        return -1;
    m_pos = base + offset;
    return m_pos;
}

bool TMemoryStream::SetSize(qint64 size)
{
    m_data.resize(size);
    m_pos = qMin(m_pos, size);
    return true;
}

qint64 TPartFileStream::Write(const void *data, qint64 size)
{
    m_error = m_part->write(data, size);
    return m_error ? -1 : size;
}

qint64 TPartFileStream::Seek(qint64 offset, int origin)
{
    const qint64 base = origin == 0 ? 0 : origin == 1 ? m_part->position() : m_part->written();
    if (base + offset < 0)
        return -1;
    m_part->seek(base + offset);
    return base + offset;
}

qint64 TPartFileStream::Size()
{
    return m_part->written();
}

bool TPartFileStream::SetSize(qint64 size)
{
    // Only a reservation: the file takes the length of its data when it is named.
    m_error = m_part->reserve(size);
    return m_error == 0;
}

ComPtr<T7zStream> T7zStream::New(std::shared_ptr<TStream> stream, Options options)
{
    auto *s = new T7zStream;
    s->m_options = std::move(options);
    Part first;
    first.stream = std::move(stream);
    first.name = s->m_options.arcName;
    first.size = first.stream ? first.stream->Size() : 0;
    s->m_parts.push_back(std::move(first));
    if (s->m_options.lookForParts)
        s->findParts();
    return ComPtr<T7zStream>(s, false);
}

T7zStream::~T7zStream()
{
    m_parts.clear(); // owned streams close here; references live on with their owners
    if (m_options.onFreed)
        m_options.onFreed();
}

QStringList T7zStream::FindVolumeParts(const QString &firstPart)
{
    QStringList parts;
    const qsizetype dot = firstPart.lastIndexOf(u'.');
    if (dot < 0 || firstPart.indexOf(u'/', dot) >= 0)
        return parts;
    const QString ext = firstPart.mid(dot + 1);
    if (ext != QLatin1String("000") && ext != QLatin1String("001"))
        return parts;
    const QString base = firstPart.left(dot + 1);
    for (qint64 n = ext.toLongLong() + 1;; ++n) {
        const QString name = base + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        findentries::FoundEntry e;
        if (!findentries::entryOf(name, e) || e.isFolder())
            break;
        parts << name;
    }
    return parts;
}

// Every part is found and opened at once, so that the engine sees the summed size from its
// first question (a split archive does not open otherwise).
void T7zStream::findParts()
{
    for (const QString &name : FindVolumeParts(m_options.arcName)) {
        auto file = std::make_shared<TUnicodeFileStream>(name, TUnicodeFileStream::fmOpenReadShareAll);
        if (!file->isOpen())
            break;
        Part p;
        p.stream = file;
        p.name = name;
        p.size = file->Size();
        m_parts.push_back(std::move(p));
    }
    m_multivolume = m_parts.size() > 1;
}

TStream *T7zStream::GetStream(int index) const
{
    return index >= 0 && index < int(m_parts.size()) ? m_parts[size_t(index)].stream.get() : nullptr;
}

qint64 T7zStream::totalSize() const
{
    if (!m_multivolume)
        return m_parts[0].stream ? m_parts[0].stream->Size() : 0;
    qint64 sum = 0;
    for (const Part &p : m_parts)
        sum += p.size;
    return sum;
}

HRESULT T7zStream::QueryInterface(const GUID &iid, void **out)
{
    if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream)
        *out = static_cast<IInStream *>(this);
    else if (iid == IID_ISequentialOutStream || iid == IID_IOutStream)
        *out = static_cast<IOutStream *>(this);
    else if (iid == IID_IStreamGetSize)
        *out = static_cast<IStreamGetSize *>(this);
    else if (iid == IID_IOutStreamFlush)
        *out = static_cast<IOutStreamFlush *>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

unsigned long T7zStream::AddRef()
{
    return ++m_refs;
}

unsigned long T7zStream::Release()
{
    const unsigned long r = --m_refs;
    if (r == 0)
        delete this;
    return r;
}

HRESULT T7zStream::Read(void *data, std::uint32_t size, std::uint32_t *processed)
{
    if (processed)
        *processed = 0;
    std::uint32_t done = 0;
    char *p = static_cast<char *>(data);
    qint64 offset = m_position;
    for (size_t i = 0; i < m_parts.size() && done < size; ++i) {
        Part &part = m_parts[i];
        const qint64 partSize = m_multivolume ? part.size : std::numeric_limits<qint64>::max();
        if (offset >= partSize) {
            offset -= partSize;
            continue;
        }
        if (!part.stream || part.stream->Seek(offset, 0) < 0)
            return S_FALSE;
        while (done < size) {
            const qint64 want = qMin<qint64>(size - done, partSize - offset);
            if (want <= 0)
                break;
            const qint64 n = part.stream->Read(p + done, want);
            if (n < 0) {
                m_position += done;
                if (processed)
                    *processed = done;
                return errnoResult(part.stream->lastError());
            }
            if (n == 0)
                break;
            done += std::uint32_t(n);
            offset += n;
        }
        offset = 0;
    }
    m_position += done;
    if (processed)
        *processed = done;
    return S_OK;
}

HRESULT T7zStream::Write(const void *data, std::uint32_t size, std::uint32_t *processed)
{
    if (processed)
        *processed = 0;
    TStream *s = m_parts[0].stream.get();
    if (!s || s->Seek(m_position, 0) < 0)
        return S_FALSE;
    const qint64 n = s->Write(data, size);
    if (n < 0)
        return errnoResult(s->lastError());
    m_position += n;
    if (processed)
        *processed = std::uint32_t(n);
    return n == qint64(size) || size == 0 ? S_OK : errnoResult(s->lastError() ? s->lastError() : ENOSPC);
}

HRESULT T7zStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition)
{
    qint64 base = 0;
    if (origin == 1)
        base = m_position;
    else if (origin == 2)
        base = totalSize();
    else if (origin != 0)
        return HRESULT(std::int32_t(0x80030001)); // invalid seek origin
    if (base + offset < 0)
        return HRESULT(std::int32_t(0x80030019)); // seek before the start
    m_position = base + offset;
    if (newPosition)
        *newPosition = std::uint64_t(m_position);
    return S_OK;
}

HRESULT T7zStream::SetSize(std::uint64_t newSize)
{
    TStream *s = m_parts[0].stream.get();
    return s && s->SetSize(qint64(newSize)) ? S_OK : errnoResult(s ? s->lastError() : EBADF);
}

HRESULT T7zStream::GetSize(std::uint64_t *size)
{
    const qint64 total = totalSize();
    if (total <= 0)
        return S_FALSE;
    *size = std::uint64_t(total);
    return S_OK;
}

HRESULT T7zStream::Flush()
{
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Library objects.

T7zPlugin::T7zPlugin(const QString &lib) : m_lib(EngineLibrary::load(lib, false))
{
}

T7zPlugin::~T7zPlugin() = default;

void T7zPlugin::CreateObject(const GUID &clsid, const GUID &iid, void **obj) const
{
    const std::int32_t r = resultCode(m_lib->CreateObject(&clsid, &iid, obj));
    if (r < 0)
        throw E7zError(SystemMessage(r), r);
}

T7zArchive::T7zArchive(const QString &lib) : T7zPlugin(lib)
{
    if (!m_lib->GetHandlerProperty)
        throw E7zError(qbText(QStringLiteral("QB7zErrNotFormatLibrary")).arg(lib));
}

TEngineVariant T7zArchive::GetHandlerProperty(NArchive propID) const
{
    TEngineVariant v(m_lib);
    const std::int32_t r = resultCode(m_lib->GetHandlerProperty(PROPID(propID), &v.v));
    if (r < 0)
        throw E7zError(SystemMessage(r), r);
    return v;
}

QString T7zArchive::Name() const
{
    return GetHandlerProperty(NArchive::kName).text();
}
QString T7zArchive::Extension() const
{
    return GetHandlerProperty(NArchive::kExtension).text();
}

GUID T7zArchive::ClassID() const
{
    const TEngineVariant v = GetHandlerProperty(NArchive::kClassID);
    GUID g{};
    if (v.type() == VT_BSTR && v.v.bstrVal &&
        m_lib->SysStringLen(v.v.bstrVal) * sizeof(wchar_t) >= sizeof(GUID))
        std::memcpy(&g, v.v.bstrVal, sizeof(GUID));
    return g;
}

GUID T7zArchive::handlerClassID() const
{
    return m_forced ? m_forcedClassID : ClassID();
}

// ---------------------------------------------------------------------------------------------
// Reading.

T7zInArchive::T7zInArchive(const QString &lib) : T7zArchive(lib)
{
}

T7zInArchive::~T7zInArchive()
{
    if (m_inArchive)
        m_inArchive->Close();
}

std::shared_ptr<I7zInArchive> CreateInArchive(const QString &lib)
{
    return std::make_shared<T7zInArchive>(lib);
}

IInArchive *T7zInArchive::InArchive()
{
    if (!m_inArchive)
        CreateObject(handlerClassID(), IID_IInArchive, reinterpret_cast<void **>(m_inArchive.receive()));
    return m_inArchive.get();
}

bool T7zInArchive::Back(QString &newCurrentDir)
{
    newCurrentDir.clear();
    throw E7zError(QStringLiteral("Back not implemented in T7zInArchive. Use TFTPInArchive."));
}

bool T7zInArchive::FTPListPath(const QString &, QString &newCurrentDir)
{
    newCurrentDir.clear();
    throw E7zError(QStringLiteral("FTPListPath not implemented in T7zInArchive. Use TFTPInArchive."));
}

QString T7zInArchive::FTPCurrentDir()
{
    throw E7zError(QStringLiteral("FTPCurrentDir not implemented in T7zInArchive. Use TFTPInArchive."));
}

bool T7zInArchive::FTPPathExists(const QString &)
{
    throw E7zError(QStringLiteral("FTPPathExists not implemented in T7zInArchive. Use TFTPInArchive."));
}

void T7zInArchive::OpenFile(const QString &fileName)
{
    auto file = std::make_shared<TUnicodeFileStream>(fileName, TUnicodeFileStream::fmOpenReadShareAll);
    ComPtr<T7zStream> stream = T7zStream::New(file, {fileName, true, TStreamOwnership::soOwned, {}});
    m_inArcName = fileName;
    OpenStream(static_cast<IInStream *>(stream.get()));
}

void T7zInArchive::OpenStream(IInStream *stream)
{
    // The largest offset at which an archive may start (an archive behind an executable).
    const std::uint64_t maxStart = 1 << 20;
    auto callback = adopt(new OpenCallback(this));
    CheckEngineResult(resultCode(InArchive()->Open(stream, &maxStart, callback.get())));
}

void T7zInArchive::Close()
{
    m_passwordIsDefined = false;
    if (m_inArchive) {
        m_inArchive->Close();
        m_inArchive.reset();
    }
}

std::uint32_t T7zInArchive::GetNumberOfItems()
{
    std::uint32_t n = 0;
    CheckEngineResult(resultCode(InArchive()->GetNumberOfItems(&n)));
    return n;
}

TEngineVariant T7zInArchive::GetItemProp(std::uint32_t item, PROPID prop)
{
    TEngineVariant v(m_lib);
    if (m_inArchive)
        m_inArchive->GetProperty(item, prop, &v.v);
    return v;
}

QString T7zInArchive::GetItemPath(std::uint32_t index)
{
    return GetItemProp(index, prop::Path).text();
}
QString T7zInArchive::GetItemName(std::uint32_t index)
{
    return GetItemProp(index, prop::Name).text();
}
quint64 T7zInArchive::GetItemSize(std::uint32_t index)
{
    return quint64(GetItemProp(index, prop::Size).number());
}
bool T7zInArchive::GetItemIsFolder(std::uint32_t index)
{
    return GetItemProp(index, prop::IsDir).number() != 0;
}

void T7zInArchive::runExtract(const std::uint32_t *items, std::uint32_t count, bool test)
{
    auto callback = adopt(new ExtractCallback(this));
    CheckEngineResult(resultCode(InArchive()->Extract(items, count, test ? 1 : 0, callback.get())));
}

void T7zInArchive::ExtractItem(std::uint32_t item, std::shared_ptr<TStream> stream, bool test)
{
    m_stream = std::move(stream);
    try {
        runExtract(&item, 1, test);
    } catch (...) {
        m_stream.reset();
        throw;
    }
    m_stream.reset();
}

void T7zInArchive::ExtractItems(const std::uint32_t *items, std::uint32_t count, bool test,
                                T7zGetStreamCallBack callback)
{
    m_extractCallback = std::move(callback);
    try {
        runExtract(items, count, test);
    } catch (...) {
        m_extractCallback = nullptr;
        throw;
    }
    m_extractCallback = nullptr;
}

void T7zInArchive::ExtractAll(bool test, T7zGetStreamCallBack callback)
{
    ExtractItems(nullptr, 0xFFFFFFFFu, test, std::move(callback));
}

namespace
{

// One file of ExtractTo: a part file named when its item is reported whole.
struct ExtractToState {
    contained::ContainedFolder folder;
    std::shared_ptr<contained::PartFile> part;
    QStringList refused; // items that could not be written where they belong
};

thread_local ExtractToState *t_extractTo = nullptr;

} // namespace

void T7zInArchive::ExtractTo(const QString &path)
{
    ExtractToState state;
    m_extractPath = path.endsWith(u'/') ? path : path + u'/';
    const int err = state.folder.open(m_extractPath);
    if (err) {
        m_extractPath.clear();
        throw E7zError(SystemMessage(std::int32_t(errnoResult(err))), std::int32_t(errnoResult(err)));
    }
    t_extractTo = &state;
    try {
        runExtract(nullptr, 0xFFFFFFFFu, false);
    } catch (...) {
        t_extractTo = nullptr;
        m_extractPath.clear();
        throw;
    }
    t_extractTo = nullptr;
    m_extractPath.clear();
    if (!state.refused.isEmpty())
        throw E7zError(state.refused.join(u'\n'), std::int32_t(E_FAIL));
}

HRESULT T7zInArchive::engineGetStream(std::uint32_t index, ISequentialOutStream **out, std::int32_t mode)
{
    *out = nullptr;
    if (mode != std::int32_t(NAskMode::kExtract))
        return S_OK;
    if (m_stream) {
        ComPtr<T7zStream> s = T7zStream::New(m_stream, {});
        *out = static_cast<IOutStream *>(s.detach());
        return S_OK;
    }
    if (m_extractCallback) {
        ComPtr<ISequentialOutStream> stream;
        const HRESULT r = m_extractCallback(index, stream, NAskMode(mode));
        *out = stream.detach();
        return r;
    }
    if (!m_extractPath.isEmpty() && t_extractTo && !GetItemIsFolder(index)) {
        const QString rel = GetItemPath(index);
        const qsizetype slash = rel.lastIndexOf(u'/');
        int err = slash > 0 ? t_extractTo->folder.makeFolders(rel.left(slash)) : 0;
        if (!err)
            t_extractTo->part = t_extractTo->folder.createPart(rel, err);
        if (err) {
            // Skipped, not stopped: the other items still come out; the caller hears of it.
            t_extractTo->refused << rel + QStringLiteral(" - ") +
                                        SystemMessage(std::int32_t(errnoResult(err)));
            return S_OK;
        }
        ComPtr<T7zStream> s = T7zStream::New(std::make_shared<TPartFileStream>(t_extractTo->part), {});
        *out = static_cast<IOutStream *>(s.detach());
    }
    return S_OK;
}

HRESULT T7zInArchive::engineSetOperationResult(std::int32_t result)
{
    if (t_extractTo && t_extractTo->part) {
        if (result == 0)
            t_extractTo->part->commit(true, 0644, -1);
        t_extractTo->part.reset();
    }
    return engineProgress(false, -(qint64(result) + 1));
}

HRESULT T7zInArchive::engineProgress(bool total, qint64 value)
{
    return m_progressCallback ? m_progressCallback(total, value) : S_OK;
}

HRESULT T7zInArchive::enginePassword(BSTR *password)
{
    *password = nullptr;
    if (m_passwordIsDefined) {
        *password = m_lib->allocString(m_password);
        return S_OK;
    }
    if (!m_passwordCallback)
        return S_FALSE;
    QString text;
    const HRESULT r = m_passwordCallback(text);
    if (resultCode(r) != 0)
        return r;
    m_password = text;
    m_passwordIsDefined = true;
    *password = m_lib->allocString(text);
    return S_OK;
}

bool T7zInArchive::SetPassword(const QString &password)
{
    m_password = password;
    m_passwordIsDefined = !password.isEmpty();
    return m_passwordIsDefined;
}

void T7zInArchive::SetInArchiveProperty(const QString &name, const PROPVARIANT &value)
{
    auto setter = ComPtr<IInArchive>(InArchive()).query<ISetProperties>(IID_ISetProperties);
    if (!setter)
        return;
    const std::wstring n = toEngineText(name);
    const wchar_t *names[] = {n.c_str()};
    CheckEngineResult(resultCode(setter->SetProperties(names, &value, 1)));
}

ComPtr<IOutArchive> T7zInArchive::GetUpdater()
{
    auto updater = ComPtr<IInArchive>(InArchive()).query<IOutArchive>(IID_IOutArchive);
    if (!updater)
        throw E7zError(qbText(QStringLiteral("QB7zErrNoUpdater")));
    return updater;
}

// ---------------------------------------------------------------------------------------------
// Writing.

T7zOutArchive::T7zOutArchive(const QString &lib, ComPtr<IOutArchive> updater)
    : T7zArchive(lib), m_outArchive(std::move(updater))
{
}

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

std::shared_ptr<I7zOutArchive> CreateOutArchiveFromUpdater(const QString &lib, ComPtr<IOutArchive> updater)
{
    return std::make_shared<T7zOutArchive>(lib, std::move(updater));
}

IOutArchive *T7zOutArchive::OutArchive()
{
    if (!m_outArchive) {
        try {
            CreateObject(handlerClassID(), IID_IOutArchive,
                         reinterpret_cast<void **>(m_outArchive.receive()));
        } catch (const E7zError &) {
            m_outArchive.reset();
        }
    }
    return m_outArchive.get();
}

void T7zOutArchive::SetPropertie(const QString &name, const PROPVARIANT &value)
{
    if (int(m_propNames.size()) >= MaxProperties)
        throw E7zError(qbText(QStringLiteral("QB7zErrTooManyProperties")));
    PROPVARIANT copy = value;
    if (value.vt == VT_BSTR)
        copy.bstrVal = m_lib->SysAllocStringLen(value.bstrVal, m_lib->SysStringLen(value.bstrVal));
    m_propNames.push_back(toEngineText(name));
    m_propValues.push_back(copy);
}

qint64 T7zOutArchive::VolumeFileInBatchCust(const TBatchList &list) const
{
    qint64 sum = 0;
    for (const auto &item : list)
        if (item)
            sum += item->Size;
    return sum;
}

void T7zOutArchive::AddFile(const QString &fileName, const QString &packedPath)
{
    AddFileToCustomBatchList(fileName, packedPath, m_batch);
}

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
    item->Modifications = T7zBatchItem::NewData | T7zBatchItem::NewProperties;
    list.push_back(std::move(item));
}

void T7zOutArchive::AddFiles(const QString &dir, const QString &packedPath, const QString &wildcards,
                             bool recurse)
{
    AddFilesToCustomBatchList(dir, packedPath, wildcards, recurse, m_batch);
}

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
    auto packedOf = [&](const QString &path) {
        const QString rel = path.mid(base.size());
        if (packedPath.isEmpty())
            return rel;
        return rel.isEmpty() ? packedPath : packedPath + u'/' + rel;
    };
    QList<findentries::FoundEntry> entries;
    findentries::listFolder(folder, [&](const findentries::FoundEntry &e) { entries << e; });
    std::sort(
        entries.begin(), entries.end(),
        [](const findentries::FoundEntry &a, const findentries::FoundEntry &b) { return a.name < b.name; });
    const size_t before = list.size();
    if (recurse)
        for (const findentries::FoundEntry &e : entries)
            if (e.isFolder())
                scanFolder(folder + e.name + u'/', base, packedPath, masks, recurse, list);
    for (const QString &mask : masks) {
        for (const findentries::FoundEntry &e : entries) {
            if (e.isFolder() || !(S_ISREG(e.mode) || S_ISLNK(e.mode)) || !maskMatches(mask, e.name))
                continue;
            const QString path = folder + e.name;
            bool taken = false;
            for (size_t i = before; i < list.size() && !taken; ++i)
                taken = list[i] && list[i]->FileName == path;
            if (!taken)
                AddFileToCustomBatchList(path, packedOf(path), list);
        }
    }
    if (list.size() != before)
        return;
    const QString self = folder.chopped(1);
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
    } else {
        item->Attributes = FILE_ATTRIBUTE_DIRECTORY;
        item->CreationTime = item->LastWriteTime = nowUtc();
    }
    item->IsFolder = true;
    item->Modifications = T7zBatchItem::NewData | T7zBatchItem::NewProperties;
    list.push_back(std::move(item));
}

int T7zOutArchive::CreateFolderTree(const QString &newDirTree, const QString &packedPath, TBatchList &list)
{
    auto item = std::make_unique<T7zBatchItem>();
    item->SourceMode = TSourceMode::smFile;
    item->FileName = newDirTree;
    item->PackedPath = packedPath;
    item->Attributes = findentries::attributesOfMode(S_IFDIR | 0755, packedPath.section(u'/', -1));
    item->CreationTime = item->LastWriteTime = nowUtc();
    item->IsFolder = true;
    item->Modifications = T7zBatchItem::NewData | T7zBatchItem::NewProperties;
    list.push_back(std::move(item));
    return int(list.size()) - 1;
}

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

void T7zOutArchive::SaveToEngineStream(ISequentialOutStream *out)
{
    if (!OutArchive())
        throw E7zError(qbText(QStringLiteral("QB7zErrNoOutArchive")));
    if (auto setter = ComPtr<IOutArchive>(OutArchive()).query<ISetProperties>(IID_ISetProperties)) {
        std::vector<const wchar_t *> names;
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
    auto callback = adopt(new UpdateCallback(this));
    CheckEngineResult(resultCode(OutArchive()->UpdateItems(out, count, callback.get())));
}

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

void T7zOutArchive::DeleteItems(std::shared_ptr<TStream> stream, std::uint32_t count, TBatchList &items)
{
    FUpdateForAddition = true;
    updateRun(std::move(stream), count, items);
}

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
    if (newData)
        *newData = data;
    if (newProps)
        *newProps = props;
    if (indexInArchive)
        *indexInArchive = old;
    return S_OK;
}

HRESULT T7zOutArchive::engineGetProperty(std::uint32_t index, PROPID propId, PROPVARIANT *value)
{
    value->vt = VT_EMPTY;
    value->uhVal = 0;
    const T7zBatchItem *item = index < m_current->size() ? (*m_current)[index].get() : nullptr;
    if (!item)
        return S_OK;
    auto fileTime = [value](const FILETIME &t) {
        if (!t.isSet())
            return;
        value->vt = VT_FILETIME;
        value->filetime.dwLowDateTime = t.dwLowDateTime;
        value->filetime.dwHighDateTime = t.dwHighDateTime;
    };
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

HRESULT T7zOutArchive::engineGetStream(std::uint32_t index, ISequentialInStream **in)
{
    *in = nullptr;
    const T7zBatchItem *item = index < m_current->size() ? (*m_current)[index].get() : nullptr;
    if (!item)
        return S_OK;
    if (item->IsFolder)
        return S_OK; // a folder has no data (some formats still ask)
    if (m_srcStream) {
        ComPtr<ISequentialInStream> stream;
        const HRESULT r = m_srcStream(item->FileName, stream);
        *in = stream.detach();
        return r;
    }
    if (item->SourceMode == TSourceMode::smStream) {
        if (item->Stream) {
            item->Stream->Seek(0, 0);
            ComPtr<T7zStream> s = T7zStream::New(item->Stream, {});
            *in = static_cast<IInStream *>(s.detach());
        }
        return S_OK;
    }
    ComPtr<ISequentialInStream> s = OpenSourceFile(item->FileName);
    if (!s)
        return errnoResult(errno ? errno : ENOENT);
    *in = s.detach();
    return S_OK;
}

HRESULT T7zOutArchive::engineProgress(bool total, qint64 value)
{
    return m_progress ? m_progress(total, value) : S_OK;
}

HRESULT T7zOutArchive::enginePassword2(std::int32_t *defined, BSTR *password)
{
    *defined = m_password.isEmpty() ? 0 : 1;
    *password = m_lib->allocString(m_password);
    return S_OK;
}

HRESULT T7zOutArchive::enginePassword(BSTR *password)
{
    *password = nullptr;
    if (m_password.isEmpty())
        return E_ABORT;
    *password = m_lib->allocString(m_password);
    return S_OK;
}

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
    return ComPtr<ISequentialInStream>(static_cast<IInStream *>(s.detach()), false);
}

// ---------------------------------------------------------------------------------------------
// Property routines.

QString CompressMethodName(NCompressMethodID method)
{
    static const char *const names[] = {"COPY", "LZMA",   "LZMA2", "PPMD",  "BZIP2", "DEFLATE", "DEFLATE64",
                                        "PPMD", "SHA256", "SHA1",  "CRC32", "CRC64", "GNU",     "POSIX"};
    return QString::fromLatin1(names[int(method)]);
}

void SetStringProperty(I7zOutArchive &arc, const QString &name, const QString &text)
{
    TEngineVariant v(arc.archive().libraryRef());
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
void SetHeaderEncryption(I7zOutArchive &arc, bool on)
{
    SetOnOffProperty(arc, QStringLiteral("HE"), on);
}

QStringList engineExportNames()
{
    return {QStringLiteral("CreateObject"),      QStringLiteral("GetHandlerProperty"),
            QStringLiteral("GetModuleProp"),     QStringLiteral("SysAllocString"),
            QStringLiteral("SysAllocStringLen"), QStringLiteral("SysFreeString"),
            QStringLiteral("SysStringLen"),      QStringLiteral("VariantClear"),
            QStringLiteral("GetLastError"),      QStringLiteral("SetLastError")};
}

} // namespace qb::sevenzip
