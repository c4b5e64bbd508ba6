// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerShellHook.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <algorithm>

namespace qb {

namespace {

// Puts a media player object on the session bus and answers its D-Bus calls from the callbacks of
// TViewerShellHook. setActive(true) creates a plain QObject, hangs the two adaptors on it, exports
// it at this path and then claims the service name; setActive(false) withdraws both and deletes
// the object. Properties are read from the callbacks at the moment of the call and seeks run at
// once, while transport commands go through run() and wait for the event loop. Status, position
// and length have defaults for a callback that is not set.
const char *const ObjectPath = "/org/mpris/MediaPlayer2";

// CanQuit and CanRaise answer false, so Raise() and Quit() do nothing and exist because the
// interface requires them.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(QObject *root)
        : QDBusAbstractAdaptor(root)
    {
    }
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Quillbarrow"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public Q_SLOTS:
    void Raise() {}
    void Quit() {}
};

// The adaptor exports its properties, public slots and signals, so a public slot added here
// becomes callable by other programs. MinimumRate and MaximumRate share rate(), which fixes the
// speed at 1.0.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(qlonglong Position READ position)
public:
    MprisPlayerAdaptor(QObject *root, TViewerShellHook *hook)
        : QDBusAbstractAdaptor(root), m_hook(hook)
    {
    }
    QString playbackStatus() const
    {
        return m_hook->playbackStatus ? m_hook->playbackStatus() : QStringLiteral("Stopped");
    }
    double rate() const { return 1.0; }
    bool yes() const { return true; }
    bool canSeek() const
    {
        // Seek() and SetPosition() rely on this test and then call positionMSec and
        // setPositionMSec without checking them again.
        return m_hook->canSeek && m_hook->positionMSec && m_hook->setPositionMSec && m_hook->canSeek();
    }
    qlonglong position() const { return m_hook->positionMSec ? m_hook->positionMSec() * 1000 : 0; }
    QVariantMap metadata() const
    {
        QVariantMap m;
        // MPRIS2 wants an object path here, not a string. SetPosition() compares the path it is
        // given with the same trackId().
        m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(m_hook->trackId())));
        if (m_hook->title)
            m.insert(QStringLiteral("xesam:title"), m_hook->title());
        // An unknown length is left out instead of being sent as 0; 180000 ms goes out as
        // 180000000.
        if (const qint64 length = durationMSec(); length > 0)
            m.insert(QStringLiteral("mpris:length"), qlonglong(length * 1000));
        return m;
    }

Q_SIGNALS:
    void Seeked(qlonglong Position);

public Q_SLOTS:
    void Next() { run(acNextTrack); }
    void Previous() { run(acPrevTrack); }
    void Pause() { run(acPause); }
    void PlayPause() { run(acPlayPause); }
    void Stop() { run(acStop); }
    void Play() { run(acPlay); }
    // Relative, in microseconds: before the start seeks to the start, past the end goes to
    // the next medium.
    void Seek(qlonglong offset)
    {
        if (!canSeek())
            return;
        // At 5000 ms an offset of -10000000 gives -5000, raised to 0. At 170000 ms of 180000 an
        // offset of 15000000 gives 185000, so the next track is asked for. With length 0 there is
        // no upper limit.
        const qint64 target = std::max<qint64>(0, m_hook->positionMSec() + offset / 1000);
        const qint64 length = durationMSec();
        if (length > 0 && target > length) {
            run(acNextTrack);
            return;
        }
        seekTo(target);
    }
    // Absolute, in microseconds, for the track named; ignored for another track or outside the
    // medium.
    void SetPosition(const QDBusObjectPath &track, qlonglong position)
    {
        if (!canSeek() || track.path() != m_hook->trackId() || position < 0)
            return;
        const qint64 length = durationMSec();
        if (length > 0 && position / 1000 > length)
            return;
        seekTo(position / 1000);
    }
    void OpenUri(const QString &) {}

private:
    qint64 durationMSec() const { return m_hook->durationMSec ? m_hook->durationMSec() : 0; }
    void seekTo(qint64 ms)
    {
        // Clients work out the running position themselves between reads, so a jump has to be
        // announced with Seeked.
        m_hook->setPositionMSec(ms);
        Q_EMIT Seeked(qlonglong(ms) * 1000);
    }

    void run(int command)
    {
        // The command runs after the bus call has been answered: it may open another file.
        QPointer<TViewerShellHook> hook(m_hook);
        // The lambda holds the hook and not this adaptor, since setActive(false) may delete the
        // adaptor before the call is delivered.
        QMetaObject::invokeMethod(
            m_hook,
            [hook, command] {
                if (hook && hook->onAppCommand)
                    hook->onAppCommand(command);
            },
            Qt::QueuedConnection);
    }
    TViewerShellHook *m_hook;
};

} // namespace

TViewerShellHook::TViewerShellHook(QObject *parent)
    : QObject(parent)
{
}

TViewerShellHook::~TViewerShellHook()
{
    // Done here while the callbacks still exist. Left to the QObject destructor, the adaptors
    // would outlive the members they read.
    setActive(false);
}

QString TViewerShellHook::trackId() const
{
    return QStringLiteral("/org/quillbarrow/track/%1").arg(m_track);
}

QString TViewerShellHook::serviceName() const
{
    return QStringLiteral("org.mpris.MediaPlayer2.quillbarrow.instance%1").arg(QCoreApplication::applicationPid());
}

bool TViewerShellHook::setActive(bool active)
{
    // Switching off a hook that was never on needs no session bus: every opened file does it.
    if (!active && !m_root)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!active) {
        if (m_root) {
            if (bus.isConnected()) {
                bus.unregisterObject(QLatin1String(ObjectPath));
                bus.unregisterService(serviceName());
            }
            // Takes the adaptors, its children, along. The QPointer then turns null by itself,
            // which makes Active() false.
            delete m_root.data();
        }
        return true;
    }
    if (m_root)
        return true;
    if (!bus.isConnected())
        return false;
    ++m_track;
    auto *root = new QObject(this);
    new MprisRootAdaptor(root);
    new MprisPlayerAdaptor(root, this);
    // The object is exported before the name is claimed, so a client that sees the name appear
    // finds the player behind it. On failure m_root stays null and a later call can try again.
    if (!bus.registerObject(QLatin1String(ObjectPath), root) || !bus.registerService(serviceName())) {
        bus.unregisterObject(QLatin1String(ObjectPath));
        delete root;
        return false;
    }
    m_root = root;
    return true;
}

} // namespace qb

#include "ViewerShellHook.moc"
