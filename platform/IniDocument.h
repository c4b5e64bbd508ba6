// SPDX-License-Identifier: GPL-3.0-or-later
// The settings-file format: Windows ini semantics on our own reader and writer.
//
// Sections and keys compare without regard to case; the order of sections, keys and any
// other lines is kept; values are taken raw (no quotes, comments or escapes are
// interpreted), only the blanks around them are trimmed. Files are read as UTF-8, or UTF-16 when
// they carry its byte-order mark; they are written as UTF-8 without a mark, atomically. A byte
// that is not UTF-8 is the byte of a file name (a path in a value) and is read and written as
// the file-name functions keep it (FileName.h): a path comes back with every byte it had. Files
// that others write (language files, skins) may be Windows-1252 instead (ForeignText).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

namespace qb {

class IniDocument
{
public:
    // How bytes that are not UTF-8 are read (text with a byte-order mark is read by its mark).
    enum class Bytes {
        OwnFile,     // the bytes of file names, kept
        ForeignText, // UTF-8 when all of it is, else Windows-1252
    };

    IniDocument() = default;
    // Reads `path` when it exists; a missing or unreadable file gives an empty document
    // that still saves to `path`.
    explicit IniDocument(const QString &path, Bytes bytes = Bytes::OwnFile);

    // Replaces the content by the file's. False (and an empty document) when the file
    // cannot be read; a missing file is not an error.
    bool load(const QString &path);
    void parse(const QByteArray &bytes);
    void setBytes(Bytes bytes) { m_bytes = bytes; }
    // Why the text read last cannot be a settings file (no text, cut short, or holding no
    // setting at all); empty for a sound one. What could be read is still in the document.
    QString damage() const { return m_damage; }
    QByteArray toBytes() const;

    // Writes the whole document atomically; on failure the old file stays whole and
    // `error` (when given) says why.
    bool save(QString *error = nullptr) const;
    bool saveAs(const QString &path, QString *error = nullptr);

    QString fileName() const { return m_path; }
    void setFileName(const QString &path) { m_path = path; }

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    void writeString(const QString &section, const QString &key, const QString &value);

    // Integers in decimal, or hexadecimal written "$1F" or "0x1F"; a value that does not
    // parse (or does not fit) gives `def`.
    int readInteger(const QString &section, const QString &key, int def) const;
    qint64 readInt64(const QString &section, const QString &key, qint64 def) const;
    void writeInteger(const QString &section, const QString &key, qint64 value);

    // Written "1" / "0"; read as any non-zero integer.
    bool readBool(const QString &section, const QString &key, bool def) const;
    void writeBool(const QString &section, const QString &key, bool value);

    // Decimal point "."; a value that does not parse gives `def`.
    double readFloat(const QString &section, const QString &key, double def) const;
    void writeFloat(const QString &section, const QString &key, double value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    // Key/value pairs of a section in file order.
    QList<QPair<QString, QString>> sectionValues(const QString &section) const;

    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);
    void clear();

    // Parses a "$1F" / "0x1F" / "-12" integer text; false when it does not parse.
    static bool parseInteger(QString text, qint64 &value);

private:
    struct Line {
        QString key;   // empty for a line that is not "key=value" (kept as it stands)
        QString value; // or the whole raw line
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    // The section of that name, made at the end when there is none.
    Section *addSection(const QString &name);
    const Line *findLine(const QString &section, const QString &key) const;

    QString m_path;
    Bytes m_bytes = Bytes::OwnFile;
    std::vector<Line> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    QHash<QString, size_t> m_sectionIndex; // by case-folded name
    QString m_damage;
};

// Decodes text bytes the way the program reads a text file written elsewhere: UTF-16 (either
// order) or UTF-8 by their byte-order mark; without a mark UTF-8 when the bytes are valid
// UTF-8, else Windows-1252.
QString decodeText(const QByteArray &bytes);

} // namespace qb
