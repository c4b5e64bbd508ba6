// SPDX-License-Identifier: GPL-3.0-or-later
// The text catalogue: every text the code builds is fetched by key from the active language,
// with the English text registered by its unit as the fallback. Language files are our own
// ini files "*.lng" in the folder Lang of the program folder:
//
//   [Language]            LangID=<numeric Windows language identifier>, Name=<shown name>
//   [Catalogue]           <key>=<text>
//   [<form object name>]  <object name>[.Caption|.Hint]=<text>   (the form itself: its own name)
//
// A "\r\n" written inside a text is a line break.
#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <atomic>
#include <initializer_list>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace qb {

struct LanguageFile {
    int languageId = 0;
    QString name;
    QString path;
};

class TextCatalogue
{
public:
    static constexpr int DefaultLanguageId = 1033; // English (United States): the built-in texts

    static TextCatalogue &instance();

    // Registers built-in English texts; a key registered twice keeps its first text.
    void registerTexts(std::initializer_list<std::pair<const char *, const char *>> texts);
    void registerText(const QString &key, const QString &english);
    // Keys registered again with another English text: which one shows would depend on the order
    // in which the program's files register theirs.
    QStringList conflictingKeys() const;

    // The text of `key` in the active language, else the built-in one, else the key itself.
    QString text(const QString &key) const;
    bool hasText(const QString &key) const;

    // The language files found in `langDir` (default: every Lang folder of the program).
    static QList<LanguageFile> availableLanguages(const QString &langDir = {});

    // Activates the language `languageId`. 1033, or a language without a file, falls back to
    // the built-in texts (answering false in the latter case). Open windows get a
    // QEvent::LanguageChange once the event loop runs.
    bool setLanguage(int languageId, const QString &langDir = {});
    bool loadLanguageFile(const QString &path);
    int languageId() const;

    // Translates a form and its children by object name from its section of the language file.
    void translateForm(QWidget *form) const;
    // Translates `part` and its children from the section of `form`, which holds them: a part
    // the form makes after it was translated.
    void translateFormPart(const QWidget *form, QObject *part) const;

private:
    TextCatalogue() = default;
    static QString lineBreaks(QString text);
    static void announceLanguageChange();

    // The English text registered first under `key` (its bytes as its unit wrote them), or null.
    const char *registeredText(const QByteArray &key) const;
    // Orders the texts registered since the last reading, for registeredText (under m_lock).
    void indexRegistered() const;
    void noteConflict(const QString &key, const QString &text, const QString &first) const;

    mutable QReadWriteLock m_lock;
    // The units' texts as they wrote them, in the order registered: a text becomes a QString only
    // when it is read, so that the start makes none of the thousand texts no window shows.
    struct Registered {
        const char *key;
        const char *english;
    };
    std::vector<Registered> m_registered;
    mutable std::vector<quint32> m_byKey;      // m_registered by key, the first registered first
    mutable std::atomic<bool> m_indexed{true}; // m_byKey holds every text registered
    QHash<QString, QString> m_builtIn;         // key -> English, registered at run time
    mutable QHash<QString, QString> m_read;    // key -> English, of the registered texts read
    mutable QStringList m_conflicting;
    QHash<QString, QString> m_translated;               // key -> active language
    QHash<QString, QHash<QString, QString>> m_forms;    // form -> (object[.Property] -> text)
    int m_languageId = DefaultLanguageId;
};

// Registers a unit's texts at start-up: `const qb::CatalogueTexts fooTexts{{"Key", "Text"}, ...};` in
// an anonymous namespace, named for its unit (foo.cpp), since a unity build compiles several units as one.
struct CatalogueTexts {
    CatalogueTexts(std::initializer_list<std::pair<const char *, const char *>> texts)
    {
        TextCatalogue::instance().registerTexts(texts);
    }
};

// Shorthand for TextCatalogue::instance().text(key).
QString qbText(const QString &key);

// Fills each "%s" of a catalogue text in turn with `args`; a text with fewer places takes fewer.
QString fillTextPlaces(QString text, const QStringList &args);

// The locale of a Windows language identifier (the LangID of a language file): its language,
// and its script and country where the identifier fixes them; the C locale when unknown.
QLocale LanguageIdLocale(int languageId);

// The reading order of the language that the catalogue has loaded.
Qt::LayoutDirection CatalogueLayoutDirection();

} // namespace qb
