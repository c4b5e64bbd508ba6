// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmBeatDrop.h"

#include "common/ToolBarOverflow.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/MMTagATLWrapper.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>
#include <numbers>

namespace qb {

namespace {

// Runs the player pane: it builds the controls, opens a playlist item in one of several engines,
// and keeps buttons, seek bar, track menus, scopes and visualiser in step with that engine. Open
// closes the old medium, makes or reuses an engine and ties its events to a ticket; Close raises
// the ticket, so events of an earlier opening are dropped. TimerMM reads position and play state,
// while ScopeTimerDSP draws the tapped samples. Full screen runs a nested loop, so ends, errors
// and track steps that come during it are held until it returns.
const CatalogueTexts frmMMPlayerDSTexts {
    {"QBViewMMArtist", "Artist: %s"},
    {"QBViewMMAlbum", "Album: %s"},
    {"QBViewMMAudioNum", "Audio stream %s"},
    {"QBViewMMSubtitleNum", "Subtitle stream %s"},
};

// Catalogue texts carry %s, which QString::arg does not know, so the mark is replaced by hand.
QString formatS(const QString &key, const QString &arg)
{
    QString t = qbText(key);
    return t.replace(QLatin1String("%s"), arg);
}

// Samples analysed for the spectrum: a power of two.
constexpr int SpectrumWindow = 512;

// The volume bar as a tool bar item: the bar shows `volume` itself; a tool bar too narrow for it
// lists it in its overflow menu, as a slider of the menu's own that moves `volume` and follows it.
class TVolumeBarAction : public QWidgetAction
{
public:
    TVolumeBarAction(QSlider *volume, QObject *parent) : QWidgetAction(parent), m_volume(volume)
    {
        setObjectName(QStringLiteral("itVolumeBar"));
        setText(volume->toolTip());
    }

protected:
    // Qt asks for one widget per container. The tool bar is the slider's own parent and gets the
    // real slider, once; another container, such as the overflow menu, gets a copy, because a
    // widget can sit in one place only.
    QWidget *createWidget(QWidget *parent) override
    {
        if (parent == m_volume->parentWidget() && !m_volumeShown) {
            m_volumeShown = true;
            return m_volume;
        }
        auto *copy = new QSlider(Qt::Horizontal, parent);
        copy->setObjectName(QStringLiteral("SpTBXTrackBarVolCopy"));
        copy->setRange(m_volume->minimum(), m_volume->maximum());
        copy->setValue(m_volume->value());
        copy->setToolTip(m_volume->toolTip());
        copy->setMinimumWidth(m_volume->maximumWidth());
        copy->setEnabled(m_volume->isEnabled());
        // The two connections do not chase each other: setValue emits nothing when the value stays
        // the same. Moving the copy to 7 sets the bar to 7, whose signal sets the copy to 7 again,
        // and there it ends.
        connect(copy, &QSlider::valueChanged, m_volume, &QSlider::setValue);
        connect(m_volume, &QSlider::valueChanged, copy, &QSlider::setValue);
        // Range and enabled state have no connection of their own, so the copy fetches them each
        // time its menu opens. With the copy as context, the connection ends when the copy is
        // deleted.
        if (auto *menu = qobject_cast<QMenu *>(parent))
            connect(menu, &QMenu::aboutToShow, copy, [copy, volume = m_volume] {
                copy->setRange(volume->minimum(), volume->maximum());
                copy->setValue(volume->value());
                copy->setEnabled(volume->isEnabled());
            });
        return copy;
    }
    // The base class would delete the widget, but the frame goes on using the real slider through
    // SpTBXTrackBarVol. Clearing the flag lets createWidget hand it out again.
    void deleteWidget(QWidget *widget) override
    {
        if (widget == m_volume)
            m_volumeShown = false; // the bar's own: it lives with the bar
        else
            QWidgetAction::deleteWidget(widget);
    }

private:
    QSlider *m_volume;
    bool m_volumeShown = false;
};

} // namespace

// An in-place radix-2 FFT: the samples are put in bit-reversed order, then merged in blocks of
// doubling length. The magnitudes are not scaled, so a sine of amplitude 1 that falls on a bin
// gives n / 2 there. The result is empty unless the length is a power of two and at least 2.
std::vector<double> SpectrumMagnitudes(const std::vector<double> &signal)
{
    const size_t n = signal.size();
    // A power of two has a single bit set, so it shares none with the number below it: 8 & 7 is 0,
    // while 6 & 5 is 4.
    if (n < 2 || (n & (n - 1)) != 0)
        return {};
    std::vector<std::complex<double>> a(signal.begin(), signal.end());
    // j counts along with i but with its bits reversed. For n = 8, entry 1 (001) changes places
    // with 4 (100) and 3 (011) with 6 (110). The test i < j swaps each pair once; without it the
    // second visit would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each round joins two finished halves of len / 2 into one block of len. w steps round the
    // unit circle by wlen, and u + v and u - v fill both halves from one product. The rounds must
    // run from short to long, as each reads the results of the one before.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / double(len);
        const std::complex<double> wlen(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
    // For real samples the upper half of the spectrum mirrors the lower, so n / 2 values tell
    // everything a scope needs.
    std::vector<double> mags(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        mags[i] = std::abs(a[i]);
    return mags;
}

// Turns a mouse position into a slider value, leaving 7 pixels free at each end. With a width of
// 114 and a range of 0 to 100, x = 57 gives 50, and x = 0 gives -7, which is held at 0. min must
// not be above max, or std::clamp has no defined result.
std::optional<int> SeekBarPositionAt(int x, int width, int min, int max)
{
    // The inner part is width - 14 pixels: a bar of 14 pixels or less has none (and divided by zero).
    if (width <= 14)
        return std::nullopt;
    const double pos = double(x - 7) / double(width - 14) * double(max - min) + min;
    return std::clamp(int(std::lround(pos)), min, max);
}

QString FormatMediaTime(qint64 ms)
{
    // The time wraps at a day and stays positive: 90,061,000 ms (25:01:01) shows as 01:01:01, and
    // -1000 ms as 23:59:59. The second addition and remainder are there for negative input, whose
    // first remainder is negative in C++. The result is below 86,400,000 and so fits an int.
    const qint64 day = 24LL * 3600 * 1000;
    return QTime(0, 0).addMSecs(int(((ms % day) + day) % day)).toString(QStringLiteral("hh:mm:ss"));
}

TfrmMMPlayer::TfrmMMPlayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMMPlayer"));
    // This comes first: everything below works on widgets and actions made there.
    buildControls();
    keepControlsInSight();
    for (QLabel *l : {lblTrackTitle, lblTrackTime, lblTrackAlbum, lblTrackArtist, lblTrackName})
        l->clear();
    SpTBXTrackBarMM->setEnabled(false);
    dr = std::make_unique<TDisplayRender>();
    dr->setRenderMode(0);
    TimerMM.setInterval(TimerInterval);
    connect(&TimerMM, &QTimer::timeout, this, &TfrmMMPlayer::TimerMMTimer);
    ScopeTimerDSP.setInterval(ScopeInterval);
    connect(&ScopeTimerDSP, &QTimer::timeout, this, &TfrmMMPlayer::ScopeTimer);
    PaintOscilloBlack();
    SpTBXTrackBarVol->setValue(5);
    // Closing with nothing open puts the buttons into their idle state. It also lets the renderer
    // go, so Open makes a new one for each medium.
    Close(false);
}

TfrmMMPlayer::~TfrmMMPlayer()
{
    // Closing comes first, while the engine and the child widgets still exist.
    Close(true);
    if (FMMWrapper) {
        // The member is cleared before the delete, so whatever the engine still says while it dies
        // finds no engine here. The tap handler has to be unhooked as well, because it accepts a
        // null tap whatever ticket it carries and would reach into a frame being taken down.
        TBaseMMWrapper *e = FMMWrapper;
        FMMWrapper = nullptr;
        e->OnMediaFilterGraphChanged = nullptr;
        delete e;
    }
}

QAction *TfrmMMPlayer::action(const QString &name) const
{
    // An unknown name gives null. Most lookups here use the result at once, so a name looked up
    // must have been registered by buildControls.
    return m_actions.value(name);
}

QAction *TfrmMMPlayer::item(const char *name, const QString &text, void (TfrmMMPlayer::*slot)())
{
    // The object name is also the key in m_actions. A null slot is for actions whose caller makes
    // the connection itself, for example because it needs the checked state.
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    if (slot)
        connect(a, &QAction::triggered, this, slot);
    m_actions.insert(QLatin1String(name), a);
    return a;
}

// Called once, by the constructor. The names given here are used as plain strings by Open, Close,
// the timers and the popup menu, so a renamed action has to be renamed there too; the compiler
// does not notice a mismatch.
void TfrmMMPlayer::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    pnlView = new QWidget(this);
    pnlView->setObjectName(QStringLiteral("pnlView"));
    auto *viewLayout = new QVBoxLayout(pnlView);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    PnlVideoOut = new QWidget(pnlView);
    PnlVideoOut->setObjectName(QStringLiteral("PnlVideoOut"));
    PnlVideoOut->setContextMenuPolicy(Qt::DefaultContextMenu);
    PnlVideoOut->installEventFilter(this);
    QPalette black = PnlVideoOut->palette();
    black.setColor(QPalette::Window, Qt::black);
    PnlVideoOut->setPalette(black);
    PnlVideoOut->setAutoFillBackground(true);
    viewLayout->addWidget(PnlVideoOut);
    ImgAlbumCoverVis = new QLabel(PnlVideoOut);
    ImgAlbumCoverVis->setObjectName(QStringLiteral("ImgAlbumCoverVis"));
    ImgAlbumCoverVis->setAlignment(Qt::AlignCenter);
    ImgAlbumCoverVis->setScaledContents(false);
    ImgAlbumCoverVis->hide();
    ImgAlbumCoverVis->installEventFilter(this);
    outer->addWidget(pnlView, 1);

    pnlControls = new QWidget(this);
    pnlControls->setObjectName(QStringLiteral("pnlControls"));
    pnlControls->setAutoFillBackground(true);
    auto *controlsLayout = new QBoxLayout(QBoxLayout::LeftToRight, pnlControls);
    controlsLayout->setContentsMargins(2, 2, 2, 2);
    pnlTags = new QWidget(pnlControls);
    pnlTags->setObjectName(QStringLiteral("pnlTags"));
    auto *tagsLayout = new QHBoxLayout(pnlTags);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    ImgAlbumCover = new QLabel(pnlTags);
    ImgAlbumCover->setObjectName(QStringLiteral("ImgAlbumCover"));
    ImgAlbumCover->setScaledContents(true);
    // A square as high as the text beside it: a cover of any size must not make the panel grow.
    ImgAlbumCover->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    ImgAlbumCover->hide();
    ImgAlbumCover->installEventFilter(this);
    tagsLayout->addWidget(ImgAlbumCover);
    auto *tagsText = new QWidget(pnlTags);
    auto *textLayout = new QVBoxLayout(tagsText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    auto label = [&](const char *name) {
        auto *l = new QLabel(tagsText);
        l->setObjectName(QLatin1String(name));
        l->setMinimumWidth(1);
        // Long tags are cut rather than taking the toolbar's room: the buttons from Play to
        // Repeat come first in it and stay in sight; its tail goes behind its extension button.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };
    lblTrackTitle = label("lblTrackTitle");
    textLayout->addWidget(lblTrackTitle);
    auto *pnlTracker = new QWidget(tagsText);
    pnlTracker->setObjectName(QStringLiteral("pnlTracker"));
    auto *trackerLayout = new QHBoxLayout(pnlTracker);
    trackerLayout->setContentsMargins(0, 0, 0, 0);
    lblTrackTime = label("lblTrackTime");
    SpTBXTrackBarMM = new QSlider(Qt::Horizontal, pnlTracker);
    SpTBXTrackBarMM->setObjectName(QStringLiteral("SpTBXTrackBarMM"));
    // Stands in until MediaOpened sets the maximum from the duration.
    SpTBXTrackBarMM->setMaximum(100);
    SpTBXTrackBarMM->setPageStep(10);
    // Narrow panes give the seek bar less room, never the time text (keepControlsInSight).
    SpTBXTrackBarMM->setMinimumWidth(60);
    SpTBXTrackBarMM->setToolTip(tr("Use this track bar to navigate into the track"));
    SpTBXTrackBarMM->installEventFilter(this);
    // valueChanged comes for changes by the user and by code alike. SeekBarChange tells them apart
    // by FPosUpdatedByTimer, so code that moves the bar or its range sets that flag round the
    // change.
    connect(SpTBXTrackBarMM, &QSlider::valueChanged, this, &TfrmMMPlayer::SeekBarChange);
    // label() made it shrinkable like the tags; the time is the exception and keeps the width that
    // keepControlsInSight measures.
    lblTrackTime->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    trackerLayout->addWidget(lblTrackTime);
    trackerLayout->addWidget(SpTBXTrackBarMM, 1);
    textLayout->addWidget(pnlTracker);
    auto *pnlTagsTxt = new QWidget(tagsText);
    pnlTagsTxt->setObjectName(QStringLiteral("pnlTagsTxt"));
    auto *tagsTxtLayout = new QVBoxLayout(pnlTagsTxt);
    tagsTxtLayout->setContentsMargins(0, 0, 0, 0);
    tagsTxtLayout->setSpacing(0);
    lblTrackAlbum = label("lblTrackAlbum");
    lblTrackArtist = label("lblTrackArtist");
    lblTrackName = label("lblTrackName");
    for (QLabel *l : {lblTrackAlbum, lblTrackArtist, lblTrackName})
        tagsTxtLayout->addWidget(l);
    textLayout->addWidget(pnlTagsTxt);
    tagsLayout->addWidget(tagsText, 1);
    controlsLayout->addWidget(pnlTags);

    auto *pnlCtrlVol = new QWidget(pnlControls);
    pnlCtrlVol->setObjectName(QStringLiteral("pnlCtrlVol"));
    auto *ctrlLayout = new QHBoxLayout(pnlCtrlVol);
    ctrlLayout->setContentsMargins(0, 0, 0, 0);
    tbCtrls = new QToolBar(pnlCtrlVol);
    tbCtrls->setObjectName(QStringLiteral("tbCtrls"));
    tbCtrls->setToolButtonStyle(Qt::ToolButtonTextOnly);
    KeepOverflowChevronInSkin(tbCtrls);
    KeepOverflowButtonAtTheEnd(tbCtrls);
    ctrlLayout->addWidget(tbCtrls);
    // The toolbar and the oscilloscope keep one row, beside the tags or below them.
    auto *pnlTransport = new QWidget(pnlControls);
    pnlTransport->setObjectName(QStringLiteral("pnlTransport"));
    auto *transportLayout = new QHBoxLayout(pnlTransport);
    transportLayout->setContentsMargins(0, 0, 0, 0);
    transportLayout->addWidget(pnlCtrlVol, 1);
    controlsLayout->addWidget(pnlTransport, 1);

    tbCtrls->addAction(item("TBXItPlay", tr("Play"), &TfrmMMPlayer::TBXItPlayClick));
    tbCtrls->addAction(item("TBXItPause", tr("Pause"), &TfrmMMPlayer::TBXItPauseClick));
    tbCtrls->addAction(item("TBXItStop", tr("Stop"), &TfrmMMPlayer::TBXItStopClick));
    tbCtrls->addAction(item("TBXItStepBackw", tr("Previous"), &TfrmMMPlayer::TBXItStepBackwClick));
    tbCtrls->addAction(item("TBXItStepForw", tr("Next"), &TfrmMMPlayer::TBXItStepForwClick));
    QAction *repeat = item("itRepeat", tr("Repeat"), nullptr);
    repeat->setCheckable(true);
    // toggled also fires when Open calls setChecked(RepeatList); it then stores the value it was
    // given and changes nothing.
    connect(repeat, &QAction::toggled, this, [this](bool on) { RepeatList = on; });
    tbCtrls->addAction(repeat);
    tbCtrls->addSeparator();
    tbCtrls->addAction(item("TBXItFullScr", tr("Fullscreen"), &TfrmMMPlayer::TBXItFullScrClick));
    tbCtrls->addSeparator();
    // The menu and its tool bar action share one object name. m_actions holds the action, which is
    // what gets enabled or renamed, while the caller receives the menu to fill.
    auto submenu = [&](const char *name, const QString &text) {
        auto *m = new QMenu(text, this);
        m->setObjectName(QLatin1String(name));
        QAction *a = tbCtrls->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setMenu(m);
        if (auto *b = qobject_cast<QToolButton *>(tbCtrls->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);
        m_actions.insert(QLatin1String(name), a);
        return m;
    };
    ItAudioList = submenu("ItAudioList", tr("Audio"));
    itSubtitles = submenu("itSubtitles", tr("Subtitles"));
    m_actions.value(QStringLiteral("ItAudioList"))->setEnabled(false);
    m_actions.value(QStringLiteral("itSubtitles"))->setEnabled(false);
    tbCtrls->addSeparator();
    itVisList = submenu("itVisList", tr("Visualization"));
    // An action group is exclusive by default, so one of the three kinds is checked at a time.
    auto *visGroup = new QActionGroup(this);
    struct Vis {
        const char *name;
        QString text;
        TVisualType type;
    };
    for (const Vis &v : {Vis {"itAudioVisNone", tr("No visualisation"), vtNone},
                         Vis {"itAudioVisCovertArt", tr("Album picture"), vtAlbumCover},
                         Vis {"itAudioVisShow", tr("Audio visualisation (random)"), vtAudioVisualizer}}) {
        QAction *a = item(v.name, v.text, nullptr);
        a->setCheckable(true);
        visGroup->addAction(a);
        itVisList->addAction(a);
        const TVisualType type = v.type;
        // triggered does not fire on setChecked. That is why setAudioVisualType, which sets the
        // check mark in code, has to call VisualisationClick itself.
        connect(a, &QAction::triggered, this, [this, type] { VisualisationClick(type); });
    }
    m_actions.value(QStringLiteral("itAudioVisShow"))->setChecked(true);
    itVisList->addSeparator();
    for (auto [name, text] : {std::pair {"itBeatDropNextPresetSoftCut", tr("Next preset (soft cut)")},
                              std::pair {"itBeatDropNextPresetHardCut", tr("Next preset (hard cut)")},
                              std::pair {"itBeatDropPreviousPreset", tr("Previous preset")},
                              std::pair {"itBeatDropShowHidePresetTitle", tr("Show/Hide preset title")}}) {
        QAction *a = item(name, text, nullptr);
        itVisList->addAction(a);
    }
    // Whether the visualiser exists is known once the media module is loaded: asked when the
    // menu opens, so that a viewer that never plays media never loads it. It draws the sound of
    // the engine with a tap only.
    connect(itVisList, &QMenu::aboutToShow, this, [this] {
        const bool shown = FMMWrapper && FMMWrapper->FilterGraph() && VisualiserAvailable();
        for (const char *name : {"itBeatDropNextPresetSoftCut", "itBeatDropNextPresetHardCut",
                                 "itBeatDropPreviousPreset", "itBeatDropShowHidePresetTitle"})
            m_actions.value(QLatin1String(name))->setVisible(shown);
    });
    m_actions.value(QStringLiteral("itBeatDropShowHidePresetTitle"))->setCheckable(true);
    // A child of the picture area that sits in no layout, like ImgAlbumCoverVis: UpdateBeatDrop
    // and eventFilter fit it to the area by hand, and raise and lower decide what covers what.
    frmBeatDrop = new TfrmBeatDrop(PnlVideoOut);
    frmBeatDrop->hide();
    // Clicks on the visualiser go to the engine's own click handler, so they pause and resume like
    // a click on its picture. OnClick is looked up at the click, because each Open binds a new
    // one.
    frmBeatDrop->OnBeatDropClicked = [this] {
        if (FMMWrapper && FMMWrapper->OnClick)
            FMMWrapper->OnClick();
    };
    connect(m_actions.value(QStringLiteral("itBeatDropNextPresetSoftCut")), &QAction::triggered, this,
            [this] { PresetCommand(&TfrmBeatDrop::PresetNextSoftCut); });
    connect(m_actions.value(QStringLiteral("itBeatDropNextPresetHardCut")), &QAction::triggered, this,
            [this] { PresetCommand(&TfrmBeatDrop::PresetNextHardCut); });
    connect(m_actions.value(QStringLiteral("itBeatDropPreviousPreset")), &QAction::triggered, this,
            [this] { PresetCommand(&TfrmBeatDrop::PresetPrevious); });
    connect(m_actions.value(QStringLiteral("itBeatDropShowHidePresetTitle")), &QAction::triggered, this,
            [this](bool checked) { setAudioVisBeatDropShowPresetName(checked); });
    TBXItFramework = submenu("TBXItFramework", tr("Frameworks"));
    frameworkGroup = new QActionGroup(this);
    // The index is the TMMSelection value itself. FrameworksPopup reads it back from the action's
    // data to find the entry to check.
    for (int i = 0; i < 3; ++i) {
        auto *a = new QAction(MMFrameworkName(TMMSelection(i)), this);
        a->setObjectName(QStringLiteral("itFramework%1").arg(MMFrameworkName(TMMSelection(i))));
        a->setCheckable(true);
        a->setData(i);
        frameworkGroup->addAction(a);
        TBXItFramework->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { FrameworkClick(TMMSelection(i)); });
    }
    connect(TBXItFramework, &QMenu::aboutToShow, this, &TfrmMMPlayer::FrameworksPopup);
    tbCtrls->addSeparator();
    QAction *mute = item("itVolumeMute", QStringLiteral("\u2212"), nullptr);
    mute->setToolTip(tr("Set volume to minimum"));
    tbCtrls->addAction(mute);
    // The tool bar has to be the parent: TVolumeBarAction compares the parents to decide who gets
    // this slider and who gets a copy.
    SpTBXTrackBarVol = new QSlider(Qt::Horizontal, tbCtrls);
    SpTBXTrackBarVol->setObjectName(QStringLiteral("SpTBXTrackBarVol"));
    SpTBXTrackBarVol->setRange(0, 10);
    SpTBXTrackBarVol->setToolTip(tr("Change volume"));
    SpTBXTrackBarVol->setMaximumWidth(90);
    tbCtrls->addAction(new TVolumeBarAction(SpTBXTrackBarVol, this));
    QAction *full = item("itVolumeFull", QStringLiteral("+"), nullptr);
    full->setToolTip(tr("Set volume to maximum"));
    tbCtrls->addAction(full);
    connect(mute, &QAction::triggered, this, [this] {
        if (SpTBXTrackBarVol->isEnabled())
            SpTBXTrackBarVol->setValue(SpTBXTrackBarVol->minimum());
    });
    connect(full, &QAction::triggered, this, [this] {
        if (SpTBXTrackBarVol->isEnabled())
            SpTBXTrackBarVol->setValue(SpTBXTrackBarVol->maximum());
    });
    // The slider's 0 to 10 is the scale SetMediaVolume10 takes. Moves made without an engine are
    // not lost, as MediaOpened sends the slider's value again.
    connect(SpTBXTrackBarVol, &QSlider::valueChanged, this, [this](int v) {
        if (FMMWrapper)
            FMMWrapper->SetMediaVolume10(v);
    });

    pnlOscillo = new QWidget(pnlControls);
    pnlOscillo->setObjectName(QStringLiteral("pnlOscillo"));
    auto *oscLayout = new QHBoxLayout(pnlOscillo);
    oscLayout->setContentsMargins(0, 0, 0, 0);
    imgOscilloscope = new QLabel(pnlOscillo);
    imgOscilloscope->setObjectName(QStringLiteral("imgOscilloscope"));
    imgOscilloscope->setFixedSize(110, 70);
    imgOscilloscope->setToolTip(tr("Click on the visualization to change mode."));
    imgOscilloscope->installEventFilter(this);
    oscLayout->addWidget(imgOscilloscope);
    transportLayout->addWidget(pnlOscillo);
    outer->addWidget(pnlControls);

    TntPopupMMedia = new QMenu(this);
    TntPopupMMedia->setObjectName(QStringLiteral("TntPopupMMedia"));
    // These entries go into m_actions too, so Close disables them along with the tool bar's.
    auto popupItem = [&](const char *name, const QString &text, std::function<void()> fn) {
        QAction *a = TntPopupMMedia->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, fn);
        m_actions.insert(QLatin1String(name), a);
        return a;
    };
    popupItem("mmPlay", tr("Play"), [this] { Play(); });
    popupItem("mmPause", tr("Pause"), [this] { Pause(); });
    popupItem("mmStop", tr("Stop"), [this] { Stop(false); });
    popupItem("mmStepForth", tr("Next track"), [this] { TBXItStepForwClick(); });
    popupItem("mmStepBack", tr("Previous track"), [this] { TBXItStepBackwClick(); });
    TntPopupMMedia->addSeparator();
    popupItem("mmFullScreen", tr("FullScreen"), [this] { TBXItFullScrClick(); })->setCheckable(true);
    TntPopupMMedia->addSeparator();
    mmAudio = TntPopupMMedia->addMenu(tr("Audio"));
    mmAudio->setObjectName(QStringLiteral("mmAudio"));
    mmSubtitles = TntPopupMMedia->addMenu(tr("Subtitles"));
    mmSubtitles->setObjectName(QStringLiteral("mmSubtitles"));
    // The popup's entries have no state of their own: each time the menu opens they copy the
    // enabled state of their tool bar twin, and without an engine all six are off. A new entry
    // needs its pair in this table to follow along.
    connect(TntPopupMMedia, &QMenu::aboutToShow, this, [this] {
        static const char *pairs[][2] = {{"mmPlay", "TBXItPlay"},         {"mmPause", "TBXItPause"},
                                         {"mmStop", "TBXItStop"},         {"mmStepForth", "TBXItStepForw"},
                                         {"mmStepBack", "TBXItStepBackw"}, {"mmFullScreen", "TBXItFullScr"}};
        for (auto &p : pairs)
            m_actions.value(QLatin1String(p[0]))
                ->setEnabled(FMMWrapper && m_actions.value(QLatin1String(p[1]))->isEnabled());
        m_actions.value(QStringLiteral("mmFullScreen"))->setChecked(PlayingFullScreen());
    });
    // The lists are filled again whenever one of the four menus opens, so the check mark follows a
    // stream the engine has changed by itself.
    for (QMenu *m : {ItAudioList, itSubtitles, mmAudio, mmSubtitles}) {
        const bool audio = m == ItAudioList || m == mmAudio;
        connect(m, &QMenu::aboutToShow, this, [this, m, audio] { RebuildTrackMenu(m, audio); });
    }
}

// The room the whole time and the buttons from Play to Repeat need (see arrangeControls).
void TfrmMMPlayer::keepControlsInSight()
{
    // The time text has this shape for every medium, since FormatMediaTime wraps at a day and
    // never grows a longer hour. One measurement is therefore enough until the font changes.
    const QString widest = FormatMediaTime(0) + QStringLiteral(" -- ") + FormatMediaTime(0);
    lblTrackTime->setFixedWidth(lblTrackTime->fontMetrics().horizontalAdvance(widest)
                                + lblTrackTime->contentsMargins().left() + lblTrackTime->contentsMargins().right() + 2);
    keepButtonWidths();
    const int spacing = tbCtrls->layout() ? std::max(0, tbCtrls->layout()->spacing()) : 0;
    int width = 0;
    // Pause is left out because it takes turns with Play in one place, and counting both would ask
    // for a button's width too much.
    for (const char *name : {"TBXItPlay", "TBXItStop", "TBXItStepBackw", "TBXItStepForw", "itRepeat"})
        if (QWidget *button = tbCtrls->widgetForAction(m_actions.value(QLatin1String(name))))
            width += button->sizeHint().width() + spacing;
    // The handle and the extension button of the toolbar, and the margins.
    m_transportWidth = width + tbCtrls->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, tbCtrls)
                       + tbCtrls->style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, tbCtrls)
                       + 4 * spacing + 8;
    arrangeControls();
}

