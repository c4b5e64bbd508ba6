// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/clsMMWrappers.h"

#include "platform/EngineModule.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/modules/media/MediaEnginesModule.h"

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <utility>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace qb {

// ---------------------------------------------------------------------------------------------
// PCM tap

void TMMAudioTap::write(const qint16 *samples, int frames, int channels, int rate)
{
    // An empty block changes nothing: the serial stays and a waiting wake is not spent.
    if (frames <= 0 || channels <= 0)
        return;
    QMutexLocker lock(&m_mutex);
    // One channel count and one rate describe the whole buffer, so samples of another layout
    // cannot stay in it.
    if (channels != m_data.channels || rate != m_data.rate)
        m_data.samples.clear();
    m_data.channels = channels;
    m_data.rate = rate;
    // Counted in samples, not frames: stereo keeps 4096 * 2 = 8192. With 8000 held and 1000 stereo
    // frames coming in, incoming is 2000 and old is 6192, so the 1808 oldest samples go and the
    // buffer ends at 8192.
    const int keep = KeptFrames * channels;
    const int incoming = std::min(frames * channels, keep);
    const int old = std::min<int>(m_data.samples.size(), keep - incoming);
    m_data.samples.remove(0, m_data.samples.size() - old);
    // A block longer than the window gives its tail: of 6000 stereo frames (12000 samples) the
    // first 3808 are skipped.
    const qint16 *from = samples + (frames * channels - incoming);
    m_data.samples.append(QVector<qint16>(from, from + incoming));
    ++m_data.serial;
    // The exchange empties m_wake before the call, so it runs once. It runs with m_mutex held: a
    // wake that calls back into the tap would deadlock.
    if (m_wake)
        std::exchange(m_wake, nullptr)();
}

// Lets a reader see whether anything changed since its last snapshot without taking the samples.
quint64 TMMAudioTap::serial() const
{
    QMutexLocker lock(&m_mutex);
    return m_data.serial;
}

// The wake runs under the same lock, so once a call with null returns, the earlier wake is neither
// running nor still to come.
void TMMAudioTap::wakeOnWrite(std::function<void()> wake)
{
    QMutexLocker lock(&m_mutex);
    m_wake = std::move(wake);
}

// The serial grows here too, so that a reader comparing serials notices the emptied buffer.
// Channels and rate stay as they were.
void TMMAudioTap::clear()
{
    QMutexLocker lock(&m_mutex);
    m_data.samples.clear();
    ++m_data.serial;
}

// The vector is shared, not copied, under the lock; the next write detaches its own, so the
// reader's samples do not change under it.
TMMAudioTap::Snapshot TMMAudioTap::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_data;
}

QString MMFrameworkName(TMMSelection selection)
{
    // The order must follow the values of TMMSelection, which index it.
    static const std::array<const char *, 3> names {"DShow", "WMP", "VLC"};
    const int i = int(selection);
    return i >= 0 && i < 3 ? QString::fromLatin1(names[i]) : QString();
}

QString MMLocaleStreamName(const QString &languageCode)
{
    if (languageCode.isEmpty())
        return {};
    const QLocale locale(languageCode);
    // QLocale falls back to the C locale for a code it does not know.
    if (locale.language() == QLocale::C)
        return {};
    const QString language = QLocale::languageToString(locale.language());
    // QLocale gives a language its main country ("eng": the United States): told only when the
    // tag names one itself ("en-GB", "pt_BR", "es-419").
    const QStringList parts = languageCode.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    // The search starts after the language part; the min keeps that start inside an empty list.
    // "en-GB" matches by "GB", while in "zh-Hans" the four letters of "Hans" match neither form.
    const bool territoryTagged = std::any_of(parts.begin() + std::min<qsizetype>(1, parts.size()), parts.end(),
                                             [](const QString &part) {
                                                 static const QRegularExpression territory(
                                                     QStringLiteral("^([A-Za-z]{2}|[0-9]{3})$"));
                                                 return territory.match(part).hasMatch();
                                             });
    // So "eng" gives "English" and "en-GB" gives "United Kingdom English".
    if (!territoryTagged || locale.territory() == QLocale::AnyTerritory)
        return language;
    return QLocale::territoryToString(locale.territory()) + QLatin1Char(' ') + language;
}

