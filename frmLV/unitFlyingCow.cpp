// The cover flow's geometry, renderer thread and item list.
#include "frmLV/unitFlyingCow.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPolygonF>
#include <QVector4D>
#include <cmath>

namespace qb
{

// ---- Geometry ----

void coverflow::SetTargets(std::vector<TCoverRenderItem> &items, int current)
{
    for (int i = 0; i < int(items.size()); ++i) {
        TCoverRenderItem &it = items[size_t(i)];
        it.nx = 2.0f * float(i - current);
        it.nr = i < current ? -SideAngle : i > current ? SideAngle : 0.0f;
        it.nz = i == current ? 1.0f : 0.0f;
    }
}

void coverflow::Step(std::vector<TCoverRenderItem> &items, qint64 steps)
{
    if (steps <= 0)
        return;
    // n steps of x := (1 - s) x + s nx leave (1 - s)^n of the way still to go.
    const float rest = float(std::pow(double(1 - StepShare), double(steps)));
    for (TCoverRenderItem &it : items) {
        it.x = it.nx + (it.x - it.nx) * rest;
        it.r = it.nr + (it.r - it.nr) * rest;
        it.z = it.nz + (it.z - it.nz) * rest;
    }
}

bool coverflow::Settle(std::vector<TCoverRenderItem> &items)
{
    // A thousandth of a scene unit is well under a pixel at any size the flow is drawn.
    constexpr float Near = 1e-3f;
    bool settled = true;
    for (TCoverRenderItem &it : items) {
        if (std::fabs(it.x - it.nx) < Near && std::fabs(it.r - it.nr) < Near && std::fabs(it.z - it.nz) < Near) {
            it.x = it.nx;
            it.r = it.nr;
            it.z = it.nz;
        } else {
            settled = false;
        }
    }
    return settled;
}

std::vector<int> coverflow::DrawOrder(int count, int current)
{
    std::vector<int> order;
    if (count <= 0)
        return order;
    if (count == 1)
        return {0};
    current = qBound(0, current, count - 1);
    for (int i = 0; i < current; ++i)
        order.push_back(i);
    for (int i = count - 1; i > current; --i)
        order.push_back(i);
    order.push_back(current);
    return order;
}

static int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

coverflow::TextureLayout coverflow::LayoutFor(int width, int height, int imageSizeRef)
{
    TextureLayout t;
    width = qMax(1, width);
    height = qMax(1, height);
    if (width < imageSizeRef && height < imageSizeRef) {
        t.w = float(width) / float(imageSizeRef);
        t.h = float(height) / float(imageSizeRef);
    } else {
        t.w = float(width) / float(height);
        t.h = 1;
    }
    t.L = powerOfTwoAtLeast(width);
    t.M = powerOfTwoAtLeast(height);
    t.su = 0.5f / float(t.L);
    t.sv = 1.0f - float(height) / float(t.M) + 0.5f / float(t.M);
    t.tu = float(width) / float(t.L) - 0.5f / float(t.L);
    t.tv = 1.0f - 0.5f / float(t.M);
    return t;
}

QByteArray coverflow::TexelsFor(const QImage &picture, const TextureLayout &layout, bool alpha)
{
    QByteArray texels(qsizetype(layout.L) * layout.M * 4, char(255));
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const int w = qMin(rgba.width(), layout.L);
    const int h = qMin(rgba.height(), layout.M);
    for (int row = 0; row < h; ++row) {
        const uchar *src = rgba.constScanLine(row);
        uchar *dst = reinterpret_cast<uchar *>(texels.data()) + qsizetype(layout.M - 1 - row) * layout.L * 4;
        for (int col = 0; col < w; ++col) {
            dst[col * 4 + 0] = src[col * 4 + 0];
            dst[col * 4 + 1] = src[col * 4 + 1];
            dst[col * 4 + 2] = src[col * 4 + 2];
            dst[col * 4 + 3] = alpha ? src[col * 4 + 3] : 255;
        }
    }
    return texels;
}

float coverflow::CornerDepth(float s, float r, float w, float z)
{
    return s * std::sin(r) * w - w + std::fabs(std::sin(r) * w) - 2.0f + 3.0f * z;
}

void coverflow::ItemQuads(const TCoverRenderItem &item, Quad &mirror, Quad &picture)
{
    const TCoverTexture &t = item.texture;
    const float left = item.x - std::cos(item.r) * t.w;
    const float right = item.x + std::cos(item.r) * t.w;
    const float dl = CornerDepth(-1, item.r, t.w, item.z);
    const float dr = CornerDepth(1, item.r, t.w, item.z);
    const float ax = std::fabs(item.x);
    mirror.grey = 0.5f - ax / 7.0f * 0.5f;
    mirror = {{left, right, right, left},
              {FloorY - 2 * t.h, FloorY - 2 * t.h, FloorY, FloorY},
              {dl, dr, dr, dl},
              {t.su, t.tu, t.tu, t.su},
              {t.tv, t.tv, t.sv, t.sv},
              0.5f - ax / 7.0f * 0.5f};
    picture = {{right, left, left, right},
               {FloorY, FloorY, 2 * t.h + FloorY, 2 * t.h + FloorY},
               {dr, dl, dl, dr},
               {t.tu, t.su, t.su, t.tu},
               {t.sv, t.sv, t.tv, t.tv},
               1.0f - ax / 7.0f};
}

QMatrix4x4 coverflow::Projection(const QSize &viewport)
{
    QMatrix4x4 p;
    p.perspective(45.0f, float(qMax(1, viewport.width())) / float(qMax(1, viewport.height())), 0.1f, 100.0f);
    return p;
}

QMatrix4x4 coverflow::ModelView()
{
    QMatrix4x4 m;
    m.translate(0.0f, -0.1f, -3.0f);
    return m;
}

// Window coordinates (y down) and depth of a scene point.
static QVector3D project(const QVector3D &p, const QMatrix4x4 &mvp, const QSize &viewport)
{
    const QVector4D clip = mvp * QVector4D(p, 1.0f);
    const float w = std::fabs(clip.w()) < 1e-6f ? 1e-6f : clip.w();
    const QVector3D ndc(clip.x() / w, clip.y() / w, clip.z() / w);
    return {(ndc.x() + 1) / 2 * float(viewport.width()), float(viewport.height()) - (ndc.y() + 1) / 2 * float(viewport.height()),
            (ndc.z() + 1) / 2};
}

QPointF coverflow::ScreenPosition(float x, float r, const QMatrix4x4 &mvp, const QSize &viewport)
{
    if (x < -2)
        return project({x + std::cos(r), 0, -3 * std::fabs(std::sin(r))}, mvp, viewport).toPointF();
    if (x > 2)
        return project({x - std::cos(r), 0, -3 * std::fabs(std::sin(r))}, mvp, viewport).toPointF();
    return {viewport.width() / 2.0, viewport.height() / 2.0};
}

bool coverflow::InVisibleRange(const QPointF &pos, const QSize &viewport)
{
    return pos.x() >= -viewport.width() / 2.0 && pos.x() <= viewport.width() * 1.5;
}

std::vector<int> coverflow::VisibleOrder(const std::vector<TCoverRenderItem> &items, int current,
                                         const QMatrix4x4 &mvp, const QSize &viewport)
{
    // A cheap bound first: nothing farther out than this along x can reach the visible range
    // (two window widths at the farthest depth a side picture stands), so that a long list
    // costs one comparison per item.
    const float aspect = float(qMax(1, viewport.width())) / float(qMax(1, viewport.height()));
    const float bound = 5.0f * aspect + 3.0f;
    std::vector<int> before, after;
    const int count = int(items.size());
    current = count ? qBound(0, current, count - 1) : 0;
    for (int i = 0; i < count; ++i) {
        const TCoverRenderItem &it = items[size_t(i)];
        if (std::fabs(it.x) > bound || !InVisibleRange(ScreenPosition(it.x, it.r, mvp, viewport), viewport))
            continue;
        (i <= current ? before : after).push_back(i);
    }
    // 0 .. c-1, then the last down to c+1, then c.
    std::vector<int> order;
    order.reserve(before.size() + after.size());
    const bool currentShown = !before.empty() && before.back() == current;
    order.insert(order.end(), before.begin(), currentShown ? before.end() - 1 : before.end());
    order.insert(order.end(), after.rbegin(), after.rend());
    if (currentShown)
        order.push_back(current);
    return order;
}

std::vector<coverflow::ScreenItem> coverflow::ScreenItems(const std::vector<TCoverRenderItem> &items,
                                                          const std::vector<int> &order, const QMatrix4x4 &mvp,
                                                          const QSize &viewport)
{
    std::vector<ScreenItem> shown;
    for (int i : order) {
        const TCoverRenderItem &it = items[size_t(i)];
        if (!it.texture.handle)
            continue;
        Quad mirror, picture;
        ItemQuads(it, mirror, picture);
        ScreenItem s;
        s.index = i;
        for (const auto &[q, poly] : {std::pair{&mirror, &s.mirror}, std::pair{&picture, &s.picture}})
            for (int k = 0; k < 4; ++k) {
                const QVector3D p = project({q->x[k], q->y[k], q->z[k]}, mvp, viewport);
                *poly << p.toPointF();
                s.depth = qMin(s.depth, p.z());
            }
        shown.push_back(std::move(s));
    }
    return shown;
}

int coverflow::PickIn(const std::vector<ScreenItem> &onScreen, const QPoint &mouse)
{
    int best = -1;
    float bestDepth = 2;
    const QPointF at = QPointF(mouse) + QPointF(0.5, 0.5);
    for (const ScreenItem &s : onScreen)
        if ((s.picture.containsPoint(at, Qt::OddEvenFill) || s.mirror.containsPoint(at, Qt::OddEvenFill)) &&
            s.depth < bestDepth) {
            bestDepth = s.depth;
            best = s.index;
        }
    return best;
}

int coverflow::Pick(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp,
                    const QSize &viewport, const QPoint &mouse)
{
    return PickIn(ScreenItems(items, VisibleOrder(items, current, mvp, viewport), mvp, viewport), mouse);
}

// ---- Renderer ----

TRenderThread::TRenderThread(QOffscreenSurface *surface, QObject *parent) : QThread(parent), m_surface(surface)
{
    setObjectName(QStringLiteral("qb::TRenderThread"));
}

TRenderThread::~TRenderThread()
{
    Stop();
    wait();
}

void TRenderThread::Post(std::function<void(TRenderThread &)> command)
{
    QMutexLocker lock(&m_mutex);
    m_commands.push_back(std::move(command));
    m_wake.wakeOne();
}

void TRenderThread::Stop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    m_commands.clear();
    m_wake.wakeOne();
}

