// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table as the program asks it many times over: a volume mounted, stacked over another
// or unmounted after a read is seen at the next ask. Runs in a mount namespace of its own.
#include "platform/FileSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace qb;

class tstx_MountTable : public QObject
{
    Q_OBJECT

    static bool listed(const QString &mountPoint, const QString &fsType)
    {
        for (const MountEntry &m : mountTable())
            if (m.mountPoint == mountPoint && (fsType.isEmpty() || m.fsType == fsType))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount");
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt")) == QFile::symLinkTarget(QStringLiteral("/proc/1/ns/mnt")))
            QSKIP("needs a mount namespace of its own");
    }

    void changesAreSeenAtTheNextAsk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString point = dir.path();
        const QByteArray encoded = QFile::encodeName(point);
        QVERIFY(!listed(point, {}));
        const QString before = mountPointOf(point);
        QCOMPARE(mountTable().size(), mountTable().size()); // asked twice without a change

        QCOMPARE(::mount("qbfirst", encoded.constData(), "tmpfs", 0, "size=1m"), 0);
        QVERIFY(listed(point, QStringLiteral("tmpfs")));
        QCOMPARE(mountPointOf(point), point);
        QCOMPARE(mountOf(point + QStringLiteral("/inside")).source, QStringLiteral("qbfirst"));

        // A second volume over the first: the later one holds the path.
        QCOMPARE(::mount("qbsecond", encoded.constData(), "tmpfs", 0, "size=1m"), 0);
        QCOMPARE(mountOf(point).source, QStringLiteral("qbsecond"));

        QCOMPARE(::umount(encoded.constData()), 0);
        QCOMPARE(mountOf(point).source, QStringLiteral("qbfirst"));
        QCOMPARE(::umount(encoded.constData()), 0);
        QVERIFY(!listed(point, {}));
        QCOMPARE(mountPointOf(point), before);
    }
};

QTEST_GUILESS_MAIN(tstx_MountTable)
#include "tstx_MountTable.moc"
