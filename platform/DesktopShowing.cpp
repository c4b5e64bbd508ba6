// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopShowing.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace qb {

namespace {

// Talks to the X server to ask whether the window manager can show the desktop, to request it and
// to read the current state. The public functions borrow the connection that Qt already has open,
// so it must not be closed here, and they answer false when there is none. Requests go out as a
// client message to the root window, while the state is read back from root window properties;
// nothing is remembered between calls.
xcb_connection_t *desktopShowingConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Takes the first screen of the connection, and no window when the server lists none.
xcb_window_t desktopShowingRoot(xcb_connection_t *c)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The 0 lets the server create the atom if it doesn't exist yet, so no atom comes back only when
// the request fails. xcb replies are allocated with malloc, hence free as the deleter.
xcb_atom_t desktopShowingAtom(xcb_connection_t *c, const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The root window's property `name` of `type` as 32-bit values (empty when it has none).
std::vector<uint32_t> rootProperty(xcb_connection_t *c, const char *name, xcb_atom_t type)
{
    const xcb_atom_t property = desktopShowingAtom(c, name);
    const xcb_window_t root = desktopShowingRoot(c);
    if (property == XCB_ATOM_NONE || root == XCB_WINDOW_NONE)
        return {};
    // Waits for the server's answer. The limit counts 32-bit units, so at most 4096 values are
    // read. A property of another type comes back without its value and ends up as an empty
    // result.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, type, 0, 4096), nullptr), &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is given in bytes; 12 bytes make three values. The copy is needed because the
    // reply is freed on return.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

bool CanShowDesktop()
{
    xcb_connection_t *c = desktopShowingConnection();
    if (!c)
        return false;
    const xcb_atom_t showing = desktopShowingAtom(c, "_NET_SHOWING_DESKTOP");
    for (const uint32_t atom : rootProperty(c, "_NET_SUPPORTED", XCB_ATOM_ATOM))
        if (atom == showing)
            return true;
    return false;
}

// True means that the request was sent. The window manager acts on it later, so IsShowingDesktop
// may still give the old state right after this call.
bool SetShowingDesktop(bool show)
{
    xcb_connection_t *c = desktopShowingConnection();
    if (!c || !CanShowDesktop())
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = desktopShowingRoot(c);
    message.type = desktopShowingAtom(c, "_NET_SHOWING_DESKTOP");
    message.data.data32[0] = show ? 1 : 0;
    // The window manager takes its requests from the root window's redirect mask.
    xcb_send_event(c, 0, message.window, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // xcb only queues the event; without the flush it could stay in the buffer until some later
    // request.
    xcb_flush(c);
    return true;
}

// A missing property, as with a window manager that doesn't set it, reads as not showing.
bool IsShowingDesktop()
{
    xcb_connection_t *c = desktopShowingConnection();
    if (!c)
        return false;
    const std::vector<uint32_t> value = rootProperty(c, "_NET_SHOWING_DESKTOP", XCB_ATOM_CARDINAL);
    return !value.empty() && value.front() != 0;
}

} // namespace qb
