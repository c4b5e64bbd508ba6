// SPDX-License-Identifier: GPL-3.0-or-later
// The O(NP) difference engine (Wu, Manber, Myers, Miller), searched from both ends at once and
// driven by an explicit stack of pending sub-problems.
#pragma once

#include "frmDiff/DiffTypes.h"

#include <array>
#include <memory>
#include <vector>

namespace qb {

class TNPDiff : public DiffEngineBase
{
protected:
    void run() override;

private:
    using SubProblem = std::array<qint32, 4>; // offset 1, offset 2, length 1, length 2 (0-based)
    void solve(qint32 o1, qint32 o2, qint32 l1, qint32 l2);
    void pushSplit(qint32 o1, qint32 o2, qint32 l1, qint32 l2, qint32 x, qint32 y);
    void correctModifications();
    // Solving a sub-problem whose search grows costly (see the .cpp).
    bool solveByDiscarding(qint32 o1, qint32 o2, qint32 l1, qint32 l2);
    void splitAtFurthestReach(qint32 o1, qint32 o2, qint32 l1, qint32 l2, const qint32 *fp, const qint32 *bp);
    qint32 passBound() const;

    std::unique_ptr<qint32[]> DiagBufferF, DiagBufferB;
    qint32 m_lo = 0, m_hi = 0; // the diagonals of the current sub-problem set so far
    qint32 *DiagF = nullptr; // DiagF[k], k from -(l1+1) to l2+1 of the current sub-problem
    qint32 *DiagB = nullptr;
    std::vector<SubProblem> FDiffList;
    bool FCompareInts = false;
};

} // namespace qb
