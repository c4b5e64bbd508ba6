// SPDX-License-Identifier: GPL-3.0-or-later
// Windows the main window opens draw in the skin chosen, read from their pixels in the desktop's
// own look and in Dark: the progress window of a copy started with F5 (also when the skin is
// chosen while it shows) and the question it asks about a name taken, and the Disk properties
// with their section headers.
#include "tests/Pictures.h"
#include <QAbstractItemView>

#include "tests/app/MainWindowFixture.h"
#include "tests/app/OperationLaunchHook.h"

#include "app/frmDiskInfos.h"
#include "common/DialogRunner.h"
#include "common/RollPanel.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "fileops/frmFileOperationsProgress.h"

#include <QImage>
#include <QLabel>
#include <QMenu>

using namespace qb;
using namespace qbtest;

namespace
{

// The colour at a widget's top-left corner (inside any frame): its background.
QColor backgroundOf(QWidget *w)
{
    const QImage image = w->grab().toImage();
    return image.pixelColor(2, 2);
}

// The pixel of a picture that stands out most from `background`: its text.
QColor textOf(const QImage &image, const QColor &background)
{
    QColor best = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); ContrastRatio(c, background) > ContrastRatio(best, background))
                best = c;
    return best;
}

QColor textOf(QWidget *w, const QColor &background)
{
    return textOf(w->grab().toImage(), background);
}

bool isDark(const QColor &c)
{
    return RelativeLuminance(c) < 0.2;
}

// Empty when `window` and its labels are drawn dark in a dark skin and light in a light one,
// and the labels read on their backgrounds; read from the window's picture, where the labels are.
QString followsTheSkin(QWidget *window)
{
    const bool dark = IsDarkSkin();
    const QImage image = window->grab().toImage();
    if (const QColor drawn = image.pixelColor(2, 2); isDark(drawn) != dark)
        return QStringLiteral("%1 drawn %2").arg(window->objectName(), drawn.name());
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty())
            continue;
        const QRect r(label->mapTo(window, QPoint(0, 0)), label->size());
        const QImage part = image.copy(r);
        const QColor back = part.pixelColor(0, part.height() / 2);
        if (isDark(back) != dark)
            return QStringLiteral("%1 drawn on %2").arg(label->objectName(), back.name());
        QColor text = back;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                if (const QColor c = part.pixelColor(x, y); ContrastRatio(c, back) > ContrastRatio(text, back))
                    text = c;
        if (const double ratio = ContrastRatio(text, back); ratio < 4.5)
            return QStringLiteral("%1 reads at %2:1").arg(label->objectName()).arg(ratio, 0, 'f', 1);
    }
    return {};
}

// Empty when the open `menu` is drawn dark in a dark skin and light in a light one, with the
// text of each item it offers reading on the item's background; read from the menu's picture.
QString menuFollowsTheSkin(QMenu *menu)
{
    const QImage image = menu->grab().toImage();
    if (const QColor drawn = qbtest::commonestColourOfEveryPixel(image); isDark(drawn) != IsDarkSkin())
        return QStringLiteral("%1 drawn %2").arg(menu->objectName(), drawn.name());
    for (QAction *a : menu->actions()) {
        const QRect row = menu->actionGeometry(a);
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled() || row.isEmpty())
            continue;
        // The text: past the column of marks and images, short of a submenu's arrow.
        const QImage text = image.copy(row.adjusted(row.height() + 4, 1, -row.height(), -1));
        const QColor back = qbtest::commonestColourOfEveryPixel(text);
        if (const double ratio = ContrastRatio(textOf(text, back), back); ratio < 4.5)
            return QStringLiteral("%1: \"%2\" reads at %3:1 on %4")
                .arg(menu->objectName(), a->text())
                .arg(ratio, 0, 'f', 1)
                .arg(back.name());
    }
    return {};
}

} // namespace

