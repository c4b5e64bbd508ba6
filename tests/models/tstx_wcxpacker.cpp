// SPDX-License-Identifier: GPL-3.0-or-later
// A packer plug-in for the tests, serving archives of its own text format:
//
//   QBTPACK1                      (or "QBTPACKFAIL <code>": opening fails with that code;
//                                  "QBTPACKCRASH": opening and recognising it crash)
//   <kind> <size> <dostime> <attr> <name to the end of the line, may be empty>
//
// kind: F a file whose progress is reported in bytes, P one reported in percentages, D a folder,
// X a file whose extraction fails half-way (write error), E a header that fails with code <size>,
// T a file written to a temporary file beside its destination and renamed into place,
// C a header whose reading crashes, H one whose reading never returns, R one whose reading never
// returns when the archive is opened for extraction (listed as F), K a file whose extraction
// crashes, W one whose extraction never returns (and reports no progress), Z a file after which
// closing the archive crashes. An attribute with Unix file-type bits is passed as it is (a folder's
// too). A file's data is generated ('a' to 'z' repeated), so a listed 3 GiB entry costs nothing.
// Built in variants without GetPackerCaps, SetProcessDataProc or CanYouHandleThisFile, and one
// whose GetPackerCaps crashes.
#include "models/WcxPackerApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qb::wcx;

#define WCX_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

struct Entry {
    char kind = 'F';
    unsigned long long size = 0;
    unsigned long dosTime = 0;
    unsigned long attr = 0;
    std::string name;
};

struct Archive {
    std::vector<Entry> entries;
    size_t next = 0;
    ProcessDataProc progress = nullptr;
    bool crashOnClose = false;
    bool extracting = false;
};

int *volatile nowhere = nullptr;

void crash()
{
    *nowhere = 1;
}

[[noreturn]] void hang()
{
    for (;;)
        pause();
}

bool readAll(const char *path, std::string &out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return true;
}

bool parse(const std::string &text, Archive &arc, int &failCode)
{
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            first = false;
            if (line == "QBTPACKCRASH")
                crash();
            if (line.rfind("QBTPACKFAIL ", 0) == 0) {
                failCode = std::atoi(line.c_str() + 12);
                return false;
            }
            if (line != "QBTPACK1") {
                failCode = ErrUnknownFormat;
                return false;
            }
            continue;
        }
        if (line.empty())
            continue;
        Entry e;
        char kind = 0;
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%c %llu %lu %lu %n", &kind, &e.size, &e.dosTime, &e.attr, &consumed) < 4) {
            failCode = ErrBadArchive;
            return false;
        }
        e.kind = kind;
        // The name starts after the fourth field's single separating blank (it may be empty).
        size_t nameAt = 0;
        int fields = 0;
        for (size_t i = 0; i < line.size() && fields < 4; ++i)
            if (line[i] == ' ') {
                ++fields;
                nameAt = i + 1;
            }
        e.name = fields == 4 ? line.substr(nameAt) : std::string();
        arc.crashOnClose = arc.crashOnClose || kind == 'Z';
        arc.entries.push_back(e);
    }
    return true;
}

int writeEntry(Archive &arc, const Entry &e, const char *dest)
{
    if (e.kind == 'T') {
        // Written whole beside the destination, then renamed into place.
        const std::string temp = std::string(dest) + ".tmp~";
        Entry plain = e;
        plain.kind = 'F';
        const int result = writeEntry(arc, plain, temp.c_str());
        if (result != 0 || std::rename(temp.c_str(), dest) != 0)
            return result != 0 ? result : ErrEWrite;
        return 0;
    }
    FILE *f = std::fopen(dest, "wb");
    if (!f)
        return ErrECreate;
    std::vector<char> out(65536);
    const unsigned long long stop = e.kind == 'X' ? e.size / 2 : e.size;
    unsigned long long done = 0;
    std::vector<char> name(e.name.begin(), e.name.end());
    name.push_back('\0');
    while (done < stop) {
        const size_t n = size_t(stop - done < out.size() ? stop - done : out.size());
        // Byte k of the file is 'a' + k % 26.
        for (size_t i = 0; i < n; ++i)
            out[i] = char('a' + (done + i) % 26);
        if (std::fwrite(out.data(), 1, n, f) != n) {
            std::fclose(f);
            return ErrEWrite;
        }
        done += n;
        if (arc.progress) {
            const int answer = e.kind == 'P' ? arc.progress(name.data(), -int(done * 100 / e.size))
                                             : arc.progress(name.data(), int(n));
            if (answer == 0) {
                std::fclose(f);
                return ErrEAborted;
            }
        }
    }
    std::fclose(f);
    return e.kind == 'X' ? ErrEWrite : 0;
}

} // namespace

