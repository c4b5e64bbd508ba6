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
    // Past a few thousand steps every item sits on its target to float precision.
    steps = qMin<qint64>(steps, 10000);
    for (TCoverRenderItem &it : items)
        for (qint64 s = 0; s < steps; ++s) {
            it.x = (1 - StepShare) * it.x + StepShare * it.nx;
            it.r = (1 - StepShare) * it.r + StepShare * it.nr;
            it.z = (1 - StepShare) * it.z + StepShare * it.nz;
        }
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

int coverflow::Pick(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp,
                    const QSize &viewport, const QPoint &mouse)
{
    int best = -1;
    float bestDepth = 2;
    for (int i : DrawOrder(int(items.size()), current)) {
        const TCoverRenderItem &it = items[size_t(i)];
        if (!it.texture.handle || !InVisibleRange(ScreenPosition(it.x, it.r, mvp, viewport), viewport))
            continue;
        Quad mirror, picture;
        ItemQuads(it, mirror, picture);
        for (const Quad *q : {&mirror, &picture}) {
            QPolygonF poly;
            float minDepth = 2;
            for (int k = 0; k < 4; ++k) {
                const QVector3D p = project({q->x[k], q->y[k], q->z[k]}, mvp, viewport);
                poly << p.toPointF();
                minDepth = qMin(minDepth, p.z());
            }
            if (poly.containsPoint(QPointF(mouse) + QPointF(0.5, 0.5), Qt::OddEvenFill) && minDepth < bestDepth) {
                bestDepth = minDepth;
                best = i;
            }
        }
    }
    return best;
}

// ---- Renderer ----

TRenderThread::TRenderThread(QOffscreenSurface *surface, QOpenGLContext *share, QObject *parent)
    : QThread(parent), m_surface(surface), m_share(share)
{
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
}

void TRenderThread::Stop()
{
    m_stop = true;
}

void TRenderThread::takeCommands()
{
    std::vector<std::function<void(TRenderThread &)>> commands;
    {
        QMutexLocker lock(&m_mutex);
        commands.swap(m_commands);
    }
    for (auto &c : commands)
        c(*this);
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
    for (size_t k = 0; k < fPendingUploads.size(); ++k) {
        const int index = fPendingUploads[k].first;
        const QImage &picture = fPendingUploads[k].second;
        if (index < 0 || index >= int(fItem.size()) || picture.isNull())
            continue;
        TCoverTexture &t = fItem[size_t(index)].texture;
        const coverflow::TextureLayout layout = coverflow::LayoutFor(picture.width(), picture.height(), FImageSizeRef);
        if (!t.handle) {
            GLuint h = 0;
            gl->glGenTextures(1, &h);
            t.handle = h;
        }
        gl->glBindTexture(GL_TEXTURE_2D, t.handle);
        const QByteArray texels = coverflow::TexelsFor(picture, layout, fUploadAlpha[k]);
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
    }
    fPendingUploads.clear();
    fUploadAlpha.clear();

    // One texture too many: the least recently drawn one goes, one per turn.
    int count = 0, oldest = -1;
    for (int i = 0; i < int(fItem.size()); ++i) {
        if (!fItem[size_t(i)].texture.handle)
            continue;
        ++count;
        if (oldest < 0 || fItem[size_t(i)].texture.age > fItem[size_t(oldest)].texture.age)
            oldest = i;
    }
    if (count > coverflow::MaxTextures && oldest >= 0) {
        GLuint h = fItem[size_t(oldest)].texture.handle;
        gl->glDeleteTextures(1, &h);
        fItem[size_t(oldest)].texture = TCoverTexture();
        --count;
    }
    TextureCount = count;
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
    if (m_share)
        context.setShareContext(m_share);
    if (!context.create() || !context.makeCurrent(m_surface) || !gl11()) {
        ContextFailed = true;
        Q_EMIT contextFailed();
        while (!m_stop) { // commands are still taken, so that nothing piles up
            takeCommands();
            msleep(20);
        }
        return;
    }
    gl11()->initializeOpenGLFunctions();
    QElapsedTimer clock;
    clock.start();
    m_timer = 0;
    while (!m_stop) {
        takeCommands();
        serveTextures();
        if (fCurrentItem != fSelectedItem && fCurrentItem >= 0 && fCurrentItem < int(fItem.size()) &&
            std::fabs(fItem[size_t(fCurrentItem)].x) < 0.1f) {
            fSelectedItem = fCurrentItem;
            Q_EMIT itemArrived(fCurrentItem);
        }
        // The clock runs on while paused, so that no steps pile up.
        const qint64 steps = (clock.elapsed() - m_timer) / coverflow::StepMs;
        m_timer += steps * coverflow::StepMs;
        if (fDoRender) {
            coverflow::Step(fItem, steps);
            renderFrame();
        }
        ++FramesDone;
        msleep(1);
    }
    QOpenGLFunctions_1_1 *gl = gl11();
    for (TCoverRenderItem &it : fItem)
        if (it.texture.handle) {
            GLuint h = it.texture.handle;
            gl->glDeleteTextures(1, &h);
        }
    context.doneCurrent();
}

