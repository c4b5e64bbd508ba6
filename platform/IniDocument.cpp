// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IniDocument.h"

#include "platform/AnsiText.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <limits>

namespace qb {

namespace {

// Compares keys and section names without regard to case, so "Width" and "WIDTH" are one key.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The form under which a section is indexed: names that compare equal share it.
QString indexName(const QString &name)
{
    return name.toCaseFolded();
}

} // namespace

QString decodeText(const QByteArray &bytes)
{
    // The byte-order mark decides the decoding and is cut off, so that it does not become part of
    // the first line.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    return decodeAnsi(bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes));
}

namespace {

// The text of the program's own file: a byte that is not UTF-8 stays that byte.
QString decodeOwnFile(const QByteArray &bytes)
{
    // UTF-16 has to be caught first, as its bytes make no sense as UTF-8. Everything else goes
    // through fileNameFromBytes, the counterpart of the fileNameToBytes that toBytes() writes
    // with.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return decodeText(bytes);
    return fileNameFromBytes(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

} // namespace

// The result of load() is not passed on: after a file that could not be opened the document is
// simply empty, with its path set.
IniDocument::IniDocument(const QString &path, Bytes bytes) : m_bytes(bytes)
{
    load(path);
}

bool IniDocument::load(const QString &path)
{
    // The path is stored before the file is opened, so a document whose file does not exist yet
    // can be filled and then saved there.
    clear();
    m_path = path;
    // Opened by its own bytes: the settings folder may lie beneath a name that is not UTF-8.
    QFile file;
    // errno must be read straight after the failed open, before another call can change it.
    if (!openFileForReading(file, path))
        return errno == ENOENT || errno == ENOTDIR; // a missing file is no error
    // Damaged content does not make load() fail; parse() records it in m_damage and keeps the
    // lines it could read.
    parse(file.readAll());
    return true;
}

void IniDocument::parse(const QByteArray &bytes)
{
    clear();
    const QString text = m_bytes == Bytes::OwnFile ? decodeOwnFile(bytes) : decodeText(bytes);
    // A text file holds no NUL: these are the blocks of a file cut short by a crash, or no text.
    if (text.contains(QChar(0)))
        m_damage = QStringLiteral("It holds bytes that are no text.");
    bool anySetting = false;
    bool openHeader = false;
    // Points to the list that receives the lines: the preamble until the first header, then the
    // lines of the current section. Adding a section may move the others in memory, so the pointer
    // is replaced in the same statement that calls addSection.
    std::vector<Line> *current = &m_preamble;
    // Lines are looked at through views: only what is kept is copied.
    const QStringView all(text);
    // Lives outside the loop because `raw` may become a view into it and needs the text until the
    // line is dealt with.
    QString withoutMarks;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView raw = all.mid(start, end - start);
        start = end + 1;
        while (raw.endsWith(u'\r')) // "\r\r\n" of a twice-converted file is one line end
            raw.chop(1);
        // A byte-order mark at a line start (files joined together) is not part of the line.
        if (raw.contains(QChar(0xFEFF))) {
            withoutMarks = raw.toString();
            // Only marks within the leading white space are removed; the first other character
            // ends the loop, so a mark inside a value stays. After a removal `i` stands still,
            // since the next character has moved into its place.
            for (qsizetype i = 0; i < withoutMarks.size() && (withoutMarks[i].isSpace() || withoutMarks[i] == QChar(0xFEFF));) {
                if (withoutMarks[i] == QChar(0xFEFF))
                    withoutMarks.remove(i, 1);
                else
                    ++i;
            }
            raw = withoutMarks;
        }
        const QStringView trimmed = raw.trimmed();
        // Reset for each line, so that after the loop it tells about the last line alone.
        openHeader = false;
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            if (close > 0) {
                // A section that appears twice is one section: Windows reads the first.
                current = &addSection(trimmed.mid(1, close - 1).trimmed().toString())->lines;
                anySetting = true;
                continue;
            }
            // A file ending in "[Wind" sets this. With a line end after it, the same text is just
            // a line without a key.
            openHeader = end == all.size(); // the last line, with no line end
        }
        // Split at the first '=', so "a=b=c" is key "a" with value "b=c". A line that begins with
        // '=' has no key.
        const qsizetype eq = raw.indexOf(u'=');
        const QStringView key = eq > 0 ? raw.left(eq).trimmed() : QStringView();
        if (!key.isEmpty()) {
            current->push_back(Line{key.toString(), raw.mid(eq + 1).trimmed().toString()});
            anySetting = true;
        } else if (!trimmed.isEmpty()) {
            // An empty key marks a line kept as it stands, with its indentation, for toBytes() to
            // write back. Blank lines are not stored.
            current->push_back(Line{QString(), raw.toString()});
            // A comment is a line a settings file may hold.
            anySetting = anySetting || trimmed.startsWith(u';') || trimmed.startsWith(u'#');
        }
    }
    if (m_damage.isEmpty() && openHeader)
        m_damage = QStringLiteral("It ends inside a section name: it was cut short.");
    // The first damage found is the one reported. An empty file, or one of white space alone,
    // counts as undamaged.
    if (m_damage.isEmpty() && !anySetting && !text.trimmed().isEmpty())
        m_damage = QStringLiteral("It holds no section, no setting and no comment.");
}

// Returns the section of that name, adding it at the end if needed. The first spelling stays:
// "[view]" after "[View]" adds its lines to "View". The pointer holds only until sections are next
// added or erased.
IniDocument::Section *IniDocument::addSection(const QString &name)
{
    QString folded = indexName(name);
    if (const auto found = m_sectionIndex.constFind(folded); found != m_sectionIndex.cend())
        return &m_sections[*found];
    // The size before push_back is the position the new section will get, so the index entry has
    // to be made first.
    m_sectionIndex.insert(std::move(folded), m_sections.size());
    m_sections.push_back(Section{name, {}});
    return &m_sections.back();
}

QByteArray IniDocument::toBytes() const
{
    QString out;
    auto writeLines = [&out](const std::vector<Line> &lines) {
        for (const Line &line : lines) {
            if (line.key.isEmpty())
                out += line.value;
            else
                out += line.key + u'=' + line.value;
            out += u'\n';
        }
    };
    // The preamble goes first: written after a header, its lines would belong to that section at
    // the next load. Line ends come out as "\n" whatever the file had.
    writeLines(m_preamble);
    for (const Section &section : m_sections) {
        out += u'[' + section.name + QStringLiteral("]\n");
        writeLines(section.lines);
    }
    return fileNameToBytes(out);
}

bool IniDocument::save(QString *error) const
{
    if (m_path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No file name");
        return false;
    }
    return fileprim::saveWholeFile(m_path, toBytes(), error);
}

bool IniDocument::saveAs(const QString &path, QString *error)
{
    // The new path stays even when saving fails, and later calls of save() go there.
    m_path = path;
    return save(error);
}

const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    const auto found = m_sectionIndex.constFind(indexName(name));
    return found == m_sectionIndex.cend() ? nullptr : &m_sections[*found];
}

