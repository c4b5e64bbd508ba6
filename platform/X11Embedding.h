// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard between a window of the program and a window of another process living inside it
// (the XEmbed protocol, X11 only: elsewhere nothing is embedded and these do nothing).
//
// The X server keeps its keyboard focus on the holder's top-level window. The holder passes the
// keys on to the embedded window while that window has the keyboard, which it gets by a click
// into it; a click anywhere else in the holder takes it back. The X server gives the keys to the
// window under the pointer when that window lies inside the focused one: the embedded side hands
// such keys back while it does not have the keyboard.
#pragma once

#include <QtGlobal>

class QWidget;
class QWindow;

namespace qb {

// `host` holds another process's window in its native window: a click into that window (its
// request for the keyboard) gives `host` the focus, and while `host` has the focus the keys go
// to that window. The holding ends with `host`.
void HoldEmbeddedKeyboard(QWidget *host);

// For the embedded side, once `embedded` lives in the other process's window `host`: a click
// into it asks the host for the keyboard, and keys that reach it while it does not have the
// keyboard go to the host.
void ReturnKeysToHost(QWindow *embedded, quint64 host);

} // namespace qb