// The buttons whose text changes while media play (Play and Pause taking turns in one place, the
// engine's name) are as wide as their widest text: the row never moves under the mouse, and a
// button never slides under the toolbar's "»".
void TfrmMMPlayer::keepButtonWidths()
{
    // A tool bar short of room makes room for "»" by leaving out the last item that fitted: when
    // that is a separator narrower than "»", the button before it stays under "»". Separators
    // and the volume bar are at least as wide as it.
    const int more = tbCtrls->style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, tbCtrls);
    for (QAction *a : tbCtrls->actions())
        if (QWidget *w = tbCtrls->widgetForAction(a); w && (a->isSeparator() || w == SpTBXTrackBarVol))
            w->setMinimumWidth(more);
    QList<QWidget *> turns;
    for (const char *name : {"TBXItPlay", "TBXItPause"})
        if (QWidget *button = tbCtrls->widgetForAction(m_actions.value(QLatin1String(name))))
            turns << button;
    int turnWidth = 0;
    for (QWidget *button : turns)
        turnWidth = std::max(turnWidth, button->sizeHint().width());
    for (QWidget *button : turns)
        button->setFixedWidth(turnWidth);
    QAction *frameworks = m_actions.value(QStringLiteral("TBXItFramework"));
    if (QWidget *button = tbCtrls->widgetForAction(frameworks)) {
        const QFontMetrics metrics = button->fontMetrics();
        int widest = metrics.horizontalAdvance(frameworks->text());
        for (int i = 0; i < 3; ++i)
            widest = std::max(widest, metrics.horizontalAdvance(MMFrameworkName(TMMSelection(i))));
        // Takes the present text out of the hint and puts the widest in. A hint of 60 with a text
        // of 30 and a widest name of 45 gives 75, whichever name the button shows just now.
        button->setFixedWidth(button->sizeHint().width() - metrics.horizontalAdvance(frameworks->text()) + widest);
    }
}

