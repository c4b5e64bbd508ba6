#include "viewer/frmBeatDrop.h"

#include "platform/ProgramFolders.h"
#include "viewer/clsMMWrappers.h"
#include "viewer/uAudioEndPointWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

#ifdef QB_HAVE_PROJECTM
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <libprojectM/projectM.hpp>
#include <memory>
#endif

namespace qb {

#ifdef QB_HAVE_PROJECTM
// The OpenGL view projectM draws into, fed with the tap's newest samples before each frame.
class TProjectMView : public QOpenGLWidget
{
public:
    TProjectMView(const QString &presets, QWidget *parent)
        : QOpenGLWidget(parent), m_presets(presets)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents); // clicks go to the frame
        connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_frames.start(1000 / FramesPerSecond);
    }
    ~TProjectMView() override
    {
        makeCurrent();
        m_projectM.reset();
        doneCurrent();
    }

    TMMAudioTap *tap = nullptr;
    projectM *engine() const { return m_projectM.get(); }
    bool failed() const { return m_failed; }

protected:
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
        } catch (...) {
            m_failed = true;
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
    quint64 m_serial = 0;
    bool m_failed = false;
};
#else
class TProjectMView : public QWidget
{
};
#endif

QString DefaultVisualiserPath()
{
    for (const QString &dir : {appDir() + QLatin1String("Resources/projectM/presets"),
                               QStringLiteral("/usr/share/projectM/presets")})
        if (QFileInfo(dir).isDir())
            return dir;
    return {};
}

#ifdef QB_HAVE_PROJECTM
// Whether this display can give the visualiser an OpenGL context: an OpenGL view on a display
// without one brings the whole window down at its first paint.
bool openGLUsable()
{
    static const bool usable = [] {
        QOpenGLContext context;
        return context.create() && context.isValid();
    }();
    return usable;
}
#endif

bool VisualiserAvailable()
{
#ifdef QB_HAVE_PROJECTM
    return openGLUsable();
#else
    return false;
#endif
}

TfrmBeatDrop::TfrmBeatDrop(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBeatDrop"));
    resize(640, 480);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::TabFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TfrmBeatDrop::~TfrmBeatDrop()
{
    Close();
}

bool TfrmBeatDrop::open(const QString &wsBeatDropPath, quintptr JobHandle)
{
    if (FBeatDropLoaded)
        return false;
    FBeatDropPath = wsBeatDropPath;
    FJobHandle = JobHandle;
    if (!VisualiserAvailable() || wsBeatDropPath.isEmpty() || !QFileInfo(wsBeatDropPath).isDir())
        return false;
#ifdef QB_HAVE_PROJECTM
    auto *view = new TProjectMView(wsBeatDropPath, this);
    view->tap = m_tap;
    layout()->addWidget(view);
    m_view = view;
#endif
    FBeatDropLoaded = true;
    FPresetNameShowing = false;
    // A new default output: the visualiser starts again (the tap follows the engine).
    FAudioDevicesWatcher = new TAudioDevicesWatcher(this);
    connect(FAudioDevicesWatcher, &TAudioDevicesWatcher::OnDefaultDeviceChangedEvent, this, &TfrmBeatDrop::restart,
            Qt::QueuedConnection);
    return true;
}

void TfrmBeatDrop::restart()
{
    if (!FBeatDropLoaded)
        return;
    const QString path = FBeatDropPath;
    const quintptr job = FJobHandle;
    Close();
    if (open(path, job))
        ++m_restarts;
}

void TfrmBeatDrop::Close()
{
    delete FAudioDevicesWatcher.data();
    if (!FBeatDropLoaded)
        return;
    delete m_view.data();
    FBeatDropLoaded = false;
}

void TfrmBeatDrop::setAudioTap(TMMAudioTap *tap)
{
    m_tap = tap;
#ifdef QB_HAVE_PROJECTM
    if (m_view)
        m_view->tap = tap;
#endif
}

void TfrmBeatDrop::PresetNextHardCut()
{
#ifdef QB_HAVE_PROJECTM
    if (m_view && m_view->engine())
        m_view->engine()->selectNext(true);
#endif
}

void TfrmBeatDrop::PresetNextSoftCut()
{
#ifdef QB_HAVE_PROJECTM
    if (m_view && m_view->engine())
        m_view->engine()->selectNext(false);
#endif
}

void TfrmBeatDrop::PresetPrevious()
{
#ifdef QB_HAVE_PROJECTM
    if (m_view && m_view->engine())
        m_view->engine()->selectPrevious(false);
#endif
}

void TfrmBeatDrop::PresetShowHideTitle()
{
#ifdef QB_HAVE_PROJECTM
    if (!m_view || !m_view->engine())
        return;
    m_view->engine()->key_handler(PROJECTM_KEYDOWN, PROJECTM_K_F3, PROJECTM_KMOD_NONE);
#else
    if (!FBeatDropLoaded)
        return;
#endif
    FPresetNameShowing = !FPresetNameShowing;
}

void TfrmBeatDrop::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnBeatDropClicked)
        OnBeatDropClicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace qb
