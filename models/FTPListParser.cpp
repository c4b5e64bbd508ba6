// Parser of FTP folder listings: Unix and DOS "LIST" lines and "MLSD" facts, names kept as bytes.
#include "models/FTPListParser.h"

#include "platform/FileName.h"

#include <QHash>
#include <QTimeZone>

#include <array>

namespace qb::ftp
{

namespace
{

struct Token {
    qsizetype start = 0;
    qsizetype end = 0; // one past the last byte
};

QList<Token> tokenize(QByteArrayView line)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        Token t{i, i};
        while (i < n && line[i] != ' ' && line[i] != '\t')
            ++i;
        t.end = i;
        tokens.append(t);
    }
    return tokens;
}

QByteArrayView text(QByteArrayView line, const Token &t)
{
    return line.sliced(t.start, t.end - t.start);
}

bool isDigits(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal size that fits in 63 bits.
std::optional<qint64> sizeOf(QByteArrayView s)
{
    if (!isDigits(s) || s.size() > 18)
        return std::nullopt;
    return s.toLongLong();
}

bool isDay(QByteArrayView s)
{
    if (!isDigits(s) || s.size() > 2)
        return false;
    const int d = s.toInt();
    return d >= 1 && d <= 31;
}

// "hh:mm" (or "hh:mm:ss") gives a time; a four-digit year gives the year.
struct TimeOrYear {
    bool valid = false;
    int year = 0; // 0 when a time was given
    QTime time;
};

TimeOrYear timeOrYear(QByteArrayView s)
{
    TimeOrYear r;
    if (s.size() == 4 && isDigits(s)) {
        r.valid = true;
        r.year = s.toInt();
        return r;
    }
    const QList<QByteArray> parts = s.toByteArray().split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return r;
    for (const QByteArray &p : parts)
        if (!isDigits(p) || p.size() > 2)
            return r;
    r.time = QTime(parts[0].toInt(), parts[1].toInt(), parts.size() == 3 ? parts[2].toInt() : 0);
    r.valid = r.time.isValid();
    return r;
}

bool isUnixPermissions(QByteArrayView s)
{
    if (s.size() < 10 || s.size() > 11)
        return false;
    if (!QByteArrayView("-dlbcpsD").contains(s[0]))
        return false;
    for (qsizetype i = 1; i < 10; ++i)
        if (!QByteArrayView("rwxsStTlL-").contains(s[i]))
            return false;
    return s.size() == 10 || QByteArrayView("+@.").contains(s[10]);
}

QDateTime unixDate(int month, int day, const TimeOrYear &ty, const QDateTime &nowUtc)
{
    if (ty.year) {
        const QDate d(ty.year, month, day);
        return d.isValid() ? QDateTime(d, QTime(0, 0), Qt::UTC) : QDateTime();
    }
    int year = nowUtc.date().year();
    QDateTime dt(QDate(year, month, day), ty.time, Qt::UTC);
    // A date without year lies in the last twelve months; a day of slack for clocks and zones.
    if (!dt.isValid() || dt > nowUtc.addDays(1))
        dt = QDateTime(QDate(year - 1, month, day), ty.time, Qt::UTC);
    return dt.isValid() ? dt : QDateTime();
}

// The rest of the line after the token: one separator skipped, so a name may begin with blanks.
QByteArray restAfter(QByteArrayView line, const Token &t)
{
    qsizetype pos = t.end + 1;
    return pos >= line.size() ? QByteArray() : line.sliced(pos).toByteArray();
}

void splitLink(ListEntry &e)
{
    if (!e.permissions.startsWith(u'l', Qt::CaseInsensitive))
        return;
    e.isLink = true;
    const qsizetype arrow = e.name.indexOf(" -> ");
    if (arrow > 0) {
        e.linkTarget = e.name.mid(arrow + 4);
        e.name.truncate(arrow);
    }
}

std::optional<ListEntry> parseUnixLine(QByteArrayView line, const QDateTime &nowUtc)
{
    const QList<Token> tok = tokenize(line);
    if (tok.size() < 5 || tok[0].start != 0 || !isUnixPermissions(text(line, tok[0])))
        return std::nullopt;
    for (qsizetype m = 2; m + 2 < tok.size(); ++m) {
        const int month = monthOfName(text(line, tok[m]));
        if (!month)
            continue;
        ListEntry e;
        Token last;
        int day = 0;
        TimeOrYear ty;
        std::optional<qint64> size;
        if (isDay(text(line, tok[m + 1])) && (ty = timeOrYear(text(line, tok[m + 2]))).valid &&
            (size = sizeOf(text(line, tok[m - 1])))) {
            if (m + 3 > tok.size())
                continue;
            day = text(line, tok[m + 1]).toInt();
            last = tok[m + 2];
            const qsizetype between = m - 2; // tokens between the permissions and the size
            e.patternId = between >= 3   ? PatternUnixOwnerGroup
                          : between == 2 ? PatternUnixOwner
                          : between == 1 ? PatternUnixLinks
                                         : PatternUnixBare;
        } else if (m >= 3 && isDay(text(line, tok[m - 1])) &&
                   (ty = timeOrYear(text(line, tok[m + 1]))).valid &&
                   (size = sizeOf(text(line, tok[m - 2])))) {
            day = text(line, tok[m - 1]).toInt();
            last = tok[m + 1];
            e.patternId = PatternUnixDayFirst;
        } else {
            continue;
        }
        e.name = restAfter(line, last);
        if (e.name.isEmpty() && last.end >= line.size())
            return std::nullopt;
        e.size = *size;
        e.modified = unixDate(month, day, ty, nowUtc);
        e.permissions = QString::fromLatin1(text(line, tok[0]));
        e.isDir = line[0] == 'd' || line[0] == 'D';
        splitLink(e);
        return e;
    }
    return std::nullopt;
}

// "MM-DD-YY" or "MM-DD-YYYY" (also with "/").
QDate dosDate(QByteArrayView s)
{
    QByteArray b = s.toByteArray();
    b.replace('/', '-');
    const QList<QByteArray> p = b.split('-');
    if (p.size() != 3 || !isDigits(p[0]) || !isDigits(p[1]) || !isDigits(p[2]))
        return {};
    int year = p[2].toInt();
    if (p[2].size() == 2)
        year += year < 70 ? 2000 : 1900;
    else if (p[2].size() != 4)
        return {};
    return QDate(year, p[0].toInt(), p[1].toInt());
}

// "hh:mm", "hh:mmAM", "hh:mmPM"; a separate "AM"/"PM" token is taken by the caller.
QTime dosTime(QByteArray s, QByteArrayView ampmToken, bool &usedToken)
{
    usedToken = false;
    QByteArray suffix;
    const QByteArray upper = s.toUpper();
    if (upper.endsWith("AM") || upper.endsWith("PM")) {
        suffix = upper.right(2);
        s.chop(2);
    } else {
        const QByteArray t = ampmToken.toByteArray().toUpper();
        if (t == "AM" || t == "PM") {
            suffix = t;
            usedToken = true;
        }
    }
    const TimeOrYear ty = timeOrYear(s);
    if (!ty.valid || ty.year)
        return {};
    int h = ty.time.hour();
    if (!suffix.isEmpty()) {
        if (h < 1 || h > 12)
            return {};
        h = h % 12 + (suffix == "PM" ? 12 : 0);
    }
    return QTime(h, ty.time.minute(), ty.time.second());
}

std::optional<ListEntry> parseDosLine(QByteArrayView line)
{
    const QList<Token> tok = tokenize(line);
    if (tok.size() < 4 || tok[0].start != 0)
        return std::nullopt;
    const QDate date = dosDate(text(line, tok[0]));
    if (!date.isValid())
        return std::nullopt;
    bool usedToken = false;
    const QTime time = dosTime(text(line, tok[1]).toByteArray(), text(line, tok[2]), usedToken);
    if (!time.isValid())
        return std::nullopt;
    const qsizetype kindIndex = usedToken ? 3 : 2;
    if (kindIndex + 1 >= tok.size())
        return std::nullopt;
    ListEntry e;
    const QByteArrayView kind = text(line, tok[kindIndex]);
    if (kind.compare("<DIR>", Qt::CaseInsensitive) == 0) {
        e.isDir = true;
        e.permissions = QStringLiteral("<DIR>");
    } else {
        QByteArray digits = kind.toByteArray();
        digits.replace(',', QByteArray()); // some servers group the thousands
        const auto size = sizeOf(digits);
        if (!size)
            return std::nullopt;
        e.size = *size;
    }
    e.name = line.sliced(tok[kindIndex + 1].start).toByteArray();
    e.modified = QDateTime(date, time, Qt::UTC);
    e.patternId = PatternDos;
    return e;
}

// "YYYYMMDDHHMMSS[.sss]", always UTC.
QDateTime mlsdTime(QByteArrayView s)
{
    if (s.size() < 14 || !isDigits(s.first(14)))
        return {};
    const QByteArray b = s.first(14).toByteArray();
    QDateTime dt(QDate(b.mid(0, 4).toInt(), b.mid(4, 2).toInt(), b.mid(6, 2).toInt()),
                 QTime(b.mid(8, 2).toInt(), b.mid(10, 2).toInt(), b.mid(12, 2).toInt()), Qt::UTC);
    if (s.size() > 15 && s[14] == '.' && isDigits(s.sliced(15)))
        dt = dt.addMSecs(s.sliced(15).first(qMin<qsizetype>(3, s.size() - 15)).toInt());
    return dt.isValid() ? dt : QDateTime();
}

} // namespace