// Side by side (the tags on two fifths of the width, the toolbar beside them) while both fit;
// on a narrow player the toolbar (with the oscilloscope) goes below the tags, each row then on
// the whole width.
void TfrmMMPlayer::arrangeControls()
{
    // The cast relies on buildControls giving pnlControls a QBoxLayout; another kind of layout
    // there would break it without a compile error.
    auto *box = static_cast<QBoxLayout *>(pnlControls->layout());
    const int tagsWidth = width() * 2 / 5;
    // The album picture, a square beside the titles, takes its side of the tags' width.
    const int picture =
        ImgAlbumCover->isVisibleTo(this) ? ImgAlbumCover->height() + std::max(0, pnlTags->layout()->spacing()) : 0;
    const int timeRow = picture + lblTrackTime->width() + SpTBXTrackBarMM->minimumWidth() + 12;
    // isVisibleTo asks whether the panel would show once the frame does, so the sum also holds
    // before the frame is first shown.
    const int oscillo = pnlOscillo && pnlOscillo->isVisibleTo(this) ? pnlOscillo->width() : 0;
    // With a frame of 700 the tags get 280; an oscilloscope of 110 leaves 310 for the toolbar. The
    // rows split when the time row needs more than 280 or the toolbar more than 310.
    const bool narrow = tagsWidth < timeRow || width() - tagsWidth - oscillo < m_transportWidth;
    box->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (narrow) {
        // setFixedWidth has set both the minimum and the maximum, so both have to be released
        // before the tags can use the whole width.
        pnlTags->setMinimumWidth(0);
        pnlTags->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        pnlTags->setFixedWidth(tagsWidth);
    }
}

