// SPDX-License-Identifier: GPL-3.0-or-later
// Shared types of the line and character diff engines, and the result builder they share.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <vector>

namespace qb {

enum TChangeKind : quint8 {
    ckNone = 0,   // the two elements match
    ckAdd = 1,    // an element only in the second sequence
    ckDelete = 2, // an element only in the first sequence
    ckModify = 3, // an element of the first sequence replaced by one of the second
};

// One position of an alignment. Lists count positions from 0, strings from 1. An addition's
// oldIndex1 (a deletion's oldIndex2) is the running position of the other sequence when the
// record was appended.
struct TCompareRec {
    TChangeKind Kind = ckNone;
    qint32 oldIndex1 = -1;
    qint32 oldIndex2 = -1;
    union {
        struct {
            char16_t chr1;
            char16_t chr2;
        };
        struct {
            quint32 int1;
            quint32 int2;
        };
    };
    TCompareRec() : int1(0), int2(0) {}
};

struct TDiffStats {
    qint32 matches = 0;
    qint32 adds = 0;
    qint32 deletes = 0;
    qint32 modifies = 0;
};

enum TDiffAlgorithm { algND, algNP };

// Diagonal numbers of an engine's vectors stay within +-MaxDiagonal.
constexpr qint32 MaxDiagonal = 16777215;
constexpr qint32 DiagMinusInf = -2147483647;
constexpr qint32 DiagPlusInf = 2147483647;

// The two inputs of one run: two lists of 32-bit values or two strings (compared by character,
// optionally without regard to case). Positions here are 0-based for both kinds.
class DiffInput
{
public:
    void setLists(const quint32 *a, qint32 na, const quint32 *b, qint32 nb);
    void setStrings(const QString &a, const QString &b, bool ignoreCase);
    void clear();

    bool isStrings() const { return m_strings; }
    qint32 size1() const { return m_n1; }
    qint32 size2() const { return m_n2; }
    bool equal(qint32 i1, qint32 i2) const
    {
        if (!m_strings)
            return m_list1[i1] == m_list2[i2];
        const char16_t a = m_str1[i1], b = m_str2[i2];
        return a == b || (m_ignoreCase && m_lower1[i1] == m_lower2[i2]);
    }
    quint32 value1(qint32 i) const { return m_strings ? m_str1[i] : m_list1[i]; }
    quint32 value2(qint32 i) const { return m_strings ? m_str2[i] : m_list2[i]; }

private:
    bool m_strings = false;
    bool m_ignoreCase = false;
    const quint32 *m_list1 = nullptr;
    const quint32 *m_list2 = nullptr;
    const char16_t *m_str1 = nullptr;
    const char16_t *m_str2 = nullptr;
    QString m_strHold1, m_strHold2;                // keep the strings alive for the run
    std::vector<char16_t> m_lower1, m_lower2;      // lower-case forms for IgnoreCase
    qint32 m_n1 = 0;
    qint32 m_n2 = 0;
};

// What both engines share: the result list, the running record, the statistics, the
// executing/cancel flags and the append step that builds the result from left to right.
class DiffEngineBase
{
public:
    virtual ~DiffEngineBase() = default;

    bool Execute(const std::vector<quint32> &alist1, const std::vector<quint32> &alist2);
    bool Execute(const QString &s1, const QString &s2, bool bIgnoreCase);
    void Clear();
    void Cancel() { FCancelled = true; }

    qint32 Count() const { return qint32(CompareList.size()); }
    TCompareRec Compares(qint32 index) const { return CompareList.at(size_t(index)); }
    const std::vector<TCompareRec> &compareList() const { return CompareList; }
    TDiffStats DiffStats() const { return FDiffStats; }
    bool Cancelled() const { return FCancelled; }
    bool Executing() const { return FExecuting; }

    // Called at the engine's message-processing points (default: the application's pending
    // events, when an application exists). Tests and hosts may replace it.
    void setProcessMessages(std::function<void()> fn) { m_processMessages = std::move(fn); }

protected:
    virtual void run() = 0;
    void processMessages();
    // The append step: p is a position of the first sequence in record coordinates.
    void addChanges(qint32 p, qint32 count, TChangeKind kind);
    // A run missing on one side is all additions or all deletions: adds it and answers true.
    bool addWhenOneSideEmpty(qint32 o1, qint32 l1, qint32 l2);
    void appendMatchesToEnd();
    qint32 base() const { return m_input.isStrings() ? 1 : 0; }
    void setElements(TCompareRec &rec, bool first, bool second) const;

    DiffInput m_input;
    std::vector<TCompareRec> CompareList;
    TCompareRec FLastCompareRec;
    TDiffStats FDiffStats;
    bool FCancelled = false;
    bool FExecuting = false;
    bool FIgnoreCase = false;

private:
    bool executeInput();
    void appendMatch();
    void appendOneSided(TChangeKind kind);
    void appendRecord(const TCompareRec &rec);
    size_t m_trailRunStart = 0; // first record of the run of equal kinds that ends the list
    std::function<void()> m_processMessages;
};

} // namespace qb
