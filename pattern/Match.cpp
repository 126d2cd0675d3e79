#include "pattern/Match.h"

#include <algorithm>
#include <limits>

namespace {

inline const char *TextOf(const QByteArray &text)
{
    return text.constData();
}

inline const char16_t *TextOf(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

template <typename TString>
void CheckTextLength(const TString &text)
{
    if (text.size() >= std::numeric_limits<int32_t>::max())
        throw CInvalidArgException("text too long for pattern positions");
}

template <typename TChar>
typename CMatch<TChar>::String MakeString(const TChar *pText, int32_t nLength)
{
    if constexpr (std::is_same_v<TChar, char>)
        return QByteArray(pText, nLength);
    else
        return QString(reinterpret_cast<const QChar *>(pText), nLength);
}

} // namespace

template <typename TChar>
CMatch<TChar>::CMatch(const TChar *pPattern, bool bNoCase)
{
    Compile(pPattern, bNoCase);
}

template <typename TChar>
bool CMatch<TChar>::Compile(const TChar *pPattern, bool bNoCase)
{
    // Nothing of the old pattern may survive a compilation that throws.
    m_scan.Reset(nullptr);
    m_nQuick = 0;
    m_aMarks.clear();
    int32_t nStop = 0;
    const bool bOk = m_list.Compile(pPattern, nStop, bNoCase);
    PrepareSearch();
    return bOk;
}

template <typename TChar>
void CMatch<TChar>::PrepareSearch()
{
    m_list.CollectMarks(m_aMarks);
    while (m_nQuick < std::min(m_list.GetSize(), kMaxQuick) && m_list.GetAt(m_nQuick).IsPlain())
        ++m_nQuick;
    if (m_nQuick == 0)
        return;
    // Only a first element that must take a character lets the search skip positions.
    const CObjExp<TChar> &first = m_list.GetAt(0);
    if (first.nRepeat != REP_ONCE && first.nRepeat != REP_PLUS)
        return;
    // While every element takes exactly one character, element i stands i characters
    // after the first; of those, the one that takes the fewest characters, the
    // farthest on a tie, tells most about a candidate.
    int32_t nLater = 0;
    int nLaterCount = 0;
    TChar aValues[2];
    for (int32_t i = 1; first.nRepeat == REP_ONCE && i < m_nQuick; ++i) {
        const CObjExp<TChar> &element = m_list.GetAt(i);
        if (element.nRepeat != REP_ONCE)
            break;
        const int nCount = CCandidateScan<TChar>::SmallSet(element, aValues);
        if (nCount > 0 && (nLaterCount == 0 || nCount <= nLaterCount)) {
            nLater = i;
            nLaterCount = nCount;
        }
    }
    m_scan.Reset(&first, nLater ? &m_list.GetAt(nLater) : nullptr, nLater);
}

template <typename TChar>
bool CMatch<TChar>::QuickTakes(const TChar *pText, int32_t nPos) const
{
    // The leading plain elements matched as MatchAt would, possessively, but without
    // recording anything. Nothing is read past a character that was not taken, so
    // nothing past the NUL.
    int32_t nAt = nPos;
    for (int32_t i = 0; i < m_nQuick; ++i) {
        const CObjExp<TChar> &element = m_list.GetAt(i);
        auto takes = [&] { return element.Accepts(CObjExp<TChar>::CodeOf(pText[nAt])); };
        switch (element.nRepeat) {
        case REP_ONCE:
            if (!takes())
                return false;
            ++nAt;
            break;
        case REP_OPTIONAL:
            if (takes())
                ++nAt;
            break;
        case REP_PLUS:
            if (!takes())
                return false;
            [[fallthrough]];
        default:
            while (takes())
                ++nAt;
            break;
        }
    }
    return true;
}

template <typename TChar>
bool CMatch<TChar>::Attempt(const TChar *pText, int32_t nPos, int32_t *pnEnd)
{
    m_list.ResetReached();
    return m_list.MatchAt(pText, nPos, pnEnd);
}

template <typename TChar>
bool CMatch<TChar>::Find(const TChar *pText, int32_t nStart, int32_t *pnEnd)
{
    return Search(pText, nStart, pnEnd, -1);
}

template <typename TChar>
bool CMatch<TChar>::Find(const String &text, int32_t nStart, int32_t *pnEnd)
{
    CheckTextLength(text);
    if (nStart > text.size())
        throw CInvalidArgException("search start beyond the text");
    return Search(TextOf(text), nStart, pnEnd, static_cast<int32_t>(text.size()));
}

template <typename TChar>
bool CMatch<TChar>::Search(const TChar *pText, int32_t nStart, int32_t *pnEnd, int32_t nLength)
{
    if (m_list.IsEmpty())
        throw CInvalidArgException("search with an empty pattern");
    if (nStart < 0)
        throw CInvalidArgException("search start before the text");

    int32_t nEnd = 0;
    if (m_list.GetAt(0).bLineStart) {
        // Velmora tries an anchored pattern once, where it was told to start.
        if (!Attempt(pText, nStart, &nEnd))
            return false;
        if (pnEnd)
            *pnEnd = nEnd;
        return true;
    }

    int32_t nPos = nStart;
    int32_t nLastAttempt = -1;
    for (;; ++nPos) {
        // Positions that the scan or the prefix rule out would fail at once.
        nPos = m_scan.Next(pText, nPos, nLength);
        if (pText[nPos] == 0)
            break;
        if (!QuickTakes(pText, nPos))
            continue;
        nLastAttempt = nPos;
        if (Attempt(pText, nPos, &nEnd)) {
            if (pnEnd)
                *pnEnd = nEnd;
            return true;
        }
    }
    // A failed search leaves the positions of its last attempt, the one at the last
    // character; if that position was skipped, make the attempt to record them.
    if (nPos == nStart)
        m_list.ResetReached();
    else if (nLastAttempt != nPos - 1)
        Attempt(pText, nPos - 1, nullptr);
    return false;
}

template <typename TChar>
bool CMatch<TChar>::Find(const TChar *pText)
{
    if (m_list.IsEmpty())
        return false;

    if (m_list.GetAt(0).bLineStart) {
        // Murmel tries an anchored pattern at every line start: index 0 and after
        // each "\n" (so also after "\r\n", but not after a lone "\r"). A "\n" that
        // ends the text starts no further line.
        int32_t nPos = 0;
        for (;;) {
            if (Attempt(pText, nPos, nullptr))
                return true;
            while (pText[nPos] != 0 && pText[nPos] != '\n')
                ++nPos;
            if (pText[nPos] == 0 || pText[nPos + 1] == 0)
                return false;
            ++nPos;
        }
    }

    // Unanchored, Murmel searches exactly as Velmora does from index 0.
    return Search(pText, 0, nullptr, -1);
}

template <typename TChar>
bool CMatch<TChar>::Find(const String &text)
{
    CheckTextLength(text);
    if (m_list.IsEmpty() || m_list.GetAt(0).bLineStart)
        return Find(TextOf(text));
    return Search(TextOf(text), 0, nullptr, static_cast<int32_t>(text.size()));
}

template <typename TChar>
int32_t CMatch<TChar>::GetMark(int32_t n) const
{
    if (n < 1 || n > static_cast<int32_t>(m_aMarks.size()))
        return -1;
    const auto &[pElement, bStart] = m_aMarks[n - 1];
    return bStart ? pElement->nStart : pElement->nEnd;
}

template <typename TChar>
typename CMatch<TChar>::String CMatch<TChar>::GetCapture(const TChar *pText, int32_t nFirst,
                                                         int32_t nSecond) const
{
    const int32_t a = GetMark(nFirst);
    const int32_t b = GetMark(nSecond);
    if (a < 0 || b < a)
        return String();
    return MakeString(pText + a, b - a);
}

template <typename TChar>
typename CMatch<TChar>::String CMatch<TChar>::GetCapture(const String &text, int32_t nFirst,
                                                         int32_t nSecond) const
{
    const int32_t a = GetMark(nFirst);
    const int32_t b = GetMark(nSecond);
    if (a < 0 || b < a || b > text.size())
        return String();
    return MakeString(TextOf(text) + a, b - a);
}

template class CMatch<char>;
template class CMatch<char16_t>;
