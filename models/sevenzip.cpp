// SPDX-License-Identifier: GPL-3.0-or-later
// The 7-Zip engine binding (see sevenzip.h).
#include "models/sevenzip.h"
#include "models/sevenzipLibrary.h"

#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/FindEntries.h"
#include "platform/LargeBuffers.h"
#include "platform/TextCatalogue.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qb::sevenzip
{

using namespace abi;

namespace abi
{
// A GUID is 4 + 2 + 2 + 8 = 16 bytes with no padding between its fields, so comparing the raw
// bytes compares exactly the fields.
bool operator==(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
} // namespace abi

using namespace detail;

namespace
{

// Answers the engine's questions while opening: the password of encrypted names, and the next
// volumes of an archive that goes on in other files (RAR's name.part2.rar or name.r00, zip's
// name.z01, ...), which the engine names itself from the opened file's name.
class OpenCallback final : public IArchiveOpenCallback,
                           public ICryptoGetTextPassword,
                           public IArchiveOpenVolumeCallback
{
public:
    // The owner is held as a plain pointer and gets no reference from here, so the archive object
    // must outlive each call the engine makes on this callback.
    explicit OpenCallback(T7zInArchive *owner) : m_owner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        // Each base has its own table of virtual functions, so the pointer is cast to the exact
        // interface asked for before it becomes a void pointer. The volume interface is offered
        // only while the owner knows a file name; after OpenStream, which clears the name, the
        // engine is told there is no such interface and asks for no volumes.
        if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback)
            *out = static_cast<IArchiveOpenCallback *>(this);
        else if (iid == IID_ICryptoGetTextPassword)
            *out = static_cast<ICryptoGetTextPassword *>(this);
        else if (iid == IID_IArchiveOpenVolumeCallback && !m_owner->openedFileName().isEmpty())
            *out = static_cast<IArchiveOpenVolumeCallback *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // By the rules of COM the caller receives a reference of its own and releases it later.
        AddRef();
        return S_OK;
    }
    QB_COM_REFCOUNT
    HRESULT SetTotal(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT SetCompleted(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT CryptoGetTextPassword(BSTR *password) override
    {
        // This callback serves only the opening, so a password wanted here means that the listing
        // itself is encrypted, not just the files' contents. The mark is set before the password
        // is fetched, so it stands even when the user gives none.
        m_owner->markNamesEncrypted();
        return m_owner->enginePassword(password);
    }
    HRESULT GetProperty(PROPID propID, PROPVARIANT *value) override
    {
        // Only the name is told: the engine makes the next volumes' names from it.
        value->vt = VT_EMPTY;
        // Any other property is answered with an empty value and success, so the engine goes on
        // without it.
        if (propID == prop::Name) {
            value->bstrVal = m_owner->library().allocString(m_owner->openedFileName());
            value->vt = VT_BSTR;
        }
        return S_OK;
    }
    HRESULT GetStream(const wchar_t *name, IInStream **inStream) override
    {
        *inStream = name ? m_owner->openVolume(fromEngineText(name, std::wcslen(name))) : nullptr;
        // A missing volume is answered with S_FALSE and a null stream, which says "there is none"
        // rather than reporting an error; openVolume has noted the name by then.
        return *inStream ? S_OK : S_FALSE;
    }

private:
    T7zInArchive *m_owner;
};

// Carries the engine's calls during Extract over to the owning T7zInArchive, which decides where
// an item's data goes, reports progress and supplies the password. It keeps no state besides the
// owner, so the owner's members must be set up before runExtract makes this object.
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
        // The engine may pass no number; that counts as "nothing to report" and lets it go on.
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

// Gives the fixed English text for an engine code. The code is compared as unsigned, because the
// failure codes have the top bit set and are negative as int32.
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
    // Codes of the form 0x8007xxxx carry a system error number in their low half: 0x80070002 gives
    // strerror(2), "No such file or directory". The two such codes in the switch must be matched
    // before this point, as their low halves would otherwise be read as errno values: 0x8007000E
    // would become error 14, "Bad address".
    if ((quint32(code) & 0xFFFF0000u) == 0x80070000u)
        return QString::fromLocal8Bit(::strerror(int(code & 0xFFFF)));
    return QStringLiteral("Error %1").arg(hexCode(code));
}

// Stricter than the tests for a negative code in CreateObject and GetHandlerProperty: every code
// other than 0 throws, S_FALSE (1) among them. An Open that ends with S_FALSE is therefore an
// exception too.
void CheckEngineResult(std::int32_t code)
{
    if (code != 0)
        throw E7zError(SystemMessage(code), code);
}

namespace
{

// The engine carries a byte of a name that is not UTF-8 as U+EF00 + byte; the program as the lone
// surrogate U+DC00 + byte (see platform/FileName.h).
constexpr char32_t EngineByteBase = 0xEF00, EscapedByteBase = 0xDC00;

// Only the bytes 0x80 to 0xFF need this form, since a byte below 0x80 is valid UTF-8 by itself.
// The byte 0xE9, for example, is U+EFE9 in the engine's text and U+DCE9 in the program's.
bool isEngineByte(char32_t c)
{
    return c >= EngineByteBase + 0x80 && c <= EngineByteBase + 0xFF;
}

bool isEscapedByte(char32_t c)
{
    return c >= EscapedByteBase + 0x80 && c <= EscapedByteBase + 0xFF;
}


// The general conversion, for text with at least one character beyond the basic plane. Such a
// character becomes two UTF-16 units, so the result can be longer than the input, which the
// in-place loops of the callers can't handle.
QString fromEngineTextWide(const wchar_t *text, std::size_t length)
{
    QString out;
    // Room for the worst case, in which each character becomes a surrogate pair.
    out.reserve(qsizetype(length) * 2);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = char32_t(text[i]);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else if (c > 0x10FFFF) {
            // A value above 0x10FFFF is no Unicode character and has no surrogate pair. A negative
            // wchar_t also ends up here, as the cast to char32_t makes it very large.
            out.append(QChar(QChar::ReplacementCharacter));
        } else if (isEngineByte(c)) {
            out.append(QChar(char16_t(c - EngineByteBase + EscapedByteBase)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

} // namespace

// The way back from fromEngineText: surrogate pairs are joined into one 32-bit wchar_t and escaped
// bytes return to the engine's range.
std::wstring toEngineText(const QString &text)
{
    std::wstring out;
    out.reserve(size_t(text.size()));
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        // Pairs must be tested before escaped bytes, because the second half of a valid pair can
        // lie in the same range. U+1F480 is D83D DC80, and its DC80 taken alone would look like
        // the escaped byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            out.push_back(wchar_t(QChar::surrogateToUcs4(u, p[i + 1])));
            ++i;
        } else if (isEscapedByte(u)) {
            out.push_back(wchar_t(u - EscapedByteBase + EngineByteBase));
        } else {
            out.push_back(wchar_t(u)); // other lone surrogates stay what they are
        }
    }
    return out;
}

// Converts in one pass while each character fits in one unit. At the first one that doesn't, the
// partial result is dropped and fromEngineTextWide starts again from the beginning, so the result
// has either exactly `length` units or comes wholly from the general conversion.
QString fromEngineText(const wchar_t *text, std::size_t length)
{
    // Most names are in the basic plane: one unit each, written in place.
    QString out(qsizetype(length), Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = char32_t(text[i]);
        if (c > 0xFFFF)
            return fromEngineTextWide(text, length);
        p[i] = char16_t(isEngineByte(c) ? c - EngineByteBase + EscapedByteBase : c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Engine values.

TEngineVariant::TEngineVariant(TEngineVariant &&other) noexcept : v(other.v), m_lib(other.m_lib)
{
    // The moved-from value is made empty so that its destructor frees nothing; otherwise both
    // objects would hand the same string back to the engine.
    other.v.vt = VT_EMPTY;
    other.v.uhVal = 0;
}

// The library is known here only by a plain pointer, so a value that owns a string must be
// destroyed while its engine is still loaded, that is, before the archive object it came from.
TEngineVariant::~TEngineVariant()
{
    // Numbers, Booleans and times own nothing: only the other values go back to the engine (a
    // listing asks several numbers of each entry).
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_FILETIME:
        return;
    default:
        if (m_lib)
            m_lib->VariantClear(&v);
    }
}

// Reads any integer type as a signed 64-bit number. An absent property, a text or a time gives 0,
// the same as a real 0; use the type or isEmpty where the difference matters, as
// BytesAfterArchiveEnd does.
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
        // Values of 2^63 and more turn negative here; GetItemSize casts back to unsigned and so
        // gets the original number again.
        return qint64(v.uhVal);
    case VT_BOOL:
        // A true Boolean is customarily -1, not 1, which is why callers compare the result with 0
        // and not with 1.
        return v.boolVal;
    default:
        return 0;
    }
}

QString TEngineVariant::text() const
{
    if (v.vt != VT_BSTR || !v.bstrVal)
        return {};
    // The length comes from the engine's string header, not from a search for a terminator. It is
    // checked before anything is allocated, so an overlong text costs an exception and no memory.
    const unsigned length = m_lib->SysStringLen(v.bstrVal);
    if (length > MaxEngineTextLength)
        throw E7zError(qbText(QStringLiteral("QB7zErrNameTooLong")).arg(MaxEngineTextLength));
    return fromEngineText(v.bstrVal, length);
}

// Does the work of text() but writes straight to the end of the caller's buffer, saving a QString
// for each name. When the length check throws, the buffer is still as it was.
void TEngineVariant::appendText(std::vector<char16_t> &out) const
{
    if (v.vt != VT_BSTR || !v.bstrVal)
        return;
    const unsigned length = m_lib->SysStringLen(v.bstrVal);
    if (length > MaxEngineTextLength)
        throw E7zError(qbText(QStringLiteral("QB7zErrNameTooLong")).arg(MaxEngineTextLength));
    const std::size_t at = out.size();
    out.resize(at + length);
    for (unsigned i = 0; i < length; ++i) {
        const char32_t c = char32_t(v.bstrVal[i]);
        if (c > 0xFFFF) {
            // Undoes the part already written, including the room reserved at the end, before the
            // general conversion appends the whole text again. What stood before `at` is kept.
            out.resize(at);
            const QString wide = fromEngineTextWide(v.bstrVal, length);
            out.insert(out.end(), wide.utf16(), wide.utf16() + wide.size());
            return;
        }
        out[at + i] = char16_t(isEngineByte(c) ? c - EngineByteBase + EscapedByteBase : c);
    }
}

// Saves a conversion when successive entries carry the same text: `last` is compared with the
// engine's string and returned unchanged if they match, otherwise it is replaced. The returned
// reference is `last` itself, so it holds only until the caller's next change to that string.
const QString &TEngineVariant::textAlike(QString &last) const
{
    // Units that are equal one by one convert alike (a byte of a name that is not UTF-8, or a
    // character beyond the basic plane, never equals a unit of the text made from it).
    if (v.vt == VT_BSTR && v.bstrVal) {
        const unsigned length = m_lib->SysStringLen(v.bstrVal);
        if (qsizetype(length) == last.size() && !last.isEmpty()) {
            const char16_t *was = reinterpret_cast<const char16_t *>(last.utf16());
            unsigned i = 0;
            while (i < length && char32_t(v.bstrVal[i]) == char32_t(was[i]))
                ++i;
            if (i == length)
                return last;
        }
    }
    last = text();
    return last;
}

// ---------------------------------------------------------------------------------------------
// Streams.

TUnicodeFileStream::TUnicodeFileStream(const QString &fileName, quint16 mode, bool followLinks)
{
    // With O_NOFOLLOW the open fails if the last component of the path is a symbolic link; links
    // in the folders before it are still followed.
    int flags = followLinks ? 0 : O_NOFOLLOW;
    if (mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // The low two bits are the access (0 read, 1 write, 2 both) and the bits of 0xF0 the
        // sharing. The sharing is only checked for its range and has no effect on the open. A mode
        // with access 3 or sharing above 0x40 fails with EINVAL before any file is touched.
        const int access = mode & 3;
        const int sharing = mode & 0xF0;
        if (access > 2 || sharing > 0x40) {
            m_openError = EINVAL;
            return;
        }
        flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    }
    // The permission bits matter only when O_CREAT makes a new file, and the process's umask is
    // taken off them. A failed open doesn't throw: m_fd stays negative and the reason is kept in
    // m_openError.
    m_fd = openPath(fileName, flags, 0666);
    if (m_fd < 0)
        m_openError = errno;
}

TUnicodeFileStream::~TUnicodeFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Lets go of the descriptor early while the object lives on. The member becomes -1 in the same
// step, so that the destructor can't close the number again after the system has given it to
// another file. From then on Read, Write, Seek and Size answer 0.
void TUnicodeFileStream::closeFile()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

// May return fewer bytes than asked, as read() does; 0 is the end of the file or a stream without
// an open file. A call interrupted by a signal is repeated, other errors give -1 with the reason
// in m_lastError.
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

// Repeats until everything is written, as write() may take only a part.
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
            // If some bytes were written before the error, their count is returned and not -1,
            // with m_lastError set. T7zStream::Write can then move its position by the right
            // amount and still report the failure.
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

// The count is what remains, held between 0 and `size`: with 10 bytes, position 8 and 4 wanted, 2
// are read. A position past the end makes the remainder negative and the result 0.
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

// Positions past the end are allowed; one before the start is refused with -1 and the position
// stays where it was.
qint64 TMemoryStream::Seek(qint64 offset, int origin)
{
    const qint64 base = origin == 0 ? 0 : origin == 1 ? m_pos : m_data.size();
    if (base + offset < 0)
        return -1;
    m_pos = base + offset;
    return m_pos;
}

// Unlike a file, cutting the data also pulls the position back to the new end.
bool TMemoryStream::SetSize(qint64 size)
{
    m_data.resize(size);
    m_pos = qMin(m_pos, size);
    return true;
}

// The part file answers with an error number, 0 for success, so a write counts as done in full or
// as failed; there is no partial count. The number is kept for lastError.
qint64 TPartFileStream::Write(const void *data, qint64 size)
{
    m_error = m_part->write(data, size);
    return m_error ? -1 : size;
}

// The end, for origin 2, is the end of the data written so far, not the size reserved by SetSize.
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
    // Read from s->m_options and not from the parameter, which was moved from two steps earlier. A
    // null stream is accepted and counts as a part of size 0.
    first.name = s->m_options.arcName;
    first.size = first.stream ? first.stream->Size() : 0;
    s->m_parts.push_back(std::move(first));
    if (s->m_options.lookForParts)
        s->findParts();
    return ComPtr<T7zStream>(s, false);
}

T7zStream::~T7zStream()
{
    // The order matters to whoever set onFreed: when it is called, this object has already dropped
    // its hold on the streams.
    m_parts.clear(); // owned streams close here; references live on with their owners
    if (m_options.onFreed)
        m_options.onFreed();
}

namespace
{

// The pieces `split` cut after `firstPart` ("name_aa" -> "name_ab", "name_ac", ... while they
// exist); empty unless the name ends in "aa" and its second piece is there.
QStringList splitPieces(const QString &firstPart)
{
    QStringList parts;
    const qsizetype slash = firstPart.lastIndexOf(u'/');
    // At least one character must precede "aa" in the file's own name. For "/d/aa" the count is 5
    // - 2 - 1 = 2, so it is not taken as a first piece; "/d/xaa" gives 3 and is.
    if (!firstPart.endsWith(QLatin1String("aa")) || firstPart.size() - slash - 1 < 3)
        return parts;
    const QString base = firstPart.chopped(2);
    // The number is written in two letters as base 26, starting after "aa": 1 is "ab", 25 is "az",
    // 26 is "ba" and 675 is "zz", the last one possible. The first name that is missing or is a
    // folder ends the series.
    for (int n = 1; n < 26 * 26; ++n) {
        const QString name = base + QChar(u'a' + n / 26) + QChar(u'a' + n % 26);
        findentries::FoundEntry e;
        if (!findentries::entryOf(name, e) || e.isFolder())
            break;
        parts << name;
    }
    return parts;
}

} // namespace

// Lists the files that continue `firstPart`, without the first part itself, in the order in which
// they must be joined. The letters of `split` are tried first, then the numbered endings; an empty
// list means the file stands alone.
QStringList T7zStream::FindVolumeParts(const QString &firstPart)
{
    QStringList parts = splitPieces(firstPart);
    if (!parts.isEmpty())
        return parts;
    const qsizetype dot = firstPart.lastIndexOf(u'.');
    // The dot must belong to the file's name: in "/a.001/file" a slash follows it, so the folder's
    // ending is not mistaken for a part number.
    if (dot < 0 || firstPart.indexOf(u'/', dot) >= 0)
        return parts;
    const QString ext = firstPart.mid(dot + 1);
    if (ext != QLatin1String("000") && ext != QLatin1String("001"))
        return parts;
    const QString base = firstPart.left(dot + 1);
    // "x.001" goes on with "x.002", and "x.000" with "x.001". Three digits are only the least
    // width, so "x.999" is followed by "x.1000". The loop has no upper limit of its own and ends
    // at the first missing number.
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
        // Later parts can't be used after a gap, as their bytes would land at wrong offsets; the
        // stream then consists of the parts before it.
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

// Closes only streams that are files; a memory stream or part file is left alone. The parts stay
// in the list with their recorded sizes, but a closed one now reads as empty.
void T7zStream::closeFiles()
{
    for (Part &part : m_parts)
        if (auto *file = dynamic_cast<TUnicodeFileStream *>(part.stream.get()))
            file->closeFile();
}

TStream *T7zStream::GetStream(int index) const
{
    return index >= 0 && index < int(m_parts.size()) ? m_parts[size_t(index)].stream.get() : nullptr;
}

// A split archive uses the sizes recorded when its parts were opened, the same ones Read uses to
// find the part for a position. A single stream is asked anew each time, since it may be growing
// under Write.
qint64 T7zStream::totalSize() const
{
    if (!m_multivolume)
        return m_parts[0].stream ? m_parts[0].stream->Size() : 0;
    qint64 sum = 0;
    for (const Part &p : m_parts)
        sum += p.size;
    return sum;
}

// One object serves as input and output stream. IUnknown is answered through IInStream in each
// case, because COM compares objects by that pointer and it must be the same whichever interface
// asks.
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
    // The count is copied first, as m_refs no longer exists after the delete.
    const unsigned long r = --m_refs;
    if (r == 0)
        delete this;
    return r;
}

// Reads across the parts as if they were one file. With parts of 100 and 50 bytes, position 120
// and 40 bytes wanted, the first part is passed over (120 - 100 = 20), the second gives min(40, 50
// - 20) = 30, and the position becomes 150. The short count is still S_OK; a count of 0 means the
// end.
HRESULT T7zStream::Read(void *data, std::uint32_t size, std::uint32_t *processed)
{
    if (processed)
        *processed = 0;
    std::uint32_t done = 0;
    char *p = static_cast<char *>(data);
    qint64 offset = m_position;
    for (size_t i = 0; i < m_parts.size() && done < size; ++i) {
        Part &part = m_parts[i];
        // A single stream gets no limit, so its recorded size isn't used and the stream itself
        // says where it ends.
        const qint64 partSize = m_multivolume ? part.size : std::numeric_limits<qint64>::max();
        if (offset >= partSize) {
            offset -= partSize;
            continue;
        }
        // The stream is positioned before each read because m_position is the only position that
        // counts here; Seek below changes just that number and touches no stream.
        if (!part.stream || part.stream->Seek(offset, 0) < 0)
            return S_FALSE;
        while (done < size) {
            const qint64 want = qMin<qint64>(size - done, partSize - offset);
            if (want <= 0)
                break;
            const qint64 n = part.stream->Read(p + done, want);
            if (n < 0) {
                // Bytes delivered before the error are counted, so the position agrees with what
                // the engine was told it received.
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
        // From the second part on, reading starts at the part's beginning.
        offset = 0;
    }
    m_position += done;
    if (processed)
        *processed = done;
    return S_OK;
}

// Writing goes to the first stream only, parts have no role in it. The stream is positioned first,
// as in Read.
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
    // The engine must not take a short write for a success, or the file would silently lack data.
    // If the stream gives no reason of its own, a full disk is reported. Writing 0 bytes is fine.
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
    // Only the number changes; a position past the end is accepted and shows up at the next Read
    // or Write.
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

// An empty stream is answered like one of unknown size: S_FALSE, with the caller's variable
// untouched.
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

namespace
{

// The engine libraries loaded, by path; each stays until unused some time (UnloadEnginesAfterAPause).
struct LoadedEngines {
    QMutex lock;
    QHash<QString, std::shared_ptr<EngineLibrary>> byPath;
};

LoadedEngines &loadedEngines()
{
    static auto *engines = new LoadedEngines; // never destroyed: archives may close at exit
    return *engines;
}

} // namespace

// Hands out a shared hold on the engine at `path`, loading it at the first use. The table keeps
// one hold itself, so the library stays in memory after the last archive is gone, until
// UnloadEnginesAfterAPause finds it unused.
std::shared_ptr<EngineLibrary> EngineLibrary::load(const QString &path, bool needHandlerProperty)
{
    std::shared_ptr<EngineLibrary> lib;
    {
        LoadedEngines &engines = loadedEngines();
        // Held while loading: a second use waits for the first load instead of loading again.
        const QMutexLocker locker(&engines.lock);
        lib = engines.byPath.value(path);
        if (!lib) {
            lib = loadAnew(path);
            engines.byPath.insert(path, lib);
        }
    }
    // Checked after the table is filled: a library refused here stays loaded and can still serve
    // callers that don't need the function.
    if (needHandlerProperty && !lib->GetHandlerProperty)
        throw E7zError(qbText(QStringLiteral("QB7zErrNotFormatLibrary")).arg(path));
    return lib;
}

// Never waits. If the lock is taken, someone is loading or looking up an engine, and the answer is
// "yes" without knowing which one. That suits LoadEngineAhead, for which a wrong "yes" only means
// no loading in advance.
bool EngineLibrary::loadedOrLoading(const QString &path)
{
    LoadedEngines &engines = loadedEngines();
    if (!engines.lock.tryLock())
        return true;
    const bool loaded = engines.byPath.contains(path);
    engines.lock.unlock();
    return loaded;
}

void LoadEngine(const QString &lib)
{
    try {
        EngineLibrary::load(lib, false);
    } catch (const E7zError &) {
        // Told by the opening, which tries again.
    }
}

void UnloadEnginesAfterAPause()
{
    constexpr int PauseMs = 5000;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // One timer on the application's thread, started again at each call.
    static QTimer *pause = [app] {
        auto *timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] {
            std::vector<std::shared_ptr<EngineLibrary>> unused;
            {
                LoadedEngines &engines = loadedEngines();
                const QMutexLocker locker(&engines.lock);
                // A count of 1 means that only the table holds the library. As load() copies the
                // pointer under the same lock, no new user can appear between the test and the
                // removal.
                for (auto it = engines.byPath.begin(); it != engines.byPath.end();)
                    if (it->use_count() == 1) {
                        // Moved out and not dropped at once, so that the library isn't unloaded
                        // while the lock is held and others wait for it.
                        unused.push_back(std::move(*it));
                        it = engines.byPath.erase(it);
                    } else {
                        ++it;
                    }
            }
            // Unmapped beside the window.
            if (!unused.empty())
                releaseInBackground([unused = std::move(unused)](const std::atomic<bool> &) mutable { unused.clear(); });
        });
        return timer;
    }();
    // Queued to the timer's thread, since a QTimer may be started only from there. Each start
    // begins the five seconds again: calls at 0 s and 3 s lead to one clean-up at 8 s. An engine
    // still in use at that moment stays until a later call.
    QMetaObject::invokeMethod(pause, [] { pause->start(PauseMs); }, Qt::QueuedConnection);
}

void LoadEngineAhead(const QString &lib)
{
    if (EngineLibrary::loadedOrLoading(lib))
        return;
    static std::atomic<bool> asked{false};
    // One request in flight is enough, whatever its path: a second one is dropped, not queued.
    // Nothing is lost by that, because opening an archive loads the engine itself.
    if (asked.exchange(true))
        return;
    // Before the pool's other work (icons): the user may press Return at once.
    QThreadPool::globalInstance()->start(
        [lib] {
            LoadEngine(lib);
            asked = false;
        },
        1);
}

// Holding the shared pointer for the object's whole life is what keeps the engine's code in memory
// while its objects are in use.
T7zPlugin::T7zPlugin(const QString &lib) : m_lib(EngineLibrary::load(lib, false))
{
}

T7zPlugin::~T7zPlugin() = default;

// Only negative codes are failures here, in contrast to CheckEngineResult. The object made belongs
// to the caller, who must release it before the library goes.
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
    TEngineVariant v(m_lib.get());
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

// The 16 bytes of the id travel inside a string value. Its length is counted in wchar_t, which has
// 4 bytes on Linux, so a length of 4 is just enough. A missing or shorter value gives a GUID of
// zeros, not an exception.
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
// The engine's formats.

bool EngineFormat::signedIn(const QByteArray &head) const
{
    // True if one of the signatures stands at the format's offset in `head`. The head must reach
    // that far: a 2-byte signature at offset 4 needs 6 bytes, and a shorter head counts as no
    // match. A format without signatures is not recognised this way.
    return std::any_of(signatures.cbegin(), signatures.cend(), [&](const QByteArray &s) {
        return !s.isEmpty() && head.size() >= qsizetype(signatureOffset) + s.size() &&
               QByteArrayView(head).sliced(signatureOffset, s.size()) == s;
    });
}

namespace
{

QList<EngineFormat> readEngineFormats(const QString &lib)
{
    QList<EngineFormat> formats;
    std::shared_ptr<EngineLibrary> engine;
    try {
        engine = EngineLibrary::load(lib, false);
    } catch (const E7zError &) {
        return formats;
    }
    std::uint32_t count = 0;
    // These functions are optional in a library. Without them, as after a failed load, the list is
    // empty and the caller gets no exception.
    if (!engine->GetNumberOfFormats || !engine->GetHandlerProperty2 || !engine->SysStringByteLen ||
        resultCode(engine->GetNumberOfFormats(&count)) != 0)
        return formats;
    const auto property = [&](std::uint32_t index, NArchive id) {
        TEngineVariant v(engine.get());
        // A failed question becomes an empty value, which reads as 0, as an empty text or as no
        // bytes further down.
        if (resultCode(engine->GetHandlerProperty2(index, PROPID(id), &v.v)) != 0)
            v.v.vt = VT_EMPTY;
        return v;
    };
    // Byte strings (a class id, signatures) travel as strings of bytes.
    const auto bytes = [&](const TEngineVariant &v) {
        if (v.type() != VT_BSTR || !v.v.bstrVal)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(v.v.bstrVal), engine->SysStringByteLen(v.v.bstrVal));
    };
    // The count comes from the library; the limit keeps a nonsensical number from making the loop
    // run on.
    for (std::uint32_t i = 0; i < count && i < 1000; ++i) {
        EngineFormat f;
        f.name = property(i, NArchive::kName).text();
        const QByteArray id = bytes(property(i, NArchive::kClassID));
        // A format without a full class id couldn't be created later, so it is left out of the
        // list.
        if (id.size() < qsizetype(sizeof(GUID)))
            continue;
        std::memcpy(&f.classId, id.constData(), sizeof(GUID));
        f.flags = quint32(property(i, NArchive::kFlags).number());
        f.signatureOffset = quint32(property(i, NArchive::kSignatureOffset).number());
        if (const QByteArray one = bytes(property(i, NArchive::kSignature)); !one.isEmpty())
            f.signatures << one;
        // Several signatures: each one its length byte, then its bytes.
        const QByteArray many = bytes(property(i, NArchive::kMultiSignature));
        // The bytes 02 AA BB 01 CC give two signatures, AA BB and CC: `at` goes 0, 3, 5 and the
        // loop ends. A length of 0, or one that reaches past the end, stops the reading; the
        // signatures found before it are kept.
        for (qsizetype at = 0; at < many.size();) {
            const qsizetype n = quint8(many[at]);
            if (n == 0 || at + 1 + n > many.size())
                break;
            f.signatures << many.mid(at + 1, n);
            at += 1 + n;
        }
        formats << f;
    }
    return formats;
}

} // namespace

// Each library is asked once and its list kept for the life of the process. The lock is held
// during the reading too, so a second caller waits for the result and doesn't ask again.
QList<EngineFormat> EngineFormats(const QString &lib)
{
    static QMutex lock;
    static QHash<QString, QList<EngineFormat>> known;
    QMutexLocker locker(&lock);
    const auto found = known.constFind(lib);
    if (found != known.cend())
        return *found;
    return known.insert(lib, readEngineFormats(lib)).value();
}

// ---------------------------------------------------------------------------------------------
// Reading.

T7zInArchive::T7zInArchive(const QString &lib) : T7zArchive(lib)
{
}

// m_lib belongs to the base class and is destroyed after this body has run, so the engine's code
// is still there for Close.
T7zInArchive::~T7zInArchive()
{
    if (m_inArchive)
        m_inArchive->Close();
}

std::shared_ptr<I7zInArchive> CreateInArchive(const QString &lib)
{
    return std::make_shared<T7zInArchive>(lib);
}

// Makes the engine's object at first use, for the forced class id if one is set, otherwise for the
// library's own. The same object is returned until Close drops it. Throws if the engine doesn't
// know the class.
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
    // Must be set before openFrom: the opening callback offers volumes only when there is a name,
    // and openVolume takes the folder from it.
    m_inArcName = fileName;
    // This hold is what lets CloseFiles reach the stream while the engine is using it.
    m_ownStreams.push_back(stream);
    openFrom(static_cast<IInStream *>(stream.get()));
}

QString T7zInArchive::openedFileName() const
{
    return m_inArcName.mid(m_inArcName.lastIndexOf(u'/') + 1);
}

IInStream *T7zInArchive::openVolume(const QString &name)
{
    // A volume lies beside the opened file: a name that leads elsewhere is none.
    const qsizetype slash = m_inArcName.lastIndexOf(u'/');
    if (slash < 0 || name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return nullptr;
    const QString path = m_inArcName.left(slash + 1) + name;
    // Only a file (or a link to one) is read: a FIFO of that name would never answer.
    auto volume = isRegularFile(path)
                      ? std::make_shared<TUnicodeFileStream>(path, TUnicodeFileStream::fmOpenReadShareAll)
                      : nullptr;
    // Each missing name is noted once, even if the engine asks for it repeatedly; openFrom empties
    // the list at the start of an opening.
    if (!volume || !volume->isOpen()) {
        if (!m_missingVolumes.contains(name))
            m_missingVolumes << name;
        return nullptr;
    }
    ComPtr<T7zStream> stream = T7zStream::New(volume, {path, false, TStreamOwnership::soOwned, {}});
    m_ownStreams.push_back(stream);
    // The engine gets a reference of its own through detach; the one in m_ownStreams is separate
    // and lasts until Close.
    return static_cast<IInStream *>(stream.detach());
}

qint64 T7zInArchive::ArchiveOffset()
{
    if (!m_inArchive)
        return 0;
    TEngineVariant v(m_lib.get());
    m_inArchive->GetArchiveProperty(prop::Offset, &v.v);
    return v.number();
}

bool T7zInArchive::ListsItemProperty(PROPID prop)
{
    std::uint32_t count = 0;
    if (!m_inArchive || m_inArchive->GetNumberOfProperties(&count) != S_OK)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        BSTR name = nullptr;
        PROPID id = 0;
        std::uint16_t type = 0;
        if (m_inArchive->GetPropertyInfo(i, &name, &id, &type) != S_OK)
            continue;
        // The engine allocated the name, so it must free it, and that before the early return
        // below.
        if (name)
            m_lib->SysFreeString(name);
        if (id == prop)
            return true;
    }
    return false;
}

void T7zInArchive::OpenStream(IInStream *stream)
{
    m_inArcName.clear(); // a stream has no folder: no volumes beside it
    openFrom(stream);
}

// The common end of OpenFile and OpenStream. It clears what the last opening noted, keeps a hold
// on the stream for BytesAfterArchiveEnd, and throws on any answer other than 0.
void T7zInArchive::openFrom(IInStream *stream)
{
    m_missingVolumes.clear();
    m_namesEncrypted = false;
    // The largest offset at which an archive may start (an archive behind an executable).
    const std::uint64_t maxStart = m_maxStart;
    auto callback = adopt(new OpenCallback(this));
    m_openedStream = ComPtr<IInStream>(stream);
    CheckEngineResult(resultCode(InArchive()->Open(stream, &maxStart, callback.get())));
}

std::uint32_t T7zInArchive::ArchiveErrorFlags()
{
    if (!m_inArchive)
        return 0;
    TEngineVariant v(m_lib.get());
    m_inArchive->GetArchiveProperty(prop::ErrorFlags, &v.v);
    return std::uint32_t(v.number());
}

std::uint32_t T7zInArchive::ArchiveWarningFlags()
{
    if (!m_inArchive)
        return 0;
    TEngineVariant v(m_lib.get());
    m_inArchive->GetArchiveProperty(prop::WarningFlags, &v.v);
    return std::uint32_t(v.number());
}

QString T7zInArchive::archiveText(PROPID id)
{
    if (!m_inArchive)
        return {};
    TEngineVariant v(m_lib.get());
    m_inArchive->GetArchiveProperty(id, &v.v);
    try {
        return v.type() == VT_BSTR ? v.text().trimmed() : QString();
    } catch (const E7zError &) {
        return {}; // a text too long to be one the user reads
    }
}

QString T7zInArchive::ArchiveErrorText()
{
    return archiveText(prop::Error);
}

QString T7zInArchive::ArchiveWarningText()
{
    return archiveText(prop::Warning);
}

// Counts what follows the archive in its stream. With an offset of 200, an archive size of 800 and
// a stream of 1050 bytes, the end is at 1000 and 50 bytes are left over. If the format allows a
// tail of zeros, the tail is read in blocks up to the first one with another byte.
qint64 T7zInArchive::BytesAfterArchiveEnd()
{
    if (!m_inArchive || !m_openedStream)
        return 0;
    TEngineVariant phy(m_lib.get()), offset(m_lib.get()), zeros(m_lib.get());
    m_inArchive->GetArchiveProperty(prop::PhySize, &phy.v);
    if (phy.isEmpty())
        return 0; // the engine cannot tell where the archive ends
    m_inArchive->GetArchiveProperty(prop::Offset, &offset.v);
    m_inArchive->GetArchiveProperty(prop::ZerosTailIsAllowed, &zeros.v);
    const qint64 end = offset.number() + phy.number();
    IInStream *s = m_openedStream.get();
    // The stream's position is the engine's: it is put back as it was.
    std::uint64_t was = 0, size = 0;
    if (resultCode(s->Seek(0, 1, &was)) != 0 || resultCode(s->Seek(0, 2, &size)) != 0)
        return 0;
    qint64 tail = qint64(size) > end && end >= 0 ? qint64(size) - end : 0;
    if (tail > 0 && zeros.number() != 0 && resultCode(s->Seek(end, 0, nullptr)) == 0) {
        // A tail of zeros only is the format's padding.
        char buffer[1 << 16];
        bool onlyZeros = true;
        for (qint64 left = tail; left > 0 && onlyZeros;) {
            std::uint32_t got = 0;
            const std::uint32_t want = std::uint32_t(qMin<qint64>(left, sizeof buffer));
            if (resultCode(s->Read(buffer, want, &got)) != 0 || got == 0)
                break;
            onlyZeros = std::all_of(buffer, buffer + got, [](char c) { return c == 0; });
            left -= got;
        }
        if (onlyZeros)
            tail = 0;
    }
    s->Seek(std::int64_t(was), 0, nullptr);
    return tail;
}

// The engine is closed and released before m_ownStreams is emptied, so the files outlast their
// reader. The password is forgotten as well: one meant for the next archive must be set after this
// call.
void T7zInArchive::Close()
{
    m_passwordIsDefined = false;
    m_openedStream.reset();
    if (m_inArchive) {
        m_inArchive->Close();
        m_inArchive.reset();
    }
    m_ownStreams.clear();
}

// Frees the files while the engine's object stays. Its streams read as empty from now on, so
// extracting needs a new opening.
void T7zInArchive::CloseFiles()
{
    for (const ComPtr<T7zStream> &stream : m_ownStreams)
        stream->closeFiles();
}

std::uint32_t T7zInArchive::GetNumberOfItems()
{
    std::uint32_t n = 0;
    CheckEngineResult(resultCode(InArchive()->GetNumberOfItems(&n)));
    return n;
}

// The engine's answer code isn't looked at: a property it can't give, or an archive that isn't
// open, comes back as an empty value, which the readers below turn into 0 or an empty text.
TEngineVariant T7zInArchive::GetItemProp(std::uint32_t item, PROPID prop)
{
    TEngineVariant v(m_lib.get());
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

// Sets the one stream that engineGetStream hands to the engine. It is cleared on both ways out, as
// it would otherwise take precedence over the callback or folder of a later extraction.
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
    // No list of items together with the highest 32-bit count is the engine's way to say "all
    // items".
    ExtractItems(nullptr, 0xFFFFFFFFu, test, std::move(callback));
}

namespace
{

// One file of ExtractTo: a part file named when its item is reported whole.
struct ExtractToState {
    contained::ContainedFolder folder;
    std::shared_ptr<contained::PartFile> part;
    quint32 mode = 0644; // of the item being written
    QStringList refused; // items that could not be written where they belong
};

// Set only while ExtractTo runs, and seen only on its thread: the engine must call back on that
// same thread for items to be written. Extractions on different threads don't disturb each other.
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
    // Items that couldn't be written don't stop the rest. They are reported together at the end,
    // one per line, when the others are already in place.
    if (!state.refused.isEmpty())
        throw E7zError(state.refused.join(u'\n'), std::int32_t(E_FAIL));
}

// Chooses the target of an item in a fixed order: the stream of ExtractItem, then the callback of
// ExtractItems, then the folder of ExtractTo. A null stream with S_OK tells the engine to go on
// without writing the item, as for a test, a folder or a refused item.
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
        // For "a/b/c.txt" the folders "a/b" are made first; a name without a slash needs none.
        int err = slash > 0 ? t_extractTo->folder.makeFolders(rel.left(slash)) : 0;
        if (!err)
            t_extractTo->part = t_extractTo->folder.createPart(rel, err);
        const quint32 attributes = quint32(GetItemProp(index, prop::Attrib).number());
        // If the attributes carry Unix permissions, these are in the upper 16 bits: 0x81ED there
        // is octal 100755, and the mask leaves 0755, without the file type and the set-user-id
        // bits. Otherwise only the read-only flag decides, between 0444 and 0644.
        t_extractTo->mode = (attributes & findentries::UnixModeExtension) ? (attributes >> 16) & 0777
                            : (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
        if (err) {
            // Skipped, not stopped: the other items still come out; the caller hears of it.
            t_extractTo->refused << rel + QStringLiteral(" - ") +
                                        SystemMessage(std::int32_t(errnoResult(err)));
            return S_OK;
        }
        // The stream and t_extractTo share the part file, so engineSetOperationResult can still
        // name it when the engine has finished writing.
        ComPtr<T7zStream> s = T7zStream::New(std::make_shared<TPartFileStream>(t_extractTo->part), {});
        *out = static_cast<IOutStream *>(s.detach());
    }
    return S_OK;
}