// ---------------------------------------------------------------------------------------------
// Relay

void TMMCallbackRelay::post(quint64 generation, std::function<void()> call)
{
    // Held until the call is queued: detach() waits for it, so the engine cannot die between the
    // test of m_target and invokeMethod.
    QMutexLocker lock(&m_mutex);
    if (!m_target)
        return;
    TBaseMMWrapper *target = m_target;
    // The engine is the context object, so Qt discards the queued call when the engine is
    // destroyed first. That is why the lambda may hold a plain pointer.
    QMetaObject::invokeMethod(
        target,
        [target, generation, call = std::move(call)] {
            // Compared when the call runs, not when it is posted: a medium change in between makes
            // the call stale.
            if (target->generation() == generation)
                call();
        },
        Qt::QueuedConnection);
}

void TMMCallbackRelay::detach()
{
    // Waits for a post in progress; later ones find no target and do nothing.
    QMutexLocker lock(&m_mutex);
    m_target = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Video surface

TMMVideoSurface::TMMVideoSurface(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MMVideoSurface"));
    // Qt no longer erases the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the full-screen form would
    // not hear of the others.
    setMouseTracking(true);
}

void TMMVideoSurface::setFrame(const QImage &frame)
{
    {
        QMutexLocker lock(&m_mutex);
        m_frame = frame;
    }
    // Counts frames handed in, also those replaced before they were painted.
    ++m_frames;
    // Frames arriving faster than the GUI thread paints share one queued update: five before it
    // runs cause one repaint, with the newest. The flag is cleared before update(), so a frame
    // coming after that queues its own.
    if (!m_updatePending.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_updatePending = false;
                update();
            },
            Qt::QueuedConnection);
}

// Returns a shared copy, so the lock is not held while the picture is scaled and painted.
QImage TMMVideoSurface::frame() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

void TMMVideoSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage img = frame();
    if (img.isNull())
        return;
    // A 1920x1080 frame in an 800x600 widget becomes 800x450, placed at y = 75 between two black
    // bars.
    QSize size = img.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, img);
    if (m_subtitle.isEmpty())
        return;
    // Light text with a dark rim, a twentieth of the picture's height, over its foot.
    QFont font = p.font();
    font.setPixelSize(std::max(12, target.height() / 20));
    font.setBold(true);
    QPainterPath path;
    const QFontMetrics metrics(font);
    const QStringList lines = m_subtitle.split(QLatin1Char('\n'));
    // The baseline of the first line: each further line moves the start up by one line spacing, so
    // the last line stays at the same height however many there are.
    int y = target.bottom() - target.height() / 20 - metrics.descent() - (int(lines.size()) - 1) * metrics.lineSpacing();
    // Above a covered foot, with the same gap under its last line.
    const int lastBaseline = y + (int(lines.size()) - 1) * metrics.lineSpacing();
    // The covered band is measured from the widget's foot, not the picture's, so a black bar under
    // the picture already counts towards clearing it. y grows downwards: this is the largest
    // baseline allowed.
    const int highest = height() - m_coveredBelow - target.height() / 40 - metrics.descent();
    // The whole block moves up by the same amount; a subtitle already clear of the band stays
    // where it is.
    if (m_coveredBelow > 0 && lastBaseline > highest)
        y -= lastBaseline - highest;
    for (const QString &line : lines) {
        path.addText(target.center().x() - metrics.horizontalAdvance(line) / 2, y, font, line);
        y += metrics.lineSpacing();
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Stroked before the fill, which then covers the inner half of the rim and keeps the letters
    // at full weight.
    p.strokePath(path, QPen(Qt::black, std::max(2, font.pixelSize() / 8)));
    p.fillPath(path, Qt::white);
}

void TMMVideoSurface::setCoveredBelow(int pixels)
{
    if (pixels == m_coveredBelow)
        return;
    m_coveredBelow = pixels;
    update();
}

void TMMVideoSurface::setSubtitle(const QString &line)
{
    if (line == m_subtitle)
        return;
    m_subtitle = line;
    update();
}

void TMMVideoSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
    else if (event->button() == Qt::RightButton)
        Q_EMIT rightClicked(event->globalPosition().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void TMMVideoSurface::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT mouseMoved();
    QWidget::mouseMoveEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Base engine

TBaseMMWrapper::TBaseMMWrapper() : m_relay(std::make_shared<TMMCallbackRelay>(this)) {}

namespace {
// Declared ahead because the destructor below clears its slot; defined with the factory.
std::array<TBaseMMWrapper *, 3> &engines();
}

TBaseMMWrapper::~TBaseMMWrapper()
{
    // First of all, so that the player's threads can queue nothing more to an engine being taken
    // apart.
    m_relay->detach();
    // Freed while its full-screen form shows (a medium opened meanwhile with another engine): the
    // form's loop ends, and the form gives the player its controls back.
    if (FFullScreenForm)
        FFullScreenForm->close();
    // An engine deleted by other means than freeEngine() must not leave its pointer in the table.
    for (TBaseMMWrapper *&e : engines())
        if (e == this)
            e = nullptr;
    // The surface is a child of the host control, not of the engine. If the host has already
    // deleted it, the QPointer is null and the delete does nothing.
    delete m_surface.data();
}

bool TBaseMMWrapper::OpenMedia(const QString &FileName, QWidget *DestControl)
{
    Q_UNUSED(FileName);
    if (!DestControl)
        throw std::logic_error("TBaseMMWrapper.OpenMedia: DestControl cannot be \"nil\"");
    if (!DestControl->parentWidget())
        throw std::logic_error("TBaseMMWrapper.OpenMedia: DestControl.Parent cannot be \"nil\"");
    // The surface sits in the old control; videoSurface() makes a new one in the new control when
    // asked.
    if (FDestControl != DestControl)
        dropVideoSurface();
    FDestControl = DestControl;
    return true;
}

namespace {

// The native window a player draws its video into: clicks and moves on it reach the engine as on
// the painted picture.
class TMMNativeVideoWindow : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<void()> onClick, onMouseMove;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
        QWidget::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (onMouseMove)
            onMouseMove();
        QWidget::mouseMoveEvent(event);
    }
};

} // namespace

