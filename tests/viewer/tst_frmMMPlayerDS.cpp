// SPDX-License-Identifier: GPL-3.0-or-later
// The media player frame: the seek-bar click rule (a bar too narrow is ignored), times, our FFT;
// a real medium through the frame (opening, timer, scopes from the slot-0 tap, the end asking for
// the next file, switching the engine), and the viewer routing a media file to it.
#include "common/DeferredIconStyle.h"
#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmViewer.h"
#include "viewer/ViewerSidePanes.h"
#include "viewer/frmViewerIni.h"
#include "common/SpTBXSkins.h"
#include "tests/OverflowChevron.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QAbstractButton>
#include <QProcess>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <numbers>

using namespace qb;

class tst_frmMMPlayerDS : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void seekBarClick_data();
    void seekBarClick();
    void mediaTime();
    void spectrumOfASine();
    void playsThroughTheFrame();
    void narrowSeekBarClickIgnored();
    void engineSwitchReopens();
    void viewerRoutesMediaToPlayer();
    void leavingThePlayerStopsIt_data();
    void leavingThePlayerStopsIt();
    void lateErrorAfterLeavingIsDropped();
    void besideThePlaylistTheControlsStayInSight();
    void controlRowKeepsItsPlaceWhilePlaying_data();
    void controlRowKeepsItsPlaceWhilePlaying();
    void rowNeverHasAButtonUnderOverflow();
    void overflowListsWhatTheRowHides_data();
    void overflowListsWhatTheRowHides();
    void turnedVideoPlaysWithLibVlc_data();
    void turnedVideoPlaysWithLibVlc();
    void undecodableByOneEngineGoesToTheNext_data();
    void undecodableByOneEngineGoesToTheNext();
    void handOffLeavesAWorkingPlayer_data();
    void handOffLeavesAWorkingPlayer();
    void playerChoicesAreTheSettings();
    void timersRestWhilePaused();
    void trackMenusOfEachEngine_data();
    void trackMenusOfEachEngine();
    void chosenSubtitleStaysChosen();
    void chosenSubtitleFromTheFirstCueAfterRepeat();
    void answersDuringFullScreenWaitForItsEnd_data();
    void answersDuringFullScreenWaitForItsEnd();
    void pictureMenuShowsItsBoxes_data();
    void pictureMenuShowsItsBoxes();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Makes a clip in the test's folder with ffmpeg: false when it could not.
    bool makeClip(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }
    void requireMedia(TMMSelection sel = mmselDS);
    static void showWithEngines(TFrmViewer &viewer, const QString &order);

    QTemporaryDir m_dir;
    bool m_media = false;
    bool m_mp4 = false;
    bool m_turned = false;
    bool m_tracks = false;
};

void tst_frmMMPlayerDS::initTestCase()
{
    SetApplicationStyle(ApplicationStyleName()); // as the program's application does
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        return;
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                       "-ac", "2", "-c:a", "libvorbis", "-metadata", "title=Sine Title", "-metadata", "artist=Gen",
                       "tone.ogg"});
    m_media = p.waitForFinished(60000) && p.exitCode() == 0;
    // H.264 video with AAC sound, the kind of file some engines lack decoders for.
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=size=160x120:rate=10:duration=4", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "clip.mp4"});
    m_mp4 = p.waitForFinished(60000) && p.exitCode() == 0;
    // The same picture with MP3 sound: an engine may lack only the picture's decoder.
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", "clip.mp4", "-c:v", "copy", "-c:a", "libmp3lame",
                       "half.mp4"});
    m_mp4 = m_mp4 && p.waitForFinished(60000) && p.exitCode() == 0;
    // The same clip marked as recorded turned by a quarter.
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", "clip.mp4", "-c", "copy", "-metadata:s:v:0",
                       "rotate=90", "turned.mp4"});
    m_turned = m_mp4 && p.waitForFinished(60000) && p.exitCode() == 0;
    // Two sound streams (one without a name) and two subtitle streams.
    QFile english(path("en.srt")), french(path("fr.srt"));
    if (english.open(QIODevice::WriteOnly) && french.open(QIODevice::WriteOnly)) {
        english.write("1\n00:00:00,500 --> 00:00:04,000\nHELLO\n");
        french.write("1\n00:00:00,500 --> 00:00:04,000\nBONJOUR\n");
        english.close();
        french.close();
        p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "color=c=black:size=160x120:rate=10:duration=4", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=4", "-f", "lavfi", "-i", "sine=frequency=880:duration=4", "-i",
                           "en.srt", "-i", "fr.srt", "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
                           "-c:v", "libtheora", "-c:a", "libvorbis", "-c:s", "srt", "-metadata:s:a:0", "language=deu",
                           "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fra", "tracks.mkv"});
        m_tracks = p.waitForFinished(60000) && p.exitCode() == 0;
    }
}

void tst_frmMMPlayerDS::cleanup()
{
    FreeMMWrappers();
    SkinManager().SetSkin(QStringLiteral("Default"));
}

void tst_frmMMPlayerDS::requireMedia(TMMSelection sel)
{
    if (!m_media)
        QSKIP("ffmpeg could not make the test media");
    QString why;
    if (!MMEngineAvailable(sel, &why))
        QSKIP(qPrintable("engine cannot start here: " + why));
}

// The viewer on screen with the quick view's settings, its player trying the engines in `order`
// (their numbers, first tried first).
void tst_frmMMPlayerDS::showWithEngines(TFrmViewer &viewer, const QString &order)
{
    viewer.resize(800, 600);
    viewer.show();
    viewer.LoadFromIni(QStringLiteral("DummyFile"), QStringLiteral("QuickView"));
    viewer.viewerIni()->ViMMFrameworkOrder = order;
}

void tst_frmMMPlayerDS::seekBarClick_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected"); // -1: ignored
    QTest::newRow("left inner edge") << 7 << 114 << 0;
    QTest::newRow("right inner edge") << 107 << 114 << 100;
    QTest::newRow("middle") << 57 << 114 << 50;
    QTest::newRow("outside left clamps") << 0 << 114 << 0;
    QTest::newRow("15 px") << 8 << 15 << 100;
    QTest::newRow("14 px ignored") << 7 << 14 << -1;
    QTest::newRow("0 px ignored") << 0 << 0 << -1;
}

void tst_frmMMPlayerDS::seekBarClick()
{
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(int, expected);
    const std::optional<int> pos = SeekBarPositionAt(x, width, 0, 100);
    QCOMPARE(pos.value_or(-1), expected);
}

