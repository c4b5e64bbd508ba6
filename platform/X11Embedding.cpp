// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/X11Embedding.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>

namespace qb {

namespace {

// The protocol's messages and the detail of a focus-in.
enum : uint32_t {
    XEmbedRequestFocus = 3,
    XEmbedFocusIn = 4,
    XEmbedFocusOut = 5,
    XEmbedFocusCurrent = 0,
};

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t xembedAtom(xcb_connection_t *c)
{
    static const char name[] = "_XEMBED";
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// The X event behind a native event, or null for an event of another kind.
const xcb_generic_event_t *xcbEventOf(const QByteArray &eventType, void *message)
{
    return eventType == "xcb_generic_event_t" ? static_cast<const xcb_generic_event_t *>(message) : nullptr;
}

// The XEmbed message an X event is (its code in data32[1]), or null.
const xcb_client_message_event_t *xembedMessageOf(const xcb_generic_event_t *event, xcb_atom_t xembed)
{
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return nullptr;
    const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
    return m->type == xembed ? m : nullptr;
}

// Sends an event to the program that made `window` (without an event mask the X server gives it to
// that program alone), which may be gone by now: an error is dropped, not reported to Qt.
void sendTo(xcb_connection_t *c, xcb_window_t window, const void *event)
{
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, static_cast<const char *>(event));
    xcb_discard_reply(c, cookie.sequence);
    xcb_flush(c);
}

void sendXEmbed(xcb_connection_t *c, xcb_atom_t xembed, xcb_window_t window, uint32_t message, uint32_t detail = 0)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = xembed;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = message;
    event.data.data32[2] = detail;
    sendTo(c, window, &event);
}

bool isKey(uint8_t type)
{
    return type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE;
}

// A key event that came from the keyboard (not one a program sent), sent on to `window` as if
// the X server had given it to that window.
void passKeyOn(xcb_connection_t *c, const xcb_generic_event_t *event, xcb_window_t window)
{
    xcb_key_press_event_t key = *reinterpret_cast<const xcb_key_press_event_t *>(event);
    key.event = window;
    key.child = XCB_NONE;
    key.event_x = 0;
    key.event_y = 0;
    sendTo(c, window, &key);
}

// The window of another process that the host's window holds (the last one put there), 0 when
// none.
xcb_window_t embeddedWindowOf(xcb_connection_t *c, xcb_window_t host)
{
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, host), nullptr);
    if (!reply)
        return XCB_NONE;
    const int count = xcb_query_tree_children_length(reply);
    const xcb_window_t child = count > 0 ? xcb_query_tree_children(reply)[count - 1] : XCB_NONE;
    free(reply);
    return child;
}

class EmbeddedKeyboardHost : public QObject, public QAbstractNativeEventFilter
{
public:
    EmbeddedKeyboardHost(QWidget *host, xcb_connection_t *c)
        : QObject(host)
        , m_host(host)
        , m_c(c)
        , m_xembed(xembedAtom(c))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, &EmbeddedKeyboardHost::focusChanged);
    }
    ~EmbeddedKeyboardHost() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const xcb_generic_event_t *event = xcbEventOf(eventType, message);
        if (!event || m_xembed == XCB_ATOM_NONE)
            return false;
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *m = xembedMessageOf(event, m_xembed);
            if (!m || m->window != m_host->internalWinId() || m->data.data32[1] != XEmbedRequestFocus)
                return false;
            // Out of the event handling: the focus moves through Qt's own events.
            QMetaObject::invokeMethod(this, &EmbeddedKeyboardHost::takeFocus, Qt::QueuedConnection);
            return true;
        }
        // Keys a program sent are not passed on: the embedded side sends back what it does not take.
        // An open menu of the program takes the keys while it shows.
        if (!isKey(type) || (event->response_type & 0x80) || m_embedded == XCB_NONE
            || QApplication::focusWidget() != m_host || QApplication::activePopupWidget())
            return false;
        passKeyOn(m_c, event, m_embedded);
        return true;
    }

