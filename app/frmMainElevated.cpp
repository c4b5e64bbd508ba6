// SPDX-License-Identifier: GPL-3.0-or-later
// The end of an elevated operation reaches the main window at the process's one server.
// (Kept apart: the operation headers and the pane controller's name two enumerations alike.)
#include "app/frmMain.h"

#include "app/ElevatedInstance.h"
#include "common/DialogRunner.h"
#include "fileops/OperationCommandFile.h"
#include "platform/TextCatalogue.h"

#include <QMessageBox>

namespace qb
{

namespace
{

const CatalogueTexts frmMainElevatedTexts{
    {"QBErrNewAdminInstance", "The new instance with administrator rights could not be started.\r\n%s"},
};

} // namespace

void TfrmMainGui::connectElevatedOperations()
{
    connect(TElevatedOperationListener::instance(), &TElevatedOperationListener::elevatedOperationEnded, this,
            &TfrmMainGui::refreshAfterElevatedOperation);
}

void TfrmMainGui::startElevatedInstance()
{
    auto *starter = findChild<TElevatedInstanceStarter *>(QString(), Qt::FindDirectChildrenOnly);
    if (!starter) {
        starter = new TElevatedInstanceStarter(this);
        connect(starter, &TElevatedInstanceStarter::startFailed, this, &TfrmMainGui::elevatedInstanceFailed);
    }
    starter->start();
}

void TfrmMainGui::elevatedInstanceFailed(const QString &reason)
{
    QString text = qbText(QStringLiteral("QBErrNewAdminInstance"));
    text.replace(QLatin1String("%s"), reason);
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    runModalDialog(box);
}

} // namespace qb
