// SPDX-License-Identifier: GPL-3.0-or-later
// The cover flow's item list and its renderer. The renderer is a thread of its own: it draws the
// pictures in perspective into an image with QPainter (each picture a quadrilateral projected from
// the 3D scene, so no OpenGL context and no GPU driver is ever loaded) and hands each finished
// frame to the GUI thread. It draws only when something changed (items, the current
// item, a picture, the size) or while pictures are still gliding to their places, and otherwise
// sleeps until the GUI thread posts a command. The GUI thread never waits for it: items, the
// current item and pictures go over as commands; the renderer asks for missing pictures and
// reports arrivals by queued signals. The renderer and its pictures exist only while the flow is
// on screen (`Start`, `Release`); the item list lives on without it.
#pragma once

#include "common/LazyPart.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMatrix4x4>
#include <QMutex>
#include <QObject>
#include <QPolygonF>
#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qb
{

// What makes an item the same one after the list is filled again, beside its name: its file's
// size and time. An item without a key never keeps its picture across a refill.
struct TCoverKey {
    qint64 size = 0;
    quint64 time = 0;
    bool set = false;
    bool operator==(const TCoverKey &) const = default;
};

struct TFlyingCowItem {
    QString Name;
    QString Kind = QStringLiteral("0"); // "0" no picture yet, "1" 24-bit picture, "2" 32-bit with alpha
    QString Tag{};
    TCoverKey Key{};
};

// A picture kept across a refill is found again by the item's name and key.
struct TCoverStashKey {
    QString name;
    TCoverKey key;
    bool operator==(const TCoverStashKey &) const = default;
};
inline size_t qHash(const TCoverStashKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.name, k.key.size, k.key.time);
}

// An item's picture as drawn: scaled once to its size on screen, then darkened as the item's
// place asks. Made when the picture is first drawn (a long list's items mostly never are).
struct TCoverDrawn {
    QImage scaled;   // the picture at the size it has in the middle of `scaledFor`
    QSize scaledFor; // the viewport
    QImage shade[2]; // `scaled` darkened for the mirror image [0] and the picture [1]
    int shadeLevel[2] = {-1, -1};
};

// An item's picture as the renderer keeps it.
struct TCoverTexture {
    QImage picture;     // premultiplied ARGB, or RGB32 without alpha; null: none yet
    float w = 0, h = 0; // half-width and half-height in scene units
    bool lasting = true; // not a stand-in until the item's own picture comes
    qint64 drawnIn = 0; // the frame that last drew it (its age: the frames drawn since)
    std::shared_ptr<TCoverDrawn> drawn;
    bool loaded() const { return !picture.isNull(); }
};

// An item's picture as the renderer keeps it beside the item's place: a value (copying the item
// copies it), held apart, made when a picture first comes. A folder of a million files has a
// million places and at most a few hundred pictures.
class TCoverTextureSlot : public TLazyPart<TCoverTexture>
{
public:
    TCoverTextureSlot &operator=(TCoverTexture &&texture)
    {
        set(std::move(texture));
        return *this;
    }

    bool loaded() const { return has() && get().loaded(); }
    TCoverTexture *operator->() { return &get(); }
    const TCoverTexture *operator->() const { return &get(); }
};

// An item keeps no place of its own: where it belongs (its target) follows from its index and the
// current item's. It keeps how far it stands from there, which a glide takes down to exactly 0. The
// offset along the row is a double: an item crossing the screen in a long jump stands as far from
// its target as the jump is long (two million units among a million items), and in float it would
// be drawn a few pixels off. Turn and forward offset stay within a few units: float is precise.
// A folder of a million files has a million of these.
struct TCoverRenderItem {
    double dx = 0;       // along the row
    float dr = 0, dz = 0; // turn about the vertical axis, forward offset
    TCoverTextureSlot texture;
    bool atTarget() const { return dx == 0 && dr == 0 && dz == 0; }
    void takeTarget()
    {
        dx = 0;
        dr = dz = 0;
    }
};
static_assert(sizeof(TCoverRenderItem) <= 24, "one per listed item: a million-file folder has a million");

