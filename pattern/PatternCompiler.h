#pragma once

#include "pattern/ExpList.h"

#include <cstdint>

// Turns pattern text into CExpList elements, one sequence at a time; a group
// compiles each of its alternatives as a sequence of its own. Used by
// CExpList::Compile only.
template <typename TChar>
class CPatternCompiler
{
public:
    // Groups nested deeper than this are refused: compiling, matching and freeing
    // recurse once per level, and the stack must not run out on a long "((((...".
    static constexpr int32_t kMaxDepth = 100;

    CPatternCompiler(const TChar *pPattern, bool bNoCase) : m_pPattern(pPattern), m_bNoCase(bNoCase)
    {
    }

    // Compiles the sequence that starts at nIndex into list. nIndex ends where the
    // sequence stopped: at the NUL, or at a ')' or '|' that it leaves unconsumed.
    // Returns false for an unterminated class, group or escape.
    bool CompileSequence(CExpList<TChar> &list, int32_t &nIndex, int32_t nDepth);

private:
    uint32_t CodeAt(int32_t nIndex) const;
    // nIndex is on the '['; on success it ends after the ']'.
    bool CompileClass(CObjExp<TChar> &element, int32_t &nIndex);
    // nIndex is on the character after the '\'; it ends after the escape.
    uint32_t DecodeEscape(int32_t &nIndex) const;
    // nIndex is on the '('; the group element is already the last of list.
    bool CompileGroup(CExpList<TChar> &list, int32_t &nIndex, int32_t nDepth);
    void Append(CExpList<TChar> &list, CObjExp<TChar> &element) const;

    const TChar *m_pPattern;
    bool m_bNoCase;
};

extern template class CPatternCompiler<char>;
extern template class CPatternCompiler<char16_t>;
