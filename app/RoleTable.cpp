// SPDX-License-Identifier: GPL-3.0-or-later
// The role table. A role's main form is added by one line in each of the two lists below,
// its function declared in the header of the part that builds the form. The blank lines
// keep each role's lines apart, so roles land without touching each other's lines.
#include "app/RoleTable.h"

#include "fileops/frmFileOperations.h"

#include "platform/TextCatalogue.h"

// Headers of the roles' main forms, one line per role.

// viewer:
#include "viewer/frmQBListerOut.h"

// compare tool:
#include "frmDiff/uFormDiffs.h"

// operation form:

// hash tool:
#include "frmDiff/uFormHashes.h"

// file manager:
#include "app/frmMain.h"

namespace qb {

static const CatalogueTexts RoleTableTexts{
    {"QBTitleViewer", "Quillbarrow viewer"},
    {"QBTitleDiff", "Quillbarrow Diff & Sync"},
    {"QBTitleOperation", "Quillbarrow operation"},
};

// Compared in this order; the first match wins.
const std::array<TRoleEntry, 6> RoleTable{{
    {"-QBViewer", 1, "QBTitleViewer", nullptr, RoleKind::Viewer, RunViewerRole},

    {"-QBViewerIPC", 1, "QBTitleViewer", nullptr, RoleKind::Viewer, RunViewerRole},

    {"-QBDiff", 1, "QBTitleDiff", nullptr, RoleKind::Compare, RunDiffRole},

    {"-QBOperation", 2, "QBTitleOperation", nullptr, RoleKind::Operation, RunOperationRole},

    {"-QBHash", 1, nullptr, "Quillbarrow Hash Tool", RoleKind::Hash, HashToolMain},

    {nullptr, 0, nullptr, "Quillbarrow", RoleKind::FileManager, RunFileManagerRole},
}};

const TRoleEntry &FindRole(const QStringList &arguments)
{
    for (const TRoleEntry &role : RoleTable) {
        if (!role.Switch)
            return role;
        if (arguments.size() >= role.MinCount &&
            arguments.value(0).compare(QLatin1String(role.Switch), Qt::CaseInsensitive) == 0)
            return role;
    }
    return RoleTable.back();
}

QString RoleTitle(const TRoleEntry &role)
{
    return role.TitleKey ? qbText(QLatin1String(role.TitleKey)) : QLatin1String(role.FixedTitle);
}

} // namespace qb