// Called when the engine is done with an item. Only a result of 0 gives the part file its name and
// mode; with any other it is let go without a commit.
HRESULT T7zInArchive::engineSetOperationResult(std::int32_t result)
{
    if (t_extractTo && t_extractTo->part) {
        if (result == 0)
            t_extractTo->part->commit(true, t_extractTo->mode, contained::NoTime);
        t_extractTo->part.reset();
    }
    // The result travels through the progress callback as a negative number, so it can't be
    // confused with a byte count: 0 becomes -1 and 2 becomes -3. The 1 is added because a result
    // of 0 would otherwise look like "0 bytes done".
    return engineProgress(false, -(qint64(result) + 1));
}

HRESULT T7zInArchive::engineProgress(bool total, qint64 value)
{
    return m_progressCallback ? m_progressCallback(total, value) : S_OK;
}

// Asks the user at most once per archive: a password that is set or was given before is returned
// at once, until Close forgets it. With nobody to ask, the answer is S_FALSE and no text. The
// string is allocated by the engine's library because the engine frees it.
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
    // A refusal by the user goes back to the engine as it is, and nothing is remembered.
    if (resultCode(r) != 0)
        return r;
    m_password = text;
    m_passwordIsDefined = true;
    *password = m_lib->allocString(text);
    return S_OK;
}

