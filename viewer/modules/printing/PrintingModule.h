// SPDX-License-Identifier: GPL-3.0-or-later
// The printing module: Qt's printer and print dialog, loaded when the user first prints.
#pragma once

#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace qb {

struct TPrintingModule {
    static constexpr unsigned InterfaceVersion = 1; // raised when a member changes
    // Asks the user for a printer (a dialog over `parent`); when the user accepts, `paint` draws
    // the pages on it, given the printer's resolution. False when the user cancels.
    bool (*print)(QWidget *parent, const std::function<void(QPagedPaintDevice &printer, int resolution)> &paint);
};

} // namespace qb
