// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and marks of the main window as the user sees them: palette pictures in the Thumbnails
// view, the Thumb Flow and the desktop's thumbnail cache keep their colours; the flow's panel
// follows a skin chosen while the program runs; the View mode menu marks the focused pane's mode;
// the tool bar's one-colour pictures stand out from the bar in every skin.
#include "app/frmMainMenus.h"
#include "common/DeferredIconStyle.h"
#include "common/ImageExtract.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmLV/frmLVAltCoverFlow.h"
#include "tests/app/MainWindowFixture.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

using namespace qb;
using namespace qbtest;

namespace
{

const QColor Green(0, 128, 0);

bool isGreen(QRgb p)
{
    return qAbs(qRed(p) - Green.red()) <= 12 && qAbs(qGreen(p) - Green.green()) <= 12 && qAbs(qBlue(p) - Green.blue()) <= 12;
}

// How many pixels of `area` of `shot` are the pictures' green, and how many are neither that nor
// the colour of the area's top-left corner (the cell's background).
QPair<int, int> greenAndOther(const QImage &shot, const QRect &area)
{
    const QRect r = area.intersected(shot.rect());
    const QRgb back = shot.pixel(r.topLeft());
    int green = 0, other = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (isGreen(p))
                ++green;
            else if (qAbs(qRed(p) - qRed(back)) > 24 || qAbs(qGreen(p) - qGreen(back)) > 24 ||
                     qAbs(qBlue(p) - qBlue(back)) > 24)
                ++other;
        }
    return {green, other};
}

// A palette PNG of `bits` bits per pixel, all green, larger than any thumbnail.
void writePalettePicture(const QString &path, int bits)
{
    QImage img(QSize(400, 100), bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
    img.setColorTable({Green.rgb(), qRgb(255, 255, 255)});
    img.fill(0);
    QVERIFY(img.save(path, "png"));
}

} // namespace