// The geometry of the flow, free of drawing so that it can be checked on its own.
namespace coverflow
{
constexpr double SideAngle = 1.134464; // 65 degrees
constexpr int StepMs = 10;
// A glide eases out: each step of 10 ms takes every moving picture the same share of the way it
// has left. The share is the one that brings the farthest picture in sight to its place (within
// `ArrivedPx`) in GlideMs, however far it starts: a long glide is as short as a glide to the
// next picture, and both end within a few hundred milliseconds.
constexpr int GlideMs = 400;
constexpr int MaxPictures = 250;    // pictures kept by the renderer
constexpr float FloorY = -0.75f;
// An item this near its target on screen has arrived (it is put there).
constexpr double ArrivedPx = 0.5;
// During a glide a frame is drawn once a picture has moved this far on screen since the last
// one (at most one per FrameMs): the end of a glide, slow by its easing, costs a frame a pixel
// instead of sixty frames a second of sub-pixel moves.
constexpr double FramePx = 1.0;
constexpr int FrameMs = 16;

// Where an item stands: its place along the row, its turn about the vertical axis, its forward
// offset.
struct Pose {
    double x = 0, r = 0, z = 0;
};
// Where item i belongs while item c is current (its target).
Pose TargetOf(int index, int current);
// Where the item stands, `target` being where it belongs.
Pose PoseOf(const TCoverRenderItem &item, const Pose &target);
// Where item i stands while item c is current.
Pose PoseOf(const std::vector<TCoverRenderItem> &items, int index, int current);
// Puts the item at `pose`, `target` being where it belongs.
void PlaceAt(TCoverRenderItem &item, const Pose &pose, const Pose &target);
// Nothing farther from the middle than this along the row can be seen in `viewport`.
double FarBound(const QSize &viewport);
// The current item changes from `from` to `to`: every item in sight stays where it stands and
// glides to its new target from there; one beyond the visible range jumps to its edge and glides
// in from there, save those whose glide is never seen (standing, and bound, beyond the same side
// of the visible range), which are put on their targets.
void Retarget(std::vector<TCoverRenderItem> &items, int from, int to, const QSize &viewport);
// The share of the way a step takes in a glide whose farthest picture stands `farthestPx` pixels
// from its place as the glide begins.
double GlideShare(double farthestPx);
// The share of the way still to go after `steps` animation steps of 10 ms each taking `share`.
double Remaining(qint64 steps, double share);
// `steps` animation steps of 10 ms each, each taking `share` of the way left.
void Step(std::vector<TCoverRenderItem> &items, qint64 steps, double share);
// The same for the items listed in `moving` only (the others are on their targets).
void Step(std::vector<TCoverRenderItem> &items, const std::vector<int> &moving, qint64 steps, double share);
// Items in drawing order: 0 .. c-1, then the last down to c+1, then c.
std::vector<int> DrawOrder(int count, int current);

// A picture's size in scene units (half-width and half-height).
struct PictureLayout {
    float w = 0, h = 0;
};
PictureLayout LayoutFor(int width, int height, int imageSizeRef);
// The picture as the renderer draws it: with `alpha` premultiplied ARGB, else opaque RGB32 (its
// alpha dropped). A picture already in that form is shared, not copied.
QImage PictureFor(const QImage &picture, bool alpha);

// The corner depth of side s (-1 left, +1 right).
float CornerDepth(float s, float r, float w, float z);
// Corners in the order of the picture's own: top left, top right, bottom right, bottom left.
struct Quad {
    float x[4], y[4], z[4];
    float grey = 1; // brightness, 0 black .. 1 as the picture is
};
// The mirror image and the picture of an item standing at `pose` (the mirror shows the picture's
// top at its bottom).
void ItemQuads(const PictureLayout &size, const Pose &pose, Quad &mirror, Quad &picture);
QMatrix4x4 Projection(const QSize &viewport);
QMatrix4x4 ModelView();
// Where the item stands on screen (window coordinates, y down): the middle for |x| <= 2.
QPointF ScreenPosition(double x, double r, const QMatrix4x4 &mvp, const QSize &viewport);
bool InVisibleRange(const QPointF &pos, const QSize &viewport);
// How far (pixels) the item's picture stands on screen from where its targets put it: the
// farthest of its corners and its mirror's (a picture not there yet counts one unit high).
double ScreenDistance(const TCoverRenderItem &item, const Pose &target, const QMatrix4x4 &mvp,
                      const QSize &viewport);
// Puts on their targets the items whose glide is never seen (where they stand and where they go
// lie beyond the same side of the visible range) and those within half a pixel of them on screen;
// returns how far (pixels) the farthest item still gliding stands from its target, 0 when every
// item is on its targets.
double Settle(std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp, const QSize &viewport);
// The same for the items listed in `moving`, which keeps those still on their way.
double Settle(std::vector<TCoverRenderItem> &items, std::vector<int> &moving, int current, const QMatrix4x4 &mvp,
              const QSize &viewport);
// The size (pixels) a picture of `w` x `h` scene units (half sizes) has in the middle of the
// viewport, facing the viewer: the largest it is ever drawn.
QSizeF MiddleSize(float w, float h, const QMatrix4x4 &mvp, const QSize &viewport);
// A drawn item as it stands on screen: its picture and mirror image in window coordinates, corners
// in the order of `Quad`.
struct ScreenItem {
    int index = -1;
    QPolygonF mirror, picture;
    float mirrorGrey = 1, pictureGrey = 1;
    float depth = 2; // the nearest corner's depth, 0 near .. 1 far
};
// The items that can be drawn now (within the visible range), in drawing order.
std::vector<int> VisibleOrder(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp,
                              const QSize &viewport);
std::vector<ScreenItem> ScreenItems(const std::vector<TCoverRenderItem> &items, int current,
                                    const std::vector<int> &order, const QMatrix4x4 &mvp, const QSize &viewport);
// The item under `mouse` among those on screen, nearest first; -1 none.
int PickIn(const std::vector<ScreenItem> &onScreen, const QPoint &mouse);
// The item with a picture under `mouse` (window coordinates), nearest first; -1 none.
int Pick(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp, const QSize &viewport,
         const QPoint &mouse);
} // namespace coverflow

