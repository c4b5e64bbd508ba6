// The cover flow's item list and its renderer. The renderer is a thread of its own with an
// OpenGL context: it draws the pictures in 3D into a framebuffer object and hands each finished
// frame (a QImage) to the GUI thread. The GUI thread never waits for it: items, the current
// item, the mouse and pictures go over as commands that the renderer takes at the start of
// each turn; it asks for missing pictures and reports arrivals by queued signals.
#pragma once

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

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
// The textured item under `mouse` (window coordinates), nearest first; -1 none.
int Pick(const std::vector<TCoverRenderItem> &items, int current, const QMatrix4x4 &mvp, const QSize &viewport,
         const QPoint &mouse);
} // namespace coverflow

class TRenderThread : public QThread
{
    Q_OBJECT
public:
    // The surface must be made on the GUI thread; `share` may be null.
    TRenderThread(QOffscreenSurface *surface, QOpenGLContext *share, QObject *parent = nullptr);
    ~TRenderThread() override;

    // Commands: taken by the renderer at the start of its next turn.
    void Post(std::function<void(TRenderThread &)> command);
    void Stop();

    // ---- Renderer state (renderer thread only, or through Post) ----
    std::vector<TCoverRenderItem> fItem;
    int fCurrentItem = 0;
    int fSelectedItem = -1;
    bool fDoRender = true;
    bool fPendingPreview = false;
    QPoint fMousePos;
    QSize fViewport = QSize(1, 1);
    int FImageSizeRef = 100;
    QColor FBackColor = Qt::black;
    std::vector<int> fDeleteTextures;                    // handles to delete
    std::vector<std::pair<int, QImage>> fPendingUploads; // item index, picture
    std::vector<bool> fUploadAlpha;

    // Read from any thread.
    std::atomic<int> ItemUnderMouse{-1};
    std::atomic<int> TextureCount{0};
    std::atomic<bool> ContextFailed{false};
    std::atomic<qint64> FramesDone{0};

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
    void takeCommands();
    void serveTextures();
    void renderFrame();

    QOffscreenSurface *m_surface;
    QOpenGLContext *m_share;
    QMutex m_mutex;
    std::vector<std::function<void(TRenderThread &)>> m_commands;
    std::atomic<bool> m_stop{false};
    qint64 m_timer = 0;
};

// The item list of the flow and its interface to the renderer.
class TFlyingCow : public QObject
{
    Q_OBJECT
public:
    // `share`: the context whose textures the renderer may share (may be null).
    explicit TFlyingCow(QOpenGLContext *share = nullptr, QObject *parent = nullptr);
    ~TFlyingCow() override;

    int Count() const { return int(fItem.size()); }
    const TFlyingCowItem &Item(int index) const { return *fItem.at(size_t(index)); }
    void Add(const TFlyingCowItem &item);
    void Insert(int index, const TFlyingCowItem &item);
    void Delete(int index);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    // Hands a picture over (a copy); the caller's image may go at once.
    void SetPreview(int index, const QImage &picture, bool alpha);
    int CurrentItem() const { return FCurrentItem; }
    void SetCurrentItem(int value);
    void SetMousePos(const QPoint &value);
    int ItemUnderMouse() const;
    void SetBackColor(const QColor &value);
    QColor BackColor() const { return FBackColor; }
    int ImageSizeRef() const { return FImageSizeRef; }
    void SetViewport(const QSize &size);
    // False when no OpenGL context could be made: the flow stays empty on screen.
    bool Available() const;
    TRenderThread *Renderer() const { return fThread.get(); }

Q_SIGNALS:
    void pictureWanted(int index);
    void itemArrived(int index);
    void frameReady(const QImage &frame);

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<TRenderThread> fThread;
    std::vector<std::unique_ptr<TFlyingCowItem>> fItem;
    bool fBeginUpdate = false;
    int FCurrentItem = 0;
    int FImageSizeRef = 100;
    QColor FBackColor = Qt::black;
};

} // namespace qb
