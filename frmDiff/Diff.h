// SPDX-License-Identifier: GPL-3.0-or-later
// The diff component: runs one of the two engines over two lists of 32-bit values (one per line)
// or two strings (one element per character).
#pragma once

#include "frmDiff/DiffTypes.h"
#include "frmDiff/Diff_ND.h"
#include "frmDiff/Diff_NP.h"

#include <QObject>

namespace qb {

class TDiff : public QObject
{
    Q_OBJECT
public:
    explicit TDiff(QObject *aOwner = nullptr);

    // False at once while a run is in progress (a re-entry from the run's message processing);
    // true otherwise, also when the run was cancelled: callers test Cancelled().
    bool Execute(const std::vector<quint32> &alist1, const std::vector<quint32> &alist2,
                 TDiffAlgorithm aDiffAlgorithm = algNP);
    bool Execute(const QString &s1, const QString &s2, TDiffAlgorithm aDiffAlgorithm = algNP,
                 bool bIgnoreCase = false);

    qint32 Count() const { return engine().Count(); }
    TCompareRec Compares(qint32 index) const { return engine().Compares(index); }
    const std::vector<TCompareRec> &compareList() const { return engine().compareList(); }
    TDiffStats DiffStats() const { return engine().DiffStats(); }
    bool Cancelled() const { return FCancelled; }
    bool Executing() const { return FExecuting; }
    TDiffAlgorithm DiffAlgorithm() const { return FDiffAlgorithm; }

    void Cancel();
    void Clear();

    // Replaces the message processing of both engines (tests).
    void setProcessMessages(const std::function<void()> &fn);

private:
    DiffEngineBase &engine() { return FDiffAlgorithm == algND ? static_cast<DiffEngineBase &>(FDiff_ND) : FDiff_NP; }
    const DiffEngineBase &engine() const
    {
        return FDiffAlgorithm == algND ? static_cast<const DiffEngineBase &>(FDiff_ND) : FDiff_NP;
    }
    template <typename Run> bool executeWith(TDiffAlgorithm alg, Run run);

    bool FCancelled = false;
    bool FExecuting = false;
    TDiffAlgorithm FDiffAlgorithm = algNP;
    TNDDiff FDiff_ND;
    TNPDiff FDiff_NP;
};

} // namespace qb
