// SPDX-License-Identifier: GPL-3.0-or-later
// Type names of names without an extension: the quick answer for names no pattern of the type
// database can match gives what the database gives, and names it knows keep their types.
#include "platform/ShellFolder.h"

#include <QMimeDatabase>
#include <QtTest>

using namespace qb;

class tst_ShellFolderTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesWithoutExtension_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"Makefile", "makefile", "GNUmakefile", "README", "core", "ChangeLog", "file-12345",
                                 "notes~", "COPYING", "Dockerfile", "x", "CMakeLists.txt"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void namesWithoutExtension()
    {
        QFETCH(QString, name);
        const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(name);
        QString expected;
        if (!types.isEmpty() && !types.first().comment().isEmpty()) {
            expected = types.first().comment();
            expected[0] = expected[0].toUpper();
        }
        const QString actual = typeNameOfFileName(name, false);
        if (expected.isEmpty())
            QVERIFY2(!actual.isEmpty(), qPrintable(name));
        else
            QCOMPARE(actual, expected);
        QCOMPARE(mimeTypeOfFileName(name), types.isEmpty() ? QStringLiteral("application/octet-stream") : types.first().name());
    }
};

QTEST_MAIN(tst_ShellFolderTypes)
#include "tst_ShellFolderTypes.moc"
