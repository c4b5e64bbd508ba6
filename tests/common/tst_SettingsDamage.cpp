// SPDX-License-Identifier: GPL-3.0-or-later
// A settings file that is no settings file is kept whole beside the new one, and the user is
// told once, before the defaults are written; a sound file is read and left as it is.
#include "common/QuillbarrowSetting.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

namespace {

// Writes sample bytes to Quillbarrow.ini in a temporary folder, runs LoadSettings or SaveSettings
// on it, and checks three traces: the file, its .broken- neighbours and the notice boxes on
// screen. Damaged bytes must turn up unchanged under the new name. Reading a file that cannot be
// opened yields a marker text, which keeps a missing file from passing for the empty sample.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Looks through the application's top-level windows, so a test needs no pointer to a box; a hidden
// one is not counted.
QList<QMessageBox *> damageNotices()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->objectName() == u"SettingsDamaged" && box->isVisible())
            boxes << box;
    return boxes;
}

} // namespace

class tst_SettingsDamage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after each data row too; a box left open would make the next damaged row
    // count 2 instead of 1.
    void cleanup()
    {
        for (QMessageBox *box : damageNotices())
            delete box;
    }

    void damagedFileIsKeptAndTold_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");
        // The literal is split because \x7f would take the E as another hex digit, and the length
        // 13 is given because the bytes contain zeros.
        QTest::newRow("binary garbage") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\xff\xfe", 13) << true;
        QTest::newRow("blocks of zeros after a crash") << QByteArray(4096, '\0') << true;
        QTest::newRow("settings then zeros") << QByteArray("[Files]\nShowHiddenSystem=1\n") + QByteArray(512, '\0') << true;
        QTest::newRow("cut inside a section name") << QByteArray("[Files]\nShowHiddenSystem=1\n[LeftPa") << true;
        QTest::newRow("words and no setting") << QByteArray("this is not\nan ini file at all\n") << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("no line end at the end") << QByteArray("[Files]\nShowHiddenSystem=1") << false;
        // Eight characters of two bytes after a two-byte mark make 18; the zeros among them do not
        // count as damage here.
        QTest::newRow("UTF-16 with its mark") << QByteArray("\xff\xfe[\0F\0]\0\n\0k\0=\0v\0\n\0", 18) << false;
        QTest::newRow("stray lines among settings") << QByteArray("; mine\n[Files]\njunk\nShowHiddenSystem=1\n") << false;
    }

    void damagedFileIsKeptAndTold()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillbarrow.ini"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        LoadSettings(path);
        // Lets a queued notice appear now; otherwise a sound row could find no box merely because
        // it had not been shown yet.
        QCoreApplication::processEvents();
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("Quillbarrow.ini.broken-*")}, QDir::Files);
        if (!damaged) {
            QVERIFY(aside.isEmpty());
            QCOMPARE(readBytes(path), content);
            QVERIFY(damageNotices().isEmpty());
            return;
        }
        QCOMPARE(aside.size(), 1);
        // The load moves the file away and writes no defaults itself, so the name stays free until
        // SaveSettings.
        QVERIFY(QFile::exists(path) == false);
        QCOMPARE(readBytes(dir.filePath(aside.first())), content);
        QTRY_COMPARE(damageNotices().size(), 1);
        QVERIFY(damageNotices().first()->text().contains(aside.first()));

        // The defaults written next take the name; the kept file stays, and nobody is told again.
        QVERIFY(SaveSettings(path));
        LoadSettings(path);
        QCoreApplication::processEvents();
        // Still 1 and not 0, because the first box is left open.
        QCOMPARE(damageNotices().size(), 1);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("Quillbarrow.ini.broken-*")}, QDir::Files), aside);
        QCOMPARE(readBytes(dir.filePath(aside.first())), content);
    }

    // A save that finds the damaged file (no load before it) keeps it as well.
    void saveKeepsDamagedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillbarrow.ini"));
        const QByteArray content(100, '\0');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // One call has two jobs here: set the old bytes aside, then write real settings under the
        // usual name.
        QVERIFY(SaveSettings(path));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("Quillbarrow.ini.broken-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(dir.filePath(aside.first())), content);
        QVERIFY(readBytes(path).contains("[Files]"));
    }
};

QTEST_MAIN(tst_SettingsDamage)
#include "tst_SettingsDamage.moc"
