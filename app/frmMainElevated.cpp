// The end of an elevated operation reaches the main window at the process's one server.
// (Kept apart: the operation headers and the pane controller's name two enumerations alike.)
#include "app/frmMain.h"

#include "fileops/OperationCommandFile.h"

namespace qb
{

void TfrmMainGui::connectElevatedOperations()
{
    connect(TElevatedOperationListener::instance(), &TElevatedOperationListener::elevatedOperationEnded, this,
            &TfrmMainGui::refreshAfterElevatedOperation);
}

} // namespace qb
