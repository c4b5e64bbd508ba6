// SPDX-License-Identifier: GPL-3.0-or-later
// The text catalogue: built-in texts, language files chosen by identifier, form translation.
#include "platform/TextCatalogue.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

using qb::TextCatalogue;

// Checks the text catalogue through the one shared instance, from texts built into the program to
// texts read from language files and put on a form's widgets. Constructing this list is what
// registers its keys; the tests then read them back through qbText. Registered keys and recorded
// conflicts outlive a test, whereas cleanup puts the language back after each. The order of the
// tests therefore matters: the check for no conflicts has to come before the tests that cause some
// on purpose.
static const qb::CatalogueTexts texts{
    {"tstGreeting", "Hello"},
    {"tstTwoLines", "First line\\r\\nSecond line"},
    {"tstOnlyEnglish", "Only in English"},
};

class TestTextCatalogue : public QObject
{
    Q_OBJECT
    const QString langDir = QStringLiteral(QB_TEST_DATA_DIR "/Lang/");

private Q_SLOTS:
    void cleanup() { TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId, langDir); }

    // Every file of the program that registers a key gives it the same English text.
    void everyKeyHasOneText()
    {
        const QStringList keys = TextCatalogue::instance().conflictingKeys();
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(u' ')));
    }

    void builtInTexts()
    {
        QCOMPARE(qb::qbText("tstGreeting"), QString("Hello"));
        QCOMPARE(qb::qbText("tstTwoLines"), QString("First line\nSecond line"));
        QCOMPARE(qb::qbText("tstUnknownKey"), QString("tstUnknownKey"));
        // The second text is not taken over, but the key is noted as a conflict and stays noted
        // for the tests that follow.
        TextCatalogue::instance().registerText("tstGreeting", "Changed");
        QCOMPARE(qb::qbText("tstGreeting"), QString("Hello"));
        QCOMPARE(TextCatalogue::instance().conflictingKeys(), QStringList{"tstGreeting"});
    }

    // Texts a unit registers after the first ones were read join them: the first text of a key
    // stays, a key's other text is a conflict, and either line break reads as one.
    void textsRegisteredAfterReadingJoinTheOthers()
    {
        QCOMPARE(qb::qbText("tstGreeting"), QString("Hello"));
        // Three cases in one call: new keys with real line breaks, a known key with its text
        // repeated (no conflict) and a known key with another text (a conflict).
        TextCatalogue::instance().registerTexts({{"tstLateA", "Late\r\none"}, {"tstTwoLines", "First line\\r\\nSecond line"},
                                                 {"tstLateB", "Late\r\ntwo"}, {"tstOnlyEnglish", "Other"}});
        QCOMPARE(qb::qbText("tstLateA"), QString("Late\none"));
        QCOMPARE(qb::qbText("tstLateB"), QString("Late\ntwo"));
        QCOMPARE(qb::qbText("tstOnlyEnglish"), QString("Only in English"));
        QVERIFY(TextCatalogue::instance().hasText("tstLateB"));
        QVERIFY(!TextCatalogue::instance().hasText("tstLateC"));
        QVERIFY(TextCatalogue::instance().conflictingKeys().contains("tstOnlyEnglish"));
        QVERIFY(!TextCatalogue::instance().conflictingKeys().contains("tstTwoLines"));
    }

    void languageFiles()
    {
        const auto langs = TextCatalogue::availableLanguages(langDir);
        QCOMPARE(langs.size(), 1); // the file without an identifier is not a language
        QCOMPARE(langs.first().languageId, 1036);
        QCOMPARE(langs.first().name, QStringLiteral("Français"));

        QVERIFY(TextCatalogue::instance().setLanguage(1036, langDir));
        QCOMPARE(TextCatalogue::instance().languageId(), 1036);
        QCOMPARE(qb::qbText("tstGreeting"), QString("Bonjour"));
        QCOMPARE(qb::qbText("tstTwoLines"), QStringLiteral("Première ligne\nDeuxième ligne"));
        // The French file gives no text for this key, so the built-in English one shows through.
        QCOMPARE(qb::qbText("tstOnlyEnglish"), QString("Only in English"));

        // A failed switch does not keep the French set above: the catalogue falls back to 1033 and
        // its built-in texts.
        QVERIFY(!TextCatalogue::instance().setLanguage(1049, langDir));
        QCOMPARE(TextCatalogue::instance().languageId(), 1033);
        QCOMPARE(qb::qbText("tstGreeting"), QString("Hello"));
    }

    void formTranslation()
    {
        QWidget form;
        // Form and widgets need their object names before translateForm runs, since the language
        // file can refer to them by nothing else.
        form.setObjectName("frmTest");
        auto *ok = new QPushButton("OK", &form);
        ok->setObjectName("btnOK");
        auto *info = new QLabel("Info", &form);
        info->setObjectName("lblInfo");
        auto *group = new QGroupBox("Options", &form);
        group->setObjectName("grpOptions");
        auto *other = new QLabel("Untouched", &form);
        other->setObjectName("lblOther");

        QVERIFY(TextCatalogue::instance().setLanguage(1036, langDir));
        TextCatalogue::instance().translateForm(&form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Fenêtre d'essai"));
        QCOMPARE(ok->text(), QString("D'accord"));
        QCOMPARE(ok->toolTip(), QString("Valider"));
        QCOMPARE(info->text(), QString("Renseignements"));
        QCOMPARE(group->title(), QStringLiteral("Options choisies"));
        // A widget the file has no text for keeps the one it was made with.
        QCOMPARE(other->text(), QString("Untouched"));
    }
};

// The form test makes widgets, so this main has to set up a full QApplication.
QTEST_MAIN(TestTextCatalogue)
#include "tst_TextCatalogue.moc"