WCX_EXPORT ArchiveHandle OpenArchive(OpenArchiveData *data)
{
    std::string text;
    if (!data->ArcName || !readAll(data->ArcName, text)) {
        data->OpenResult = ErrEOpen;
        return nullptr;
    }
    auto *arc = new Archive;
    int failCode = 0;
    if (!parse(text, *arc, failCode)) {
        delete arc;
        data->OpenResult = failCode;
        return nullptr;
    }
    data->OpenResult = 0;
    arc->extracting = data->OpenMode == OpenExtract;
    return arc;
}

WCX_EXPORT std::int32_t ReadHeader(ArchiveHandle handle, HeaderData *header)
{
    auto *arc = static_cast<Archive *>(handle);
    if (arc->next >= arc->entries.size())
        return EndArchive;
    const Entry &e = arc->entries[arc->next];
    if (e.kind == 'E')
        return std::int32_t(e.size);
    if (e.kind == 'C')
        crash();
    if (e.kind == 'H' || (e.kind == 'R' && arc->extracting))
        hang();
    std::snprintf(header->FileName, NameSize, "%s", e.name.c_str());
    const bool folder = e.kind == 'D';
    const bool unixMode = (e.attr & 0170000) != 0;
    header->FileAttr = std::int32_t(folder && !unixMode ? (e.attr | 16) : e.attr);
    header->UnpSize = std::int32_t(std::uint32_t(folder ? 0 : e.size));
    header->PackSize = std::int32_t(std::uint32_t(folder ? 0 : e.size / 2));
    header->FileTime = std::int32_t(e.dosTime);
    header->HostOS = 3;
    header->Method = 8;
    header->UnpVer = 20;
    header->FileCRC = std::int32_t(0xCAFEF00Du);
    return 0;
}

WCX_EXPORT std::int32_t ProcessFile(ArchiveHandle handle, std::int32_t operation, char *destPath, char *destName)
{
    auto *arc = static_cast<Archive *>(handle);
    if (arc->next >= arc->entries.size())
        return EndArchive;
    const Entry e = arc->entries[arc->next++];
    if (operation != OpExtract || e.kind == 'D')
        return 0;
    if (e.kind == 'K')
        crash();
    if (e.kind == 'W')
        hang();
    std::string dest = destPath ? std::string(destPath) + "/" : std::string();
    dest += destName ? destName : "";
    return writeEntry(*arc, e, dest.c_str());
}

WCX_EXPORT std::int32_t CloseArchive(ArchiveHandle handle)
{
    if (static_cast<Archive *>(handle)->crashOnClose)
        crash();
    delete static_cast<Archive *>(handle);
    return 0;
}

#ifndef WCX_NO_PROCESSDATA
WCX_EXPORT void SetProcessDataProc(ArchiveHandle handle, ProcessDataProc proc)
{
    if (handle)
        static_cast<Archive *>(handle)->progress = proc;
}
#endif

#ifndef WCX_NO_CAPS
WCX_EXPORT std::int32_t GetPackerCaps()
{
#ifdef WCX_CRASH_CAPS
    crash();
#endif
    return CapByContent;
}
#endif

#ifndef WCX_NO_DETECT
WCX_EXPORT std::int32_t CanYouHandleThisFile(char *fileName)
{
    std::string text;
    if (!fileName || !readAll(fileName, text))
        return 0;
    if (text.rfind("QBTPACKCRASH", 0) == 0)
        crash();
    return text.rfind("QBTPACK", 0) == 0;
}
#endif
