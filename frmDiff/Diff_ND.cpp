// SPDX-License-Identifier: GPL-3.0-or-later
// Myers' O(ND) difference engine.
#include "frmDiff/Diff_ND.h"

#include <algorithm>
#include <stdexcept>

namespace qb {

// Finds an edit script by searching from both ends at once and splitting where the two searches
// meet. run() trims the common tail and head, then RecursiveDiff splits the rest until one side is
// empty or both hold one element, taking the left part first because addChanges needs ascending
// positions. The levels share two diagonal buffers, which a level refills before its search and no
// longer reads once it has split.
qint32 TNDDiff::commonHead(qint32 n1, qint32 n2) const
{
    const DiffInput &in = m_input;
    qint32 h = 0;
    while (h < n1 && h < n2 && in.equal(h, h)) {
        // Example: "aa" against "ab" matches at 0 and differs at 1, but the first string repeats
        // its a, so nothing is trimmed.
        if (in.isStrings() && h + 1 < n1 && h + 1 < n2 && !in.equal(h + 1, h + 1) &&
            (in.value1(h) == in.value1(h + 1) || in.equal(h, h + 1)))
            return 0; // a repeated character at the edge of the head: leave the head to the search
        ++h;
    }
    return h;
}

void TNDDiff::run()
{
    const DiffInput &in = m_input;
    qint32 n1 = in.size1(), n2 = in.size2();
    while (n1 > 0 && n2 > 0 && in.equal(n1 - 1, n2 - 1)) {
        --n1;
        --n2;
    }
    const qint32 h = commonHead(n1, n2);
    const qint32 m1 = n1 - h, m2 = n2 - h;
    if (m1 > 0 || m2 > 0) {
        CompareList.reserve(size_t(m1) + size_t(m2));
        const qint32 dmax = std::min(std::max(m1, m2), MaxDiagonal);
        FDiagBuffer.assign(2 * size_t(dmax) + 3, 0);
        bDiagBuffer.assign(2 * size_t(dmax) + 3, 0);
        RecursiveDiff(h, h, m1, m2);
        FDiagBuffer = {};
        bDiagBuffer = {};
        fDiag = bDiag = nullptr;
    }
    if (!FCancelled)
        appendMatchesToEnd();
}

void TNDDiff::raiseImpossible() const
{
    throw std::runtime_error(m_input.isStrings() ? "oops - error in RecursiveDiffChr()"
                                                 : "oops - error in RecursiveDiffInt()");
}

void TNDDiff::RecursiveDiff(qint32 o1, qint32 o2, qint32 l1, qint32 l2)
{
    if (FCancelled)
        return;
    const DiffInput &in = m_input;
    const qint32 b = base();
    if (addWhenOneSideEmpty(o1, l1, l2))
        return;
    if (l1 == 1 && l2 == 1) {
        if (in.equal(o1, o2)) {
            addChanges(o1 + b + 1, 0, ckNone);
        } else {
            addChanges(o1 + b, 1, ckDelete);
            addChanges(o1 + b, 1, ckAdd);
        }
        return;
    }

    // No script is longer than l1 + l2, and two searches of max(l1, l2) passes cover that: 5 and 3
    // elements need at most 8 steps, and 5 passes from both ends reach 10.
    const qint32 dmax = std::min(std::max(l1, l2), MaxDiagonal);
    const qint32 delta = l1 - l2;
    const size_t span = 2 * size_t(dmax) + 3;
    std::fill_n(FDiagBuffer.begin(), span, DiagMinusInf);
    std::fill_n(bDiagBuffer.begin(), span, DiagPlusInf);
    qint32 *fD = FDiagBuffer.data() + (dmax + 1);
    qint32 *bD = bDiagBuffer.data() + (dmax + 1);
    fDiag = fD;
    bDiag = bD;
    // Entries hold the last x on diagonal x - y: -1 means nothing consumed from the front, l1 - 1
    // nothing from the back.
    fD[0] = -1;
    bD[delta] = l1 - 1;

    auto inside = [&](qint32 x, qint32 y) { return x >= 0 && y >= 0 && x < l1 && y < l2; };
    auto match = [&](qint32 x, qint32 y) { return inside(x, y) && in.equal(o1 + x, o2 + y); };
    // Recurses on [0..x1) x [0..y1) and [x2..l1) x [y2..l2); the stretch between is a snake.
    // A split that would hand back the whole step takes one element off instead.
    auto split = [&](qint32 x1, qint32 y1, qint32 x2, qint32 y2) {
        x1 = std::clamp(x1, 0, l1);
        y1 = std::clamp(y1, 0, l2);
        x2 = std::clamp(x2, x1, l1);
        y2 = std::clamp(y2, y1, l2);
        // With l1 = 3 and l2 = 2 this gives (3, 1) and then (0, 1), so the recursion still
        // shrinks.
        if (x1 == l1 && y1 == l2) {
            RecursiveDiff(o1, o2, l1, l2 - 1);
            RecursiveDiff(o1 + l1, o2 + l2 - 1, 0, 1);
            return;
        }
        if (x2 == 0 && y2 == 0) {
            RecursiveDiff(o1, o2, 1, 0);
            RecursiveDiff(o1 + 1, o2, l1 - 1, l2);
            return;
        }
        RecursiveDiff(o1, o2, x1, y1);
        RecursiveDiff(o1 + x2, o2 + y2, l1 - x2, l2 - y2);
    };

    for (qint32 D = 1; D <= dmax; ++D) {
        if (D % 200 == 0) {
            processMessages();
            // The partial result is dropped by executeInput; calls still to come return at their
            // first check.
            if (FCancelled)
                return;
        }
        qint32 k = D;
        // Steps of 2 keep the parity of D, so the neighbours k - 1 and k + 1 belong to the
        // previous pass: l1 = 3 and D = 6 start at 2.
        while (k > l1)
            k -= 2;
        for (; k >= std::max(-D, -l2); k -= 2) {
            qint32 x = std::max(fD[k - 1] + 1, fD[k + 1]);
            qint32 y = x - k;
            while (x < l1 - 1 && y < l2 - 1 && match(x + 1, y + 1)) {
                ++x;
                ++y;
            }
            fD[k] = x;
            // With an odd delta the backward entries of the previous pass lie on these diagonals;
            // with an even one the backward half makes the test.
            if ((delta & 1) && fD[k] >= bD[k]) {
                qint32 u = x, v = y;
                while (match(u, v)) {
                    --u;
                    --v;
                }
                split(u + 1, v + 1, x + 1, y + 1);
                return;
            }
        }
        k = delta + D;
        while (k > l1)
            k -= 2;
        for (; k >= std::max(-l2, delta - D); k -= 2) {
            qint32 x = std::min(bD[k - 1], bD[k + 1] - 1);
            qint32 y = x - k;
            while (x >= 0 && y >= 0 && match(x, y)) {
                --x;
                --y;
            }
            bD[k] = x;
            // Diagonals the forward search has not reached still hold DiagMinusInf and cannot pass
            // this test.
            if (fD[k] >= bD[k]) {
                qint32 x2 = x + 1, y2 = y + 1;
                while (match(x2, y2)) {
                    ++x2;
                    ++y2;
                }
                split(x + 1, y + 1, x2, y2);
                return;
            }
        }
    }
    raiseImpossible();
}

} // namespace qb