int TRenderThread::PickAt(const QPoint &mouse) const
{
    QMutexLocker lock(&m_mutex);
    return coverflow::PickIn(m_onScreen, mouse);
}

bool TRenderThread::waitForWork(bool animating)
{
    QMutexLocker lock(&m_mutex);
    if (m_stop)
        return false;
    if (m_commands.empty()) {
        if (animating) // the next step of the pictures' glide, about 60 frames a second
            m_wake.wait(&m_mutex, QDeadlineTimer(16));
        else
            m_wake.wait(&m_mutex);
    }
    return !m_stop;
}

void TRenderThread::takeCommands()
{
    std::vector<std::function<void(TRenderThread &)>> commands;
    {
        QMutexLocker lock(&m_mutex);
        commands.swap(m_commands);
    }
    for (auto &c : commands) {
        if (m_stop)
            return;
        c(*this);
        ++CommandsDone;
    }
}

namespace
{
QOpenGLFunctions_1_1 *gl11()
{
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(QOpenGLContext::currentContext());
}
} // namespace

void TRenderThread::serveTextures()
{
    QOpenGLFunctions_1_1 *gl = gl11();
    for (quint32 handle : fDeleteTextures) {
        GLuint h = handle;
        gl->glDeleteTextures(1, &h);
    }
    fDeleteTextures.clear();
    for (const Upload &u : fPendingUploads) {
        if (u.index < 0 || u.index >= int(fItem.size()) || u.picture.isNull())
            continue;
        TCoverTexture &t = fItem[size_t(u.index)].texture;
        const coverflow::TextureLayout layout = coverflow::LayoutFor(u.picture.width(), u.picture.height(), FImageSizeRef);
        if (!t.handle) {
            GLuint h = 0;
            gl->glGenTextures(1, &h);
            t.handle = h;
        }
        gl->glBindTexture(GL_TEXTURE_2D, t.handle);
        const QByteArray texels = coverflow::TexelsFor(u.picture, layout, u.alpha);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, layout.L, layout.M, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.constData());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        t.w = layout.w;
        t.h = layout.h;
        t.su = layout.su;
        t.sv = layout.sv;
        t.tu = layout.tu;
        t.tv = layout.tv;
        t.age = 0;
        fChanged = true;
        fLastAsked = -1;
    }
    fPendingUploads.clear();

    // Past the cap, the least recently drawn pictures go.
    int count = 0;
    for (const TCoverRenderItem &it : fItem)
        count += it.texture.handle ? 1 : 0;
    while (count > coverflow::MaxTextures) {
        int oldest = -1;
        for (int i = 0; i < int(fItem.size()); ++i)
            if (fItem[size_t(i)].texture.handle &&
                (oldest < 0 || fItem[size_t(i)].texture.age > fItem[size_t(oldest)].texture.age))
                oldest = i;
        GLuint h = fItem[size_t(oldest)].texture.handle;
        gl->glDeleteTextures(1, &h);
        fItem[size_t(oldest)].texture = TCoverTexture();
        --count;
        fChanged = true;
    }
    TextureCount = count;
}

