// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextCatalogue.h"

#include "platform/IniDocument.h"
#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace qb {

namespace {
// Looks up interface texts by key: the active language's entry first, then English texts
// registered at run time or by the units, and at last the key itself. Units hand over bare
// pointers, which are sorted into an index on the first reading after a registration and become
// strings only when asked for. A language file is parsed into fresh tables that replace the active
// ones in one step, after which the application is told of the change. One read-write lock guards
// the shared tables. The last part turns numeric language identifiers into locales and a reading
// direction.
const QString LanguageSection = QStringLiteral("Language");
const QString CatalogueSection = QStringLiteral("Catalogue");
} // namespace

// Made on first use, because units register their texts from constructors of static objects, and
// the order in which those run across units is not fixed.
TextCatalogue &TextCatalogue::instance()
{
    static TextCatalogue catalogue;
    return catalogue;
}

QString TextCatalogue::lineBreaks(QString text)
{
    // The first replacement takes the escape spelt out as four characters, the second a real
    // carriage return and line feed. Thus a, \r\n written out, b (six characters) becomes three:
    // a, line feed, b.
    return text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Keeps only the pointers, so the strings must live as long as the catalogue, as literals do.
// Nothing is sorted or compared here; clearing the flag leaves that to the next reading.
void TextCatalogue::registerTexts(std::initializer_list<std::pair<const char *, const char *>> texts)
{
    QWriteLocker locker(&m_lock);
    m_registered.reserve(m_registered.size() + texts.size());
    for (const auto &[key, english] : texts)
        m_registered.push_back({key, english});
    m_indexed.store(false, std::memory_order_release);
}

namespace {

QString englishOf(const char *english)
{
    QString text = QString::fromUtf8(english);
    // Most of the work is skipped for a text with neither a backslash nor a carriage return, since
    // neither replacement could match in it.
    if (std::strchr(english, '\\') || std::strchr(english, '\r'))
        text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

// Expects m_lock held for writing, since it changes the list although it is const. Both texts must
// have their line breaks converted already, so that two spellings of the same break do not count
// as a conflict. A key is listed once however often it comes back.
void TextCatalogue::noteConflict(const QString &key, const QString &text, const QString &first) const
{
    if (text != first && !m_conflicting.contains(key))
        m_conflicting.append(key);
}

void TextCatalogue::indexRegistered() const
{
    // Checked without the lock first, so that a reading with nothing new to index costs one atomic
    // load. The second check, under the lock, catches another thread having done the work in
    // between.
    if (m_indexed.load(std::memory_order_acquire))
        return;
    QWriteLocker locker(&m_lock);
    if (m_indexed.load(std::memory_order_relaxed))
        return;
    // Serves as a count and as a boundary: entries of m_registered below it are in the index
    // already, those from it on are new.
    const size_t known = m_byKey.size();
    for (size_t i = known; i < m_registered.size(); ++i)
        m_byKey.push_back(quint32(i));
    const auto byKey = [this](quint32 a, quint32 b) {
        return std::strcmp(m_registered[a].key, m_registered[b].key) < 0;
    };
    // Both steps must be stable: equal keys stay in the order registered, and the old part goes
    // before the new one. With A, B, A registered, the index becomes 0, 2, 1, so a search for A
    // meets entry 0, its first text.
    std::stable_sort(m_byKey.begin() + qsizetype(known), m_byKey.end(), byKey);
    std::inplace_merge(m_byKey.begin(), m_byKey.begin() + qsizetype(known), m_byKey.end(), byKey);
    // A key registered again with another text; or registered at run time before its unit did.
    for (size_t i = 0; i < m_byKey.size(); ++i) {
        const Registered &r = m_registered[m_byKey[i]];
        if (i > 0 && std::strcmp(m_registered[m_byKey[i - 1]].key, r.key) == 0) {
            // Goes back to the first entry of the run of equal keys, since each later text is held
            // against the one that is shown, not against its neighbour.
            size_t first = i - 1;
            while (first > 0 && std::strcmp(m_registered[m_byKey[first - 1]].key, r.key) == 0)
                --first;
            const char *firstText = m_registered[m_byKey[first]].english;
            if (std::strcmp(firstText, r.english) != 0)
                noteConflict(QString::fromUtf8(r.key), englishOf(r.english), englishOf(firstText));
        } else if (m_byKey[i] >= known && !m_builtIn.isEmpty()) {
            const QString key = QString::fromUtf8(r.key);
            if (const auto it = m_builtIn.constFind(key); it != m_builtIn.constEnd())
                noteConflict(key, englishOf(r.english), *it);
        }
    }
    // Set last, with release order, so that a thread that reads true without the lock also sees
    // the finished index.
    m_indexed.store(true, std::memory_order_release);
}

// Needs m_lock held and compares bytes exactly as the index was sorted. The lower bound lands on
// the first of several equal keys, which is the text registered first.
const char *TextCatalogue::registeredText(const QByteArray &key) const
{
    const auto at = std::lower_bound(m_byKey.cbegin(), m_byKey.cend(), key, [this](quint32 i, const QByteArray &k) {
        return std::strcmp(m_registered[i].key, k.constData()) < 0;
    });
    return at != m_byKey.cend() && key == m_registered[*at].key ? m_registered[*at].english : nullptr;
}

void TextCatalogue::registerText(const QString &key, const QString &english)
{
    // Indexes before taking the lock, because indexRegistered takes the same lock itself and it is
    // not recursive.
    indexRegistered();
    QWriteLocker locker(&m_lock);
    const QString text = lineBreaks(english);
    // A key that a unit has registered is never put into m_builtIn here. That table is read before
    // the units' texts, so an entry would displace the first text.
    if (const char *first = registeredText(key.toUtf8()))
        noteConflict(key, text, englishOf(first));
    else if (const auto it = m_builtIn.constFind(key); it == m_builtIn.constEnd())
        m_builtIn.insert(key, text);
    else
        noteConflict(key, text, *it);
}

QStringList TextCatalogue::conflictingKeys() const
{
    // Conflicts among the units' texts are found only while indexing, so pending registrations are
    // indexed first.
    indexRegistered();
    QReadLocker locker(&m_lock);
    return m_conflicting;
}

QString TextCatalogue::text(const QString &key) const
{
    indexRegistered();
    {
        // The read lock ends with this block: a QReadWriteLock cannot be raised from reading to
        // writing, and waiting for the write lock while holding it would deadlock.
        QReadLocker locker(&m_lock);
        if (auto it = m_translated.constFind(key); it != m_translated.constEnd())
            return *it;
        if (auto it = m_builtIn.constFind(key); it != m_builtIn.constEnd())
            return *it;
        if (auto it = m_read.constFind(key); it != m_read.constEnd())
            return *it;
    }
    // A registered text read for the first time is kept as read: some are read for every row.
    QWriteLocker locker(&m_lock);
    const char *english = registeredText(key.toUtf8());
    if (!english)
        return key;
    // Two threads may both miss the key and arrive here in turn; the second stores the same text
    // again. The table holds English only, so a language change need not empty it.
    return *m_read.insert(key, englishOf(english));
}

bool TextCatalogue::hasText(const QString &key) const
{
    indexRegistered();
    QReadLocker locker(&m_lock);
    // m_read is left out, since its keys all come from registered texts, which the last test
    // covers.
    return m_translated.contains(key) || m_builtIn.contains(key) || registeredText(key.toUtf8());
}

QList<LanguageFile> TextCatalogue::availableLanguages(const QString &langDir)
{
    const QStringList dirs = langDir.isEmpty() ? resourceDirs(QStringLiteral("Lang")) : QStringList{langDir};
    QList<LanguageFile> found;
    for (const QString &dir : dirs) {
        const QStringList files = QDir(dir).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString path = QDir(dir).filePath(file);
            IniDocument ini(path, IniDocument::Bytes::ForeignText);
            const int id = ini.readInteger(LanguageSection, QStringLiteral("LangID"), 0);
            // A file whose LangID is absent or not positive is not offered. One without a Name is
            // listed under its file name.
            if (id <= 0)
                continue;
            found.append({id, ini.readString(LanguageSection, QStringLiteral("Name"), file), path});
        }
    }
    return found;
}

// Tries each file with this identifier in the order found until one loads; that load announces the
// change itself. The default identifier never looks for a file.
bool TextCatalogue::setLanguage(int languageId, const QString &langDir)
{
    if (languageId != DefaultLanguageId) {
        for (const LanguageFile &lang : availableLanguages(langDir))
            if (lang.languageId == languageId && loadLanguageFile(lang.path))
                return true;
    }
    {
        QWriteLocker locker(&m_lock);
        m_translated.clear();
        m_forms.clear();
        m_languageId = DefaultLanguageId;
    }
    announceLanguageChange();
    return languageId == DefaultLanguageId;
}

void TextCatalogue::announceLanguageChange()
{
    // Open windows hear it as Qt's own language change (the application hands it to each one).
    if (QCoreApplication *app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::LanguageChange));
}

bool TextCatalogue::loadLanguageFile(const QString &path)
{
    // Everything is read into local tables before the lock is taken, so a file that fails leaves
    // the active language as it was, and readers never meet a half-filled table.
    IniDocument ini;
    ini.setBytes(IniDocument::Bytes::ForeignText);
    if (!QFileInfo::exists(path) || !ini.load(path))
        return false;
    const int id = ini.readInteger(LanguageSection, QStringLiteral("LangID"), 0);
    if (id <= 0)
        return false;
    QHash<QString, QString> translated;
    QHash<QString, QHash<QString, QString>> forms;
    for (const QString &section : ini.sections()) {
        if (section.compare(LanguageSection, Qt::CaseInsensitive) == 0)
            continue;
        const bool catalogue = section.compare(CatalogueSection, Qt::CaseInsensitive) == 0;
        for (const auto &[key, value] : ini.sectionValues(section)) {
            // Catalogue keys keep their letter case and must match exactly; form and object names
            // are lowered, so a lookup in m_forms has to lower its names too.
            if (catalogue)
                translated.insert(key, lineBreaks(value));
            else
                forms[section.toLower()].insert(key.toLower(), lineBreaks(value));
        }
    }
    {
        QWriteLocker locker(&m_lock);
        m_translated = std::move(translated);
        m_forms = std::move(forms);
        m_languageId = id;
    }
    announceLanguageChange();
    return true;
}

int TextCatalogue::languageId() const
{
    QReadLocker locker(&m_lock);
    return m_languageId;
}

QString qbText(const QString &key)
{
    return TextCatalogue::instance().text(key);
}

QString fillTextPlaces(QString text, const QStringList &args)
{
    qsizetype from = 0;
    for (const QString &arg : args) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, arg);
        // Continues behind the inserted argument, so a "%s" inside an argument is not filled.
        // "Copy %s to %s" with "a%s" and "b" gives "Copy a%s to b": the second search starts at 5
        // + 3 = 8. Places left without an argument stay as they are.
        from = at + arg.size();
    }
    return text;
}

} // namespace qb

