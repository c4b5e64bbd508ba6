// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ExifTool/ExifTool.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/PipeChannel.h"
#include "platform/PrivateTempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QProcess>
#include <QStringDecoder>

#include <atomic>
#include <cctype>
#include <unistd.h>
#include <utility>

namespace qb {

namespace {

// A TETGroupCategories value is the index into this table, and etGroupOf turns a position back
// into the enum value, so the order must match the enum exactly. The spelling must match the group
// keys in ExifTool's JSON, as names are compared exactly.
constexpr const char *GroupNames[ETGroupCategoryCount] = {
    "Audio", "Author", "Camera", "Device", "Document", "ExifTool", "Image",
    "Location", "Other", "Preview", "Printing", "Time", "Unknown", "Video"};

// Ends every answer on the pipe. The line break belongs to the marker, so chopping the marker
// leaves only the JSON.
const QByteArray ReadyMarker = QByteArrayLiteral("{ready}\n");

// --- A JSON reader that keeps the order of members (ExifTool lists tags in a meaningful order).

struct JsonNode {
    // Scalar covers numbers, true and false, which stay as text. Scalar and String use text,
    // Object uses members and Array uses items; the other fields stay empty.
    enum Kind { Null, Scalar, String, Array, Object } kind = Null;
    QString text;
    // A list and not a map, so members keep the order in which they were read and a repeated name
    // is not merged.
    QList<std::pair<QString, JsonNode>> members;
    QList<JsonNode> items;

    // The first member of that name wins. The pointer leads into this node and holds only while
    // its members are unchanged.
    const JsonNode *member(QLatin1StringView name) const
    {
        for (const auto &m : members)
            if (m.first == name)
                return &m.second;
        return nullptr;
    }

    QString valueText() const
    {
        switch (kind) {
        case Scalar:
        case String:
            return text;
        case Null:
            return QStringLiteral("null");
        // Elements are flattened recursively: ["a", 5, null] becomes "a, 5, null".
        case Array: {
            QStringList parts;
            for (const JsonNode &item : items)
                parts << item.valueText();
            return parts.join(QStringLiteral(", "));
        }
        case Object:
            return {};
        }
        return {};
    }
};

class JsonReader
{
public:
    // Only pointers into the text are kept, so the byte array must outlive the reader and stay
    // unmodified. Reading moves m_p forward and nothing rewinds it, so each parse needs a new
    // reader.
    explicit JsonReader(const QByteArray &text) : m_p(text.constData()), m_end(m_p + text.size()) {}

    // The whole text as one value; nothing for a syntax error or trailing text.
    std::optional<JsonNode> document()
    {
        JsonNode node;
        if (!value(node, 0))
            return std::nullopt;
        skipBlanks();
        if (m_p != m_end)
            return std::nullopt;
        return node;
    }

