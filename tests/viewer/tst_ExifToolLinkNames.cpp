// SPDX-License-Identifier: GPL-3.0-or-later
// The Info pane's file name and folder are those of the file the user opened, also when ExifTool
// had to read it through a link of the program's own (a name with a line break or bytes that are
// not UTF-8).
#include "platform/FileName.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/uQBMetadataMM.h"

#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace qb;

class tst_ExifToolLinkNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheFileNotTheLink_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line break") << QByteArray("two\nlines.png") << QStringLiteral("two\\nlines.png");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9.png") << (QStringLiteral("caf") + QChar(0xFFFD) + ".png");
    }

    void namesTheFileNotTheLink()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            QSKIP("exiftool is not installed");
        QTemporaryDir dir;
        QImage image(12, 7, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString plain = dir.filePath(QStringLiteral("p.png"));
        QVERIFY(image.save(plain, "PNG"));
        const QString path = dir.path() + u'/' + fileNameFromBytes(name);
        QCOMPARE(std::rename(QFile::encodeName(plain).constData(), fileNameToBytes(path).constData()), 0);

        TExifToolStayOpen et;
        configureExifToolStayOpen(et);
        QVERIFY(et.GetExifInfo(path));
        QCOMPARE(et.GetExifInfoRecord(QStringLiteral("Image"), QStringLiteral("ImageWidth")).Value, QStringLiteral("12"));
        QCOMPARE(et.GetExifInfoRecord(QStringLiteral("Other"), QStringLiteral("FileName")).Value, shown);
        QCOMPARE(et.GetExifInfoRecord(QStringLiteral("Other"), QStringLiteral("Directory")).Value, dir.path());
    }
};

QTEST_MAIN(tst_ExifToolLinkNames)
#include "tst_ExifToolLinkNames.moc"
