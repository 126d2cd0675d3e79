#include "console/OutText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TextCase
{
    const char *pszName;
    std::vector<std::u16string> aWrites; // written one after the other
    std::u16string strShown;             // the kept text, lines joined by '\n'
};

void PrintTo(const TextCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class OutTextWrites : public testing::TestWithParam<TextCase>
{
};

TEST_P(OutTextWrites, ShowTheTextATerminalWouldShow)
{
    COutText text;
    for (const std::u16string &strWrite : GetParam().aWrites)
        text.Append(strWrite);
    EXPECT_EQ(text.Text().toString().toStdU16String(), GetParam().strShown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutTextWrites,
    testing::Values(
        TextCase{"CarriageReturnOverwritesFromLineStart", {u"abc", u"\r", u"XY", u"\n"}, u"XYc\n"},
        TextCase{"CarriageReturnNeverClears", {u"12345\r", u"ab"}, u"ab345"},
        TextCase{"CrLfGivesOrdinaryLines", {u"one\r\n", u"two\r\n", u"three"}, u"one\ntwo\nthree"},
        TextCase{"LineBreakEndsLineWhereverCursorStands", {u"abcdef\rxy\nz"}, u"xycdef\nz"},
        TextCase{"ProgressRedrawsInPlace", {u"10%\r", u"55%\r", u"100%\r\n"}, u"100%\n"},
        TextCase{"CarriageReturnOnlyAffectsCurrentLine", {u"first\r\nsecond\rS"}, u"first\nSecond"},
        TextCase{"WriteSplitInsideCrLf", {u"a\r", u"\nb"}, u"a\nb"},
        TextCase{
            "NulShowsNothingAndKeepsWhatFollows", {std::u16string(u"ab\0cd\r\n", 7)}, u"abcd\n"},
        TextCase{"EmptyWritesChangeNothing", {u"", u"x", u""}, u"x"}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.pszName); });

std::u16string Line(int n)
{
    return u"line " + QString::number(n).toStdU16String();
}

// The cap counts the line being written: the line break that would start line 1001
// drops line 1.
TEST(OutTextCap, OldestLineGoesWhenTheCapIsExceededAndTheDropIsReported)
{
    COutText text;
    for (int n = 1; n <= 999; ++n)
        text.Append(Line(n) + u"\r\n");
    EXPECT_EQ(text.LineCount(), 1000);
    EXPECT_TRUE(text.Text().startsWith(u"line 1\n"));
    EXPECT_EQ(text.DroppedLines(), 0);

    text.Append(Line(1000) + u"\r\n");
    EXPECT_EQ(text.LineCount(), 1000);
    EXPECT_TRUE(text.Text().startsWith(u"line 2\n"));
    EXPECT_TRUE(text.Text().endsWith(u"line 1000\n"));
    EXPECT_EQ(text.DroppedLines(), 1);
    EXPECT_EQ(text.DroppedChars(), qsizetype(Line(1).size() + 1));

    text.ResetDropped();
    EXPECT_EQ(text.DroppedLines(), 0);
    EXPECT_EQ(text.DroppedChars(), 0);
}

// Many drops make the buffer compact itself; the kept lines and the cursor must
// come through that unchanged.
TEST(OutTextCap, LongRunsKeepExactlyTheLastLinesAndTheCursor)
{
    COutText text(50);
    std::u16string strExpected;
    for (int n = 1; n <= 20000; ++n)
        text.Append(Line(n) + u"\r\n");
    text.Append(u"partial\rP");
    for (int n = 20000 - 48; n <= 20000; ++n)
        strExpected += Line(n) + u"\n";
    strExpected += u"Partial";
    EXPECT_EQ(text.Text().toString().toStdU16String(), strExpected);
    EXPECT_EQ(text.LineCount(), 50);
    EXPECT_EQ(text.Cursor(), qsizetype(strExpected.size()) - 6);
    EXPECT_EQ(text.DroppedLines(), 20000 - 49);
}

// A line without end cannot grow the kept text without bound: at the length cap it
// goes on in a new line, and a carriage return goes back to the start of that piece.
TEST(OutTextCap, LineThatReachesTheLengthCapGoesOnInANewLine)
{
    COutText text(3, 4);
    text.Append(u"abcdefghij");
    EXPECT_EQ(text.Text().toString(), u"abcd\nefgh\nij");
    text.Append(u"\rX\n");
    EXPECT_EQ(text.Text().toString(), u"efgh\nXj\n");
    EXPECT_EQ(text.LineCount(), 3);

    text.Append(QString(100000, u'z'));
    EXPECT_EQ(text.LineCount(), 3);
    EXPECT_EQ(text.Text().toString(), u"zzzz\nzzzz\nzzzz");
}

TEST(OutTextClear, ClearedTextStartsAFreshFirstLine)
{
    COutText text;
    text.Append(u"old\r\nhalf a li");
    text.Clear();
    text.Append(u"ne\rN");
    EXPECT_EQ(text.Text().toString(), QStringLiteral("Ne"));
    EXPECT_EQ(text.LineCount(), 1);
}

} // namespace
