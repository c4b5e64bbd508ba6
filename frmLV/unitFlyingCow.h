// The cover flow's item list and its renderer. The renderer is a thread of its own with an
// OpenGL context: it draws the pictures in 3D into a framebuffer object and hands each finished
// frame (a QImage) to the GUI thread. It draws only when something changed (items, the current
// item, a picture, the size) or while pictures are still gliding to their places, and otherwise
// sleeps until the GUI thread posts a command. The GUI thread never waits for it: items, the
// current item and pictures go over as commands; the renderer asks for missing pictures and
// reports arrivals by queued signals. The renderer and its context exist only while the flow is
// on screen (`Start`, `Release`); the item list lives on without them.
#pragma once

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QMutex>
#include <QObject>
#include <QPolygonF>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace qb
{

struct TFlyingCowItem {
    QString Name;
    QString Kind = QStringLiteral("0"); // "0" no picture yet, "1" 24-bit picture, "2" 32-bit with alpha
    QString Tag;
};

struct TCoverTexture {
    quint32 handle = 0; // OpenGL texture name, 0 none
    float w = 0, h = 0; // half-width and half-height in scene units
    float su = 0, sv = 0, tu = 0, tv = 0;
    int age = 0; // render passes since last drawn
};

struct TCoverRenderItem {
    float x = 0, r = 0, z = 0;    // current position, turn about the vertical axis, forward offset
    float nx = 0, nr = 0, nz = 0; // targets
    TCoverTexture texture;
};

// The geometry of the flow, free of OpenGL so that it can be checked on its own.
namespace coverflow
{
constexpr float SideAngle = 1.134464f; // 65 degrees
constexpr int StepMs = 10;
constexpr float StepShare = 0.005f; // of the way to the targets, per step
constexpr int MaxTextures = 250;
constexpr float FloorY = -0.75f;

// Targets of every item for the current item c.
void SetTargets(std::vector<TCoverRenderItem> &items, int current);
// `steps` animation steps of 10 ms each.
void Step(std::vector<TCoverRenderItem> &items, qint64 steps);
// Every item on its targets to well under a pixel (the last ones are put there).
bool Settle(std::vector<TCoverRenderItem> &items);
// Items in drawing order: 0 .. c-1, then the last down to c+1, then c.
std::vector<int> DrawOrder(int count, int current);

struct TextureLayout {
    int L = 1, M = 1; // texels, powers of two
    float w = 0, h = 0, su = 0, sv = 0, tu = 0, tv = 0;
};
TextureLayout LayoutFor(int width, int height, int imageSizeRef);
// The texture's RGBA texels, L x M, opaque white, the picture in its last rows upside down (so
// that it runs from v = sv at its bottom to v = tv at its top); with `alpha` the alpha is kept.
QByteArray TexelsFor(const QImage &picture, const TextureLayout &layout, bool alpha);

// The corner depth of side s (-1 left, +1 right).
float CornerDepth(float s, float r, float w, float z);
struct Quad {
    float x[4], y[4], z[4], u[4], v[4];
    float grey = 1;
};
// The mirror image and the picture of an item.
void ItemQuads(const TCoverRenderItem &item, Quad &mirror, Quad &picture);
QMatrix4x4 Projection(const QSize &viewport);
QMatrix4x4 ModelView();
// Where the item stands on screen (window coordinates, y down): the middle for |x| <= 2.
QPointF ScreenPosition(float x, float r, const QMatrix4x4 &mvp, const QSize &viewport);
bool InVisibleRange(const QPointF &pos, const QSize &viewport);
// A drawn item as it stands on screen: its picture and mirror image in window coordinates.
struct ScreenItem {
    int index = -1;
    QPolygonF mirror, picture;
    float depth = 2; // the nearest corner's depth, 0 near .. 1 far
};
// The items that can be drawn now (within the visible range), in drawing order.
std::vector<int> VisibleOrder(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp,
                              const QSize &viewport);
std::vector<ScreenItem> ScreenItems(const std::vector<TCoverRenderItem> &items, const std::vector<int> &order,
                                    const QMatrix4x4 &mvp, const QSize &viewport);
// The item under `mouse` among those on screen, nearest first; -1 none.
int PickIn(const std::vector<ScreenItem> &onScreen, const QPoint &mouse);
// The textured item under `mouse` (window coordinates), nearest first; -1 none.
int Pick(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp, const QSize &viewport,
         const QPoint &mouse);
} // namespace coverflow

class TRenderThread : public QThread
{
    Q_OBJECT
public:
    // The surface must be made on the GUI thread and outlive the thread.
    explicit TRenderThread(QOffscreenSurface *surface, QObject *parent = nullptr);
    ~TRenderThread() override;

    // Commands: taken by the renderer in order; it wakes for each.
    void Post(std::function<void(TRenderThread &)> command);
    // Ends the renderer after the command or frame under way; commands still queued are dropped.
    void Stop();

    // The item under `mouse` in the frame last handed over (any thread); -1 none.
    int PickAt(const QPoint &mouse) const;

    // ---- Renderer state (renderer thread only, or through Post) ----
    std::vector<TCoverRenderItem> fItem;
    int fCurrentItem = 0;
    int fSelectedItem = -1;
    bool fDoRender = true;
    bool fPendingPreview = false;
    int fLastAsked = -1; // the item last asked for, until something changes
    bool fChanged = true; // something to draw
    QSize fViewport = QSize(1, 1);
    int FImageSizeRef = 100;
    QColor FBackColor = Qt::black;
    std::vector<quint32> fDeleteTextures;
    struct Upload {
        int index;
        QImage picture;
        bool alpha;
    };
    std::vector<Upload> fPendingUploads;

    // Read from any thread.
    std::atomic<int> TextureCount{0};
    std::atomic<bool> ContextFailed{false};
    std::atomic<qint64> FramesDone{0}; // frames drawn
    std::atomic<qint64> CommandsDone{0};

Q_SIGNALS:
    // The item nearest to the middle still lacks a picture (at most one request outstanding).
    void pictureWanted(int index);
    // The current item has arrived in the middle.
    void itemArrived(int index);
    void frameReady(const QImage &frame);
    void contextFailed();

protected:
    void run() override;

private:
    bool waitForWork(bool animating);
    void takeCommands();
    void serveTextures();
    void renderFrame();
    void askForPicture();
    void releaseTextures();

    QOffscreenSurface *m_surface;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    std::vector<std::function<void(TRenderThread &)>> m_commands;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::vector<coverflow::ScreenItem> m_onScreen; // under m_mutex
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

    int Count() const { return int(fItem.size()); }
    const TFlyingCowItem &Item(int index) const { return fItem.at(size_t(index)); }
    void Add(const TFlyingCowItem &item);
    void Insert(int index, const TFlyingCowItem &item);
    void Delete(int index);
    void Clear();
    // Items added between these two reach the renderer at once, at `EndUpdate`.
    void BeginUpdate();
    void EndUpdate();
    // Hands a picture over (a copy); the caller's image may go at once.
    void SetPreview(int index, const QImage &picture, bool alpha);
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

    // Makes the OpenGL context and the renderer (the flow came on screen); nothing when running.
    void Start();
    // Ends the renderer and frees its context and pictures (the flow left the screen).
    void Release();
    bool Running() const { return bool(fThread); }
    // False once no OpenGL context could be made: the flow stays empty on screen.
    bool Available() const { return !m_contextFailed; }
    TRenderThread *Renderer() const { return fThread.get(); }

Q_SIGNALS:
    void pictureWanted(int index);
    void itemArrived(int index);
    void frameReady(const QImage &frame);
    void contextFailed();

private:
    void post(std::function<void(TRenderThread &)> command);
    void flushAppends();

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<TRenderThread> fThread;
    std::vector<TFlyingCowItem> fItem;
    bool fBeginUpdate = false;
    int m_appended = 0; // items added in this update, not yet handed to the renderer
    int FCurrentItem = 0;
    int FImageSizeRef = 100;
    QColor FBackColor = Qt::black;
    QSize m_viewport = QSize(1, 1);
    QPoint m_mousePos;
    bool m_contextFailed = false;
};

} // namespace qb
