#pragma once

#include "pattern/ObjExp.h"

#include <cstdint>

// Finds the positions where an unanchored search can succeed at all: those whose
// character the pattern's first element takes. Searches spend most of their time
// between such positions, so when the first element takes only one or two
// characters and the text's length is known, whole blocks of text are compared at
// once, together with a later element at a fixed distance (the ':' of
// "Content-Length:"), which rules out most positions that only begin right.
template <typename TChar>
class CCandidateScan
{
public:
    // pFirst: a plain first element that must take a character (not zero-or-more),
    // or nullptr, which makes every position a candidate. pLater: a plain element
    // that must take the character nOffset (1 to 15) after the first, or nullptr.
    void Reset(const CObjExp<TChar> *pFirst, const CObjExp<TChar> *pLater = nullptr,
               int32_t nOffset = 0);

    // The first index from nPos on whose character is the terminating NUL or one the
    // first element takes (and, where blocks are compared, whose later character the
    // later element takes). nLength is the text's length when known, else -1; with
    // a length nothing at or past nLength is read.
    int32_t Next(const TChar *pText, int32_t nPos, int32_t nLength) const;

    // The number of characters element takes when they are at most two, all below
    // 256 (they go to aValues); 0 otherwise.
    static int SmallSet(const CObjExp<TChar> &element, TChar aValues[2]);

private:
    // Compares whole blocks inside nLength; bHit tells whether it stopped on a hit
    // or before a last, partial block.
    int32_t NextByBlocks(const TChar *pText, int32_t nPos, int32_t nLength, bool &bHit) const;

    const CObjExp<TChar> *m_pFirst = nullptr;
    int m_nFirst = 0; // 1 or 2 when blocks can be compared; 0 otherwise
    TChar m_aFirst[2] = {};
    int32_t m_nOffset = 0;
    int m_nLater = 0; // 1 or 2 when a later element is compared too
    TChar m_aLater[2] = {};
};

extern template class CCandidateScan<char>;
extern template class CCandidateScan<char16_t>;
