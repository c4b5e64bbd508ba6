// The projectM view of the music visualiser, inside the media module.
#include "viewer/modules/media/MediaEnginesModule.h"

#ifdef QB_HAVE_PROJECTM

#include "viewer/clsMMWrappers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHideEvent>
#include <QFileInfo>
#include <QOpenGLWidget>
#include <QTimer>
#include <libprojectM/projectM.hpp>
#include <memory>

namespace qb {

namespace {

// The OpenGL view projectM draws into, fed with the tap's newest samples before each frame. It
// draws frames only while it is shown and samples flow (the music plays); at rest it waits for
// the tap's next write.
class TProjectMView : public QOpenGLWidget
{
public:
    TProjectMView(const QString &presets, QWidget *parent)
        : QOpenGLWidget(parent), m_presets(presets)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents); // clicks go to the frame
        m_frames.setInterval(1000 / FramesPerSecond);
        connect(&m_frames, &QTimer::timeout, this, [this] { nextFrame(); });
    }
    ~TProjectMView() override
    {
        if (tap)
            tap->wakeOnWrite(nullptr);
        // projectM 3.1 frees its preset factories before its active preset, whose destructor then
        // writes into the freed factory: that corrupts the heap and can bring the whole program down
        // later. The engine is left allocated instead; its OpenGL objects go with this view's context.
        (void)m_projectM.release();
    }

    TMMAudioTap *tap = nullptr;
    projectM *engine() const { return m_projectM.get(); }
    bool titleShown() const { return m_titleShown; }

    // The preset's title over the picture: kept here and given to the engine once it exists.
    void toggleTitle()
    {
        m_titleShown = !m_titleShown;
        if (m_projectM)
            m_projectM->key_handler(PROJECTM_KEYDOWN, PROJECTM_K_F3, PROJECTM_KMOD_NONE);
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
    void showEvent(QShowEvent *e) override
    {
        QOpenGLWidget::showEvent(e);
        wake();
    }
    void hideEvent(QHideEvent *e) override
    {
        QOpenGLWidget::hideEvent(e);
        m_frames.stop();
        if (tap)
            tap->wakeOnWrite(nullptr);
    }
    void initializeGL() override
    {
        projectM::Settings s;
        s.fps = FramesPerSecond;
        s.windowWidth = qMax(1, width());
        s.windowHeight = qMax(1, height());
        s.presetURL = QDir(m_presets).absolutePath().toStdString();
        s.datadir = QFileInfo(m_presets).absolutePath().toStdString();
        s.shuffleEnabled = true;
        try {
            m_projectM = std::make_unique<projectM>(s);
            if (m_titleShown)
                m_projectM->key_handler(PROJECTM_KEYDOWN, PROJECTM_K_F3, PROJECTM_KMOD_NONE);
        } catch (...) {
            // no engine: the view stays black and the preset commands do nothing
        }
    }
    void resizeGL(int w, int h) override
    {
        if (m_projectM)
            m_projectM->projectM_resetGL(qMax(1, w), qMax(1, h));
    }
    void paintGL() override
    {
        if (!m_projectM)
            return;
        feed();
        m_projectM->renderFrame();
    }

private:
    static constexpr int FramesPerSecond = 35;
    static constexpr int FramesFed = 512;
    // Samples that stopped for this long mean the music is paused or stopped.
    static constexpr int QuietMs = 500;

    // Frames again, when shown: the music may be playing.
    void wake()
    {
        if (!isVisible())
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

projectM *engineOf(QWidget *view)
{
    auto *v = dynamic_cast<TProjectMView *>(view);
    return v ? v->engine() : nullptr;
}

} // namespace

const TVisualiserViews visualiserViews{
    [](const QString &presets, QWidget *parent) -> QWidget * { return new TProjectMView(presets, parent); },
    [](QWidget *view, TMMAudioTap *tap) {
        if (auto *v = dynamic_cast<TProjectMView *>(view))
            v->setTap(tap);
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
        if (auto *v = dynamic_cast<TProjectMView *>(view))
            v->toggleTitle();
    },
    [](QWidget *view) {
        auto *v = dynamic_cast<TProjectMView *>(view);
        return v && v->titleShown();
    },
    [](QWidget *view) {
        auto *v = dynamic_cast<TProjectMView *>(view);
        return v ? v->presetName() : QString();
    },
};

} // namespace qb

#endif // QB_HAVE_PROJECTM
