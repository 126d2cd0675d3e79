#include "PatternTestSupport.h"

namespace {

std::string CodeText(uint32_t c)
{
    if (c > 32 && c < 127)
        return std::string(1, static_cast<char>(c));
    return "\\" + std::to_string(c);
}

template <typename TChar>
std::string DumpElement(const CObjExp<TChar> &element)
{
    std::string s = element.bMarkStart ? "\\c" : "";
    if (element.nKind == EXP_GROUP) {
        s += "(";
        for (size_t i = 0; i < element.aItems.size(); ++i)
            s += (i ? "|" : "") + DumpList(*element.aItems[i].pList);
        s += ")";
    } else if (element.bAnyChar) {
        s += "ANY";
    } else if (element.bLineStart) {
        s += "BOL";
    } else if (element.bLineEnd && !element.bNegate && element.aItems.empty()) {
        s += "EOL";
    } else if (element.aItems.size() == 1 && !element.bNegate && !element.bLineEnd) {
        s += CodeText(element.aItems[0].ch);
    } else {
        s += element.bNegate ? "[^" : "[";
        for (const auto &item : element.aItems)
            s += CodeText(item.ch);
        s += element.bLineEnd ? "$]" : "]";
    }
    static const char *const kRepeat[] = {"", "+", "*", "?"};
    s += kRepeat[element.nRepeat];
    if (element.bMarkEnd)
        s += "\\c";
    return s;
}

} // namespace

template <typename TChar>
std::string DumpList(const CExpList<TChar> &list)
{
    std::string s;
    for (int32_t i = 0; i < list.GetSize(); ++i)
        s += (i ? " " : "") + DumpElement(list.GetAt(i));
    return s;
}

template <typename TChar>
bool AllNoCase(const CExpList<TChar> &list, bool bNoCase)
{
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const CObjExp<TChar> &element = list.GetAt(i);
        if (element.bNoCase != (bNoCase ? 1 : 0))
            return false;
        if (element.nKind == EXP_GROUP) {
            for (const auto &item : element.aItems) {
                if (!AllNoCase(*item.pList, bNoCase))
                    return false;
            }
        }
    }
    return true;
}

template <typename TChar>
std::string CaptureAsBytes(const CMatch<TChar> &match, const TChar *pText, int32_t nFirst,
                           int32_t nSecond)
{
    if constexpr (std::is_same_v<TChar, char>) {
        return match.GetCapture(pText, nFirst, nSecond).toStdString();
    } else {
        std::string s;
        for (QChar c : match.GetCapture(pText, nFirst, nSecond))
            s += static_cast<char>(c.unicode());
        return s;
    }
}

template std::string DumpList(const CExpList<char> &);
template std::string DumpList(const CExpList<char16_t> &);
template bool AllNoCase(const CExpList<char> &, bool);
template bool AllNoCase(const CExpList<char16_t> &, bool);
template std::string CaptureAsBytes(const CMatch<char> &, const char *, int32_t, int32_t);
template std::string CaptureAsBytes(const CMatch<char16_t> &, const char16_t *, int32_t, int32_t);
