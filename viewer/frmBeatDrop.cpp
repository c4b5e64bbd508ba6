// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmBeatDrop.h"

#include "platform/ProgramFolders.h"
#include "viewer/clsMMWrappers.h"
#include "viewer/modules/media/MediaEnginesModule.h"
#include "viewer/uAudioEndPointWatcher.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPalette>
#include <QVBoxLayout>

namespace qb {

QString DefaultVisualiserPath()
{
    for (const QString &dir : {appDir() + QLatin1String("Resources/projectM/presets"),
                               QStringLiteral("/usr/share/projectM/presets")})
        if (QFileInfo(dir).isDir())
            return dir;
    return {};
}

namespace {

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

// The projectM views of the media module; null when the module is missing or was built
// without projectM.
const TVisualiserViews *views()
{
    const TMediaEnginesModule *media = mediaEnginesModule();
    return media ? media->visualiser : nullptr;
}

} // namespace

bool VisualiserAvailable()
{
    return views() && openGLUsable();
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
    // The view of an earlier open of the same presets comes back: making a visualiser anew each
    // time costs a whole engine that cannot be given back (see the media module).
    if (m_view && m_viewPath != wsBeatDropPath)
        delete m_view.data();
    if (!m_view) {
        m_view = views()->newView(wsBeatDropPath, this);
        m_viewPath = wsBeatDropPath;
        layout()->addWidget(m_view);
    }
    views()->setTap(m_view, m_tap);
    m_view->show();
    FBeatDropLoaded = true;
    FPresetNameShowing = views()->titleShown(m_view);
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
    // Hidden, the view draws nothing and reads no tap; it waits for the next open.
    if (m_view) {
        views()->setTap(m_view, nullptr);
        m_view->hide();
    }
    FBeatDropLoaded = false;
}

void TfrmBeatDrop::setAudioTap(TMMAudioTap *tap)
{
    m_tap = tap;
    if (m_view && FBeatDropLoaded)
        views()->setTap(m_view, tap);
}

QString TfrmBeatDrop::PresetName() const
{
    return m_view && FBeatDropLoaded ? views()->presetName(m_view) : QString();
}

void TfrmBeatDrop::PresetNextHardCut()
{
    if (m_view && FBeatDropLoaded)
        views()->selectNext(m_view, true);
}

void TfrmBeatDrop::PresetNextSoftCut()
{
    if (m_view && FBeatDropLoaded)
        views()->selectNext(m_view, false);
}

void TfrmBeatDrop::PresetPrevious()
{
    if (m_view && FBeatDropLoaded)
        views()->selectPrevious(m_view);
}

void TfrmBeatDrop::PresetShowHideTitle()
{
    if (!m_view || !FBeatDropLoaded)
        return;
    views()->toggleTitle(m_view);
    FPresetNameShowing = views()->titleShown(m_view);
}

void TfrmBeatDrop::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnBeatDropClicked)
        OnBeatDropClicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace qb
