// SPDX-License-Identifier: GPL-3.0-or-later
// The result builder shared by the diff engines.
#include "frmDiff/DiffTypes.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

namespace qb {

// Holds the input of a comparison and builds its result as a list of records from left to right.
// Execute loads the input, and executeInput resets the old result and calls the engine's run(),
// which reports changes through addChanges in ascending order of position. Matches before a change
// are filled in from the running record, and appendMatchesToEnd closes the list. Lists are
// borrowed by pointer, so they must outlive the run.
void DiffInput::setLists(const quint32 *a, qint32 na, const quint32 *b, qint32 nb)
{
    clear();
    m_list1 = a;
    m_list2 = b;
    m_n1 = na;
    m_n2 = nb;
}

void DiffInput::setStrings(const QString &a, const QString &b, bool ignoreCase)
{
    clear();
    m_strings = true;
    m_ignoreCase = ignoreCase;
    m_strHold1 = a;
    m_strHold2 = b;
    // The pointers go into the held copies, so these must be assigned first and stay unchanged
    // during the run.
    m_str1 = reinterpret_cast<const char16_t *>(m_strHold1.constData());
    m_str2 = reinterpret_cast<const char16_t *>(m_strHold2.constData());
    m_n1 = qint32(a.size());
    m_n2 = qint32(b.size());
    if (ignoreCase) {
        m_lower1.resize(size_t(m_n1));
        m_lower2.resize(size_t(m_n2));
        for (qint32 i = 0; i < m_n1; ++i)
            m_lower1[size_t(i)] = QChar::toLower(m_str1[i]);
        for (qint32 i = 0; i < m_n2; ++i)
            m_lower2[size_t(i)] = QChar::toLower(m_str2[i]);
    }
}

void DiffInput::clear()
{
    *this = DiffInput();
}

bool DiffEngineBase::Execute(const std::vector<quint32> &alist1, const std::vector<quint32> &alist2)
{
    // A handler run by processMessages may call back in here; refusing keeps the running input
    // from being replaced.
    if (FExecuting)
        return false;
    m_input.setLists(alist1.data(), qint32(alist1.size()), alist2.data(), qint32(alist2.size()));
    FIgnoreCase = false;
    return executeInput();
}

bool DiffEngineBase::Execute(const QString &s1, const QString &s2, bool bIgnoreCase)
{
    if (FExecuting)
        return false;
    m_input.setStrings(s1, s2, bIgnoreCase);
    FIgnoreCase = bIgnoreCase;
    return executeInput();
}

bool DiffEngineBase::executeInput()
{
    // The rollback resets the flag on an exception from run() too, so the engine does not stay
    // locked.
    const QScopedValueRollback<bool> executing(FExecuting, true);
    FCancelled = false;
    Clear();
    run();
    m_input.clear();
    if (FCancelled) {
        Clear();
        return false;
    }
    return true;
}

void DiffEngineBase::Clear()
{
    CompareList.clear();
    CompareList.shrink_to_fit();
    FLastCompareRec = TCompareRec();
    FLastCompareRec.Kind = ckNone;
    FLastCompareRec.oldIndex1 = -1;
    FLastCompareRec.oldIndex2 = -1;
    FDiffStats = TDiffStats();
    m_trailRunStart = 0;
}

void DiffEngineBase::processMessages()
{
    if (m_processMessages)
        m_processMessages();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void DiffEngineBase::setElements(TCompareRec &rec, bool first, bool second) const
{
    // Record positions of strings start at 1, so the base comes off before indexing; list
    // positions index directly.
    const qint32 b = base();
    if (m_input.isStrings()) {
        rec.chr1 = first ? char16_t(m_input.value1(rec.oldIndex1 - b)) : 0;
        rec.chr2 = second ? char16_t(m_input.value2(rec.oldIndex2 - b)) : 0;
    } else {
        rec.int1 = first ? m_input.value1(rec.oldIndex1) : 0;
        rec.int2 = second ? m_input.value2(rec.oldIndex2) : 0;
    }
}

void DiffEngineBase::appendRecord(const TCompareRec &rec)
{
    if (CompareList.empty() || CompareList.back().Kind != rec.Kind)
        m_trailRunStart = CompareList.size();
    CompareList.push_back(rec);
}

void DiffEngineBase::appendMatch()
{
    FLastCompareRec.Kind = ckNone;
    ++FLastCompareRec.oldIndex1;
    ++FLastCompareRec.oldIndex2;
    setElements(FLastCompareRec, true, true);
    appendRecord(FLastCompareRec);
    ++FDiffStats.matches;
}

// Three deletions followed by two additions end as two modifications and one deletion: each
// addition converts the first unpaired deletion, and m_trailRunStart moves on to the next one. The
// list does not grow, and the deletion already counted moves over to the modifications.
void DiffEngineBase::appendOneSided(TChangeKind kind)
{
    const bool adding = kind == ckAdd;
    const TChangeKind opposite = adding ? ckDelete : ckAdd;
    qint32 &position = adding ? FLastCompareRec.oldIndex2 : FLastCompareRec.oldIndex1;
    if (FLastCompareRec.Kind == opposite && !CompareList.empty() && CompareList.back().Kind == opposite) {
        // An addition next to a deletion (or the other way round) pairs into a modification.
        TCompareRec &rec = CompareList[m_trailRunStart];
        rec.Kind = ckModify;
        (adding ? rec.oldIndex2 : rec.oldIndex1) = ++position;
        setElements(rec, true, true);
        --(adding ? FDiffStats.deletes : FDiffStats.adds);
        ++FDiffStats.modifies;
        ++m_trailRunStart;
        if (m_trailRunStart == CompareList.size())
            FLastCompareRec.Kind = ckModify; // the next append starts a run of its own
        return;
    }
    FLastCompareRec.Kind = kind;
    ++position;
    setElements(FLastCompareRec, !adding, adding);
    appendRecord(FLastCompareRec);
    ++(adding ? FDiffStats.adds : FDiffStats.deletes);
}

// With both sides empty this adds no change, but addChanges still fills in the matches before o1.
bool DiffEngineBase::addWhenOneSideEmpty(qint32 o1, qint32 l1, qint32 l2)
{
    if (l1 == 0)
        addChanges(o1 + base(), l2, ckAdd);
    else if (l2 == 0)
        addChanges(o1 + base(), l1, ckDelete);
    return l1 == 0 || l2 == 0;
}

void DiffEngineBase::addChanges(qint32 p, qint32 count, TChangeKind kind)
{
    if (m_input.isStrings()) {
        // Raising the initial -1 to 0 makes the first increment give position 1, where strings
        // start.
        FLastCompareRec.oldIndex1 = qMax(FLastCompareRec.oldIndex1, 0);
        FLastCompareRec.oldIndex2 = qMax(FLastCompareRec.oldIndex2, 0);
    }
    // For a list and p = 3 this adds matches until oldIndex1 is 2, the element just before the
    // change.
    while (FLastCompareRec.oldIndex1 < p - 1)
        appendMatch();

    for (qint32 i = 0; i < count; ++i) {
        switch (kind) {
        case ckNone:
        case ckModify:
            appendMatch();
            break;
        case ckAdd:
        case ckDelete:
            appendOneSided(kind);
            break;
        }
    }
}

void DiffEngineBase::appendMatchesToEnd()
{
    // Five list elements give p = 5 and five characters p = 6, so matches run up to index 4 or
    // position 5.
    addChanges(m_input.size1() + base(), 0, ckNone);
}

} // namespace qb
