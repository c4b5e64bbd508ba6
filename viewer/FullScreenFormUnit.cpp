// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/FullScreenFormUnit.h"

#include "viewer/clsMMWrappers.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qb {

// Runs the full-screen stage for video and recognises streaming addresses by their scheme. Showing
// the form starts mouse tracking on the picture, the screen-saver request and the hide timer; each
// mouse move brings the controls back and restarts that timer. Hiding, showing and leaving
// recompute how much of the picture the panel covers. Closing, finishing and destroying the form
// all end in leave, which undoes the setup once per showing.
bool IsMediaURL(const QString &Text)
{
    static const QString schemes = QStringLiteral(
        ";bluray;cache;concat;crypto;data;file;ftp;hls+http;hls+file;http;https;mms;mmsh;pipe;rtmp;rtmpe;rtmps;"
        "rtmpt;rtmpte;rtmpts;sftp;rtp;rtsp;sctp;srtp;tcp;tls;udp;unix;");
    const int colon = Text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    // The semicolons around the scheme make only a whole entry match: "http:" is found, "htt:" is
    // not. The comparison minds case, so "HTTP:" is refused, and a text that starts with the colon
    // looks for ";;" and fails.
    return schemes.contains(QLatin1Char(';') + Text.left(colon) + QLatin1Char(';'), Qt::CaseSensitive);
}

TFullScreenForm::TFullScreenForm(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FullScreenForm"));
    setModal(true);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        Timer1.stop();
        FSavCursorPos = QCursor::pos();
        hideControls();
    });
}

TFullScreenForm::~TFullScreenForm()
{
    leave();
}

void TFullScreenForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Rearms leave for this showing; after an earlier close the flag is still set and cleanup
    // would be skipped.
    m_left = false;
    // Mouse moves over the picture (and what lies on it) count as movement.
    if (DisplayControl) {
        QList<QWidget *> widgets {DisplayControl.data()};
        widgets += DisplayControl->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            // Mouse tracking is set per widget in Qt. Without it a child reports moves only while
            // a button is pressed, and the controls would stay hidden.
            w->setMouseTracking(true);
            w->installEventFilter(this);
            m_tracked << w;
        }
    }
    if (BlockScreenSaver)
        inhibitScreenSaver();
    if (HideMouseCursor)
        Timer1.start(HideAfterMs);
    keepSubtitlesAbovePanel();
}

void TFullScreenForm::keepSubtitlesAbovePanel()
{
    // Once m_left is set the panel counts as absent, even if it is still visible, so the last pass
    // during leave takes the cover back to 0.
    const bool panelShown = !m_left && DisplayControl && ControlPanel && ControlPanel->isVisible();
    const int panelTop = panelShown ? ControlPanel->mapTo(this, QPoint(0, 0)).y() : 0;
    const auto coverOf = [&](QWidget *w) {
        // Both edges are measured in the form's coordinates. A panel top at 1000 under a picture
        // ending at 1080 covers 80 pixels; a picture ending at 900 would give -100 and is clamped
        // to 0.
        return panelShown ? std::max(0, w->mapTo(this, QPoint(0, w->height())).y() - panelTop) : 0;
    };
    if (DisplayControl)
        for (TMMVideoSurface *surface : DisplayControl->findChildren<TMMVideoSurface *>())
            surface->setCoveredBelow(coverOf(surface));
    const int cover = DisplayControl ? coverOf(DisplayControl) : 0;
    // The exchange stores the new cover and hands back the old one, so the signal goes out only
    // when the value changes.
    if (cover != std::exchange(m_panelCover, cover))
        Q_EMIT panelCoverChanged(cover);
}

void TFullScreenForm::DisplayMouseMove()
{
    const QPoint pos = QCursor::pos();
    if (pos != FSavCursorPos)
        FSavCursorPos = pos;
    if (HideMouseCursor && m_hidden)
        showControls();
    // Starting a running timer begins its interval again, so the controls hide 3000 ms after the
    // last move, not the first.
    if (HideMouseCursor)
        Timer1.start(HideAfterMs);
}

void TFullScreenForm::hideControls()
{
    if (m_hidden)
        return;
    m_hidden = true;
    // The panel must be hidden before the cover is recomputed, because that step reads the panel's
    // visibility.
    if (ControlPanel)
        ControlPanel->setVisible(false);
    keepSubtitlesAbovePanel();
    // A widget with a cursor of its own ignores its parent's, so the blank cursor goes on each
    // one. The pointers turn null when a widget is destroyed meanwhile.
    for (const QPointer<QWidget> &w : m_tracked)
        if (w)
            w->setCursor(Qt::BlankCursor);
    setCursor(Qt::BlankCursor);
}

void TFullScreenForm::showControls()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    if (ControlPanel)
        ControlPanel->setVisible(true);
    keepSubtitlesAbovePanel();
    for (const QPointer<QWidget> &w : m_tracked)
        if (w)
            w->unsetCursor();
    unsetCursor();
}

void TFullScreenForm::mouseMoveEvent(QMouseEvent *event)
{
    DisplayMouseMove();
    QDialog::mouseMoveEvent(event);
}

bool TFullScreenForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove)
        DisplayMouseMove();
    // A picture made while the form shows (the medium played again, or handed to another engine).
    if (event->type() == QEvent::ChildPolished && watched == DisplayControl)
        QMetaObject::invokeMethod(this, &TFullScreenForm::keepSubtitlesAbovePanel, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void TFullScreenForm::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    close();
}

void TFullScreenForm::closeEvent(QCloseEvent *event)
{
    leave();
    QDialog::closeEvent(event);
}

void TFullScreenForm::done(int result)
{
    leave();
    QDialog::done(result);
}

void TFullScreenForm::leave()
{
    // One close can come here several times, since QDialog's own close handling leads on to done,
    // and the destructor calls again. Later calls return here.
    if (m_left)
        return;
    m_left = true;
    Timer1.stop();
    // Needs m_tracked still filled, as it walks that list to give the cursors back.
    showControls();
    for (const QPointer<QWidget> &w : m_tracked)
        if (w)
            w->removeEventFilter(this);
    m_tracked.clear();
    keepSubtitlesAbovePanel();
    releaseScreenSaver();
}

// The desktop's screen saver (and with it the monitor's power saving) stays off while the form
// shows: the freedesktop inhibition, released when the form closes. Asked without waiting: a
// session bus that does not answer must not hold the picture.
namespace {
QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

void uninhibit(uint cookie)
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}
} // namespace

void TFullScreenForm::inhibitScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Quillbarrow") << QStringLiteral("Playing media full screen");
    // The watcher outlives the form: an answer that comes after it closed is given back at once.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    m_inhibitAsked = true;
    QPointer<TFullScreenForm> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // An error reply, such as from a desktop without this service, carries no cookie, so there
        // is nothing to keep or give back.
        if (!reply.isValid())
            return;
        // The answer may arrive after the form was destroyed or left. The cookie is then returned
        // here, because releaseScreenSaver ran before it was known.
        if (!self || self->m_left || !self->m_inhibitAsked)
            uninhibit(reply.value());
        else
            self->m_inhibitCookie = reply.value();
    });
}

void TFullScreenForm::releaseScreenSaver()
{
    m_inhibitAsked = false;
    if (!m_inhibitCookie)
        return;
    uninhibit(m_inhibitCookie);
    m_inhibitCookie = 0;
}

} // namespace qb