QString ListEntry::displayName() const
{
    return qb::fileNameFromBytes(name);
}

bool isAcceptableName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == '\r' || c == '\n')
            return false;
    return true;
}

int monthOfName(QByteArrayView token)
{
    // The French abbreviations are the ones French servers list; "jui" is June, "jul" July.
    static const std::array<const char *, 12> english{"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
    static const std::array<const char *, 12> french{"jan",
                                                     "f\xC3\xA9v",
                                                     "mar",
                                                     "avr",
                                                     "mai",
                                                     "jui",
                                                     "jul",
                                                     "ao\xC3\xBB",
                                                     "sep",
                                                     "oct",
                                                     "nov",
                                                     "d\xC3\xA9"
                                                     "c"};
    static const std::array<const char *, 12> french1252{"",
                                                         "f\xE9v",
                                                         "",
                                                         "",
                                                         "",
                                                         "",
                                                         "",
                                                         "ao\xFB",
                                                         "",
                                                         "",
                                                         "",
                                                         "d\xE9"
                                                         "c"};
    QByteArray t = token.toByteArray().toLower();
    if (t.endsWith('.'))
        t.chop(1);
    // "fÉv" and the like: lower-case the accented UTF-8 capitals too.
    t.replace("\xC3\x89", "\xC3\xA9").replace("\xC3\x9B", "\xC3\xBB");
    for (int i = 0; i < 12; ++i)
        if (t == english[i] || t == french[i] || (*french1252[i] && t == french1252[i]))
            return i + 1;
    return 0;
}

bool linkLooksLikeFolder(const QByteArray &rawLine)
{
    static const std::array<const char *, 10> fileHints{".gz",    ".exe",  ".txt", ".tar",  "copying",
                                                        "readme", ".diff", ".log", ".html", ".htm"};
    const qsizetype arrow = rawLine.indexOf("->");
    if (arrow < 0)
        return false;
    const QByteArray target = rawLine.mid(arrow).toLower();
    for (const char *hint : fileHints)
        if (target.contains(hint))
            return false;
    return true;
}

std::optional<ListEntry> parseListLine(QByteArrayView line, const QDateTime &nowUtc)
{
    std::optional<ListEntry> e = parseUnixLine(line, nowUtc);
    if (!e)
        e = parseDosLine(line);
    if (e)
        e->rawLine = line.toByteArray();
    return e;
}

std::optional<ListEntry> parseMlsdLine(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    if (space <= 0)
        return std::nullopt;
    ListEntry e;
    e.name = line.sliced(space + 1).toByteArray();
    bool typed = false;
    QString perm, mode;
    for (const QByteArray &fact : line.first(space).toByteArray().split(';')) {
        const qsizetype eq = fact.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = fact.left(eq).toLower();
        const QByteArray value = fact.mid(eq + 1);
        if (key == "type") {
            const QByteArray type = value.toLower();
            if (type == "cdir" || type == "pdir")
                return std::nullopt;
            typed = true;
            e.isDir = type == "dir";
            e.isLink = type.contains("link");
        } else if (key == "size" || key == "sizd") {
            if (const auto size = sizeOf(value))
                e.size = *size;
        } else if (key == "modify") {
            e.modified = mlsdTime(value);
        } else if (key == "perm") {
            perm = QString::fromLatin1(value);
        } else if (key == "unix.mode") {
            mode = QString::fromLatin1(value);
        }
    }
    if (!typed)
        return std::nullopt;
    e.permissions = mode.isEmpty() ? perm : mode;
    e.rawLine = line.toByteArray();
    e.patternId = PatternMlsd;
    return e;
}

void applyMajorityRule(QList<ListEntry> &entries)
{
    QHash<int, int> counts;
    QList<int> order;
    for (const ListEntry &e : entries) {
        if (!counts.contains(e.patternId))
            order.append(e.patternId);
        ++counts[e.patternId];
    }
    if (order.size() < 2)
        return;
    int best = order.first();
    for (int id : order)
        if (counts[id] > counts[best])
            best = id;
    entries.removeIf([best](const ListEntry &e) { return e.patternId != best; });
}

Listing parseListing(const QByteArray &data, ListFormat format, const QDateTime &nowUtc)
{
    Listing result;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        std::optional<ListEntry> e =
            format == ListFormat::Mlsd ? parseMlsdLine(line) : parseListLine(line, nowUtc);
        if (!e)
            continue;
        result.parsedLines.append(line);
        if (!isAcceptableName(e->name)) {
            result.refusedNames.append(e->name);
            continue;
        }
        if (e->isLink && e->rawLine.contains("->"))
            e->isDir = linkLooksLikeFolder(e->rawLine);
        result.entries.append(std::move(*e));
    }
    applyMajorityRule(result.entries);
    return result;
}

} // namespace qb::ftp
