// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/PlaylistFormats.h"

#include "platform/AnsiText.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/MMTagATLWrapper.h"

#include <QFile>
#include <QStringEncoder>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace qb {

namespace {

// Turns playlist files into lists of paths and media addresses, and writes item lists out as M3U,
// XSPF or plain names. Reading goes from size-limited bytes to a type, told by the text first and
// the extension second, then to one reader per format, whose raw entries MakeAbsolutePath resolves
// against the playlist's folder. The text formats share decoding and line splitting, the XML
// formats one element walker. The writers build their whole output in memory and hand it to a
// single write at the end, so a refused name means that nothing is written.
QString suffixOf(const QString &path)
{
    // The dot is looked for in the last path part alone, so "/a.b/list" has no suffix;
    // "/x/Mix.M3U" gives ".m3u", dot included.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Keeps the slash at the end: "/music/a.m3u" gives "/music/". A bare name gives an empty folder,
// and relative entries then stay relative.
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// The whole file, refused when it is no regular file (a fifo or device is never waited on)
// or too large.
std::optional<QByteArray> readPlaylistBytes(const QString &path)
{
    QFile file;
    if (!openFileForReading(file, path) || file.size() > MaxPlaylistFileSize)
        return std::nullopt;
    // One byte more than the limit is asked for, so a file that grew after the size check still
    // shows as too large instead of being cut off unnoticed.
    QByteArray data = file.read(MaxPlaylistFileSize + 1);
    if (data.size() > MaxPlaylistFileSize)
        return std::nullopt;
    return data;
}

// Text with a byte-order mark in its encoding; without one as "ANSI" text, or, for a file
// that is UTF-8 by its kind, as names' bytes (a byte that is not UTF-8 is kept).
QString decodeText(const QByteArray &data, bool utf8ByKind)
{
    // The mark's own bytes are cut off before decoding; left in, they would stand in front of the
    // first line, whose beginning decides the type of the playlist.
    if (data.startsWith("\xEF\xBB\xBF"))
        return utf8ByKind ? fileNameFromBytes(data.mid(3)) : QString::fromUtf8(data.mid(3));
    if (data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(data).sliced(2));
    if (data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(data).sliced(2));
    return utf8ByKind ? fileNameFromBytes(data) : decodeAnsi(data);
}

// The trimmed lines of the text (line ends "\n", "\r\n" or "\r"). Split by hand: a regular
// expression refuses text holding the lone surrogates that stand for bytes of names.
QStringList textLines(const QString &text)
{
    QStringList lines;
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes the last line.
    // "a\r\nb\n" gives "a", "b" and an empty third line; the readers skip empty lines.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && d[i] != QLatin1Char('\n') && d[i] != QLatin1Char('\r'))
            continue;
        lines << QStringView(d + start, i - start).trimmed().toString();
        if (i + 1 < n && d[i] == QLatin1Char('\r') && d[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return lines;
}

QStringList textLinesOf(const QByteArray &data, const QString &path)
{
    // Only ".m3u8" is UTF-8 by its kind; a ".m3u" without a byte-order mark goes through the ANSI
    // decoding.
    return textLines(decodeText(data, suffixOf(path) == QLatin1String(".m3u8")));
}

// Walks the elements of an XML document. `onElement` gets each element's path of local names
// from the root ("playlist/trackList/track") and answers true when it read the element whole
// (readElementText). False for a document that is not well formed or that declares entities.
bool walkXml(const QByteArray &data,
             const std::function<bool(const QString &path, QXmlStreamReader &xml)> &onElement)
{
    QXmlStreamReader xml(data);
    QStringList stack;
    QString path;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A document type by name only is harmless; declarations inside one are not taken.
            if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty()
                || xml.text().contains(QLatin1Char('[')))
                return false;
            break;
        case QXmlStreamReader::StartElement: {
            stack << xml.name().toString();
            path = stack.join(QLatin1Char('/'));
            // A callback that read the element whole has consumed its end tag too, so no
            // EndElement follows and the name leaves the stack here. Otherwise the paths of later
            // siblings would be one level too deep.
            if (onElement(path, xml)) {
                stack.removeLast();
                path = stack.join(QLatin1Char('/'));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.isEmpty())
                stack.removeLast();
            path = stack.join(QLatin1Char('/'));
            break;
        default:
            break;
        }
    }
    // The loop also ends at a malformed or cut-off document, so the error state decides whether
    // what the callback gathered may be used.
    return !xml.hasError();
}

// Walks the document to its end, not just to the first element, so a name comes back only when
// everything after the root is well formed too.
QString xmlRootName(const QByteArray &data)
{
    QString root;
    const bool ok = walkXml(data, [&](const QString &path, QXmlStreamReader &) {
        if (root.isEmpty())
            root = path;
        return false;
    });
    return ok ? root : QString();
}

// --- The readers: each gives the raw entries in order, or nothing for a document it refuses.

QStringList readAsx(const QStringList &lines)
{
    QStringList entries;
    // The flags follow the nesting: an address counts only inside an open entry that has shown a
    // reference. They outlive the line, so a reference tag may have its href on a later line.
    bool inAsx = false, inEntry = false, refSeen = false;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        // Splitting at the closing bracket gives each tag a piece of its own, so an entry, its
        // reference and the entry's end on one line are handled in that order. The tests below
        // therefore look for the beginnings of tags.
        for (QString piece : line.split(QLatin1Char('>'))) {
            piece = piece.trimmed();
            if (piece.isEmpty())
                continue;
            const QString lower = piece.toLower();
            if (lower.contains(QLatin1String("<asx")))
                inAsx = true;
            if (!inAsx)
                continue;
            if (lower.contains(QLatin1String("</asx")))
                return entries;
            if (lower.contains(QLatin1String("<entry")))
                inEntry = true;
            if (inEntry && lower.contains(QLatin1String("<ref")))
                refSeen = true;
            const qsizetype href = lower.indexOf(QLatin1String("href"));
            if (inEntry && refSeen && href >= 0) {
                // Cut from piece and not from lower, so the address keeps its case. From href =
                // "A.mp3" the rest shrinks to = "A.mp3", then "A.mp3", then A.mp3" and the closing
                // quote ends it; without a closing quote nothing is taken.
                QString rest = piece.mid(href + 4).trimmed();
                if (rest.startsWith(QLatin1Char('=')))
                    rest = rest.mid(1).trimmed();
                if (rest.startsWith(QLatin1Char('"')))
                    rest = rest.mid(1).trimmed();
                const qsizetype quote = rest.indexOf(QLatin1Char('"'));
                if (quote >= 0 && !rest.left(quote).trimmed().isEmpty())
                    entries << rest.left(quote).trimmed();
            }
            if (lower.contains(QLatin1String("</entry"))) {
                inEntry = false;
                refSeen = false; // an href after the entry is none of its references
            }
        }
    }
    return entries;
}

// Nearly any text passes for this format, so there is no content test for it: playlistTypeOfText
// never answers ptLAP, and DetectPlaylistType gets there by the extension alone.
QStringList readLap(const QStringList &lines)
{
    QStringList entries;
    for (const QString &line : lines)
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('>')))
            entries << line;
    return entries;
}

