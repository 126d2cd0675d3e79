/*
 * Matches a compiled sequence from left to right without backtracking: each element starts where
 * the one before it ended, and the first that fails ends the attempt. A group recurses into its
 * alternatives, which are lists of the same type. Matching leaves its result in the elements'
 * nStart and nEnd, from which marks are read afterwards, so positions left by an earlier attempt
 * must be reset before a new one.
 */
#include "pattern/ExpList.h"

#include "pattern/PatternCompiler.h"

#include <algorithm>

template <typename TChar>
CExpList<TChar>::~CExpList()
{
    RemoveAll();
}

template <typename TChar>
void CExpList<TChar>::RemoveAll()
{
    for (CObjExp<TChar> &element : m_aElements) {
        // Only a group's items hold pList. In other elements the same union holds a character
        // code, which must not be deleted.
        if (element.nKind != EXP_GROUP)
            continue;
        for (_OBJDATA<TChar> &item : element.aItems)
            delete item.pList;
        element.aItems.clear();
    }
    m_aElements.clear();
    m_nReached = 0;
}

template <typename TChar>
bool CExpList<TChar>::Compile(const TChar *pPattern, int32_t &nStopIndex, bool bNoCase)
{
    RemoveAll();
    nStopIndex = 0;
    try {
        CPatternCompiler<TChar> compiler(pPattern, bNoCase);
        // nStopIndex is also the compiler's running index, so it has to start at 0.
        return compiler.CompileSequence(*this, nStopIndex, 0);
    } catch (...) {
        // A pattern that cannot be compiled leaves nothing half-built behind.
        RemoveAll();
        throw;
    }
}

template <typename TChar>
bool CExpList<TChar>::MatchAt(const TChar *pText, int32_t nPos, int32_t *pnEnd)
{
    int32_t nAt = nPos;
    const int32_t nCount = GetSize();
    for (int32_t i = 0; i < nCount; ++i) {
        CObjExp<TChar> &element = m_aElements[i];
        const bool bMatched = element.nKind == EXP_GROUP ? MatchGroup(element, pText, nAt)
                                                         : element.MatchSingle(pText, nAt);
        if (!bMatched) {
            // The failing element counts as reached, since it was written too: failing at i = 2
            // gives 3. The maximum keeps an earlier, longer attempt covered until the next reset.
            m_nReached = std::max(m_nReached, i + 1);
            return false;
        }
        nAt = element.nEnd;
    }
    m_nReached = nCount;
    if (pnEnd)
        *pnEnd = nAt;
    return true;
}

template <typename TChar>
bool CExpList<TChar>::MatchGroup(CObjExp<TChar> &group, const TChar *pText, int32_t nPos)
{
    for (_OBJDATA<TChar> &item : group.aItems) {
        int32_t nEnd = nPos;
        // The first alternative that matches is final. With (a|ab)c on "abc" the group takes "a",
        // c then fails on 'b', and "ab" is not tried.
        if (item.pList->MatchAt(pText, nPos, &nEnd)) {
            group.nStart = nPos;
            group.nEnd = nEnd;
            return true;
        }
    }
    group.nStart = group.nEnd = -1;
    return false;
}

template <typename TChar>
void CExpList<TChar>::ResetPositions()
{
    for (CObjExp<TChar> &element : m_aElements) {
        element.nStart = element.nEnd = -1;
        if (element.nKind == EXP_GROUP) {
            for (_OBJDATA<TChar> &item : element.aItems)
                item.pList->ResetPositions();
        }
    }
    m_nReached = 0;
}

template <typename TChar>
void CExpList<TChar>::ResetReached()
{
    for (int32_t i = 0; i < m_nReached; ++i) {
        CObjExp<TChar> &element = m_aElements[i];
        element.nStart = element.nEnd = -1;
        if (element.nKind == EXP_GROUP) {
            // Each alternative keeps its own m_nReached, so one that was not tried costs nothing
            // here, while one that failed part way is still cleared.
            for (_OBJDATA<TChar> &item : element.aItems)
                item.pList->ResetReached();
        }
    }
    m_nReached = 0;
}

template <typename TChar>
bool CExpList<TChar>::WalkMarks(int32_t &nLeft, int32_t &nFound) const
{
    for (const CObjExp<TChar> &element : m_aElements) {
        // nLeft is shared with the nested calls, so counting runs on through groups: an element's
        // start mark, its end mark, then the marks inside it.
        if (element.bMarkStart && --nLeft == 0) {
            nFound = element.nStart;
            return true;
        }
        if (element.bMarkEnd && --nLeft == 0) {
            nFound = element.nEnd;
            return true;
        }
        if (element.nKind == EXP_GROUP) {
            for (const _OBJDATA<TChar> &item : element.aItems) {
                if (item.pList->WalkMarks(nLeft, nFound))
                    return true;
            }
        }
    }
    return false;
}

template <typename TChar>
void CExpList<TChar>::CollectMarks(
    std::vector<std::pair<const CObjExp<TChar> *, bool>> &aMarks) const
{
    for (const CObjExp<TChar> &element : m_aElements) {
        if (element.bMarkStart)
            aMarks.emplace_back(&element, true);
        if (element.bMarkEnd)
            aMarks.emplace_back(&element, false);
        if (element.nKind == EXP_GROUP) {
            for (const _OBJDATA<TChar> &item : element.aItems)
                item.pList->CollectMarks(aMarks);
        }
    }
}

template <typename TChar>
int32_t CExpList<TChar>::GetMark(int32_t n) const
{
    // WalkMarks decrements before it compares with 0, so a count below 1 would never hit.
    if (n < 1)
        return -1;
    int32_t nLeft = n;
    int32_t nFound = -1;
    return WalkMarks(nLeft, nFound) ? nFound : -1;
}

template class CExpList<char>;
template class CExpList<char16_t>;
