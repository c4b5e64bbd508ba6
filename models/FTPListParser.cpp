// SPDX-License-Identifier: GPL-3.0-or-later
// Parser of FTP folder listings: Unix and DOS "LIST" lines and "MLSD" facts, names kept as bytes.
#include "models/FTPListParser.h"

#include "platform/FileName.h"

#include <QHash>
#include <QTimeZone>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace qb::ftp
{

namespace
{

struct Token {
    qsizetype start = 0;
    qsizetype end = 0; // one past the last byte
};

// A line's tokens live on the stack: a listing has many lines, each one is parsed alone.
using Tokens = QVarLengthArray<Token, 32>;

// What the lines of one listing share: the time their dates are read against, worked out once,
// and the last permission text (most lines of a folder repeat it: one string serves them all).
class LineContext
{
public:
    explicit LineContext(const QDateTime &nowUtc) : year(nowUtc.date().year()), latest(nowUtc.addDays(1)) {}

    QString permissions(QByteArrayView bytes)
    {
        if (m_permissions != QLatin1StringView(bytes))
            m_permissions = QString::fromLatin1(bytes);
        return m_permissions;
    }

    const int year;
    const QDateTime latest; // a day of slack for clocks and zones

private:
    QString m_permissions;
};

Tokens tokenize(QByteArrayView line)
{
    Tokens tokens;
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

// The year, month and day marks that Chinese, Japanese and Korean servers write after the
// numbers of a date ("3月 15日 2020年", "2020년 3월 15일"), in the encodings such servers list
// in: UTF-8, GBK, Big5, Shift_JIS, EUC-JP and EUC-KR.
enum class DateMark { None, Year, Month, Day };

struct DateMarkBytes {
    const char *bytes;
    DateMark mark;
};

constexpr DateMarkBytes dateMarks[] = {
    {"\xE5\xB9\xB4", DateMark::Year}, {"\xE6\x9C\x88", DateMark::Month}, {"\xE6\x97\xA5", DateMark::Day}, // UTF-8
    {"\xEB\x85\x84", DateMark::Year}, {"\xEC\x9B\x94", DateMark::Month}, {"\xEC\x9D\xBC", DateMark::Day}, // Korean
    {"\xC4\xEA", DateMark::Year},     {"\xD4\xC2", DateMark::Month},     {"\xC8\xD5", DateMark::Day},     // GBK
    {"\xA6\x7E", DateMark::Year},     {"\xA4\xEB", DateMark::Month},     {"\xA4\xE9", DateMark::Day},     // Big5
    {"\x94\x4E", DateMark::Year},     {"\x8C\x8E", DateMark::Month},     {"\x93\xFA", DateMark::Day},     // Shift_JIS
    {"\xC7\xAF", DateMark::Year},     {"\xB7\xEE", DateMark::Month},     {"\xC6\xFC", DateMark::Day},     // EUC-JP
    {"\xD2\xB4", DateMark::Year},     {"\xEA\xC5", DateMark::Month},     {"\xEC\xED", DateMark::Day},     // EUC-KR
    {"\xB3\xE2", DateMark::Year},     {"\xBF\xF9", DateMark::Month},     {"\xC0\xCF", DateMark::Day},     // EUC-KR
};

// The mark at `pos` of `s`, with its length in bytes (0 when there is none).
std::pair<DateMark, qsizetype> dateMarkAt(QByteArrayView s, qsizetype pos)
{
    if (uchar(s[pos]) < 0x80) // every mark begins with a byte above ASCII
        return {DateMark::None, 0};
    for (const DateMarkBytes &m : dateMarks) {
        const QByteArrayView bytes(m.bytes);
        if (s.sliced(pos).startsWith(bytes))
            return {m.mark, bytes.size()};
    }
    return {DateMark::None, 0};
}

// A number of a date: digits alone ("15") or followed by one mark ("15日"); value -1 when the
// token is neither.
struct MarkedNumber {
    int value = -1;
    DateMark mark = DateMark::None;
};

MarkedNumber markedNumber(QByteArrayView s)
{
    qsizetype digits = 0;
    while (digits < s.size() && digits < 4 && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits == 0)
        return {};
    const auto [mark, length] = digits < s.size() ? dateMarkAt(s, digits) : std::pair{DateMark::None, qsizetype(0)};
    if (digits + length != s.size())
        return {};
    return {s.first(digits).toInt(), mark};
}

// The month of a Chinese month name in UTF-8 ("一月" to "十二月"), 0 when it is none.
int chineseMonth(QByteArrayView s)
{
    static const QList<QByteArray> names = [] {
        const QByteArray month = "\xE6\x9C\x88";
        const QList<QByteArray> numerals{"\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89", "\xE5\x9B\x9B",
                                         "\xE4\xBA\x94", "\xE5\x85\xAD", "\xE4\xB8\x83", "\xE5\x85\xAB",
                                         "\xE4\xB9\x9D", "\xE5\x8D\x81"};
        QList<QByteArray> all;
        for (const QByteArray &n : numerals)
            all << n + month;
        all << numerals[9] + numerals[0] + month << numerals[9] + numerals[1] + month;
        return all;
    }();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i] == s)
            return int(i) + 1;
    return 0;
}

// The day of a token ("15", "15日"), 0 when it is none.
int dayOf(QByteArrayView s)
{
    const MarkedNumber n = markedNumber(s);
    const bool plain = n.mark == DateMark::None && s.size() <= 2;
    if (!plain && n.mark != DateMark::Day)
        return 0;
    return n.value >= 1 && n.value <= 31 ? n.value : 0;
}

// A year written with its mark ("2020年").
bool isMarkedYear(QByteArrayView s)
{
    const MarkedNumber n = markedNumber(s);
    return n.mark == DateMark::Year && n.value >= 1000;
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
    if ((s.size() == 4 && isDigits(s)) || isMarkedYear(s)) {
        r.valid = true;
        r.year = markedNumber(s).value;
        return r;
    }
    // Two or three numbers of one or two digits between colons.
    int parts[3] = {0, 0, 0};
    int count = 0;
    for (qsizetype pos = 0;;) {
        qsizetype colon = s.indexOf(':', pos);
        const QByteArrayView p = s.sliced(pos, (colon < 0 ? s.size() : colon) - pos);
        if (count == 3 || !isDigits(p) || p.size() > 2)
            return r;
        parts[count++] = p.size() == 1 ? p[0] - '0' : (p[0] - '0') * 10 + (p[1] - '0');
        if (colon < 0)
            break;
        pos = colon + 1;
    }
    if (count < 2)
        return r;
    r.time = QTime(parts[0], parts[1], parts[2]);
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

QDateTime unixDate(int month, int day, const TimeOrYear &ty, const LineContext &clock)
{
    if (ty.year) {
        const QDate d(ty.year, month, day);
        return d.isValid() ? QDateTime(d, ty.time.isValid() ? ty.time : QTime(0, 0), Qt::UTC) : QDateTime();
    }
    const int year = clock.year;
    QDateTime dt(QDate(year, month, day), ty.time, Qt::UTC);
    // A date without year lies in the last twelve months.
    if (!dt.isValid() || dt > clock.latest)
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

// A token made of date numbers run together with their marks ("3月15日", "2020年3月15日"), each
// number with its mark made a token of its own; any other token stays whole.
void splitDateToken(QByteArrayView line, const Token &t, Tokens &out)
{
    const QByteArrayView s = text(line, t);
    Tokens pieces;
    qsizetype pos = 0;
    while (pos < s.size()) {
        qsizetype digits = pos;
        while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
            ++digits;
        if (digits == pos)
            break;
        const qsizetype markLength = digits < s.size() ? dateMarkAt(s, digits).second : 0;
        if (markLength == 0 && digits < s.size())
            break;
        pieces.append(Token{t.start + pos, t.start + digits + markLength});
        pos = digits + markLength;
    }
    if (pos == s.size() && pieces.size() > 1)
        out.append(pieces.constData(), pieces.size());
    else
        out.append(t);
}

// The tokens of a Unix line, with what some servers write without a blank taken apart: the
// link count after the permissions ("drwxr-x---+1464") and the numbers of a date.
Tokens unixTokens(QByteArrayView line)
{
    Tokens tokens;
    for (const Token &t : tokenize(line)) {
        const bool marked = t.end - t.start > 10 && QByteArrayView("+@.").contains(line[t.start + 10]);
        const qsizetype permsEnd = t.start + (marked ? 11 : 10);
        if (tokens.isEmpty() && t.end > permsEnd && isUnixPermissions(line.sliced(t.start, permsEnd - t.start)) &&
            isDigits(line.sliced(permsEnd, t.end - permsEnd))) {
            tokens.append(Token{t.start, permsEnd});
            tokens.append(Token{permsEnd, t.end});
            continue;
        }
        splitDateToken(line, t, tokens);
    }
    return tokens;
}

PatternId patternOfColumns(qsizetype between)
{
    // `between`: the tokens between the permissions and the size.
    return between >= 3 ? PatternUnixOwnerGroup
           : between == 2 ? PatternUnixOwner
           : between == 1 ? PatternUnixLinks
                          : PatternUnixBare;
}

// A Unix date around the month at index m: month, day and year or time ("Mar 15 2020"); day,
// month and year or time ("15 mars 2020"); or year, month and day, then maybe a time ("2020年
// 3月 15日 10:21"). Gives the size token's index and the last token of the date, or -1.
struct UnixDate {
    qsizetype sizeIndex = -1;
    qsizetype lastIndex = -1;
    int day = 0;
    TimeOrYear timeOrYear;
    bool dayFirst = false;
};

UnixDate unixDateAround(QByteArrayView line, const Tokens &tok, qsizetype m)
{
    const auto at = [&](qsizetype i) { return text(line, tok[i]); };
    UnixDate d;
    if ((d.day = dayOf(at(m + 1))) && (d.timeOrYear = timeOrYear(at(m + 2))).valid && sizeOf(at(m - 1))) {
        d.sizeIndex = m - 1;
        d.lastIndex = m + 2;
        return d;
    }
    if (m >= 3 && (d.day = dayOf(at(m - 1))) && (d.timeOrYear = timeOrYear(at(m + 1))).valid && sizeOf(at(m - 2))) {
        d.sizeIndex = m - 2;
        d.lastIndex = m + 1;
        d.dayFirst = true;
        return d;
    }
    if (m >= 3 && isMarkedYear(at(m - 1)) && (d.day = dayOf(at(m + 1))) && sizeOf(at(m - 2))) {
        d.sizeIndex = m - 2;
        d.lastIndex = m + 1;
        d.timeOrYear = timeOrYear(at(m - 1));
        // A time may follow, when a name follows it.
        if (m + 3 < tok.size()) {
            const TimeOrYear time = timeOrYear(at(m + 2));
            if (time.valid && !time.year) {
                d.timeOrYear.time = time.time;
                d.lastIndex = m + 2;
            }
        }
        return d;
    }
    return {};
}

std::optional<ListEntry> parseUnixLine(QByteArrayView line, LineContext &context)
{
    const Tokens tok = unixTokens(line);
    if (tok.size() < 5 || tok[0].start != 0 || !isUnixPermissions(text(line, tok[0])))
        return std::nullopt;
    for (qsizetype m = 2; m + 2 < tok.size(); ++m) {
        const int month = monthOfName(text(line, tok[m]));
        if (!month)
            continue;
        const UnixDate date = unixDateAround(line, tok, m);
        if (date.sizeIndex < 0)
            continue;
        ListEntry e;
        const Token &last = tok[date.lastIndex];
        e.name = restAfter(line, last);
        if (e.name.isEmpty() && last.end >= line.size())
            return std::nullopt;
        e.patternId = date.dayFirst ? PatternUnixDayFirst : patternOfColumns(date.sizeIndex - 1);
        e.size = *sizeOf(text(line, tok[date.sizeIndex]));
        e.modified = unixDate(month, date.day, date.timeOrYear, context);
        e.permissions = context.permissions(text(line, tok[0]));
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
    const Tokens tok = tokenize(line);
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

// The first line of "ls -l": a word and the blocks in use ("total 48", "insgesamt 48", "合計 48").
bool isTotalLine(QByteArrayView line)
{
    const Tokens tok = tokenize(line);
    return tok.size() == 2 && isDigits(text(line, tok[1]));
}

// An MLSD line of the listed folder itself or of its parent ("type=cdir", "type=pdir").
bool isMlsdFolderOrParent(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    if (space <= 0)
        return false;
    for (const QByteArray &fact : line.first(space).toByteArray().toLower().split(';'))
        if (fact == "type=cdir" || fact == "type=pdir")
            return true;
    return false;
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
    if (token.isEmpty())
        return 0;
    // "3月", "12월": the number and mark of Chinese, Japanese and Korean listings.
    const uchar first = uchar(token[0]);
    if (first >= '0' && first <= '9') {
        const MarkedNumber n = markedNumber(token);
        return n.mark == DateMark::Month && n.value >= 1 && n.value <= 12 ? n.value : 0;
    }
    if (first == 0xE4 || first == 0xE5) // "三月", "十二月"
        return chineseMonth(token);
    // The French abbreviations are the ones French servers list; "jui" is June, "jul" July. The
    // accented ones come as UTF-8 or as Windows-1252 bytes.
    // The names as numbers, to be compared at a glance: their bytes, the first lowest, and
    // their length above them.
    static constexpr auto key = [](const char *name) {
        quint64 k = 0;
        int i = 0;
        for (; name[i]; ++i)
            k |= quint64(uchar(name[i])) << (8 * i);
        return k | quint64(i) << 32;
    };
    // The French abbreviations are the ones French servers list; "jui" is June, "jul" July. The
    // accented ones come as UTF-8 or as Windows-1252 bytes.
    static constexpr std::array<quint64, 12> english{
        key("jan"), key("feb"), key("mar"), key("apr"), key("may"), key("jun"),
        key("jul"), key("aug"), key("sep"), key("oct"), key("nov"), key("dec")};
    static constexpr std::array<quint64, 12> french{
        key("jan"), key("f\xC3\xA9v"), key("mar"), key("avr"), key("mai"), key("jui"),
        key("jul"), key("ao\xC3\xBB"), key("sep"), key("oct"), key("nov"), key("d\xC3\xA9" "c")};
    static constexpr std::array<quint64, 12> french1252{
        0, key("f\xE9v"), 0, 0, 0, 0, 0, key("ao\xFB"), 0, 0, 0, key("d\xE9" "c")};
    qsizetype n = token.size();
    if (token[n - 1] == '.')
        --n;
    if (n < 3 || n > 4)
        return 0;
    // Lower-cased, "fÉv" and the like too (the accented UTF-8 capitals).
    quint64 t = quint64(n) << 32;
    uchar previous = 0;
    for (qsizetype i = 0; i < n; ++i) {
        uchar c = uchar(token[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (previous == 0xC3 && (c == 0x89 || c == 0x9B))
            c += 0x20;
        t |= quint64(c) << (8 * i);
        previous = c;
    }
    for (int i = 0; i < 12; ++i)
        if (t == english[i] || t == french[i] || t == french1252[i])
            return i + 1;
    return 0;
}

bool linkLooksLikeFolder(QByteArrayView rawLine)
{
    static const std::array<const char *, 10> fileHints{".gz",    ".exe",  ".txt", ".tar",  "copying",
                                                        "readme", ".diff", ".log", ".html", ".htm"};
    const qsizetype arrow = rawLine.indexOf("->");
    if (arrow < 0)
        return false;
    const QByteArray target = rawLine.sliced(arrow).toByteArray().toLower();
    for (const char *hint : fileHints)
        if (target.contains(hint))
            return false;
    return true;
}

namespace
{

// Without its raw line: a listing keeps none (see ListingParser).
std::optional<ListEntry> listLine(QByteArrayView line, LineContext &context)
{
    std::optional<ListEntry> e = parseUnixLine(line, context);
    if (!e)
        e = parseDosLine(line);
    return e;
}

bool isKey(QByteArrayView key, QByteArrayView name)
{
    return key.compare(name, Qt::CaseInsensitive) == 0;
}

std::optional<ListEntry> mlsdLine(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    if (space <= 0)
        return std::nullopt;
    ListEntry e;
    bool typed = false;
    QByteArrayView perm, mode;
    const QByteArrayView facts = QByteArrayView(line).first(space);
    for (qsizetype pos = 0, semi = 0; semi >= 0; pos = semi + 1) {
        semi = facts.indexOf(';', pos);
        const QByteArrayView fact = facts.sliced(pos, (semi < 0 ? facts.size() : semi) - pos);
        const qsizetype eq = fact.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArrayView key = fact.first(eq);
        const QByteArrayView value = fact.sliced(eq + 1);
        if (isKey(key, "type")) {
            if (isKey(value, "cdir") || isKey(value, "pdir"))
                return std::nullopt;
            typed = true;
            e.isDir = isKey(value, "dir");
            e.isLink = false;
            for (qsizetype i = 0; i + 4 <= value.size() && !e.isLink; ++i)
                e.isLink = isKey(value.sliced(i, 4), "link");
        } else if (isKey(key, "size") || isKey(key, "sizd")) {
            if (const auto size = sizeOf(value))
                e.size = *size;
        } else if (isKey(key, "modify")) {
            e.modified = mlsdTime(value);
        } else if (isKey(key, "perm")) {
            perm = value;
        } else if (isKey(key, "unix.mode")) {
            mode = value;
        }
    }
    if (!typed)
        return std::nullopt;
    e.name = line.sliced(space + 1).toByteArray();
    e.permissions = QString::fromLatin1(mode.isEmpty() ? perm : mode);
    e.patternId = PatternMlsd;
    return e;
}

// Whether trimming leaves nothing.
bool isBlank(QByteArrayView line)
{
    for (char c : line)
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    return true;
}

} // namespace

std::optional<ListEntry> parseListLine(QByteArrayView line, const QDateTime &nowUtc)
{
    LineContext context(nowUtc);
    std::optional<ListEntry> e = listLine(line, context);
    if (e)
        e->rawLine = line.toByteArray();
    return e;
}

std::optional<ListEntry> parseMlsdLine(QByteArrayView line)
{
    std::optional<ListEntry> e = mlsdLine(line);
    if (e)
        e->rawLine = line.toByteArray();
    return e;
}

qsizetype Listing::linesNotShown() const
{
    qsizetype refused = 0;
    for (const QByteArray &name : refusedNames)
        if (name != "." && name != "..")
            ++refused;
    return unreadLines.size() + otherLayoutLines.size() + refused;
}

QByteArray ListedEntry::name() const
{
    return fileNameToBytes(shownName);
}

// See State::keep.
constexpr qsizetype LargeListingStep = 1 << 20;

struct ListingParser::State {
    State(ListFormat f, const QDateTime &nowUtc) : format(f), context(nowUtc) {}

    void takeLine(QByteArrayView line, qint64 start);
    void keep(ListEntry &&e, qint64 start);
    quint32 permissionIndexOf(const QString &permissions);
    void applyMajorityRule(QByteArrayView fed);
    std::optional<ListEntry> entryOf(QByteArrayView line);
    std::vector<QByteArrayView> linesOfFirstEntries(QByteArrayView fed, qsizetype count);

    const ListFormat format;
    LineContext context;
    QByteArray tail;      // the bytes after the last line end
    qint64 tailStart = 0; // where they begin among the bytes fed
    qint64 fedSize = 0;
    Listing listing;
    bool first = true;
    // A listing of more than one layout leaves out the lines of all but one, known only once it
    // is whole. Until an entry of another layout comes, only the first entry's layout and how
    // many share it are kept; from then on each entry's layout and where its line begins among
    // the bytes fed.
    bool oneLayout = true; // every entry so far of the first one's layout
    quint8 firstLayout = PatternNone;
    qsizetype firstLayoutRun = 0; // the entries before the first of another layout
    std::vector<std::pair<quint8, qint64>> later;
    QHash<QString, quint32> permissionIndex{{QString(), 0}};
    QString lastPermissions;
    quint32 lastPermissionIndex = 0;
    EntryObserver observer;
};

ListingParser::ListingParser(ListFormat format, const QDateTime &nowUtc)
    : d(std::make_unique<State>(format, nowUtc))
{
}

ListingParser::~ListingParser() = default;

void ListingParser::setEntryObserver(EntryObserver observer)
{
    d->observer = std::move(observer);
}

void ListingParser::feed(QByteArrayView bytes)
{
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    const char *p = begin;
    while (const void *lf = p == end ? nullptr : memchr(p, '\n', size_t(end - p))) {
        const char *const lineEnd = static_cast<const char *>(lf);
        if (d->tail.isEmpty()) {
            d->takeLine(QByteArrayView(p, lineEnd), d->fedSize + (p - begin));
        } else {
            d->tail.append(p, lineEnd - p);
            d->takeLine(d->tail, d->tailStart);
            d->tail.resize(0);
        }
        p = lineEnd + 1;
    }
    if (d->tail.isEmpty())
        d->tailStart = d->fedSize + (p - begin);
    d->tail.append(p, end - p);
    d->fedSize += bytes.size();
}

Listing ListingParser::finish(QByteArrayView fed, bool withTail)
{
    if (withTail && !d->tail.isEmpty())
        d->takeLine(d->tail, d->tailStart);
    d->tail.clear();
    if (!d->oneLayout)
        d->applyMajorityRule(fed);
    d->later = {};
    return std::exchange(d->listing, {});
}

// The line that begins at `start` of the bytes fed, without its line end.
static QByteArrayView lineAt(QByteArrayView fed, qint64 start)
{
    QByteArrayView line = fed.sliced(start);
    if (const qsizetype lf = line.indexOf('\n'); lf >= 0)
        line.truncate(lf);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The entry a line without its line end makes, if any ("." and ".." and other names no command
// may carry make none).
std::optional<ListEntry> ListingParser::State::entryOf(QByteArrayView line)
{
    std::optional<ListEntry> e = format == ListFormat::Mlsd ? mlsdLine(line) : listLine(line, context);
    if (e && !isAcceptableName(e->name))
        return std::nullopt;
    return e;
}

// The lines of the first `count` entries, read again from the bytes fed.
std::vector<QByteArrayView> ListingParser::State::linesOfFirstEntries(QByteArrayView fed, qsizetype count)
{
    std::vector<QByteArrayView> lines;
    for (qsizetype at = 0; at < fed.size() && qsizetype(lines.size()) < count;) {
        const void *lf = memchr(fed.data() + at, '\n', size_t(fed.size() - at));
        const qsizetype end = lf ? static_cast<const char *>(lf) - fed.data() : fed.size();
        QByteArrayView line = fed.sliced(at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!isBlank(line) && entryOf(line))
            lines.push_back(line);
    }
    return lines;
}

// Keeps only the entries of the layout that parsed most lines (the first seen on a tie); the
// lines of the others are kept apart.
void ListingParser::State::applyMajorityRule(QByteArrayView fed)
{
    std::vector<std::pair<quint8, qsizetype>> counts{{firstLayout, firstLayoutRun}}; // in the order first seen
    for (const auto &[layout, start] : later) {
        auto known = std::find_if(counts.begin(), counts.end(), [layout](const auto &c) { return c.first == layout; });
        if (known == counts.end())
            known = counts.insert(counts.end(), {layout, 0});
        ++known->second;
    }
    const quint8 best =
        std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; })
            ->first;
    // The lines of the first layout's run are read again only when that layout loses.
    const std::vector<QByteArrayView> runLines =
        best == firstLayout ? std::vector<QByteArrayView>() : linesOfFirstEntries(fed, firstLayoutRun);
    QList<ListedEntry> kept;
    QHash<quint32, QByteArray> keptTargets;
    for (qsizetype i = 0; i < listing.entries.size(); ++i) {
        const bool inRun = i < firstLayoutRun;
        if ((inRun ? firstLayout : later[size_t(i - firstLayoutRun)].first) != best) {
            const QByteArrayView line = inRun ? runLines.at(size_t(i)) : lineAt(fed, later[size_t(i - firstLayoutRun)].second);
            listing.otherLayoutLines.append(line.toByteArray());
            continue;
        }
        if (const auto target = listing.linkTargets.constFind(quint32(i)); target != listing.linkTargets.cend())
            keptTargets.insert(quint32(kept.size()), *target);
        kept.append(std::move(listing.entries[i]));
    }
    listing.entries = std::move(kept);
    listing.linkTargets = std::move(keptTargets);
}

quint32 ListingParser::State::permissionIndexOf(const QString &permissions)
{
    // Most lines repeat the last line's text, which they share (see LineContext).
    if (permissions.constData() == lastPermissions.constData() && permissions.size() == lastPermissions.size())
        return lastPermissionIndex;
    auto known = permissionIndex.constFind(permissions);
    if (known == permissionIndex.cend()) {
        known = permissionIndex.insert(permissions, quint32(listing.permissionTexts.size()));
        listing.permissionTexts << permissions;
    }
    lastPermissions = permissions;
    lastPermissionIndex = *known;
    return lastPermissionIndex;
}

// The entry as it is kept: its name made the text shown once, as it comes.
void ListingParser::State::keep(ListEntry &&e, qint64 start)
{
    const auto index = quint32(listing.entries.size());
    // A large listing's list grows in large steps, a mapping of its own from the first (its
    // pages are made as entries fill them), not by doublings that leave blocks in the heap.
    if (index >= LargeListingStep / 16 && index == listing.entries.capacity())
        listing.entries.reserve(std::max<qsizetype>(2 * index, LargeListingStep));
    if (!e.linkTarget.isEmpty())
        listing.linkTargets.insert(index, std::move(e.linkTarget));
    listing.entries.append({fileNameFromBytes(e.name), e.size,
                            e.modified.isValid() ? e.modified.toMSecsSinceEpoch() : ListedEntry::NoTime,
                            permissionIndexOf(e.permissions), e.isDir, e.isLink});
    if (index == 0) {
        firstLayout = quint8(e.patternId);
    } else if (oneLayout && e.patternId != firstLayout) {
        oneLayout = false;
        firstLayoutRun = index;
    }
    if (!oneLayout)
        later.emplace_back(quint8(e.patternId), start);
    if (observer)
        observer(listing.entries.last());
}

// One line without its LF, beginning at `start` of the bytes fed: a CR before the LF dropped,
// blank lines and the "total" line skipped, links judged, hostile names refused.
void ListingParser::State::takeLine(QByteArrayView line, qint64 start)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (isBlank(line))
        return;
    const bool firstLine = std::exchange(first, false);
    std::optional<ListEntry> e = format == ListFormat::Mlsd ? mlsdLine(line) : listLine(line, context);
    if (!e) {
        const bool expected = format == ListFormat::Mlsd ? isMlsdFolderOrParent(line) : firstLine && isTotalLine(line);
        if (!expected)
            listing.unreadLines.append(line.toByteArray());
        return;
    }
    if (!isAcceptableName(e->name)) {
        listing.refusedNames.append(e->name);
        return;
    }
    if (e->isLink && line.contains("->"))
        e->isDir = linkLooksLikeFolder(line);
    keep(std::move(*e), start);
}

Listing parseListing(const QByteArray &data, ListFormat format, const QDateTime &nowUtc)
{
    ListingParser parser(format, nowUtc);
    parser.feed(data);
    return parser.finish(data);
}

} // namespace qb::ftp