QStringList readM3u(const QStringList &lines)
{
    QStringList entries;
    for (const QString &line : lines) {
        // Seven characters are the length of both directives. Other lines beginning with "#" stay
        // in the list, so a relative name such as "#1 hit.mp3" is not lost.
        const QString head = line.left(7).toUpper();
        if (!line.isEmpty() && head != QLatin1String("#EXTINF") && head != QLatin1String("#EXTM3U"))
            entries << line;
    }
    return entries;
}

QStringList readMpcpl(const QStringList &lines)
{
    QStringList entries;
    // The header must be the very first line, alone and in capitals. Without it the result is an
    // empty list, not a refusal.
    if (lines.isEmpty() || lines.first() != QLatin1String("MPCPLAYLIST"))
        return entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype comma = lines[i].indexOf(QLatin1Char(','));
        if (lines[i].isEmpty() || comma < 0)
            continue;
        // A line looks like "1,filename,/music/a, b.mp3": the number before the first comma is
        // skipped, the word after it tells the kind, and everything past the second comma is the
        // path, whose own commas survive.
        const QString rest = lines[i].mid(comma + 1).trimmed();
        if (!rest.startsWith(QLatin1String("filename"), Qt::CaseInsensitive))
            continue;
        const qsizetype next = rest.indexOf(QLatin1Char(','));
        const QString entry = next < 0 ? QString() : rest.mid(next + 1).trimmed();
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

// Takes lines such as "File1=/m/a=b.mp3", where only the first "=" separates, giving "/m/a=b.mp3".
// The entries follow the order of the lines; the numbers after "File" are not looked at.
QStringList readPls(const QStringList &lines)
{
    QStringList entries;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.left(4).toLower() != QLatin1String("file") || eq < 0)
            continue;
        const QString entry = line.mid(eq + 1).trimmed();
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

// The entries of `elementPath`, as attribute `attribute` or (empty) as text; nothing when the
// document is refused or has no root `root` or no such element.
std::optional<QStringList> readXmlEntries(const QByteArray &data, const QString &root,
                                          const QString &elementPath, const QString &attribute)
{
    QStringList entries;
    bool rootSeen = false, elementSeen = false;
    const bool ok = walkXml(data, [&](const QString &path, QXmlStreamReader &xml) {
        rootSeen = rootSeen || path == root;
        if (path != elementPath)
            return false;
        // Set before the value is tested: an element with a blank value still counts as present,
        // so such a playlist is read as empty rather than refused.
        elementSeen = true;
        const QString entry = attribute.isEmpty()
                                  ? xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed()
                                  : xml.attributes().value(attribute).toString().trimmed();
        if (!entry.isEmpty())
            entries << entry;
        // Tells walkXml whether the end tag is already consumed. As text it is, through
        // readElementText; with an attribute the element is still open and its end arrives as an
        // event of its own.
        return attribute.isEmpty();
    });
    if (!ok || !rootSeen || !elementSeen)
        return std::nullopt;
    return entries;
}

std::optional<QStringList> readITunes(const QByteArray &data)
{
    // The depth of one track in an iTunes library: the library's dictionary, in it the dictionary
    // of tracks, and in that one dictionary for each track.
    const QString track = QStringLiteral("plist/dict/dict/dict");
    QStringList entries;
    bool rootSeen = false;
    QString lastKey;
    const bool ok = walkXml(data, [&](const QString &path, QXmlStreamReader &xml) {
        rootSeen = rootSeen || path == QLatin1String("plist");
        // Lets only direct children of a track's dictionary through, such as
        // "plist/dict/dict/dict/key". The slash test keeps out a longer element name that merely
        // begins with "dict".
        if (path.size() <= track.size() || !path.startsWith(track) || path.at(track.size()) != QLatin1Char('/')
            || path.indexOf(QLatin1Char('/'), track.size() + 1) >= 0)
            return false;
        const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        // In a property list a key and its value are siblings, so the key is remembered until the
        // next element and cleared after it, lest it apply to a later value. The name is still
        // this element's after readElementText, as the reader then stands on its end tag.
        if (xml.name() == QLatin1String("key")) {
            lastKey = value;
        } else {
            if (lastKey == QLatin1String("Location") && xml.name() == QLatin1String("string")
                && !value.trimmed().isEmpty())
                entries << value.trimmed();
            lastKey.clear();
        }
        return true;
    });
    // A library in which no track has a location is refused, where the other XML formats would
    // give an empty list.
    if (!ok || !rootSeen || entries.isEmpty())
        return std::nullopt;
    return entries;
}

// --- Writing.

class TagsOfItems
{
public:
    // Holds references only, so the item list and the source must both outlive the object; the
    // writers create it from their own parameters.
    TagsOfItems(const QList<TQBPlayListItem> &items, const PlaylistTagSource &source)
        : m_items(items), m_source(source)
    {
    }
    // Tags come from the caller's source when there is one, else from the file itself. In the
    // second case the object belongs to m_current and is replaced by a later call that reads a
    // file, so a pointer is to be used before the next index is asked for.
    const TQBAudioFiles *operator()(int index)
    {
        if (m_source)
            return m_source(index);
        const TQBPlayListItem &item = m_items.at(index);
        // Only an absolute local path is opened; media addresses, Windows drive paths and relative
        // names have no tags to offer.
        if (item.IsMMProtocol || !item.FilePath.startsWith(QLatin1Char('/')))
            return nullptr;
        m_current = std::make_unique<TQBAudioFiles>(item.FilePath);
        return m_current->IsRead() ? m_current.get() : nullptr;
    }

private:
    const QList<TQBPlayListItem> &m_items;
    const PlaylistTagSource &m_source;
    std::unique_ptr<TQBAudioFiles> m_current;
};

// Appends and never replaces: "list.m3u" forced to ".m3u8" becomes "list.m3u.m3u8". "LIST.M3U8"
// stays as it is because suffixOf answers in lower case.
QString withExtension(const QString &path, const QString &extension, bool force)
{
    return force && suffixOf(path) != extension ? path + extension : path;
}

// A text that would split into several lines of a line-based playlist.
bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

PlaylistWriteResult lineBreakRefused(const QString &path)
{
    return {false, path, QStringLiteral("A name holds a line break, which this playlist format cannot hold")};
}

PlaylistWriteResult writeWhole(const QString &path, const QByteArray &bytes)
{
    PlaylistWriteResult result;
    result.usedPath = path;
    result.ok = writeFileAtomically(path, bytes, true, &result.error);
    return result;
}

} // namespace

