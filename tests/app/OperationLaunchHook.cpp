// SPDX-License-Identifier: GPL-3.0-or-later
// The hook of the copy dialog's launch, kept apart: the operation's own headers and the panes'
// cannot meet in one file.
#include "tests/app/OperationLaunchHook.h"

#include "fileops/frmFileOperations.h"

namespace qbtest {

bool onOperationLaunched(QDialog &dialog, std::function<void(std::shared_ptr<qb::TOperationControl>)> then)
{
    auto *form = qobject_cast<qb::TformFileOp *>(&dialog);
    if (!form)
        return false;
    const auto launched = form->OnFrmFileOpLaunched;
    form->OnFrmFileOpLaunched = [launched, then](qb::TformFileOp *f) {
        if (launched)
            launched(f);
        then(f->lastOperation());
    };
    return true;
}

} // namespace qbtest
