// SPDX-License-Identifier: GPL-3.0-or-later
// The O(NP) difference engine.
#include "frmDiff/Diff_NP.h"

#include "platform/LargeBuffers.h"

#include <algorithm>
#include <utility>

namespace qb {

// A sub-problem of lists still unsolved after this many passes (an edit script of several hundred
// lines) first leaves out the elements that cannot match: cheap next to the passes to come.
constexpr qint32 DiscardPass = 256;

namespace {

// The values of one part of a sub-problem, for membership tests (open addressing).
class ValueSet
{
public:
    ValueSet(const DiffInput &in, qint32 from, qint32 count, bool first)
    {
        size_t capacity = 16;
        while (capacity < size_t(count) * 2)
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, 0);
        for (qint32 i = 0; i < count; ++i)
            insert(first ? in.value1(from + i) : in.value2(from + i));
    }
    bool contains(quint32 v) const
    {
        if (v == 0)
            return m_hasZero;
        for (size_t at = slot(v);; at = (at + 1) & m_mask) {
            if (m_slots[at] == v)
                return true;
            if (m_slots[at] == 0)
                return false;
        }
    }

private:
    size_t slot(quint32 v) const { return size_t((quint64(v) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    void insert(quint32 v)
    {
        if (v == 0) {
            m_hasZero = true;
            return;
        }
        size_t at = slot(v);
        while (m_slots[at] != 0 && m_slots[at] != v)
            at = (at + 1) & m_mask;
        m_slots[at] = v;
    }

    std::vector<quint32> m_slots; // 0: empty
    size_t m_mask = 0;
    bool m_hasZero = false;
};

} // namespace

void TNPDiff::run()
{
    const qint32 n1 = m_input.size1(), n2 = m_input.size2();
    FCompareInts = !m_input.isStrings();
    CompareList.reserve(size_t(n1) + size_t(n2));
    adviseHugePages(CompareList.data(), CompareList.capacity() * sizeof(TCompareRec));
    FDiffList.clear();
    FDiffList.reserve(FCompareInts ? 64 : 1024);
    // Left uninitialised: each search fills only the diagonals it reaches, so a long list with
    // few differences touches a small part of them.
    DiagBufferF.reset(new qint32[size_t(n1) + size_t(n2) + 3]);
    DiagBufferB.reset(new qint32[size_t(n1) + size_t(n2) + 3]);

    FDiffList.push_back({0, 0, n1, n2});
    while (!FDiffList.empty()) {
        const SubProblem sp = FDiffList.back();
        FDiffList.pop_back();
        solve(sp[0], sp[1], sp[2], sp[3]);
    }

    DiagBufferF.reset();
    DiagBufferB.reset();
    DiagF = DiagB = nullptr;
    if (FCancelled)
        return;
    correctModifications();
    appendMatchesToEnd();
}

void TNPDiff::correctModifications()
{
    for (size_t i = 1; i < CompareList.size(); ++i) {
        TCompareRec &rec = CompareList[i];
        if (rec.Kind != ckModify)
            continue;
        const bool same = FCompareInts ? rec.int1 == rec.int2 : rec.chr1 == rec.chr2;
        if (same) {
            rec.Kind = ckNone;
            --FDiffStats.modifies;
            ++FDiffStats.matches;
        }
    }
}

// Splits a sub-problem after (x, y) and pushes the part after, then the part before, so that
// the part before is solved next. A split that would give back the whole problem (possible at
// a corner) is replaced by taking one element off that corner, which keeps the script valid
// and guarantees progress.
void TNPDiff::pushSplit(qint32 o1, qint32 o2, qint32 l1, qint32 l2, qint32 x, qint32 y)
{
    if (x + 1 >= l1 && y + 1 >= l2) {
        FDiffList.push_back({o1 + l1, o2 + l2 - 1, 0, 1});
        FDiffList.push_back({o1, o2, l1, l2 - 1});
        return;
    }
    if (x + 1 <= 0 && y + 1 <= 0) {
        FDiffList.push_back({o1 + 1, o2, l1 - 1, l2});
        FDiffList.push_back({o1, o2, 1, 0});
        return;
    }
    FDiffList.push_back({o1 + x + 1, o2 + y + 1, l1 - x - 1, l2 - y - 1});
    FDiffList.push_back({o1, o2, x + 1, y + 1});
}

void TNPDiff::solve(qint32 o1, qint32 o2, qint32 l1, qint32 l2)
{
    const DiffInput &in = m_input;
    l1 = std::clamp(l1, 0, in.size1() - o1);
    l2 = std::clamp(l2, 0, in.size2() - o2);
    while (l1 >= 1 && l2 >= 1 && in.equal(o1, o2)) {
        ++o1;
        ++o2;
        --l1;
        --l2;
    }
    while (l1 >= 1 && l2 >= 1 && in.equal(o1 + l1 - 1, o2 + l2 - 1)) {
        --l1;
        --l2;
    }
    const qint32 b = base();
    if (addWhenOneSideEmpty(o1, l1, l2))
        return;
    if (l1 == 1 && l2 == 1) {
        addChanges(o1 + b, 1, ckDelete);
        addChanges(o1 + b, 1, ckAdd);
        return;
    }

    const qint32 delta = l2 - l1;
    qint32 *fp = DiagBufferF.get() + (l1 + 1);
    qint32 *bp = DiagBufferB.get() + (l1 + 1);
    DiagF = fp;
    DiagB = bp;
    // Pass p reads the diagonals min(0, delta) - p - 1 .. max(0, delta) + p + 1 (within
    // -l1 - 1 .. l2 + 1): they are set to "not reached" as the passes come to them.
    m_lo = std::max(-l1 - 1, std::min(0, delta) - 1);
    m_hi = std::min(l2 + 1, std::max(0, delta) + 1);
    std::fill(fp + m_lo, fp + m_hi + 1, DiagMinusInf);
    std::fill(bp + m_lo, bp + m_hi + 1, DiagPlusInf);
    fp[1] = -1;
    bp[delta + 1] = l2;
    auto reach = [&](qint32 p) {
        const qint32 lo = std::max(-l1 - 1, std::min(0, delta) - p - 1);
        const qint32 hi = std::min(l2 + 1, std::max(0, delta) + p + 1);
        for (; m_lo > lo; --m_lo) {
            fp[m_lo - 1] = DiagMinusInf;
            bp[m_lo - 1] = DiagPlusInf;
        }
        for (; m_hi < hi; ++m_hi) {
            fp[m_hi + 1] = DiagMinusInf;
            bp[m_hi + 1] = DiagPlusInf;
        }
    };

    // Each step answers true when it found the overlap and pushed the split.
    auto forward = [&](qint32 k) {
        qint32 y = std::max(fp[k - 1] + 1, fp[k + 1]);
        qint32 x = y - k;
        while (x < l1 - 1 && y < l2 - 1 && in.equal(o1 + x + 1, o2 + y + 1)) {
            ++x;
            ++y;
        }
        fp[k] = y;
        if (fp[k] >= bp[k]) {
            pushSplit(o1, o2, l1, l2, x, y);
            return true;
        }
        return false;
    };
    auto backward = [&](qint32 k) {
        qint32 y = std::min(bp[k - 1], bp[k + 1] - 1);
        qint32 x = y - k;
        while (x >= 0 && y >= 0 && in.equal(o1 + x, o2 + y)) {
            --x;
            --y;
        }
        bp[k] = y;
        if (fp[k] >= bp[k]) {
            pushSplit(o1, o2, l1, l2, x, y);
            return true;
        }
        return false;
    };

    // Diagonals outside -l1 .. l2 cannot be reached; keeping the steps inside them also keeps
    // every k - 1 and k + 1 inside the vectors.
    const qint32 kMin = -l1, kMax = l2;
    const qint32 bound = passBound();
    for (qint32 p = 0;; ++p) {
        reach(p);
        if (p == DiscardPass && FCompareInts && solveByDiscarding(o1, o2, l1, l2))
            return;
        if (p > bound) {
            splitAtFurthestReach(o1, o2, l1, l2, fp, bp);
            return;
        }
        if (p > l1 + l2 + 1) {
            // No overlap can be missed this long; should it happen, stay valid regardless.
            addChanges(o1 + b, l1, ckDelete);
            addChanges(o1 + b + l1, l2, ckAdd);
            return;
        }
        if (p % 1024 == 1023) {
            processMessages();
            if (FCancelled)
                return;
        }
        if (delta >= 0) {
            for (qint32 k = std::max(-p, kMin); k <= delta - 1; ++k)
                if (forward(k))
                    return;
            for (qint32 k = std::min(delta + p, kMax); k >= delta + 1; --k)
                if (forward(k))
                    return;
            for (qint32 k = std::min(delta + p, kMax); k >= 1; --k)
                if (backward(k))
                    return;
            for (qint32 k = std::max(-p, kMin); k <= -1; ++k)
                if (backward(k))
                    return;
        } else {
            for (qint32 k = std::min(p, kMax); k >= delta + 1; --k)
                if (forward(k))
                    return;
            for (qint32 k = std::max(delta - p, kMin); k <= delta - 1; ++k)
                if (forward(k))
                    return;
            for (qint32 k = std::max(delta - p, kMin); k <= -1; ++k)
                if (backward(k))
                    return;
            for (qint32 k = std::min(p, kMax); k >= 1; --k)
                if (backward(k))
                    return;
        }
        if (forward(delta))
            return;
        if (backward(0))
            return;
    }
}

// Past this many passes the minimal script of a sub-problem costs more than it is worth: the
// search has then spent about (length x bound) steps, and every further pass as much again.
// Lines get the bound of the classic diff tool (an edit cost of about 4096); the characters of
// the in-line marks a much smaller one, as they are computed while a row is painted.
qint32 TNPDiff::passBound() const
{
    return FCompareInts ? 2048 : 256;
}

// An element that occurs nowhere in the other part can never be matched: leaving such elements
// out keeps the longest common subsequence, and so a minimal script. What is left is aligned by
// an engine of its own; the left-out elements fill the gaps between its matches as deletions and
// additions. Answers false when nothing can be left out.
bool TNPDiff::solveByDiscarding(qint32 o1, qint32 o2, qint32 l1, qint32 l2)
{
    // A sub-problem of millions of lines makes lists of millions here: each is sized once and
    // freed as soon as it has served, so that the run's peak memory stays near its result's.
    std::vector<qint32> keep1, keep2; // positions inside the sub-problem
    std::vector<quint32> reduced1, reduced2;
    {
        const ValueSet in1(m_input, o1, l1, true), in2(m_input, o2, l2, false);
        auto keepFound = [this](qint32 from, qint32 count, bool first, const ValueSet &other,
                                std::vector<qint32> &keep, std::vector<quint32> &reduced) {
            keep.reserve(size_t(count));
            reduced.reserve(size_t(count));
            for (qint32 i = 0; i < count; ++i)
                if (const quint32 v = first ? m_input.value1(from + i) : m_input.value2(from + i); other.contains(v)) {
                    keep.push_back(i);
                    reduced.push_back(v);
                }
        };
        keepFound(o1, l1, true, in2, keep1, reduced1);
        keepFound(o2, l2, false, in1, keep2, reduced2);
    }
    if (qint32(keep1.size()) == l1 && qint32(keep2.size()) == l2)
        return false;

    std::vector<std::pair<qint32, qint32>> matches;
    if (!reduced1.empty() && !reduced2.empty()) {
        TNPDiff inner;
        inner.setProcessMessages([this, &inner] {
            processMessages();
            if (FCancelled)
                inner.Cancel();
        });
        if (!inner.Execute(reduced1, reduced2))
            return true; // cancelled: this run is dropped anyway
        std::vector<quint32>().swap(reduced1);
        std::vector<quint32>().swap(reduced2);
        matches.reserve(size_t(inner.DiffStats().matches) + 1);
        for (const TCompareRec &r : inner.compareList())
            if (r.Kind == ckNone)
                matches.emplace_back(keep1[size_t(r.oldIndex1)], keep2[size_t(r.oldIndex2)]);
    }
    std::vector<qint32>().swap(keep1);
    std::vector<qint32>().swap(keep2);
    matches.emplace_back(l1, l2); // the end of the sub-problem closes the last gap
    qint32 x = -1, y = -1;        // the last match taken
    for (const auto &[mx, my] : matches) {
        if (mx - x - 1 > 0)
            addChanges(o1 + x + 1, mx - x - 1, ckDelete);
        if (my - y - 1 > 0)
            addChanges(o1 + x + 1, my - y - 1, ckAdd);
        x = mx;
        y = my;
    }
    return true;
}

// Splits at the point furthest from its end that either search has reached, so each split
// solves a part of bounded cost and the rest shrinks by at least what the passes covered.
void TNPDiff::splitAtFurthestReach(qint32 o1, qint32 o2, qint32 l1, qint32 l2, const qint32 *fp, const qint32 *bp)
{
    qint32 bestX = -1, bestY = -1, bestReach = -1;
    for (qint32 k = std::max(-l1, m_lo); k <= std::min(l2, m_hi); ++k) {
        if (fp[k] != DiagMinusInf) {
            const qint32 y = fp[k], x = y - k;
            if (x >= -1 && x < l1 && y >= -1 && y < l2 && x + y + 2 > bestReach) {
                bestReach = x + y + 2;
                bestX = x;
                bestY = y;
            }
        }
        if (bp[k] != DiagPlusInf) {
            const qint32 y = bp[k], x = y - k;
            if (x >= -1 && x < l1 && y >= -1 && y < l2 && (l1 - x - 1) + (l2 - y - 1) > bestReach) {
                bestReach = (l1 - x - 1) + (l2 - y - 1);
                bestX = x;
                bestY = y;
            }
        }
    }
    pushSplit(o1, o2, l1, l2, bestX, bestY);
}

} // namespace qb
