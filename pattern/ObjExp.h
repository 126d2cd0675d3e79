#pragma once

#include "pattern/ObjData.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

// Element kinds (nKind).
enum : int32_t
{
    EXP_EMPTY = 0,  // an empty class: matches nothing
    EXP_SINGLE = 1, // a literal, a class, '.', '^' or '$'
    EXP_GROUP = 2,  // a group; its items are its alternatives
};

// Repeat modes (nRepeat).
enum : int32_t
{
    REP_ONCE = 0,
    REP_PLUS = 1,     // one or more
    REP_STAR = 2,     // zero or more
    REP_OPTIONAL = 3, // zero or one
};

// One element of a compiled pattern. A plain record: the compiler fills the fields,
// matching writes nStart and nEnd. Copying an element copies its items, so for a
// group the copy points at the same alternatives; only the owning CExpList frees them.
template <typename TChar>
class CObjExp
{
public:
    std::vector<_OBJDATA<TChar>> aItems;
    int32_t nKind = EXP_EMPTY;
    int32_t nRepeat = REP_ONCE;
    int32_t bNegate = 0;
    int32_t bAnyChar = 0;
    int32_t bLineEnd = 0;
    int32_t bLineStart = 0;
    int32_t bMarkEnd = 0;
    int32_t bMarkStart = 0;
    int32_t bNoCase = 0;
    int32_t nStart = -1;
    int32_t nEnd = -1;

    // Derives the per-character lookup from the items and flags. The compiler calls
    // it once the element is complete; IsPlain, Accepts and the matching rely on it.
    void Prepare();

    // A plain element consumes exactly one character per step and decides by the
    // character alone: a literal, a class, '.' or an empty class. Not '^', '$' or a
    // class holding '$', which look at line ends, and not a group.
    bool IsPlain() const { return m_bPlain; }

    // Whether one step of a plain element takes code c. Code 0, the end of the
    // text, is never taken.
    bool Accepts(uint32_t c) const
    {
        if (c < 256)
            return (m_aLow[c >> 6] >> (c & 63)) & 1;
        return m_bHighMatches != AnyItemEquals(c);
    }

    static uint32_t CodeOf(TChar ch) { return static_cast<std::make_unsigned_t<TChar>>(ch); }

    // One step of a single-position element at nPos (nPos is never past the NUL).
    // Returns whether it succeeded; nNext is the position after it (nPos when it
    // failed or consumed nothing).
    bool Step(const TChar *pText, int32_t nPos, int32_t &nNext) const;

    // A single-position element with its repeat mode at nPos: records nStart and
    // nEnd and returns whether the element matched.
    bool MatchSingle(const TChar *pText, int32_t nPos)
    {
        return m_bPlain ? MatchPlain(pText, nPos) : MatchLineElement(pText, nPos);
    }

private:
    // Plain elements are nearly every element matched; keep their path short.
    bool MatchPlain(const TChar *pText, int32_t nPos)
    {
        int32_t nAt = nPos;
        if (nRepeat == REP_ONCE || nRepeat == REP_OPTIONAL) {
            if (Accepts(CodeOf(pText[nAt])))
                ++nAt;
            else if (nRepeat == REP_ONCE)
                return Fail();
        } else {
            while (Accepts(CodeOf(pText[nAt])))
                ++nAt;
            if (nAt == nPos && nRepeat == REP_PLUS)
                return Fail();
        }
        nStart = nPos;
        nEnd = nAt;
        return true;
    }
    bool MatchLineElement(const TChar *pText, int32_t nPos);
    bool Fail()
    {
        nStart = nEnd = -1;
        return false;
    }
    bool AnyItemEquals(uint32_t c) const;

    std::array<uint64_t, 4> m_aLow{}; // bit c: a step takes code c (c < 256)
    bool m_bHighMatches = false;      // codes >= 256 that are not items: taken?
    bool m_bPlain = false;
};

extern template class CObjExp<char>;
extern template class CObjExp<char16_t>;
