// SPDX-License-Identifier: GPL-3.0-or-later
// Disk properties: number texts, gauge colours, figures beside df, a tmpfs the test mounts and
// unmounts under the open dialog.
#include "app/frmDiskInfos.h"

#include "common/DialogRunner.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace qb;

// The expected values come from fixed tables for the two plain functions, from df for the root
// volume, and from a tmpfs of known size for the dialog. Dialog tests set DiskToAnalyse and then
// call populated(), which waits for the worker's answer. Mounting needs rights, so those tests
// skip where it is refused.
class tst_frmDiskInfos : public QObject
{
    Q_OBJECT
    static bool mountTmpfs(const QString &where, const QString &size)
    {
        // Only exit code 0 counts: a refused mount gives a positive code, and a command that
        // cannot start a negative one.
        return QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", where}) == 0;
    }
    // Asks df for one column in bytes, so the output is a heading and one value: a 4 MiB volume
    // gives 4194304. Any other number of lines gives -1, which matches no real size.
    static qint64 dfField(const QString &field, const QString &path)
    {
        QProcess df;
        df.start("df", {"-B1", "--output=" + field, path});
        df.waitForFinished();
        const QList<QByteArray> lines = df.readAllStandardOutput().trimmed().split('\n');
        return lines.size() == 2 ? lines.at(1).trimmed().toLongLong() : -1;
    }

private Q_SLOTS:
    // The expected texts have comma groups and a decimal point, so the default locale is fixed
    // before any number is formatted.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void numbers_data();
    void numbers();
    void gaugeColours_data();
    void gaugeColours();
    void rootMatchesDf();
    void tmpfsVolume();
    void volumeGoneWhileOpen();
};

void tst_frmDiskInfos::numbers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 0 << 1234567.0 << "1,234,567";
    QTest::newRow("one decimal") << 0 << 2.26 << "2.3";
    // 1e12 / 1024³ is 931.32, shown with one decimal.
    QTest::newRow("1 TB scaled") << 3 << 1e12 << "931.3 Go";
    // Scaling starts only above 1024, so 1024 itself stays in the base unit while 1536 becomes
    // 1.5.
    QTest::newRow("not above 1024") << 3 << 1024.0 << "1,024 o";
    QTest::newRow("kilo") << 3 << 1536.0 << "1.5 Ko";
    // Giga is the last step: 5e15 / 1024³ is 4656612.87 and is not divided further.
    QTest::newRow("at most giga") << 3 << 5e15 << "4,656,612.9 Go";
    QTest::newRow("mode 1 empty") << 1 << 5.0 << "";
    QTest::newRow("mode 2 empty") << 2 << 5.0 << "";
    QTest::newRow("mode 7 as 0") << 7 << 4096.0 << "4,096";
}

// Fills the dialog for its volume, read on a worker; true when the volume answered.
static bool populated(TDiskInfos &dialog)
{
    // The spy is connected before Populate() starts the work, so the answer cannot be missed. A
    // timeout and a signal carrying false both give false.
    QSignalSpy done(&dialog, &TDiskInfos::populated);
    dialog.Populate();
    return done.wait(10000) && done.at(0).at(0).toBool();
}

void tst_frmDiskInfos::numbers()
{
    QFETCH(int, mode);
    QFETCH(double, value);
    QTEST(FormatDiskNumber(mode, value), "text");
}

void tst_frmDiskInfos::gaugeColours_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("empty") << 0 << QColor(0, 200, 0);
    QTest::newRow("half") << 50 << QColor(100, 100, 0);
    // Red rises by 2 for each percent and green falls by 2 from 200: at 75 that is 150 and 200 -
    // 150 = 50.
    QTest::newRow("75 %") << 75 << QColor(150, 50, 0);
    QTest::newRow("full") << 100 << QColor(200, 0, 0);
}

void tst_frmDiskInfos::gaugeColours()
{
    QFETCH(int, percent);
    QTEST(DiskGaugeColor(percent), "colour");
}

