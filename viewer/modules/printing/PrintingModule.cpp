// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/modules/printing/PrintingModule.h"

#include "common/DialogRunner.h"
#include "platform/EngineModule.h"
#include <QPrintDialog>
#include <QPrinter>

namespace qb {

namespace {

// Shows the print dialog modally and, once it is accepted, hands the printer to the caller's paint
// callback; the program reaches it through the function table returned by qbPrintingModule.
bool print(QWidget *parent, const std::function<void(QPagedPaintDevice &printer, int resolution)> &paint)
{
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    if (runModalDialog(dialog) != QDialog::Accepted)
        return false;
    // Read after the dialog, which may have changed the resolution.
    paint(printer, printer.resolution());
    return true;
}

const TPrintingModule module{print};

} // namespace

} // namespace qb

extern "C" Q_DECL_EXPORT const qb::TPrintingModule *qbPrintingModule()
{
    return &qb::module;
}

QB_MODULE_INTERFACE(qb::TPrintingModule)
