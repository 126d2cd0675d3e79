/*
 * Checks, through a subclass that collects the output, how CStdOut formats and passes on text.
 */
#include "console/StdOut.h"

#include <gtest/gtest.h>

namespace {

class CapturingOut : public CStdOut
{
public:
    QString strText;

protected:
    void Write(QStringView text) override { strText += text; }
};

TEST(StdOut, PrintfFormatsSixteenBitTextAndReturnsItsLength)
{
    CapturingOut out;
    const QString strHost = QStringLiteral("h\u00f6st");
    // %s takes UTF-8, so the bytes C3 A4 arrive as one character and count once in nChars; %ls
    // takes UTF-16.
    const int nChars =
        out.Printf("%s %ls:%d\r\n", "Verbinde \xc3\xa4", qUtf16Printable(strHost), 22);
    EXPECT_EQ(out.strText, QStringLiteral("Verbinde \u00e4 h\u00f6st:22\r\n"));
    EXPECT_EQ(nChars, out.strText.size());
}

TEST(StdOut, PrintWritesTheTextAsItIsWithoutFormatting)
{
    CapturingOut out;
    out.Print(u"100% done %s");
    EXPECT_EQ(out.strText, QStringLiteral("100% done %s"));
}

} // namespace
