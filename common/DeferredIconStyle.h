// SPDX-License-Identifier: GPL-3.0-or-later
// The application's style, with its standard icons read only when one is first drawn, and the
// marks of checkable menu items drawn to stand out in every skin (MenuItemMarks.h).
//
// Qt reads a style's icon files through an image reader that guesses their format, and the
// guess loads every image-format plug-in of the system. Tool bars and menu bars ask for their
// extension arrows when they are made, and most are never drawn: handed out unread, they cost
// nothing at start.
#pragma once

#include <QIcon>
#include <QProxyStyle>

#include <functional>

namespace qb {

class TDeferredIconStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit TDeferredIconStyle(QStyle *base); // takes the base style
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

// An icon that `read` makes when it is first drawn or measured by its pictures; until then a
// layout takes it to fill the box it is given.
QIcon DeferredIcon(std::function<QIcon()> read);

// The factory name of the application's style, wrapped or not ("fusion", "windows", ...).
QString ApplicationStyleName();
// Makes the style of that factory name the application's, its standard icons deferred; false
// when the factory knows no such style.
bool SetApplicationStyle(const QString &name);

} // namespace qb
