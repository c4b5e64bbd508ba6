// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/modules/pdf/PdfPageModule.h"

#include "platform/EngineModule.h"
#include <poppler-qt6.h>

#include <algorithm>

namespace qb {

namespace {

// Reads PDF documents through poppler and turns their pages into images, reached through a table
// of two function pointers that the exported entry point returns. One function draws the first
// page to fit a square, the other draws the pages in order and hands them to a callback; both load
// the document from the device themselves and turn away a locked one.
QImage renderFirstPage(QIODevice *device, int box)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(device);
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return {};
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0)
        return {};
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    // At 72 dpi one point becomes one pixel, and the smaller ratio makes both sides fit: 612 x 792
    // points in a box of 256 give about 23.3 dpi, a picture of about 198 x 256.
    const double dpi = 72.0 * std::min(box / points.width(), box / points.height());
    return page->renderToImage(dpi, dpi);
}

int renderPages(QIODevice *device, double dpi,
                const std::function<bool(const QImage &picture, const QSizeF &points)> &pageDone)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(device);
    if (!doc || doc->isLocked())
        return -1;
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    const int count = doc->numPages();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page || !pageDone(page->renderToImage(dpi, dpi), page->pageSizeF()))
            break;
    }
    // The document's page count, even when the loop stopped early.
    return count;
}

const TPdfPageModule module{renderFirstPage, renderPages};

} // namespace

} // namespace qb

extern "C" Q_DECL_EXPORT const qb::TPdfPageModule *qbPdfPageModule()
{
    return &qb::module;
}

QB_MODULE_INTERFACE(qb::TPdfPageModule)
