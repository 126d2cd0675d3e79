/*
 * Skips through text to the next place where a match could begin. Reset reduces the first element,
 * and a later one at a fixed offset, to at most two values each where possible. Next then compares
 * 16 bytes at a time through NextByBlocks and finishes character by character. A returned position
 * is only a candidate, or the terminating zero.
 */
#include "pattern/CandidateScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <typename TChar>
int CCandidateScan<TChar>::SmallSet(const CObjExp<TChar> &element, TChar aValues[2])
{
    // Codes above 255 are taken only when listed or negated; either rules out the
    // block compare, which looks at values below 256 only.
    if (!element.IsPlain() || element.Accepts(256))
        return 0;
    for (const _OBJDATA<TChar> &item : element.aItems) {
        if (item.ch >= 256)
            return 0;
    }
    // Zero is left out because it ends the text. An element accepting just A and a yields 65 and
    // 97 and returns 2; a third value gives 0, meaning no block compare.
    int nCount = 0;
    for (uint32_t c = 1; c < 256; ++c) {
        if (!element.Accepts(c))
            continue;
        if (++nCount > 2)
            return 0;
        aValues[nCount - 1] = static_cast<TChar>(c);
    }
    // The single value is doubled so that the block loop can compare against both slots without a
    // special case.
    if (nCount == 1)
        aValues[1] = aValues[0];
    return nCount;
}

template <typename TChar>
void CCandidateScan<TChar>::Reset(const CObjExp<TChar> *pFirst, const CObjExp<TChar> *pLater,
                                  int32_t nOffset)
{
    // Only the pointer is kept, so the element must outlive the calls to Next.
    m_pFirst = pFirst;
    m_nFirst = pFirst ? SmallSet(*pFirst, m_aFirst) : 0;
    // The later element only narrows hits of the first, so it is dropped when the first has no
    // small set.
    m_nLater = m_nFirst && pLater ? SmallSet(*pLater, m_aLater) : 0;
    m_nOffset = m_nLater ? nOffset : 0;
}

template <typename TChar>
int32_t CCandidateScan<TChar>::Next(const TChar *pText, int32_t nPos, int32_t nLength) const
{
    if (!m_pFirst)
        return nPos;
    // A negative nLength skips the block compare; the loop below relies on the terminating zero
    // alone.
    if (m_nFirst && nLength >= 0) {
        bool bHit = false;
        nPos = NextByBlocks(pText, nPos, nLength, bHit);
        if (bHit)
            return nPos;
    }
    const CObjExp<TChar> &first = *m_pFirst;
    for (;;) {
        const TChar ch = pText[nPos];
        if (ch == 0 || first.Accepts(CObjExp<TChar>::CodeOf(ch)))
            return nPos;
        ++nPos;
    }
}

#if defined(__SSE2__)
namespace {

template <typename TChar>
inline __m128i Splat(TChar ch)
{
    if constexpr (sizeof(TChar) == 1)
        return _mm_set1_epi8(ch);
    else
        return _mm_set1_epi16(static_cast<short>(ch));
}

template <typename TChar>
inline __m128i Equal(__m128i x, __m128i y)
{
    if constexpr (sizeof(TChar) == 1)
        return _mm_cmpeq_epi8(x, y);
    else
        return _mm_cmpeq_epi16(x, y);
}

inline __m128i Load(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

} // namespace
#endif

template <typename TChar>
int32_t CCandidateScan<TChar>::NextByBlocks(const TChar *pText, int32_t nPos, int32_t nLength,
                                            bool &bHit) const
{
#if defined(__SSE2__)
    constexpr int32_t kPerBlock = 16 / sizeof(TChar);
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Splat(m_aFirst[0]), b = Splat(m_aFirst[1]);
    const __m128i c = Splat(m_aLater[0]), d = Splat(m_aLater[1]);
    // Both loads must stay inside the text. For char with nLength 100 and offset 3, the last start
    // is 81, and the second load then covers 84 to 99.
    while (nPos <= nLength - kPerBlock - m_nOffset) {
        const __m128i x = Load(pText + nPos);
        __m128i hit = _mm_or_si128(Equal<TChar>(x, a), Equal<TChar>(x, b));
        if (m_nLater) {
            const __m128i y = Load(pText + nPos + m_nOffset);
            hit = _mm_and_si128(hit, _mm_or_si128(Equal<TChar>(y, c), Equal<TChar>(y, d)));
        }
        // Added after the offset test, so the terminating zero stops the scan whatever stands at
        // the later position.
        hit = _mm_or_si128(hit, Equal<TChar>(x, zero));
        const unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (nMask) {
            bHit = true;
            // The mask has one bit per byte. For char16_t, a hit in the second unit gives mask 12,
            // whose lowest set bit is 2, and 2 / 2 = 1.
            return nPos + static_cast<int32_t>(__builtin_ctz(nMask) / sizeof(TChar));
        }
        nPos += kPerBlock;
    }
#else
    (void)pText;
    (void)nLength;
    (void)bHit;
#endif
    return nPos; // the caller's loop finishes the last, partial block
}

// The member bodies live here, so another character type needs its own instantiation line.
template class CCandidateScan<char>;
template class CCandidateScan<char16_t>;
