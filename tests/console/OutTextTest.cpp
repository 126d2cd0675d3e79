#include "console/OutText.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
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

// A view that showed the text at the last ResetDropped() catches up by taking the
// dropped characters off its front and replacing what follows ChangedFrom(); that
// must give the kept text, and ChangedFrom() must not ask for more than changed.
struct ChangeCase
{
    const char *pszName;
    int nMaxLines;
    int nMaxLength;
    std::u16string strBefore; // written before the view caught up
    std::u16string strAfter;  // written since
    qsizetype nChangedFrom;   // in the new kept text
};

void PrintTo(const ChangeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class OutTextChanges : public testing::TestWithParam<ChangeCase>
{
};

TEST_P(OutTextChanges, DroppedFrontAndChangedTailRebuildTheKeptText)
{
    const ChangeCase &row = GetParam();
    COutText text(row.nMaxLines, row.nMaxLength);
    text.Append(row.strBefore);
    const QString strShown = text.Text().toString();
    text.ResetDropped();
    EXPECT_EQ(text.ChangedFrom(), text.Text().size());
    text.Append(row.strAfter);
    const qsizetype nChanged = text.ChangedFrom();
    EXPECT_EQ(nChanged, row.nChangedFrom);
    const QString strCaughtUp =
        strShown.mid(text.DroppedChars()).left(nChanged) + text.Text().mid(nChanged).toString();
    EXPECT_EQ(strCaughtUp, text.Text().toString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutTextChanges,
    testing::Values(ChangeCase{"NothingWritten", 10, 512, u"ab\ncd", u"", 5},
                    ChangeCase{"AppendExtendsTheLastLine", 10, 512, u"ab\ncd", u"ef", 5},
                    ChangeCase{"CarriageReturnOverwritesFromTheLineStart", 10, 512, u"ab\ncdef",
                               u"\rX", 3},
                    ChangeCase{"NewLinesAfterTheEnd", 10, 512, u"ab\n", u"cd\nef\n", 3},
                    ChangeCase{"CapDropsShownLines", 3, 512, u"a\nb\nc", u"\nd\ne", 1},
                    ChangeCase{"CapDropsEveryShownLine", 3, 512, u"a\nb\nc", u"\n1\n2\n3\n4", 0},
                    ChangeCase{"WrapAtTheLengthCap", 10, 4, u"abc", u"defgh", 3},
                    ChangeCase{"WrapAndDropOnAnEndlessLine", 3, 4, u"abcdefgh", u"ijklmnopqrst", 0},
                    ChangeCase{"CarriageReturnInAWrappedPiece", 10, 4, u"abcdef", u"\rX", 5}),
    [](const testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.pszName); });

TEST(OutTextChanges, ClearAsksForTheWholeText)
{
    COutText text;
    text.Append(u"old\nlines");
    text.ResetDropped();
    text.Clear();
    text.Append(u"new");
    EXPECT_EQ(text.ChangedFrom(), 0);
}

// The console takes its text in batches of whatever size was queued; the kept text
// must not depend on where one batch ended and the next began, also where a batch
// ends inside a CR LF, at the wrap or at the line cap.
struct BatchInput
{
    const char *pszName;
    std::u16string strText;
};

std::u16string Lines(int nCount)
{
    std::u16string str;
    for (int n = 1; n <= nCount; ++n)
        str += Line(n) + u"\r\n";
    return str;
}

std::u16string Progress(int nCount)
{
    std::u16string str;
    for (int n = 0; n < nCount; ++n)
        str += QString::number(n % 101).toStdU16String() + u"%\r";
    return str + u"done\r\n";
}

std::u16string Digits(qsizetype nCount)
{
    std::u16string str;
    for (qsizetype i = 0; i < nCount; ++i)
        str += char16_t(u'0' + i % 10);
    return str;
}

class OutTextBatches : public testing::TestWithParam<std::tuple<BatchInput, qsizetype>>
{
};

TEST_P(OutTextBatches, KeepTheSameTextAsCharacterByCharacter)
{
    const auto &[input, nBatch] = GetParam();
    const QStringView all(input.strText);
    COutText single(50, 64), batched(50, 64);
    for (qsizetype i = 0; i < all.size(); ++i)
        single.Append(all.mid(i, 1));
    for (qsizetype i = 0; i < all.size(); i += nBatch)
        batched.Append(all.mid(i, nBatch));
    EXPECT_EQ(batched.Text().toString(), single.Text().toString());
    EXPECT_EQ(batched.LineCount(), single.LineCount());
    EXPECT_EQ(batched.Cursor(), single.Cursor());
    EXPECT_LE(batched.LineCount(), 50);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutTextBatches,
                         testing::Combine(testing::Values(BatchInput{"Lines", Lines(300)},
                                                          BatchInput{"Progress", Progress(400)},
                                                          BatchInput{"EndlessLine", Digits(20000)}),
                                          testing::Values(qsizetype(2), qsizetype(63),
                                                          qsizetype(64), qsizetype(65),
                                                          qsizetype(4096), qsizetype(1) << 20)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).pszName) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// An endless line goes on in pieces of exactly the length cap, however it is batched.
TEST(OutTextBatches, EndlessLineIsWrappedAtTheDefaultLengthCap)
{
    COutText text;
    const std::u16string strDigits = Digits(100000);
    for (qsizetype i = 0; i < qsizetype(strDigits.size()); i += 32767)
        text.Append(QStringView(strDigits).mid(i, 32767));
    const QStringList aLines = text.Text().toString().split(u'\n');
    ASSERT_EQ(aLines.size(), 196); // 195 whole pieces and 160 characters
    for (qsizetype i = 0; i + 1 < aLines.size(); ++i)
        EXPECT_EQ(aLines[i].size(), COutText::nMaxLineLength) << i;
    EXPECT_EQ(aLines.back().size(), 100000 - 195 * COutText::nMaxLineLength);
    EXPECT_EQ(aLines.join(QString()).toStdU16String(), strDigits);
}

} // namespace
