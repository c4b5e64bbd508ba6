// SPDX-License-Identifier: GPL-3.0-or-later
// The cover flow's geometry, renderer thread and item list.
#include "frmLV/unitFlyingCow.h"

#include "platform/LargeBuffers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPainter>
#include <QPolygonF>
#include <QSemaphore>
#include <QThreadPool>
#include <QTransform>
#include <QVector2D>
#include <QVector4D>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qb
{

// ---- Geometry ----

coverflow::Pose coverflow::TargetOf(int index, int current)
{
    return {2.0 * double(index - current), index < current ? -SideAngle : index > current ? SideAngle : 0.0,
            index == current ? 1.0 : 0.0};
}

coverflow::Pose coverflow::PoseOf(const TCoverRenderItem &item, const Pose &target)
{
    return {target.x + item.dx, target.r + double(item.dr), target.z + double(item.dz)};
}

coverflow::Pose coverflow::PoseOf(const std::vector<TCoverRenderItem> &items, int index, int current)
{
    return PoseOf(items[size_t(index)], TargetOf(index, current));
}

void coverflow::PlaceAt(TCoverRenderItem &item, const Pose &pose, const Pose &target)
{
    item.dx = pose.x - target.x;
    item.dr = float(pose.r - target.r);
    item.dz = float(pose.z - target.z);
}

double coverflow::GlideShare(double farthestPx)
{
    // n steps of x := (1 - s) x + s nx leave (1 - s)^n of the way still to go: the farthest
    // picture arrives after GlideMs / StepMs steps when (1 - s)^n = ArrivedPx / farthestPx.
    if (farthestPx <= ArrivedPx)
        return 1;
    return 1.0 - std::pow(ArrivedPx / farthestPx, double(StepMs) / double(GlideMs));
}

double coverflow::Remaining(qint64 steps, double share)
{
    return steps <= 0 ? 1.0 : std::pow(1.0 - share, double(steps));
}

// One item `rest` of its way nearer to its targets.
static void stepItem(TCoverRenderItem &it, double rest)
{
    it.dx *= rest;
    it.dr = float(double(it.dr) * rest);
    it.dz = float(double(it.dz) * rest);
}

void coverflow::Step(std::vector<TCoverRenderItem> &items, const std::vector<int> &moving, qint64 steps,
                     double share)
{
    if (steps <= 0)
        return;
    const double rest = Remaining(steps, share);
    for (int i : moving)
        stepItem(items[size_t(i)], rest);
}

void coverflow::Step(std::vector<TCoverRenderItem> &items, qint64 steps, double share)
{
    if (steps <= 0)
        return;
    const double rest = Remaining(steps, share);
    for (TCoverRenderItem &it : items)
        if (!it.atTarget())
            stepItem(it, rest);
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

void coverflow::ItemQuads(const PictureLayout &t, const Pose &pose, Quad &mirror, Quad &picture)
{
    const float x = float(pose.x), r = float(pose.r), z = float(pose.z);
    const float left = x - std::cos(r) * t.w;
    const float right = x + std::cos(r) * t.w;
    const float dl = CornerDepth(-1, r, t.w, z);
    const float dr = CornerDepth(1, r, t.w, z);
    const float ax = std::fabs(x);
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

QPointF coverflow::ScreenPosition(double x, double r, const QMatrix4x4 &mvp, const QSize &viewport)
{
    const float depth = float(-3 * std::fabs(std::sin(r)));
    if (x < -2)
        return project({float(x + std::cos(r)), 0, depth}, mvp, viewport).toPointF();
    if (x > 2)
        return project({float(x - std::cos(r)), 0, depth}, mvp, viewport).toPointF();
    return {viewport.width() / 2.0, viewport.height() / 2.0};
}

bool coverflow::InVisibleRange(const QPointF &pos, const QSize &viewport)
{
    return pos.x() >= -viewport.width() / 2.0 && pos.x() <= viewport.width() * 1.5;
}

// Nothing farther out than this along x can reach the visible range (two window widths at the
// farthest depth a side picture stands), so that a long list costs one comparison per item.
double coverflow::FarBound(const QSize &viewport)
{
    return 5.0 * double(qMax(1, viewport.width())) / double(qMax(1, viewport.height())) + 3.0;
}

// -1 left of the visible range, +1 right of it, 0 within.
static int sideOf(double x, double r, const QMatrix4x4 &mvp, const QSize &viewport, double bound)
{
    if (std::fabs(x) > bound)
        return x < 0 ? -1 : 1;
    const QPointF pos = coverflow::ScreenPosition(x, r, mvp, viewport);
    return pos.x() < -viewport.width() / 2.0 ? -1 : pos.x() > viewport.width() * 1.5 ? 1 : 0;
}

double coverflow::ScreenDistance(const TCoverRenderItem &item, const Pose &target, const QMatrix4x4 &mvp,
                                 const QSize &viewport)
{
    const PictureLayout size =
        item.texture.loaded() ? PictureLayout{item.texture->w, item.texture->h} : PictureLayout{1, 1};
    Quad hereQuads[2], thereQuads[2];
    ItemQuads(size, PoseOf(item, target), hereQuads[0], hereQuads[1]);
    ItemQuads(size, target, thereQuads[0], thereQuads[1]);
    double farthest = 0;
    for (int q = 0; q < 2; ++q)
        for (int k = 0; k < 4; ++k) {
            const QVector3D a = project({hereQuads[q].x[k], hereQuads[q].y[k], hereQuads[q].z[k]}, mvp, viewport);
            const QVector3D b =
                project({thereQuads[q].x[k], thereQuads[q].y[k], thereQuads[q].z[k]}, mvp, viewport);
            farthest = std::max(farthest, double(QVector2D(a - b).length()));
        }
    return farthest;
}

// Puts the item on its targets when its glide is never seen or it is within half a pixel of
// them; else returns how far (pixels) it stands from them.
static double settleItem(TCoverRenderItem &it, const coverflow::Pose &target, const QMatrix4x4 &mvp,
                         const QSize &viewport, double bound)
{
    if (it.atTarget())
        return 0;
    const coverflow::Pose at = coverflow::PoseOf(it, target);
    const int now = sideOf(at.x, at.r, mvp, viewport, bound);
    if (now != 0 && now == sideOf(target.x, target.r, mvp, viewport, bound)) {
        it.takeTarget(); // its glide is never seen
        return 0;
    }
    // One still beyond the visible range, on its way across, is measured by where it stands.
    const double d = now != 0 ? std::fabs(coverflow::ScreenPosition(at.x, at.r, mvp, viewport).x() -
                                          coverflow::ScreenPosition(target.x, target.r, mvp, viewport).x())
                              : coverflow::ScreenDistance(it, target, mvp, viewport);
    if (d >= coverflow::ArrivedPx)
        return d;
    it.takeTarget();
    return 0;
}

double coverflow::Settle(std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp,
                         const QSize &viewport)
{
    const double bound = FarBound(viewport);
    double farthest = 0;
    for (int i = 0; i < int(items.size()); ++i)
        farthest = std::max(farthest, settleItem(items[size_t(i)], TargetOf(i, current), mvp, viewport, bound));
    return farthest;
}

double coverflow::Settle(std::vector<TCoverRenderItem> &items, std::vector<int> &moving, int current,
                         const QMatrix4x4 &mvp, const QSize &viewport)
{
    const double bound = FarBound(viewport);
    double farthest = 0;
    std::erase_if(moving, [&](int i) {
        const double d = settleItem(items[size_t(i)], TargetOf(i, current), mvp, viewport, bound);
        farthest = std::max(farthest, d);
        return d == 0;
    });
    return farthest;
}

// The item belonged at `was` and now belongs at `now`: it stays where it stands (its offset
// rebased), unless it stands beyond the visible range. Then it jumps: onto its target when that
// lies beyond the visible range too (its glide would never be seen, or only as a flash across),
// else to the edge it stands beyond, to glide in from there. So a long jump eases only what can
// be seen, and costs what a step to the next item costs.
static void rebaseCoverItem(TCoverRenderItem &it, const coverflow::Pose &was, const coverflow::Pose &now,
                            double bound)
{
    coverflow::Pose at = coverflow::PoseOf(it, was);
    if (std::fabs(at.x) > bound && std::fabs(now.x) > bound) {
        it.takeTarget();
        return;
    }
    at.x = std::clamp(at.x, -bound, bound);
    coverflow::PlaceAt(it, at, now);
}

void coverflow::Retarget(std::vector<TCoverRenderItem> &items, int from, int to, const QSize &viewport)
{
    if (from == to)
        return;
    const double bound = FarBound(viewport);
    for (int i = 0; i < int(items.size()); ++i)
        rebaseCoverItem(items[size_t(i)], TargetOf(i, from), TargetOf(i, to), bound);
}

QSizeF coverflow::MiddleSize(float w, float h, const QMatrix4x4 &mvp, const QSize &viewport)
{
    const float depth = CornerDepth(1, 0, w, 1);
    const QVector3D topLeft = project({-w, FloorY + 2 * h, depth}, mvp, viewport);
    const QVector3D bottomRight = project({w, FloorY, depth}, mvp, viewport);
    return {std::fabs(bottomRight.x() - topLeft.x()), std::fabs(bottomRight.y() - topLeft.y())};
}

std::vector<int> coverflow::VisibleOrder(const std::vector<TCoverRenderItem> &items, int current,
                                         const QMatrix4x4 &mvp, const QSize &viewport)
{
    const double bound = FarBound(viewport);
    std::vector<int> before, after;
    const int count = int(items.size());
    current = count ? qBound(0, current, count - 1) : 0;
    for (int i = 0; i < count; ++i) {
        const TCoverRenderItem &it = items[size_t(i)];
        const double x = 2.0 * double(i - current) + it.dx;
        if (std::fabs(x) > bound)
            continue;
        if (!InVisibleRange(ScreenPosition(x, PoseOf(it, TargetOf(i, current)).r, mvp, viewport), viewport))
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

std::vector<coverflow::ScreenItem> coverflow::ScreenItems(const std::vector<TCoverRenderItem> &items, int current,
                                                          const std::vector<int> &order, const QMatrix4x4 &mvp,
                                                          const QSize &viewport)
{
    std::vector<ScreenItem> shown;
    for (int i : order) {
        const TCoverRenderItem &it = items[size_t(i)];
        if (!it.texture.loaded())
            continue;
        Quad mirror, picture;
        ItemQuads({it.texture->w, it.texture->h}, PoseOf(it, TargetOf(i, current)), mirror, picture);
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
    return PickIn(ScreenItems(items, current, VisibleOrder(items, current, mvp, viewport), mvp, viewport), mouse);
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
    std::vector<std::function<void(TRenderThread &)>> dropped;
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        dropped.swap(m_commands);
        m_wake.wakeOne();
    }
    // A cleared list's names may ride in them: let go beside the GUI thread.
    if (!dropped.empty())
        releaseInBackground([dropped = std::move(dropped)](const std::atomic<bool> &) mutable { dropped.clear(); });
}

int TRenderThread::PickAt(const QPoint &mouse) const
{
    QMutexLocker lock(&m_mutex);
    return coverflow::PickIn(m_onScreen, mouse);
}

bool TRenderThread::waitForWork(int waitMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_stop)
        return false;
    if (m_commands.empty() && waitMs != 0) {
        if (waitMs > 0) // the next frame of the pictures' glide
            m_wake.wait(&m_mutex, QDeadlineTimer(waitMs));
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
        TCoverTexture &t = fItem[size_t(u.index)].texture.get();
        const coverflow::PictureLayout layout =
            coverflow::LayoutFor(u.picture.width(), u.picture.height(), FImageSizeRef);
        if (!t.loaded())
            ++fPictureCount;
        t = TCoverTexture(); // what was drawn of the picture before goes with it
        t.picture = coverflow::PictureFor(u.picture, u.alpha);
        t.w = layout.w;
        t.h = layout.h;
        t.lasting = u.lasting;
        t.drawnIn = FramesDone; // as young as the pictures on screen
        fChanged = true;
        fLastAsked = -1;
    }
    fPendingUploads.clear();

    // Past the cap, the least recently drawn pictures go.
    while (fPictureCount > coverflow::MaxPictures) {
        int oldest = -1;
        for (int i = 0; i < int(fItem.size()); ++i)
            if (fItem[size_t(i)].texture.loaded() &&
                (oldest < 0 || fItem[size_t(i)].texture->drawnIn < fItem[size_t(oldest)].texture->drawnIn))
                oldest = i;
        fItem[size_t(oldest)].texture.reset();
        --fPictureCount;
        fChanged = true;
    }
    PictureCount = fPictureCount;
}

// Steps of 10 ms, each taking `stepShare` of the way left, until a glide whose farthest picture
// stood `farthest` pixels from its target at the last frame has taken `share` of that way.
static qint64 stepsUntil(double share, double stepShare)
{
    if (stepShare >= 1)
        return 1;
    return share >= 1 ? std::numeric_limits<qint64>::max()
                      : qint64(std::ceil(std::log(1.0 - share) / std::log(1.0 - stepShare)));
}

void TRenderThread::run()
{
    QElapsedTimer clock;
    clock.start();
    qint64 stepped = 0;    // the time up to which the glide has been stepped
    qint64 drawnAt = 0;    // when the last frame was drawn
    double farthest = 0;   // how far the farthest gliding picture stood from its target then
    double leftShare = 1;  // the share of that way still to go now
    int waitMs = -1;       // until the next step worth a frame; -1 at rest
    while (waitForWork(waitMs)) {
        const qint64 commands = CommandsDone;
        takeCommands();
        if (m_stop)
            break;
        const bool told = CommandsDone != commands;
        if (told) { // the items or their targets may have changed
            m_moving.clear();
            for (int i = 0; i < int(fItem.size()); ++i)
                if (!fItem[size_t(i)].atTarget())
                    m_moving.push_back(i);
        }
        servePictures();
        if (fCurrentItem != fSelectedItem && fCurrentItem >= 0 && fCurrentItem < int(fItem.size()) &&
            std::fabs(coverflow::PoseOf(fItem, fCurrentItem, fCurrentItem).x) < 0.1) {
            fSelectedItem = fCurrentItem;
            Q_EMIT itemArrived(fCurrentItem);
        }
        // Time spent at rest or paused is not stepped afterwards: a glide starts where it stood.
        if (waitMs < 0 || !fDoRender)
            stepped = clock.elapsed();
        const qint64 steps = (clock.elapsed() - stepped) / coverflow::StepMs;
        stepped += steps * coverflow::StepMs;
        if (!fDoRender) {
            waitMs = -1;
            Gliding = false;
            continue;
        }
        coverflow::Step(fItem, m_moving, steps, m_share);
        leftShare *= coverflow::Remaining(steps, m_share);
        const QSize size = fViewport.expandedTo(QSize(1, 1));
        const QMatrix4x4 mvp = coverflow::Projection(size) * coverflow::ModelView();
        const double still = coverflow::Settle(fItem, m_moving, fCurrentItem, mvp, size);
        // A new glide takes its pace from how far its farthest picture has to go; pictures that
        // come meanwhile join the glide under way.
        if (std::exchange(fRetargeted, false))
            m_share = coverflow::GlideShare(still);
        // A frame when something changed, when the pictures arrived, or once they moved a pixel.
        const bool arrived = still == 0 && farthest > 0;
        const bool draw = fChanged || arrived || farthest * (1 - leftShare) >= coverflow::FramePx;
        if (draw) {
            renderFrame();
            fChanged = false;
            drawnAt = clock.elapsed();
            farthest = still;
            leftShare = 1;
        }
        // What is on screen changes with a frame (or a command that answered a request).
        if (draw || told)
            askForPicture();
        Gliding = farthest > 0;
        if (farthest <= 0) {
            waitMs = -1;
            releaseSpareFrames(); // a glide takes new ones when it starts
            continue;
        }
        // The next frame: once the farthest picture has moved a pixel, or has arrived.
        const qint64 toMove = stepsUntil(coverflow::FramePx / farthest, m_share);
        const qint64 toArrive = stepsUntil(1 - coverflow::ArrivedPx / farthest, m_share);
        const qint64 due = drawnAt + std::min(toMove, toArrive) * coverflow::StepMs;
        waitMs = int(std::clamp<qint64>(due - clock.elapsed(), 1, 1000));
        waitMs = std::max(waitMs, int(drawnAt + coverflow::FrameMs - clock.elapsed()));
        waitMs = std::max(waitMs, 1);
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
        const coverflow::Pose place = coverflow::TargetOf(i, fCurrentItem);
        const QPointF target = coverflow::ScreenPosition(place.x, place.r, mvp, size);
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
// Draws `picture` (already darkened) onto the quadrilateral `quad` (corners of the picture's top
// left, top right, bottom right, bottom left).
void drawQuad(QPainter &frame, const QImage &picture, const QPolygonF &quad)
{
    QTransform toQuad;
    const qreal w = picture.width(), h = picture.height();
    if (!QTransform::quadToQuad(QPolygonF({{0, 0}, {w, 0}, {w, h}, {0, h}}), quad, toQuad))
        return;
    const QRect bounds =
        quad.boundingRect().toAlignedRect() & QRect(0, 0, frame.device()->width(), frame.device()->height());
    if (bounds.isEmpty())
        return;
    frame.setTransform(toQuad);
    frame.drawImage(0, 0, picture);
    frame.resetTransform();
}
} // namespace

namespace
{
// A frame's pixels in pages of their own: a frame let go gives them back to the system at once,
// where the heap of this thread would keep them for its next allocations.
QImage newFrame(const QSize &size)
{
    struct Pages {
        std::uintptr_t start;
        std::size_t bytes;
    };
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    constexpr std::size_t Page = 4096;
    const std::size_t bytes = (std::size_t(bytesPerLine) * std::size_t(size.height()) + Page - 1) & ~(Page - 1);
    const std::uintptr_t start = mapAlignedPages(bytes, Page);
    if (!start)
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    return QImage(
        reinterpret_cast<uchar *>(start), size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void *info) {
            const auto *pages = static_cast<Pages *>(info);
            unmapPages(pages->start, pages->bytes);
            delete pages;
        },
        new Pages{start, bytes});
}
} // namespace

void TRenderThread::releaseSpareFrames()
{
    const int last = (m_nextFrame + int(std::size(m_frames)) - 1) % int(std::size(m_frames));
    for (int i = 0; i < int(std::size(m_frames)); ++i)
        if (i != last)
            m_frames[i] = QImage();
}

QImage TRenderThread::frameBuffer(const QSize &size)
{
    // A frame the panel has let go is drawn again: a new one each time would be mapped and
    // unmapped (hundreds of kilobytes) at every frame of a glide.
    QImage frame;
    for (QImage &kept : m_frames)
        if (!kept.isNull() && kept.size() == size && kept.isDetached()) {
            frame = std::exchange(kept, QImage());
            break;
        }
    if (frame.isNull())
        frame = newFrame(size);
    return frame;
}

void TRenderThread::drawWhole(const std::function<void()> &draw)
{
    // Qt's raster engine splits every large fill over the threads of the global pool, unless it
    // runs on one of them: for a frame of the flow the wake-ups of all those threads cost several
    // times the drawing itself. The frame is drawn on one thread of that pool, whole; on this
    // thread when the pool has none free.
    QSemaphore done;
    if (QThreadPool::globalInstance()->tryStart([&draw, &done] {
            draw();
            done.release();
        }))
        done.acquire();
    else
        draw();
}

// The picture as drawn at `grey`: scaled once to its size in the middle of the viewport (the
// largest it is drawn: a frame then reads no more texels than it shows), then darkened as a
// textured quadrilateral of the fixed-function pipeline is drawn under a grey colour: the
// premultiplied colours darken, the alpha stays. Each darkening is kept until the grey changes.
const QImage &TRenderThread::shaded(TCoverTexture &t, int which, float grey, const QSize &viewport)
{
    if (!t.drawn)
        t.drawn = std::make_shared<TCoverDrawn>();
    TCoverDrawn &d = *t.drawn;
    if (d.scaledFor != viewport || d.scaled.isNull()) {
        const QMatrix4x4 mvp = coverflow::Projection(viewport) * coverflow::ModelView();
        const QSizeF middle = coverflow::MiddleSize(t.w, t.h, mvp, viewport);
        const QSize size(qBound(1, int(std::ceil(middle.width())), t.picture.width()),
                         qBound(1, int(std::ceil(middle.height())), t.picture.height()));
        d.scaled = size == t.picture.size() ? t.picture
                                            : t.picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        d.scaledFor = viewport;
        d.shade[0] = d.shade[1] = QImage();
        d.shadeLevel[0] = d.shadeLevel[1] = -1;
    }
    const int level = qBound(0, qRound((1.0f - grey) * 255), 255);
    if (level == 0)
        return d.scaled;
    if (level != d.shadeLevel[which]) {
        QImage &out = d.shade[which];
        if (out.size() != d.scaled.size() || out.format() != d.scaled.format())
            out = QImage(d.scaled.size(), d.scaled.format());
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, d.scaled);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(out.rect(), QColor(0, 0, 0, level));
        p.end();
        d.shadeLevel[which] = level;
    }
    return d.shade[which];
}

void TRenderThread::renderFrame()
{
    const QSize size = fViewport.expandedTo(QSize(1, 1));
    const QMatrix4x4 mvp = coverflow::Projection(size) * coverflow::ModelView();

    const std::vector<int> order = coverflow::VisibleOrder(fItem, fCurrentItem, mvp, size);
    std::vector<coverflow::ScreenItem> onScreen = coverflow::ScreenItems(fItem, fCurrentItem, order, mvp, size);
    // The background stays transparent: the panel shows the frame over its own colour.
    QImage frame = frameBuffer(size);
    drawWhole([&] {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // In drawing order: the current item, nearest, comes last.
        for (const coverflow::ScreenItem &s : onScreen) {
            TCoverTexture &t = fItem[size_t(s.index)].texture.get();
            t.drawnIn = FramesDone + 1; // out of sight, a picture ages with every frame drawn
            drawQuad(p, shaded(t, 0, s.mirrorGrey, size), s.mirror);
            drawQuad(p, shaded(t, 1, s.pictureGrey, size), s.picture);
        }
    });
    {
        QMutexLocker lock(&m_mutex);
        m_onScreen.swap(onScreen);
    }
    m_frames[m_nextFrame] = frame;
    m_nextFrame = (m_nextFrame + 1) % int(std::size(m_frames));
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
        // Asked after the window's paints and what they leave to do: a list just filled (a
        // folder, an archive entered) is on screen, and the window free, before its first
        // picture is read (a picture drawn down from a theme's large file takes a while).
        callAfterWindow([this, r, index] {
            if (fThread.get() != r)
                return; // a renderer gone: the next one asks anew
            Q_EMIT pictureWanted(index);
            // The request has been answered (or refused): the renderer may ask again.
            if (fThread.get() == r)
                r->Post([](TRenderThread &t) { t.fPendingPreview = false; });
        }, 2);
    });
    connect(r, &TRenderThread::itemArrived, this, &TFlyingCow::itemArrived);
    connect(r, &TRenderThread::frameReady, this, &TFlyingCow::frameReady);
    // The new renderer starts from the list as it stands: every item on its place, no picture.
    const int count = Count(), current = FCurrentItem;
    const QSize viewport = m_viewport;
    const QColor back = FBackColor;
    const int sizeRef = FImageSizeRef;
    r->Post([count, current, viewport, back, sizeRef](TRenderThread &t) {
        t.fItem.assign(size_t(count), TCoverRenderItem()); // every item on its place
        t.fCurrentItem = current;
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

namespace
{
// A call of the cover flow's, posted behind the window's own events.
class LateCall : public QEvent
{
public:
    LateCall(std::function<void()> call, int turns) : QEvent(kind()), call(std::move(call)), turns(turns) {}
    static QEvent::Type kind()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    std::function<void()> call;
    int turns;
};
} // namespace

void TFlyingCow::callAfterWindow(std::function<void()> call, int turns)
{
    // At low priority, posted again on its turn: the events posted meanwhile (the paint that the
    // window has due, what that paint posts in turn) are handled first.
    QCoreApplication::postEvent(this, new LateCall(std::move(call), turns), Qt::LowEventPriority);
}

bool TFlyingCow::event(QEvent *e)
{
    if (e->type() != LateCall::kind())
        return QObject::event(e);
    auto *late = static_cast<LateCall *>(e);
    if (--late->turns > 0)
        callAfterWindow(std::move(late->call), late->turns);
    else
        late->call();
    return true;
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
    // After a clear in this update, the keys that find the cleared items' pictures again.
    std::vector<TCoverStashKey> keys;
    if (m_stashed && !m_source) {
        keys.reserve(size_t(added));
        for (size_t i = fItem.size() - size_t(added); i < fItem.size(); ++i)
            keys.push_back({fItem[i].name, fItem[i].key()});
    }
    post([added, current, keys = std::move(keys)](TRenderThread &r) {
        const size_t first = r.fItem.size();
        coverflow::Retarget(r.fItem, r.fCurrentItem, current, r.fViewport);
        r.fItem.resize(first + size_t(added)); // on their places: no fly-in
        r.fCurrentItem = current;
        for (size_t k = 0; k < keys.size() && !r.fStash.isEmpty(); ++k) {
            const auto found = !keys[k].key.set ? r.fStash.end() : r.fStash.find(keys[k]);
            if (found == r.fStash.end())
                continue;
            r.fItem[first + k].texture = std::move(found.value());
            r.fStash.erase(found);
            ++r.fPictureCount;
        }
        r.fChanged = true;
        r.fRetargeted = true;
        r.fLastAsked = -1;
    });
}

TFlyingCow::Slot TFlyingCow::slotOf(TFlyingCowItem &&item)
{
    Slot slot{std::move(item.Name), item.Key.size, item.Key.time, item.Key.set, '0'};
    if (item.Kind.size() == 1 && item.Kind.at(0).unicode() < 128)
        slot.kind = char(item.Kind.at(0).unicode());
    return slot;
}

TFlyingCowItem TFlyingCow::Item(int index) const
{
    if (m_source) {
        if (index < 0 || index >= m_sourceCount)
            return {};
        TFlyingCowItem item = m_source(index);
        item.Kind = QString(QLatin1Char(m_sourceKinds.value(index, '0')));
        return item;
    }
    const Slot &slot = fItem.at(size_t(index));
    TFlyingCowItem item{slot.name, QString(QLatin1Char(slot.kind)), QString(), slot.key()};
    if (!m_tags.empty())
        item.Tag = m_tags[size_t(index)];
    return item;
}

void TFlyingCow::insertTag(size_t index, const QString &tag)
{
    if (m_tags.empty() && tag.isEmpty())
        return;
    if (m_tags.empty())
        m_tags.resize(fItem.size() - 1);
    m_tags.insert(m_tags.begin() + qsizetype(index), tag);
}

void TFlyingCow::SetSource(int count, TItemSource item)
{
    if (Count())
        Clear();
    if (count <= 0 || !item)
        return;
    m_source = std::move(item);
    m_sourceCount = count;
    FCurrentItem = 0;
    if (!fThread)
        return;
    m_appended += count;
    if (!fBeginUpdate)
        flushAppends();
}

void TFlyingCow::takeSourcedItems()
{
    if (!m_source)
        return;
    std::vector<Slot> items;
    std::vector<QString> tags;
    items.reserve(size_t(m_sourceCount));
    for (int i = 0; i < m_sourceCount; ++i) {
        TFlyingCowItem item = m_source(i);
        if (!item.Tag.isEmpty()) {
            tags.resize(size_t(m_sourceCount));
            tags[size_t(i)] = std::move(item.Tag);
        }
        items.push_back(slotOf(std::move(item)));
        items.back().kind = m_sourceKinds.value(i, '0');
    }
    fItem = std::move(items);
    m_tags = std::move(tags);
    m_source = nullptr;
    m_sourceCount = 0;
    m_sourceKinds.clear();
}

void TFlyingCow::Reserve(int count)
{
    fItem.reserve(size_t(qMax(0, count)));
}

void TFlyingCow::Add(TFlyingCowItem item)
{
    if (!fBeginUpdate) {
        Insert(Count(), std::move(item));
        return;
    }
    takeSourcedItems();
    // Within an update the items go over together: one command, whatever their number.
    const QString tag = std::move(item.Tag);
    fItem.push_back(slotOf(std::move(item)));
    insertTag(fItem.size() - 1, tag);
    if (FCurrentItem >= Count())
        FCurrentItem = 0;
    if (fThread)
        ++m_appended;
}

void TFlyingCow::Insert(int index, TFlyingCowItem item)
{
    flushAppends();
    takeSourcedItems();
    index = qBound(0, index, Count());
    const QString tag = std::move(item.Tag);
    fItem.insert(fItem.begin() + index, slotOf(std::move(item)));
    insertTag(size_t(index), tag);
    // The current item stays current: one inserted before it moves it a place on.
    if (Count() > 1 && index <= FCurrentItem)
        ++FCurrentItem;
    if (FCurrentItem >= Count())
        FCurrentItem = 0;
    const int current = FCurrentItem;
    post([index, current](TRenderThread &r) {
        const int at = qMin(index, int(r.fItem.size()));
        r.fItem.insert(r.fItem.begin() + at, TCoverRenderItem()); // on its place: no fly-in
        // The others stay where they stand, bound for their places after it.
        const double bound = coverflow::FarBound(r.fViewport);
        for (int i = 0; i < int(r.fItem.size()); ++i)
            if (i != at)
                rebaseCoverItem(r.fItem[size_t(i)], coverflow::TargetOf(i < at ? i : i - 1, r.fCurrentItem),
                                coverflow::TargetOf(i, current), bound);
        r.fCurrentItem = current;
        r.fChanged = true;
        r.fRetargeted = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    flushAppends();
    takeSourcedItems();
    fItem.erase(fItem.begin() + index);
    if (!m_tags.empty())
        m_tags.erase(m_tags.begin() + index);
    // The current item stays current: one deleted before it moves it a place back.
    if (index < FCurrentItem)
        --FCurrentItem;
    if (FCurrentItem >= Count())
        FCurrentItem = qMax(0, Count() - 1);
    const int current = FCurrentItem;
    post([index, current](TRenderThread &r) {
        if (index >= int(r.fItem.size()))
            return;
        if (r.fItem[size_t(index)].texture.loaded())
            --r.fPictureCount;
        r.fItem.erase(r.fItem.begin() + index);
        // The others stay where they stand, bound for their places without it.
        const double bound = coverflow::FarBound(r.fViewport);
        for (int i = 0; i < int(r.fItem.size()); ++i)
            rebaseCoverItem(r.fItem[size_t(i)], coverflow::TargetOf(i < index ? i : i + 1, r.fCurrentItem),
                            coverflow::TargetOf(i, current), bound);
        r.fCurrentItem = current;
        r.fSelectedItem = -1;
        r.fChanged = true;
        r.fRetargeted = true;
        r.fLastAsked = -1;
    });
}

void TFlyingCow::Clear()
{
    std::vector<Slot> items = std::exchange(fItem, {});
    m_source = nullptr;
    m_sourceCount = 0;
    m_sourceKinds.clear();
    m_tags.clear();
    FCurrentItem = 0;
    m_appended = 0;
    if (fThread) {
        // Within an update the list is being filled again: the renderer keeps the pictures of
        // the items by their keys, for the same items to come back (the names go with it, on
        // the renderer's thread).
        const bool keep = fBeginUpdate;
        m_stashed = m_stashed || keep;
        post([items = std::make_shared<std::vector<Slot>>(std::move(items)), keep](TRenderThread &r) {
            if (keep)
                for (size_t i = 0; i < r.fItem.size() && i < items->size(); ++i)
                    if (r.fItem[i].texture.loaded() && r.fItem[i].texture->lasting && (*items)[i].set)
                        r.fStash.insert({(*items)[i].name, (*items)[i].key()}, r.fItem[i].texture.take());
            r.fItem.clear();
            r.fPictureCount = 0;
            r.fCurrentItem = 0;
            r.fSelectedItem = -1;
            r.fPendingUploads.clear();
            r.fChanged = true;
            r.fLastAsked = -1;
        });
        return;
    }
    // A long list's names are let go beside the GUI thread (a string each, often the last
    // reference to it): one million take longer than the end of the window may.
    if (items.size() >= 2000)
        releaseInBackground([items = std::move(items)](const std::atomic<bool> &abandoned) mutable {
            while (!items.empty() && !abandoned)
                items.resize(items.size() - qMin<size_t>(items.size(), 4096));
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
    const bool stashed = std::exchange(m_stashed, false);
    post([stashed](TRenderThread &r) {
        if (stashed)
            r.fStash.clear(); // the items that did not come back
        r.fDoRender = true;
        r.fChanged = true;
    });
}

void TFlyingCow::SetPreview(int index, const QImage &picture, bool alpha, bool lasting)
{
    if (index < 0 || index >= Count() || picture.isNull())
        return;
    if (m_source)
        m_sourceKinds.insert(index, alpha ? '2' : '1');
    else
        fItem[size_t(index)].kind = alpha ? '2' : '1';
    if (!fThread)
        return; // a new renderer asks for it again
    flushAppends();
    post([index, picture, alpha, lasting](TRenderThread &r) {
        r.fPendingUploads.push_back({index, picture, alpha, lasting});
    });
}

void TFlyingCow::SetCurrentItem(int value)
{
    if (value < 0 || value >= Count() || value == FCurrentItem)
        return;
    FCurrentItem = value;
    flushAppends();
    post([value](TRenderThread &r) {
        coverflow::Retarget(r.fItem, r.fCurrentItem, value, r.fViewport);
        r.fCurrentItem = value;
        r.fChanged = true;
        r.fRetargeted = true;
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
