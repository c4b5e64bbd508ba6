// The cover flow's geometry, renderer thread and item list.
#include "frmLV/unitFlyingCow.h"

#include "platform/LargeBuffers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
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

coverflow::PictureLayout coverflow::LayoutFor(int width, int height, int imageSizeRef)
{
    PictureLayout t;
    width = qMax(1, width);
    height = qMax(1, height);
    if (width < imageSizeRef && height < imageSizeRef) {
        t.w = float(width) / float(imageSizeRef);
        t.h = float(height) / float(imageSizeRef);
    } else {
        t.w = float(width) / float(height);
        t.h = 1;
    }
    return t;
}

QImage coverflow::PictureFor(const QImage &picture, bool alpha)
{
    if (alpha)
        return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Through straight ARGB, so that dropping the alpha keeps the colours as they are.
    return picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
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
    // Items away from the middle darken; the mirror image is darker still.
    mirror = {{left, right, right, left},
              {FloorY - 2 * t.h, FloorY - 2 * t.h, FloorY, FloorY},
              {dl, dr, dr, dl},
              qBound(0.0f, 0.5f - ax / 7.0f * 0.5f, 1.0f)};
    picture = {{left, right, right, left},
               {2 * t.h + FloorY, 2 * t.h + FloorY, FloorY, FloorY},
               {dl, dr, dr, dl},
               qBound(0.0f, 1.0f - ax / 7.0f, 1.0f)};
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

// Whether a scene point lies in front of the near plane (a quadrilateral with a corner behind it
// cannot be drawn as one projected shape).
static bool inFront(const QVector3D &p, const QMatrix4x4 &mvp)
{
    return (mvp * QVector4D(p, 1.0f)).w() > 0.1f;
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
        if (!it.texture.loaded())
            continue;
        Quad mirror, picture;
        ItemQuads(it, mirror, picture);
        bool drawable = true;
        for (int k = 0; k < 4; ++k)
            drawable = drawable && inFront({picture.x[k], picture.y[k], picture.z[k]}, mvp);
        if (!drawable)
            continue;
        ScreenItem s;
        s.index = i;
        s.mirrorGrey = mirror.grey;
        s.pictureGrey = picture.grey;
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

TRenderThread::TRenderThread(QObject *parent) : QThread(parent)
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

void TRenderThread::servePictures()
{
    for (Upload &u : fPendingUploads) {
        if (u.index < 0 || u.index >= int(fItem.size()) || u.picture.isNull())
            continue;
        TCoverTexture &t = fItem[size_t(u.index)].texture;
        const coverflow::PictureLayout layout =
            coverflow::LayoutFor(u.picture.width(), u.picture.height(), FImageSizeRef);
        if (!t.loaded())
            ++fPictureCount;
        t.picture = coverflow::PictureFor(u.picture, u.alpha);
        t.w = layout.w;
        t.h = layout.h;
        t.age = 0;
        fChanged = true;
        fLastAsked = -1;
    }
    fPendingUploads.clear();

    // Past the cap, the least recently drawn pictures go.
    while (fPictureCount > coverflow::MaxPictures) {
        int oldest = -1;
        for (int i = 0; i < int(fItem.size()); ++i)
            if (fItem[size_t(i)].texture.loaded() &&
                (oldest < 0 || fItem[size_t(i)].texture.age > fItem[size_t(oldest)].texture.age))
                oldest = i;
        fItem[size_t(oldest)].texture = TCoverTexture();
        --fPictureCount;
        fChanged = true;
    }
    PictureCount = fPictureCount;
}

void TRenderThread::run()
{
    QElapsedTimer clock;
    clock.start();
    qint64 stepped = 0; // the time up to which the glide has been stepped
    bool animating = false;
    while (waitForWork(animating)) {
        takeCommands();
        if (m_stop)
            break;
        servePictures();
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
        if (it.texture.loaded())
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

namespace
{
// Draws `picture` onto the quadrilateral `quad` (corners of the picture's top left, top right,
// bottom right, bottom left), its colours times `grey`, as a textured quadrilateral of the
// fixed-function pipeline is drawn under a grey colour: the premultiplied colours darken, the
// alpha stays. A darkened picture is drawn into a layer first, so that what lies behind its
// transparent parts is not darkened with it.
void drawQuad(QPainter &frame, const QImage &picture, const QPolygonF &quad, float grey)
{
    QTransform toQuad;
    const qreal w = picture.width(), h = picture.height();
    if (!QTransform::quadToQuad(QPolygonF({{0, 0}, {w, 0}, {w, h}, {0, h}}), quad, toQuad))
        return;
    const QRect bounds =
        quad.boundingRect().toAlignedRect() & QRect(0, 0, frame.device()->width(), frame.device()->height());
    if (bounds.isEmpty())
        return;
    const int darken = qRound((1.0f - grey) * 255);
    if (darken <= 0) {
        frame.setTransform(toQuad);
        frame.drawImage(0, 0, picture);
        frame.resetTransform();
        return;
    }
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setTransform(toQuad * QTransform::fromTranslate(-bounds.x(), -bounds.y()));
    p.drawImage(0, 0, picture);
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(layer.rect(), QColor(0, 0, 0, qMin(darken, 255)));
    p.end();
    frame.drawImage(bounds.topLeft(), layer);
}
} // namespace

void TRenderThread::renderFrame()
{
    const QSize size = fViewport.expandedTo(QSize(1, 1));
    const QMatrix4x4 mvp = coverflow::Projection(size) * coverflow::ModelView();

    // Pictures out of sight age; those drawn are young again.
    for (TCoverRenderItem &it : fItem)
        if (it.texture.loaded())
            ++it.texture.age;
    const std::vector<int> order = coverflow::VisibleOrder(fItem, fCurrentItem, mvp, size);
    std::vector<coverflow::ScreenItem> onScreen = coverflow::ScreenItems(fItem, order, mvp, size);
    // The background stays transparent: the panel shows the frame over its own colour.
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    {
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // In drawing order: the current item, nearest, comes last.
        for (const coverflow::ScreenItem &s : onScreen) {
            TCoverTexture &t = fItem[size_t(s.index)].texture;
            t.age = 0;
            drawQuad(p, t.picture, s.mirror, s.mirrorGrey);
            drawQuad(p, t.picture, s.picture, s.pictureGrey);
        }
    }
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
    if (fThread)
        return;
    fThread = std::make_unique<TRenderThread>();
    TRenderThread *r = fThread.get();
    connect(r, &TRenderThread::pictureWanted, this, [this, r](int index) {
        Q_EMIT pictureWanted(index);
        // The request has been answered (or refused): the renderer may ask again.
        if (fThread.get() == r)
            r->Post([](TRenderThread &t) { t.fPendingPreview = false; });
    });
    connect(r, &TRenderThread::itemArrived, this, &TFlyingCow::itemArrived);
    connect(r, &TRenderThread::frameReady, this, &TFlyingCow::frameReady);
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
}

void TFlyingCow::post(std::function<void(TRenderThread &)> command)
{
    if (fThread)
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
        if (r.fItem[size_t(index)].texture.loaded())
            --r.fPictureCount;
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
    // A long list's names are let go beside the GUI thread (a string each, often the last
    // reference to it): one million take longer than the end of the window may.
    if (fItem.size() >= 2000)
        releaseInBackground([items = std::exchange(fItem, {})](const std::atomic<bool> &abandoned) mutable {
            while (!items.empty() && !abandoned)
                items.resize(items.size() - qMin<size_t>(items.size(), 4096));
        });
    fItem.clear();
    FCurrentItem = 0;
    m_appended = 0;
    post([](TRenderThread &r) {
        r.fItem.clear();
        r.fPictureCount = 0;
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
    post([index, picture, alpha](TRenderThread &r) { r.fPendingUploads.push_back({index, picture, alpha}); });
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