void tst_frmDiskInfos::rootMatchesDf()
{
    VolumeDetails d;
    QVERIFY(readVolumeDetails("/", d));
    QCOMPARE(d.totalBytes, dfField("size", "/"));
    // Other processes may write between the two readings, so free space is allowed 64 MiB of
    // drift, while the total must match exactly.
    QVERIFY(qAbs(d.freeBytesAvailable - dfField("avail", "/")) < 64 * 1024 * 1024);
    QVERIFY(d.bytesPerSector >= 512);
    QVERIFY(!d.fsType.isEmpty());
}

void tst_frmDiskInfos::tmpfsVolume()
{
    QTemporaryDir dir;
    if (!mountTmpfs(dir.path(), "4m"))
        QSKIP("mounting a tmpfs is not allowed here");
    {
        // The inner block closes the file, and so flushes it, before the dialog reads the volume.
        // 3 MiB of 4 MiB is the 75 percent expected of the gauge.
        QFile f(dir.path() + "/fill");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3 * 1024 * 1024, 'x'));
    }
    TDiskInfos dialog;
    dialog.DiskToAnalyse = dir.path();
    QVERIFY(populated(dialog));
    QCOMPARE(dialog.Details().kind, VolumeKind::RamDisk);
    QCOMPARE(dialog.Details().fsType, QString("tmpfs"));
    QCOMPARE(dialog.Details().totalBytes, dfField("size", dir.path()));
    QCOMPARE(dialog.Grid(1)->rowCount(), 3);
    QCOMPARE(dialog.Grid(2)->rowCount(), 6);
    QCOMPARE(dialog.Grid(3)->rowCount(), 7);
    QCOMPARE(dialog.Grid(3)->item(0, 1)->text(), QString("tmpfs"));
    QCOMPARE(dialog.Grid(3)->item(2, 1)->text(), QString("Yes")); // case-sensitive search
    QVERIFY(qAbs(dialog.Gauge()->percent() - 75) <= 2);
    QCOMPARE(dialog.DriveList()->currentData().toString(), dir.path());
    for (int i = 0; i < dialog.DriveList()->count(); ++i) // each drive shows with its icon
        QVERIFY2(!dialog.DriveList()->itemIcon(i).isNull(), qPrintable(dialog.DriveList()->itemText(i)));
    // Typing in the list switches nothing: "[" begins every entry, "/" the root's.
    const int shown = dialog.DriveList()->currentIndex();
    QTest::keyClicks(dialog.DriveList(), "[/");
    QCOMPARE(dialog.DriveList()->currentIndex(), shown);
    // Unmounts before the temporary folder is removed, as a mount point cannot be deleted. The
    // lazy option detaches it even if something still holds it.
    QProcess::execute("umount", {"-l", dir.path()});
}

void tst_frmDiskInfos::volumeGoneWhileOpen()
{
    QTemporaryDir dir;
    if (!mountTmpfs(dir.path(), "1m"))
        QSKIP("mounting a tmpfs is not allowed here");
    TDiskInfos dialog;
    dialog.DiskToAnalyse = "/";
    QVERIFY(populated(dialog));
    dialog.DiskToAnalyse = dir.path();
    // Root, tmpfs, then root again: this leaves the tmpfs in the list as an entry that is not
    // current, ready to be chosen once it is gone.
    QVERIFY(populated(dialog)); // adds the tmpfs to the list
    const int tmpfsEntry = dialog.DriveList()->currentIndex();
    dialog.DiskToAnalyse = "/";
    QVERIFY(populated(dialog));
    QProcess::execute("umount", {"-l", dir.path()});

    QStringList messages;
    ScopedModalDialogRunner runner([&](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            messages << box->text();
        return pressDialogButton(d, "btnOK");
    });
    dialog.chooseEntry(tmpfsEntry);
    // The volume is read on a worker, so the message is polled for. Comparing the whole list also
    // rules out a second message.
    QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList({"The drive is not ready"}), 10000);
    // A failed choice returns to the former volume, both in the property and in the list.
    QCOMPARE(dialog.DiskToAnalyse, QString("/"));
    QCOMPARE(dialog.DriveList()->currentData().toString(), QString("/"));
}

QTEST_MAIN(tst_frmDiskInfos)
#include "tst_frmDiskInfos.moc"
