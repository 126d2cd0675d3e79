/*
 * Checks how a pattern text is compiled into a list of elements, for 8-bit and 16-bit characters.
 * The table tests compile each row in both widths and compare the return value, the stop position
 * and a text dump of the list. Three outcomes are kept apart: true for a usable list, false for an
 * unterminated pattern whose partial list remains, and CInvalidArgException, after which the list
 * is empty. The later tests look at single elements, at who owns the alternatives of a group, and
 * at the nesting limit.
 */
#include "PatternTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct CompileCase
{
    const char *name;
    const char *pattern;
    bool ok;
    // Position at which compiling ended. It can lie before the end even if ok is true: "a|b" stops
    // at 1, so a caller who needs the whole pattern used must compare it with the length.
    int32_t stop;
    // Elements are separated by blanks, characters without a plain printed form appear as a
    // backslash and their decimal code, and \\c shows a mark.
    const char *dump;
};

// GoogleTest finds this overload by argument type and prints the pattern in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CompileCase &c, std::ostream *os)
{
    *os << c.pattern;
}

class PatternCompileTest : public testing::TestWithParam<CompileCase>
{
protected:
    template <typename TChar>
    void Check()
    {
        const CompileCase &c = GetParam();
        CExpList<TChar> list;
        // Starts at -1, which no row expects, so a Compile that leaves it unset fails even where
        // the stop is 0.
        int32_t nStop = -1;
        CExactText<TChar> pattern(c.pattern);
        EXPECT_EQ(list.Compile(pattern, nStop, false), c.ok);
        EXPECT_EQ(nStop, c.stop);
        EXPECT_EQ(DumpList(list), c.dump);
    }
};

TEST_P(PatternCompileTest, EightBit)
{
    Check<char>();
}

TEST_P(PatternCompileTest, SixteenBit)
{
    Check<char16_t>();
}