void TfrmMMPlayer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ShowTags();
    // The kept widths were measured with the old texts, font and style, so they are taken again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange)
        keepControlsInSight();
    QWidget::changeEvent(event);
}

// Closes what is open and then sets up the new medium in a fixed order: item and labels, handlers,
// engine, tap, display options, and last the events that came meanwhile. An empty item just closes
// and counts as success. On false LastError holds the reason, except for a missing file, where it
// stays empty.
bool TfrmMMPlayer::Open(PQBPlaylistItem PlaylistItem)
{
    LastError.clear();
    Close(false);
    if (!PlaylistItem || PlaylistItem->FilePath.isEmpty())
        return true;
    try {
        // An item marked IsMMProtocol passes without a file on disk; a plain path has to be a
        // regular file.
        if (!isRegularFile(PlaylistItem->FilePath) && !PlaylistItem->IsMMProtocol)
            return false;
        CurrentPLItem = PlaylistItem;
        // The streams the user chose are remembered for one path. Opening the same file again, for
        // instance in another engine, keeps the record; another file drops it.
        if (m_chosenTracks.path != PlaylistItem->FilePath)
            m_chosenTracks = {};
        lblTrackName->setText(PlaylistItem->Filename);
        ShowTags();
        for (const char *name : {"TBXItFullScr", "TBXItPlay", "TBXItPause", "TBXItStop", "ItAudioList", "itSubtitles"})
            m_actions.value(QLatin1String(name))->setEnabled(false);
        mmAudio->setEnabled(false);
        mmSubtitles->setEnabled(false);
        SpTBXTrackBarMM->setEnabled(false);
        TimerMM.stop();
        m_actions.value(QStringLiteral("itRepeat"))->setChecked(RepeatList);
        FPosUpdatedByTimer = false;

        // The engine's answers reach the frame for this medium only: an engine left since (a
        // failure, an end, a track list that comes late) speaks to a medium that is gone.
        m_pending = {};
        // Dropped here, not deleted, as ExistingMMWrapper may hand back an engine for reuse. While
        // the member is null, the handlers know that the opening is still under way and note their
        // events in m_pending.
        FMMWrapper = nullptr;
        const TEngineEvents events = engineEvents(m_openTicket);
        // A reused engine gets its new handlers before it opens, or its first events would carry
        // the old ticket and be lost. It may also take the chosen streams at the start; if it says
        // so, AudioTracksFound and SubtitlesFound need not apply them later.
        if (TBaseMMWrapper *reused = ExistingMMWrapper(MMFramework)) {
            bindEngineEvents(reused, events);
            m_tracksChosenAtStart = reused->SetStartTracks(chosenTracksFor(PlaylistItem->FilePath, MMFramework));
        }
        QString error;
        FMMWrapper = CreateMMWrapper(PlaylistItem->FilePath, PnlVideoOut, MMFramework, events.filterGraph,
                                     events.subtitles, events.audio, events.ended, events.error, events.opened,
                                     &error);
        if (!FMMWrapper) {
            LastError = error;
            return false;
        }
        // The factory was given six of the eight handlers. The ones for full screen and clicks
        // reach a new engine here.
        bindEngineEvents(FMMWrapper, events);
        // An engine without a tap leaves FTap null; the scopes then stay off and the visualiser
        // hidden.
        FTap = FMMWrapper->FilterGraph();
        if (FTap)
            ScopeTimerDSP.start();
        FMMWrapper->setPanelControl(pnlControls);
        FMMWrapper->SetPopupMenu(TntPopupMMedia);
        FMMWrapper->BlockScreenSaverInFullScreen = BlockScreenSaverInFullscr;
        FMMWrapper->HideMouseCursorInFullScreen = HideMouseCursorInFullScr;
        // Both options were stored earlier and are applied again to this engine. They have to come
        // after FMMWrapper is set, since VisualisationClick does nothing without one.
        setAudioVisualType(FAudioVisualType);
        setAudioVisBeatDropShowPresetName(FAudioVisBeatDropShowPresetName);
        if (!dr)
            dr = std::make_unique<TDisplayRender>();
        // Close let the old renderer go, so the stored colours are handed to the new one.
        if (m_colours.set)
            SetWaveFFTRendererColors(m_colours.c[0], m_colours.c[1], m_colours.c[2], m_colours.c[3], m_colours.c[4],
                                     m_colours.c[5], m_colours.allowNone);
        ResizeOscillo();
        dr->setRenderMode(FoscilloRM);
        PaintOscilloBlack();
        // The marks are copied and cleared before any handler runs: a handler may lead the host to
        // open another medium, whose Open uses m_pending for itself.
        const auto pending = m_pending;
        m_pending = {};
        // The replay order is fixed, whatever order the events came in. Opened goes first, as it
        // enables the controls and sets the duration, and ended goes last, since it hands over to
        // the host. The indexes are those given in engineEvents.
        if (pending[4])
            MediaOpened();
        if (pending[1])
            AudioTracksFound();
        if (pending[0])
            SubtitlesFound();
        if (pending[3])
            MediaError();
        if (pending[2])
            MediaEnded();
        return true;
    } catch (const std::exception &e) {
        LastError = QString::fromUtf8(e.what());
        return false;
    }
}

