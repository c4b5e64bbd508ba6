// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF page renderer (poppler), a module loaded when a PDF thumbnail is first asked for.
#pragma once

#include <QImage>

class QIODevice;

namespace qb {

struct TPdfPageModule {
    static constexpr unsigned InterfaceVersion = 1; // raised when a member changes
    // The first page of the document read from `device`, scaled to fit a `box` x `box` square;
    // a null image when it is not a readable, unlocked PDF with a page.
    QImage (*renderFirstPage)(QIODevice *device, int box);
};

} // namespace qb

// The module's entry point.
extern "C" const qb::TPdfPageModule *qbPdfPageModule();
