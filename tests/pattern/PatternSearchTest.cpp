#include "PatternTestSupport.h"

#include <gtest/gtest.h>

namespace {

template <typename TChar>
class PatternSearchTest : public testing::Test
{
protected:
    using T = CExactText<TChar>;
};

using Widths = testing::Types<char, char16_t>;
class WidthName
{
public:
    template <typename TChar>
    static std::string GetName(int)
    {
        return sizeof(TChar) == 1 ? "EightBit" : "SixteenBit";
    }
};
TYPED_TEST_SUITE(PatternSearchTest, Widths, WidthName);

TYPED_TEST(PatternSearchTest, VelmoraTriesAnAnchoredPatternOnceAtStart)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match(T("^abc"), false);
    const T text("x\nabc");
    int32_t nEnd = -1;
    EXPECT_FALSE(match.Find(text, 0, &nEnd));
    EXPECT_FALSE(match.Find(text, 1, &nEnd));
    EXPECT_TRUE(match.Find(text, 2, &nEnd));
    EXPECT_EQ(nEnd, 5);
}

TYPED_TEST(PatternSearchTest, MurmelTriesAnAnchoredPatternAtEveryLineStart)
{
    using T = typename TestFixture::T;
    struct Row
    {
        const char *text;
        bool found;
        const char *capture;
    };
    const Row rows[] = {
        {"ab", true, "ab"},
        {"12\nab", true, "ab"},
        {"12\r\nab\ncd", true, "ab"},
        {"12\n34\ncd", true, "cd"},
        {"12\rab", false, ""}, // a lone CR starts no line here
        {"12\n", false, ""},   // nor does a final LF
        {"", false, ""},
    };
    CMatch<TypeParam> match(T("^\\c[a-z]+\\c"), false);
    for (const Row &row : rows) {
        const T text(row.text);
        EXPECT_EQ(match.Find(text.get()), row.found) << row.text;
        if (row.found) {
            EXPECT_EQ(CaptureAsBytes(match, text.get(), 1, 2), row.capture) << row.text;
        }
    }
    CMatch<TypeParam> emptyLine(T("^$"), false);
    EXPECT_TRUE(emptyLine.Find(T("").get()));
    EXPECT_TRUE(emptyLine.Find(T("a\n\nb").get()));
    EXPECT_FALSE(emptyLine.Find(T("a\nb\n").get()));
}

TYPED_TEST(PatternSearchTest, VelmoraSearchesFromStartAndReportsTheEnd)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match(T("\\cb+\\c"), false);
    const T text("abba ab");
    int32_t nEnd = -1;
    ASSERT_TRUE(match.Find(text, 0, &nEnd));
    EXPECT_EQ(nEnd, 3);
    EXPECT_EQ(match.GetMark(1), 1);
    ASSERT_TRUE(match.Find(text, nEnd, &nEnd));
    EXPECT_EQ(nEnd, 7);
    EXPECT_EQ(match.GetMark(1), 6);
    EXPECT_FALSE(match.Find(text, nEnd, &nEnd));
    EXPECT_TRUE(match.Find(text, 2)); // the end output is optional
    // No attempt is made at the end of the text, even for a pattern that needs nothing.
    CMatch<TypeParam> star(T("x*"), false);
    EXPECT_FALSE(star.Find(text, 7));
    EXPECT_TRUE(star.Find(text, 6));
}

TYPED_TEST(PatternSearchTest, EmptyPatternThrowsForVelmoraAndFindsNothingForMurmel)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match;
    EXPECT_THROW(match.Find(T("abc"), 0), CInvalidArgException);
    EXPECT_FALSE(match.Find(T("abc").get()));
    EXPECT_TRUE(match.Compile(T(""), false));
    EXPECT_THROW(match.Find(T("abc"), 0), CInvalidArgException);
    EXPECT_FALSE(match.Find(T("abc").get()));
    match.Compile(T(")a"), false); // compiles to nothing as well
    EXPECT_THROW(match.Find(T("abc"), 0), CInvalidArgException);
}