// An empty password means "none": the callback will be asked when the engine needs one.
bool T7zInArchive::SetPassword(const QString &password)
{
    m_password = password;
    m_passwordIsDefined = !password.isEmpty();
    return m_passwordIsDefined;
}

// A format that takes no settings is passed over silently; a setting the engine rejects throws.
void T7zInArchive::SetInArchiveProperty(const QString &name, const PROPVARIANT &value)
{
    auto setter = ComPtr<IInArchive>(InArchive()).query<ISetProperties>(IID_ISetProperties);
    if (!setter)
        return;
    // Must live until SetProperties returns, as the array below points into its characters.
    const std::wstring n = toEngineText(name);
    const wchar_t *names[] = {n.c_str()};
    CheckEngineResult(resultCode(setter->SetProperties(names, &value, 1)));
}

// Asks the open archive's own object for its writing interface, so the updater works on the items
// already read. Formats the engine can only read don't have it, and the call throws.
ComPtr<IOutArchive> T7zInArchive::GetUpdater()
{
    auto updater = ComPtr<IInArchive>(InArchive()).query<IOutArchive>(IID_IOutArchive);
    if (!updater)
        throw E7zError(qbText(QStringLiteral("QB7zErrNoUpdater")));
    return updater;
}

} // namespace qb::sevenzip
