// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel opened from the real window draws its section headers in the skin's colours:
// cream in the desktop's own look, the skin's own in a skin of colours, the caption readable on
// each, and it follows a change of skin while it is open.
#include <QAbstractItemView>

#include "tests/app/MainWindowFixture.h"

#include "common/RollPanel.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmLV/frmLVSearchPanel.h"

#include <QImage>

#include <cmath>

using namespace qb;
using namespace qbtest;

class tst_SearchPanelSkin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        writeFile(m_tmp.filePath(QStringLiteral("left/notes.txt")));
        writeOfflineSettings(IniFilePath);
    }

    void headersFollowTheSkin()
    {
        TfrmMainGui w;
        w.resize(1100, 700);
        showActive(w);
        w.Frame21->ChangePath(m_tmp.filePath(QStringLiteral("left")));
        QVERIFY(settle(w.Frame21));
        focusItem(w, w.Frame21, QStringLiteral("notes.txt"));
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Default")));
        QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(w.SearchFrame);
        TSearchPanel *panel = glueOf(w.SearchFrame)->SearchPanel;
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        const QList<TRollPanel *> sections = panel->findChildren<TRollPanel *>();
        QVERIFY(!sections.isEmpty());

        // The colour drawn at the header's left edge (no caption there), and its caption's.
        const auto drawn = [](TRollPanel *rp) {
            const QImage image = rp->PanelHeader()->grab().toImage();
            return image.pixelColor(1, image.height() / 2);
        };
        for (TRollPanel *rp : sections) {
            QCOMPARE(drawn(rp), TRollPanel::DefaultHeaderColor());
            QVERIFY(ContrastRatio(rp->PanelHeader()->textColor(), drawn(rp)) >= 4.5);
        }

        QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
        QCoreApplication::processEvents();
        const QColor button = QApplication::palette().color(QPalette::Active, QPalette::Button);
        QVERIFY(button != TRollPanel::DefaultHeaderColor());
        for (TRollPanel *rp : sections) {
            QCOMPARE(drawn(rp), button);
            QVERIFY2(ContrastRatio(rp->PanelHeader()->textColor(), drawn(rp)) >= 4.5,
                     qPrintable(rp->PanelHeader()->textColor().name() + u' ' + drawn(rp).name()));
        }
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Default")));
    }
};

QTEST_MAIN(tst_SearchPanelSkin)
#include "tst_SearchPanelSkin.moc"