// The handlers of one opening: each drops what comes once the frame has closed or opened again,
// and keeps what comes while the factory still opens (before FMMWrapper is set) for afterwards.
TfrmMMPlayer::TEngineEvents TfrmMMPlayer::engineEvents(quint64 ticket)
{
    // An engine may outlive the frame, so the handlers hold a guarded pointer in place of a bare
    // this.
    QPointer<TfrmMMPlayer> self(this);
    const auto current = [self, ticket] { return self && self->m_openTicket == ticket; };
    // Makes one handler. `which` is its place in m_pending: 0 subtitles, 1 audio, 2 ended, 3
    // error, 4 opened; Open reads the marks by the same numbers.
    const auto when = [self, current, ticket](int which, void (TfrmMMPlayer::*handler)()) {
        return [self, current, ticket, which, handler] {
            if (!current())
                return;
            // An end or an error during full screen is put aside before anything else: acting on
            // it now could stop or replace the engine whose full-screen call is still running
            // further up the stack.
            if ((which == 2 && self->holdDuringFullScreen(ticket, heldEnded))
                || (which == 3 && self->holdDuringFullScreen(ticket, heldError)))
                return;
            if (!self->FMMWrapper)
                self->m_pending[which] = true;
            else
                (self.data()->*handler)();
        };
    };
    TEngineEvents e;
    e.filterGraph = [self, current](TMMAudioTap *graph) {
        // A tap let go (its engine is freed) is heard whatever opening it belongs to: nothing may
        // read it any more.
        if (self && (current() || !graph)) {
            self->FTap = graph;
            self->frmBeatDrop->setAudioTap(graph);
        }
    };
    e.subtitles = when(0, &TfrmMMPlayer::SubtitlesFound);
    e.audio = when(1, &TfrmMMPlayer::AudioTracksFound);
    e.ended = when(2, &TfrmMMPlayer::MediaEnded);
    e.error = when(3, &TfrmMMPlayer::MediaError);
    e.opened = when(4, &TfrmMMPlayer::MediaOpened);
    // The choice of engine is hidden in full screen, where FrameworkClick would refuse it anyway.
    e.fullScreen = [self, current] {
        if (current())
            self->m_actions.value(QStringLiteral("TBXItFramework"))->setVisible(!self->PlayingFullScreen());
    };
    e.click = [self, current] {
        if (!current() || !self->FMMWrapper)
            return;
        // In any state but playing and paused a click does nothing, so it does not start a stopped
        // medium.
        if (self->FMMWrapper->PlayState() == mmsPlaying)
            self->Pause();
        else if (self->FMMWrapper->PlayState() == mmsPaused)
            self->Play();
    };
    return e;
}

// A reused engine keeps the events it was made with: they are this opening's from now on.
void TfrmMMPlayer::bindEngineEvents(TBaseMMWrapper *engine, const TEngineEvents &e)
{
    engine->OnMediaFilterGraphChanged = e.filterGraph;
    engine->OnMediaSubsFound = e.subtitles;
    engine->OnMediaMultiAudio = e.audio;
    engine->OnMediaEnded = e.ended;
    engine->OnMediaError = e.error;
    engine->OnMediaOpen = e.opened;
    engine->OnMediaChangedFullscreenStatus = e.fullScreen;
    engine->OnClick = e.click;
}

// Leaves the frame without a medium but keeps the engine object, which is closed and not deleted.
// It also works with no engine, as in the constructor. The ticket goes up before the Stop, so what
// the engine says while stopping is already out of date. FreeBeatDrop closes a visible visualiser
// too.
void TfrmMMPlayer::Close(bool FreeBeatDrop)
{
    // Whatever the engine says from now on is of a medium the frame has left.
    ++m_openTicket;
    m_pending = {};
    m_tracksToApply = {};
    m_tracksChosenAtStart = false;
    m_mediaOpened = false;
    dr.reset();
    Stop(FreeBeatDrop);
    // These have to follow the Stop: it calls wakeTimers, which starts both timers again while
    // CurrentPLItem is still set.
    TimerMM.stop();
    ScopeTimerDSP.stop();
    m_seekPressed = false;
    // The tap goes with the engine: the visualiser must not read it any more.
    frmBeatDrop->setAudioTap(nullptr);
    FTap = nullptr;
    if (FMMWrapper)
        FMMWrapper->Close();
    PaintOscilloBlack();
    CurrentPLItem = nullptr;
    for (QLabel *l : {lblTrackTitle, lblTrackTime, lblTrackAlbum, lblTrackArtist, lblTrackName})
        l->clear();
    // Everything is switched off first, then what makes sense without a medium is switched on
    // again: previous and next, the engine, volume, repeat and the kind of visualisation. A new
    // action is off after Close unless it is added to one of these lists.
    for (QAction *a : m_actions)
        a->setEnabled(false);
    for (const char *name : {"TBXItStepBackw", "TBXItStepForw", "TBXItFramework", "itVolumeMute", "itVolumeFull",
                             "itRepeat", "itVisList"})
        m_actions.value(QLatin1String(name))->setEnabled(true);
    for (const char *name : {"itAudioVisNone", "itAudioVisCovertArt", "itAudioVisShow"})
        m_actions.value(QLatin1String(name))->setEnabled(true);
    for (QAction *a : frameworkGroup->actions())
        a->setEnabled(true);
    SpTBXTrackBarVol->setEnabled(true);
    SpTBXTrackBarMM->setEnabled(false);
}

void TfrmMMPlayer::Play()
{
    if (FMMWrapper)
        FMMWrapper->Play();
    wakeTimers();
    // Stop(true) closes the visualiser but leaves its widget visible, so playing on has to open it
    // again. A fresh opening does not know whether the preset title should show and is told here.
    if (frmBeatDrop->isVisible() && !frmBeatDrop->BeatDropLoaded() && frmBeatDrop->open(FBeatDropPath, FJobHandle))
        setAudioVisBeatDropShowPresetName(FAudioVisBeatDropShowPresetName);
}

void TfrmMMPlayer::Pause()
{
    if (FMMWrapper)
        FMMWrapper->Pause();
    wakeTimers(); // shows the state reached, then rests
}

// The time, the seek bar and the scopes follow a medium that moves. Paused or stopped for a
// while, nothing changes: the timers rest until the user plays, pauses or seeks again.
void TfrmMMPlayer::wakeTimers()
{
    m_idleTicks = 0;
    // Without a medium the timers stay at rest, so a Stop on a closed frame does not set them
    // going.
    if (!FMMWrapper || !CurrentPLItem)
        return;
    if (!TimerMM.isActive())
        TimerMM.start();
    if (FTap && !ScopeTimerDSP.isActive())
        ScopeTimerDSP.start();
}

void TfrmMMPlayer::Stop(bool FreeBeatDrop)
{
    // Leaves full screen before the engine is stopped.
    PlayNormalScreen();
    if (FMMWrapper)
        FMMWrapper->Stop();
    // The timers run on for a few ticks, so that the buttons and the time show the stopped state
    // before they rest.
    wakeTimers();
    if (FreeBeatDrop && frmBeatDrop->isVisible())
        frmBeatDrop->Close();
}

void TfrmMMPlayer::PlayFullScreen()
{
    if (!FMMWrapper || FMMWrapper->FullScreen() || m_fullScreenLoop)
        return;
    // The call below returns when the user leaves full screen, and the frame may have been
    // destroyed by then; the guarded pointer tells, and no member may be touched before it is
    // checked.
    QPointer<TfrmMMPlayer> self(this);
    m_fullScreenLoop = true;
    FMMWrapper->SetFullScreen(true); // returns once the form has closed
    if (!self)
        return;
    // Cleared before runHeld: while it is set, holdDuringFullScreen would take the same events
    // back into the list.
    m_fullScreenLoop = false;
    runHeld();
}

// True means the event was taken and the caller must do nothing more. Leaving full screen lets the
// call in PlayFullScreen return, which then runs the list with the ticket stored beside each
// entry.
bool TfrmMMPlayer::holdDuringFullScreen(quint64 ticket, THeld what)
{
    if (!m_fullScreenLoop)
        return false;
    m_held.emplace_back(ticket, what);
    PlayNormalScreen();
    return true;
}

// What came while the full-screen form showed, now that its loop has returned: only what belongs
// to the medium open now (an end may open another medium, after which the rest is of the old one).
void TfrmMMPlayer::runHeld()
{
    // The list is emptied before it is worked through, because a handler may go full screen again
    // and hold events of its own.
    const auto held = std::exchange(m_held, {});
    const QPointer<TfrmMMPlayer> self(this);
    for (const auto &[ticket, what] : held) {
        if (!self || ticket != m_openTicket)
            continue;
        switch (what) {
        // The form has closed by now, so PlayingFullScreen no longer tells; the fact is passed on
        // as true.
        case heldEnded: endMedium(true); break;
        case heldError:
            m_resumeFullScreen = ticket; // the engine the host hands the medium to shows it full screen
            MediaError();
            break;
        case heldPrevious:
            if (MMNeedPrevFile)
                MMNeedPrevFile();
            break;
        case heldNext:
            if (MMNeedNextFile)
                MMNeedNextFile();
            break;
        }
    }
}

void TfrmMMPlayer::PlayNormalScreen()
{
    if (!FMMWrapper)
        return;
    FMMWrapper->SetFullScreen(false);
    // Stop calls this method whether or not the medium is full screen, so with an engine present
    // each Stop also brings OwnerForm to the front.
    if (OwnerForm)
        OwnerForm->activateWindow();
}