QWidget *TBaseMMWrapper::makeNativeVideoWindow(const QString &objectName)
{
    auto *w = new TMMNativeVideoWindow(FDestControl);
    // The window belongs to the host control and can outlive the engine, so its callbacks test a
    // guarded pointer.
    QPointer<TBaseMMWrapper> self(this);
    w->onClick = [self] {
        if (self)
            fire(self->OnClick);
    };
    w->onMouseMove = [self] {
        if (self)
            self->DoVideoMouseMove();
    };
    w->setObjectName(objectName);
    w->setAttribute(Qt::WA_NativeWindow);
    // Keeps the native handle to this widget; otherwise Qt would make its ancestors native too.
    w->setAttribute(Qt::WA_DontCreateNativeAncestors);
    w->setMouseTracking(true);
    // A layout the host already has is used as it is; a new one gets no margins, so that the video
    // fills the area.
    if (!FDestControl->layout()) {
        auto *layout = new QVBoxLayout(FDestControl);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    FDestControl->layout()->addWidget(w);
    w->show();
    return w;
}

TMMVideoSurface *TBaseMMWrapper::videoSurface()
{
    // Full screen moves the host control itself with the surface inside it, so the surface
    // survives that; this applies when FDestControl is a different widget.
    if (m_surface && m_surface->parentWidget() != FDestControl)
        dropVideoSurface(); // the engine draws in another picture area now
    if (!m_surface && FDestControl) {
        m_surface = new TMMVideoSurface(FDestControl);
        m_surface->setGeometry(FDestControl->rect());
        if (!FDestControl->layout()) {
            auto *layout = new QVBoxLayout(FDestControl);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        FDestControl->layout()->addWidget(m_surface);
        connect(m_surface, &TMMVideoSurface::clicked, this, [this] { fire(OnClick); });
        connect(m_surface, &TMMVideoSurface::mouseMoved, this, [this] { DoVideoMouseMove(); });
        // The menu is looked up at each click, so one set later, or deleted meanwhile, is handled.
        connect(m_surface, &TMMVideoSurface::rightClicked, this, [this](const QPoint &at) {
            if (FPopupMenu)
                FPopupMenu->popup(at);
        });
    }
    return m_surface;
}

void TBaseMMWrapper::dropVideoSurface()
{
    // The QPointer becomes null by itself, which tells videoSurface() to create another.
    delete m_surface.data();
}

int TBaseMMWrapper::panelCover() const
{
    return FFullScreen && FFullScreenForm ? FFullScreenForm->panelCover() : 0;
}

int MMPictureCoveredBelow(const QSize &area, const QSize &video, int covered, bool inVideoPixels)
{
    if (covered <= 0 || area.isEmpty())
        return 0;
    const QSize picture = video.isEmpty() ? area : video;
    // Area 1920x1080, video 960x400, 200 covered: shown at 1920x800 with bars of 140, so 60 area
    // pixels of the picture are covered, or 60 * 400 / 800 = 30 in video pixels.
    const QSize shown = picture.scaled(area, Qt::KeepAspectRatio);
    const int barBelow = (area.height() - shown.height()) / 2;
    // Zero or less when the bar below takes in the whole band; at most the height of the picture
    // shown.
    const int overPicture = std::min(covered - barBelow, shown.height());
    if (overPicture <= 0)
        return 0;
    if (!inVideoPixels)
        return overPicture;
    // Rounded up, so that scaling cannot leave part of the band uncleared.
    return int(std::ceil(double(overPicture) * picture.height() / shown.height()));
}

void TBaseMMWrapper::DoVideoMouseMove()
{
    if (FFullScreen && FFullScreenForm)
        FFullScreenForm->DisplayMouseMove();
}

QString TBaseMMWrapper::AudioDescription(int ItemIndex) const
{
    return ItemIndex >= 0 && ItemIndex < FAudioDescription.size() ? FAudioDescription[ItemIndex].Name : QString();
}

int TBaseMMWrapper::AudioID(int ItemIndex) const
{
    // 0 is also the default ID of a track, so it does not prove that the index was out of range.
    return ItemIndex >= 0 && ItemIndex < FAudioDescription.size() ? FAudioDescription[ItemIndex].ID : 0;
}

QString TBaseMMWrapper::SubtitleDescription(int ItemIndex) const
{
    return ItemIndex >= 0 && ItemIndex < FSubtitleDescription.size() ? FSubtitleDescription[ItemIndex].Name
                                                                      : QString();
}

int TBaseMMWrapper::SubtitleID(int ItemIndex) const
{
    return ItemIndex >= 0 && ItemIndex < FSubtitleDescription.size() ? FSubtitleDescription[ItemIndex].ID : 0;
}

namespace {

// Where a control of the player sat before the full-screen form took it, to put it back there.
struct TFullScreenPlace {
    QPointer<QWidget> parent;
    QPointer<QLayout> layout;
    int index = -1;
    QRect bounds;
    bool ownPalette = false;
    QPalette palette;
    bool autoFill = false;

    explicit TFullScreenPlace(QWidget *w)
    {
        // For a null control all stays empty, and putBack() does nothing.
        if (!w)
            return;
        parent = w->parentWidget();
        layout = parent ? parent->layout() : nullptr;
        index = layout ? layout->indexOf(w) : -1;
        bounds = w->geometry();
        // Tells a palette set on the widget from an inherited one; without its own, putBack()
        // gives an empty palette and the widget inherits again.
        ownPalette = w->testAttribute(Qt::WA_SetPalette);
        palette = w->palette();
        autoFill = w->autoFillBackground();
    }

    void putBack(QWidget *w) const
    {
        if (!w || !parent)
            return; // its place is gone: it goes with the form
        w->setParent(parent);
        w->setPalette(ownPalette ? palette : QPalette());
        w->setAutoFillBackground(autoFill);
        // Items may have left the box meanwhile: index 3 with two items left goes in at 2. Other
        // layouts have no insertion by index, so there the control is added by addWidget.
        if (auto *box = qobject_cast<QBoxLayout *>(layout.data()); box && index >= 0)
            box->insertWidget(std::min(index, box->count()), w);
        else if (layout)
            layout->addWidget(w);
        else
            w->setGeometry(bounds);
        // setParent() hides a widget, so it has to be shown again.
        w->show();
    }
};

} // namespace

void TBaseMMWrapper::SetFullScreen(bool Value)
{
    if (!Value) {
        // Closing is all that happens here: the SetFullScreen(true) call still waiting in exec()
        // then puts the controls back and reports the change.
        if (FFullScreenForm && FFullScreen && FFullScreenForm->isVisible())
            FFullScreenForm->close();
        return;
    }
    if (FFullScreen || !FDestControl)
        return;
    // The picture and the panel are the player's: whatever happens while the form shows (the
    // engine freed by a medium opened meanwhile, the player itself gone), they go back to where
    // they were before the form dies, or die with it when their place is gone.
    const QPointer<QWidget> dest = FDestControl.data();
    // Local guarded pointers, because the members are out of reach if the engine dies while the
    // form shows.
    const QPointer<QWidget> panel = FPanelControl.data();
    QWidget *mainForm = dest->window();
    TFullScreenForm form(mainForm);
    FFullScreenForm = &form;
    QScreen *screen = mainForm->screen() ? mainForm->screen() : QGuiApplication::primaryScreen();
    form.setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    form.BlockScreenSaver = BlockScreenSaverInFullScreen;
    form.HideMouseCursor = HideMouseCursorInFullScreen;

    // Taken before any setParent(), which changes the parent, layout and geometry to be
    // remembered.
    const TFullScreenPlace destPlace(dest);
    const TFullScreenPlace panelPlace(panel);
    dest->setParent(&form);
    dest->setGeometry(0, 0, form.width(), form.height());
    dest->show();
    form.DisplayControl = dest.data();
    connect(&form, &TFullScreenForm::panelCoverChanged, this, [this](int pixels) { PanelCoversPicture(pixels); });
    VideoHostMoved();

    if (panel) {
        // On the black picture the panel keeps the colours of the window it comes from (the
        // skin's), not the picture's black.
        QPalette colours = mainForm->palette();
        // Marks every colour role as set explicitly, so that none is inherited from the picture
        // the panel is about to sit on.
        colours.setResolveMask(~QPalette::ResolveMask(0));
        panel->setParent(dest);
        panel->setPalette(colours);
        panel->setAutoFillBackground(true);
        form.ControlPanel = panel.data();
        // Half the screen's width, or the width the panel had in the player when that is more: its
        // controls stay the ones the player shows.
        const int width = std::min(form.width(), std::max(form.width() / 2, panelPlace.bounds.width()));
        // On a 1920 pixel screen a panel of 700 becomes 960 wide at x = 480, and one of 1200 keeps
        // its width at x = 360.
        panel->setGeometry((form.width() - width) / 2, form.height() - panel->height(), width, panel->height());
        panel->show();
        panel->raise();
    }

    // Set before the event, so that a handler asking FullScreen() gets the new state; the way out
    // keeps the same order.
    FFullScreen = true;
    fire(OnMediaChangedFullscreenStatus);
    QPointer<TBaseMMWrapper> alive(this);
    // Runs a nested event loop until the form closes. Anything may happen in it, even the deletion
    // of this engine, so no member may be touched before the test of alive.
    form.exec();
    form.DisplayControl = nullptr;
    form.ControlPanel = nullptr;
    destPlace.putBack(dest);
    panelPlace.putBack(panel);
    if (!alive)
        return;
    FFullScreen = false;
    // The form is a local variable: the pointer to it must be gone before this function returns.
    FFullScreenForm = nullptr;
    if (dest)
        VideoHostMoved();
    fire(OnMediaChangedFullscreenStatus);
}

// ---------------------------------------------------------------------------------------------
// Factory

const TMediaEnginesModule *mediaEnginesModule(QString *why)
{
    return engineModuleApi<TMediaEnginesModule>("media", "qbMediaEnginesModule", why);
}

std::unique_ptr<TBaseMMWrapper> NewGStreamerMMWrapper()
{
    const TMediaEnginesModule *media = mediaEnginesModule();
    return media ? media->newGStreamer() : nullptr;
}

std::unique_ptr<TBaseMMWrapper> NewQtMultimediaMMWrapper()
{
    const TMediaEnginesModule *media = mediaEnginesModule();
    return media ? media->newQtMultimedia() : nullptr;
}

bool GStreamerEngineAvailable(QString *Why)
{
    const TMediaEnginesModule *media = mediaEnginesModule(Why);
    return media && media->gstreamerAvailable(Why);
}

bool QtMultimediaEngineAvailable(QString *Why)
{
    // Having the module is enough here; GStreamer is also asked whether it can start.
    return mediaEnginesModule(Why) != nullptr;
}

namespace {

std::array<TBaseMMWrapper *, 3> &engines()
{
    // One slot per kind, indexed by TMMSelection. The table owns its engines through plain
    // pointers, and freeEngine() deletes them.
    static std::array<TBaseMMWrapper *, 3> e {};
    return e;
}

std::unique_ptr<TBaseMMWrapper> newEngine(TMMSelection selection)
{
    switch (selection) {
    case mmselDS: return NewGStreamerMMWrapper();
    case mmselWMP9: return NewQtMultimediaMMWrapper();
    case mmselVLC: return NewVLCMMWrapper();
    }
    return nullptr;
}

void freeEngine(int kind)
{
    TBaseMMWrapper *e = engines()[kind];
    // Emptied before the delete, so that code run by the destructor finds no half-destroyed engine
    // in the table.
    engines()[kind] = nullptr;
    delete e;
}

} // namespace

bool MMEngineAvailable(TMMSelection Selection, QString *Why)
{
    switch (Selection) {
    case mmselDS: return GStreamerEngineAvailable(Why);
    case mmselWMP9: return QtMultimediaEngineAvailable(Why);
    case mmselVLC: return VLCEngineAvailable(Why);
    }
    return false;
}

TBaseMMWrapper *ExistingMMWrapper(TMMSelection Selection)
{
    const int i = int(Selection);
    return i >= 0 && i < 3 ? engines()[i] : nullptr;
}

void FreeMMWrappers()
{
    for (int i = 0; i < 3; ++i)
        freeEngine(i);
}

TBaseMMWrapper *CreateMMWrapper(const QString &FileName, QWidget *DestControl, TMMSelection Selection,
                                const TBaseMMWrapper::TOnMediaFilterGraphChanged &OnMediaFilterGraphChanged,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaSubsFound,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaMultiAudio,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaEnded,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaError,
                                const TBaseMMWrapper::TNotifyEvent &OnMediaOpen, QString *LastErrorOut)
{
    const int kind = int(Selection);
    if (kind < 0 || kind > 2)
        return nullptr;
    // The handlers are set once, on creation and before OpenMedia(), so that events of the first
    // open reach them. A reused engine keeps the handlers it has.
    if (!engines()[kind]) {
        std::unique_ptr<TBaseMMWrapper> e = newEngine(Selection);
        if (!e) {
            if (LastErrorOut)
                MMEngineAvailable(Selection, LastErrorOut); // the reason it is missing
            return nullptr;
        }
        e->OnMediaFilterGraphChanged = OnMediaFilterGraphChanged;
        e->OnMediaSubsFound = OnMediaSubsFound;
        e->OnMediaMultiAudio = OnMediaMultiAudio;
        e->OnMediaEnded = OnMediaEnded;
        e->OnMediaError = OnMediaError;
        e->OnMediaOpen = OnMediaOpen;
        engines()[kind] = e.release();
    }
    TBaseMMWrapper *engine = engines()[kind];
    bool opened = false;
    // The base OpenMedia() throws when the control or its parent is null; this turns it into the
    // same outcome as a failed open.
    try {
        opened = engine->OpenMedia(FileName, DestControl);
    } catch (const std::exception &e) {
        if (LastErrorOut)
            *LastErrorOut = QString::fromUtf8(e.what());
        freeEngine(kind);
        return nullptr;
    }
    if (!opened) {
        // Read before freeEngine(), which destroys the engine holding the text.
        if (LastErrorOut)
            *LastErrorOut = engine->LastError();
        freeEngine(kind);
        return nullptr;
    }
    // The others go only after the open succeeded: if slot 2 has an engine and an open with slot 0
    // fails, slot 0 is freed and slot 2 stays.
    for (int i = 0; i < 3; ++i)
        if (i != kind)
            freeEngine(i);
    return engine;
}

} // namespace qb