void TRenderThread::renderFrame()
{
    QOpenGLFunctions_1_1 *gl = gl11();
    const QSize size = fViewport.expandedTo(QSize(1, 1));
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    QOpenGLFramebufferObject fbo(size, fboFormat);
    if (!fbo.isValid() || !fbo.bind())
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

    const std::vector<int> order = coverflow::DrawOrder(int(fItem.size()), fCurrentItem);
    int missing = -1;
    double missingDistance = 0;
    const auto pass = [&](bool first) {
        for (int i : order) {
            TCoverRenderItem &it = fItem[size_t(i)];
            const QPointF pos = coverflow::ScreenPosition(it.x, it.r, mvp, size);
            if (!coverflow::InVisibleRange(pos, size)) {
                if (it.texture.handle && first)
                    ++it.texture.age;
                continue;
            }
            if (!it.texture.handle) {
                if (first) {
                    const QPointF target = coverflow::ScreenPosition(it.nx, it.nr, mvp, size);
                    const double d = std::fabs(target.x() - size.width() / 2.0);
                    if (missing < 0 || d < missingDistance) {
                        missing = i;
                        missingDistance = d;
                    }
                }
                continue;
            }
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
        msleep(5);
    };
    pass(true);
    if (missing >= 0 && !fPendingPreview) {
        fPendingPreview = true;
        Q_EMIT pictureWanted(missing);
    }
    ItemUnderMouse = coverflow::Pick(fItem, fCurrentItem, mvp, size, fMousePos);
    msleep(5);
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
    const QImage frame = fbo.toImage(false);
    fbo.release();
    Q_EMIT frameReady(frame);
}

// ---- Item list ----

TFlyingCow::TFlyingCow(QOpenGLContext *share, QObject *parent) : QObject(parent)
{
    m_surface = std::make_unique<QOffscreenSurface>();
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(8);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    m_surface->setFormat(format);
    m_surface->create();
    fThread = std::make_unique<TRenderThread>(m_surface.get(), share);
    connect(fThread.get(), &TRenderThread::pictureWanted, this, [this](int index) {
        Q_EMIT pictureWanted(index);
        // The request has been answered (or refused): the renderer may ask again.
        fThread->Post([](TRenderThread &r) { r.fPendingPreview = false; });
    });
    connect(fThread.get(), &TRenderThread::itemArrived, this, &TFlyingCow::itemArrived);
    connect(fThread.get(), &TRenderThread::frameReady, this, &TFlyingCow::frameReady);
    fThread->start();
}

TFlyingCow::~TFlyingCow()
{
    fThread->Stop();
    fThread->wait();
    fThread.reset();
}

bool TFlyingCow::Available() const
{
    return !fThread->ContextFailed;
}

void TFlyingCow::Add(const TFlyingCowItem &item)
{
    Insert(Count(), item);
}

void TFlyingCow::Insert(int index, const TFlyingCowItem &item)
{
    index = qBound(0, index, Count());
    fItem.insert(fItem.begin() + index, std::make_unique<TFlyingCowItem>(item));
    if (FCurrentItem >= Count())
        FCurrentItem = 0;
    const int current = FCurrentItem;
    fThread->Post([index, current](TRenderThread &r) {
        r.fItem.insert(r.fItem.begin() + qMin<size_t>(size_t(index), r.fItem.size()), TCoverRenderItem());
        r.fCurrentItem = current;
        coverflow::SetTargets(r.fItem, r.fCurrentItem);
        TCoverRenderItem &added = r.fItem[size_t(index)];
        added.x = added.nx; // no fly-in
        added.r = added.nr;
        added.z = added.nz;
    });
}

void TFlyingCow::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    fItem.erase(fItem.begin() + index);
    if (FCurrentItem >= Count())
        FCurrentItem = qMax(0, Count() - 1);
    const int current = FCurrentItem;
    fThread->Post([index, current](TRenderThread &r) {
        if (index >= int(r.fItem.size()))
            return;
        if (r.fItem[size_t(index)].texture.handle)
            r.fDeleteTextures.push_back(r.fItem[size_t(index)].texture.handle);
        r.fItem.erase(r.fItem.begin() + index);
        r.fCurrentItem = current;
        r.fSelectedItem = -1;
        coverflow::SetTargets(r.fItem, r.fCurrentItem);
    });
}