class tst_SkinnedWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    static void skins()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << QStringLiteral("Default");
        QTest::newRow("Dark") << QStringLiteral("Dark");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        writeOfflineSettings(IniFilePath);
    }

    void cleanup() { QVERIFY(SkinManager().SetSkin(QStringLiteral("Default"))); }

    void progressWindowAndItsQuestion_data() { skins(); }
    void progressWindowAndItsQuestion()
    {
        QFETCH(QString, skin);
        const QString left = m_tmp.filePath(skin + QStringLiteral("/left"));
        const QString right = m_tmp.filePath(skin + QStringLiteral("/right"));
        writeFile(left + QStringLiteral("/taken.txt"), "new");
        writeFile(right + QStringLiteral("/taken.txt"), "old");

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        // Started in the other skin: the skin is chosen while the window shows.
        const QString other = skin == QLatin1String("Dark") ? QStringLiteral("Default") : QStringLiteral("Dark");
        QVERIFY(SkinManager().SetSkin(other));
        w.Frame21->ChangePath(left);
        w.Frame22->ChangePath(right);
        QVERIFY(settle(w.Frame21));
        QVERIFY(settle(w.Frame22));
        focusItem(w, w.Frame21, QStringLiteral("taken.txt"));

        std::shared_ptr<TOperationControl> control;
        QTest::keyClick(listOf(w.Frame21), Qt::Key_F5);
        QDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog("qb::TformFileOp")), 20000);
        QVERIFY(onOperationLaunched(*dialog, [&](std::shared_ptr<TOperationControl> launched) {
            control = std::move(launched);
            control->setPaused(true); // held until its window has been read
        }));
        QString question;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            d.show();
            question = followsTheSkin(&d);
            question += u'|';
            return int(QDialog::Rejected);
        });
        pressDialogButton(*dialog, QStringLiteral("btOK"));
        QVERIFY(control);
        QTRY_VERIFY_WITH_TIMEOUT(control->ThreadRunning, 20000);
        TfrmFileOpProgr *progress = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TfrmFileOpProgr *>(top); p && p->control() == control)
                progress = p;
        QVERIFY(progress);
        progress->Timer1Timer(); // shows as it does once the work takes a while
        QVERIFY(progress->isVisible());
        QString why = followsTheSkin(progress);
        QVERIFY2(why.isEmpty(), qPrintable(other + QStringLiteral(": ") + why));
        QVERIFY(SkinManager().SetSkin(skin));
        QCoreApplication::processEvents();
        why = followsTheSkin(progress);
        QVERIFY2(why.isEmpty(), qPrintable(skin + QStringLiteral(": ") + why));

        control->setPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 20000);
        QVERIFY2(question == QLatin1String("|"), qPrintable(question));
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone && !control->ThreadRunning, 20000);
    }

    void diskProperties_data() { skins(); }
    void diskProperties()
    {
        QFETCH(QString, skin);
        QString why = QStringLiteral("not opened");
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *disk = qobject_cast<TDiskInfos *>(&d);
            if (!disk)
                return int(QDialog::Rejected);
            disk->show();
            why = followsTheSkin(disk);
            const QList<TRollPanel *> sections = disk->findChildren<TRollPanel *>();
            if (sections.isEmpty())
                why += QStringLiteral("no sections");
            for (TRollPanel *rp : sections) {
                const QColor header = backgroundOf(rp->PanelHeader());
                const bool cream = header == TRollPanel::DefaultHeaderColor();
                if (cream != (skin == QLatin1String("Default")))
                    why += QStringLiteral(" %1 header drawn %2").arg(rp->objectName(), header.name());
                if (const double r = ContrastRatio(textOf(rp->PanelHeader(), header), header); r < 4.5)
                    why += QStringLiteral(" %1 header reads at %2:1").arg(rp->objectName()).arg(r, 0, 'f', 1);
            }
            return int(QDialog::Rejected);
        });
        TfrmMainGui w;
        w.resize(900, 600);
        showActive(w);
        QVERIFY(SkinManager().SetSkin(skin));
        w.Frame21->ChangePath(m_tmp.path());
        QVERIFY(settle(w.Frame21));
        w.ShowDiskProperties(w.Frame21);
        QTRY_VERIFY_WITH_TIMEOUT(why != QLatin1String("not opened"), 20000);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // Every menu of the window (its tool bar buttons', the panes' and their tabs' context menus),
    // made before the skin was chosen, opens in that skin with its items readable.
    void menusFollowTheSkin_data() { skins(); }
    void menusFollowTheSkin()
    {
        QFETCH(QString, skin);
        writeFile(m_tmp.filePath(QStringLiteral("menus/a.txt")), "a");
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        w.Frame21->ChangePath(m_tmp.filePath(QStringLiteral("menus")));
        QVERIFY(settle(w.Frame21));
        focusItem(w, w.Frame21, QStringLiteral("a.txt"));
        // The menus exist and have been shown in the other skin first.
        const QString other = skin == QLatin1String("Dark") ? QStringLiteral("Default") : QStringLiteral("Dark");
        QStringList why;
        for (const QString &s : {other, skin}) {
            QVERIFY(SkinManager().SetSkin(s));
            int read = 0;
            for (QMenu *menu : w.findChildren<QMenu *>()) {
                menu->popup(w.mapToGlobal(QPoint(40, 40)));
                QTRY_VERIFY(menu->isVisible());
                const QList<QAction *> items = menu->actions();
                if (std::none_of(items.cbegin(), items.cend(), [](QAction *a) { return a->isVisible(); })) {
                    menu->hide();
                    continue; // nothing to offer now (a list of open viewers, of news)
                }
                if (s == skin) {
                    if (const QString wrong = menuFollowsTheSkin(menu); !wrong.isEmpty())
                        why << wrong;
                    ++read;
                }
                menu->hide();
                QTRY_VERIFY(!menu->isVisible());
            }
            if (s == skin)
                QVERIFY2(read >= 10, qPrintable(QString::number(read)));
        }
        QVERIFY2(why.isEmpty(), qPrintable(why.join(QStringLiteral("; "))));
        for (const char *name : {"mnuViewModes", "PopupFolder", "puTabFolder"})
            QVERIFY2(w.findChild<QMenu *>(QLatin1String(name)), name);
    }
};

QTEST_MAIN(tst_SkinnedWindows)
#include "tst_SkinnedWindows.moc"
