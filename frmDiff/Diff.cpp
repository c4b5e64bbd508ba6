// SPDX-License-Identifier: GPL-3.0-or-later
// The diff component.
#include "frmDiff/Diff.h"

#include <QScopedValueRollback>

namespace qb {

TDiff::TDiff(QObject *aOwner) : QObject(aOwner) {}

template <typename Run> bool TDiff::executeWith(TDiffAlgorithm alg, Run run)
{
    if (FExecuting)
        return false;
    // Goes back to false on every way out, an exception from the run included, so later runs are
    // not refused.
    const QScopedValueRollback<bool> executing(FExecuting, true);
    // Reached only past the re-entry check, so a refused call leaves the running one's cancel flag
    // and algorithm alone.
    FCancelled = false;
    // Must precede engine(), which picks by this field; Count() and Compares() later read the same
    // engine through it.
    FDiffAlgorithm = alg;
    run(engine());
    return true;
}

bool TDiff::Execute(const std::vector<quint32> &alist1, const std::vector<quint32> &alist2,
                    TDiffAlgorithm aDiffAlgorithm)
{
    return executeWith(aDiffAlgorithm, [&](DiffEngineBase &e) { e.Execute(alist1, alist2); });
}

bool TDiff::Execute(const QString &s1, const QString &s2, TDiffAlgorithm aDiffAlgorithm, bool bIgnoreCase)
{
    return executeWith(aDiffAlgorithm, [&](DiffEngineBase &e) { e.Execute(s1, s2, bIgnoreCase); });
}

void TDiff::Cancel()
{
    FCancelled = true;
    engine().Cancel();
}

void TDiff::Clear()
{
    engine().Clear();
}

void TDiff::setProcessMessages(const std::function<void()> &fn)
{
    // Both get it, since each run may pick either engine.
    FDiff_ND.setProcessMessages(fn);
    FDiff_NP.setProcessMessages(fn);
}

} // namespace qb
