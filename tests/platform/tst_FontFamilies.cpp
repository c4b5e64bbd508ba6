// SPDX-License-Identifier: GPL-3.0-or-later
// Font families the settings name (often Windows fonts the machine lacks) resolved to installed
// ones without a search through every font: the same family Qt's own fallback search finds.
#include "platform/FontFamilies.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

using namespace qb;

namespace {

// Qt names a family that several foundries make "Family [foundry]".
QString familyOnly(const QString &name)
{
    const qsizetype bracket = name.indexOf(QLatin1String(" ["));
    return bracket > 0 ? name.left(bracket) : name;
}

} // namespace

class tst_FontFamilies : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void installedFamilyIsItself()
    {
        const QString fixed = familyOnly(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
        QCOMPARE(InstalledFontFamilyFor(fixed), fixed);
        // The settings may spell it in capitals, as the Windows defaults do.
        QCOMPARE(InstalledFontFamilyFor(fixed.toUpper()), fixed.toUpper());
    }

    void missingFamilyAsQtWouldFallBack_data()
    {
        QTest::addColumn<QString>("family");
        for (const char *name : {"COURIER NEW", "Arial", "Times New Roman", "Consolas", "No Such Family 7f3a"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void missingFamilyAsQtWouldFallBack()
    {
        QFETCH(QString, family);
        const QString found = InstalledFontFamilyFor(family);
        QVERIFY(!found.isEmpty());
        QStringList installed;
        for (const QString &name : QFontDatabase::families())
            installed << familyOnly(name);
        QVERIFY(installed.contains(familyOnly(found), Qt::CaseInsensitive));
        QCOMPARE(familyOnly(found), familyOnly(QFontInfo(QFont(family)).family()));
    }
};

QTEST_MAIN(tst_FontFamilies)
#include "tst_FontFamilies.moc"
