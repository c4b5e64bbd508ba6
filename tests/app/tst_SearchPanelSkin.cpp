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
#include <QScopeGuard>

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

    // Each header shows its caption whole, clear of its button, also in a narrow window and a
    // large font: the caption's drawn span is as wide as the caption.
    void headersShowTheirCaptionsWhole_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("usual font") << 0;
        QTest::newRow("large font") << 16;
    }

    void headersShowTheirCaptionsWhole()
    {
        QFETCH(int, pointSize);
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
        if (pointSize > 0) {
            QFont large = before;
            large.setPointSize(pointSize);
            QApplication::setFont(large);
        }
        TfrmMainGui w;
        w.resize(640, 600);
        showActive(w);
        w.Frame21->ChangePath(m_tmp.filePath(QStringLiteral("left")));
        QVERIFY(settle(w.Frame21));
        focusItem(w, w.Frame21, QStringLiteral("notes.txt"));
        QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(w.SearchFrame);
        TSearchPanel *panel = glueOf(w.SearchFrame)->SearchPanel;
        QTRY_VERIFY(panel && panel->isVisible());
        const QList<TRollPanel *> sections = panel->findChildren<TRollPanel *>();
        QVERIFY(!sections.isEmpty());
        for (TRollPanel *rp : sections) {
            TZQPanel *header = rp->PanelHeader();
            const QImage image = header->grab().toImage();
            const QColor back = image.pixelColor(1, image.height() / 2);
            // The columns holding caption pixels, left of the button.
            int first = -1, last = -1;
            for (int x = 0; x < image.width() - header->height(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (ContrastRatio(image.pixelColor(x, y), back) >= 3.0) {
                        first = first < 0 ? x : first;
                        last = x;
                        break;
                    }
            const int wanted = header->fontMetrics().boundingRect(rp->HeaderCaption()).width();
            QVERIFY2(first > 0 && last - first + 3 >= wanted,
                     qPrintable(QStringLiteral("%1: drawn %2-%3 of %4 px, caption %5 px")
                                    .arg(rp->HeaderCaption())
                                    .arg(first)
                                    .arg(last)
                                    .arg(image.width())
                                    .arg(wanted)));
            // Its rows too: the caption is not cut at the top or the bottom.
            QVERIFY(header->height() >= header->fontMetrics().height());
        }
    }
};

QTEST_MAIN(tst_SearchPanelSkin)
#include "tst_SearchPanelSkin.moc"
