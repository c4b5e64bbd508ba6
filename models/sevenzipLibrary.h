// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the engine binding: the loaded library and the helpers its two halves (reading in
// sevenzip.cpp, writing in sevenzipOutArchive.cpp) share. Not for other units.
#pragma once

#include "models/sevenzip.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <dlfcn.h>

namespace qb::sevenzip
{

using namespace abi;

// The loaded library: its exports, looked up once. Loaded with RTLD_LOCAL so that its C names
// (GetLastError, SysAllocString, ...) never mix with the program's.
class EngineLibrary
{
public:
    using CreateObjectFn = HRESULT (*)(const GUID *, const GUID *, void **);
    using GetPropFn = HRESULT (*)(PROPID, PROPVARIANT *);
    using GetNumberOfFormatsFn = HRESULT (*)(std::uint32_t *);
    using GetFormatPropFn = HRESULT (*)(std::uint32_t, PROPID, PROPVARIANT *);
    using SysAllocStringLenFn = BSTR (*)(const wchar_t *, unsigned);
    using SysFreeStringFn = void (*)(BSTR);
    using SysStringLenFn = unsigned (*)(BSTR);
    using SysStringByteLenFn = unsigned (*)(BSTR);
    using VariantClearFn = HRESULT (*)(PROPVARIANT *);

    ~EngineLibrary()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }

    // The library at `path`, loaded at its first use and kept loaded until some seconds after the
    // user left the last archive (UnloadEnginesAfterAPause): loading it maps and relocates it
    // anew each time, and the next archive is likely soon. A library that would not load is tried
    // again at the next use.
    static std::shared_ptr<EngineLibrary> load(const QString &path, bool needHandlerProperty);

    // Whether the library at `path` is loaded and kept, or some library is being loaded: the
    // answer never waits for a load under way (the caller is the window, moving its cursor).
    static bool loadedOrLoading(const QString &path);

    BSTR allocString(const QString &text) const
    {
        const std::wstring w = toEngineText(text);
        return SysAllocStringLen(w.c_str(), unsigned(w.size()));
    }

    CreateObjectFn CreateObject = nullptr;
    GetPropFn GetHandlerProperty = nullptr;
    GetNumberOfFormatsFn GetNumberOfFormats = nullptr; // both optional: the list of formats
    GetFormatPropFn GetHandlerProperty2 = nullptr;
    SysAllocStringLenFn SysAllocStringLen = nullptr;
    SysFreeStringFn SysFreeString = nullptr;
    SysStringLenFn SysStringLen = nullptr;
    SysStringByteLenFn SysStringByteLen = nullptr; // optional: byte strings (signatures)
    VariantClearFn VariantClear = nullptr;

private:
    EngineLibrary() = default;

    static std::shared_ptr<EngineLibrary> loadAnew(const QString &path)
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
        lib->SysStringByteLen = lib->symbol<SysStringByteLenFn>("SysStringByteLen");
        lib->VariantClear = lib->symbol<VariantClearFn>("VariantClear");
        lib->GetHandlerProperty = lib->symbol<GetPropFn>("GetHandlerProperty");
        lib->GetNumberOfFormats = lib->symbol<GetNumberOfFormatsFn>("GetNumberOfFormats");
        lib->GetHandlerProperty2 = lib->symbol<GetFormatPropFn>("GetHandlerProperty2");
        const auto getModuleProp = lib->symbol<GetPropFn>("GetModuleProp");
        if (!lib->SysAllocStringLen || !lib->SysFreeString || !lib->SysStringLen || !lib->VariantClear ||
            !getModuleProp || !lib->interfaceTypeIsPlain(getModuleProp))
            throw E7zError(qbText(QStringLiteral("QB7zErrNot7zLibrary")).arg(path));
        return lib;
    }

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

namespace detail
{

inline const CatalogueTexts texts{
    {"QB7zErrLoadLibrary", "Error loading library %1"},
    {"QB7zErrNot7zLibrary", "%1 is not a 7z library"},
    {"QB7zErrNotFormatLibrary", "%1 is not a Format library"},
    {"QB7zErrNoUpdater", "Cannot create updater"},
    {"QB7zErrNoOutArchive", "Problem creating OutArchive"},
    {"QB7zErrNameTooLong", "An item name of the archive is longer than %1 characters"},
    {"QB7zErrTooManyProperties", "Too many archive properties"},
};

inline QString hexCode(std::int32_t code)
{
    return QStringLiteral("0x%1").arg(quint32(code), 8, 16, QLatin1Char('0')).toUpper();
}

inline HRESULT errnoResult(int err)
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

template <typename T> ComPtr<T> adopt(T *p)
{
    return ComPtr<T>(p, false);
}

} // namespace detail

} // namespace qb::sevenzip