void tst_frmMMPlayerDS::mediaTime()
{
    QCOMPARE(FormatMediaTime(0), QStringLiteral("00:00:00"));
    QCOMPARE(FormatMediaTime(3723000), QStringLiteral("01:02:03"));
    QCOMPARE(FormatMediaTime(25LL * 3600 * 1000 + 5000), QStringLiteral("01:00:05")); // wraps at a day
}

void tst_frmMMPlayerDS::spectrumOfASine()
{
    std::vector<double> signal(64);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(2 * std::numbers::pi * 8 * double(i) / 64.0);
    const std::vector<double> mags = SpectrumMagnitudes(signal);
    QCOMPARE(mags.size(), size_t(32));
    const auto peak = std::max_element(mags.begin(), mags.end()) - mags.begin();
    QCOMPARE(peak, 8);
    QVERIFY(std::abs(mags[8] - 32.0) < 1e-6);
    QVERIFY(SpectrumMagnitudes(std::vector<double>(48)).empty()); // not a power of two
}

void tst_frmMMPlayerDS::playsThroughTheFrame()
{
    requireMedia();
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *player = new TfrmMMPlayer(&host);
    layout->addWidget(player);
    host.resize(640, 400);
    host.show();
    int opened = 0, ended = 0, next = 0;
    player->OnMediaOpen = [&] { ++opened; };
    player->OnMediaEnded = [&] { ++ended; };
    player->MMNeedNextFile = [&] { ++next; };
    TQBPlayListItem item {"tone.ogg", path("tone.ogg")};
    QVERIFY2(player->Open(&item), qPrintable(player->LastError));
    QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 15000);
    QCOMPARE(player->MMFrameworkFriendlyName(), QStringLiteral("DShow"));
    QVERIFY(player->seekBar()->isEnabled());
    QVERIFY(player->seekBar()->maximum() > 0);
    QVERIFY(player->action("TBXItStop")->isEnabled());
    QVERIFY(!player->action("TBXItFullScr")->isEnabled()); // no video
    QCOMPARE(player->findChild<QLabel *>("lblTrackTitle")->text(), QStringLiteral("Sine Title"));
    QCOMPARE(player->findChild<QLabel *>("lblTrackArtist")->text(), QStringLiteral("Artist: Gen"));
    QTRY_COMPARE_WITH_TIMEOUT(player->PlaybackState(), mmsPlaying, 15000);
    // The picture beside the titles stays a square as high as they are: a big picture must not
    // take the picture area's room. The seek bar keeps a width a mouse can use.
    auto *cover = player->findChild<QLabel *>("ImgAlbumCover");
    QVERIFY(cover->isVisible());
    QTRY_COMPARE(cover->width(), cover->height());
    QVERIFY(cover->height() < 120);
    QVERIFY(player->findChild<QWidget *>("pnlView")->height() > host.height() / 2);
    QVERIFY(player->seekBar()->width() >= 60);

    // The scopes: waveform, then spectrum values inside the picture.
    QTRY_VERIFY_WITH_TIMEOUT(!player->waveData().isEmpty()
                                 && std::any_of(player->waveData().begin(), player->waveData().end(),
                                                [](const QPoint &p) { return p.y() != 0; }),
                             15000);
    player->setOscilloRenderMode(5);
    player->ScopeTimer();
    const int h = player->oscilloscope()->height();
    QVERIFY(!player->fftData().isEmpty());
    for (int v : player->fftData())
        QVERIFY(v >= 5 && v <= h - 10);
    player->TimerMMTimer();
    QVERIFY(player->findChild<QLabel *>("lblTrackTime")->text().endsWith(" -- 00:00:02"));

    // The end: the frame stops and asks the host for the next file.
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 20000);
    QCOMPARE(next, 0); // the host does that on the ended event
    player->Close(false);
    QVERIFY(!player->action("TBXItPlay")->isEnabled());
    QVERIFY(player->action("TBXItStepForw")->isEnabled());
}

void tst_frmMMPlayerDS::narrowSeekBarClickIgnored()
{
    requireMedia();
    TfrmMMPlayer player;
    player.resize(400, 300);
    player.show();
    TQBPlayListItem item {"tone.ogg", path("tone.ogg")};
    QVERIFY(player.Open(&item));
    player.seekBar()->setFixedWidth(14);
    const int before = player.seekBar()->value();
    player.SeekBarMouseDown(7); // would divide by zero
    QCOMPARE(player.seekBar()->value(), before);
}

void tst_frmMMPlayerDS::engineSwitchReopens()
{
    requireMedia(mmselDS);
    requireMedia(mmselVLC);
    TfrmMMPlayer player;
    player.resize(400, 300);
    player.show();
    TQBPlayListItem item {"tone.ogg", path("tone.ogg")};
    QVERIFY(player.Open(&item));
    QCOMPARE(player.MMFrameworkFriendlyName(), QStringLiteral("DShow"));
    QAction *vlc = player.frameworksMenu()->actions().at(2);
    QCOMPARE(vlc->text(), QStringLiteral("VLC"));
    vlc->trigger();
    QCOMPARE(player.MMFramework, mmselVLC);
    QCOMPARE(player.MMFrameworkFriendlyName(), QStringLiteral("VLC"));
    QVERIFY(!ExistingMMWrapper(mmselDS));
}

void tst_frmMMPlayerDS::viewerRoutesMediaToPlayer()
{
    requireMedia();
    TFrmViewer viewer;
    viewer.resize(800, 600);
    viewer.show();
    const QStringList list {path("tone.ogg")};
    QVERIFY(viewer.OpenFileList(&list, false));
    QCOMPARE(viewer.CurrentMode(), vQBmodeVideo);
    QVERIFY(viewer.mediaPlayer()->isVisible());
    QVERIFY(viewer.mediaPlayer()->engine());
    QTRY_COMPARE_WITH_TIMEOUT(viewer.mediaPlayer()->PlaybackState(), mmsPlaying, 15000);
    viewer.CloseAllViews();
    QVERIFY(!viewer.mediaPlayer()->isVisible());
}

void tst_frmMMPlayerDS::leavingThePlayerStopsIt_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Text") << 0;
    QTest::newRow("Hexa") << 1;
    QTest::newRow("next file") << 2;
    QTest::newRow("views closed") << 3;
}

