// The O(NP) difference engine.
#include "frmDiff/Diff_NP.h"

#include <algorithm>

namespace qb {

void TNPDiff::run()
{
    const qint32 n1 = m_input.size1(), n2 = m_input.size2();
    FCompareInts = !m_input.isStrings();
    CompareList.reserve(size_t(n1) + size_t(n2));
    FDiffList.clear();
    FDiffList.reserve(FCompareInts ? 64 : 1024);
    DiagBufferF.assign(size_t(n1) + size_t(n2) + 3, 0);
    DiagBufferB.assign(size_t(n1) + size_t(n2) + 3, 0);

    FDiffList.push_back({0, 0, n1, n2});
    while (!FDiffList.empty()) {
        const SubProblem sp = FDiffList.back();
        FDiffList.pop_back();
        solve(sp[0], sp[1], sp[2], sp[3]);
    }

    DiagBufferF = {};
    DiagBufferB = {};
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
    const size_t span = size_t(l1) + size_t(l2) + 3;
    std::fill_n(DiagBufferF.begin(), span, DiagMinusInf);
    std::fill_n(DiagBufferB.begin(), span, DiagPlusInf);
    qint32 *fp = DiagBufferF.data() + (l1 + 1);
    qint32 *bp = DiagBufferB.data() + (l1 + 1);
    DiagF = fp;
    DiagB = bp;
    fp[1] = -1;
    bp[delta + 1] = l2;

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
    for (qint32 p = 0;; ++p) {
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

} // namespace qb
