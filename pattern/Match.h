#pragma once

#include "pattern/CandidateScan.h"
#include "pattern/ExpList.h"
#include "pattern/InvalidArgException.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// One compiled pattern of the program's own pattern language, with the search and
// the marks (\c) that cut fields out of the text. Built for two character types:
//
//   CMatch<char16_t>  Velmora, on QString data. The web update, for example:
//       CMatch<char16_t> match;
//       match.Compile(u"Content-Length:[ \t]*\\c[0-9]+\\c", true);
//       if (match.Find(headers, 0))                  // headers: QString
//           nLength = match.GetCapture(headers, 1, 2).toLongLong();
//   CMatch<char>      Murmel, on 8-bit text (QByteArray or const char *):
//       CMatch<char> match("[ \t]*\\c[a-zA-Z0-9_\\-]+\\c@\\c[a-zA-Z0-9._\\-]+\\c", false);
//       if (match.Find(prompt)) {                    // prompt: QByteArray
//           QByteArray user = match.GetCapture(prompt, 1, 2);
//           QByteArray host = match.GetCapture(prompt, 3, 4);
//       }
//
// Two searches exist because the two programs search differently:
// Find(text, start, pEnd) is Velmora's (from start, reports the end, a pattern
// starting with '^' is tried once at start, an empty pattern throws);
// Find(text) is Murmel's (from 0, a '^' pattern is tried at every line start, an
// empty pattern simply finds nothing). Both work for both character types.
//
// Texts are NUL-terminated and shorter than 2^31 characters; matching stops at the
// first NUL. Read marks with the same text, after a successful Find and before the
// next Find or Compile. Matching writes into the object: one thread at a time.
template <typename TChar>
class CMatch
{
    static_assert(std::is_same_v<TChar, char> || std::is_same_v<TChar, char16_t>,
                  "patterns are built for 8-bit and 16-bit text only");

public:
    // The string type a capture is returned in: QByteArray for 8-bit text, QString
    // for 16-bit text.
    using String = std::conditional_t<std::is_same_v<TChar, char>, QByteArray, QString>;

    CMatch() = default;
    // Compiles at once; a pattern that does not compile cleanly still keeps what
    // compiled (see CExpList::Compile). May throw CInvalidArgException.
    CMatch(const TChar *pPattern, bool bNoCase);
    virtual ~CMatch() = default;
    CMatch(const CMatch &) = delete;
    CMatch &operator=(const CMatch &) = delete;

    // Replaces the pattern. Returns false for an unterminated class, group or
    // trailing '\'; throws CInvalidArgException for a pattern it cannot compile.
    bool Compile(const TChar *pPattern, bool bNoCase);

    // Velmora's search, from index nStart (0 for the whole text). On success *pnEnd
    // (if given) receives the index just after the match. Throws
    // CInvalidArgException when the pattern is empty or nStart is negative (or, for
    // the String form, beyond the end of the text).
    bool Find(const TChar *pText, int32_t nStart, int32_t *pnEnd = nullptr);
    bool Find(const String &text, int32_t nStart, int32_t *pnEnd = nullptr);

    // Murmel's search, from index 0; an empty pattern finds nothing.
    bool Find(const TChar *pText);
    bool Find(const String &text);

    // Position of mark n (counted from 1) in the last search, or -1.
    int32_t GetMark(int32_t n) const;

    // The text from mark nFirst up to, not including, mark nSecond; empty when
    // either mark is -1 or the second lies before the first. The String form also
    // never reads beyond the string's end.
    String GetCapture(const TChar *pText, int32_t nFirst, int32_t nSecond) const;
    String GetCapture(const String &text, int32_t nFirst, int32_t nSecond) const;

    // The compiled form, for tests and diagnostics.
    const CExpList<TChar> &GetList() const { return m_list; }

private:
    bool Attempt(const TChar *pText, int32_t nPos, int32_t *pnEnd);
    // Velmora's search; nLength is the text's length when known, else -1.
    bool Search(const TChar *pText, int32_t nStart, int32_t *pnEnd, int32_t nLength);
    // Whether the leading plain elements (see CObjExp::IsPlain) match at nPos; a
    // position where they do not cannot match, and is skipped without recording.
    bool QuickTakes(const TChar *pText, int32_t nPos) const;
    void PrepareSearch();

    CExpList<TChar> m_list;
    CCandidateScan<TChar> m_scan;
    static constexpr int32_t kMaxQuick = 16;
    int32_t m_nQuick = 0; // leading plain elements that QuickTakes tries, at most kMaxQuick
    // Mark n is m_aMarks[n - 1]: its element, and whether it is the element's start.
    std::vector<std::pair<const CObjExp<TChar> *, bool>> m_aMarks;
};

extern template class CMatch<char>;
extern template class CMatch<char16_t>;