// Whatever takes the place of the player stops its engine and lets the medium go: the medium's
// end (it lasts 2 s) must not move the list on or bring the player back.
void tst_frmMMPlayerDS::leavingThePlayerStopsIt()
{
    QFETCH(int, how);
    requireMedia();
    QFile notes(path("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("just some text\n") > 0);
    notes.close();
    TFrmViewer viewer;
    viewer.resize(800, 600);
    viewer.show();
    const QStringList list {path("tone.ogg"), path("notes.txt")};
    QVERIFY(viewer.OpenFileList(&list, false));
    TfrmMMPlayer *player = viewer.mediaPlayer();
    QTRY_COMPARE_WITH_TIMEOUT(player->PlaybackState(), mmsPlaying, 15000);
    switch (how) {
    case 0: viewer.TBXItModeTextClick(); break;
    case 1: viewer.TBXItModeHexaClick(); break;
    case 2: viewer.TBXItNextClick(); break;
    default: viewer.CloseAllViews(); break;
    }
    const QString shown = viewer.FilePlaying();
    QCOMPARE(shown, how == 2 ? list[1] : list[0]);
    QVERIFY(!player->isVisible());
    QCOMPARE(player->PlaybackState(), mmsUninitialized);
    QTest::qWait(3500);
    QCOMPARE(player->PlaybackState(), mmsUninitialized);
    QVERIFY(!player->isVisible());
    QCOMPARE(viewer.FilePlaying(), shown);
}

// A text file given to the player: the engine's error comes after the user chose Unicode. It is
// dropped: no box, and the view stays the user's.
void tst_frmMMPlayerDS::lateErrorAfterLeavingIsDropped()
{
    QString why;
    if (!MMEngineAvailable(mmselWMP9, &why))
        QSKIP(qPrintable("engine cannot start here: " + why));
    QFile notes(path("late.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("plain words, not a medium\n") > 0);
    notes.close();
    int boxes = 0;
    ScopedModalDialogRunner runner([&boxes](QDialog &) {
        ++boxes;
        return int(QDialog::Accepted);
    });
    TFrmViewer viewer;
    showWithEngines(viewer, QStringLiteral("1")); // the engine that answers later
    const QStringList list {path("late.txt")};
    QVERIFY(viewer.OpenFileList(&list, false));
    viewer.TBXItModeMMClick();
    if (boxes > 0)
        QSKIP("the engine refused the file at once: no late answer to drop");
    viewer.TBXItModeUnicodeClick();
    const TQBViewerMode chosen = viewer.CurrentMode();
    QVERIFY(chosen != vQBmodeVideo);
    QTest::qWait(3000);
    QCOMPARE(boxes, 0);
    QCOMPARE(viewer.CurrentMode(), chosen);
    QCOMPARE(viewer.mediaPlayer()->PlaybackState(), mmsUninitialized);
}

// With the playlist pane open in a small window, the whole time shows and so do the buttons from
// Previous to Repeat (not behind the toolbar's extension button).
void tst_frmMMPlayerDS::besideThePlaylistTheControlsStayInSight()
{
    requireMedia();
    TFrmViewer viewer;
    viewer.resize(760, 480);
    viewer.show();
    const QStringList list {path("tone.ogg"), path("tone.ogg")};
    QVERIFY(viewer.OpenFileList(&list, false));
    viewer.playlistPane()->show();
    TfrmMMPlayer *player = viewer.mediaPlayer();
    auto *time = player->findChild<QLabel *>(QStringLiteral("lblTrackTime"));
    auto *bar = player->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    QVERIFY(time && bar);
    QTRY_VERIFY_WITH_TIMEOUT(!time->text().isEmpty(), 15000);
    QTRY_VERIFY(time->isVisible() && time->width() >= time->fontMetrics().horizontalAdvance(time->text()));
    for (const char *name : {"TBXItStepBackw", "TBXItStepForw", "itRepeat"}) {
        QWidget *button = bar->widgetForAction(player->action(QLatin1String(name)));
        QVERIFY2(button && button->isVisible(), name);
        const QRect onWindow(button->mapTo(&viewer, QPoint(0, 0)), button->size());
        QVERIFY2(viewer.rect().contains(onWindow), name);
        QVERIFY2(bar->rect().contains(button->geometry()), name);
    }
    // The album picture beside the titles leaves the time and the whole seek bar in sight at
    // every width, a larger font included: the tags go above the buttons rather than squeeze them.
    auto *cover = player->findChild<QLabel *>(QStringLiteral("ImgAlbumCover"));
    QVERIFY(cover->isVisible());
    auto *tags = player->findChild<QWidget *>(QStringLiteral("pnlTags"));
    const auto inTags = [tags](QWidget *w) { return QRect(w->mapTo(tags, QPoint(0, 0)), w->size()); };
    const QFont font = player->font();
    QFont larger = font;
    larger.setPointSize(font.pointSize() * 3 / 2);
    for (const QFont &f : {font, larger}) {
        player->setFont(f);
        for (int width = 700; width <= 1800; width += 20) {
            viewer.resize(width, 480);
            const auto rowInSight = [&] {
                const QRect seek = inTags(player->seekBar()), shownTime = inTags(time), picture = inTags(cover);
                return tags->rect().contains(seek) && seek.width() >= player->seekBar()->minimumWidth()
                       && picture.right() < shownTime.left() && shownTime.right() < seek.left();
            };
            QTRY_VERIFY_WITH_TIMEOUT(rowInSight(), 1000);
        }
    }
}

void tst_frmMMPlayerDS::controlRowKeepsItsPlaceWhilePlaying_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("engine");
    QTest::newRow("narrow: some buttons behind »") << 560 << "0";
    QTest::newRow("middle") << 760 << "0";
    QTest::newRow("wide: every button in sight") << 1100 << "0";
    // Qt Multimedia opens the medium before the row's first layout.
    QTest::newRow("Qt Multimedia, narrow") << 560 << "1";
    QTest::newRow("Qt Multimedia, middle") << 760 << "1";
    QTest::newRow("libVLC, narrow") << 560 << "2";
}

// The buttons of the control row, where they are on the player.
static QMap<QString, QRect> controlRow(TfrmMMPlayer *player)
{
    QMap<QString, QRect> row;
    auto *bar = player->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    for (QWidget *w : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QSlider *>(w))) {
            const auto *b = qobject_cast<QAbstractButton *>(w);
            const QString name = b ? (b->text().isEmpty() ? w->objectName() : b->text()) : w->objectName();
            row.insert(name, QRect(w->mapTo(player, QPoint(0, 0)), w->size()));
        }
    return row;
}

static QString describe(const QMap<QString, QRect> &row)
{
    QStringList out;
    for (auto it = row.begin(); it != row.end(); ++it)
        out << QStringLiteral("%1@%2,%3 %4x%5")
                   .arg(it.key())
                   .arg(it->x())
                   .arg(it->y())
                   .arg(it->width())
                   .arg(it->height());
    return out.join(QStringLiteral("; "));
}

// While a medium plays (its time running, the oscilloscope drawing), and when it is paused and
// played again, the buttons of the control row stay where they are and never overlap: a click
// meant for one never hits another.
void tst_frmMMPlayerDS::controlRowKeepsItsPlaceWhilePlaying()
{
    QFETCH(int, width);
    QFETCH(QString, engine);
    requireMedia(TMMSelection(engine.toInt()));
    if (!QFileInfo::exists(path("row.ogv"))
        && !makeClip({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=20", "-c:v", "libtheora", "-c:a", "libvorbis", "row.ogv"}))
        QSKIP("ffmpeg could not make the clip");
    TFrmViewer viewer;
    showWithEngines(viewer, engine);
    viewer.resize(width, 480);
    const QStringList list {path("row.ogv")};
    QVERIFY(viewer.OpenFileList(&list, false));
    TfrmMMPlayer *player = viewer.mediaPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(player->engine() && player->engine()->MediaPositionMSec() > 1000, 30000);
    const auto overlapping = [](const QMap<QString, QRect> &row) {
        for (auto a = row.begin(); a != row.end(); ++a)
            for (auto b = std::next(a); b != row.end(); ++b)
                if (a->intersects(*b))
                    return a.key() + QStringLiteral(" over ") + b.key();
        return QString();
    };
    const QMap<QString, QRect> first = controlRow(player);
    QVERIFY2(overlapping(first).isEmpty(), qPrintable(overlapping(first) + ": " + describe(first)));
    QTRY_VERIFY_WITH_TIMEOUT(player->engine()->MediaPositionMSec() > 3000, 30000);
    const QMap<QString, QRect> later = controlRow(player);
    QVERIFY2(later == first, qPrintable(describe(first) + QStringLiteral("\n   then ") + describe(later)));
    // Paused, "Play" takes the place of "Pause"; the others stay.
    player->Pause();
    auto *bar = player->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->widgetForAction(player->action("TBXItPlay"))->isVisible(), 15000);
    QMap<QString, QRect> paused = controlRow(player);
    QVERIFY2(paused.value(QStringLiteral("Play")) == first.value(QStringLiteral("Pause")),
             qPrintable(describe(first) + QStringLiteral("\n   paused ") + describe(paused)));
    paused.remove(QStringLiteral("Play"));
    QMap<QString, QRect> others = first;
    others.remove(QStringLiteral("Pause"));
    QVERIFY2(paused == others, qPrintable(describe(first) + QStringLiteral("\n   paused ") + describe(paused)));
    player->Play();
    QTRY_VERIFY_WITH_TIMEOUT(bar->widgetForAction(player->action("TBXItPause"))->isVisible(), 15000);
    const QMap<QString, QRect> again = controlRow(player);
    QVERIFY2(again == first, qPrintable(describe(first) + QStringLiteral("\n   again ") + describe(again)));
}

// At every width the control row's buttons stand apart from each other and from "»" (at some
// widths "»" lay over the left edge of "Fullscreen", and a click on it entered full screen).
void tst_frmMMPlayerDS::rowNeverHasAButtonUnderOverflow()
{
    TfrmMMPlayer player;
    player.resize(300, 260);
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    for (int width = 300; width <= 1100; ++width) {
        player.resize(width, 260);
        QCoreApplication::processEvents();
        const QMap<QString, QRect> row = controlRow(&player);
        for (auto a = row.begin(); a != row.end(); ++a)
            for (auto b = std::next(a); b != row.end(); ++b)
                QVERIFY2(!a->intersects(*b), qPrintable(QStringLiteral("%1 px: %2 over %3: %4")
                                                           .arg(width)
                                                           .arg(a.key(), b.key(), describe(row))));
    }
}

void tst_frmMMPlayerDS::overflowListsWhatTheRowHides_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("Default") << "Default";
    QTest::newRow("Dark") << "Dark";
}

// In a narrow player the buttons the row has no room for are in the overflow menu, the volume bar
// included (a slider of the menu's own that sets the volume), and "»" stands out from its bar.
void tst_frmMMPlayerDS::overflowListsWhatTheRowHides()
{
    QFETCH(QString, skin);
    requireMedia();
    LoadSkinsFromFolders();
    QVERIFY(SkinManager().SetSkin(skin));
    const auto restoreSkin = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    TFrmViewer viewer;
    showWithEngines(viewer, QStringLiteral("0"));
    viewer.resize(420, 480);
    const QStringList list {path("tone.ogg")};
    QVERIFY(viewer.OpenFileList(&list, false));
    TfrmMMPlayer *player = viewer.mediaPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(player->engine() && player->volumeBar()->isEnabled(), 30000);
    auto *bar = player->findChild<QToolBar *>(QStringLiteral("tbCtrls"));
    QToolButton *more = test::overflowButton(bar);
    QVERIFY(more);
    QTRY_VERIFY(more->isVisible() && !player->volumeBar()->isVisible());
    QTRY_VERIFY2(test::chevronStandsOut(bar) > 100, qPrintable(QString::number(test::chevronStandsOut(bar))));

    QMenu *menu = more->menu();
    QVERIFY(menu);
    QStringList hidden;
    for (QAction *a : bar->actions()) {
        if (a->isSeparator() || !a->isVisible() || bar->widgetForAction(a)->isVisible())
            continue;
        hidden << a->objectName();
        QVERIFY2(menu->actions().contains(a), qPrintable(a->objectName() + " is not in the overflow menu"));
    }
    for (const char *name : {"TBXItFramework", "itVolumeMute", "itVolumeBar", "itVolumeFull"})
        QVERIFY2(hidden.contains(QLatin1String(name)), qPrintable(hidden.join(u',')));
    auto *volume = menu->findChild<QSlider *>(QStringLiteral("SpTBXTrackBarVolCopy"));
    QVERIFY(volume);
    QCOMPARE(volume->value(), player->volumeBar()->value());
    volume->setValue(8);
    QCOMPARE(player->volumeBar()->value(), 8);
    QCOMPARE(player->engine()->MediaVolume10(), 8);
    player->action(QStringLiteral("itVolumeMute"))->trigger();
    QCOMPARE(volume->value(), 0);
}

void tst_frmMMPlayerDS::turnedVideoPlaysWithLibVlc_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("turned");
    QTest::newRow("video recorded turned") << "turned.mp4" << true;
    QTest::newRow("sound only") << "tone.ogg" << false;
}

// A video whose "Rotation" tag is not 0 is played by libVLC, which shows it upright, whatever the
// order of the engines; other media keep the order.
void tst_frmMMPlayerDS::turnedVideoPlaysWithLibVlc()
{
    QFETCH(QString, file);
    QFETCH(bool, turned);
    if (!m_turned || !m_media)
        QSKIP("ffmpeg could not make the test files");
    if (QStandardPaths::findExecutable("exiftool").isEmpty() || !MMEngineAvailable(mmselVLC))
        QSKIP("needs ExifTool and libVLC");
    ScopedModalDialogRunner runner([](QDialog &) { return int(QDialog::Accepted); });
    TFrmViewer viewer;
    showWithEngines(viewer, QStringLiteral("10"));
    const QStringList list{path(file)};
    viewer.OpenFileList(&list, false);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.CurrentMode(), vQBmodeVideo, 30000);
    QCOMPARE(viewer.mediaPlayer()->MMFramework == mmselVLC, turned);
}

void tst_frmMMPlayerDS::undecodableByOneEngineGoesToTheNext_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("order");
    for (const char *file : {"clip.mp4", "half.mp4"}) {
        const QByteArray name(file);
        QTest::newRow(name + ", all three engines") << file << "012";
        QTest::newRow(name + ", Qt Multimedia, then libVLC") << file << "12";
        QTest::newRow(name + ", without libVLC") << file << "01";
    }
    // Subtitles that GStreamer cannot draw without its text renderer.
    QTest::newRow("tracks.mkv, all three engines") << "tracks.mkv" << "012";
}

