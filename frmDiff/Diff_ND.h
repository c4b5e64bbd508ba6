// SPDX-License-Identifier: GPL-3.0-or-later
// Myers' O(ND) difference engine with a recursive middle-snake split.
#pragma once

#include "frmDiff/DiffTypes.h"

#include <vector>

namespace qb {

class TNDDiff : public DiffEngineBase
{
protected:
    void run() override;

private:
    void RecursiveDiff(qint32 o1, qint32 o2, qint32 l1, qint32 l2);
    [[noreturn]] void raiseImpossible() const;
    qint32 commonHead(qint32 n1, qint32 n2) const;

    std::vector<qint32> FDiagBuffer, bDiagBuffer;
    qint32 *fDiag = nullptr;
    qint32 *bDiag = nullptr;
};

} // namespace qb
