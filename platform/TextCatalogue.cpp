#include "platform/TextCatalogue.h"

#include "platform/IniDocument.h"
#include "platform/ProgramFolders.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QVariant>
#include <QWidget>

namespace qb {

namespace {
const QString LanguageSection = QStringLiteral("Language");
const QString CatalogueSection = QStringLiteral("Catalogue");

// Sets the visible caption of a control, whatever kind of control it is.
void setCaption(QObject *object, const QString &text)
{
    if (auto *group = qobject_cast<QGroupBox *>(object)) {
        group->setTitle(text);
        return;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->isWindow()) {
        widget->setWindowTitle(text);
        return;
    }
    if (object->metaObject()->indexOfProperty("text") >= 0) {
        object->setProperty("text", text);
        return;
    }
    if (object->metaObject()->indexOfProperty("title") >= 0)
        object->setProperty("title", text);
    else if (widget)
        widget->setWindowTitle(text);
}

void setHint(QObject *object, const QString &text)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        widget->setToolTip(text);
    else if (auto *action = qobject_cast<QAction *>(object))
        action->setToolTip(text);
}
} // namespace

TextCatalogue &TextCatalogue::instance()
{
    static TextCatalogue catalogue;
    return catalogue;
}

QString TextCatalogue::lineBreaks(QString text)
{
    return text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void TextCatalogue::registerTexts(std::initializer_list<std::pair<const char *, const char *>> texts)
{
    for (const auto &[key, english] : texts)
        registerText(QString::fromUtf8(key), QString::fromUtf8(english));
}

void TextCatalogue::registerText(const QString &key, const QString &english)
{
    QWriteLocker locker(&m_lock);
    if (!m_builtIn.contains(key))
        m_builtIn.insert(key, lineBreaks(english));
}

QString TextCatalogue::text(const QString &key) const
{
    QReadLocker locker(&m_lock);
    if (auto it = m_translated.constFind(key); it != m_translated.constEnd())
        return *it;
    if (auto it = m_builtIn.constFind(key); it != m_builtIn.constEnd())
        return *it;
    return key;
}

bool TextCatalogue::hasText(const QString &key) const
{
    QReadLocker locker(&m_lock);
    return m_builtIn.contains(key) || m_translated.contains(key);
}

QList<LanguageFile> TextCatalogue::availableLanguages(const QString &langDir)
{
    const QStringList dirs = langDir.isEmpty() ? resourceDirs(QStringLiteral("Lang")) : QStringList{langDir};
    QList<LanguageFile> found;
    for (const QString &dir : dirs) {
        const QStringList files = QDir(dir).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString path = QDir(dir).filePath(file);
            IniDocument ini(path);
            const int id = ini.readInteger(LanguageSection, QStringLiteral("LangID"), 0);
            if (id <= 0)
                continue;
            found.append({id, ini.readString(LanguageSection, QStringLiteral("Name"), file), path});
        }
    }
    return found;
}

bool TextCatalogue::setLanguage(int languageId, const QString &langDir)
{
    if (languageId != DefaultLanguageId) {
        for (const LanguageFile &lang : availableLanguages(langDir))
            if (lang.languageId == languageId && loadLanguageFile(lang.path))
                return true;
    }
    QWriteLocker locker(&m_lock);
    m_translated.clear();
    m_forms.clear();
    m_languageId = DefaultLanguageId;
    return languageId == DefaultLanguageId;
}

bool TextCatalogue::loadLanguageFile(const QString &path)
{
    IniDocument ini;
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
            if (catalogue)
                translated.insert(key, lineBreaks(value));
            else
                forms[section.toLower()].insert(key.toLower(), lineBreaks(value));
        }
    }
    QWriteLocker locker(&m_lock);
    m_translated = std::move(translated);
    m_forms = std::move(forms);
    m_languageId = id;
    return true;
}

int TextCatalogue::languageId() const
{
    QReadLocker locker(&m_lock);
    return m_languageId;
}

void TextCatalogue::translateForm(QWidget *form) const
{
    if (!form)
        return;
    QHash<QString, QString> texts;
    {
        QReadLocker locker(&m_lock);
        texts = m_forms.value(form->objectName().toLower());
    }
    if (texts.isEmpty())
        return;
    auto apply = [&texts](QObject *object) {
        const QString name = object->objectName().toLower();
        if (name.isEmpty())
            return;
        if (auto it = texts.constFind(name); it != texts.constEnd())
            setCaption(object, *it);
        if (auto it = texts.constFind(name + QStringLiteral(".caption")); it != texts.constEnd())
            setCaption(object, *it);
        if (auto it = texts.constFind(name + QStringLiteral(".hint")); it != texts.constEnd())
            setHint(object, *it);
    };
    apply(form);
    for (QObject *child : form->findChildren<QObject *>())
        apply(child);
}

QString qbText(const QString &key)
{
    return TextCatalogue::instance().text(key);
}

} // namespace qb