// An H.264/AAC file, and one with H.264 and MP3: an engine without a decoder gives it to the
// next; it plays (the clock runs, the picture is there) or, when no engine can, the user is told
// once and sees the bytes. Never a black player standing at 00:00.
void tst_frmMMPlayerDS::undecodableByOneEngineGoesToTheNext()
{
    QFETCH(QString, file);
    QFETCH(QString, order);
    if (!m_mp4 || !m_tracks)
        QSKIP("ffmpeg could not make the test files");
    QStringList told;
    ScopedModalDialogRunner runner([&told](QDialog &d) {
        QStringList texts;
        for (const QLabel *l : d.findChildren<QLabel *>())
            texts << l->text();
        told << texts.join(u'\n');
        return int(QDialog::Accepted);
    });
    TFrmViewer viewer;
    showWithEngines(viewer, order);
    const QStringList list {path(file)};
    viewer.OpenFileList(&list, false);
    TfrmMMPlayer *player = viewer.mediaPlayer();
    const auto playing = [&] {
        return viewer.CurrentMode() == vQBmodeVideo && player->engine() && player->engine()->HasVideo()
            && player->engine()->MediaPositionMSec() > 300;
    };
    // Each engine in turn examines or prerolls the file: room for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(playing() || !told.isEmpty(), 60000);
    QTest::qWait(500); // a late answer of an engine that gave up
    if (!told.isEmpty()) {
        QVERIFY2(!order.contains(QLatin1Char('2')) || !MMEngineAvailable(mmselVLC),
                 qPrintable(QStringLiteral("libVLC decodes H.264 and AAC, yet: ") + told.first()));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(file), qPrintable(told.first()));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.CurrentMode(), vQBmodeBinary, 10000);
        return;
    }
    QVERIFY(playing());
    QCOMPARE(told.size(), 0);
}

