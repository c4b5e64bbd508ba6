// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's views beside its list, in a real main window as a user meets them: the drive panel
// shows a volume filled almost to the brim with a red bar, and the folder tree follows the pane
// while a volume's server has died (its mount among the user's volumes never answers).
#include "frmLV/framePanelDrive.h"
#include "frmLV/frmLVGlue.h"
#include "frmLV/frmShellTree.h"
#include "platform/FileName.h"
#include "tests/FullVolume.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/helpers/HangFsMount.h"

#include <QScopeGuard>
#include <QTest>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace qb;
using namespace qbtest;

namespace
{

// A mount point of this process's own where the user's volumes are mounted; empty when it cannot
// be made (not root).
QString userMountPoint(const char *what)
{
    const QString point = QStringLiteral("/mnt/qbtest-%1-%2").arg(QLatin1String(what)).arg(::getpid());
    return ::mkdir(fileNameToBytes(point).constData(), 0755) == 0 ? point : QString();
}

// Fills the volume mounted on `point` until `percent` of it is in use; false when it cannot.
bool fillTo(const QString &point, int percent)
{
    struct statvfs v;
    if (::statvfs(fileNameToBytes(point).constData(), &v) != 0)
        return false;
    const qint64 total = qint64(v.f_blocks) * qint64(v.f_frsize);
    QFile filler(point + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const qint64 wanted = total * percent / 100 + qint64(v.f_frsize);
    return filler.write(QByteArray(int(wanted), 'f')) == wanted && filler.flush();
}

} // namespace

class tst_PaneSideViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void cleanup() { m_w.reset(); }

    // The bar of a volume 95 % full is red, as the user sees it on unfolding the panel.
    void drivePanelShowsAFullVolumeRed()
    {
        const QString point = userMountPoint("full");
        if (point.isEmpty())
            QSKIP("cannot make a mount point under /mnt");
        auto removePoint = qScopeGuard([&] { ::rmdir(fileNameToBytes(point).constData()); });
        FullVolume volume(point, "size=1m");
        if (!volume.mounted())
            QSKIP("mounting a tmpfs is refused here");
        QVERIFY(fillTo(point, 95));

        freshPaneFolders(m_tmp, m_left, m_right);
        openPanesWindow(m_w, m_left, m_right);
        TFrmPanelDrive *panel = glueOf(m_w->Frame21)->FrmPanelDrive1;
        QVERIFY(panel);
        panel->BtnArrowSimple()->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->OpenMode(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(panel->VolumeButton(point), qPrintable(panel->LogicalDrives().join(u' ')), 20000);
        TZKVspTBXButton *button = panel->VolumeButton(point);
        QTRY_VERIFY_WITH_TIMEOUT(panel->BarOf(button)->percent() != TFrmPanelDrive::UnknownPercent, 20000);
        const int percent = panel->BarOf(button)->percent();
        QVERIFY2(percent >= 95 && percent <= 100, qPrintable(QString::number(percent)));
        const QColor bar = panel->BarOf(button)->color();
        QVERIFY2(bar.red() >= 190 && bar.green() <= 10 && bar.blue() == 0, qPrintable(bar.name()));
        QVERIFY(button->toolTip().contains(QLatin1String(" free on ")));
        // The root volume, far from full here, is not red.
        const QColor root = panel->BarOf(panel->VolumeButton(QStringLiteral("/")))->color();
        QVERIFY2(root != bar, qPrintable(root.name()));
    }

    // With a dead server's volume among the user's volumes, the tree shown beside the pane puts
    // its cursor on the pane's folder, and follows the pane to another one.
    void treeFollowsThePaneBesideADeadVolume()
    {
        const QString point = userMountPoint("dead");
        if (point.isEmpty())
            QSKIP("cannot make a mount point under /mnt");
        auto removePoint = qScopeGuard([&] { ::rmdir(fileNameToBytes(point).constData()); });
        freshPaneFolders(m_tmp, m_left, m_right);
        QVERIFY(QDir().mkpath(m_left + QStringLiteral("/deeper/still")));
        openPanesWindow(m_w, m_left, m_right);
        // The server dies while the window is open (the panes show folders of their own).
        HangFsMount dead;
        if (const QString refused = dead.mount(point, 120000); !refused.isEmpty())
            QSKIP(qPrintable(refused));
        TFrame2 *pane = m_w->Frame21;
        TPaneGlue *glue = glueOf(pane);
        pane->spShellTree->click();
        QTRY_VERIFY_WITH_TIMEOUT(glue->TreeVisible(), 20000);
        TframeShellTree *tree = glue->frmShellTree1;
        const auto onPanesFolder = [&] { return !tree->SelectionPending() && tree->GetFullPIDL() == pane->FullPIDL(); };
        QVERIFY2(QTest::qWaitFor(onPanesFolder, 30000), "the tree's cursor is not on the pane's folder after 30 s");
        pane->ChangePath(m_left + QStringLiteral("/deeper/still"));
        QVERIFY(settle(pane));
        QVERIFY2(QTest::qWaitFor(onPanesFolder, 30000), "the tree did not follow the pane");
        QVERIFY(!dead.watchdogFired());
    }
};

QTEST_MAIN(tst_PaneSideViews)
#include "tst_PaneSideViews.moc"
