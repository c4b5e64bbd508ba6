// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-shaped value types of the shell layer: result codes, file times, find data and the
// attribute and flag bits the rest of the program tests. Values keep their Windows numbers so
// that code written against those names keeps its meaning.
#pragma once

#include <QString>
#include <QtGlobal>

namespace qb {

// Result codes: 0 success, negative failure, as on Windows.
using HRESULT = qint32;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
constexpr HRESULT E_FILE_NOT_FOUND = HRESULT(0x80070002u);   // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
constexpr HRESULT E_PATH_NOT_FOUND = HRESULT(0x80070003u);   // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
constexpr HRESULT E_FILE_EXISTS = HRESULT(0x80070050u);      // HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)
constexpr HRESULT E_INVALID_NAME = HRESULT(0x8007007Bu);     // HRESULT_FROM_WIN32(ERROR_INVALID_NAME)
constexpr inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr inline bool FAILED(HRESULT hr) { return hr < 0; }
// An errno value as a result code (the Windows facility of Win32 errors, 7).
HRESULT hresultFromErrno(int err);
// The text of a failure code, for messages.
QString hresultText(HRESULT hr);

// A point in time as 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    quint32 dwLowDateTime = 0;
    quint32 dwHighDateTime = 0;

    constexpr quint64 value() const { return (quint64(dwHighDateTime) << 32) | dwLowDateTime; }
    static constexpr FILETIME fromValue(quint64 v) { return {quint32(v & 0xFFFFFFFFu), quint32(v >> 32)}; }
    constexpr bool isSet() const { return dwLowDateTime != 0 || dwHighDateTime != 0; }
    friend constexpr bool operator==(const FILETIME &a, const FILETIME &b) { return a.value() == b.value(); }
};

// Seconds between 1601-01-01 and 1970-01-01.
constexpr qint64 FileTimeUnixEpochSeconds = 11644473600LL;
// Unix time (seconds, nanoseconds) to a FILETIME; a time before 1601 gives zero.
FILETIME fileTimeFromUnix(qint64 seconds, quint32 nanoseconds);
// A FILETIME as milliseconds since 1970 UTC.
qint64 fileTimeToUnixMs(const FILETIME &ft);

// Attribute bits of find data (Windows numbers; which ones this system sets is in findDataOfStat()).
constexpr quint32 FILE_ATTRIBUTE_READONLY = 0x1;
constexpr quint32 FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr quint32 FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr quint32 FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr quint32 FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr quint32 FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr quint32 FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr quint32 FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr quint32 FILE_ATTRIBUTE_SPARSE_FILE = 0x200;
constexpr quint32 FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr quint32 FILE_ATTRIBUTE_COMPRESSED = 0x800;
constexpr quint32 FILE_ATTRIBUTE_OFFLINE = 0x1000;
constexpr quint32 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
constexpr quint32 FILE_ATTRIBUTE_ENCRYPTED = 0x4000;
constexpr quint32 FILE_ATTRIBUTE_PINNED = 0x80000;
constexpr quint32 FILE_ATTRIBUTE_UNPINNED = 0x100000;
constexpr quint32 FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS = 0x400000;

// Find data of one item. All zero (attributes 0) for an item that has none.
struct WIN32_FIND_DATAW {
    quint32 dwFileAttributes = 0;
    FILETIME ftCreationTime;    // birth time; zero where the file system keeps none
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    quint32 nFileSizeHigh = 0;
    quint32 nFileSizeLow = 0;
    QString cFileName;          // there is no short (8.3) name beside it: none exists here

    constexpr qint64 fileSize() const { return qint64((quint64(nFileSizeHigh) << 32) | nFileSizeLow); }
    void setFileSize(qint64 size)
    {
        nFileSizeHigh = quint32(quint64(size) >> 32);
        nFileSizeLow = quint32(quint64(size) & 0xFFFFFFFFu);
    }
    bool isDirectory() const { return dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
};
using Win32FindData = WIN32_FIND_DATAW;

// Shell attribute bits of an item (SFGAO_*).
constexpr quint32 SFGAO_CANCOPY = 0x1;
constexpr quint32 SFGAO_CANMOVE = 0x2;
constexpr quint32 SFGAO_CANLINK = 0x4;
constexpr quint32 SFGAO_STORAGE = 0x8;
constexpr quint32 SFGAO_CANRENAME = 0x10;
constexpr quint32 SFGAO_CANDELETE = 0x20;
constexpr quint32 SFGAO_HASPROPSHEET = 0x40;
constexpr quint32 SFGAO_DROPTARGET = 0x100;
constexpr quint32 SFGAO_ENCRYPTED = 0x2000;
constexpr quint32 SFGAO_ISSLOW = 0x4000;
constexpr quint32 SFGAO_GHOSTED = 0x8000;
constexpr quint32 SFGAO_LINK = 0x10000;
constexpr quint32 SFGAO_SHARE = 0x20000;
constexpr quint32 SFGAO_READONLY = 0x40000;
constexpr quint32 SFGAO_HIDDEN = 0x80000;
constexpr quint32 SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr quint32 SFGAO_FOLDER = 0x20000000;
constexpr quint32 SFGAO_FILESYSTEM = 0x40000000;
constexpr quint32 SFGAO_HASSUBFOLDER = 0x80000000;
constexpr quint32 SFGAO_STREAM = 0x400000;
constexpr quint32 SFGAO_REMOVABLE = 0x2000000;
constexpr quint32 SFGAO_BROWSABLE = 0x8000000;

// Name kinds of getDisplayNameOf (SHGDN_*).
constexpr quint32 SHGDN_NORMAL = 0x0;
constexpr quint32 SHGDN_INFOLDER = 0x1;
constexpr quint32 SHGDN_FOREDITING = 0x1000;
constexpr quint32 SHGDN_FORADDRESSBAR = 0x4000;
constexpr quint32 SHGDN_FORPARSING = 0x8000;

// What enumObjects lists (SHCONTF_*).
constexpr quint32 SHCONTF_FOLDERS = 0x20;
constexpr quint32 SHCONTF_NONFOLDERS = 0x40;
constexpr quint32 SHCONTF_INCLUDEHIDDEN = 0x80;

// Drop effects.
constexpr quint32 DROPEFFECT_NONE = 0;
constexpr quint32 DROPEFFECT_COPY = 1;
constexpr quint32 DROPEFFECT_MOVE = 2;
constexpr quint32 DROPEFFECT_LINK = 4;

} // namespace qb
