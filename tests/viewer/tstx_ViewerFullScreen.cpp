// SPDX-License-Identifier: GPL-3.0-or-later
// The media player full screen, on a real X server, with each engine: the picture shows on the
// screen, the control panel is drawn in the skin's colours with the controls the player shows,
// a medium that ends with Repeat plays again full screen (also when the first engine gives the
// medium up and hands it on), and leaving puts everything back. The control row, in the window
// and full screen, has no control over another and lists what it hides in its overflow menu. A
// subtitle shows whole above the panel while the panel shows.
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/clsMMWrappers.h"
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmViewer.h"
#include "viewer/frmViewerIni.h"
#include "tests/OverflowChevron.h"
#include "tests/X11Fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSlider>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QWidgetAction>
#include <QtTest>

using namespace qb;

namespace {

// WCAG's contrast ratio of two colours (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of pixels of a picture that are not (nearly) black.
double lit(const QImage &picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    qint64 lit = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (qGray(img.pixel(x, y)) > 24)
                ++lit;
    return img.isNull() ? 0 : double(lit) / (double(img.width() / 2) * double(img.height() / 2));
}

// The texts of the visible buttons of the player's toolbar.
QStringList shownButtons(TfrmMMPlayer *player)
{
    QStringList shown;
    auto *bar = player->controls()->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    for (QAction *a : bar->actions())
        if (QWidget *w = bar->widgetForAction(a); w && w->isVisible() && !a->text().isEmpty())
            shown << a->text();
    return shown;
}

// What is wrong with the player's control row as the user meets it: two of its controls over
// each other ("»" and the separators included), a control right of "»", a control the row hides
// that its overflow menu does not list, or a "»" that does not stand out from its bar. Empty when
// nothing is.
QString rowFaults(TfrmMMPlayer *player)
{
    auto *bar = player->controls()->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    QToolButton *more = test::overflowButton(bar);
    QList<QWidget *> shown;
    QHash<QWidget *, QString> names;
    for (QAction *a : bar->actions())
        if (QWidget *w = bar->widgetForAction(a); w && w->isVisible()) {
            shown << w;
            names.insert(w, a->isSeparator() ? QStringLiteral("separator after ") + names.value(shown.value(shown.size() - 2))
                                             : a->objectName());
        }
    if (more && more->isVisible()) {
        shown << more;
        names.insert(more, QStringLiteral("\u00BB"));
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                return QStringLiteral("%1 over %2").arg(names.value(shown[i]), names.value(shown[j]));
    if (more && more->isVisible())
        for (QWidget *w : shown)
            if (w != more && w->geometry().right() >= more->geometry().left())
                return QStringLiteral("%1 right of \u00BB").arg(names.value(w));
    for (QAction *a : bar->actions())
        if (!a->isSeparator() && a->isVisible() && !bar->widgetForAction(a)->isVisible()
            && !(more && more->isVisible() && more->menu() && more->menu()->actions().contains(a)))
            return QStringLiteral("%1 is neither on the row nor in its overflow menu").arg(a->objectName());
    if (more && more->isVisible() && test::chevronStandsOut(bar) < 100)
        return QStringLiteral("\u00BB hardly shows on its bar (%1)").arg(test::chevronStandsOut(bar));
    return {};
}

} // namespace

class tstx_ViewerFullScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup() { FreeMMWrappers(); }
    void fullScreenWithEachEngine_data();
    void fullScreenWithEachEngine();
    void subtitleClearsThePanel_data();
    void subtitleClearsThePanel();
    void overflowOpensOnAClick_data();
    void overflowOpensOnAClick();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool ffmpeg(const QStringList &arguments);

    QTemporaryDir m_dir;
};