private:
    void takeFocus()
    {
        const xcb_window_t embedded = embeddedWindowOf(m_c, xcb_window_t(m_host->winId()));
        if (!m_host->isVisible() || embedded == XCB_NONE)
            return;
        if (!m_host->isActiveWindow())
            m_host->activateWindow();
        if (m_host->hasFocus() && embedded != m_embedded) // another window took the place meanwhile
            giveKeyboardTo(embedded);
        m_host->setFocus(Qt::MouseFocusReason);
    }

    void giveKeyboardTo(xcb_window_t embedded)
    {
        m_embedded = embedded;
        if (m_embedded != XCB_NONE)
            sendXEmbed(m_c, m_xembed, m_embedded, XEmbedFocusIn, XEmbedFocusCurrent);
    }

    void focusChanged(QWidget *old, QWidget *now)
    {
        if (now == m_host && m_embedded == XCB_NONE) {
            giveKeyboardTo(embeddedWindowOf(m_c, xcb_window_t(m_host->winId())));
        } else if (old == m_host && now != m_host && m_embedded != XCB_NONE) {
            sendXEmbed(m_c, m_xembed, m_embedded, XEmbedFocusOut);
            m_embedded = XCB_NONE;
        }
    }

    QWidget *m_host;
    xcb_connection_t *m_c;
    xcb_atom_t m_xembed;
    xcb_window_t m_embedded = XCB_NONE; // has the keyboard while set
};

class KeysBackToHost : public QObject, public QAbstractNativeEventFilter
{
public:
    KeysBackToHost(QWindow *embedded, xcb_window_t host, xcb_connection_t *c)
        : QObject(embedded)
        , m_embedded(embedded)
        , m_host(host)
        , m_c(c)
        , m_xembed(xembedAtom(c))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~KeysBackToHost() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const xcb_generic_event_t *event = xcbEventOf(eventType, message);
        if (!event || m_xembed == XCB_ATOM_NONE)
            return false;
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_CLIENT_MESSAGE) {
            if (const auto *m = xembedMessageOf(event, m_xembed)) {
                if (m->data.data32[1] == XEmbedFocusIn)
                    m_hasKeyboard = true;
                else if (m->data.data32[1] == XEmbedFocusOut)
                    m_hasKeyboard = false;
            }
            return false; // Qt activates or deactivates the window on them too
        }
        if (m_hasKeyboard || !isKey(type) || (event->response_type & 0x80)
            || !inside(reinterpret_cast<const xcb_key_press_event_t *>(event)->event))
            return false;
        passKeyOn(m_c, event, m_host);
        return true;
    }

    // A click into the window asks for the keyboard. Qt asks too, but only for a click on the
    // embedded window itself, and only while it does not take that window for the active one,
    // which it may do from the start.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && !m_hasKeyboard && watched->isWindowType()
            && inside(static_cast<QWindow *>(watched)))
            sendXEmbed(m_c, m_xembed, m_host, XEmbedRequestFocus);
        return false;
    }

private:
    // The embedded window or one of its own inside it (not a dialog of its process).
    bool inside(const QWindow *w) const
    {
        return w == m_embedded || m_embedded->isAncestorOf(w, QWindow::ExcludeTransients);
    }

    bool inside(xcb_window_t window) const
    {
        const QWindowList windows = QGuiApplication::allWindows();
        return std::any_of(windows.cbegin(), windows.cend(), [&](const QWindow *w) {
            return w->handle() && xcb_window_t(w->winId()) == window && inside(w);
        });
    }

    QWindow *m_embedded;
    xcb_window_t m_host;
    xcb_connection_t *m_c;
    xcb_atom_t m_xembed;
    bool m_hasKeyboard = false;
};

} // namespace

void HoldEmbeddedKeyboard(QWidget *host)
{
    xcb_connection_t *c = x11Connection();
    static const QString name = QStringLiteral("qb_EmbeddedKeyboardHost");
    if (!host || !c || host->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    host->winId();
    (new EmbeddedKeyboardHost(host, c))->setObjectName(name); // owned by `host`
}

void ReturnKeysToHost(QWindow *embedded, quint64 host)
{
    xcb_connection_t *c = x11Connection();
    if (!embedded || !c || host == 0)
        return;
    new KeysBackToHost(embedded, xcb_window_t(host), c); // owned by `embedded`
}

} // namespace qb