namespace {

// The kind of playlist that the text itself says (its first line, or an XML document's root).
TQBPlaylistType playlistTypeOfText(const QByteArray &data, const QString &FilePath)
{
    QString first;
    // Blank lines ahead of the first text are passed over, so they do not hide the signature.
    for (const QString &line : textLinesOf(data, FilePath))
        if (!line.isEmpty()) {
            first = line.toLower();
            break;
        }
    if (first.startsWith(QLatin1String("<asx ")))
        return ptASX;
    if (first.startsWith(QLatin1String("#extm3u")))
        return ptM3U;
    if (first.startsWith(QLatin1String("mpcplaylist")))
        return ptMPCPL;
    if (first.startsWith(QLatin1String("[playlist]")))
        return ptPLS;
    if (first.startsWith(QLatin1String("<?wpl")) || first.startsWith(QLatin1String("<?zpl")))
        return ptWPL;
    // An XML declaration says nothing about the format, so the root's name decides; a document
    // with another root, or one that walkXml refuses, ends as ptUnk.
    if (first.startsWith(QLatin1String("<?xml"))) {
        const QString root = xmlRootName(data);
        if (root == QLatin1String("playlist"))
            return ptXSPF;
        if (root == QLatin1String("plist"))
            return ptiTunesXML;
    }
    return ptUnk;
}

} // namespace