    // The SourceFile member of an answer that opens with it ("[{ "SourceFile": ..."), as
    // ExifTool's answers do; read without parsing the rest.
    std::optional<QString> leadingSourceFile()
    {
        QString name, value;
        if (!take('[') || !take('{'))
            return std::nullopt;
        skipBlanks();
        if (!string(name) || name != QLatin1String("SourceFile") || !take(':'))
            return std::nullopt;
        skipBlanks();
        if (!string(value))
            return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion of value(), so deeply nested input fails instead of exhausting the
    // stack. The outermost value has depth 0.
    static constexpr int MaxDepth = 64;

    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool take(char c)
    {
        skipBlanks();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // Recursive descent: each call consumes one value and leaves m_p just behind it. After false,
    // m_p and the node are left half-way, so the result must be discarded, as document() does.
    bool value(JsonNode &node, int depth)
    {
        if (depth > MaxDepth)
            return false;
        skipBlanks();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            ++m_p;
            node.kind = JsonNode::Object;
            // The empty object is settled here because the loop below insists on a member after
            // the brace and after each comma; {"a":1,} is therefore a syntax error.
            if (take('}'))
                return true;
            do {
                std::pair<QString, JsonNode> member;
                skipBlanks();
                if (!string(member.first) || !take(':') || !value(member.second, depth + 1))
                    return false;
                node.members.append(std::move(member));
            } while (take(','));
            return take('}');
        case '[':
            ++m_p;
            node.kind = JsonNode::Array;
            if (take(']'))
                return true;
            do {
                JsonNode item;
                if (!value(item, depth + 1))
                    return false;
                node.items.append(std::move(item));
            } while (take(','));
            return take(']');
        case '"':
            node.kind = JsonNode::String;
            return string(node.text);
        default:
            return scalar(node);
        }
    }

    bool scalar(JsonNode &node)
    {
        const char *start = m_p;
        while (m_p < m_end && (std::isalnum(uchar(*m_p)) || *m_p == '-' || *m_p == '+' || *m_p == '.'))
            ++m_p;
        const QByteArray word(start, m_p - start);
        if (word.isEmpty())
            return false;
        if (word == "null") {
            node.kind = JsonNode::Null;
            return true;
        }
        bool ok = word == "true" || word == "false";
        if (!ok)
            word.toDouble(&ok);
        node.kind = JsonNode::Scalar;
        // The word is kept as written and not as a double, so 1.50 is shown as 1.50 with no
        // rounding.
        node.text = QString::fromLatin1(word);
        return ok;
    }

    // Expects m_p on the opening quote, since blanks are not skipped here. Text is appended to
    // out, so callers pass an empty string.
    bool string(QString &out)
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        ++m_p;
        // Bytes are collected and decoded together, because decoding one byte at a time would
        // break characters that take several bytes in UTF-8.
        QByteArray run; // raw UTF-8 between escapes
        auto flush = [&] {
            out += QString::fromUtf8(run);
            run.clear();
        };
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '"') {
                flush();
                return true;
            }
            if (c != '\\') {
                run += c;
                continue;
            }
            if (m_p == m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"': case '\\': case '/': run += e; break;
            case 'b': run += '\b'; break;
            case 'f': run += '\f'; break;
            case 'n': run += '\n'; break;
            case 'r': run += '\r'; break;
            case 't': run += '\t'; break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                bool ok = false;
                const ushort unit = QByteArray(m_p, 4).toUShort(&ok, 16);
                if (!ok)
                    return false;
                m_p += 4;
                // The bytes gathered so far must go out before this character, or the order would
                // change. Each escape adds one UTF-16 unit, so a surrogate pair written as two
                // escapes ends up side by side and forms one character.
                flush();
                out += QChar(unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    const char *m_p;
    const char *m_end;
};

// Each tag has to stay on a single line of its group's list, so control characters inside a value
// are written as visible escapes.
QString escapeControls(QString line)
{
    line.replace(QLatin1Char('\b'), QLatin1String("\\b"));
    line.replace(QLatin1Char('\f'), QLatin1String("\\f"));
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    line.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return line;
}

// Builds "name=description=value", with "=number" added if the tag has a num member; an FNumber
// tag may become "FNumber=F Number=2.8=2.8". A missing description or value leaves its field empty
// but keeps its equals sign, because GetExifInfoRecord finds the fields by counting them.
QString tagLine(const QString &name, const JsonNode &tag)
{
    const JsonNode *desc = tag.member(QLatin1StringView("desc"));
    const JsonNode *val = tag.member(QLatin1StringView("val"));
    const JsonNode *num = tag.member(QLatin1StringView("num"));
    QString line = name + QLatin1Char('=') + (desc ? desc->valueText() : QString())
                   + QLatin1Char('=') + (val ? val->valueText() : QString());
    if (num)
        line += QLatin1Char('=') + num->valueText();
    return escapeControls(line);
}

// Whether ExifTool can be handed the path's bytes as one argument line: no line break (it
// would start a new argument) and nothing that reads back differently from UTF-8.
bool plainArgument(const QString &path)
{
    return !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r'))
           && !hasEscapedBytes(path);
}

// A plain-named symbolic link to `path` in the private temporary folder, removed with it.
class PlainNameLink
{
public:
    // If there is no private folder or the link cannot be made, path() stays empty; GetExifInfo
    // then sends no request and reports a failure.
    explicit PlainNameLink(const QString &path)
    {
        const QString folder = privateTempFolder();
        if (folder.isEmpty())
            return;
        // The counter is shared by all instances and joined with the process id, so links made at
        // the same time by different threads or processes get different names.
        static std::atomic<int> counter{0};
        QString suffix;
        const QString name = path.section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The extension is kept because ExifTool can use it to recognise the file type. A dot at
        // position 0 marks a hidden name and not an extension, and a suffix that is longer than 16
        // characters or not plain itself is dropped. For "a", a line break and "b.jpg" the suffix
        // is ".jpg".
        if (dot > 0 && plainArgument(name.mid(dot)) && name.size() - dot <= 16)
            suffix = name.mid(dot);
        const QString link = QStringLiteral("%1/exiftool-link-%2-%3%4")
                                 .arg(folder).arg(::getpid()).arg(++counter).arg(suffix);
        if (fileprim::makeSymlink(path, link) == 0)
            m_link = link;
    }
    ~PlainNameLink()
    {
        if (!m_link.isEmpty())
            fileprim::removeFile(m_link);
    }
    QString path() const { return m_link; }

private:
    QString m_link;
};

// Whether the answer is ExifTool's JSON about another file than `argument`. Only its head is
// read: the whole answer is parsed once, afterwards.
bool answerNamesOtherFile(const QByteArray &answer, const QString &argument)
{
    // An answer without a readable SourceFile at its head does not count as another file's. An
    // empty answer thus ends the wait in sendAndReceive at once instead of running into the
    // deadline.
    const std::optional<QString> source = JsonReader(answer).leadingSourceFile();
    return source && *source != argument;
}

} // namespace

QString etGroupName(TETGroupCategories group)
{
    // The value is used as an index without a check, so it must lie between 0 and
    // ETGroupCategoryCount - 1.
    return QString::fromLatin1(GroupNames[group]);
}

// Compares exactly, including case, and gives -1 for a name that is no group; callers must test
// for that before indexing m_groups.
int etGroupOf(const QString &name)
{
    for (int i = 0; i < ETGroupCategoryCount; ++i)
        if (name == QLatin1StringView(GroupNames[i]))
            return i;
    return -1;
}

TExifToolStayOpen::TExifToolStayOpen() = default;

TExifToolStayOpen::~TExifToolStayOpen()
{
    if (m_started)
        CloseExifTool();
    // Does nothing if CloseExifTool has already ended the process; otherwise a process still held
    // is killed without being asked.
    stopOwnProcess(false);
}

// ExifTool stays open and reads its arguments line by line from standard input. What follows
// -common_args applies to every request. ParseAnswer relies on -json, on -g2 for one object per
// group category, and on -l for the desc, val and num members of each tag.
QStringList TExifToolStayOpen::commandArguments()
{
    return {QStringLiteral("-stay_open"), QStringLiteral("true"), QStringLiteral("-@"),
            QStringLiteral("-"), QStringLiteral("-common_args"), QStringLiteral("-g2"),
            QStringLiteral("-c"), QStringLiteral("%2d %2d' %2.8f"), QStringLiteral("-charset"),
            QStringLiteral("filename=UTF-8"), QStringLiteral("-d"), QStringLiteral("%c"),
            QStringLiteral("-json"), QStringLiteral("-l"), QStringLiteral("--b")};
}

void TExifToolStayOpen::setLanguage(const QString &language)
{
    // One argument line: nothing that could end it.
    QString clean;
    // Dropping control characters keeps the language within its line: "de" followed by a line
    // break and "-x" becomes "de-x". The language is sent with each request, so a change takes
    // effect without restarting ExifTool.
    for (QChar c : language)
        if (c.unicode() >= 0x20)
            clean += c;
    m_language = clean;
}

// The first non-empty path stays for the lifetime of the object; later calls change nothing.
void TExifToolStayOpen::setExifToolPath(const QString &path)
{
    if (m_exifToolPath.isEmpty())
        m_exifToolPath = path;
}

void TExifToolStayOpen::setSelectedGroups(const TETGroupCategoriesArray &groups)
{
    m_selectedGroups = groups;
    // TagsSelectedGroups keeps its joined list, which would otherwise still show the previous
    // selection.
    m_tagSelectedGroupList.reset();
}

qint64 TExifToolStayOpen::InternalProcess() const
{
    return m_process ? m_process->processId() : 0;
}

// Needs m_managePipes to be false, as StartupET(false) leaves it; otherwise the descriptor is
// ignored in builds without assertions. CloseExifTool and abandonConversation forget a descriptor
// given this way and do not close it.
void TExifToolStayOpen::setPipeToWriteTo(int fd)
{
    Q_ASSERT_X(!m_managePipes, "TExifToolStayOpen", "Cannot assign pipes if ManagePipes is true");
    if (!m_managePipes)
        m_pipeInputWrite = fd;
}

void TExifToolStayOpen::setPipeToReadFrom(int fd)
{
    Q_ASSERT_X(!m_managePipes, "TExifToolStayOpen", "Cannot assign pipes if ManagePipes is true");
    if (!m_managePipes)
        m_pipeOutputRead = fd;
}

// The process id serves two ends: exifToolRuns checks that the shared ExifTool is alive, and
// turnLockPath names the lock file after it.
void TExifToolStayOpen::setProcessFromOutside(qint64 pid)
{
    Q_ASSERT_X(!m_managePipes, "TExifToolStayOpen", "Cannot assign process if ManagePipes is true");
    if (!m_managePipes)
        m_processFromOutside = pid;
}

// With false, no process is started: the conversation only counts as started, and the descriptors
// and process id come from the setters. If already started, an existing process is kept. After a
// failed start m_started stays false, so the next GetExifInfo tries again.
bool TExifToolStayOpen::StartupET(bool aManagePipes)
{
    m_etOut.clear();
    m_managePipes = aManagePipes;
    if (m_started || !aManagePipes) {
        m_started = true;
        return true;
    }
    m_started = startOwnProcess();
    return m_started;
}

bool TExifToolStayOpen::startOwnProcess()
{
    stopOwnProcess(false);
    if (m_exifToolPath.isEmpty())
        return false;
    AnonymousPipe input, output;
    if (!input.open() || !output.open())
        return false;
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_exifToolPath);
    process->setArguments(commandArguments());
    // The null devices are only placeholders for input and output: the modifier below runs in the
    // child just before ExifTool is executed and puts the pipe ends on descriptors 0 and 1. Errors
    // stay discarded, so they cannot mix with the JSON.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const int childIn = input.readFd;
    const int childOut = output.writeFd;
    const bool endWithUs = m_parentJobHandle != 0;
    // Runs in the child between fork and exec, so it must only do what is allowed there: no
    // allocation and no locks. The values are captured as plain copies for that reason.
    process->setChildProcessModifier([childIn, childOut, endWithUs] {
        childUseDescriptor(childIn, 0);
        childUseDescriptor(childOut, 1);
        if (endWithUs)
            childEndsWithParent();
    });
    process->start();
    if (!process->waitForStarted(m_requestTimeoutMs))
        return false;
    // Only ExifTool keeps its ends, so that its end closes the answer pipe.
    input.closeRead();
    output.closeWrite();
    m_pipeInputWrite = input.writeFd;
    m_pipeOutputRead = output.readFd;
    // Ownership of these two ends passes to this object, and stopOwnProcess closes them. The -1
    // marks them as given away by the pipe objects.
    input.writeFd = -1;
    output.readFd = -1;
    m_process = std::move(process);
    return true;
}

// Ends an ExifTool started here; without one it returns at once and leaves borrowed descriptors
// alone. With askToQuit the process gets up to five seconds to finish before it is killed,
// otherwise it is killed immediately.
void TExifToolStayOpen::stopOwnProcess(bool askToQuit)
{
    if (!m_process)
        return;
    // Must come before m_process is reset, because the lock's name is built from the process id.
    if (const QString lock = turnLockPath(); !lock.isEmpty())
        fileprim::removeFile(lock);
    if (askToQuit && m_process->state() == QProcess::Running)
        writeAllToPipe(m_pipeInputWrite, "-stay_open\nFalse\n-execute\n",
                       QDeadlineTimer(500));
    // Closed before the wait: ExifTool then sees the end of its input and cannot stay blocked
    // writing an answer nobody reads.
    if (m_pipeOutputRead >= 0)
        ::close(m_pipeOutputRead);
    if (m_pipeInputWrite >= 0)
        ::close(m_pipeInputWrite);
    m_pipeOutputRead = m_pipeInputWrite = -1;
    if (!askToQuit || !m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
}

bool TExifToolStayOpen::exifToolRuns() const
{
    if (m_managePipes)
        return m_process && processIsRunning(m_process->processId());
    return processIsRunning(m_processFromOutside);
}

// Runs one whole request: makes sure an ExifTool is there, sends the file name, and replaces the
// previous results with the parsed answer. Returns true if the answer has at least two lines;
// otherwise m_lastFailure says why.
bool TExifToolStayOpen::GetExifInfo(const QString &Filename)
{
    m_lastFailure = ExifToolFailure::None;
    // A shared ExifTool that has ended cannot be restarted from here. Its descriptors are
    // forgotten, and with m_managePipes set the StartupET call below starts an own process.
    if (!m_managePipes && m_started && !exifToolRuns()) {
        m_started = false;
        m_managePipes = true;
        m_pipeInputWrite = m_pipeOutputRead = -1;
    }
    if (!m_started && !StartupET(m_managePipes))
        m_lastFailure = ExifToolFailure::NotStarted;
    m_currentFileName = Filename;

    // Declared at this level so that the link exists until the answer has been read; it is removed
    // when the method returns.
    std::optional<PlainNameLink> link;
    QString argument = Filename;
    if (!plainArgument(argument)) {
        link.emplace(Filename);
        argument = link->path();
    } else if (argument.startsWith(QLatin1Char('-'))) {
        argument.prepend(QLatin1String("./")); // a name, never an option
    }
    QByteArray request;
    // One argument per line, closed by -execute: for photo.jpg in German the lines are photo.jpg,
    // -lang, de and -execute. The request stays empty if the link could not be made.
    if (!argument.isEmpty())
        request = fileNameToBytes(argument) + "\n-lang\n" + m_language.toUtf8() + "\n-execute\n";

    const std::optional<QByteArray> answer = request.isEmpty() ? std::nullopt
                                                               : sendAndReceive(request, argument);
    if (!answer && m_lastFailure == ExifToolFailure::None)
        m_lastFailure = ExifToolFailure::NoAnswer;
    // Called even without an answer, so that a failed request clears the tags of the previous
    // file.
    ParseAnswer(answer.value_or(QByteArray()));
    if (link)
        nameTheFileItself(Filename);
    const bool ok = m_etOut.size() >= 2;
    if (ok)
        m_lastFailure = ExifToolFailure::None;
    else if (m_lastFailure == ExifToolFailure::None)
        m_lastFailure = ExifToolFailure::NoAnswer;
    return ok;
}

// Named after ExifTool's process id, so that processes sharing one ExifTool in the same folder
// arrive at the same lock. Empty without a folder or a process id, and sendAndReceive then goes on
// without a lock.
QString TExifToolStayOpen::turnLockPath() const
{
    const QString folder = privateTempFolder();
    const qint64 pid = m_managePipes ? InternalProcess() : m_processFromOutside;
    return folder.isEmpty() || pid <= 0 ? QString()
                                        : QStringLiteral("%1/exiftool-%2.lock").arg(folder).arg(pid);
}

std::optional<QByteArray> TExifToolStayOpen::sendAndReceive(const QByteArray &request,
                                                            const QString &argument)
{
    if (!m_started || m_pipeInputWrite < 0 || m_pipeOutputRead < 0 || !exifToolRuns())
        return std::nullopt;
    // One deadline covers waiting for the turn, writing and reading, so these steps share
    // m_requestTimeoutMs and do not each get the full time.
    const QDeadlineTimer deadline(m_requestTimeoutMs);
    // Processes sharing one ExifTool take turns; waiting for a turn abandons nothing.
    ExclusiveFileLock turn;
    const QString lockPath = turnLockPath();
    if (!lockPath.isEmpty() && !turn.acquire(lockPath, deadline)) {
        m_lastFailure = ExifToolFailure::TimedOut;
        return std::nullopt;
    }
    // Must happen after the turn is won and before writing: earlier it could take another
    // process's answer, later it could take the answer to this request.
    discardPendingInput(m_pipeOutputRead);
    if (!writeAllToPipe(m_pipeInputWrite, request, deadline)) {
        qDebug() << "ExifTool: the request could not be written";
        // Part of the request may already be in the pipe and would run into the next one, so the
        // conversation cannot go on.
        abandonConversation(deadline.hasExpired() ? ExifToolFailure::TimedOut
                                                  : ExifToolFailure::Ended);
        return std::nullopt;
    }
    QByteArray answer;
    for (;;) {
        switch (readPipeUntil(m_pipeOutputRead, answer, ReadyMarker, deadline)) {
        case PipeReadResult::Complete: {
            answer.chop(ReadyMarker.size());
            // The late answer to a request given up on (by any process sharing this ExifTool)
            // may come first: it is dropped, never taken for this file's.
            const qsizetype previous = answer.lastIndexOf(ReadyMarker);
            // If "old{ready}" and a line break come before "new{ready}" and its line break, the
            // chop removes the last marker and this removes everything up to the one before it,
            // leaving "new".
            if (previous >= 0)
                answer.remove(0, previous + ReadyMarker.size());
            if (answerNamesOtherFile(answer, argument)) {
                answer.clear();
                // Goes round the for loop, not the switch: the next answer is awaited under the
                // same deadline, with the buffer emptied first.
                continue;
            }
            return answer;
        }
        case PipeReadResult::TimedOut:
            abandonConversation(ExifToolFailure::TimedOut);
            return std::nullopt;
        case PipeReadResult::Closed:
        case PipeReadResult::Failed:
            abandonConversation(ExifToolFailure::Ended);
            return std::nullopt;
        }
    }
}

// A conversation that went wrong can still deliver a late answer, which would then be taken
// for the answer to the next file: it is ended, and the next request starts a fresh ExifTool.
void TExifToolStayOpen::abandonConversation(ExifToolFailure why)
{
    m_lastFailure = why;
    if (m_managePipes) {
        stopOwnProcess(false);
    } else {
        // An ExifTool shared with another process is not ours to end: stop using it.
        m_managePipes = true;
        m_pipeInputWrite = m_pipeOutputRead = -1;
    }
    // Makes the next GetExifInfo go through StartupET, which starts an own process because
    // m_managePipes is now true in either case.
    m_started = false;
}

// Asks an own ExifTool to quit; a shared one keeps running and is merely let go. A second call
// does nothing.
void TExifToolStayOpen::CloseExifTool()
{
    if (!m_started)
        return;
    if (m_managePipes)
        stopOwnProcess(true);
    m_started = false;
    m_pipeInputWrite = m_pipeOutputRead = -1;
}

void TExifToolStayOpen::clearGroups()
{
    for (auto &group : m_groups)
        group.reset();
    m_tagAllList.reset();
    m_tagSelectedGroupList.reset();
}

// ExifTool read the file through a link of the program's own: the name and folder it gives are
// the link's, and the user is shown those of the file opened.
void TExifToolStayOpen::nameTheFileItself(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = displayFileName(path.mid(slash + 1));
    // For /a/b.jpg the slash is at 2, giving the folder /a. For /b.jpg it is at 0, where the part
    // before it would be empty, so the root is named instead.
    const QString folder = displayFileName(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    for (std::optional<QStringList> &group : m_groups) {
        if (!group)
            continue;
        for (QString &line : *group) {
            const bool isName = line.startsWith(QLatin1String("FileName="));
            if (!isName && !line.startsWith(QLatin1String("Directory=")))
                continue;
            // Finds the second equals sign, so the tag name and its description, which may be
            // translated, are kept and only the value is replaced.
            const qsizetype descEnd = line.indexOf(QLatin1Char('='), line.indexOf(QLatin1Char('=')) + 1);
            if (descEnd > 0)
                line = line.left(descEnd + 1) + escapeControls(isName ? name : folder);
        }
    }
}

void TExifToolStayOpen::ParseAnswer(const QByteArray &answer)
{
    m_etOut = answer.isEmpty() ? QStringList()
                               : QString::fromUtf8(answer).split(QLatin1Char('\n'));
    // A line break at the end of the answer leaves an empty last element, which would otherwise
    // count towards the two lines GetExifInfo asks for.
    if (!m_etOut.isEmpty() && m_etOut.last().isEmpty())
        m_etOut.removeLast();
    // Comes before the early returns, so that an unusable answer leaves no groups and no joined
    // lists from the file before.
    clearGroups();
    if (m_etOut.size() < 2)
        return;
    const std::optional<JsonNode> doc = JsonReader(answer).document();
    if (!doc || doc->kind != JsonNode::Array || doc->items.size() != 1
        || doc->items.first().kind != JsonNode::Object)
        return;
    for (const auto &[groupName, groupValue] : doc->items.first().members) {
        const int group = etGroupOf(groupName);
        // Passes over members that are no group, such as SourceFile, whose value is a plain
        // string.
        if (group < 0)
            continue;
        QStringList &lines = m_groups[group] ? *m_groups[group] : m_groups[group].emplace();
        // The list opens with the bare group name as a heading. It has no equals sign, by which
        // GetExifInfoRecord tells it from a tag.
        lines << groupName;
        for (const auto &[tagName, tag] : groupValue.members)
            lines << tagLine(tagName, tag);
    }
}

// Gives nullptr for a group the answer did not contain. The pointer leads into m_groups and must
// not be used after the next GetExifInfo, which rebuilds the groups.
const QStringList *TExifToolStayOpen::Tags(TETGroupCategories group) const
{
    return m_groups[group] ? &*m_groups[group] : nullptr;
}

// Follows the order of the groups passed in, not that of ExifTool's answer; absent groups are
// skipped.
QStringList TExifToolStayOpen::joinGroups(const TETGroupCategoriesArray &groups) const
{
    QStringList joined;
    for (TETGroupCategories group : groups)
        if (m_groups[group])
            joined << *m_groups[group];
    return joined;
}

// Joined on first use and kept until clearGroups drops it, so the reference must not be held
// across another GetExifInfo.
const QStringList &TExifToolStayOpen::TagsAll()
{
    if (!m_tagAllList) {
        TETGroupCategoriesArray all;
        for (int i = 0; i < ETGroupCategoryCount; ++i)
            all << TETGroupCategories(i);
        m_tagAllList = joinGroups(all);
    }
    return *m_tagAllList;
}

const QStringList &TExifToolStayOpen::TagsSelectedGroups()
{
    if (!m_tagSelectedGroupList)
        m_tagSelectedGroupList = joinGroups(m_selectedGroups);
    return *m_tagSelectedGroupList;
}

// Takes apart what tagLine built. From "FNumber=F Number=2.8=2.8" come the name FNumber, the
// description "F Number", the value 2.8 and the numeric value 2.8. The group must match exactly,
// the tag name in any case, and the first match wins. If nothing is found the record is returned
// as constructed.
TDescValNum TExifToolStayOpen::GetExifInfoRecord(const QString &GroupName, const QString &Name) const
{
    TDescValNum result;
    const int group = etGroupOf(GroupName);
    if (group < 0 || !m_groups[group])
        return result;
    for (const QString &line : *m_groups[group]) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        result.InternalName = line.left(eq);
        result.Exists = true;
        const QString rest = line.mid(eq + 1);
        const qsizetype descEnd = rest.indexOf(QLatin1Char('='));
        if (descEnd < 0)
            return result;
        result.Description = rest.left(descEnd);
        const QString values = rest.mid(descEnd + 1);
        const qsizetype valueEnd = values.indexOf(QLatin1Char('='));
        if (valueEnd < 0) {
            result.Value = values;
        } else {
            result.Value = values.left(valueEnd);
            result.NumericValue = values.mid(valueEnd + 1);
            result.HasNumericValue = true;
        }
        return result;
    }
    return result;
}

TExifToolStayOpen &GetExifToolStayOpen()
{
    static TExifToolStayOpen instance;
    // The static makes the registration happen once, at the first call. The routine calls this
    // function again only when the application object is destroyed, long after both statics are
    // initialised.
    static const bool closedWithApplication = [] {
        // ExifTool is asked to end while the application still runs, not in static teardown.
        qAddPostRoutine([] { GetExifToolStayOpen().CloseExifTool(); });
        return true;
    }();
    Q_UNUSED(closedWithApplication);
    return instance;
}

} // namespace qb
