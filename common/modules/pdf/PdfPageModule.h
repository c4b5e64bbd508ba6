// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF page renderer (poppler), a module loaded when a PDF thumbnail is first asked for.
#pragma once

#include <QImage>
#include <QSizeF>

#include <functional>

class QIODevice;

namespace qb {

struct TPdfPageModule {
    static constexpr unsigned InterfaceVersion = 2; // raised when a member changes
    // The first page of the document read from `device`, scaled to fit a `box` x `box` square;
    // a null image when it is not a readable, unlocked PDF with a page.
    QImage (*renderFirstPage)(QIODevice *device, int box);
    // Every page of the document read from `device`, in order, drawn at `dpi` and handed to
    // `page` with the page's size in points (1/72 inch); `page` returns false to stop. The number
    // of pages, or -1 when it is not a readable, unlocked PDF.
    int (*renderPages)(QIODevice *device, double dpi,
                       const std::function<bool(const QImage &picture, const QSizeF &points)> &page);
};

} // namespace qb

// The module's entry point.
extern "C" const qb::TPdfPageModule *qbPdfPageModule();
