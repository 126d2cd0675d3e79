#include "PatternTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One search of a whole text: Velmora's Find from index 0. A found row gives the end
// of the match and the captures of the mark pairs (1,2), (3,4), ...
struct MatchCase
{
    const char *name;
    const char *pattern;
    bool noCase;
    std::string_view text;
    bool found;
    int32_t end;
    std::vector<const char *> captures;
};

void PrintTo(const MatchCase &c, std::ostream *os)
{
    *os << c.pattern;
}

class PatternMatchTest : public testing::TestWithParam<MatchCase>
{
protected:
    template <typename TChar>
    void Check()
    {
        const MatchCase &c = GetParam();
        CMatch<TChar> match(CExactText<TChar>(c.pattern), c.noCase);
        CExactText<TChar> text(c.text);
        int32_t nEnd = -7;
        ASSERT_EQ(match.Find(text, 0, &nEnd), c.found);
        if (!c.found) {
            EXPECT_EQ(nEnd, -7) << "the end is written only on success";
            return;
        }
        EXPECT_EQ(nEnd, c.end);
        for (size_t i = 0; i < c.captures.size(); ++i) {
            const int32_t nFirst = static_cast<int32_t>(2 * i + 1);
            EXPECT_EQ(CaptureAsBytes(match, text.get(), nFirst, nFirst + 1), c.captures[i])
                << "marks " << nFirst << " and " << nFirst + 1;
        }
        // Without a leading '^', Murmel's search finds the same as Velmora's from 0.
        if (c.pattern[0] != '^') {
            CMatch<TChar> murmel(CExactText<TChar>(c.pattern), c.noCase);
            EXPECT_EQ(murmel.Find(text.get()), c.found);
        }
    }
};

TEST_P(PatternMatchTest, EightBit)
{
    Check<char>();
}

TEST_P(PatternMatchTest, SixteenBit)
{
    Check<char16_t>();
}

using namespace std::string_view_literals;

const MatchCase kMatchCases[] = {
    // Possessive repetition never gives back what it took.
    {"StarTakesAll", "a*a", false, "aaa", false, 0, {}},
    {"ClassTakesTheFive", "[0-9]+5", false, "125", false, 0, {}},
    {"PlusThenOther", "a+b", false, "xaab", true, 4, {}},
    {"OptionalMissing", "a?b", false, "b", true, 1, {}},
    {"OptionalTaken", "xa?b", false, "xab", true, 3, {}},
    // The first alternative that matches decides and is never reconsidered.
    {"LongAlternativeFirst", "(ab|a)c", false, "ac", true, 2, {}},
    {"ShortAlternativeFirstWins", "(a|ab)c", false, "abc", false, 0, {}},
    {"EmptyAlternative", "(a|)b", false, "b", true, 1, {}},
    {"NestedAlternatives", "x(a(b|c)|d)y", false, "xacy", true, 4, {}},
    {"AnyStopsAtEnd", ".*", false, "abc", true, 3, {}},
    {"NegatedClassStopsAtEnd", "[^>]+", false, "abc", true, 3, {}},
    {"CaretStarDoesNotLoop", "^*", false, "abc", true, 0, {}},
    {"DollarAtEndConsumesNothing", "c$", false, "abc", true, 3, {}},
    {"DollarConsumesCrLf", "a$b", false, "a\r\nb", true, 4, {}},
    {"DollarConsumesLoneCr", "a$b", false, "a\rb", true, 3, {}},
    {"DollarConsumesLf", "a$b", false, "a\nb", true, 3, {}},
    {"TwoDollarsNeedTwoLineEnds", "a$$b", false, "a\r\nb", false, 0, {}},
    {"CaretAfterLineEnd", "x$^y", false, "x\ny", true, 3, {}},
    {"CaretMidLineFails", "x^y", false, "xy", false, 0, {}},
    {"CaretAfterCr", "\\r^y", false, "x\ry", true, 3, {}},
    {"DollarClassIsLineEnd", "[$x]", false, "x\n", true, 2, {}},
    {"NegatedDollarClass", "[^$]+", false, "ab\ncd", true, 2, {}},
    {"NegatedDollarClassNotAtEnd", "a[^$]", false, "a", false, 0, {}},
    {"EmptyClassNeverMatches", "[]", false, "[]", false, 0, {}},
    {"EmptyNegatedClassNeverMatches", "[^]", false, "abc", false, 0, {}},
    {"EmptyClassZeroTimes", "[]*a", false, "a", true, 1, {}},
    {"EmptyTextFindsNothing", "a*", false, "", false, 0, {}},
    {"AnchoredEmptyMatchesEmptyText", "^$", false, "", true, 0, {}},
    {"NulEscapeNeverMatches", "a\\0", false, "a", false, 0, {}},
    {"EndTagNoCase", "</a>", true, "x</A>", true, 5, {}},
    {"EndTagCaseSensitive", "</a>", false, "x</A>", false, 0, {}},
    {"NoCaseClassRange", "[a-c]+", true, "ABCd", true, 3, {}},
    {"NoCaseUpperPatternLowerText", "ABC", true, "xabc", true, 4, {}},
    // Only a to z change case: '@' and '`', '[' and '{' stay apart.
    {"NoCaseLeavesAtSign", "@", true, "`", false, 0, {}},
    {"NoCaseLeavesBracket", "[[]", true, "{", false, 0, {}},
    {"NoCaseLeavesLatin1", "\\233", true, "\xc9", false, 0, {}},
    {"HighBytes", "[\\200-\\255]+", false, "a\xc8\xff", true, 3, {}},
    {"NegatedHighBytes", "[^\\200-\\255]+", false, "ab\xc8", true, 2, {}},
    {"Marks", "\\c<[^>]+>\\c", true, "Fetch<b>ling</b>", true, 8, {"<b>"}},
    {"MarksAroundRepeat", "x\\ca*\\cb", false, "xaaab", true, 5, {"aaa"}},
    {"EmptyRepeatCapture", "x\\ca*\\cb", false, "xb", true, 2, {""}},
    {"MarksAroundGroup", "\\ca(b|\\cc)\\c", false, "zac", true, 3, {"ac"}},
    {"FourMarks", "\\c[a-z]+\\c=\\c[0-9]+\\c", false, "  key=42;", true, 8, {"key", "42"}},
    {"ContentLengthNoCase",
     "Content-Length:[ \t]*\\c[0-9]+\\c",
     true,
     "HTTP/1.1 200 OK\r\ncontent-length: 5120\r\n\r\n",
     true,
     37,
     {"5120"}},
};

INSTANTIATE_TEST_SUITE_P(Table, PatternMatchTest, testing::ValuesIn(kMatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
