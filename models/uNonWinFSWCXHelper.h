// SPDX-License-Identifier: GPL-3.0-or-later
// Every call into a packer plug-in runs in a helper process: this executable started again in the
// packer role (any executable linking this code serves it: the role is taken before main()). A
// plug-in that crashes or hangs ends its helper; the program carries on and says which plug-in
// failed. Files the plug-in extracts land in part files of a destination folder that the helper
// is handed by descriptor.
#pragma once

#include "models/WcxPackerApi.h"
#include "models/sevenzip.h"

#include "platform/HelperProcess.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qb::wcxhelper
{

// The first argument of a helper process in the packer role.
inline constexpr char RoleArgument[] = "--qb-packer-plugin-helper";

// Entry points a plug-in exports (bits of TLoaded::entryPoints).
enum EntryPoint : quint32 {
    epOpenArchive = 1,
    epReadHeader = 2,
    epCloseArchive = 4,
    epProcessFile = 8,
    epGetPackerCaps = 16,
    epSetProcessDataProc = 32,
    epCanYouHandleThisFile = 64,
};
constexpr quint32 ListingEntryPoints = epOpenArchive | epReadHeader | epCloseArchive | epProcessFile | epGetPackerCaps;

// The plug-in's helper crashed, did not answer in time, or could not start: the text names the
// plug-in.
class EPluginFailed : public sevenzip::E7zError
{
public:
    using E7zError::E7zError;
};

struct TLoaded {
    bool loaded = false;     // the library loaded at all
    quint32 entryPoints = 0; // EntryPoint bits
    std::int32_t caps = 0;   // GetPackerCaps' answer, when exported
};

// How a listing ended: the open result (0 opened), the result that ended the headers (EndArchive
// when whole) and that of closing the archive.
struct TListingEnd {
    std::int32_t openResult = 0;
    std::int32_t lastResult = wcx::EndArchive;
    std::int32_t closeResult = 0;
};

// One plug-in in its own helper process. Its calls throw EPluginFailed when the helper ends or
// gives no answer within timeLimitMs(); `cancelled`, where taken, is asked while waiting, and a
// cancelled wait stops the helper and answers ErrEAborted.
class TPluginProcess
{
public:
    using Cancelled = std::function<bool()>;

    explicit TPluginProcess(const QString &pluginPath);

    // The longest wait for a plug-in's answer (opening, each header, skipping, closing).
    static int &timeLimitMs();
    // The plug-in's file name, as the user is told it.
    QString pluginName() const;

    // Starts the helper and loads the plug-in in it.
    TLoaded load(const Cancelled &cancelled = {});
    bool canYouHandleThisFile(const QByteArray &fileName);
    // Opens, lists and closes the archive; the headers' raw records go to `onBatch` (decode them
    // with forEachHeader) as they come.
    TListingEnd list(const QByteArray &arcName, const std::function<void(const QByteArray &)> &onBatch,
                     const Cancelled &cancelled = {});
    static void forEachHeader(const QByteArray &batch, const std::function<void(const wcx::HeaderData &)> &fn);

    // One extraction: open, then header by header skip or extract, then close.
    std::int32_t openForExtraction(const QByteArray &arcName, const Cancelled &cancelled);
    std::int32_t readHeader(wcx::HeaderData &header, const Cancelled &cancelled);
    std::int32_t skip(const Cancelled &cancelled);
    // Progress of the plug-in: the name it gave (empty when it was the destination it was handed)
    // and its size argument.
    using Progress = std::function<void(const QByteArray &name, std::int32_t size)>;
    // The plug-in writes the entry to `partName` in the folder `folderFd`. No time limit: a large
    // entry takes its time, and the user may cancel.
    std::int32_t extract(int folderFd, const QByteArray &partName, const Progress &progress,
                         const Cancelled &cancelled);
    std::int32_t close();
    // Stops the helper (what the plug-in was doing is lost).
    void stop() { m_process.kill(); }
    // Holds the plug-in where it is while the operation is paused, or lets it go on.
    void hold(bool held) { m_process.hold(held); }

private:
    helper::Frame call(quint8 type, const QByteArray &payload, int timeoutMs, const Cancelled &cancelled,
                       int fd = -1);
    std::int32_t resultCall(quint8 type, const QByteArray &payload, const Cancelled &cancelled);
    // The helper's next frame. A crash or a time-out throws (failed()); a cancel ends the helper
    // and answers false.
    bool nextFrame(helper::Frame &frame, int timeoutMs, const Cancelled &cancelled);
    [[noreturn]] void failed(bool crashed);

    QString m_pluginPath;
    helper::HelperProcess m_process;
    bool m_aborted = false; // stopped on a cancel: later calls answer ErrEAborted
};

} // namespace qb::wcxhelper