void TRenderThread::releaseTextures()
{
    QOpenGLFunctions_1_1 *gl = gl11();
    for (TCoverRenderItem &it : fItem)
        if (it.texture.handle) {
            GLuint h = it.texture.handle;
            gl->glDeleteTextures(1, &h);
            it.texture = TCoverTexture();
        }
    for (quint32 handle : fDeleteTextures) {
        GLuint h = handle;
        gl->glDeleteTextures(1, &h);
    }
    fDeleteTextures.clear();
    m_fbo.reset();
}

void TRenderThread::run()
{
    QOpenGLContext context;
    QSurfaceFormat format = m_surface->format();
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(8);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(m_surface) || !gl11()) {
        ContextFailed = true;
        Q_EMIT contextFailed();
        return;
    }
    gl11()->initializeOpenGLFunctions();
    QElapsedTimer clock;
    clock.start();
    qint64 stepped = 0; // the time up to which the glide has been stepped
    bool animating = false;
    while (waitForWork(animating)) {
        takeCommands();
        if (m_stop)
            break;
        serveTextures();
        if (fCurrentItem != fSelectedItem && fCurrentItem >= 0 && fCurrentItem < int(fItem.size()) &&
            std::fabs(fItem[size_t(fCurrentItem)].x) < 0.1f) {
            fSelectedItem = fCurrentItem;
            Q_EMIT itemArrived(fCurrentItem);
        }
        // Time spent at rest or paused is not stepped afterwards: a glide starts where it stood.
        if (!animating || !fDoRender)
            stepped = clock.elapsed();
        const qint64 steps = (clock.elapsed() - stepped) / coverflow::StepMs;
        stepped += steps * coverflow::StepMs;
        if (!fDoRender) {
            animating = false;
            continue;
        }
        coverflow::Step(fItem, steps);
        const bool settled = coverflow::Settle(fItem);
        if (fChanged || !settled) {
            renderFrame();
            fChanged = false;
        }
        askForPicture();
        animating = !settled;
    }
    releaseTextures();
    context.doneCurrent();
}