void TFlyingCow::Clear()
{
    fItem.clear();
    FCurrentItem = 0;
    fThread->Post([](TRenderThread &r) {
        for (const TCoverRenderItem &it : r.fItem)
            if (it.texture.handle)
                r.fDeleteTextures.push_back(it.texture.handle);
        r.fItem.clear();
        r.fCurrentItem = 0;
        r.fSelectedItem = -1;
        r.fPendingUploads.clear();
        r.fUploadAlpha.clear();
    });
}

void TFlyingCow::BeginUpdate()
{
    fBeginUpdate = true;
    fThread->Post([](TRenderThread &r) { r.fDoRender = false; });
}

void TFlyingCow::EndUpdate()
{
    fBeginUpdate = false;
    fThread->Post([](TRenderThread &r) { r.fDoRender = true; });
}

void TFlyingCow::SetPreview(int index, const QImage &picture, bool alpha)
{
    if (index < 0 || index >= Count() || picture.isNull())
        return;
    fItem[size_t(index)]->Kind = alpha ? QStringLiteral("2") : QStringLiteral("1");
    const QImage copy = picture.copy();
    fThread->Post([index, copy, alpha](TRenderThread &r) {
        r.fPendingUploads.emplace_back(index, copy);
        r.fUploadAlpha.push_back(alpha);
    });
}

void TFlyingCow::SetCurrentItem(int value)
{
    if (value < 0 || value >= Count())
        return;
    FCurrentItem = value;
    fThread->Post([value](TRenderThread &r) {
        r.fCurrentItem = value;
        coverflow::SetTargets(r.fItem, value);
    });
}

void TFlyingCow::SetMousePos(const QPoint &value)
{
    fThread->Post([value](TRenderThread &r) { r.fMousePos = value; });
}

int TFlyingCow::ItemUnderMouse() const
{
    return fThread->ItemUnderMouse;
}

void TFlyingCow::SetBackColor(const QColor &value)
{
    FBackColor = value;
    fThread->Post([value](TRenderThread &r) { r.FBackColor = value; });
}

void TFlyingCow::SetViewport(const QSize &size)
{
    fThread->Post([size](TRenderThread &r) { r.fViewport = size; });
}

} // namespace qb
