#pragma once

#include "pattern/Match.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// A NUL-terminated copy in a heap block of exactly its size, so that AddressSanitizer
// reports any read past the terminator. 8-bit text is taken as is; for 16-bit text
// every byte becomes the code unit of the same value (Latin-1 widening), so one
// table of cases runs on both widths.
template <typename TChar>
class CExactText
{
public:
    explicit CExactText(std::string_view bytes) : m_p(new TChar[bytes.size() + 1])
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            m_p[i] = static_cast<TChar>(static_cast<unsigned char>(bytes[i]));
        m_p[bytes.size()] = 0;
    }
    // 16-bit text with code units above 255; only for CExactText<char16_t>.
    explicit CExactText(std::u16string_view units) : m_p(new TChar[units.size() + 1])
    {
        for (size_t i = 0; i < units.size(); ++i)
            m_p[i] = static_cast<TChar>(units[i]);
        m_p[units.size()] = 0;
    }
    const TChar *get() const { return m_p.get(); }
    operator const TChar *() const { return m_p.get(); }

private:
    std::unique_ptr<TChar[]> m_p;
};

// The compiled form as one line, for tables of expected compilations:
//   a        literal (codes outside printable ASCII as \NNN)
//   [abc]    class, [^abc] negated, [x$] a class holding '$', [] an empty class
//   ANY BOL EOL   '.', '^', '$'
//   + * ?    repeat mode after the element; \c before or after it for marks
//   (a|b c)  a group with its alternatives
// Elements are separated by blanks.
template <typename TChar>
std::string DumpList(const CExpList<TChar> &list);

// Whether every element, those in alternatives included, carries bNoCase == bNoCase.
template <typename TChar>
bool AllNoCase(const CExpList<TChar> &list, bool bNoCase);

// GetCapture as 8-bit bytes (16-bit code units are cut to their low byte; the
// tables use Latin-1 text only).
template <typename TChar>
std::string CaptureAsBytes(const CMatch<TChar> &match, const TChar *pText, int32_t nFirst,
                           int32_t nSecond);