void TRenderThread::askForPicture()
{
    if (fPendingPreview || !fDoRender)
        return;
    // The visible item without a picture whose place is nearest to the middle.
    const QSize size = fViewport.expandedTo(QSize(1, 1));
    const QMatrix4x4 mvp = coverflow::Projection(size) * coverflow::ModelView();
    int missing = -1;
    double missingDistance = 0;
    for (int i : coverflow::VisibleOrder(fItem, fCurrentItem, mvp, size)) {
        const TCoverRenderItem &it = fItem[size_t(i)];
        if (it.texture.handle)
            continue;
        const QPointF target = coverflow::ScreenPosition(it.nx, it.nr, mvp, size);
        const double d = std::fabs(target.x() - size.width() / 2.0);
        if (missing < 0 || d < missingDistance) {
            missing = i;
            missingDistance = d;
        }
    }
    // An item asked for and not given (its thumbnail still being made) is asked again only
    // after something changed, so that no round of requests spins meanwhile.
    if (missing < 0 || missing == fLastAsked)
        return;
    fPendingPreview = true;
    fLastAsked = missing;
    Q_EMIT pictureWanted(missing);
}

void TRenderThread::renderFrame()
{
    QOpenGLFunctions_1_1 *gl = gl11();
    const QSize size = fViewport.expandedTo(QSize(1, 1));
    if (!m_fbo || m_fbo->size() != size) {
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, fboFormat);
    }
    if (!m_fbo->isValid() || !m_fbo->bind())
        return;
    gl->glViewport(0, 0, size.width(), size.height());
    gl->glClearColor(FBackColor.redF(), FBackColor.greenF(), FBackColor.blueF(), 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const QMatrix4x4 projection = coverflow::Projection(size);
    const QMatrix4x4 modelView = coverflow::ModelView();
    const QMatrix4x4 mvp = projection * modelView;
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadMatrixf(projection.constData());
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadMatrixf(modelView.constData());
    gl->glLineWidth(1);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_LINE_SMOOTH);
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glEnable(GL_POLYGON_OFFSET_FILL);
    gl->glPolygonOffset(1, 1);

    // Pictures out of sight age; those drawn are young again.
    for (TCoverRenderItem &it : fItem)
        if (it.texture.handle)
            ++it.texture.age;
    const std::vector<int> order = coverflow::VisibleOrder(fItem, fCurrentItem, mvp, size);
    const auto pass = [&](bool) {
        for (int i : order) {
            TCoverRenderItem &it = fItem[size_t(i)];
            if (!it.texture.handle)
                continue;
            gl->glEnable(GL_TEXTURE_2D);
            gl->glBindTexture(GL_TEXTURE_2D, it.texture.handle);
            it.texture.age = 0;
            coverflow::Quad mirror, picture;
            coverflow::ItemQuads(it, mirror, picture);
            for (const coverflow::Quad *q : {&mirror, &picture}) {
                gl->glColor3f(q->grey, q->grey, q->grey);
                gl->glBegin(GL_QUADS);
                for (int k = 0; k < 4; ++k) {
                    gl->glTexCoord2f(q->u[k], q->v[k]);
                    gl->glVertex3f(q->x[k], q->y[k], q->z[k]);
                }
                gl->glEnd();
            }
        }
    };
    pass(true);
    // Outlines.
    gl->glDisable(GL_POLYGON_OFFSET_FILL);
    gl->glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    gl->glDepthMask(GL_FALSE);
    gl->glDepthFunc(GL_LEQUAL);
    pass(false);
    gl->glDepthMask(GL_TRUE);
    gl->glDepthFunc(GL_LESS);
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glFinish();
    // OpenGL's rows run bottom-up: the image is turned to run top-down as the screen does.
    const QImage frame = m_fbo->toImage(true);
    m_fbo->release();
    std::vector<coverflow::ScreenItem> onScreen = coverflow::ScreenItems(fItem, order, mvp, size);
    {
        QMutexLocker lock(&m_mutex);
        m_onScreen.swap(onScreen);
    }
    ++FramesDone;
    Q_EMIT frameReady(frame);
}

