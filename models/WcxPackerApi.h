// SPDX-License-Identifier: GPL-3.0-or-later
// The interface a packer plug-in (a shared library named "*.wcx") exports: plain C functions over
// the records below. Texts are single-byte ("ANSI": UTF-8, or Windows-1252 when not valid UTF-8),
// integers are 32-bit, an open archive is an opaque pointer-sized handle.
#pragma once

#include <cstdint>

namespace qb::wcx
{

constexpr int NameSize = 260; // the fixed name fields of HeaderData, terminating zero included

using ArchiveHandle = void *;

// Given to OpenArchive; the plug-in sets OpenResult. The comment fields stay zero.
struct OpenArchiveData {
    const char *ArcName = nullptr;
    std::int32_t OpenMode = 0; // OpenList or OpenExtract
    std::int32_t OpenResult = 0;
    char *CmtBuf = nullptr;
    std::int32_t CmtBufSize = 0;
    std::int32_t CmtSize = 0;
    std::int32_t CmtState = 0;
};

// One entry, filled by ReadHeader (zeroed before each call).
struct HeaderData {
    char ArcName[NameSize];
    char FileName[NameSize];
    std::int32_t Flags;
    std::int32_t PackSize; // read as unsigned: entries of 2 to 4 GiB
    std::int32_t UnpSize;  // read as unsigned
    std::int32_t HostOS;
    std::int32_t FileCRC;
    std::int32_t FileTime; // DOS date (high half) and time (low half), local time
    std::int32_t UnpVer;
    std::int32_t Method;
    std::int32_t FileAttr; // attribute bits; 16 is a folder
    char *CmtBuf;
    std::int32_t CmtBufSize;
    std::int32_t CmtSize;
    std::int32_t CmtState;
};

// Open modes.
constexpr std::int32_t OpenList = 0;
constexpr std::int32_t OpenExtract = 1;

// ProcessFile operations.
constexpr std::int32_t OpSkip = 0;
constexpr std::int32_t OpTest = 1;
constexpr std::int32_t OpExtract = 2;

// Result codes (10 to 24; 0 is success).
constexpr std::int32_t EndArchive = 10;
constexpr std::int32_t ErrNoMemory = 11;
constexpr std::int32_t ErrBadData = 12;
constexpr std::int32_t ErrBadArchive = 13;
constexpr std::int32_t ErrUnknownFormat = 14;
constexpr std::int32_t ErrEOpen = 15;
constexpr std::int32_t ErrECreate = 16;
constexpr std::int32_t ErrEClose = 17;
constexpr std::int32_t ErrERead = 18;
constexpr std::int32_t ErrEWrite = 19;
constexpr std::int32_t ErrSmallBuf = 20;
constexpr std::int32_t ErrEAborted = 21;
constexpr std::int32_t ErrNoFiles = 22;
constexpr std::int32_t ErrTooManyFiles = 23;
constexpr std::int32_t ErrNotSupported = 24;

// Capability bits answered by GetPackerCaps (the registry's capability word).
constexpr std::int32_t CapNew = 1;
constexpr std::int32_t CapModify = 2;
constexpr std::int32_t CapMultiple = 4;
constexpr std::int32_t CapDelete = 8;
constexpr std::int32_t CapOptions = 16;
constexpr std::int32_t CapMemPack = 32;
constexpr std::int32_t CapByContent = 64;
constexpr std::int32_t CapSearchText = 128;
constexpr std::int32_t CapHide = 256;
constexpr std::int32_t CapEncrypt = 512;

extern "C" {
// Progress during ProcessFile: Size >= 0 is a count of bytes just handled, -1 to -100 a percentage
// (negated) of the current file. Answers 0 to abort, 1 to go on.
using ProcessDataProc = std::int32_t (*)(char *FileName, std::int32_t Size);

using OpenArchiveFn = ArchiveHandle (*)(OpenArchiveData *ArchiveData);
using ReadHeaderFn = std::int32_t (*)(ArchiveHandle hArcData, HeaderData *Header);
// DestPath may be null, then DestName is the whole destination.
using ProcessFileFn = std::int32_t (*)(ArchiveHandle hArcData, std::int32_t Operation, char *DestPath,
                                       char *DestName);
using CloseArchiveFn = std::int32_t (*)(ArchiveHandle hArcData);
using SetProcessDataProcFn = void (*)(ArchiveHandle hArcData, ProcessDataProc callback);
using GetPackerCapsFn = std::int32_t (*)();
using CanYouHandleThisFileFn = std::int32_t (*)(char *FileName); // non-zero: yes
}

} // namespace qb::wcx