// The rows hold for both widths; results that depend on the width are tested separately below. In
// "[a-c-e]" the end of the first range also starts the next, giving a to e. In "[a-]" the dash
// takes the bracket as its range end, so the class never closes: the result is false at 4, and the
// unfinished class is not stored. A quantifier after an end mark still belongs to the element
// before it, so "a\\c*" becomes "a*\\c".
const CompileCase kCompileCases[] = {
    {"Empty", "", true, 0, ""},
    {"TopLevelBarEndsPattern", "a|b", true, 1, "a"},
    {"TopLevelParenEndsPattern", "a)b", true, 1, "a"},
    {"LeadingParenGivesNothing", ")abc", true, 0, ""},
    {"Alternation", "(a|b)", true, 5, "(a|b)"},
    {"EmptyAlternative", "(a|)", true, 4, "(a|)"},
    {"NestedGroups", "(a(b|c)d|e)", true, 11, "(a (b|c) d|e)"},
    {"SpecialSingles", ".^$", true, 3, "ANY BOL EOL"},
    {"OrdinaryPunctuationIsLiteral", "]{}-@<", true, 6, "] { } - @ <"},
    {"LaterQuantifierReplaces", "a+*", true, 3, "a*"},
    {"QuantifiersOnClasses", "x[^a-c]?y+", true, 10, "x [^abc]? y+"},
    {"DashFirstIsLiteral", "[-a]", true, 4, "[-a]"},
    {"EscapedDash", R"([\-a])", true, 5, "[-a]"},
    {"NegatedDashFirst", "[^-a]", true, 5, "[^-a]"},
    {"ChainedRanges", "[a-c-e]", true, 7, "[abcde]"},
    {"ReversedRangeAddsNothing", "[c-a]", true, 5, "c"},
    {"RangeOfEscapes", R"([\65-\67])", true, 9, "[ABC]"},
    {"EmptyClass", "[]", true, 2, "[]"},
    {"EmptyNegatedClass", "[^]", true, 3, "[^]"},
    {"EmptyClassThenBracket", "[]a]", true, 4, "[] a ]"},
    {"EscapedBracketInClass", R"([a\]])", true, 5, "[a]]"},
    {"CaretLaterIsMember", "[a^]", true, 4, "[a^]"},
    {"DollarInClassIsLineEnd", "[$x]", true, 4, "[x$]"},
    {"NegatedDollarClass", "[^$]", true, 4, "[^$]"},
    {"BackslashCInClassIsLetter", R"([\c])", true, 4, "c"},
    {"DecimalEscape", R"(\65)", true, 3, "A"},
    {"DecimalEscapeStopsAtThreeDigits", R"(\0651)", true, 5, "A 1"},
    {"ClassShorthandIsLetter", R"(\d\s\w)", true, 6, "d s w"},
    {"EscapedDot", R"(\.)", true, 2, "."},
    {"ControlEscapes", R"(\b\f\n\r\t)", true, 10, "\\8 \\12 \\10 \\13 \\9"},
    {"EndMarkBeforeQuantifier", R"(a\c*)", true, 4, "a*\\c"},
    {"StartMark", R"(\ca)", true, 3, "\\ca"},
    {"TwoStartMarksAreOne", R"(\c\ca)", true, 5, "\\ca"},
    {"TwoEndMarksAreOne", R"(a\c\c)", true, 5, "a\\c"},
    {"ArmedMarkLapsesAtBar", R"((\c|a))", true, 6, "(|a)"},
    {"StartMarkInAlternative", R"((\ca|b))", true, 7, "(\\ca|b)"},
    {"MarksAroundGroup", R"(\c(a)\c)", true, 7, "\\c(a)\\c"},
    {"TagPattern", R"(\c<[^>]+>\c)", true, 11, "\\c< [^>]+ >\\c"},
    {"ContentLength", "Content-Length:[ \t]*\\c[0-9]+\\c", true, 30,
     "C o n t e n t - L e n g t h : [\\32\\9]*\\c [0123456789]+\\c"},
    {"HighBytesRange", R"([\200-\202])", true, 11, "[\\200\\201\\202]"},
    {"UnterminatedGroup", "(abc", false, 4, "(a b c)"},
    {"UnterminatedGroupAfterBar", "(a|b", false, 4, "(a|b)"},
    {"UnterminatedOuterGroup", "((a)", false, 4, "((a))"},
    {"ClassErrorInsideGroup", "x(a[b", false, 5, "x (a)"},
    {"UnterminatedClass", "[abc", false, 4, ""},
    {"DashTakesClosingBracket", "[a-]", false, 4, ""},
    {"BackslashEndsClass", "[a\\", false, 3, ""},
    {"BackslashAfterDash", "[a-\\", false, 4, ""},
    {"TrailingBackslash", "ab\\", false, 3, "a b"},
    {"TopLevelBarHidesOpenGroup", "a|(", true, 1, "a"},
};