namespace qb {

namespace {

// Windows primary language identifiers (the low ten bits of a LangID).
struct PrimaryLanguage {
    int id;
    QLocale::Language language;
};

constexpr PrimaryLanguage PrimaryLanguages[] = {
    {0x01, QLocale::Arabic},      {0x02, QLocale::Bulgarian},   {0x03, QLocale::Catalan},
    {0x04, QLocale::Chinese},     {0x05, QLocale::Czech},       {0x06, QLocale::Danish},
    {0x07, QLocale::German},      {0x08, QLocale::Greek},       {0x09, QLocale::English},
    {0x0A, QLocale::Spanish},     {0x0B, QLocale::Finnish},     {0x0C, QLocale::French},
    {0x0D, QLocale::Hebrew},      {0x0E, QLocale::Hungarian},   {0x0F, QLocale::Icelandic},
    {0x10, QLocale::Italian},     {0x11, QLocale::Japanese},    {0x12, QLocale::Korean},
    {0x13, QLocale::Dutch},       {0x14, QLocale::NorwegianBokmal}, {0x15, QLocale::Polish},
    {0x16, QLocale::Portuguese},  {0x17, QLocale::Romansh},     {0x18, QLocale::Romanian},
    {0x19, QLocale::Russian},     {0x1A, QLocale::Croatian},    {0x1B, QLocale::Slovak},
    {0x1C, QLocale::Albanian},    {0x1D, QLocale::Swedish},     {0x1E, QLocale::Thai},
    {0x1F, QLocale::Turkish},     {0x20, QLocale::Urdu},        {0x21, QLocale::Indonesian},
    {0x22, QLocale::Ukrainian},   {0x23, QLocale::Belarusian},  {0x24, QLocale::Slovenian},
    {0x25, QLocale::Estonian},    {0x26, QLocale::Latvian},     {0x27, QLocale::Lithuanian},
    {0x28, QLocale::Tajik},       {0x29, QLocale::Persian},     {0x2A, QLocale::Vietnamese},
    {0x2B, QLocale::Armenian},    {0x2C, QLocale::Azerbaijani}, {0x2D, QLocale::Basque},
    {0x2E, QLocale::UpperSorbian}, {0x2F, QLocale::Macedonian}, {0x32, QLocale::Tswana},
    {0x34, QLocale::Xhosa},       {0x35, QLocale::Zulu},        {0x36, QLocale::Afrikaans},
    {0x37, QLocale::Georgian},    {0x38, QLocale::Faroese},     {0x39, QLocale::Hindi},
    {0x3A, QLocale::Maltese},     {0x3B, QLocale::NorthernSami}, {0x3C, QLocale::Irish},
    {0x3E, QLocale::Malay},       {0x3F, QLocale::Kazakh},      {0x40, QLocale::Kyrgyz},
    {0x41, QLocale::Swahili},     {0x42, QLocale::Turkmen},     {0x43, QLocale::Uzbek},
    {0x44, QLocale::Tatar},       {0x45, QLocale::Bengali},     {0x46, QLocale::Punjabi},
    {0x47, QLocale::Gujarati},    {0x48, QLocale::Odia},        {0x49, QLocale::Tamil},
    {0x4A, QLocale::Telugu},      {0x4B, QLocale::Kannada},     {0x4C, QLocale::Malayalam},
    {0x4D, QLocale::Assamese},    {0x4E, QLocale::Marathi},     {0x4F, QLocale::Sanskrit},
    {0x50, QLocale::Mongolian},   {0x51, QLocale::Tibetan},     {0x52, QLocale::Welsh},
    {0x53, QLocale::Khmer},       {0x54, QLocale::Lao},         {0x56, QLocale::Galician},
    {0x57, QLocale::Konkani},     {0x59, QLocale::Sindhi},      {0x5A, QLocale::Syriac},
    {0x5B, QLocale::Sinhala},     {0x5D, QLocale::Inuktitut},   {0x5E, QLocale::Amharic},
    {0x61, QLocale::Nepali},      {0x62, QLocale::WesternFrisian}, {0x63, QLocale::Pashto},
    {0x64, QLocale::Filipino},    {0x65, QLocale::Divehi},      {0x68, QLocale::Hausa},
    {0x6A, QLocale::Yoruba},      {0x6E, QLocale::Luxembourgish}, {0x80, QLocale::Uyghur},
    {0x8C, QLocale::Persian},     {0x92, QLocale::CentralKurdish},
};

// Identifiers whose sub-language decides the script or the country.
struct FullLanguage {
    int id;
    QLocale::Language language;
    QLocale::Script script;
    QLocale::Territory territory;
};

constexpr FullLanguage FullLanguages[] = {
    {0x0404, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan},
    {0x0C04, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong},
    {0x1404, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Macao},
    {0x0416, QLocale::Portuguese, QLocale::LatinScript, QLocale::Brazil},
    {0x0816, QLocale::Portuguese, QLocale::LatinScript, QLocale::Portugal},
    {0x081A, QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia},
    {0x0C1A, QLocale::Serbian, QLocale::CyrillicScript, QLocale::Serbia},
    {0x141A, QLocale::Bosnian, QLocale::LatinScript, QLocale::BosniaAndHerzegowina},
    {0x0814, QLocale::NorwegianNynorsk, QLocale::LatinScript, QLocale::Norway},
    {0x0846, QLocale::Punjabi, QLocale::ArabicScript, QLocale::Pakistan},
    {0x0843, QLocale::Uzbek, QLocale::CyrillicScript, QLocale::Uzbekistan},
    {0x082C, QLocale::Azerbaijani, QLocale::CyrillicScript, QLocale::Azerbaijan},
};

} // namespace

QLocale LanguageIdLocale(int languageId)
{
    // Full identifiers go first, since the low ten bits alone would lose the difference: 0x0C1A is
    // Serbian in Cyrillic here, but masked it is 0x1A, Croatian. 1033 (0x0409) has no full entry
    // and masks to 0x09, English.
    for (const FullLanguage &full : FullLanguages)
        if (full.id == languageId)
            return QLocale(full.language, full.script, full.territory);
    const int primary = languageId & 0x3FF;
    for (const PrimaryLanguage &language : PrimaryLanguages)
        if (language.id == primary)
            return QLocale(language.language);
    return QLocale::c();
}

Qt::LayoutDirection CatalogueLayoutDirection()
{
    // The direction follows the locale's script, so 0x0846, Punjabi in Arabic script, reads from
    // right to left. An unknown identifier gives the C locale, which reads from left to right.
    return LanguageIdLocale(TextCatalogue::instance().languageId()).textDirection();
}

} // namespace qb