IniDocument::Section *IniDocument::findSection(const QString &name)
{
    // as_const picks the const overload; without it this method would call itself without end.
    // Casting the const away is sound because this object is not const here.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniDocument::Line *IniDocument::findLine(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    // The first match wins, so a repeated key is read and overwritten at its first place. Lines
    // without a key are skipped and cannot be found by an empty name.
    for (const Line &line : s->lines)
        if (!line.key.isEmpty() && sameName(line.key, key))
            return &line;
    return nullptr;
}

QString IniDocument::readString(const QString &section, const QString &key, const QString &def) const
{
    const Line *line = findLine(section, key);
    // A key that is present with nothing after its '=' gives an empty string, not the default.
    return line ? line->value : def;
}

void IniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    // A value cannot hold a line break in this format: it would become a line of its own.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    // An existing line is changed in place and so keeps its position among the comments around it.
    // A new key goes to the end of its section, which is created if needed.
    if (const Line *found = findLine(section, key)) {
        const_cast<Line *>(found)->value = clean;
        return;
    }
    addSection(section)->lines.push_back(Line{key, clean});
}

// Accepts an optional sign, then "$" or "0x" for hexadecimal, then digits: "-$10" is -16. `value`
// is written only on success.
bool IniDocument::parseInteger(QString text, qint64 &value)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(u'-')) {
        negative = true;
        text.remove(0, 1);
    } else if (text.startsWith(u'+')) {
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    // A second sign is refused here because toULongLong would accept a plus of its own, and "-+5"
    // would pass as -5.
    if (text.isEmpty() || text.startsWith(u'-') || text.startsWith(u'+'))
        return false;
    bool ok = false;
    const quint64 magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16 && !negative) {
        // Hexadecimal texts are bit patterns: "$FFFFFFFF" is -1 for a 32-bit reader, and
        // 64-bit patterns keep their bits as well.
        value = qint64(magnitude);
        return true;
    }
    // The negative side reaches one further: 9223372036854775808 is valid only with a minus before
    // it.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (magnitude > limit)
        return false;
    // Negated while still unsigned, where wrapping is defined; the lowest qint64 has no positive
    // counterpart that could be negated.
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