void TfrmMMPlayer::SetWaveFFTRendererColors(const QColor &ColorBackground, const QColor &ColorChannelRight,
                                            const QColor &ColorChannelLeft, const QColor &ColorChannelMiddel,
                                            const QColor &ColorPeaks2And3, const QColor &ColorChannelDiff,
                                            bool AllowClNone)
{
    // Kept even when there is no renderer, as after Close; Open passes them on by position, so the
    // order of the six must match the parameters.
    m_colours = {{ColorBackground, ColorChannelRight, ColorChannelLeft, ColorChannelMiddel, ColorPeaks2And3,
                  ColorChannelDiff},
                 AllowClNone,
                 true};
    if (!dr)
        return;
    dr->AllowClNoneColor = AllowClNone;
    dr->setColorBackground(ColorBackground);
    dr->setColorChannelRight(ColorChannelRight);
    dr->setColorChannelLeft(ColorChannelLeft);
    dr->setColorChannelMiddel(ColorChannelMiddel);
    dr->setColorPeaks2And3(ColorPeaks2And3);
    dr->setColorChannelDiff(ColorChannelDiff);
}

QString TfrmMMPlayer::MMFrameworkFriendlyName() const
{
    return FMMWrapper ? MMFrameworkName(FMMWrapper->Selection()) : QString();
}

void TfrmMMPlayer::setOscilloRenderMode(int mode)
{
    // The modes are 0 to 9, and anything outside becomes 0. ScopeTimer draws the wave for 0 to 4
    // and the spectrum for the others.
    FoscilloRM = mode > 9 || mode < 0 ? 0 : mode;
    if (dr)
        dr->setRenderMode(FoscilloRM);
}

void TfrmMMPlayer::setAudioVisualType(TVisualType t)
{
    // Stored first, because VisualisationClick returns early without an engine or with video; the
    // choice then waits for the next audio medium.
    FAudioVisualType = t;
    // Indexed by the type, so the order has to match the values of TVisualType.
    static const char *names[] = {"itAudioVisNone", "itAudioVisCovertArt", "itAudioVisShow"};
    m_actions.value(QLatin1String(names[t]))->setChecked(true);
    VisualisationClick(t);
}

void TfrmMMPlayer::setAudioVisBeatDropShowPresetName(bool show)
{
    FAudioVisBeatDropShowPresetName = show;
    m_actions.value(QStringLiteral("itBeatDropShowHidePresetTitle"))->setChecked(show);
    // The visualiser can merely toggle its title, so the state is compared first; a call with the
    // same value would otherwise turn it the wrong way.
    if (frmBeatDrop->BeatDropLoaded() && frmBeatDrop->PresetNameShowing() != show)
        frmBeatDrop->PresetShowHideTitle();
}

// The preset commands reach the visualiser only while it is on screen.
void TfrmMMPlayer::PresetCommand(void (TfrmBeatDrop::*command)())
{
    if (frmBeatDrop->isVisible())
        (frmBeatDrop->*command)();
}

void TfrmMMPlayer::ShowTags()
{
    if (!CurrentPLItem || CurrentPLItem->IsMMProtocol)
        return;
    TQBAudioFiles tags(CurrentPLItem->FilePath);
    // Unreadable tags leave the labels alone, and the file name set by Open stays.
    if (!tags.IsRead())
        return;
    lblTrackArtist->clear();
    lblTrackTitle->clear();
    lblTrackAlbum->clear();
    if (!tags.Artist().isEmpty())
        lblTrackArtist->setText(formatS(QStringLiteral("QBViewMMArtist"), tags.Artist()));
    if (!tags.Title().isEmpty())
        lblTrackTitle->setText(tags.Title());
    if (lblTrackTitle->text().isEmpty()) {
        lblTrackTitle->setText(lblTrackName->text());
        lblTrackName->clear();
    }
    if (!tags.Album().isEmpty())
        lblTrackAlbum->setText(formatS(QStringLiteral("QBViewMMAlbum"), tags.Album()));
    if (tags.PictureCount() > 0) {
        const QPixmap picture = QPixmap::fromImage(tags.GetPicture(0));
        ImgAlbumCover->setPixmap(picture);
        ImgAlbumCoverVis->setPixmap(picture.scaled(PnlVideoOut->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        ImgAlbumCover->clear();
        ImgAlbumCoverVis->clear();
    }
    ImgAlbumCover->setVisible(tags.PictureCount() > 0);
    // The cover takes width from the tags, so showing or hiding it can decide between one row and
    // two.
    arrangeControls();
}

void TfrmMMPlayer::UpdateVideoControls()
{
    if (!FMMWrapper)
        return;
    const bool video = FMMWrapper->HasVideo();
    // TimerMMTimer reads this button's enabled state as the last known answer of HasVideo and
    // calls here when the two differ. Switching it elsewhere for another reason would set off that
    // update.
    m_actions.value(QStringLiteral("TBXItFullScr"))->setEnabled(video);
    m_actions.value(QStringLiteral("itVisList"))->setEnabled(!video);
    FMMWrapper->VisualisationShowHide(video || FAudioVisualType == vtAudioVisualizer);
    // The oscilloscope draws from the tap; an engine without one has nothing to show there.
    pnlOscillo->setVisible(FMMWrapper->FilterGraph() != nullptr);
    UpdateBeatDrop();
}

// The visualiser shows for audio of the engine with a tap, when chosen: once the medium has
// opened, when it is known to have no picture.
void TfrmMMPlayer::UpdateBeatDrop()
{
    const bool show = FMMWrapper && FTap && m_mediaOpened && !FMMWrapper->HasVideo()
                      && FAudioVisualType == vtAudioVisualizer && VisualiserAvailable();
    frmBeatDrop->setVisible(show);
    if (show) {
        frmBeatDrop->setGeometry(PnlVideoOut->rect());
        frmBeatDrop->raise();
        frmBeatDrop->setAudioTap(FTap);
        // A visualiser already running is left alone, so repeated calls, such as those from the
        // timer, do not start it afresh.
        if (!frmBeatDrop->BeatDropLoaded() && frmBeatDrop->open(FBeatDropPath, FJobHandle))
            setAudioVisBeatDropShowPresetName(FAudioVisBeatDropShowPresetName);
    } else if (frmBeatDrop->BeatDropLoaded()) {
        // Reached when the medium turns out to have video, another kind is chosen or the engine is
        // gone. The test asks whether it is loaded, not whether it is visible, since
        // setVisible(false) has already run.
        frmBeatDrop->Close();
        frmBeatDrop->lower();
    }
}

void TfrmMMPlayer::MediaOpened()
{
    if (!FMMWrapper)
        return;
    // Set before UpdateVideoControls, because UpdateBeatDrop keeps the visualiser hidden until it
    // is true.
    m_mediaOpened = true;
    for (const char *name : {"TBXItPlay", "TBXItPause", "TBXItStop"})
        m_actions.value(QLatin1String(name))->setEnabled(true);
    UpdateVideoControls();
    CurrentMediaDuration = FMMWrapper->MediaDurationMSec();
    // Guards both changes: a smaller maximum can move the value as well, and SeekBarChange would
    // take either for a seek by the user.
    FPosUpdatedByTimer = true;
    SpTBXTrackBarMM->setValue(0);
    // One step of the bar is one TimerInterval. Were that 250 ms, a medium of 60,000 ms would have
    // 240 steps, and SeekBarChange would turn step 120 back into 30,000 ms.
    SpTBXTrackBarMM->setMaximum(int(CurrentMediaDuration / TimerInterval));
    FPosUpdatedByTimer = false;
    SpTBXTrackBarMM->setEnabled(FMMWrapper->CanSeek());
    SpTBXTrackBarVol->setEnabled(true);
    // The engine does not know the slider's position, so it is told once the medium is open.
    FMMWrapper->SetMediaVolume10(SpTBXTrackBarVol->value());
    // Runs one tick by hand, so the time and the buttons are right at once and not an interval
    // later.
    TimerMMTimer();
    wakeTimers();
    if (OnMediaOpen)
        OnMediaOpen();
}

void TfrmMMPlayer::AudioTracksFound()
{
    // Index 0 is audio and 1 subtitles here, the other way round from m_pending. True leaves the
    // choice for the first tick that finds the medium playing; it stays false when the engine took
    // the streams at its start.
    m_tracksToApply[0] = !m_tracksChosenAtStart;
    RebuildTrackMenu(ItAudioList, true);
}

void TfrmMMPlayer::SubtitlesFound()
{
    m_tracksToApply[1] = !m_tracksChosenAtStart;
    RebuildTrackMenu(itSubtitles, false);
}

TStartTracks TfrmMMPlayer::chosenTracksFor(const QString &path, TMMSelection engine) const
{
    // Stream ids are offered only to the engine they were chosen in. For another file or engine
    // the answer is empty, meaning no choice.
    if (m_chosenTracks.path != path || m_chosenTracks.engine != int(engine))
        return {};
    return {m_chosenTracks.audio, m_chosenTracks.subtitle};
}

void TfrmMMPlayer::chooseTrack(bool audio, int id)
{
    if (!FMMWrapper || !CurrentPLItem)
        return;
    // The first choice for another file or engine clears both ids, so an audio stream of one is
    // never combined with a subtitle of the other.
    if (m_chosenTracks.path != CurrentPLItem->FilePath || m_chosenTracks.engine != int(FMMWrapper->Selection()))
        m_chosenTracks = {CurrentPLItem->FilePath, int(FMMWrapper->Selection()), {}, {}};
    (audio ? m_chosenTracks.audio : m_chosenTracks.subtitle) = id;
    if (audio)
        FMMWrapper->SetAudioCurrent(id);
    else
        FMMWrapper->SetSubtitleCurrent(id);
}

// The same file opened again by the same engine: the stream chosen before is current again.
bool TfrmMMPlayer::applyChosenTrack(bool audio)
{
    const std::optional<int> &id = audio ? m_chosenTracks.audio : m_chosenTracks.subtitle;
    // False means nothing was switched, and the timer then leaves the track menu as it is.
    if (!id || !FMMWrapper || !CurrentPLItem || m_chosenTracks.path != CurrentPLItem->FilePath
        || m_chosenTracks.engine != int(FMMWrapper->Selection()))
        return false;
    if (audio)
        FMMWrapper->SetAudioCurrent(*id);
    else
        FMMWrapper->SetSubtitleCurrent(*id);
    return true;
}

void TfrmMMPlayer::MediaEnded()
{
    // Full screen is asked about before endMedium, which leaves it.
    endMedium(PlayingFullScreen());
}

void TfrmMMPlayer::endMedium(bool wasFullScreen)
{
    // A closed frame has no medium: a late answer of its engine is not the user's.
    if (!MMNeedNextFile || !FMMWrapper || !CurrentPLItem)
        return;
    if (PlayingFullScreen())
        PlayNormalScreen();
    Stop(false);
    // The medium the host opens next plays full screen too, once it has opened (an engine that
    // gives it up hands it on first).
    if (wasFullScreen)
        m_resumeFullScreen = m_openTicket;
    // With a duration of 0 the end is not reported. This is the last step because the host may
    // open the next medium inside the call, after which the members belong to that one.
    if (CurrentMediaDuration != 0 && OnMediaEnded)
        OnMediaEnded();
}

void TfrmMMPlayer::MediaError()
{
    if (!CurrentPLItem)
        return;
    // An engine without a text of its own leaves the earlier LastError standing.
    if (FMMWrapper && !FMMWrapper->LastError().isEmpty())
        LastError = FMMWrapper->LastError();
    if (OnMediaError)
        OnMediaError();
}

void TfrmMMPlayer::RebuildTrackMenu(QMenu *menu, bool audio)
{
    if (!FMMWrapper)
        return;
    const int count = audio ? FMMWrapper->AudioCount() : FMMWrapper->SubtitleCount();
    // No streams, no change: the menus keep what they had, and Close has already disabled them.
    if (count <= 0)
        return;
    const int current = audio ? FMMWrapper->GetAudioCurrent() : FMMWrapper->GetSubtitleCurrent();
    // The tool bar's menu and its twin in the popup are filled together, so both show the same
    // streams with the same one checked.
    for (QMenu *m : audio ? QList<QMenu *> {ItAudioList, mmAudio} : QList<QMenu *> {itSubtitles, mmSubtitles}) {
        m->clear();
        auto *group = new QActionGroup(m);
        for (int i = 0; i < count; ++i) {
            // The index walks the list, while the id is what the engine takes to switch streams;
            // the id is therefore what the action and its handler keep.
            const int id = audio ? FMMWrapper->AudioID(i) : FMMWrapper->SubtitleID(i);
            QString caption = (audio ? FMMWrapper->AudioDescription(i) : FMMWrapper->SubtitleDescription(i)).trimmed();
            if (caption.isEmpty())
                caption = formatS(audio ? QStringLiteral("QBViewMMAudioNum") : QStringLiteral("QBViewMMSubtitleNum"),
                                  QString::number(id));
            QAction *a = m->addAction(caption);
            a->setCheckable(true);
            a->setData(id);
            a->setChecked(id == current);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, id, audio] { chooseTrack(audio, id); });
        }
        m->setEnabled(true);
    }
    m_actions.value(audio ? QStringLiteral("ItAudioList") : QStringLiteral("itSubtitles"))->setEnabled(true);
}