TQBPlaylistType DetectPlaylistContent(const QString &FilePath)
{
    QFile file;
    if (!openFileForReading(file, FilePath))
        return ptUnk;
    // No more than 64 KiB are read, so the size limit of readPlaylistBytes is not needed here.
    return playlistTypeOfText(file.read(64 * 1024), FilePath);
}

TQBPlaylistType DetectPlaylistType(const QString &FilePath)
{
    // The content wins over the name: a file named "a.pls" that begins with "#EXTM3U" is read as
    // M3U. The extension decides when the text says nothing, as in an M3U without its header, or
    // when the bytes could not be had.
    if (const std::optional<QByteArray> data = readPlaylistBytes(FilePath))
        if (const TQBPlaylistType type = playlistTypeOfText(*data, FilePath); type != ptUnk)
            return type;
    const QString ext = suffixOf(FilePath);
    if (ext == QLatin1String(".asx") || ext == QLatin1String(".wax"))
        return ptASX;
    if (ext == QLatin1String(".bsl") || ext == QLatin1String(".m3u") || ext == QLatin1String(".m3u8"))
        return ptM3U;
    if (ext == QLatin1String(".mpcpl"))
        return ptMPCPL;
    if (ext == QLatin1String(".pls"))
        return ptPLS;
    if (ext == QLatin1String(".wpl") || ext == QLatin1String(".zpl"))
        return ptWPL;
    if (ext == QLatin1String(".xspf"))
        return ptXSPF;
    if (ext == QLatin1String(".lap"))
        return ptLAP;
    return ptUnk;
}

// Reads the file twice, once for the type and once for the entries; with the bytes at hand,
// ReadPlaylistData saves the second read.
std::optional<QStringList> ReadPlaylist(const QString &FilePath)
{
    return ReadPlaylist(FilePath, DetectPlaylistType(FilePath));
}

std::optional<QStringList> ReadPlaylist(const QString &FilePath, TQBPlaylistType type)
{
    if (type == ptUnk)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readPlaylistBytes(FilePath);
    if (!bytes)
        return std::nullopt;
    return ReadPlaylistData(*bytes, FilePath, type);
}

