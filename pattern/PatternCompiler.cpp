#include "pattern/PatternCompiler.h"

#include "pattern/InvalidArgException.h"

#include <limits>
#include <memory>
#include <type_traits>

namespace {

// Range bounds are codes 0 to 255 in both widths. A wider range would have to be
// spelled out member by member (up to 65536 items for one class) and no pattern
// needs one, so a bound above 255 is refused instead of being cut to 8 bits,
// which would silently match other characters.
constexpr uint32_t kMaxRangeBound = 255;

template <typename TChar>
constexpr uint32_t MaxCode()
{
    return std::numeric_limits<std::make_unsigned_t<TChar>>::max();
}

} // namespace

template <typename TChar>
uint32_t CPatternCompiler<TChar>::CodeAt(int32_t nIndex) const
{
    return static_cast<std::make_unsigned_t<TChar>>(m_pPattern[nIndex]);
}

template <typename TChar>
void CPatternCompiler<TChar>::Append(CExpList<TChar> &list, CObjExp<TChar> &element) const
{
    element.Prepare();
    list.m_aElements.push_back(element);
}

template <typename TChar>
bool CPatternCompiler<TChar>::CompileSequence(CExpList<TChar> &list, int32_t &nIndex,
                                              int32_t nDepth)
{
    bool bStartMarkArmed = false;
    for (;;) {
        const uint32_t c = CodeAt(nIndex);
        if (c == 0)
            return true;
        if (c == ')' || c == '|')
            return true;

        CObjExp<TChar> element;
        element.bNoCase = m_bNoCase ? 1 : 0;
        element.bMarkStart = bStartMarkArmed ? 1 : 0;
        bStartMarkArmed = false;

        switch (c) {
        case '.':
        case '^':
        case '$':
            element.nKind = EXP_SINGLE;
            (c == '.' ? element.bAnyChar : c == '^' ? element.bLineStart : element.bLineEnd) = 1;
            Append(list, element);
            ++nIndex;
            break;
        case '[':
            if (!CompileClass(element, nIndex))
                return false;
            Append(list, element);
            break;
        case '\\':
            if (CodeAt(nIndex + 1) == 0) {
                // A lone '\' at the end escapes nothing: the pattern is unterminated,
                // like an open class, and nothing past the NUL is read.
                ++nIndex;
                return false;
            }
            if (CodeAt(nIndex + 1) == 'c') {
                if (list.IsEmpty())
                    bStartMarkArmed = true;
                else
                    list.m_aElements.back().bMarkEnd = 1;
                nIndex += 2;
                break;
            }
            ++nIndex;
            element.nKind = EXP_SINGLE;
            element.aItems.push_back({DecodeEscape(nIndex)});
            Append(list, element);
            break;
        case '*':
        case '+':
        case '?':
            if (list.IsEmpty())
                throw CInvalidArgException("pattern quantifier has nothing to repeat");
            if (list.m_aElements.back().nKind == EXP_GROUP) {
                // Repeating a group would leave open which repetition its marks
                // describe and what a repeated first-match alternation means;
                // no pattern needs it, so it is refused rather than guessed.
                throw CInvalidArgException("pattern quantifier after a group");
            }
            list.m_aElements.back().nRepeat = c == '+'   ? REP_PLUS
                                              : c == '*' ? REP_STAR
                                                         : REP_OPTIONAL;
            ++nIndex;
            break;
        case '(':
            if (nDepth >= kMaxDepth)
                throw CInvalidArgException("pattern groups nested too deeply");
            element.nKind = EXP_GROUP;
            // The group joins the list before its alternatives exist, so that the
            // list owns each alternative from the moment it is created, also when
            // compiling a later one throws.
            list.m_aElements.push_back(element);
            if (!CompileGroup(list, nIndex, nDepth))
                return false;
            break;
        default:
            element.nKind = EXP_SINGLE;
            element.aItems.push_back({c});
            Append(list, element);
            ++nIndex;
            break;
        }
    }
}

template <typename TChar>
bool CPatternCompiler<TChar>::CompileGroup(CExpList<TChar> &list, int32_t &nIndex, int32_t nDepth)
{
    const size_t nGroup = list.m_aElements.size() - 1;
    bool bOk = true;
    do {
        ++nIndex; // past the '(' or the '|'
        auto pAlternative = std::make_unique<CExpList<TChar>>();
        _OBJDATA<TChar> item;
        item.pList = pAlternative.get();
        list.m_aElements[nGroup].aItems.push_back(item);
        CExpList<TChar> &alternative = *pAlternative.release();
        bOk = CompileSequence(alternative, nIndex, nDepth + 1);
    } while (bOk && CodeAt(nIndex) == '|');
    if (!bOk || CodeAt(nIndex) != ')')
        return false;
    ++nIndex;
    return true;
}

template <typename TChar>
uint32_t CPatternCompiler<TChar>::DecodeEscape(int32_t &nIndex) const
{
    const uint32_t c = CodeAt(nIndex);
    if (c >= '0' && c <= '9') {
        uint32_t nCode = 0;
        for (int nDigits = 0; nDigits < 3 && CodeAt(nIndex) >= '0' && CodeAt(nIndex) <= '9';
             ++nDigits, ++nIndex)
            nCode = nCode * 10 + (CodeAt(nIndex) - '0');
        if (nCode > MaxCode<TChar>())
            throw CInvalidArgException("pattern escape names a code beyond the character set");
        return nCode;
    }
    ++nIndex;
    switch (c) {
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    default:
        return c;
    }
}

template <typename TChar>
bool CPatternCompiler<TChar>::CompileClass(CObjExp<TChar> &element, int32_t &nIndex)
{
    ++nIndex; // past the '['
    if (CodeAt(nIndex) == '^') {
        element.bNegate = 1;
        ++nIndex;
    }
    bool bHasMember = false;
    uint32_t nPrevious = 0; // the member added last
    auto add = [&](uint32_t nCode) {
        element.aItems.push_back({nCode});
        nPrevious = nCode;
        bHasMember = true;
    };
    // Reads one member at nIndex: an escape (where \c is the letter c) or a character.
    // Returns false at the NUL.
    auto readMember = [&](uint32_t &nCode) {
        uint32_t c = CodeAt(nIndex);
        if (c == 0)
            return false;
        if (c != '\\') {
            ++nIndex;
            nCode = c;
            return true;
        }
        ++nIndex;
        if (CodeAt(nIndex) == 0)
            return false;
        nCode = DecodeEscape(nIndex);
        return true;
    };

    for (;;) {
        const uint32_t c = CodeAt(nIndex);
        if (c == 0)
            return false;
        if (c == ']') {
            ++nIndex;
            break;
        }
        if (c == '$') {
            element.bLineEnd = 1;
            ++nIndex;
            continue;
        }
        uint32_t nCode = 0;
        if (c == '-' && bHasMember) {
            ++nIndex;
            if (!readMember(nCode))
                return false;
            if (nPrevious > kMaxRangeBound || nCode > kMaxRangeBound)
                throw CInvalidArgException("pattern range bound above 255");
            for (uint32_t n = nPrevious + 1; n <= nCode; ++n)
                add(n);
            continue;
        }
        if (!readMember(nCode))
            return false;
        add(nCode);
    }
    element.nKind = (element.aItems.empty() && !element.bLineEnd) ? EXP_EMPTY : EXP_SINGLE;
    return true;
}

template class CPatternCompiler<char>;
template class CPatternCompiler<char16_t>;