void TfrmMMPlayer::FrameworksPopup()
{
    // The mark follows MMFramework, the choice made. The button's text names the engine really in
    // use.
    for (QAction *a : frameworkGroup->actions())
        a->setChecked(a->data().toInt() == int(MMFramework));
}

void TfrmMMPlayer::FrameworkClick(TMMSelection selection)
{
    if (PlayingFullScreen())
        return;
    MMFramework = selection;
    // Without a medium the choice waits for the next Open; with one, the same item is opened again
    // at once.
    if (PQBPlaylistItem current = CurrentPLItem)
        Open(current);
}

void TfrmMMPlayer::VisualisationClick(TVisualType type)
{
    if (!FMMWrapper || FMMWrapper->HasVideo())
        return;
    FAudioVisualType = type;
    // The preset entries mean something for the visualiser alone.
    for (const char *name : {"itBeatDropNextPresetSoftCut", "itBeatDropNextPresetHardCut", "itBeatDropPreviousPreset",
                             "itBeatDropShowHidePresetTitle"})
        m_actions.value(QLatin1String(name))->setEnabled(type == vtAudioVisualizer);
    ImgAlbumCoverVis->setVisible(type == vtAlbumCover);
    if (type == vtAlbumCover) {
        // The picture area has no layout for its children, so the cover is fitted when it appears
        // and then follows in eventFilter.
        ImgAlbumCoverVis->setGeometry(PnlVideoOut->rect());
        ImgAlbumCoverVis->raise();
    }
    FMMWrapper->VisualisationShowHide(type == vtAudioVisualizer);
    UpdateBeatDrop();
}

void TfrmMMPlayer::TBXItStepBackwClick()
{
    if (PlayingFullScreen())
        Stop(false);
    // Stop has ended the full-screen form, but its call may not have returned yet. The step is
    // then held, since asking the host now would open another medium inside the old engine's call.
    if (holdDuringFullScreen(m_openTicket, heldPrevious))
        return;
    if (MMNeedPrevFile)
        MMNeedPrevFile();
}

void TfrmMMPlayer::TBXItStepForwClick()
{
    if (PlayingFullScreen())
        Stop(false);
    if (holdDuringFullScreen(m_openTicket, heldNext))
        return;
    if (MMNeedNextFile)
        MMNeedNextFile();
}

void TfrmMMPlayer::TBXItFullScrClick()
{
    if (PlayingFullScreen())
        PlayNormalScreen();
    else
        PlayFullScreen();
}

// One tick: duration, video state, time text and seek bar, then the return to full screen, the
// chosen streams and the buttons. After enough ticks without playing it stops both timers.
// MediaOpened calls it directly as well.
void TfrmMMPlayer::TimerMMTimer()
{
    if (!FMMWrapper)
        return;
    // Some media learn or change their duration after opening, so the bar's range follows whenever
    // it differs.
    if (FMMWrapper->MediaDurationMSec() != CurrentMediaDuration) {
        CurrentMediaDuration = FMMWrapper->MediaDurationMSec();
        FPosUpdatedByTimer = true;
        SpTBXTrackBarMM->setMaximum(int(CurrentMediaDuration / TimerInterval));
        FPosUpdatedByTimer = false;
        SpTBXTrackBarMM->setEnabled(FMMWrapper->CanSeek());
    }
    if (FMMWrapper->HasVideo() != m_actions.value(QStringLiteral("TBXItFullScr"))->isEnabled())
        UpdateVideoControls();
    const qint64 pos = FMMWrapper->MediaPositionMSec();
    lblTrackTime->setText(FormatMediaTime(pos) + QStringLiteral(" -- ") + FormatMediaTime(CurrentMediaDuration));
    // While the slider is held down the tick does not pull it away.
    if (!SpTBXTrackBarMM->isSliderDown()) {
        FPosUpdatedByTimer = true;
        SpTBXTrackBarMM->setValue(int(pos / TimerInterval));
        FPosUpdatedByTimer = false;
    }
    const TMMState state = FMMWrapper->PlayState();
    // Full screen again once the medium after one that ended (or failed) there plays: an engine
    // still starting its picture is not moved to another window.
    if (state == mmsPlaying && pos > 0 && m_mediaOpened && m_resumeFullScreen && *m_resumeFullScreen != m_openTicket) {
        // The stored ticket is that of the medium that ended or failed, so a different
        // m_openTicket means its successor is open. It is cleared first to make this happen once.
        // The call is queued because PlayFullScreen does not return until the form closes, which
        // would keep this tick unfinished all that time.
        m_resumeFullScreen.reset();
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Asked again here, as the frame may have been closed or hidden before the queued
                // call runs.
                if (CurrentPLItem && isVisible())
                    PlayFullScreen();
            },
            Qt::QueuedConnection);
    }
    // A stream chosen for this file before is switched on once the medium plays: an engine may
    // take a choice made while it still loads without acting on it.
    if (state == mmsPlaying)
        for (const bool audio : {true, false})
            if (std::exchange(m_tracksToApply[audio ? 0 : 1], false) && applyChosenTrack(audio))
                RebuildTrackMenu(audio ? ItAudioList : itSubtitles, audio);
    // Play and Pause take turns; in a state other than stopped, paused or playing neither shows.
    m_actions.value(QStringLiteral("TBXItPlay"))->setVisible(state == mmsStopped || state == mmsPaused);
    m_actions.value(QStringLiteral("TBXItPause"))->setVisible(state == mmsPlaying);
    m_actions.value(QStringLiteral("mmPlay"))->setVisible(state == mmsStopped || state == mmsPaused);
    m_actions.value(QStringLiteral("mmPause"))->setVisible(state == mmsPlaying);
    QAction *frameworks = m_actions.value(QStringLiteral("TBXItFramework"));
    frameworks->setEnabled(!TBXItFramework->isEmpty());
    frameworks->setText(MMFrameworkFriendlyName());
    // The count starts again with each playing tick and in wakeTimers. It comes after the updates
    // above, so the last tick before the rest has already shown the final state.
    if (state == mmsPlaying)
        m_idleTicks = 0;
    else if (++m_idleTicks >= RestAfterTicks) {
        TimerMM.stop();
        ScopeTimerDSP.stop();
    }
}

