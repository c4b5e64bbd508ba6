// SPDX-License-Identifier: GPL-3.0-or-later
// The marks of checkable menu items as the application's style paints them in a real menu, in
// the desktop's look and in Dark: a box (a round for an item of a group) that shows empty when
// the item is off and ticked (filled) when it is on, and a frame around an item's picture while
// it is on; each stands out from the menu (3:1).
#include "tests/Pictures.h"
#include "common/DeferredIconStyle.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"

#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QPixmap>
#include <QTest>

using namespace qb;

namespace
{

// The pixels of `a` at 3:1 or more from the same pixel of `b` (or from `b`'s colour).
int standingApart(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += ContrastRatio(a.pixelColor(x, y), b.pixelColor(x, y)) >= 3.0;
    return n;
}

} // namespace

class tst_MenuItemMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SetApplicationStyle(ApplicationStyleName()); } // as the program's application does
    void cleanup() { QVERIFY(SkinManager().SetSkin(QStringLiteral("Default"))); }

    void marksStandOut_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("kind");
        for (const char *skin : {"Default", "Dark"})
            for (const char *kind : {"box", "round", "picture"})
                QTest::addRow("%s, %s", skin, kind) << QString::fromLatin1(skin) << QString::fromLatin1(kind);
    }

    void marksStandOut()
    {
        QFETCH(QString, skin);
        QFETCH(QString, kind);
        QVERIFY(SkinManager().SetSkin(skin));
        QMenu menu;
        QPixmap picture(16, 16);
        picture.fill(QColor(0x80, 0x80, 0x80));
        QActionGroup group(&menu);
        QAction *items[2];
        for (bool on : {false, true}) {
            QAction *a = kind == QLatin1String("picture") ? menu.addAction(QIcon(picture), QStringLiteral("Item"))
                                                          : menu.addAction(QStringLiteral("Item"));
            a->setCheckable(true);
            if (kind == QLatin1String("round"))
                group.addAction(a);
            a->setChecked(on);
            items[on] = a;
        }
        menu.popup(QPoint(10, 10));
        QTRY_VERIFY(menu.isVisible());
        const QImage shot = menu.grab().toImage();
        const QColor back = qbtest::commonestColourOfEveryPixel(shot);
        QCOMPARE(RelativeLuminance(back) < 0.2, skin == QLatin1String("Dark"));
        // The column of marks and pictures at the row's start.
        const auto column = [&](QAction *a) {
            const QRect row = menu.actionGeometry(a);
            return shot.copy(QRect(row.left(), row.top(), row.height() + 6, row.height()));
        };
        const QImage off = column(items[0]), on = column(items[1]);
        QImage plain(off.size(), off.format());
        plain.fill(back);
        if (kind != QLatin1String("picture"))
            QVERIFY2(standingApart(off, plain) >= 20, "no empty box");
        QVERIFY2(standingApart(on, off) >= 20, "no mark");
    }
};

QTEST_MAIN(tst_MenuItemMarks)
#include "tst_MenuItemMarks.moc"