class tst_frmMainPictures : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        SetApplicationStyle(ApplicationStyleName()); // as the program's application does
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("cache"))));
        useTemporarySettings(m_tmp);
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
    }

    void cleanup()
    {
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // The Thumbnails view and the flow draw a 1-bit and an 8-bit palette picture in its green, and
    // the thumbnails the window had made for the desktop's cache are green as well.
    void palettePicturesKeepTheirColours_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void palettePicturesKeepTheirColours()
    {
        QFETCH(QString, skin);
        writePalettePicture(m_left + QStringLiteral("/mono.png"), 1);
        writePalettePicture(m_left + QStringLiteral("/indexed.png"), 8);
        writeFile(m_left + QStringLiteral("/zz.txt"), "z");
        openPanesWindow(m_w, m_left, m_right);
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *left = m_w->Frame21;
        m_w->Action(QStringLiteral("ActThumbsL"))->trigger();
        focusItem(*m_w, left, QStringLiteral("zz.txt"));
        QAbstractItemView *view = listOf(left);
        for (const char *name : {"mono.png", "indexed.png"}) {
            const QString file = QString::fromLatin1(name);
            const int row = indexOf(left, file);
            QVERIFY(row >= 0);
            QPair<int, int> seen;
            const auto drawn = [&] {
                left->frmLVSyncsManager1->RepaintAll();
                QRect cell = view->visualRect(view->model()->index(row, 0));
                cell.setBottom(cell.bottom() - 22); // the name under the picture
                seen = greenAndOther(view->viewport()->grab().toImage(), cell);
                return seen.first >= 300;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(drawn(), qPrintable(QStringLiteral("%1: %2 green, %3 other pixels")
                                                              .arg(file).arg(seen.first).arg(seen.second)),
                                      20000);
            const QImage cached(ThumbnailCachePath(m_left + u'/' + file, 128));
            QVERIFY2(!cached.isNull(), name);
            QCOMPARE(cached.size(), QSize(128, 32));
            const QPair<int, int> entry = greenAndOther(cached, cached.rect());
            QVERIFY2(entry.first == 128 * 32, qPrintable(QStringLiteral("%1: cached %2 green of %3, %4")
                                                             .arg(file).arg(entry.first).arg(128 * 32)
                                                             .arg(QColor(cached.pixel(0, 0)).name())));
        }

        // The flow shows the picture under the cursor in its green.
        m_w->Action(QStringLiteral("ActReportL"))->trigger();
        m_w->Action(QStringLiteral("ActFlowL"))->trigger();
        QTRY_VERIFY(left->AlternativeFrmLV() && left->dckAltView->isVisible());
        auto *flow = qobject_cast<TfrmLVAlterCoverFlow *>(left->AlternativeFrmLV());
        QVERIFY(flow);
        listOf(left)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), listOf(left));
        for (const char *name : {"mono.png", "indexed.png"}) {
            // Typed, as a user moves the cursor: the flow follows the list's cursor.
            QTest::qWait(QApplication::keyboardInputInterval() + 100);
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(name).section(u'.', 0, 0));
            QCOMPARE(focusedName(left), QString::fromLatin1(name));
            QTRY_COMPARE(flow->lblCaption->text(), QString::fromLatin1(name));
            QPair<int, int> seen;
            QTRY_VERIFY2_WITH_TIMEOUT((seen = greenAndOther(flow->pnlRender->grab().toImage(), flow->pnlRender->rect())).first >= 300,
                                      qPrintable(QStringLiteral("%1: %2 green pixels").arg(QLatin1String(name)).arg(seen.first)),
                                      20000);
        }
    }

    // Skins > Dark while the flow shows: its panel turns dark at once, as on a start in Dark.
    void flowPanelFollowsTheSkin()
    {
        writeFile(m_left + QStringLiteral("/a.txt"), "a");
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        m_w->Action(QStringLiteral("ActFlowL"))->trigger();
        QTRY_VERIFY(left->AlternativeFrmLV() && left->dckAltView->isVisible());
        auto *flow = qobject_cast<TfrmLVAlterCoverFlow *>(left->AlternativeFrmLV());
        QVERIFY(flow);
        const auto corner = [flow] { return QColor(flow->pnlRender->grab().toImage().pixel(2, 2)); };
        QTRY_VERIFY_WITH_TIMEOUT(RelativeLuminance(corner()) > 0.5, 20000);
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
        const QColor caption = flow->lblCaption->palette().color(QPalette::Window);
        QVERIFY2(RelativeLuminance(caption) < 0.2, qPrintable(caption.name()));
        QTRY_COMPARE_WITH_TIMEOUT(corner(), caption, 5000);
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Default")));
        QTRY_VERIFY_WITH_TIMEOUT(RelativeLuminance(corner()) > 0.5, 5000);
    }

    // The View mode menu marks the mode of the pane it acts on, in both skins, and follows the
    // focus to the other pane.
    void viewModeMenuMarksTheFocusedPanesMode_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void viewModeMenuMarksTheFocusedPanesMode()
    {
        QFETCH(QString, skin);
        writeFile(m_left + QStringLiteral("/a.txt"), "a");
        writeFile(m_right + QStringLiteral("/b.txt"), "b");
        openPanesWindow(m_w, m_left, m_right);
        QVERIFY(SkinManager().SetSkin(skin));
        m_w->Action(QStringLiteral("ActThumbsL"))->trigger();
        m_w->Action(QStringLiteral("ActListR"))->trigger();
        auto *menu = m_w->findChild<QMenu *>(QStringLiteral("mnuViewModes"));
        QVERIFY(menu);
        const auto marked = [menu] {
            QStringList names;
            for (QAction *a : menu->actions())
                if (a->isChecked())
                    names << a->objectName();
            return names;
        };
        // What the menu draws, once for each pane: a row marked in one picture and not in the
        // other (its text and icon alike in both) shows the mark.
        QList<QImage> shots;
        for (TFrame2 *pane : {m_w->Frame21, m_w->Frame22}) {
            focusItem(*m_w, pane, pane == m_w->Frame21 ? QStringLiteral("a.txt") : QStringLiteral("b.txt"));
            const QString expected = pane == m_w->Frame21 ? QStringLiteral("ActThumbs") : QStringLiteral("ActList");
            menu->popup(m_w->mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(marked(), QStringList{expected});
            shots << menu->grab().toImage();
            menu->hide();
            QTRY_VERIFY(!menu->isVisible());
        }
        // The pixels of the row that stand apart (3:1 or more) from the same row unmarked.
        const auto markPixels = [menu](const QString &name, const QImage &markedShot, const QImage &plainShot) {
            QAction *action = nullptr;
            for (QAction *a : menu->actions())
                if (a->objectName() == name)
                    action = a;
            const QRect r = menu->actionGeometry(action);
            int standing = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    standing += ContrastRatio(QColor(markedShot.pixel(x, y)), QColor(plainShot.pixel(x, y))) >= 3.0;
            return standing;
        };
        QCOMPARE(shots[0].size(), shots[1].size());
        QVERIFY2(markPixels(QStringLiteral("ActThumbs"), shots[0], shots[1]) >= 20, "ActThumbs");
        QVERIFY2(markPixels(QStringLiteral("ActList"), shots[1], shots[0]) >= 20, "ActList");
    }

    // The ribbon's pictures that are drawn in one colour (Show hidden items, the View mode menu's
    // button) stand out from the bar (3:1) in both skins chosen while the window shows.
    void oneColourToolPicturesStandOut_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void oneColourToolPicturesStandOut()
    {
        QFETCH(QString, skin);
        openPanesWindow(m_w, m_left, m_right);
        QVERIFY(SkinManager().SetSkin(skin == QLatin1String("Dark") ? QStringLiteral("Default") : QStringLiteral("Dark")));
        QTabBar *tabs = m_w->Menus()->tcRibbon;
        QVERIFY(tabs);
        const auto shownOn = [&](TRibbonTab tab, const QString &caption, const QString &name) -> QToolButton * {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i).remove(u'&') == caption)
                    tabs->setCurrentIndex(i);
            QToolBar *bar = m_w->Menus()->RibbonToolBar(tab);
            if (!QTest::qWaitFor([bar] { return bar->isVisible(); }))
                return nullptr;
            for (QToolButton *b : bar->findChildren<QToolButton *>())
                if (b->objectName() == name || (b->defaultAction() && b->defaultAction()->objectName() == name))
                    return b;
            return nullptr;
        };
        QVERIFY(SkinManager().SetSkin(skin));
        const struct {
            TRibbonTab tab;
            const char *caption, *button;
        } shown[] = {{TRibbonTab::View, "View", "ActShowHideHiddenItems"},
                     {TRibbonTab::Home, "Home", "btnmnuViewModes"}};
        for (const auto &[tab, caption, name] : shown) {
            QToolButton *button = shownOn(tab, QLatin1String(caption), QLatin1String(name));
            QVERIFY2(button, qPrintable(name));
            QTRY_VERIFY(button->isVisible());
            const QImage shot = button->grab().toImage();
            QHash<QRgb, int> counts;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    ++counts[shot.pixel(x, y)];
            const QColor back = QColor::fromRgb(std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                                                                 [](auto a, auto b) { return a.second < b.second; })->first);
            // The picture above the caption.
            const int pictureBottom = shot.height() - button->fontMetrics().height() - 4;
            int standing = 0;
            for (int y = 0; y < pictureBottom; ++y)
                for (int x = 0; x < shot.width(); ++x)
                    standing += ContrastRatio(QColor(shot.pixel(x, y)), back) >= 3.0;
            QVERIFY2(standing >= 20, qPrintable(QStringLiteral("%1: %2 pixels at 3:1 on %3")
                                                    .arg(QLatin1String(name)).arg(standing).arg(back.name())));
        }
    }
};

QTEST_MAIN(tst_frmMainPictures)
#include "tst_frmMainPictures.moc"
