// SPDX-License-Identifier: GPL-3.0-or-later
// The projectM view of the music visualiser, inside the media module.
//
// projectM draws through OpenGL into a window of its own (a QOpenGLWindow) that a plain widget
// holds: an OpenGL widget would turn the viewer's whole window into an OpenGL surface, which Qt
// does by making that window anew; a viewer living inside the file manager's window would then
// leave it.
#include "viewer/modules/media/MediaEnginesModule.h"

#ifdef QB_HAVE_PROJECTM

#include "viewer/clsMMWrappers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QExposeEvent>
#include <QFileInfo>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWindow>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <libprojectM/projectM.hpp>
#include <memory>

namespace qb {

namespace {

// The OpenGL window projectM draws into, fed with the tap's newest samples before each frame. It
// draws frames only while it is on screen and samples flow (the music plays); at rest it waits
// for the tap's next write. Clicks pass through it to the widget below.
class TProjectMWindow : public QOpenGLWindow
{
public:
    explicit TProjectMWindow(const QString &presets) : m_presets(presets)
    {
        setFlag(Qt::WindowTransparentForInput);
        m_frames.setInterval(1000 / FramesPerSecond);
        QObject::connect(&m_frames, &QTimer::timeout, this, [this] { nextFrame(); });
    }
    ~TProjectMWindow() override
    {
        if (tap)
            tap->wakeOnWrite(nullptr);
        // projectM 3.1 frees its preset factories before its active preset, whose destructor then
        // writes into the freed factory: that corrupts the heap and can bring the whole program down
        // later. The engine is left allocated instead; its OpenGL objects go with this window's context.
        (void)m_projectM.release();
    }

    TMMAudioTap *tap = nullptr;
    projectM *engine() const { return m_projectM.get(); }
    bool titleShown() const { return m_titleShown; }

    // The preset's title over the picture, drawn here: projectM draws text only when built with
    // its font libraries, which the distribution's build is not.
    void toggleTitle()
    {
        m_titleShown = !m_titleShown;
        update(); // also while the music rests
    }

    QString presetName() const
    {
        unsigned index = 0;
        if (!m_projectM || !m_projectM->selectedPresetIndex(index) || index >= m_projectM->getPlaylistSize())
            return {};
        return QString::fromStdString(m_projectM->getPresetName(index));
    }

    void setTap(TMMAudioTap *value)
    {
        if (tap)
            tap->wakeOnWrite(nullptr);
        tap = value;
        wake();
    }

protected:
    void exposeEvent(QExposeEvent *e) override
    {
        QOpenGLWindow::exposeEvent(e);
        if (isExposed()) {
            wake();
        } else {
            m_frames.stop();
            if (tap)
                tap->wakeOnWrite(nullptr);
        }
    }
    void initializeGL() override
    {
        projectM::Settings s;
        s.fps = FramesPerSecond;
        s.windowWidth = qMax(1, int(width() * devicePixelRatio()));
        s.windowHeight = qMax(1, int(height() * devicePixelRatio()));
        s.presetURL = QDir(m_presets).absolutePath().toStdString();
        s.datadir = QFileInfo(m_presets).absolutePath().toStdString();
        s.shuffleEnabled = true;
        try {
            m_projectM = std::make_unique<projectM>(s);
        } catch (...) {
            // no engine: the view stays black and the preset commands do nothing
        }
    }
    void resizeGL(int w, int h) override
    {
        if (m_projectM)
            m_projectM->projectM_resetGL(qMax(1, int(w * devicePixelRatio())), qMax(1, int(h * devicePixelRatio())));
    }
    void paintGL() override
    {
        if (!m_projectM)
            return;
        feed();
        m_projectM->renderFrame();
        if (m_titleShown)
            drawTitle();
    }

private:
    static constexpr int FramesPerSecond = 35;
    static constexpr int FramesFed = 512;
    // Samples that stopped for this long mean the music is paused or stopped.
    static constexpr int QuietMs = 500;

    // Frames again, when on screen: the music may be playing.
    void wake()
    {
        if (!isExposed())
            return;
        m_sinceSamples.start();
        if (!m_frames.isActive())
            m_frames.start();
    }

