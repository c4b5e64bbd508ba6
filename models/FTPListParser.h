// SPDX-License-Identifier: GPL-3.0-or-later
// Parser of FTP folder listings: Unix and DOS "LIST" lines and "MLSD" facts, names kept as bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace qb::ftp
{

// Which layout parsed a line. Lines of one folder normally share one layout; a line of another
// layout in a folder that is mostly of one is taken for noise (the majority rule).
enum PatternId : int {
    PatternNone = 0,
    PatternUnixOwnerGroup = 1, // perms links owner group size date name
    PatternUnixOwner = 2,      // perms links owner size date name
    PatternUnixLinks = 3,      // perms links size date name
    PatternUnixBare = 4,       // perms size date name
    PatternUnixDayFirst = 5,   // any of the above with the day before the month
    PatternDos = 10,           // MM-DD-YY hh:mmAM <DIR>|size name
    PatternMlsd = 20,          // fact=value;... name
};

// What one line says (see ListedEntry for the form a listing keeps).
struct ListEntry {
    QByteArray name;       // the server's bytes, sent back as they stand
    QByteArray linkTarget; // Unix "name -> target" lines
    QString permissions;   // "drwxr-xr-x", "<DIR>", or the MLSD perm/mode fact
    QByteArray rawLine;    // the line it was read from
    qint64 size = 0;
    QDateTime modified; // UTC; invalid when the line gives none
    int patternId = PatternNone;
    bool isDir = false;
    bool isLink = false;

    // The name as text, without loss: UTF-8 where it is valid, each other byte kept as itself
    // (see platform/FileName.h), so that the text goes back to exactly these bytes.
    QString displayName() const;
};

// One entry of a listing as it is kept while it is shown. Its name is kept as text only: the
// pane's record shares that text, and the server's bytes come back from it without loss (see
// platform/FileName.h). Its permissions are an index into the listing's few texts; the rare
// link's target is kept beside the listing.
struct ListedEntry {
    QString shownName;
    qint64 size = 0;
    qint64 modifiedMs = NoTime; // UTC
    quint32 permissionIndex = 0;
    bool isDir = false;
    bool isLink = false;

    static constexpr qint64 NoTime = std::numeric_limits<qint64>::min();
    QByteArray name() const;
    const QString &displayName() const { return shownName; }
    // Invalid when the line gives none.
    QDateTime modified() const
    {
        return modifiedMs == NoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(modifiedMs, Qt::UTC);
    }
};

} // namespace qb::ftp

Q_DECLARE_TYPEINFO(qb::ftp::ListedEntry, Q_RELOCATABLE_TYPE);

namespace qb::ftp
{

// A listing as the lines made it, each entry in the form it is kept in (made as its line came).
struct Listing {
    QList<ListedEntry> entries;
    // The permission texts of the entries, each once: an entry's permissionIndex names its own.
    QStringList permissionTexts{QString()};
    // Where links lead, as their Unix lines say ("name -> target"), by index in `entries`.
    QHash<quint32, QByteArray> linkTargets;
    // Names that were left out because no command or local path may carry them.
    QList<QByteArray> refusedNames;
    // Lines that no layout reads; the "total" line, blank lines and MLSD's lines of the folder
    // itself and its parent are not among them.
    QList<QByteArray> unreadLines;
    // Lines of another layout than most lines of the folder, left out as noise.
    QList<QByteArray> otherLayoutLines;

    // How many lines of the listing show no entry: the unread ones, those of another layout and
    // the refused names ("." and ".." aside).
    qsizetype linesNotShown() const;
};

enum class ListFormat { List, Mlsd };

// A name that may reach a command or a local path: not empty, not "." or "..", and free of
// "/", NUL, CR and LF.
bool isAcceptableName(QByteArrayView name);

// One line (without its line end). `nowUtc` resolves Unix dates that give no year.
std::optional<ListEntry> parseListLine(QByteArrayView line, const QDateTime &nowUtc);
std::optional<ListEntry> parseMlsdLine(QByteArrayView line);

// Month number 1..12 of an English or French abbreviation (French accented ones as UTF-8 or
// Windows-1252 bytes), or of a Chinese, Japanese or Korean month ("3月", "3월", "三月"; the mark
// in UTF-8 or in the legacy encoding of its language), 0 when it is none.
int monthOfName(QByteArrayView token);

// Whether a Unix link is taken for a folder: its target does not look like a file name.
bool linkLooksLikeFolder(QByteArrayView rawLine);

// A listing parsed as its bytes come: each line once its LF is there, made at once into the
// entry that is kept (its name as the text shown), the bytes after the last LF kept for what
// follows. However the bytes are cut, the result is parseListing's of them all.
class ListingParser
{
public:
    explicit ListingParser(ListFormat format, const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());
    ~ListingParser();
    ListingParser(const ListingParser &) = delete;
    ListingParser &operator=(const ListingParser &) = delete;

    // Told of each entry as it is kept, as its line comes (an entry that a listing of several
    // layouts leaves out at its end included).
    using EntryObserver = std::function<void(const ListedEntry &)>;
    void setEntryObserver(EntryObserver observer);

    void feed(QByteArrayView bytes);
    // The listing. `fed` is every byte fed, from the first on (the caller keeps them: a listing of
    // lines of several layouts takes the lines it leaves out from them, not from a copy of each
    // line). The bytes after the last LF make its last line, unless `withTail` is false (a
    // listing cut short, whose last line is not whole).
    Listing finish(QByteArrayView fed, bool withTail = true);

private:
    struct State;
    std::unique_ptr<State> d;
};

// A whole reply of the data connection: lines split at LF (a CR before it dropped), blank lines
// and the "total" line skipped, links judged, hostile names refused, then the majority rule
// applied (only the entries of the layout that parsed most lines are kept, the first seen on a
// tie); lines that give no entry are kept apart by why.
Listing parseListing(const QByteArray &data, ListFormat format,
                     const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());

} // namespace qb::ftp