std::optional<QStringList> ReadPlaylistData(const QByteArray &bytes, const QString &FilePath,
                                            TQBPlaylistType type)
{
    const QByteArray *data = &bytes;
    // Without a value means refused, or ptUnk, and ends as "nothing" below; a present but empty
    // list is a valid playlist without entries.
    std::optional<QStringList> raw;
    switch (type) {
    case ptASX: raw = readAsx(textLinesOf(*data, FilePath)); break;
    case ptLAP: raw = readLap(textLinesOf(*data, FilePath)); break;
    case ptM3U: raw = readM3u(textLinesOf(*data, FilePath)); break;
    case ptMPCPL: raw = readMpcpl(textLinesOf(*data, FilePath)); break;
    case ptPLS: raw = readPls(textLinesOf(*data, FilePath)); break;
    case ptWPL:
        raw = readXmlEntries(*data, QStringLiteral("smil"), QStringLiteral("smil/body/seq/media"),
                             QStringLiteral("src"));
        break;
    case ptXSPF:
        raw = readXmlEntries(*data, QStringLiteral("playlist"),
                             QStringLiteral("playlist/trackList/track/location"), QString());
        break;
    case ptiTunesXML: raw = readITunes(*data); break;
    case ptUnk: break;
    }
    if (!raw)
        return std::nullopt;
    const QString folder = folderOf(FilePath);
    QStringList entries;
    entries.reserve(raw->size());
    for (const QString &entry : *raw) {
        const QString path = MakeAbsolutePath(folder, entry);
        // A file URL naming another machine resolves to an empty path and is dropped, so the
        // result can be shorter than the raw list.
        if (!path.isEmpty())
            entries << path;
    }
    return entries;
}