void TfrmMMPlayer::SeekBarChange(int value)
{
    if (FPosUpdatedByTimer || !FMMWrapper)
        return;
    // Widened before the multiplication, so the product is not worked out in int.
    FMMWrapper->SetMediaPositionMSec(qint64(value) * TimerInterval);
    if (!m_seekPressed) // a press on the bar holds the timer until its release
        wakeTimers();
}

void TfrmMMPlayer::SeekBarMouseDown(int x)
{
    const std::optional<int> pos =
        SeekBarPositionAt(x, SpTBXTrackBarMM->width(), SpTBXTrackBarMM->minimum(), SpTBXTrackBarMM->maximum());
    if (!pos)
        return;
    // Timer and flag come before setValue: that call runs SeekBarChange, which would wake the
    // timer if the press were not yet noted, and a tick could move the bar back before the engine
    // has reached the new place.
    TimerMM.stop();
    m_seekPressed = true;
    SpTBXTrackBarMM->setValue(*pos);
}

void TfrmMMPlayer::ScopeTimer()
{
    // Nothing is drawn while the parent is hidden. The check for a new video window at the end is
    // skipped too, as it is for an engine without a tap.
    if (!FMMWrapper || !FTap || !dr || !parentWidget() || !parentWidget()->isVisible())
        return;
    const TMMAudioTap::Snapshot s = FTap->snapshot();
    const int width = imgOscilloscope->width(), height = imgOscilloscope->height();
    if (s.channels > 0 && !s.samples.isEmpty() && width > 0 && height > 0) {
        // The samples are interleaved, one per channel in each frame: 2048 samples in stereo are
        // 1024 frames.
        const int frames = int(s.samples.size() / s.channels);
        // The analysers' range is 0 to 255: a sample maps onto it, 128 being silence.
        auto level = [&](int frame, int channel) {
            // -32768 gives 0, 32767 gives 255, and a sample of 0 gives 127, because the division
            // drops the remainder.
            return (int(s.samples[frame * s.channels + channel]) + 32768) * 255 / 65535;
        };
        if (FoscilloRM <= 4) {
            // One frame is picked per pixel column: 1024 frames on 110 pixels give a step of 9.
            // With fewer frames than pixels the step is 1 and the last frame repeats.
            const int step = std::max(1, frames / width);
            // Fits the range of 255 into the height. At 70 pixels the scale is 3, so a level of
            // 127 becomes 42.
            const int scale = std::max(1, 255 / height);
            wd.resize(width);
            for (int i = 0; i < width; ++i) {
                const int f = std::min(frames - 1, i * step);
                const int left = level(f, 0) / scale;
                // The point is a pair of levels and not a place: x is the second channel, y the
                // first. Mono has no second one, so x takes the first less 5.
                wd[i] = QPoint(s.channels == 1 ? left - 5 : level(f, 1) / scale, left);
            }
        } else {
            const int n = std::min(SpectrumWindow, frames);
            // Finds the largest power of two that fits, as SpectrumMagnitudes takes nothing else:
            // 300 frames give 256. A single frame gives size 1, for which it returns an empty
            // list, handled below.
            int size = 1;
            while (size * 2 <= n)
                size *= 2;
            std::vector<double> signal(size);
            // Takes the last frames of the snapshot.
            const int start = frames - size;
            for (int i = 0; i < size; ++i) {
                double v = 0;
                for (int c = 0; c < s.channels; ++c)
                    v += s.samples[(start + i) * s.channels + c];
                // The Hann window fades the block to 0 at both ends; a hard cut would smear each
                // tone over its neighbours. The max keeps a block of one sample from dividing by
                // zero.
                const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / std::max(1, size - 1));
                signal[i] = v / s.channels / 32768.0 * hann;
            }
            const std::vector<double> mags = SpectrumMagnitudes(signal);
            const int scale = std::max(1, 255 / height);
            fd.resize(width);
            for (int i = 0; i < width; ++i) {
                // Spreads the bins evenly over the width: with 256 bins on 110 pixels, column 55
                // shows bin 128.
                const size_t bin = mags.empty() ? 0 : std::min(mags.size() - 1, size_t(i) * mags.size() / size_t(width));
                // Decibels over a 60 dB span, onto the analyser's 0 to 255.
                const double db = mags.empty() ? -60 : 20 * std::log10(std::max(1e-9, mags[bin] / (size / 4.0)));
                // A full-scale sine peaks at size / 4 after the window, which makes it 0 dB and v
                // 255. Half that amplitude is about -6 dB and gives 229; -60 dB or less gives 0.
                const int v = std::clamp(int((db + 60) / 60 * 255), 0, 255);
                // Bars are 5 pixels high at least and stop 10 below the height. At 70 pixels, 255
                // / 3 is 85 and is held at 60.
                fd[i] = std::max(5, std::min(v / scale, height - 10));
            }
        }
        // Just one of the two lists was refreshed above, the one the current mode needs; the other
        // still holds older values.
        dr->Render(wd, fd);
        imgOscilloscope->setPixmap(QPixmap::fromImage(dr->VideoBuffer));
    }
    // The video follows a window made anew (for example after full screen).
    if (FMMWrapper->VideoHandle() != FCurrVideoHandle && !PlayingFullScreen()) {
        // A first handle, when none was stored, is merely noted. Pausing and playing again is for
        // a handle that changes while a video plays.
        if (FMMWrapper->PlayState() == mmsPlaying && FMMWrapper->HasVideo() && FCurrVideoHandle != 0) {
            FMMWrapper->Pause();
            FMMWrapper->Play();
        }
        FCurrVideoHandle = FMMWrapper->VideoHandle();
    }
}

void TfrmMMPlayer::PaintOscilloBlack()
{
    // At least one pixel each way, since a pixmap of size 0 is null and cannot be filled.
    QPixmap black(std::max(1, imgOscilloscope->width()), std::max(1, imgOscilloscope->height()));
    black.fill(Qt::black);
    imgOscilloscope->setPixmap(black);
}

void TfrmMMPlayer::ResizeOscillo()
{
    const int w = imgOscilloscope->width();
    // One entry per pixel column, the same width the renderer is given next. Open calls this too,
    // because a new renderer has no area yet.
    wd.resize(w);
    fd.resize(w);
    if (dr)
        dr->setRendedRect(QRect(0, 0, w, imgOscilloscope->height()));
}

void TfrmMMPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeControls();
    if (FMMWrapper)
        FMMWrapper->AdjustAspectRatio();
    ResizeOscillo();
}

bool TfrmMMPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SpTBXTrackBarMM) {
        // The cast is made before the type is known, so `me` may be used only behind a test for a
        // mouse event; the order within the conditions below matters.
        auto *me = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // The press is kept from the slider, which would move by a page step; the bar jumps to
            // the place clicked instead.
            SeekBarMouseDown(int(me->position().x()));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            // Ends the hold begun in SeekBarMouseDown. The timers wake here even if the press
            // found no position.
            m_seekPressed = false;
            wakeTimers();
            return true;
        }
    } else if (watched == imgOscilloscope && event->type() == QEvent::MouseButtonRelease) {
        // Steps through the modes 0 to 9 and begins again at 0.
        setOscilloRenderMode(FoscilloRM >= 9 ? 0 : FoscilloRM + 1);
        return true;
    } else if ((watched == ImgAlbumCoverVis || watched == ImgAlbumCover) && event->type() == QEvent::MouseButtonRelease) {
        if (FMMWrapper && FMMWrapper->OnClick)
            FMMWrapper->OnClick();
        return true;
    } else if (watched == ImgAlbumCover && event->type() == QEvent::Resize) {
        // After the layout pass that gave the height: a change made inside it is not laid out.
        if (ImgAlbumCover->width() != ImgAlbumCover->height())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The width follows the height the layout gave. Once both are equal the test
                    // above fails, so the resize this causes does not start another round.
                    ImgAlbumCover->setFixedWidth(ImgAlbumCover->height());
                    arrangeControls();
                },
                Qt::QueuedConnection);
    } else if (watched == PnlVideoOut && event->type() == QEvent::ContextMenu) {
        TntPopupMMedia->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    } else if (watched == PnlVideoOut && event->type() == QEvent::Resize) {
        if (FMMWrapper)
            FMMWrapper->AdjustAspectRatio();
        // Hidden children are skipped: they are fitted when they are next shown.
        if (ImgAlbumCoverVis->isVisible())
            ImgAlbumCoverVis->setGeometry(PnlVideoOut->rect());
        if (frmBeatDrop->isVisible())
            frmBeatDrop->setGeometry(PnlVideoOut->rect());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qb