// ---- Item list ----

TFlyingCow::TFlyingCow(QObject *parent) : QObject(parent) {}

TFlyingCow::~TFlyingCow()
{
    Release();
}

void TFlyingCow::Start()
{
    if (fThread || m_contextFailed)
        return;
    m_surface = std::make_unique<QOffscreenSurface>();
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(8);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    m_surface->setFormat(format);
    m_surface->create();
    fThread = std::make_unique<TRenderThread>(m_surface.get());
    TRenderThread *r = fThread.get();
    connect(r, &TRenderThread::pictureWanted, this, [this, r](int index) {
        Q_EMIT pictureWanted(index);
        // The request has been answered (or refused): the renderer may ask again.
        if (fThread.get() == r)
            r->Post([](TRenderThread &t) { t.fPendingPreview = false; });
    });
    connect(r, &TRenderThread::itemArrived, this, &TFlyingCow::itemArrived);
    connect(r, &TRenderThread::frameReady, this, &TFlyingCow::frameReady);
    connect(r, &TRenderThread::contextFailed, this, [this] {
        m_contextFailed = true;
        Release();
        Q_EMIT contextFailed();
    });
    // The new renderer starts from the list as it stands: every item on its place, no picture.
    const int count = Count(), current = FCurrentItem;
    const QSize viewport = m_viewport;
    const QColor back = FBackColor;
    const int sizeRef = FImageSizeRef;
    r->Post([count, current, viewport, back, sizeRef](TRenderThread &t) {
        t.fItem.assign(size_t(count), TCoverRenderItem());
        t.fCurrentItem = current;
        coverflow::SetTargets(t.fItem, current);
        for (TCoverRenderItem &it : t.fItem) {
            it.x = it.nx;
            it.r = it.nr;
            it.z = it.nz;
        }
        t.fLastAsked = -1;
        t.fViewport = viewport;
        t.FBackColor = back;
        t.FImageSizeRef = sizeRef;
        t.fChanged = true;
    });
    if (fBeginUpdate)
        r->Post([](TRenderThread &t) { t.fDoRender = false; });
    m_appended = 0;
    r->start();
}