void tst_frmMMPlayerDS::handOffLeavesAWorkingPlayer_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("visualisation");
    QTest::newRow("libVLC first") << "2" << int(vtAudioVisualizer);
    QTest::newRow("libVLC after GStreamer") << "02" << int(vtAudioVisualizer);
    QTest::newRow("libVLC after Qt Multimedia") << "12" << int(vtAudioVisualizer);
    QTest::newRow("libVLC after GStreamer, no visualisation") << "02" << int(vtNone);
}

// An H.264/AAC file that the first engine takes, then gives up on (no decoder here), plays with
// libVLC as a file routed to libVLC first does: Play, Pause and Stop, the seek bar, the running
// time and Fullscreen work, its picture alone shows in the picture area. A failure of the engine
// left, coming late, changes nothing: no message, no closed player, no other view.
void tst_frmMMPlayerDS::handOffLeavesAWorkingPlayer()
{
    QFETCH(QString, order);
    QFETCH(int, visualisation);
    if (!m_mp4)
        QSKIP("ffmpeg could not make the test files");
    const auto first = TMMSelection(order.front().digitValue());
    for (const TMMSelection sel : {first, mmselVLC})
        requireMedia(sel);
    int boxes = 0;
    ScopedModalDialogRunner runner([&boxes](QDialog &) {
        ++boxes;
        return int(QDialog::Accepted);
    });
    TFrmViewer viewer;
    showWithEngines(viewer, order);
    TfrmMMPlayer *player = viewer.mediaPlayer();
    player->setAudioVisualType(TVisualType(visualisation));
    const QStringList list {path("clip.mp4")};
    QVERIFY(viewer.OpenFileList(&list, false));
    // What the first engine would say later, once the player has left it.
    std::function<void()> staleFailure;
    if (first != mmselVLC) {
        QVERIFY(ExistingMMWrapper(first));
        staleFailure = ExistingMMWrapper(first)->OnMediaError;
    }
    QTRY_VERIFY_WITH_TIMEOUT((player->engine() && (player->engine()->Selection() != first || first == mmselVLC))
                                 || boxes > 0,
                             60000);
    if (player->engine()->Selection() == first && first != mmselVLC)
        QSKIP("the first engine decodes H.264 and AAC here: no hand-off");
    QCOMPARE(boxes, 0);
    QCOMPARE(player->engine()->Selection(), mmselVLC);
    QTRY_VERIFY_WITH_TIMEOUT(player->PlaybackState() == mmsPlaying && player->engine()->MediaPositionMSec() > 300,
                             30000);

    auto *time = player->findChild<QLabel *>(QStringLiteral("lblTrackTime"));
    const auto controlsWork = [&] {
        for (const char *name : {"TBXItPause", "TBXItStop", "TBXItFullScr"})
            QVERIFY2(player->action(QLatin1String(name))->isEnabled(), name);
        QVERIFY(player->seekBar()->isEnabled());
        QVERIFY(player->seekBar()->maximum() > 0);
        const QString shown = time->text();
        QTRY_VERIFY_WITH_TIMEOUT(!time->text().isEmpty() && time->text() != shown, 15000);
        // The picture area shows the engine's picture alone: nothing of an engine left.
        QList<QWidget *> pictures;
        for (QWidget *w : player->videoOut()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                pictures << w;
        QCOMPARE(pictures.size(), 1);
        if (auto *surface = qobject_cast<TMMVideoSurface *>(pictures.first()))
            QTRY_VERIFY_WITH_TIMEOUT(surface->frameCount() > 0, 15000);
    };
    controlsWork();
    if (QTest::currentTestFailed())
        return;

    if (staleFailure) {
        staleFailure();
        QTest::qWait(1500);
        QCOMPARE(boxes, 0);
        QCOMPARE(viewer.CurrentMode(), vQBmodeVideo);
        QCOMPARE(player->PlaybackState(), mmsPlaying);
        controlsWork();
        if (QTest::currentTestFailed())
            return;
    }

    // Pause, play, and a jump on the seek bar.
    player->action(QStringLiteral("TBXItPause"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(player->PlaybackState(), mmsPaused, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(player->action(QStringLiteral("TBXItPlay"))->isEnabled(), 15000); // shown again
    player->action(QStringLiteral("TBXItPlay"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(player->PlaybackState(), mmsPlaying, 15000);
    player->seekBar()->setValue(player->seekBar()->maximum() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(player->engine()->MediaPositionMSec() >= 1800, 15000);
    player->action(QStringLiteral("TBXItStop"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player->PlaybackState() != mmsPlaying, 15000);
    QCOMPARE(boxes, 0);
}

// The player's Repeat, visualisation and preset-title choices are the viewer's settings: read
// into the player, and written back as the user left them in it.
void tst_frmMMPlayerDS::playerChoicesAreTheSettings()
{
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("viewer.ini"));
    QFile ini(iniPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[QuickView]\nRepeatMultimediaPlaylist=0\nMMAudioVisualType=1\nMMAudioVisShowPresetName=1\n");
    ini.close();
    {
        TFrmViewer viewer;
        viewer.LoadFromIni(iniPath, QStringLiteral("QuickView"));
        TfrmMMPlayer *player = viewer.mediaPlayer();
        QCOMPARE(player->RepeatList, false);
        QCOMPARE(player->AudioVisualType(), vtAlbumCover);
        QVERIFY(player->AudioVisBeatDropShowPresetName());
        QVERIFY(player->action("itAudioVisCovertArt")->isChecked());
        QVERIFY(player->action("itBeatDropShowHidePresetTitle")->isChecked());
        // The user's choices in the player.
        player->action("itRepeat")->setChecked(true);
        player->setAudioVisBeatDropShowPresetName(false);
        QVERIFY(!player->action("itBeatDropShowHidePresetTitle")->isChecked());
        player->setAudioVisualType(vtNone);
        QVERIFY(viewer.SaveToIni(QStringLiteral("QuickView")));
    }
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray saved = ini.readAll();
    QVERIFY2(saved.contains("RepeatMultimediaPlaylist=1"), saved.constData());
    QVERIFY2(saved.contains("MMAudioVisualType=0"), saved.constData());
    QVERIFY2(saved.contains("MMAudioVisShowPresetName=0"), saved.constData());
}

// Paused, nothing moves: the time, seek bar and scope timers stop after a while and start again
// with playback.
void tst_frmMMPlayerDS::timersRestWhilePaused()
{
    requireMedia();
    TfrmMMPlayer player;
    player.resize(500, 300);
    player.show();
    TQBPlayListItem item {"tone.ogg", path("tone.ogg")};
    QVERIFY2(player.Open(&item), qPrintable(player.LastError));
    QTRY_COMPARE_WITH_TIMEOUT(player.PlaybackState(), mmsPlaying, 15000);
    QVERIFY(player.timersRunning());
    player.Pause();
    QTRY_COMPARE_WITH_TIMEOUT(player.PlaybackState(), mmsPaused, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.timersRunning(), 10000);
    const QString shown = player.findChild<QLabel *>(QStringLiteral("lblTrackTime"))->text();
    player.Play();
    QVERIFY(player.timersRunning());
    QTRY_VERIFY_WITH_TIMEOUT(player.findChild<QLabel *>(QStringLiteral("lblTrackTime"))->text() != shown
                                 || player.PlaybackState() != mmsPlaying,
                             15000);
    player.Close(false);
    QVERIFY(!player.timersRunning());
}

void tst_frmMMPlayerDS::trackMenusOfEachEngine_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("DShow (GStreamer)") << int(mmselDS);
    QTest::newRow("WMP (Qt Multimedia)") << int(mmselWMP9);
    QTest::newRow("VLC") << int(mmselVLC);
}

// The "Audio" and "Subtitles" menus of a file with two of each, with each engine: one item per
// stream, the current one checked, a click making another current; a stream without a name is
// called by its number.
void tst_frmMMPlayerDS::trackMenusOfEachEngine()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    requireMedia(sel);
    if (!m_tracks)
        QSKIP("ffmpeg could not make the file with two tracks");
    TfrmMMPlayer player;
    player.resize(600, 400);
    player.show();
    player.MMFramework = sel;
    TQBPlayListItem item {"tracks.mkv", path("tracks.mkv")};
    const bool opened = player.Open(&item);
    QVERIFY2(opened, qPrintable(player.LastError));
    const auto noDecoder = [&] { return player.LastError.contains(QStringLiteral("No decoder")); };
    QTRY_VERIFY_WITH_TIMEOUT(
        (player.action("ItAudioList")->isEnabled() && player.action("itSubtitles")->isEnabled()) || noDecoder(),
        60000);
    // GStreamer without its text renderer reports that after the open: the file goes on.
    if (sel == mmselDS && noDecoder())
        QSKIP(qPrintable(QStringLiteral("GStreamer cannot draw these subtitles here (%1): the file goes to the next "
                                        "engine")
                             .arg(player.LastError)));
    QVERIFY2(!noDecoder(), qPrintable(player.LastError));
    const auto items = [](QMenu *menu) {
        Q_EMIT menu->aboutToShow();
        return menu->actions();
    };
    const QList<QAction *> audio = items(player.audioMenu());
    QCOMPARE(audio.size(), 2);
    QCOMPARE(std::count_if(audio.begin(), audio.end(), [](QAction *a) { return a->isChecked(); }), 1);
    // The second stream has neither title nor language: "Audio stream <its number>", unless the
    // engine names it itself (libVLC calls it "Track 2").
    if (sel != mmselVLC)
        QCOMPARE(audio[1]->text(), QStringLiteral("Audio stream %1").arg(audio[1]->data().toInt()));
    QAction *other = audio[0]->isChecked() ? audio[1] : audio[0];
    other->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(player.engine()->GetAudioCurrent(), other->data().toInt(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(items(player.audioMenu()).at(audio.indexOf(other))->isChecked(), 15000);

    const QList<QAction *> subs = items(player.subtitleMenu());
    QCOMPARE(subs.size(), sel == mmselVLC ? 3 : 2); // libVLC's "Disable" first
    QAction *french = subs.last();
    french->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(player.engine()->GetSubtitleCurrent(), french->data().toInt(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(items(player.subtitleMenu()).last()->isChecked(), 15000);
    player.Close(false);
}

// A subtitle stream tagged "eng" in a clip shorter than its cue, played with Repeat by the engine
// that draws subtitles in its picture (Qt Multimedia): the menu names the stream by its language;
// chosen, its line shows for the whole cue, and still when Repeat plays the clip again.
void tst_frmMMPlayerDS::chosenSubtitleStaysChosen()
{
    requireMedia(mmselWMP9);
    QFile cue(path("cue.srt"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("1\n00:00:00,500 --> 00:00:08,000\nHELLO\n");
    cue.close();
    if (!makeClip({"-f", "lavfi", "-i", "color=c=black:size=160x120:rate=10:duration=4", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=4", "-i", "cue.srt", "-map", "0", "-map", "1", "-map", "2", "-c:v",
                   "libtheora", "-c:a", "libvorbis", "-c:s", "srt", "-metadata:s:s:0", "language=eng", "-t", "4",
                   "cue.mkv"}))
        QSKIP("ffmpeg could not make the clip with a subtitle");
    TFrmViewer viewer;
    showWithEngines(viewer, QStringLiteral("1"));
    TfrmMMPlayer *player = viewer.mediaPlayer();
    player->RepeatList = true;
    const QStringList list {path("cue.mkv")};
    QVERIFY(viewer.OpenFileList(&list, false));
    QTRY_VERIFY_WITH_TIMEOUT(player->action("itSubtitles")->isEnabled(), 60000);
    Q_EMIT player->subtitleMenu()->aboutToShow();
    const QList<QAction *> subs = player->subtitleMenu()->actions();
    QCOMPARE(subs.size(), 1);
    QCOMPARE(subs.first()->text(), QStringLiteral("English")); // the tag names no country
    subs.first()->trigger();
    TBaseMMWrapper *engine = player->engine();
    // The line shows over the first round, then over the second one.
    for (int round = 0; round < 2; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(engine->MediaPositionMSec() > 1000 && engine->MediaPositionMSec() < 2000, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(engine->shownSubtitle(), QStringLiteral("HELLO"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->MediaPositionMSec() > 3000, 20000);
        QCOMPARE(engine->shownSubtitle(), QStringLiteral("HELLO"));
        if (round == 0) // Repeat plays the clip again
            QTRY_VERIFY_WITH_TIMEOUT(engine->MediaPositionMSec() < 1000, 20000);
    }
    Q_EMIT player->subtitleMenu()->aboutToShow();
    QVERIFY(player->subtitleMenu()->actions().first()->isChecked());
    QCOMPARE(viewer.CurrentMode(), vQBmodeVideo);
}

// libVLC, Repeat: a subtitle stream the user chose shows from the first cue of the clip played
// again (the stream is chosen as the medium opens, not once it plays: its first cue was read by then).
void tst_frmMMPlayerDS::chosenSubtitleFromTheFirstCueAfterRepeat()
{
    requireMedia(mmselVLC);
    QFile cue(path("early.srt"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("1\n00:00:00,100 --> 00:00:01,000\nHELLO\n");
    cue.close();
    // A black picture; the stream is not marked to show by itself.
    if (!makeClip({"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=10:duration=3", "-i", "early.srt", "-map",
                   "0", "-map", "1", "-c:v", "libtheora", "-c:s", "srt", "-disposition:s:0", "0", "early.mkv"}))
        QSKIP("ffmpeg could not make the clip with a subtitle");
    // The player as its host drives it with Repeat: the file opened again when it ends.
    TfrmMMPlayer frame;
    TfrmMMPlayer *player = &frame;
    frame.resize(600, 400);
    frame.show();
    frame.MMFramework = mmselVLC;
    TQBPlayListItem item {"early.mkv", path("early.mkv")};
    frame.MMNeedNextFile = [] {};
    frame.OnMediaEnded = [&frame, &item] {
        QMetaObject::invokeMethod(&frame, [&frame, &item] { frame.Open(&item); }, Qt::QueuedConnection);
    };
    QVERIFY2(frame.Open(&item), qPrintable(frame.LastError));
    QTRY_VERIFY_WITH_TIMEOUT(player->action("itSubtitles")->isEnabled(), 60000);
    Q_EMIT player->subtitleMenu()->aboutToShow();
    QAction *stream = nullptr;
    for (QAction *a : player->subtitleMenu()->actions())
        if (a->data().toInt() >= 0)
            stream = a;
    QVERIFY(stream);
    QVERIFY(!stream->isChecked());
    const int chosen = stream->data().toInt(); // the menu is made anew as the engine lists again
    stream->trigger();
    TBaseMMWrapper *engine = player->engine();
    QCOMPARE(engine->GetSubtitleCurrent(), chosen);
    const quint64 firstRound = engine->generation();
    QTRY_VERIFY_WITH_TIMEOUT(engine->generation() != firstRound && engine->PlayState() == mmsPlaying, 20000);
    const quint64 secondRound = engine->generation();
    // The light pixels of each picture shown until the clip is past its cue or has ended: libVLC
    // ends this clip at about 1.5 s, and a loaded machine looks at its position rarely.
    auto *surface = player->videoOut()->findChild<TMMVideoSurface *>();
    QVERIFY(surface);
    int mostLit = 0;
    // Counted on a grey copy, a row at a time: a look per pixel would take the processor the
    // player needs on a loaded machine.
    const auto pastTheCue = [&] {
        const QImage frame = surface->frame().convertToFormat(QImage::Format_Grayscale8);
        int n = 0;
        for (int y = 0; y < frame.height(); ++y) {
            const uchar *row = frame.constScanLine(y);
            n += int(std::count_if(row, row + frame.width(), [](uchar grey) { return grey > 180; }));
        }
        mostLit = std::max(mostLit, n);
        return engine->MediaPositionMSec() > 1000 || engine->generation() != secondRound;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pastTheCue(), 20000);
    QVERIFY2(mostLit > 20, qPrintable(QStringLiteral("%1 light pixels").arg(mostLit)));
    QCOMPARE(engine->GetSubtitleCurrent(), chosen);
}

void tst_frmMMPlayerDS::answersDuringFullScreenWaitForItsEnd_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("the medium's end") << "ended";
    QTest::newRow("the engine's failure") << "error";
    QTest::newRow("Next") << "next";
    QTest::newRow("Previous") << "previous";
}

// What would open another medium, or free the engine, comes while the full-screen form's loop
// runs: the form closes, and the host hears of it only once the loop has returned (never with the
// form still on the stack); an answer of a medium closed meanwhile is dropped.
void tst_frmMMPlayerDS::answersDuringFullScreenWaitForItsEnd()
{
    QFETCH(QString, what);
    requireMedia();
    if (!makeClip({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", "-c:v", "libtheora", "picture.ogv"}))
        QSKIP("ffmpeg could not make the clip");
    TfrmMMPlayer player;
    player.resize(500, 400);
    player.show();
    QStringList heard;
    const auto hear = [&](const char *name) {
        return [&heard, &player, name] {
            heard << QLatin1String(name)
                      + (player.engine() && player.engine()->fullScreenForm() ? QStringLiteral(" in the loop")
                                                                               : QString());
        };
    };
    player.OnMediaEnded = hear("ended");
    player.OnMediaError = hear("error");
    player.MMNeedNextFile = hear("next");
    player.MMNeedPrevFile = hear("previous");
    TQBPlayListItem item {"picture.ogv", path("picture.ogv")};
    QVERIFY2(player.Open(&item), qPrintable(player.LastError));
    QTRY_VERIFY_WITH_TIMEOUT(player.action("TBXItFullScr")->isEnabled() || !player.LastError.isEmpty(), 20000);
    if (!player.action("TBXItFullScr")->isEnabled())
        QSKIP(qPrintable("GStreamer does not play the clip here: " + player.LastError));
    TBaseMMWrapper *engine = player.engine();
    const std::function<void()> staleEnd = engine->OnMediaEnded; // of this opening, kept for later
    bool closedByIt = false;
    QTimer::singleShot(300, &player, [&] {
        if (what == QLatin1String("ended"))
            engine->OnMediaEnded();
        else if (what == QLatin1String("error"))
            engine->OnMediaError();
        else
            player.action(what == QLatin1String("next") ? "TBXItStepForw" : "TBXItStepBackw")->trigger();
        closedByIt = !engine->fullScreenForm()->isVisible();
        QTimer::singleShot(5000, &player, [&] { player.PlayNormalScreen(); }); // should it stay
    });
    player.PlayFullScreen(); // returns once the form has closed
    QVERIFY(closedByIt);
    QCOMPARE(heard, QStringList {what});
    QVERIFY(!player.PlayingFullScreen());
    // The player closed, the engine's answer of the medium it had is nobody's.
    player.Close(false);
    staleEnd();
    QCOMPARE(heard.size(), 1);
}

void tst_frmMMPlayerDS::pictureMenuShowsItsBoxes_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("Default") << "Default";
    QTest::newRow("Dark") << "Dark";
}

// The menu of a video's picture shows the box of "FullScreen" (off while the picture is in the
// window) standing out from the menu (3:1), in both skins.
void tst_frmMMPlayerDS::pictureMenuShowsItsBoxes()
{
    QFETCH(QString, skin);
    requireMedia();
    if (!makeClip({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", "-c:v", "libtheora", "picture.ogv"}))
        QSKIP("ffmpeg could not make the clip");
    QVERIFY(SkinManager().SetSkin(skin));
    TfrmMMPlayer player;
    player.resize(500, 400);
    player.show();
    TQBPlayListItem item {"picture.ogv", path("picture.ogv")};
    QVERIFY2(player.Open(&item), qPrintable(player.LastError));
    QTRY_VERIFY_WITH_TIMEOUT(player.action("TBXItFullScr")->isEnabled() || !player.LastError.isEmpty(), 20000);
    if (!player.action("TBXItFullScr")->isEnabled())
        QSKIP(qPrintable("GStreamer does not play the clip here: " + player.LastError));
    auto *menu = player.findChild<QMenu *>(QStringLiteral("TntPopupMMedia"));
    QVERIFY(menu);
    menu->popup(player.mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(menu->isVisible());
    QAction *fullScreen = player.action("mmFullScreen");
    QVERIFY(fullScreen->isEnabled() && fullScreen->isCheckable() && !fullScreen->isChecked());
    const QImage shot = menu->grab().toImage();
    menu->hide();
    QCOMPARE(RelativeLuminance(shot.pixelColor(shot.width() / 2, 3)) < 0.2, skin == QLatin1String("Dark"));
    // The column of marks at the row's start, against the menu's colour beside the row's text.
    const QRect row = menu->actionGeometry(fullScreen);
    const QColor back = shot.pixelColor(row.right() - 4, row.top() + 1);
    int standing = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.left() + row.height(); ++x)
            standing += ContrastRatio(shot.pixelColor(x, y), back) >= 3.0;
    QVERIFY2(standing >= 20, qPrintable(QStringLiteral("%1 pixels at 3:1 on %2").arg(standing).arg(back.name())));
}

int main(int argc, char **argv)
{
    qputenv("QB_MEDIA_NO_AUDIO", "1");
    QApplication app(argc, argv);
    tst_frmMMPlayerDS t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_frmMMPlayerDS.moc"