bool tstx_ViewerFullScreen::ffmpeg(const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

void tstx_ViewerFullScreen::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is not installed");
    // A bright moving picture with sound, 3 s.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=3", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=3", "-c:v", "libtheora", "-c:a", "libvorbis", "clip.mkv"}));
    // VP8 and Vorbis with two sound streams and a subtitle: GStreamer without its text renderer
    // gives it up after the open, and the next engine plays it.
    QFile cue(path("cue.srt"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("1\n00:00:00,500 --> 00:00:02,500\nHELLO\n");
    cue.close();
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=3", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=3", "-f", "lavfi", "-i", "sine=frequency=880:duration=3", "-i",
                    "cue.srt", "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libvpx", "-c:a",
                    "libvorbis", "-c:s", "srt", "tracks.mkv"}));
    // A picture with sound long enough for a whole test on its first play.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=30", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=30", "-c:v", "libtheora", "-c:a", "libvorbis", "long.mkv"}));
    // A dark upright picture (on any landscape screen it reaches the screen's foot, where the
    // panel lies) with one subtitle all along.
    QFile line(path("line.srt"));
    QVERIFY(line.open(QIODevice::WriteOnly));
    line.write("1\n00:00:00,000 --> 00:00:20,000\nHELLO\n");
    line.close();
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=0x303030:size=240x320:rate=10:duration=20", "-i", "line.srt",
                    "-map", "0", "-map", "1", "-c:v", "libtheora", "-c:s", "srt", "-disposition:s:0", "default",
                    "upright.mkv"}));
}

void tstx_ViewerFullScreen::fullScreenWithEachEngine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("skin");
    QTest::newRow("GStreamer") << "clip.mkv" << "0" << "Default";
    QTest::newRow("libVLC") << "clip.mkv" << "2" << "Default";
    QTest::newRow("Qt Multimedia") << "clip.mkv" << "1" << "Default";
    QTest::newRow("GStreamer, Dark skin") << "clip.mkv" << "0" << "Dark";
    QTest::newRow("Qt Multimedia, Dark skin") << "clip.mkv" << "1" << "Dark";
    QTest::newRow("handed on from GStreamer") << "tracks.mkv" << "01" << "Default";
    QTest::newRow("handed on from GStreamer, Dark skin") << "tracks.mkv" << "01" << "Dark";
}