void TFlyingCow::Release()
{
    if (!fThread)
        return;
    fThread->Stop();
    fThread->wait();
    fThread.reset();
    m_surface.reset();
}

void TFlyingCow::post(std::function<void(TRenderThread &)> command)
{
    if (fThread && !fThread->ContextFailed)
        fThread->Post(std::move(command));
}

void TFlyingCow::flushAppends()
{
    if (!m_appended)
        return;
    const int added = m_appended, current = FCurrentItem;
    m_appended = 0;
    post([added, current](TRenderThread &r) {
        const size_t first = r.fItem.size();
        r.fItem.resize(first + size_t(added));
        r.fCurrentItem = current;
        coverflow::SetTargets(r.fItem, current);
        for (size_t i = first; i < r.fItem.size(); ++i) { // no fly-in
            TCoverRenderItem &it = r.fItem[i];
            it.x = it.nx;
            it.r = it.nr;
            it.z = it.nz;
        }
        r.fChanged = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::Add(const TFlyingCowItem &item)
{
    if (!fBeginUpdate) {
        Insert(Count(), item);
        return;
    }
    // Within an update the items go over together: one command, whatever their number.
    fItem.push_back(item);
    if (FCurrentItem >= Count())
        FCurrentItem = 0;
    if (fThread)
        ++m_appended;
}

void TFlyingCow::Insert(int index, const TFlyingCowItem &item)
{
    flushAppends();
    index = qBound(0, index, Count());
    fItem.insert(fItem.begin() + index, item);
    if (FCurrentItem >= Count())
        FCurrentItem = 0;
    const int current = FCurrentItem;
    post([index, current](TRenderThread &r) {
        r.fItem.insert(r.fItem.begin() + qMin<size_t>(size_t(index), r.fItem.size()), TCoverRenderItem());
        r.fCurrentItem = current;
        coverflow::SetTargets(r.fItem, r.fCurrentItem);
        TCoverRenderItem &added = r.fItem[size_t(index)];
        added.x = added.nx; // no fly-in
        added.r = added.nr;
        added.z = added.nz;
        r.fChanged = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    flushAppends();
    fItem.erase(fItem.begin() + index);
    if (FCurrentItem >= Count())
        FCurrentItem = qMax(0, Count() - 1);
    const int current = FCurrentItem;
    post([index, current](TRenderThread &r) {
        if (index >= int(r.fItem.size()))
            return;
        if (r.fItem[size_t(index)].texture.handle)
            r.fDeleteTextures.push_back(r.fItem[size_t(index)].texture.handle);
        r.fItem.erase(r.fItem.begin() + index);
        r.fCurrentItem = current;
        r.fSelectedItem = -1;
        coverflow::SetTargets(r.fItem, r.fCurrentItem);
        r.fChanged = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::Clear()
{
    fItem.clear();
    FCurrentItem = 0;
    m_appended = 0;
    post([](TRenderThread &r) {
        for (const TCoverRenderItem &it : r.fItem)
            if (it.texture.handle)
                r.fDeleteTextures.push_back(it.texture.handle);
        r.fItem.clear();
        r.fCurrentItem = 0;
        r.fSelectedItem = -1;
        r.fPendingUploads.clear();
        r.fChanged = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::BeginUpdate()
{
    fBeginUpdate = true;
    post([](TRenderThread &r) { r.fDoRender = false; });
}

void TFlyingCow::EndUpdate()
{
    fBeginUpdate = false;
    flushAppends();
    post([](TRenderThread &r) {
        r.fDoRender = true;
        r.fChanged = true;
    });
}

void TFlyingCow::SetPreview(int index, const QImage &picture, bool alpha)
{
    if (index < 0 || index >= Count() || picture.isNull())
        return;
    fItem[size_t(index)].Kind = alpha ? QStringLiteral("2") : QStringLiteral("1");
    if (!fThread)
        return; // a new renderer asks for it again
    flushAppends();
    const QImage copy = picture.copy();
    post([index, copy, alpha](TRenderThread &r) { r.fPendingUploads.push_back({index, copy, alpha}); });
}

void TFlyingCow::SetCurrentItem(int value)
{
    if (value < 0 || value >= Count() || value == FCurrentItem)
        return;
    FCurrentItem = value;
    flushAppends();
    post([value](TRenderThread &r) {
        r.fCurrentItem = value;
        coverflow::SetTargets(r.fItem, value);
        r.fChanged = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::SetMousePos(const QPoint &value)
{
    m_mousePos = value;
}

int TFlyingCow::ItemUnderMouse() const
{
    return ItemAt(m_mousePos);
}

int TFlyingCow::ItemAt(const QPoint &pos) const
{
    const int index = fThread ? fThread->PickAt(pos) : -1;
    return index < Count() ? index : -1;
}

void TFlyingCow::SetBackColor(const QColor &value)
{
    FBackColor = value;
    post([value](TRenderThread &r) {
        r.FBackColor = value;
        r.fChanged = true;
    });
}

void TFlyingCow::SetViewport(const QSize &size)
{
    if (size == m_viewport)
        return;
    m_viewport = size;
    post([size](TRenderThread &r) {
        r.fViewport = size;
        r.fChanged = true;
    });
}

} // namespace qb