TYPED_TEST(PatternSearchTest, StartOutsideTheTextIsAnError)
{
    using T = typename TestFixture::T;
    using String = typename CMatch<TypeParam>::String;
    CMatch<TypeParam> match(T("a"), false);
    EXPECT_THROW(match.Find(T("abc"), -1), CInvalidArgException);
    const String text = [] {
        if constexpr (std::is_same_v<TypeParam, char>)
            return QByteArray("abc");
        else
            return QStringLiteral("abc");
    }();
    EXPECT_THROW(match.Find(text, 4), CInvalidArgException);
    EXPECT_FALSE(match.Find(text, 3));
    EXPECT_TRUE(match.Find(text, 0));
}

// After a failed search the positions are those of the last attempt, which is the
// attempt at the last character of the text.
TYPED_TEST(PatternSearchTest, FailedSearchLeavesTheLastAttemptsPositions)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match(T("\\ca\\cb"), false);
    ASSERT_TRUE(match.Find(T("xab"), 0));
    EXPECT_EQ(match.GetMark(1), 1);
    // Last attempt at the final 'a': a took 2..3, b failed at the end.
    EXPECT_FALSE(match.Find(T("bxa"), 0));
    EXPECT_EQ(match.GetMark(1), 2);
    EXPECT_EQ(match.GetMark(2), 3);
    // Last attempt at the final 'x': a failed there, so no element holds a position,
    // although an earlier attempt at the 'a' had recorded one.
    EXPECT_FALSE(match.Find(T("ax"), 0));
    EXPECT_EQ(match.GetMark(1), -1);
    EXPECT_EQ(match.GetMark(2), -1);
    ASSERT_TRUE(match.Find(T("ab"), 0));
    EXPECT_FALSE(match.Find(T(""), 0));
    EXPECT_EQ(match.GetMark(1), -1);
}

TYPED_TEST(PatternSearchTest, MarksInsideAFailedAlternativeKeepWhatTheTryRecorded)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match(T("(x\\cy|xz)"), false);
    ASSERT_TRUE(match.Find(T("xz"), 0));
    EXPECT_EQ(match.GetMark(1), 1); // x matched before y failed
    ASSERT_TRUE(match.Compile(T("(x\\cy|z)"), false));
    ASSERT_TRUE(match.Find(T("z"), 0));
    EXPECT_EQ(match.GetMark(1), -1); // the try failed at x itself
}

TYPED_TEST(PatternSearchTest, MarkNumbersOutsideThePatternGiveEmptyCaptures)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match(T("[ \t]*\\c[a-z]+\\c@\\c[a-z.]+\\c"), false);
    const T text(" joe@gw.lan");
    ASSERT_TRUE(match.Find(text, 0));
    EXPECT_EQ(CaptureAsBytes(match, text.get(), 3, 4), "gw.lan");
    EXPECT_EQ(CaptureAsBytes(match, text.get(), 5, 6), "");
    EXPECT_EQ(CaptureAsBytes(match, text.get(), 1, 5), "");
    EXPECT_EQ(match.GetMark(0), -1);
    EXPECT_EQ(match.GetMark(-3), -1);
    // Decision for a second mark before the first: an empty capture.
    EXPECT_EQ(CaptureAsBytes(match, text.get(), 2, 1), "");
    EXPECT_EQ(CaptureAsBytes(match, text.get(), 1, 4), "joe@gw.lan");
}

TYPED_TEST(PatternSearchTest, RepeatedFindsWalkThroughEveryMatch)
{
    using T = typename TestFixture::T;
    CMatch<TypeParam> match(T("\\c[0-9]+\\c"), false);
    const T text("a1 b22 c333 d");
    std::string found;
    int32_t nPos = 0;
    while (match.Find(text, nPos, &nPos))
        found += CaptureAsBytes(match, text.get(), 1, 2) + ",";
    EXPECT_EQ(found, "1,22,333,");
}

TYPED_TEST(PatternSearchTest, MatchAtMatchesOneSequenceAtOnePosition)
{
    using T = typename TestFixture::T;
    CExpList<TypeParam> list;
    int32_t nStop = 0;
    ASSERT_TRUE(list.Compile(T("a(b|c)d*"), nStop, false));
    const T text("xacdd");
    int32_t nEnd = -1;
    EXPECT_FALSE(list.MatchAt(text, 0, &nEnd));
    EXPECT_TRUE(list.MatchAt(text, 1, &nEnd));
    EXPECT_EQ(nEnd, 5);
    EXPECT_EQ(list.GetAt(1).nStart, 2);
    list.ResetPositions();
    EXPECT_EQ(list.GetAt(1).nStart, -1);
    EXPECT_EQ(list.GetAt(1).aItems[1].pList->GetAt(0).nStart, -1);
}