// Full screen is entered with the player's button; what follows runs inside the form's loop (and
// the loops of the forms after it), driven by a timer, until the test leaves with a key.
void tstx_ViewerFullScreen::fullScreenWithEachEngine()
{
    QFETCH(QString, file);
    QFETCH(QString, order);
    QFETCH(QString, skin);
    LoadSkinsFromFolders();
    QVERIFY(SkinManager().SetSkin(skin));
    const auto restoreSkin = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    const auto first = TMMSelection(order.front().digitValue());
    QString why;
    if (!MMEngineAvailable(first, &why))
        QSKIP(qPrintable("engine cannot start here: " + why));
    int boxes = 0;
    ScopedModalDialogRunner runner([&boxes](QDialog &) {
        ++boxes;
        return int(QDialog::Accepted);
    });
    TFrmViewer viewer;
    viewer.resize(900, 600);
    viewer.show();
    viewer.LoadFromIni(QStringLiteral("DummyFile"), QStringLiteral("QuickView"));
    viewer.viewerIni()->ViMMFrameworkOrder = order;
    TfrmMMPlayer *player = viewer.mediaPlayer();
    player->RepeatList = true;
    int opened = 0;
    player->OnMediaOpen = [&opened] { ++opened; };
    const QStringList list {path(file)};
    QVERIFY(viewer.OpenFileList(&list, false));
    const auto playing = [&] {
        return viewer.CurrentMode() == vQBmodeVideo && player->engine() && player->engine()->HasVideo()
            && player->PlaybackState() == mmsPlaying && player->engine()->MediaPositionMSec() > 300;
    };
    QTRY_VERIFY_WITH_TIMEOUT(playing() || boxes > 0, 60000);
    QCOMPARE(boxes, 0);
    // The player's timer enables the button a moment after the picture is known.
    QTRY_VERIFY_WITH_TIMEOUT(player->action(QStringLiteral("TBXItFullScr"))->isEnabled(), 15000);
    // The row is laid out again as the engine names its streams: wait until it settles.
    QTRY_VERIFY2_WITH_TIMEOUT(shownButtons(player).contains(QStringLiteral("Fullscreen")),
                              qPrintable(shownButtons(player).join(u',')), 10000);
    // On a loaded machine a stream named late lays the row out once more: take the row once it
    // has stayed the same for a while.
    QStringList inFrame = shownButtons(player);
    const QDeadlineTimer settling(15000);
    for (int same = 0; same < 4 && !settling.hasExpired();) {
        QTest::qWait(150);
        const QStringList now = shownButtons(player);
        same = now == inFrame ? same + 1 : 0;
        inFrame = now;
    }
    QVERIFY2(rowFaults(player).isEmpty(), qPrintable(rowFaults(player)));
    QWidget *panel = player->controls();

    enum Step { entering, repeating, leaving, done };
    Step step = entering;
    QString failure;
    int openedBefore = 0;
    QDeadlineTimer deadline(90000);
    QTimer driver;
    driver.setInterval(100);
    const auto fail = [&](const QString &why) {
        failure = why;
        step = done;
        if (TBaseMMWrapper *e = player->engine(); e && e->fullScreenForm())
            e->fullScreenForm()->close();
    };
    connect(&driver, &QTimer::timeout, &viewer, [&] {
        TBaseMMWrapper *engine = player->engine();
        TFullScreenForm *form = engine ? engine->fullScreenForm() : nullptr;
        if (deadline.hasExpired())
            return fail(QStringLiteral("timed out at step %1 (full screen: %2, state %3, opened %4 times, at %5 ms)")
                            .arg(int(step))
                            .arg(player->PlayingFullScreen())
                            .arg(int(player->PlaybackState()))
                            .arg(opened)
                            .arg(engine ? engine->MediaPositionMSec() : -1));
        switch (step) {
        case entering: {
            if (!form || !form->isVisible() || !playing())
                return;
            // The picture on the screen, where the player's window never was (beside it, above
            // the panel): not black.
            const int right = viewer.frameGeometry().right() + 1;
            const QRect beside(right, form->height() / 8, form->width() - right - 8, form->height() / 3);
            if (beside.width() < 50 || beside.bottom() >= panel->mapTo(form, QPoint(0, 0)).y())
                return fail(QStringLiteral("no room beside the window on this screen"));
            const QImage shown =
                form->screen()->grabWindow(0, beside.x(), beside.y(), beside.width(), beside.height()).toImage();
            if (lit(shown) < 0.05)
                return; // its first frame may take a moment
            // The panel's texts against its background, in the skin's colours.
            const QPalette p = panel->palette();
            if (contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)) < 3
                || contrast(p.color(QPalette::ButtonText), p.color(QPalette::Window)) < 3)
                return fail(QStringLiteral("the panel's texts are %1 and %2 on %3")
                                .arg(p.color(QPalette::WindowText).name(), p.color(QPalette::ButtonText).name(),
                                     p.color(QPalette::Window).name()));
            if (p.color(QPalette::Window) != viewer.palette().color(QPalette::Window))
                return fail(QStringLiteral("the panel is not in the window's colours"));
            const QStringList inForm = shownButtons(player);
            // Play and Pause take turns in one place, as the medium plays or waits.
            const auto turn = [](const QString &b) { return b == QStringLiteral("Pause") ? QStringLiteral("Play") : b; };
            QStringList turnsInForm;
            for (const QString &button : inForm)
                turnsInForm << turn(button);
            for (const QString &button : inFrame)
                if (!turnsInForm.contains(turn(button)) && button != QStringLiteral("Frameworks"))
                    return fail(QStringLiteral("\"%1\" is hidden full screen: %2").arg(button, inForm.join(u',')));
            if (const QString faults = rowFaults(player); !faults.isEmpty())
                return fail(QStringLiteral("full screen: ") + faults);
            // What the user sees, kept where QB_TEST_SCREENSHOTS says.
            if (const QString dir = qEnvironmentVariable("QB_TEST_SCREENSHOTS"); !dir.isEmpty())
                form->screen()->grabWindow(0).save(QStringLiteral("%1/fullscreen-%2.png").arg(dir, QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
            openedBefore = opened;
            step = repeating;
            return;
        }
        case repeating:
            // The medium ended, played again (by the engine it was handed on to), full screen.
            if (opened > openedBefore && form && form->isVisible() && playing()) {
                step = leaving;
                QTest::keyClick(form, Qt::Key_Escape);
            }
            return;
        case leaving:
        case done: return;
        }
    });
    driver.start();
    QTimer::singleShot(0, player, [player] { player->action(QStringLiteral("TBXItFullScr"))->trigger(); });
    QTRY_VERIFY_WITH_TIMEOUT(step == done || (step == leaving && !player->PlayingFullScreen()), 120000);
    driver.stop();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(boxes, 0);
    // Back in the player: the panel with its own colours again, the medium still playing.
    QCOMPARE(panel->parentWidget(), player);
    QVERIFY(!panel->testAttribute(Qt::WA_SetPalette));
    QCOMPARE(player->videoOut()->window(), viewer.window());
    QCOMPARE(viewer.CurrentMode(), vQBmodeVideo);
    QTRY_VERIFY_WITH_TIMEOUT(playing(), 30000);
    QVERIFY(!player->PlayingFullScreen());
    // The row is laid out again once the window has its size back (late on a loaded machine).
    QTRY_COMPARE_WITH_TIMEOUT(shownButtons(player), inFrame, 20000);
}