qint64 IniDocument::readInt64(const QString &section, const QString &key, qint64 def) const
{
    const Line *line = findLine(section, key);
    qint64 value = 0;
    // Hexadecimal is not narrowed here: "$FFFFFFFF" gives 4294967295, where readInteger gives -1.
    return line && parseInteger(line->value, value) ? value : def;
}

int IniDocument::readInteger(const QString &section, const QString &key, int def) const
{
    const Line *line = findLine(section, key);
    qint64 value = 0;
    if (!line || !parseInteger(line->value, value))
        return def;
    const QString text = line->value.trimmed();
    // A signed text such as "-$10" does not count as a pattern and goes through the ordinary range
    // check.
    const bool hex = text.startsWith(u'$') || text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive);
    // "$FF0000FF" is 4278190335, too large for an int; through quint32 it becomes -16776961 with
    // the same bits.
    if (hex && value >= 0 && value <= 0xFFFFFFFFLL)
        return int(quint32(value)); // a 32-bit pattern such as a colour
    // A number outside int gives the default instead of being cut to its low bits: 3000000000 in
    // decimal is refused.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return def;
    return int(value);
}

void IniDocument::writeInteger(const QString &section, const QString &key, qint64 value)
{
    // Written in decimal, so a value that stood in the file as "$10" becomes "16" once it is read
    // and written back.
    writeString(section, key, QString::number(value));
}

bool IniDocument::readBool(const QString &section, const QString &key, bool def) const
{
    const Line *line = findLine(section, key);
    qint64 value = 0;
    // Only numbers count: "true" or "yes" gives the default, while any number but 0 is true.
    if (!line || !parseInteger(line->value, value))
        return def;
    return value != 0;
}

void IniDocument::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double IniDocument::readFloat(const QString &section, const QString &key, double def) const
{
    const Line *line = findLine(section, key);
    if (!line)
        return def;
    bool ok = false;
    const double value = line->value.toDouble(&ok);
    return ok ? value : def;
}

void IniDocument::writeFloat(const QString &section, const QString &key, double value)
{
    // Fifteen significant digits keep 0.1 as "0.1"; a value that needs more digits is rounded.
    writeString(section, key, QString::number(value, 'g', 15));
}

bool IniDocument::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniDocument::valueExists(const QString &section, const QString &key) const
{
    return findLine(section, key) != nullptr;
}

QStringList IniDocument::sections() const
{
    // In the order of the file. Lines before the first header belong to no section: they are saved
    // again, but neither this list nor a lookup by section reaches them.
    QStringList names;
    for (const Section &section : m_sections)
        names << section.name;
    return names;
}

QStringList IniDocument::keys(const QString &section) const
{
    // A key that appears twice is listed twice, though findLine answers with the first alone;
    // sectionValues does the same with its pairs.
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Line &line : s->lines)
            if (!line.key.isEmpty())
                names << line.key;
    return names;
}

QList<QPair<QString, QString>> IniDocument::sectionValues(const QString &section) const
{
    QList<QPair<QString, QString>> values;
    if (const Section *s = findSection(section))
        for (const Line &line : s->lines)
            if (!line.key.isEmpty())
                values.append({line.key, line.value});
    return values;
}

void IniDocument::eraseSection(const QString &section)
{
    // The comments inside the section go with it. When nothing was erased the index is still right
    // and is left alone.
    if (std::erase_if(m_sections, [&](const Section &s) { return sameName(s.name, section); }) == 0)
        return;
    // The index holds positions, and erasing shifts the sections behind: with A, B, C, removing B
    // moves C from 2 to 1. Hence the whole index is rebuilt.
    m_sectionIndex.clear();
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_sectionIndex.insert(indexName(m_sections[i].name), i);
}

void IniDocument::deleteKey(const QString &section, const QString &key)
{
    // All lines with the key go, not just the first, or a repeated one would come to light at the
    // next read. The section stays even when it is left empty.
    if (Section *s = findSection(section))
        std::erase_if(s->lines, [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, key); });
}

void IniDocument::clear()
{
    // Sections and index are emptied together, since an index entry without its section would
    // point past the end. The path is kept, so the document can still be saved.
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    m_damage.clear();
}

} // namespace qb