INSTANTIATE_TEST_SUITE_P(Syntax, PatternCompileTest, testing::ValuesIn(kCompileCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RejectCase
{
    const char *name;
    const char *pattern;
};

void PrintTo(const RejectCase &c, std::ostream *os)
{
    *os << c.pattern;
}

class PatternRejectTest : public testing::TestWithParam<RejectCase>
{
protected:
    // A rejected pattern throws, leaves the list empty, and the list takes the next
    // pattern normally.
    template <typename TChar>
    void Check()
    {
        CExpList<TChar> list;
        int32_t nStop = 0;
        // Leaves a group in the list first, so that the rejected pattern has something old to
        // clear away as well.
        ASSERT_TRUE(list.Compile(CExactText<TChar>("(x|y)z"), nStop, false));
        EXPECT_THROW(list.Compile(CExactText<TChar>(GetParam().pattern), nStop, false),
                     CInvalidArgException);
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_TRUE(list.Compile(CExactText<TChar>("(a|b)"), nStop, false));
        EXPECT_EQ(DumpList(list), "(a|b)");
    }
};

TEST_P(PatternRejectTest, EightBit)
{
    Check<char>();
}

TEST_P(PatternRejectTest, SixteenBit)
{
    Check<char16_t>();
}

// A quantifier needs a single element right before it in the same alternative. In "(a|b)(c|d|*)"
// the error comes after one finished group and two finished alternatives, all of which must be
// released on the way out.
const RejectCase kRejectCases[] = {
    {"QuantifierFirst", "*a"},
    {"PlusAlone", "+"},
    {"QuantifierAfterOpenParen", "(?a)"},
    {"QuantifierAfterBar", "(a|*)"},
    {"QuantifierAfterLaterGroup", "(a|b)(c|d|*)"},
    {"QuantifierAfterArmedMark", R"(\c*a)"},
    // Decision: a quantifier right after ')' is refused, not a repeated group.
    {"QuantifierAfterGroup", "a(b|c)*"},
    {"QuantifierAfterGroupAndMark", R"(a(b)\c+)"},
    {"QuantifierAfterNestedGroup", "((a)?)"},
    // Decision: range bounds stay within 0..255 in both widths.
    {"RangeBoundsAbove255", R"([\256-\300])"},
    {"RangeEndAbove255", R"([a-\300])"},
    {"RangeStartAbove255", R"([\300-z])"},
};

INSTANTIATE_TEST_SUITE_P(Errors, PatternRejectTest, testing::ValuesIn(kRejectCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The escape takes three digits, so "\\300x" is character 300 followed by x. 300 fits into
// char16_t but not into 8 bits, where 255 is the last code accepted.
TEST(PatternCompileWidthTest, DecimalEscapeAbove255IsACharacterOnlyIn16Bit)
{
    int32_t nStop = 0;
    CExpList<char16_t> wide;
    EXPECT_TRUE(wide.Compile(CExactText<char16_t>(R"(\300x)"), nStop, false));
    EXPECT_EQ(DumpList(wide), "\\300 x");
    CExpList<char> narrow;
    EXPECT_THROW(narrow.Compile(CExactText<char>(R"(\300x)"), nStop, false), CInvalidArgException);
    EXPECT_TRUE(narrow.Compile(CExactText<char>(R"(\255x)"), nStop, false));
    EXPECT_EQ(DumpList(narrow), "\\255 x");
}

TEST(PatternCompileWidthTest, SixteenBitMembersAboveLatin1)
{
    int32_t nStop = 0;
    CExpList<char16_t> list;
    EXPECT_TRUE(list.Compile(CExactText<char16_t>(std::u16string_view(u"[\u00e4\u20ac\u0100]")),
                             nStop, false));
    // 0xE4, 0x20AC and 0x100 are 228, 8364 and 256: single members may lie above 255, only range
    // bounds may not. Cut to 8 bits, the bound 0x161 would become 0x61, which is 'a', and the
    // range would silently shrink to one letter.
    EXPECT_EQ(DumpList(list), "[\\228\\8364\\256]");
    // A range whose bound is above 255 is refused rather than cut to the low 8 bits.
    EXPECT_THROW(
        list.Compile(CExactText<char16_t>(std::u16string_view(u"[\u0100-\u017e]")), nStop, false),
        CInvalidArgException);
    EXPECT_THROW(
        list.Compile(CExactText<char16_t>(std::u16string_view(u"[a-\u0161]")), nStop, false),
        CInvalidArgException);
}

TEST(PatternCompileShapeTest, ContentLengthHasSeventeenElementsAllCaseInsensitive)
{
    CMatch<char16_t> match(u"Content-Length:[ \t]*\\c[0-9]+\\c", true);
    const CExpList<char16_t> &list = match.GetList();
    // "Content-Length:" gives 15 elements, 0 to 14; the blank-or-tab class is 15 and the digit
    // class 16. The marks add no elements of their own: the first one is recorded on element 15 as
    // bMarkEnd.
    ASSERT_EQ(list.GetSize(), 17);
    EXPECT_TRUE(AllNoCase(list, true));
    EXPECT_EQ(list.GetAt(15).nRepeat, REP_STAR);
    EXPECT_EQ(list.GetAt(15).bMarkEnd, 1);
    EXPECT_EQ(list.GetAt(16).nRepeat, REP_PLUS);
    EXPECT_EQ(list.GetAt(16).aItems.size(), 10u);
}

// The flag has to reach the elements inside groups, here down to (x|y) within the second
// alternative. Compiling again with false must leave no element with the old setting.
TEST(PatternCompileShapeTest, CaseFlagReachesAlternatives)
{
    CMatch<char> match("(a|[b-c](x|y))z", true);
    EXPECT_TRUE(AllNoCase(match.GetList(), true));
    match.Compile("(a|[b-c](x|y))z", false);
    EXPECT_TRUE(AllNoCase(match.GetList(), false));
}

// -1 means that no position has been recorded, because 0 is a valid position in a text. Element 1
// is the group, and its aItems[1] is the alternative holding c.
TEST(PatternCompileShapeTest, FreshElementsRecordNoPositions)
{
    CMatch<char> match("a(b|c)d", false);
    EXPECT_EQ(match.GetList().GetAt(1).nStart, -1);
    EXPECT_EQ(match.GetList().GetAt(1).aItems[1].pList->GetAt(0).nEnd, -1);
}

// Group alternatives belong to their list. Under AddressSanitizer these end with a
// leak report if any path loses one, or with a double free if two lists share one.
TEST(PatternOwnershipTest, RecompilingReplacesAndFreesGroups)
{
    CMatch<char> match("((a|b)|(c|(d|e)))", false);
    EXPECT_TRUE(match.Compile("x(y|z)", false));
    EXPECT_EQ(DumpList(match.GetList()), "x (y|z)");
    // An unterminated pattern returns false but keeps what was built so far. The next Compile
    // therefore has a partial group to free as well, and then throws in the middle of a nested
    // one.
    EXPECT_FALSE(match.Compile("((a|b", false));
    EXPECT_EQ(DumpList(match.GetList()), "((a|b))");
    EXPECT_THROW(match.Compile("(a|b)(c|(d|+))", false), CInvalidArgException);
    EXPECT_TRUE(match.GetList().IsEmpty());
}

TEST(PatternOwnershipTest, ElementCopiesShareAlternativesWithoutOwningThem)
{
    CExpList<char> list;
    int32_t nStop = 0;
    list.Compile("(ab|c)", nStop, false);
    {
        // The copy takes over the pList pointers, while the list stays their owner. If the copy
        // freed them, the dump below would read freed memory and RemoveAll would free them a
        // second time.
        CObjExp<char> copy = list.GetAt(0); // destroyed here: frees its items only
        EXPECT_EQ(copy.aItems[0].pList, list.GetAt(0).aItems[0].pList);
    }
    EXPECT_EQ(DumpList(list), "(a b|c)");
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(PatternNestingTest, HundredLevelsCompileAndMatchMoreAreRefused)
{
    // 100 levels are the most that are accepted, and 101 are refused although the pattern is well
    // formed. Matching is tried as well, since Find has to get through the same depth.
    const std::string ok = std::string(100, '(') + "a" + std::string(100, ')');
    CMatch<char> match(ok.c_str(), false);
    EXPECT_TRUE(match.Find("xa", 0));
    const std::string deep = std::string(101, '(') + "a" + std::string(101, ')');
    EXPECT_THROW(match.Compile(deep.c_str(), false), CInvalidArgException);
    // Unterminated, far deeper than allowed: refused before the stack grows with it.
    const std::string open(100000, '(');
    // An open group normally makes Compile return false; here the depth limit is reached first, so
    // it throws.
    EXPECT_THROW(match.Compile(open.c_str(), false), CInvalidArgException);
}

} // namespace