QString MakeAbsolutePath(const QString &PlaylistFolder, const QString &ItemPath)
{
    QString path = ItemPath.trimmed();
    if (path.left(7).toLower() == QLatin1String("file://")) {
        // An ampersand still in its XML escape is restored before the URL is parsed; otherwise the
        // path would contain the letters of the escape and name another file.
        path.replace(QLatin1String("&amp;"), QLatin1String("&"));
        QUrl url(path);
        if (url.isValid()) {
            const QString host = url.host();
            if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
                return {}; // a file on another machine is nothing to open here
            url.setHost(QString());
            // If no path comes out, the text stays as written and goes on through the tests below.
            const QString local = pathOfFileUrl(url);
            if (!local.isEmpty())
                path = local;
        }
    }
    if (path.isEmpty() || IsMediaURL(path))
        return path;
    // "C:\a.mp3" and "C:/a.mp3" match, while "C:a.mp3" does not and is taken as a relative name.
    // The size test has to come first, as at() must not reach past the end.
    const bool drivePath = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 128
                           && path.at(1) == QLatin1Char(':')
                           && (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
    if (drivePath)
        return path; // a Windows drive: nothing here, kept as written
    // Backslashes are legal in names here, so a path from the root keeps them. "Rock\a.mp3"
    // becomes "Rock/a.mp3", and "\Rock\a.mp3" becomes absolute, which is why the leading slash is
    // tested again afterwards.
    if (!path.startsWith(QLatin1Char('/')))
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return path;
    QString folder = PlaylistFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Joined as text, without resolving dots: "../a.mp3" in "/music/rock" gives
    // "/music/rock/../a.mp3".
    return folder + path;
}

QString PlaylistDisplayText(const QString &FilePath)
{
    // Without a slash lastIndexOf gives -1, so the name is taken from 0 and kept whole.
    if (!IsMediaURL(FilePath))
        return FilePath.mid(FilePath.lastIndexOf(QLatin1Char('/')) + 1);
    QUrl url(FilePath);
    // Only an address with a password goes through QUrl's own text form, which may spell it
    // differently; the others are shown exactly as given.
    if (url.isValid() && !url.password().isEmpty()) {
        url.setPassword(QString());
        return url.toString();
    }
    return FilePath;
}

TQBPlayListItem MakePlaylistItem(const QString &FilePath)
{
    TQBPlayListItem item;
    item.IsMMProtocol = IsMediaURL(FilePath);
    item.Filename = PlaylistDisplayText(FilePath);
    // Holds the address whole, password included, and is what the M3U and XSPF writers store; only
    // the shown Filename goes without it.
    item.FilePath = FilePath;
    return item;
}

PlaylistWriteResult SaveToM3U(const QList<TQBPlayListItem> &items, const QString &FilePath,
                              bool AsUTF8, bool WithBOM, bool AsExtended, bool ForceExtension,
                              const PlaylistTagSource &tags)
{
    const QString path = withExtension(FilePath, AsUTF8 ? QStringLiteral(".m3u8")
                                                        : QStringLiteral(".m3u"), ForceExtension);
    TagsOfItems tagsOf(items, tags);
    // "ANSI" text is written as UTF-8; each path keeps its bytes.
    QByteArray out;
    if (AsUTF8 && WithBOM)
        out += "\xEF\xBB\xBF";
    if (AsExtended)
        out += "#EXTM3U\n";
    for (int i = 0; i < items.size(); ++i) {
        const TQBPlayListItem &item = items.at(i);
        // A break inside a path would be read back as two entries. The check runs while the output
        // is still only in memory, so refusing leaves no half-written playlist.
        if (holdsLineBreak(item.FilePath))
            return lineBreakRefused(path);
        if (AsExtended) {
            if (const TQBAudioFiles *audio = tagsOf(i)) {
                // One of the two is enough: a title "Intro" without an artist gives " - Intro".
                // The item's own name is used when both are blank.
                const bool named = !audio->Artist().trimmed().isEmpty() || !audio->Title().trimmed().isEmpty();
                QString shown = named ? audio->Artist() + QLatin1String(" - ") + audio->Title()
                                      : item.Filename;
                // Display text need not be exact, so a break becomes a blank here instead of a
                // refusal; left in, the rest of the title would be read back as an entry.
                shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
                out += "#EXTINF:" + QByteArray::number(audio->DurationSec()) + ','
                       + fileNameToBytes(shown) + '\n';
            }
        }
        out += fileNameToBytes(item.FilePath) + '\n';
    }
    return writeWhole(path, out);
}

PlaylistWriteResult SaveToXSPF(const QList<TQBPlayListItem> &items, const QString &FilePath,
                               bool ForceExtension, const PlaylistTagSource &tags)
{
    const QString path = withExtension(FilePath, QStringLiteral(".xspf"), ForceExtension);
    TagsOfItems tagsOf(items, tags);
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("playlist"));
    xml.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://xspf.org/ns/0/"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    QString title = path.section(QLatin1Char('/'), -1);
    // Only the last extension goes: "/m/My.Mix.xspf" is titled "My.Mix".
    if (const qsizetype dot = title.lastIndexOf(QLatin1Char('.')); dot >= 0)
        title.truncate(dot);
    xml.writeTextElement(QStringLiteral("title"), displayFileName(title));
    xml.writeStartElement(QStringLiteral("trackList"));
    for (int i = 0; i < items.size(); ++i) {
        const TQBPlayListItem &item = items.at(i);
        const QString trimmed = item.FilePath.trimmed();
        QString location = trimmed;
        // An absolute path becomes a percent-encoded URL, which is plain ASCII, so fromLatin1
        // loses nothing. Anything else is written as it stands, apart from the trimming.
        if (!item.IsMMProtocol && trimmed.startsWith(QLatin1Char('/')))
            location = QString::fromLatin1(fileUrlOfPath(trimmed).toEncoded());
        xml.writeStartElement(QStringLiteral("track"));
        xml.writeTextElement(QStringLiteral("location"), location);
        const TQBAudioFiles *audio = tagsOf(i);
        const QString shownName = displayFileName(item.Filename);
        xml.writeTextElement(QStringLiteral("title"),
                             audio && !audio->Title().isEmpty() ? audio->Title() : shownName);
        if (audio) {
            if (!audio->Artist().isEmpty())
                xml.writeTextElement(QStringLiteral("creator"), audio->Artist());
            if (!audio->Album().isEmpty())
                xml.writeTextElement(QStringLiteral("album"), audio->Album());
            // The duration is in milliseconds: 245 seconds are written as 245000. Widening before
            // the multiplication keeps a long duration from overflowing an int; an unknown one, 0,
            // is left out.
            if (audio->DurationSec() > 0)
                xml.writeTextElement(QStringLiteral("duration"),
                                     QString::number(qint64(audio->DurationSec()) * 1000));
        }
        xml.writeEndElement();
    }
    // Also closes the trackList and playlist elements, which are still open here.
    xml.writeEndDocument();
    return writeWhole(path, out);
}

PlaylistWriteResult SaveToFile(const QList<TQBPlayListItem> &items, const QString &FilePath,
                               QStringConverter::Encoding aEncoding)
{
    QString text;
    for (const TQBPlayListItem &item : items) {
        if (holdsLineBreak(item.Filename))
            return lineBreakRefused(FilePath);
        text += item.Filename + QLatin1Char('\n');
    }
    QByteArray out;
    if (aEncoding == QStringConverter::Utf8) {
        out = fileNameToBytes(text);
    } else {
        QStringEncoder encoder(aEncoding, QStringConverter::Flag::WriteBom);
        out = encoder.encode(text);
        // Can only be asked after encoding. A character that the chosen encoding lacks stops the
        // write, so no file appears with replacement characters in its names.
        if (encoder.hasError())
            return {false, FilePath, QStringLiteral("The names cannot be written in this encoding")};
    }
    return writeWhole(FilePath, out);
}

} // namespace qb
