// Threat model: the texts that patterns search come from outside the program: the
// update page and the HTTP response headers from the network, ssh prompts from the
// ssh client and the server it talks to. Patterns are fixed in the program, but
// they are fuzzed as well so that any pattern compiles to something sound. Whatever
// the input, compiling, both searches in both widths and reading every mark and
// capture must not crash, read outside the pattern or the text, leak or hit
// undefined behaviour; positions stay inside the text; the 8-bit and 16-bit builds
// agree on the same characters; the length-aware and NUL-terminated forms agree.
// Patterns are cut to 128 and texts to 512 characters: a search may cost
// alternatives x text length squared, and longer inputs only slow the fuzzer.
//
// Input: one flag byte (bit 0: ignore case; bit 1: the rest is 16-bit code units in
// little-endian pairs, else one character per byte; bits 2-7: search start), then
// the pattern up to the first NUL character, then the text (which may hold more
// NULs: the text ends at the first one).

#include "pattern/Match.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr size_t kMaxPattern = 128;
constexpr size_t kMaxText = 512;

void Require(bool bCondition)
{
    if (!bCondition)
        __builtin_trap();
}

struct Outcome
{
    bool bThrew = false;
    bool bCompiled = false;
    bool bFound = false;
    int32_t nEnd = -1;
    std::vector<int32_t> aMarks;
    bool bMurmelFound = false;
};

template <typename TChar>
std::unique_ptr<TChar[]> ExactCopy(const std::vector<uint16_t> &units)
{
    std::unique_ptr<TChar[]> p(new TChar[units.size() + 1]);
    for (size_t i = 0; i < units.size(); ++i)
        p[i] = static_cast<TChar>(units[i]);
    p[units.size()] = 0;
    return p;
}

template <typename TChar>
typename CMatch<TChar>::String MakeString(const TChar *p, size_t nLength)
{
    if constexpr (sizeof(TChar) == 1)
        return QByteArray(p, static_cast<qsizetype>(nLength));
    else
        return QString(reinterpret_cast<const QChar *>(p), static_cast<qsizetype>(nLength));
}

template <typename TChar>
Outcome Run(const std::vector<uint16_t> &pattern, const std::vector<uint16_t> &text, bool bNoCase,
            uint8_t nStartSeed)
{
    Outcome out;
    const auto pPattern = ExactCopy<TChar>(pattern);
    const auto pText = ExactCopy<TChar>(text);
    const int32_t nTextEnd =
        static_cast<int32_t>(std::find(text.begin(), text.end(), uint16_t(0)) - text.begin());
    const typename CMatch<TChar>::String string = MakeString(pText.get(), text.size());

    CExpList<TChar> list;
    int32_t nStop = -1;
    try {
        list.Compile(pPattern.get(), nStop, bNoCase);
        Require(nStop >= 0 && nStop <= static_cast<int32_t>(pattern.size()));
    } catch (const CInvalidArgException &) {
        Require(list.IsEmpty());
    }

    CMatch<TChar> match;
    try {
        match.Compile(pText.get(), !bNoCase); // a first pattern for the real one to replace
    } catch (const CInvalidArgException &) {
    }
    try {
        out.bCompiled = match.Compile(pPattern.get(), bNoCase);
    } catch (const CInvalidArgException &) {
        out.bThrew = true;
        Require(match.GetList().IsEmpty());
        return out;
    }
    Require(match.GetList().GetSize() == list.GetSize());

    const int32_t nStart = nStartSeed % (nTextEnd + 1);
    try {
        out.bFound = match.Find(pText.get(), nStart, &out.nEnd);
    } catch (const CInvalidArgException &) {
        Require(match.GetList().IsEmpty());
    }
    if (out.bFound)
        Require(out.nEnd >= nStart && out.nEnd <= nTextEnd);
    else
        Require(out.nEnd == -1);

    constexpr int32_t nMarks = 8;
    for (int32_t n = 0; n <= nMarks + 1; ++n) {
        const int32_t nMark = match.GetMark(n);
        Require(nMark == match.GetList().GetMark(n));
        Require(nMark >= -1 && nMark <= nTextEnd);
        out.aMarks.push_back(nMark);
    }
    for (int32_t a = 1; a <= nMarks && out.bFound; ++a) {
        for (int32_t b = 1; b <= nMarks; ++b) {
            const auto capture = match.GetCapture(pText.get(), a, b);
            Require(capture == match.GetCapture(string, a, b));
            const int32_t nA = match.GetMark(a);
            const int32_t nB = match.GetMark(b);
            Require(capture.size() == ((nA >= 0 && nB >= nA) ? nB - nA : 0));
        }
    }

    // The length-aware form searches by blocks; it must agree with the plain one.
    if (!match.GetList().IsEmpty()) {
        int32_t nEnd = -1;
        Require(match.Find(string, nStart, &nEnd) == out.bFound);
        Require(nEnd == out.nEnd);
        for (int32_t n = 0; n <= nMarks + 1; ++n)
            Require(match.GetMark(n) == out.aMarks[n]);
    }

    out.bMurmelFound = match.Find(pText.get());
    Require(match.Find(string) == out.bMurmelFound);
    if (!match.GetList().IsEmpty() && !match.GetList().GetAt(0).bLineStart && nStart == 0)
        Require(out.bMurmelFound == out.bFound);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const uint8_t nFlags = pData[0];
    const bool bNoCase = nFlags & 1;
    const bool bWide = nFlags & 2;
    std::vector<uint16_t> units;
    for (size_t i = 1; i < nSize; i += bWide ? 2 : 1) {
        if (bWide)
            units.push_back(i + 1 < nSize ? uint16_t(pData[i] | pData[i + 1] << 8) : pData[i]);
        else
            units.push_back(pData[i]);
    }
    const auto nul = std::find(units.begin(), units.end(), uint16_t(0));
    std::vector<uint16_t> pattern(units.begin(), nul);
    std::vector<uint16_t> text(nul == units.end() ? nul : nul + 1, units.end());
    pattern.resize(std::min(pattern.size(), kMaxPattern));
    text.resize(std::min(text.size(), kMaxText));

    const Outcome wide = Run<char16_t>(pattern, text, bNoCase, nFlags >> 2);
    if (bWide)
        return 0;
    const Outcome narrow = Run<char>(pattern, text, bNoCase, nFlags >> 2);
    // A decimal escape above 255 is a character only in the 16-bit build.
    if (narrow.bThrew && !wide.bThrew)
        return 0;
    Require(narrow.bThrew == wide.bThrew && narrow.bCompiled == wide.bCompiled);
    Require(narrow.bFound == wide.bFound && narrow.nEnd == wide.nEnd);
    Require(narrow.aMarks == wide.aMarks && narrow.bMurmelFound == wide.bMurmelFound);
    return 0;
}