class TRenderThread : public QThread
{
    Q_OBJECT
public:
    explicit TRenderThread(QObject *parent = nullptr);
    ~TRenderThread() override;

    // Commands: taken by the renderer in order; it wakes for each.
    void Post(std::function<void(TRenderThread &)> command);
    // Ends the renderer after the command or frame under way; commands still queued are dropped.
    void Stop();

    // The item under `mouse` in the frame last handed over (any thread); -1 none.
    int PickAt(const QPoint &mouse) const;

    // ---- Renderer state (renderer thread only, or through Post) ----
    // Each item stands where its offset from its place with `fCurrentItem` current puts it: the
    // current item changes through `coverflow::Retarget`, which keeps them standing there.
    std::vector<TCoverRenderItem> fItem;
    int fCurrentItem = 0;
    int fSelectedItem = -1;
    bool fDoRender = true;
    bool fPendingPreview = false;
    int fLastAsked = -1; // the item last asked for, until something changes
    bool fRetargeted = false; // the items were sent towards new places: a new glide begins
    bool fChanged = true; // something to draw
    QSize fViewport = QSize(1, 1);
    int FImageSizeRef = 100;
    QColor FBackColor = Qt::black;
    int fPictureCount = 0; // items holding a picture
    struct Upload {
        int index;
        QImage picture;
        bool alpha;
        bool lasting;
    };
    std::vector<Upload> fPendingUploads;
    // Pictures of the items of a list being filled again, by their name and key, until its update ends.
    QHash<TCoverStashKey, TCoverTexture> fStash;

    // Read from any thread.
    std::atomic<int> PictureCount{0};
    std::atomic<qint64> FramesDone{0}; // frames drawn
    std::atomic<bool> Gliding{false}; // pictures still on their way
    std::atomic<qint64> CommandsDone{0};

Q_SIGNALS:
    // The item nearest to the middle still lacks a picture (at most one request outstanding).
    void pictureWanted(int index);
    // The current item has arrived in the middle.
    void itemArrived(int index);
    // A frame drawn: the pictures on a transparent background, the size of the viewport.
    void frameReady(const QImage &frame);

protected:
    void run() override;

private:
    // Waits for a command, or at most `waitMs` (< 0: without end).
    bool waitForWork(int waitMs);
    void takeCommands();
    void servePictures();
    void renderFrame();
    void askForPicture();
    const QImage &shaded(TCoverTexture &t, int which, float grey, const QSize &viewport);
    // An image of `size` to draw the next frame into.
    QImage frameBuffer(const QSize &size);
    // At rest: the frames kept for a glide's next frames go, but the one on screen.
    void releaseSpareFrames();
    // Runs `draw` (a frame's drawing) on a thread of Qt's global pool and waits for it.
    static void drawWhole(const std::function<void()> &draw);

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    std::vector<std::function<void(TRenderThread &)>> m_commands;
    std::atomic<bool> m_stop{false};
    std::vector<coverflow::ScreenItem> m_onScreen; // under m_mutex
    QImage m_frames[3]; // the last frames handed over, drawn again once let go
    std::vector<int> m_moving; // the items not on their targets (a long list glides a few)
    double m_share = 1;        // of the way left, per step of the glide under way
    int m_nextFrame = 0;
};