    void nextFrame()
    {
        const quint64 serial = tap ? tap->serial() : 0;
        if (serial != m_seenSerial) {
            m_seenSerial = serial;
            m_sinceSamples.start();
        }
        if (m_sinceSamples.elapsed() < QuietMs) {
            update();
            return;
        }
        // At rest: no frame until the tap is written to again.
        m_frames.stop();
        if (tap)
            tap->wakeOnWrite([this] { QMetaObject::invokeMethod(this, [this] { wake(); }, Qt::QueuedConnection); });
    }

    // The title on a dark band along the picture's top, in the window's own painter: projectM's
    // objects are unbound first, the painter sets up what it needs.
    void drawTitle()
    {
        const QString title = presetName();
        if (title.isEmpty())
            return;
        QOpenGLExtraFunctions *gl = context()->extraFunctions();
        gl->glBindVertexArray(0);
        gl->glUseProgram(0);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_STENCIL_TEST);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        gl->glViewport(0, 0, int(width() * devicePixelRatio()), int(height() * devicePixelRatio()));
        QPainter painter(this);
        QFont font = painter.font();
        font.setPixelSize(qBound(11, height() / 18, 28));
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const QRect band(0, 0, width(), metrics.height() + 8);
        painter.fillRect(band, Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignHCenter,
                         metrics.elidedText(title, Qt::ElideMiddle, band.width() - 12));
    }

    void feed()
    {
        if (!tap)
            return;
        const TMMAudioTap::Snapshot snap = tap->snapshot();
        if (snap.serial == m_serial || snap.channels <= 0 || snap.samples.isEmpty())
            return;
        m_serial = snap.serial;
        const int frames = int(snap.samples.size() / snap.channels);
        const int n = qMin(frames, FramesFed);
        std::vector<short> stereo(size_t(n) * 2);
        for (int i = 0; i < n; ++i) {
            const qsizetype at = qsizetype(frames - n + i) * snap.channels;
            stereo[size_t(i) * 2] = snap.samples[at];
            stereo[size_t(i) * 2 + 1] = snap.samples[at + (snap.channels > 1 ? 1 : 0)];
        }
        m_projectM->pcm()->addPCM16Data(stereo.data(), short(n));
    }

    QString m_presets;
    std::unique_ptr<projectM> m_projectM;
    QTimer m_frames;
    QElapsedTimer m_sinceSamples;
    quint64 m_serial = 0, m_seenSerial = 0;
    bool m_titleShown = false;
};

// The widget the visualiser's frame holds: the projectM window in a container filling it.
class TProjectMView : public QWidget
{
public:
    TProjectMView(const QString &presets, QWidget *parent) : QWidget(parent), m_window(new TProjectMWindow(presets))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents); // clicks go to the frame
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The container owns the window from here on.
        QWidget *container = QWidget::createWindowContainer(m_window, this);
        container->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(container);
    }

    TProjectMWindow *projectMWindow() const { return m_window; }

private:
    QPointer<TProjectMWindow> m_window;
};

TProjectMWindow *windowOf(QWidget *view)
{
    auto *v = dynamic_cast<TProjectMView *>(view);
    return v ? v->projectMWindow() : nullptr;
}

projectM *engineOf(QWidget *view)
{
    TProjectMWindow *w = windowOf(view);
    return w ? w->engine() : nullptr;
}

} // namespace

const TVisualiserViews visualiserViews{
    [](const QString &presets, QWidget *parent) -> QWidget * { return new TProjectMView(presets, parent); },
    [](QWidget *view, TMMAudioTap *tap) {
        if (TProjectMWindow *w = windowOf(view))
            w->setTap(tap);
    },
    [](QWidget *view, bool hardCut) {
        if (projectM *e = engineOf(view))
            e->selectNext(hardCut);
    },
    [](QWidget *view) {
        if (projectM *e = engineOf(view))
            e->selectPrevious(false);
    },
    [](QWidget *view) {
        if (TProjectMWindow *w = windowOf(view))
            w->toggleTitle();
    },
    [](QWidget *view) {
        TProjectMWindow *w = windowOf(view);
        return w && w->titleShown();
    },
    [](QWidget *view) {
        TProjectMWindow *w = windowOf(view);
        return w ? w->presetName() : QString();
    },
};

} // namespace qb

#endif // QB_HAVE_PROJECTM
