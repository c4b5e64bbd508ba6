// SPDX-License-Identifier: GPL-3.0-or-later
// Parser of FTP folder listings: Unix and DOS "LIST" lines and "MLSD" facts, names kept as bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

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

struct ListEntry {
    // Ordered by size: a connection keeps one per listed entry.
    QByteArray name;       // the server's bytes, sent back as they stand
    QByteArray linkTarget; // Unix "name -> target" lines
    QString permissions;   // "drwxr-xr-x", "<DIR>", or the MLSD perm/mode fact
    QByteArray rawLine;    // while the listing is read; emptied once it is whole
    qint64 size = 0;
    QDateTime modified; // UTC; invalid when the line gives none
    int patternId = PatternNone;
    bool isDir = false;
    bool isLink = false;

    // The name as text, without loss: UTF-8 where it is valid, each other byte kept as itself
    // (see platform/FileName.h), so that the text goes back to exactly these bytes.
    QString displayName() const;
};

} // namespace qb::ftp

// A listing of a large folder grows its list of entries in place, without moving each entry.
Q_DECLARE_TYPEINFO(qb::ftp::ListEntry, Q_RELOCATABLE_TYPE);

namespace qb::ftp
{

struct Listing {
    QList<ListEntry> entries;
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
bool linkLooksLikeFolder(const QByteArray &rawLine);

// A listing parsed as its bytes come: each line once its LF is there, the bytes after the last
// LF kept for what follows. However the bytes are cut, the result is parseListing's of them all.
class ListingParser
{
public:
    explicit ListingParser(ListFormat format, const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());
    ~ListingParser();
    ListingParser(const ListingParser &) = delete;
    ListingParser &operator=(const ListingParser &) = delete;

    void feed(QByteArrayView bytes);
    // The listing; the bytes after the last LF make its last line, unless `withTail` is false
    // (a listing cut short, whose last line is not whole).
    Listing finish(bool withTail = true);

private:
    struct State;
    std::unique_ptr<State> d;
};

// A whole reply of the data connection: lines split at LF (a CR before it dropped), blank lines
// and the "total" line skipped, links judged, hostile names refused, then the majority rule
// applied; lines that give no entry are kept apart by why.
Listing parseListing(const QByteArray &data, ListFormat format,
                     const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());

// Keeps only the entries of the layout that parsed most lines (the first seen on a tie); gives
// the raw lines of the entries it left out.
QList<QByteArray> applyMajorityRule(QList<ListEntry> &entries);

} // namespace qb::ftp
