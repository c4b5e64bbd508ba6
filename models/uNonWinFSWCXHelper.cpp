// SPDX-License-Identifier: GPL-3.0-or-later
// Packer plug-ins in helper processes (see uNonWinFSWCXHelper.h): the helper's side, which loads the
// plug-in and calls it, and the program's side, which asks and waits.
#include "models/uNonWinFSWCXHelper.h"

#include "models/uNonWinFS.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QElapsedTimer>
#include <QLibrary>

#include <cstring>
#include <optional>
#include <unistd.h>

namespace qb::wcxhelper
{

namespace
{

// Requests, program to helper.
enum : quint8 {
    // Requests count from 1 and answers from 101, so the two ranges do not overlap. rqLoad is
    // answered by rpLoaded, rqHeader by rpHeader, and rqList by any number of rpHeaders and then
    // one rpListEnd. rqDetect, rqOpen, rqSkip, rqExtract and rqClose end in rpResult. rqCancel
    // gets no answer of its own.
    rqLoad = 1,    // plug-in path
    rqDetect,      // file name
    rqList,        // archive name: open, every header, close
    rqOpen,        // archive name: opened for extraction
    rqHeader,      // the next header
    rqSkip,        // ProcessFile skip
    rqExtract,     // part file name, with the destination folder's descriptor
    rqClose,       // CloseArchive
    rqCancel,      // the extraction under way is to stop
};
// Answers, helper to program.
enum : quint8 {
    rpLoaded = 101, // u8 loaded, u32 entry points, i32 caps
    rpResult,       // i32
    rpHeaders,      // header records
    rpListEnd,      // i32 open result, i32 last result, i32 close result
    rpHeader,       // i32 result, then one header record when 0
    rpProgress,     // i32 size, the name the plug-in gave (empty: the destination it was handed)
};

// The open result of a plug-in that gave no handle and no code.
constexpr std::int32_t OpenFailedNoCode = -1;

// Integers travel in the machine's own byte order, with no conversion, because both ends run on
// the same machine.
void putInt(QByteArray &out, std::int32_t v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// `index` counts integers, not bytes: index 2 reads bytes 8 to 11 and needs a payload of at least
// 12. A shorter payload gives 0 instead of a read past its end.
std::int32_t intAt(const QByteArray &in, qsizetype index)
{
    std::int32_t v = 0;
    if (in.size() >= (index + 1) * qsizetype(sizeof v))
        std::memcpy(&v, in.constData() + index * sizeof v, sizeof v);
    return v;
}

QByteArray intsPayload(std::initializer_list<std::int32_t> values)
{
    QByteArray out;
    for (std::int32_t v : values)
        putInt(out, v);
    return out;
}

// A header as it travels: nine integers, the name's length (16 bits) and the name.
constexpr int HeaderInts = 9;

// The order of the nine integers is the wire format, so a change here needs the same change in
// takeHeader(). A record takes 9 * 4 + 2 = 38 bytes plus the name: "a.txt" makes 43.
void putHeader(QByteArray &out, const wcx::HeaderData &h)
{
    for (std::int32_t v : {h.Flags, h.PackSize, h.UnpSize, h.HostOS, h.FileCRC, h.FileTime, h.UnpVer, h.Method,
                           h.FileAttr})
        putInt(out, v);
    // The scan is bounded, so a name the plug-in left without a terminating zero does not run past
    // the field. The cap also keeps the length below NameSize, which takeHeader() insists on.
    const quint16 length = quint16(qstrnlen(h.FileName, wcx::NameSize - 1));
    out.append(reinterpret_cast<const char *>(&length), sizeof length);
    out.append(h.FileName, length);
}

// Reads one header at `pos` (which moves past it); false when the bytes end too early.
bool takeHeader(const char *data, qsizetype size, qsizetype &pos, wcx::HeaderData &h)
{
    constexpr qsizetype fixed = HeaderInts * sizeof(std::int32_t) + sizeof(quint16);
    if (size - pos < fixed)
        return false;
    std::int32_t v[HeaderInts];
    std::memcpy(v, data + pos, sizeof v);
    quint16 length = 0;
    std::memcpy(&length, data + pos + sizeof v, sizeof length);
    // The length comes from the other process, so it is checked against both the bytes left and
    // the size of FileName. Staying below NameSize leaves room for the terminating zero that the
    // memset below provides.
    if (size - pos - fixed < length || length >= wcx::NameSize)
        return false;
    std::memset(&h, 0, sizeof h);
    h.Flags = v[0];
    h.PackSize = v[1];
    h.UnpSize = v[2];
    h.HostOS = v[3];
    h.FileCRC = v[4];
    h.FileTime = v[5];
    h.UnpVer = v[6];
    h.Method = v[7];
    h.FileAttr = v[8];
    std::memcpy(h.FileName, data + pos + fixed, length);
    // `pos` moves only when a whole record was read; on a false return it still points at the
    // incomplete one.
    pos += fixed + length;
    return true;
}

// ---- the helper's side ----

struct Served {
    int socket = -1;
    QLibrary library;
    // An entry point the plug-in does not export stays null, so its users test the pointer, or an
    // open `archive`, before calling.
    wcx::OpenArchiveFn OpenArchive = nullptr;
    wcx::ReadHeaderFn ReadHeader = nullptr;
    wcx::CloseArchiveFn CloseArchive = nullptr;
    wcx::ProcessFileFn ProcessFile = nullptr;
    wcx::SetProcessDataProcFn SetProcessDataProc = nullptr;
    wcx::CanYouHandleThisFileFn CanYouHandleThisFile = nullptr;
    // At most one archive is open at a time: openServed() closes an earlier one, and closeServed()
    // sets this back to null.
    wcx::ArchiveHandle archive = nullptr;
    QByteArray destination; // the path the plug-in was handed for the entry being extracted
    bool cancelled = false;
};
// The progress callback carries no context argument, so it finds its state through this pointer.
// serve() sets it before reading the first request.
Served *s_served = nullptr;

// Runs inside the plug-in's ProcessFile call. It reports the progress, then takes in whatever
// requests are already waiting, and answers 0 to make the plug-in stop or 1 to go on.
extern "C" std::int32_t servedProgress(char *fileName, std::int32_t size)
{
    Served &s = *s_served;
    QByteArray name = fileName ? QByteArray(fileName, qsizetype(qstrnlen(fileName, 4096))) : QByteArray();
    // The /proc/self/fd path means nothing outside this process, so the destination's own name is
    // sent as an empty one.
    if (name == s.destination)
        name.clear();
    QByteArray payload;
    putInt(payload, size);
    payload.append(name);
    helper::sendFrame(s.socket, rpProgress, payload);
    // Only frames that have already arrived are read, so the extraction does not pause here for a
    // cancel that may never come.
    while (helper::frameWaiting(s.socket)) {
        helper::Frame frame;
        // The program's end is gone. _exit leaves at once, without returning through the plug-in's
        // frames on the stack and without running exit handlers.
        if (helper::readFrame(s.socket, frame) != helper::ReadResult::Ok)
            ::_exit(0);
        if (frame.passedFd >= 0)
            ::close(frame.passedFd);
        // Once set, the flag holds for the rest of the extraction, so later reports are answered
        // with 0 as well. Other request types arriving here are dropped.
        s.cancelled = s.cancelled || frame.type == rqCancel;
    }
    return s.cancelled ? 0 : 1;
}

TLoaded loadServed(Served &s, const QByteArray &path)
{
    TLoaded answer;
    s.library.setFileName(fileNameFromBytes(path));
    if (!s.library.load())
        return answer;
    answer.loaded = true;
    // Each name found also sets its bit in `entryPoints`, which is how the program learns what the
    // plug-in offers without loading it itself.
    const auto resolve = [&s, &answer](const char *name, quint32 bit) {
        QFunctionPointer fn = s.library.resolve(name);
        if (fn)
            answer.entryPoints |= bit;
        return fn;
    };
    s.OpenArchive = reinterpret_cast<wcx::OpenArchiveFn>(resolve("OpenArchive", epOpenArchive));
    s.ReadHeader = reinterpret_cast<wcx::ReadHeaderFn>(resolve("ReadHeader", epReadHeader));
    s.CloseArchive = reinterpret_cast<wcx::CloseArchiveFn>(resolve("CloseArchive", epCloseArchive));
    s.ProcessFile = reinterpret_cast<wcx::ProcessFileFn>(resolve("ProcessFile", epProcessFile));
    s.SetProcessDataProc =
        reinterpret_cast<wcx::SetProcessDataProcFn>(resolve("SetProcessDataProc", epSetProcessDataProc));
    s.CanYouHandleThisFile =
        reinterpret_cast<wcx::CanYouHandleThisFileFn>(resolve("CanYouHandleThisFile", epCanYouHandleThisFile));
    if (auto caps = reinterpret_cast<wcx::GetPackerCapsFn>(resolve("GetPackerCaps", epGetPackerCaps)))
        answer.caps = caps();
    return answer;
}

std::int32_t openServed(Served &s, QByteArray arcName, std::int32_t mode)
{
    // All four functions are required for listing as well as for extraction, so the later steps
    // can call them unchecked once an archive is open.
    if (!s.OpenArchive || !s.ReadHeader || !s.CloseArchive || !s.ProcessFile)
        return wcx::ErrNotSupported;
    if (s.archive)
        s.CloseArchive(s.archive);
    wcx::OpenArchiveData oad;
    oad.ArcName = arcName.constData();
    oad.OpenMode = mode;
    s.archive = s.OpenArchive(&oad);
    // The handle decides, not the code: without one the result must not be 0, or the caller would
    // take the open as a success. A plug-in that returns no handle and leaves OpenResult at 0 is
    // therefore reported as -1.
    if (!s.archive)
        return oad.OpenResult != 0 ? oad.OpenResult : OpenFailedNoCode;
    return 0;
}

std::int32_t closeServed(Served &s)
{
    if (!s.archive)
        return 0;
    // The handle is dropped right after the call, so a second close request returns 0 instead of
    // closing the same archive twice.
    const std::int32_t result = s.CloseArchive(s.archive);
    s.archive = nullptr;
    return result;
}

// Headers go out in batches: when a batch is full, or a tenth of a second after its first header
// (a slow plug-in still shows it is alive).
void listServed(Served &s, const QByteArray &arcName)
{
    // A failed open still ends in rpListEnd, with its code as the first integer, because the
    // program keeps reading until that frame arrives.
    const std::int32_t opened = openServed(s, arcName, wcx::OpenList);
    if (opened != 0) {
        helper::sendFrame(s.socket, rpListEnd, intsPayload({opened, 0, 0}));
        return;
    }
    QByteArray batch;
    QElapsedTimer sinceFlush;
    sinceFlush.start();
    std::int32_t result = 0;
    // The loop ends at the first nonzero result, whether ReadHeader's (the end of the archive
    // included) or ProcessFile's. That value goes out as the second integer of rpListEnd, and the
    // program's side interprets it.
    while (result == 0) {
        wcx::HeaderData header;
        std::memset(&header, 0, sizeof header);
        result = s.ReadHeader(s.archive, &header);
        if (result != 0)
            break;
        // The header is stored before the entry is skipped, so an entry whose skip fails is still
        // listed.
        putHeader(batch, header);
        result = s.ProcessFile(s.archive, wcx::OpSkip, nullptr, nullptr);
        // With 20-character names a record takes 58 bytes, so 1035 of them fill a batch. The
        // program's time limit starts anew with each frame, so these regular batches let a long
        // listing outlast it.
        if (batch.size() >= 60000 || sinceFlush.elapsed() >= 100) {
            helper::sendFrame(s.socket, rpHeaders, batch);
            batch.clear();
            sinceFlush.restart();
        }
    }
    if (!batch.isEmpty())
        helper::sendFrame(s.socket, rpHeaders, batch);
    // Closing comes before the final frame because its result is part of that frame.
    const std::int32_t closed = closeServed(s);
    helper::sendFrame(s.socket, rpListEnd, intsPayload({0, result, closed}));
}

// The descriptor must stay open during the whole ProcessFile call, since the path goes through it;
// serve() closes it after the answer. Descriptor 7 with the part name "x.part" gives
// "/proc/self/fd/7/x.part".
std::int32_t extractServed(Served &s, const helper::Frame &request)
{
    if (!s.archive || request.passedFd < 0)
        return wcx::ErrNotSupported;
    // The folder is this process's descriptor: the plug-in's path reaches it whatever happens to
    // the folder's path meanwhile, and a file it renames into place stays in that folder.
    s.destination = "/proc/self/fd/" + QByteArray::number(request.passedFd) + '/' + request.payload;
    s.cancelled = false;
    // The plug-in gets a writable copy: data() detaches it, so anything written there leaves
    // `destination` intact for the comparison in servedProgress().
    QByteArray name = s.destination;
    const std::int32_t result = s.ProcessFile(s.archive, wcx::OpExtract, nullptr, name.data());
    s.destination.clear();
    return result;
}

int serve(int socket)
{
    Served s;
    s.socket = socket;
    s_served = &s;
    for (;;) {
        helper::Frame frame;
        // A closed or broken socket is the normal way out: the program is gone or has no further
        // use for this helper.
        if (helper::readFrame(socket, frame) != helper::ReadResult::Ok)
            return 0;
        switch (frame.type) {
        case rqLoad: {
            const TLoaded loaded = loadServed(s, frame.payload);
            QByteArray payload(1, char(loaded.loaded));
            payload.append(reinterpret_cast<const char *>(&loaded.entryPoints), sizeof loaded.entryPoints);
            putInt(payload, loaded.caps);
            helper::sendFrame(socket, rpLoaded, payload);
            break;
        }
        case rqDetect: {
            QByteArray name = frame.payload;
            const std::int32_t answer = s.CanYouHandleThisFile ? s.CanYouHandleThisFile(name.data()) : 0;
            helper::sendFrame(socket, rpResult, intsPayload({answer}));
            break;
        }
        case rqList:
            listServed(s, frame.payload);
            break;
        case rqOpen: {
            const std::int32_t result = openServed(s, frame.payload, wcx::OpenExtract);
            // The callback is registered on the handle just opened, so it has to be set again for
            // every archive. Listing does without it.
            if (result == 0 && s.SetProcessDataProc)
                s.SetProcessDataProc(s.archive, &servedProgress);
            helper::sendFrame(socket, rpResult, intsPayload({result}));
            break;
        }
        case rqHeader: {
            wcx::HeaderData header;
            std::memset(&header, 0, sizeof header);
            const std::int32_t result = s.archive ? s.ReadHeader(s.archive, &header) : wcx::ErrNotSupported;
            // The result always comes first; a header record follows only when it is 0, and
            // readHeader() on the program's side relies on that.
            QByteArray payload = intsPayload({result});
            if (result == 0)
                putHeader(payload, header);
            helper::sendFrame(socket, rpHeader, payload);
            break;
        }
        case rqSkip: {
            const std::int32_t result =
                s.archive ? s.ProcessFile(s.archive, wcx::OpSkip, nullptr, nullptr) : wcx::ErrNotSupported;
            helper::sendFrame(socket, rpResult, intsPayload({result}));
            break;
        }
        case rqExtract:
            helper::sendFrame(socket, rpResult, intsPayload({extractServed(s, frame)}));
            break;
        case rqClose:
            helper::sendFrame(socket, rpResult, intsPayload({closeServed(s)}));
            break;
        default: // a cancel that came after its extraction ended
            break;
        }
        // This comes after the switch, so the folder descriptor of an extraction outlives the
        // plug-in's work, and one passed with any other request does not leak.
        if (frame.passedFd >= 0)
            ::close(frame.passedFd);
    }
}

// Taken before main(): the helper needs none of the program's start-up, and every executable that
// links this code (the program, a test) serves the role alike.
__attribute__((constructor)) void takePackerHelperRole()
{
    // A negative value means this process was not started as a helper, and start-up goes on to
    // main() as usual. Otherwise the process serves requests and exits without reaching main().
    const int socket = helper::helperRoleSocket(RoleArgument);
    if (socket < 0)
        return;
    helper::endWithStarter();
    ::_exit(serve(socket));
}

// ---- the program's side ----

const CatalogueTexts uNonWinFSWCXHelperTexts{
    {"QBArcPluginCrashed", "The packer plug-in %s stopped working and was ended."},
    {"QBArcPluginNoAnswer", "The packer plug-in %s did not answer in time and was ended."},
    {"QBArcPluginNoStart", "The packer plug-in %s could not be started."},
};

} // namespace

TPluginProcess::TPluginProcess(const QString &pluginPath) : m_pluginPath(pluginPath) {}

// Returned by reference so that it can be changed. The 30 seconds bound the wait for one answer
// frame, not a whole listing, and extract() does not use them.
int &TPluginProcess::timeLimitMs()
{
    static int limit = 30000;
    return limit;
}

QString TPluginProcess::pluginName() const
{
    return m_pluginPath.mid(m_pluginPath.lastIndexOf(u'/') + 1);
}

// Always throws, so callers need no return or break after it. The helper is killed first, and no
// process is left behind when the exception leaves.
void TPluginProcess::failed(bool crashed)
{
    m_process.kill();
    const char *key = crashed ? "QBArcPluginCrashed" : "QBArcPluginNoAnswer";
    throw EPluginFailed(qbText(QLatin1String(key)).replace(QStringLiteral("%s"), u'"' + pluginName() + u'"'));
}

bool TPluginProcess::nextFrame(helper::Frame &frame, int timeoutMs, const Cancelled &cancelled)
{
    switch (helper::readFrame(m_process.socket(), frame, timeoutMs, cancelled)) {
    case helper::ReadResult::Ok:
        return true;
    case helper::ReadResult::Closed:
        m_process.reapCrashed();
        failed(true);
    case helper::ReadResult::TimedOut:
        failed(false);
    case helper::ReadResult::Cancelled:
        break;
    }
    // A cancelled request may still be answered later, and the next call would take that answer
    // for its own. Ending the helper rules this out; `m_aborted` then makes the later calls return
    // ErrEAborted until load() starts a new one.
    m_process.kill();
    m_aborted = true;
    return false;
}

helper::Frame TPluginProcess::call(quint8 type, const QByteArray &payload, int timeoutMs,
                                   const Cancelled &cancelled, int fd)
{
    if (!m_process.running())
        failed(true);
    if (!helper::sendFrame(m_process.socket(), type, payload, fd)) {
        m_process.reapCrashed();
        failed(true);
    }
    helper::Frame frame;
    if (!nextFrame(frame, timeoutMs, cancelled)) {
        // A cancel is turned into an ordinary result frame, so callers that read the first integer
        // see ErrEAborted without a separate check.
        frame.type = rpResult;
        frame.payload = intsPayload({wcx::ErrEAborted});
    }
    if (frame.passedFd >= 0)
        ::close(frame.passedFd);
    return frame;
}

std::int32_t TPluginProcess::resultCall(quint8 type, const QByteArray &payload, const Cancelled &cancelled)
{
    if (m_aborted)
        return wcx::ErrEAborted;
    return intAt(call(type, payload, timeLimitMs(), cancelled).payload, 0);
}

TLoaded TPluginProcess::load(const Cancelled &cancelled)
{
    // Cleared here so that the object can be used again after a cancel.
    m_aborted = false;
    if (!m_process.start(RoleArgument))
        throw EPluginFailed(
            qbText(QStringLiteral("QBArcPluginNoStart")).replace(QStringLiteral("%s"), u'"' + pluginName() + u'"'));
    const helper::Frame frame = call(rqLoad, fileNameToBytes(m_pluginPath), timeLimitMs(), cancelled);
    // A cancel is raised as an archive error with the abort code, not as EPluginFailed, because
    // the plug-in is not at fault.
    if (m_aborted)
        throw sevenzip::E7zError(TArcBaseNonWinFS::ArcErrorText(wcx::ErrEAborted), wcx::ErrEAborted);
    TLoaded loaded;
    // Nine bytes are one for `loaded`, four for the entry points and four for the caps. A library
    // that could not be loaded is no exception here: the caller finds `loaded` false.
    if (frame.type != rpLoaded || frame.payload.size() < 9)
        failed(true);
    loaded.loaded = frame.payload[0] != 0;
    std::memcpy(&loaded.entryPoints, frame.payload.constData() + 1, sizeof loaded.entryPoints);
    std::memcpy(&loaded.caps, frame.payload.constData() + 5, sizeof loaded.caps);
    return loaded;
}

bool TPluginProcess::canYouHandleThisFile(const QByteArray &fileName)
{
    return resultCall(rqDetect, fileName, {}) != 0;
}

TListingEnd TPluginProcess::list(const QByteArray &arcName, const std::function<void(const QByteArray &)> &onBatch,
                                 const Cancelled &cancelled)
{
    TListingEnd end;
    helper::Frame frame = call(rqList, arcName, timeLimitMs(), cancelled);
    for (;;) {
        if (m_aborted) {
            end.lastResult = wcx::ErrEAborted;
            return end;
        }
        if (frame.type == rpListEnd) {
            end.openResult = intAt(frame.payload, 0);
            end.lastResult = intAt(frame.payload, 1);
            end.closeResult = intAt(frame.payload, 2);
            return end;
        }
        if (frame.type == rpHeaders)
            onBatch(frame.payload);
        helper::Frame next;
        if (nextFrame(next, timeLimitMs(), cancelled))
            frame = std::move(next);
    }
}

void TPluginProcess::forEachHeader(const QByteArray &batch, const std::function<void(const wcx::HeaderData &)> &fn)
{
    qsizetype pos = 0;
    wcx::HeaderData header;
    // Stops at the end or at the first incomplete record: two records of 43 and 40 bytes move
    // `pos` to 43 and then 83, where fewer than 38 bytes remain. `header` is reused, so `fn` must
    // copy what it keeps.
    while (takeHeader(batch.constData(), batch.size(), pos, header))
        fn(header);
}

// After a result of 0, the caller alternates readHeader() with either skip() or extract(), since
// the plug-in walks the archive in order.
std::int32_t TPluginProcess::openForExtraction(const QByteArray &arcName, const Cancelled &cancelled)
{
    return resultCall(rqOpen, arcName, cancelled);
}

std::int32_t TPluginProcess::readHeader(wcx::HeaderData &header, const Cancelled &cancelled)
{
    if (m_aborted)
        return wcx::ErrEAborted;
    const helper::Frame frame = call(rqHeader, {}, timeLimitMs(), cancelled);
    const std::int32_t result = intAt(frame.payload, 0);
    // Covers the end of the archive, plug-in errors and a cancelled call alike; `header` is left
    // untouched in these cases.
    if (result != 0 || frame.type != rpHeader)
        return result;
    // The record starts after the four bytes of the result.
    qsizetype pos = sizeof(std::int32_t);
    if (!takeHeader(frame.payload.constData(), frame.payload.size(), pos, header))
        failed(true);
    return 0;
}

std::int32_t TPluginProcess::skip(const Cancelled &cancelled)
{
    return resultCall(rqSkip, {}, cancelled);
}

// Has its own loop instead of using call(), because any number of progress frames may precede the
// result. `progress` runs on the calling thread, between two reads. `folderFd` is not closed here.
std::int32_t TPluginProcess::extract(int folderFd, const QByteArray &partName, const Progress &progress,
                                     const Cancelled &cancelled)
{
    if (m_aborted)
        return wcx::ErrEAborted;
    if (!m_process.running())
        failed(true);
    if (!helper::sendFrame(m_process.socket(), rqExtract, partName, folderFd)) {
        m_process.reapCrashed();
        failed(true);
    }
    // A cancel is passed on: the plug-in hears it at its next progress report. One that does not
    // end soon after is stopped.
    constexpr int GraceMs = 3000;
    std::optional<QElapsedTimer> sinceCancel;
    for (;;) {
        // Before a cancel the wait is -1 instead of timeLimitMs(), as a large entry may take long.
        // Afterwards it is what remains of the grace period: 1200 ms after the cancel it is 1800,
        // and from 3000 ms on it is 0. The cancel test is left out then, so the same cancel is not
        // reported again.
        const int wait = sinceCancel ? int(qMax<qint64>(0, GraceMs - sinceCancel->elapsed())) : -1;
        helper::Frame frame;
        switch (helper::readFrame(m_process.socket(), frame, wait, sinceCancel ? Cancelled() : cancelled)) {
        case helper::ReadResult::Ok:
            break;
        case helper::ReadResult::Closed:
            m_process.reapCrashed();
            failed(true);
        case helper::ReadResult::Cancelled:
            helper::sendFrame(m_process.socket(), rqCancel, {});
            sinceCancel.emplace();
            sinceCancel->start();
            continue;
        case helper::ReadResult::TimedOut:
            m_process.kill();
            m_aborted = true;
            return wcx::ErrEAborted;
        }
        if (frame.passedFd >= 0)
            ::close(frame.passedFd);
        // The plug-in's own result counts even after a cancel, so an extraction that finished just
        // before hearing of it is reported as it ended.
        if (frame.type == rpResult)
            return intAt(frame.payload, 0);
        if (frame.type == rpProgress && progress)
            progress(frame.payload.mid(sizeof(std::int32_t)), intAt(frame.payload, 0));
        // A plug-in that keeps sending reports after the cancel keeps the read from timing out, so
        // the grace period is checked here too.
        if (sinceCancel && sinceCancel->elapsed() > GraceMs) {
            m_process.kill();
            m_aborted = true;
            return wcx::ErrEAborted;
        }
    }
}

std::int32_t TPluginProcess::close()
{
    // With the helper already ended there is no archive left to close, so this counts as success.
    if (m_aborted || !m_process.running())
        return 0;
    const std::int32_t result = resultCall(rqClose, {}, {});
    // The helper serves until it is closed and no longer: another archive needs a new load().
    m_process.kill();
    return result;
}

} // namespace qb::wcxhelper
