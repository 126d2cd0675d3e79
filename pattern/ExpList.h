#pragma once

#include "pattern/ObjExp.h"

#include <cstdint>
#include <utility>
#include <vector>

// A compiled sequence of elements, matched in order: the top level of a pattern, or
// one alternative of a group. The list owns the alternatives its group elements
// point to; RemoveAll, compiling again and the destructor free them.
//
// Most callers use CMatch. The list is public for tests and for code that wants to
// match a compiled sequence at one fixed position (MatchAt).
template <typename TChar>
class CExpList
{
public:
    CExpList() = default;
    virtual ~CExpList();
    CExpList(const CExpList &) = delete;
    CExpList &operator=(const CExpList &) = delete;

    // Compiles the NUL-terminated pPattern into this list, replacing what it held.
    // nStopIndex receives the index at which compilation stopped (the NUL, or a
    // top-level ')' or '|', which ends the pattern). Returns false for an
    // unterminated class, group or trailing '\'; the elements compiled before the
    // error are kept. Throws CInvalidArgException (and leaves the list empty) for a
    // quantifier with nothing to repeat, a quantifier after a group, a range bound
    // above 255, a code too large for the character type, or groups nested too deep.
    bool Compile(const TChar *pPattern, int32_t &nStopIndex, bool bNoCase);

    // Matches the sequence at nPos of the NUL-terminated pText, recording nStart and
    // nEnd in every element it reaches. On success *pnEnd (if given) receives the
    // index after the match.
    bool MatchAt(const TChar *pText, int32_t nPos, int32_t *pnEnd);

    // Frees the alternatives of every group and empties the list.
    void RemoveAll();

    int32_t GetSize() const { return static_cast<int32_t>(m_aElements.size()); }
    bool IsEmpty() const { return m_aElements.empty(); }
    const CObjExp<TChar> &GetAt(int32_t nIndex) const { return m_aElements[nIndex]; }

    // Sets nStart and nEnd of every element, those inside alternatives included, to -1.
    void ResetPositions();

    // Position of mark n (from 1) in mark order, or -1 when the pattern has fewer
    // marks or the mark's element did not take part.
    int32_t GetMark(int32_t n) const;

private:
    template <typename>
    friend class CPatternCompiler;

    template <typename>
    friend class CMatch;

    bool MatchGroup(CObjExp<TChar> &group, const TChar *pText, int32_t nPos);
    // Counts marks down from nLeft; sets nFound when the nLeft-th mark is reached.
    bool WalkMarks(int32_t &nLeft, int32_t &nFound) const;
    // Every mark in mark order: its element, and whether it is the element's start.
    void CollectMarks(std::vector<std::pair<const CObjExp<TChar> *, bool>> &aMarks) const;
    // Sets to -1 the positions that matching wrote since the last reset: the same
    // result as ResetPositions, at the cost of what the last attempts reached.
    void ResetReached();

    std::vector<CObjExp<TChar>> m_aElements;
    // How many leading elements MatchAt has written to since the last reset.
    int32_t m_nReached = 0;
};

extern template class CExpList<char>;
extern template class CExpList<char16_t>;