void tstx_ViewerFullScreen::subtitleClearsThePanel_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("libVLC") << "2";
    QTest::newRow("Qt Multimedia") << "1";
    QTest::newRow("GStreamer") << "0";
}

// Full screen, the subtitle shows whole above the control panel while the panel shows, the way
// it shows once the panel has gone: the light pixels of the picture over the panel then are as
// many as those of the whole picture after. Before, the engines that burn the subtitle into the
// picture drew it under the panel, only its top edge in sight.
void tstx_ViewerFullScreen::subtitleClearsThePanel()
{
    QFETCH(QString, order);
    const auto engine = TMMSelection(order.toInt());
    QString why;
    if (!MMEngineAvailable(engine, &why))
        QSKIP(qPrintable("engine cannot start here: " + why));
    QStringList boxes;
    ScopedModalDialogRunner runner([&boxes](QDialog &d) {
        QStringList texts;
        for (const QLabel *label : d.findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        boxes << texts.join(u' ');
        return int(QDialog::Accepted);
    });
    TFrmViewer viewer;
    viewer.resize(700, 500);
    viewer.show();
    viewer.LoadFromIni(QStringLiteral("DummyFile"), QStringLiteral("QuickView"));
    viewer.viewerIni()->ViMMFrameworkOrder = order;
    TfrmMMPlayer *player = viewer.mediaPlayer();
    player->HideMouseCursorInFullScr = true;
    const QStringList list {path("upright.mkv")};
    QVERIFY(viewer.OpenFileList(&list, false));
    const auto playing = [&] {
        return player->engine() && player->engine()->HasVideo() && player->PlaybackState() == mmsPlaying
            && player->engine()->MediaPositionMSec() > 300;
    };
    QTRY_VERIFY_WITH_TIMEOUT(playing() || !boxes.isEmpty(), 60000);
    // GStreamer without its text renderer (gstreamer1.0-x) gives subtitled media up.
    if (engine == mmselDS && !boxes.isEmpty())
        QSKIP(qPrintable("GStreamer does not draw subtitles here: " + boxes.join(u' ')));
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(player->action(QStringLiteral("TBXItFullScr"))->isEnabled(), 15000);
    QWidget *panel = player->controls();
    // The subtitle chosen in the player's menu where the engine did not show it by itself (an
    // entry numbered below 0 turns subtitles off).
    auto *subtitles = player->findChild<QMenu *>(QStringLiteral("itSubtitles"));
    const auto track = [subtitles]() -> QAction * {
        for (QAction *a : subtitles->actions())
            if (a->data().toInt() >= 0)
                return a;
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(track(), 15000);
    if (!track()->isChecked())
        track()->trigger();

    // Light pixels of the picture's column above `bottom` (the subtitle: the picture is dark).
    const auto subtitlePixels = [](const QImage &screen, int bottom) {
        qint64 n = 0;
        for (int y = 0; y < std::min(bottom, screen.height()); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (qGray(screen.pixel(x, y)) > 180)
                    ++n;
        return n;
    };
    qint64 overPanel = -1, whole = -1;
    int hiddenSamples = 0;
    QString failure;
    QDeadlineTimer deadline(60000);
    QTimer driver;
    driver.setInterval(100);
    connect(&driver, &QTimer::timeout, &viewer, [&] {
        TBaseMMWrapper *e = player->engine();
        TFullScreenForm *form = e ? e->fullScreenForm() : nullptr;
        if (!form || !form->isVisible() || !playing())
            return;
        if (deadline.hasExpired()) {
            failure = QStringLiteral("timed out");
            form->close();
            return;
        }
        const QImage screen = form->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = screen.width() / qreal(form->width());
        if (!form->controlsHidden() && panel->isVisible()) {
            const int panelTop = int(panel->mapTo(form, QPoint(0, 0)).y() * ratio);
            overPanel = std::max(overPanel, subtitlePixels(screen, panelTop));
        } else if (overPanel >= 0) {
            // Once the picture has settled without the panel.
            whole = subtitlePixels(screen, screen.height());
            if (++hiddenSamples >= 15)
                QTest::keyClick(form, Qt::Key_Escape);
        }
    });
    driver.start();
    QTimer::singleShot(0, player, [player] { player->action(QStringLiteral("TBXItFullScr"))->trigger(); });
    QTRY_VERIFY_WITH_TIMEOUT(hiddenSamples >= 15 && !player->PlayingFullScreen(), 90000);
    driver.stop();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    qInfo("light pixels of the subtitle: %lld above the shown panel, %lld without the panel", overPanel, whole);
    QVERIFY2(whole > 50, qPrintable(QStringLiteral("no subtitle on the picture (%1 light pixels)").arg(whole)));
    QVERIFY2(overPanel >= whole * 9 / 10,
             qPrintable(QStringLiteral("%1 light pixels of the subtitle above the panel, %2 without the panel")
                            .arg(overPanel)
                            .arg(whole)));
}

void tstx_ViewerFullScreen::overflowOpensOnAClick_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("width");
    QTest::newRow("GStreamer") << "0" << 560;
    QTest::newRow("Qt Multimedia") << "1" << 560;
    QTest::newRow("libVLC") << "2" << 560;
    QTest::newRow("Qt Multimedia, only the transport in sight") << "1" << 440;
}

// During the first play of a medium, in a narrow viewer in the Dark skin, "»" stands right of
// every control the row shows, and a click on it (the pointer's, through the X server) opens its
// menu with every control the row hides, the volume bar included, readable on the menu.
void tstx_ViewerFullScreen::overflowOpensOnAClick()
{
    QFETCH(QString, order);
    QFETCH(int, width);
    if (const char *why = qbtest::pointerMissing())
        QSKIP(why);
    const auto engine = TMMSelection(order.toInt());
    QString why;
    if (!MMEngineAvailable(engine, &why))
        QSKIP(qPrintable("engine cannot start here: " + why));
    qbtest::WindowManager wm;
    wm.start();
    LoadSkinsFromFolders();
    QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
    const auto restoreSkin = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    TFrmViewer viewer;
    viewer.resize(width, 480);
    viewer.show();
    viewer.LoadFromIni(QStringLiteral("DummyFile"), QStringLiteral("QuickView"));
    viewer.viewerIni()->ViMMFrameworkOrder = order;
    // A window manager that has just started may pass over a window mapped while it took over the
    // screen (seen in the full suite): shown again, the window is its to map.
    if (!QTest::qWaitForWindowExposed(&viewer, 15000)) {
        viewer.hide();
        viewer.show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&viewer, 30000));
    TfrmMMPlayer *player = viewer.mediaPlayer();
    const QStringList list {path("long.mkv")};
    QVERIFY(viewer.OpenFileList(&list, false));
    QTRY_VERIFY_WITH_TIMEOUT(player->engine() && player->PlaybackState() == mmsPlaying
                                 && player->engine()->MediaPositionMSec() > 1000,
                             60000);
    QCOMPARE(player->engine()->Selection(), engine);
    auto *bar = player->controls()->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    QToolButton *more = test::overflowButton(bar);
    QTRY_VERIFY(more && more->isVisible());
    QTRY_VERIFY2(rowFaults(player).isEmpty(), qPrintable(rowFaults(player)));
    QStringList hidden;
    for (QAction *a : bar->actions())
        if (!a->isSeparator() && a->isVisible() && !bar->widgetForAction(a)->isVisible())
            hidden << a->objectName();
    for (const char *name : {"TBXItFramework", "itVolumeMute", "itVolumeBar", "itVolumeFull"})
        QVERIFY2(hidden.contains(QLatin1String(name)), qPrintable(hidden.join(u',')));

    // The menu runs its own loop under the click: it is read while it shows, then closed.
    QMenu *menu = more->menu();
    QVERIFY(menu);
    QStringList listed, faults;
    QImage previous;
    bool read = false;
    QTimer reader;
    reader.setInterval(50);
    connect(&reader, &QTimer::timeout, menu, [&] {
        QImage shown;
        if (read || QApplication::activePopupWidget() != menu || !menu->isVisible()
            || (shown = qbtest::XServer().image(quint32(menu->winId()))).isNull())
            return;
        // Once drawn: not all of one colour, and as it was the time before.
        QImage plain(shown.size(), QImage::Format_RGB32);
        plain.fill(shown.pixel(0, 0));
        if (qbtest::changedPixels(shown, plain) == 0 || qbtest::changedPixels(shown, std::exchange(previous, shown)) != 0)
            return;
        read = true;
        for (QAction *a : menu->actions())
            if (a->isVisible() && menu->rect().contains(menu->actionGeometry(a)))
                listed << a->objectName();
        auto *volume = menu->findChild<QSlider *>(QStringLiteral("SpTBXTrackBarVolCopy"));
        if (!volume || !volume->isVisible())
            faults << QStringLiteral("no volume bar in the menu");
        // As the X server shows it: the text of each entry one can choose stands out from the
        // entry's background.
        const qreal ratio = menu->devicePixelRatioF();
        for (QAction *a : menu->actions()) {
            if (!a->isVisible() || !a->isEnabled() || a->text().isEmpty() || qobject_cast<QWidgetAction *>(a))
                continue;
            const QRect r = menu->actionGeometry(a);
            const QImage entry = shown.copy(QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toRect());
            const QColor background = qbtest::commonestColour(entry);
            double strongest = 1;
            for (int y = 0; y < entry.height(); ++y)
                for (int x = 0; x < entry.width(); ++x)
                    strongest = std::max(strongest, contrast(entry.pixelColor(x, y), background));
            if (strongest < 4.5)
                faults << QStringLiteral("\"%1\" stands out %2:1 from %3").arg(a->text()).arg(strongest).arg(background.name());
        }
        menu->close();
    });
    reader.start();
    QVERIFY(qbtest::clickAt(qbtest::onScreen(more, more->rect().center())));
    QTRY_VERIFY2_WITH_TIMEOUT(read, "the menu did not open", 10000);
    reader.stop();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    for (const QString &name : hidden)
        QVERIFY2(listed.contains(name), qPrintable(name + " is not in the menu: " + listed.join(u',')));
    QTRY_VERIFY(!menu->isVisible());
}

int main(int argc, char **argv)
{
    qputenv("QB_MEDIA_NO_AUDIO", "1");
    QApplication app(argc, argv);
    tstx_ViewerFullScreen t;
    return QTest::qExec(&t, argc, argv);
}

#include "tstx_ViewerFullScreen.moc"
