/*
 * Decides what a single-position element takes. Prepare turns items and flags into a bit table for
 * codes below 256, which answers for plain elements. Elements that look at line starts or ends go
 * through MatchLineElement, which repeats Step as nRepeat demands.
 */
#include "pattern/ObjExp.h"

namespace {

// Case folding of the language: only a to z have another case.
inline uint32_t OtherCase(uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

} // namespace

template <typename TChar>
void CObjExp<TChar>::Prepare()
{
    m_aLow.fill(0);
    m_bHighMatches = false;
    m_bPlain = false;
    if (nKind == EXP_EMPTY) {
        m_bPlain = true; // takes nothing, whatever bNegate says
        return;
    }
    if (nKind != EXP_SINGLE || bLineStart || bLineEnd)
        return;
    m_bPlain = true;
    if (bAnyChar) {
        m_aLow.fill(~uint64_t(0));
        m_bHighMatches = true;
    } else {
        // Four words of 64 bits cover codes 0 to 255: 'A' is 65, so word 1, bit 1.
        auto set = [this](uint32_t c) { m_aLow[c >> 6] |= uint64_t(1) << (c & 63); };
        for (const _OBJDATA<TChar> &item : aItems) {
            // Larger codes stay in aItems only, where Accepts looks them up.
            if (item.ch >= 256)
                continue;
            set(item.ch);
            if (bNoCase)
                set(OtherCase(item.ch));
        }
        // Inverting must wait until both cases are set, so that [^a] without case refuses 'A' as
        // well.
        if (bNegate) {
            for (uint64_t &word : m_aLow)
                word = ~word;
        }
        // Accepts compares this with the item lookup, so a negated class takes a high code unless
        // it is listed.
        m_bHighMatches = bNegate != 0;
    }
    // The terminating NUL is never consumed, whatever the class says.
    m_aLow[0] &= ~uint64_t(1);
}

template <typename TChar>
bool CObjExp<TChar>::AnyItemEquals(uint32_t c) const
{
    for (const _OBJDATA<TChar> &item : aItems) {
        if (item.ch == c)
            return true;
    }
    return false;
}

template <typename TChar>
bool CObjExp<TChar>::Step(const TChar *pText, int32_t nPos, int32_t &nNext) const
{
    nNext = nPos;
    if (m_bPlain) {
        if (!Accepts(CodeOf(pText[nPos])))
            return false;
        nNext = nPos + 1;
        return true;
    }
    if (bLineStart)
        return nPos == 0 || pText[nPos - 1] == '\n' || pText[nPos - 1] == '\r';
    if (!bLineEnd)
        return false; // a group is no single-position element
    const uint32_t c = CodeOf(pText[nPos]);
    int32_t nLength = -1; // length of the line end at nPos, -1 when there is none
    if (c == 0)
        nLength = 0;
    else if (c == '\n')
        nLength = 1;
    else if (c == '\r')
        nLength = pText[nPos + 1] == '\n' ? 2 : 1;
    if (bNegate) {
        // The NUL has length 0, so it is refused here and the step below cannot pass the end of
        // the text.
        if (nLength >= 0)
            return false;
        nNext = nPos + 1;
        return true;
    }
    if (nLength < 0)
        return false;
    nNext = nPos + nLength;
    return true;
}

template <typename TChar>
bool CObjExp<TChar>::MatchLineElement(const TChar *pText, int32_t nPos)
{
    int32_t nNext = nPos;
    if (nRepeat == REP_ONCE || nRepeat == REP_OPTIONAL) {
        // A failed step leaves nNext at nPos, so an optional element records an empty match.
        if (!Step(pText, nPos, nNext) && nRepeat == REP_ONCE)
            return Fail();
        nStart = nPos;
        nEnd = nNext;
        return true;
    }
    int32_t nAt = nPos;
    bool bAny = false;
    while (Step(pText, nAt, nNext)) {
        bAny = true;
        // On "\r\n\n" a repeated '$' takes 2, then 1, then stops at the NUL with nEnd 3.
        if (nNext == nAt)
            break; // a step that consumes nothing would succeed forever
        nAt = nNext;
    }
    // bAny is needed because '$' with '+' succeeds at the NUL without moving nAt.
    if (!bAny && nRepeat == REP_PLUS)
        return Fail();
    nStart = nPos;
    nEnd = nAt;
    return true;
}

template class CObjExp<char>;
template class CObjExp<char16_t>;