// With a known length the search compares whole blocks of text for its first
// characters; it must find exactly what the character-by-character search finds,
// wherever the match lies relative to the blocks and the end of the text.
TYPED_TEST(PatternSearchTest, BlockScanFindsWhatThePlainScanFinds)
{
    using T = typename TestFixture::T;
    using String = typename CMatch<TypeParam>::String;
    struct Row
    {
        const char *pattern;
        const char *match;
    };
    const Row rows[] = {
        {"Content-Length:[ \t]*\\c[0-9]+\\c", "content-LENGTH: 12"}, // first and ':' 14 later
        {"<[ \t]*a[ \t]+\\c[^>]*\\c>", "<a x>"},                     // first only
        {"b+\\c[0-9]\\c", "bbb7"},                                   // first repeated
    };
    // Near misses on both sides: first characters without the later one, and back.
    const std::string filler = "c: Content-Type: <b <ab> :cc b- ";
    for (const Row &row : rows) {
        CMatch<TypeParam> match(T(row.pattern), true);
        for (size_t nBefore = 0; nBefore < 70; ++nBefore) {
            for (size_t nAfter : {size_t(0), size_t(1), size_t(9), size_t(40)}) {
                std::string text;
                while (text.size() < nBefore)
                    text += filler;
                text.resize(nBefore);
                text += row.match;
                text += filler.substr(0, std::min(nAfter, filler.size()));
                const T plain(text);
                String string;
                if constexpr (std::is_same_v<TypeParam, char>)
                    string = QByteArray::fromStdString(text);
                else
                    string = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
                int32_t nPlainEnd = -1, nBlockEnd = -1;
                ASSERT_TRUE(match.Find(plain, 0, &nPlainEnd)) << row.pattern << " " << text;
                const int32_t nMark = match.GetMark(1);
                ASSERT_TRUE(match.Find(string, 0, &nBlockEnd)) << row.pattern << " " << text;
                EXPECT_EQ(nBlockEnd, nPlainEnd) << row.pattern << " " << text;
                EXPECT_EQ(match.GetMark(1), nMark) << row.pattern << " " << text;
                EXPECT_EQ(nPlainEnd, static_cast<int32_t>(nBefore + strlen(row.match)));
                // A NUL inside the string ends the text before the match.
                if (nBefore > 0) {
                    String cut = string;
                    cut[static_cast<qsizetype>(nBefore / 2)] = typename String::value_type{};
                    EXPECT_FALSE(match.Find(cut, 0)) << row.pattern << " " << text;
                }
            }
        }
    }
}

TEST(PatternStringTest, QStringTextWithCharactersAbove255)
{
    CMatch<char16_t> match(u"\\c[^ ]+\\c \\c[0-9]+\\c \\c[\u20ac\u00a3]", false);
    const QString text = QStringLiteral("Gr\u00f6\u00dfe 12 \u20ac");
    ASSERT_TRUE(match.Find(text, 0));
    EXPECT_EQ(match.GetCapture(text, 1, 2), QStringLiteral("Gr\u00f6\u00dfe"));
    EXPECT_EQ(match.GetCapture(text, 3, 4), QStringLiteral("12"));
    EXPECT_EQ(match.GetMark(5), 9);
    CMatch<char16_t> negated(u"[^a]+", false);
    int32_t nEnd = 0;
    ASSERT_TRUE(negated.Find(QStringLiteral("\u20ac\u20aca"), 0, &nEnd));
    EXPECT_EQ(nEnd, 2);
}

TEST(PatternStringTest, ByteArrayTextEndsAtItsFirstNul)
{
    CMatch<char> match("c", false);
    EXPECT_FALSE(match.Find(QByteArray("ab\0cd", 5)));
    EXPECT_TRUE(match.Find(QByteArray("abcd")));
}

TEST(PatternStringTest, CaptureFromAShorterStringIsEmptyNotAnOverread)
{
    CMatch<char> match("\\c[a-z]+\\c", false);
    ASSERT_TRUE(match.Find(QByteArray("123 abcdef")));
    EXPECT_EQ(match.GetCapture(QByteArray("123 abcdef"), 1, 2), QByteArray("abcdef"));
    EXPECT_EQ(match.GetCapture(QByteArray("123"), 1, 2), QByteArray());
}

} // namespace