// The item list of the flow and its interface to the renderer, which runs only between `Start`
// and `Release`: the list, the current item and the settings are kept here and handed to each
// new renderer; its pictures are asked for again.
class TFlyingCow : public QObject
{
    Q_OBJECT
public:
    explicit TFlyingCow(QObject *parent = nullptr);
    ~TFlyingCow() override;

    int Count() const { return m_source ? m_sourceCount : int(fItem.size()); }
    TFlyingCowItem Item(int index) const;
    // The list becomes `count` items read through `item` when one is wanted (the caption's): a
    // folder of a million items is taken at once, without a copy of each. Its pictures are not
    // kept across a refill (their items are asked for again). The items are copied out of it
    // before an insert or a delete.
    using TItemSource = std::function<TFlyingCowItem(int index)>;
    void SetSource(int count, TItemSource item);
    // Room for `count` items in all, for a list about to be filled.
    void Reserve(int count);
    // The item's texts are taken over (a list of a million items copies no name twice).
    void Add(TFlyingCowItem item);
    void Insert(int index, TFlyingCowItem item);
    void Delete(int index);
    void Clear();
    // Items added between these two reach the renderer at once, at `EndUpdate`.
    void BeginUpdate();
    void EndUpdate();
    // Hands a picture over; the caller's image may go or change at once (images are copied on write).
    // A picture not `lasting` stands in until the item's own comes: a list filled again does not
    // keep it.
    void SetPreview(int index, const QImage &picture, bool alpha, bool lasting = true);
    int CurrentItem() const { return FCurrentItem; }
    void SetCurrentItem(int value);
    void SetMousePos(const QPoint &value);
    // The item under the mouse in the frame on screen; -1 none.
    int ItemUnderMouse() const;
    int ItemAt(const QPoint &pos) const;
    void SetBackColor(const QColor &value);
    QColor BackColor() const { return FBackColor; }
    int ImageSizeRef() const { return FImageSizeRef; }
    void SetViewport(const QSize &size);

    // Starts the renderer (the flow came on screen); nothing when running.
    void Start();
    // Ends the renderer and frees its pictures (the flow left the screen).
    void Release();
    bool Running() const { return bool(fThread); }
    TRenderThread *Renderer() const { return fThread.get(); }

Q_SIGNALS:
    void pictureWanted(int index);
    void itemArrived(int index);
    void frameReady(const QImage &frame);

protected:
    bool event(QEvent *e) override;

private:
    void post(std::function<void(TRenderThread &)> command);
    void flushAppends();
    // Runs `call` here once what the window has to do is done: see Start.
    void callAfterWindow(std::function<void()> call, int turns);

    std::unique_ptr<TRenderThread> fThread;
    // An item as the list keeps it: a folder of a million files lists a million of them. The
    // name shares the record's text; the kind is its digit; tags (which the views leave empty)
    // are kept beside, only once one is given.
    struct Slot {
        QString name;
        qint64 size = 0;   // TCoverKey's fields, laid out flat: its bool shares the tail with the kind
        quint64 time = 0;
        bool set = false;
        char kind = '0';
        TCoverKey key() const { return {size, time, set}; }
    };
    static_assert(sizeof(Slot) <= 48, "one per listed item: a million-file folder has a million");
    static Slot slotOf(TFlyingCowItem &&item);
    void insertTag(size_t index, const QString &tag);
    // A list read through its source becomes a list of its own.
    void takeSourcedItems();

    std::vector<Slot> fItem;
    std::vector<QString> m_tags; // empty, or one per item
    TItemSource m_source;        // set: the items are read through it, fItem is empty
    int m_sourceCount = 0;
    QHash<int, char> m_sourceKinds; // the kinds of the sourced items given a picture
    bool fBeginUpdate = false;
    int m_appended = 0;    // items added in this update, not yet handed to the renderer
    bool m_stashed = false; // the list was cleared in this update: its pictures wait for its items
    int FCurrentItem = 0;
    int FImageSizeRef = 100;
    QColor FBackColor = Qt::black;
    QSize m_viewport = QSize(1, 1);
    QPoint m_mousePos;
};

} // namespace qb
