/*
 * Checks the two text steps that come before an updater is downloaded: finding the anchor whose
 * text is exactly Fetchling, and turning its href and the page's address into a download address.
 * Both are table tests in which a row holds the input and the expected result. No server, settings
 * or files take part, so a failure points at the search or the joining itself. A separate test
 * fixes the order in which entities are replaced.
 */
#include "update/UpdaterLink.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One page and the outcome expected for it. The href is compared only when bFound is true, so rows
// that expect no link leave it empty.
struct SPageCase
{
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char *pszName;
    const char *pszPage;
    bool bFound;
    const char *pszHref;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SPageCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class FindUpdaterLinkTest : public ::testing::TestWithParam<SPageCase>
{
};

TEST_P(FindUpdaterLinkTest, FindsOnlyTheFetchlingAnchor)
{
    CMatch<char16_t> match;
    QString strHref, strLinkText;
    const bool bFound =
        FindUpdaterLink(match, QString::fromUtf8(GetParam().pszPage), strHref, strLinkText);
    // A mismatch ends the row here, so the strings below are read only after a search that
    // succeeded.
    ASSERT_EQ(bFound, GetParam().bFound);
    if (bFound) {
        EXPECT_EQ(strHref.toStdString(), GetParam().pszHref);
        // The text is reported with tags, comments and line breaks taken out: "<b>Fetch</b>ling"
        // comes back as "Fetchling".
        EXPECT_EQ(strLinkText, QStringLiteral("Fetchling"));
    }
}

// The text left after removing tags must equal Fetchling in case and blanks, and href must come
// first, in double quotes and not empty. A tag runs from the first "<" to the next ">": "<<b>"
// goes as a whole, while "Fetchling<<b>>" leaves a ">" behind and fails. An anchor without its own
// end tag takes in the link after it, so UnclosedThenLink finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Pages, FindUpdaterLinkTest,
    ::testing::Values(
        SPageCase{"Plain", "<p><a href=\"bin/fetchling\">Fetchling</a></p>", true, "bin/fetchling"},
        SPageCase{"Capitals", "<A HREF=\"bin/Fetchling.exe\">Fetchling</A>", true,
                  "bin/Fetchling.exe"},
        SPageCase{"BlanksInTag", "< a \thref = \"x/f\"\t>Fetchling</a>", true, "x/f"},
        SPageCase{"BoldParts", "<a href=\"f\"><b>Fetch</b>ling</a>", true, "f"},
        SPageCase{"TwoLines", "<a href=\"f\">Fetch\r\nling</a>", true, "f"},
        SPageCase{"Comment", "<a href=\"f\">Fetch<!-- x -->ling</a>", true, "f"},
        SPageCase{"AngleBeforeTag", "<a href=\"f\"><<b>Fetch<i>l</i>ing</a>", true, "f"},
        SPageCase{"EmptyTagStays", "<a href=\"f\"><>Fetchling</a>", false, ""},
        SPageCase{"AngleLeftOver", "<a href=\"f\">Fetchling<<b>></a>", false, ""},
        SPageCase{"SecondAnchor",
                  "<a href=\"dl/velmora.zip\">Download</a> <a href=\"bin/fetchling\">Fetchling</a>",
                  true, "bin/fetchling"},
        SPageCase{"HrefAsWritten", "<a href=\"bin/f&amp;g\">Fetchling</a>", true, "bin/f&amp;g"},
        SPageCase{"NumberTwo", "<a href=\"f\">Fetchling 2</a>", false, ""},
        SPageCase{"LeadingBlank", "<a href=\"f\"> Fetchling</a>", false, ""},
        SPageCase{"TrailingNbsp", "<a href=\"f\">Fetchling&nbsp;</a>", false, ""},
        SPageCase{"LowerCase", "<a href=\"f\">fetchling</a>", false, ""},
        // Entities are decoded after the tags are gone: an escaped tag stays text.
        SPageCase{"EscapedTag", "<a href=\"f\">&lt;b&gt;Fetchling</a>", false, ""},
        SPageCase{"NoClosingTag", "<a href=\"f\">Fetchling", false, ""},
        SPageCase{"UnclosedThenLink", "<a href=\"a\">Download <a href=\"b\">Fetchling</a>", false,
                  ""},
        SPageCase{"SingleQuotes", "<a href='f'>Fetchling</a>", false, ""},
        SPageCase{"OtherAttributeFirst", "<a class=\"c\" href=\"f\">Fetchling</a>", false, ""},
        SPageCase{"EmptyHref", "<a href=\"\">Fetchling</a>", false, ""},
        SPageCase{"NoAnchor", "<html><body>Fetchling</body></html>", false, ""},
        SPageCase{"EmptyPage", "", false, ""}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(FindUpdaterLinkText, EntitiesAreReplacedOnceInOrder)
{
    // "&amp;lt;" ends as "&lt;": "&amp;" is replaced last, and only once.
    CMatch<char16_t> match;
    QString strHref, strLinkText;
    EXPECT_FALSE(FindUpdaterLink(match, QStringLiteral("<a href=\"f\">Fetch&amp;lt;ling</a>"),
                                 strHref, strLinkText));
    // The first anchor's text decodes to an x in quotes and is passed over; the search goes on to
    // the second, whose text is joined across the <i> tag.
    EXPECT_TRUE(FindUpdaterLink(match,
                                QStringLiteral("<a href=\"f\">&quot;x&quot;</a>"
                                               "<a href=\"g\">Fetch<i>ling</i></a>"),
                                strHref, strLinkText));
    // The href must come from the anchor that matched, not from the first one tried.
    EXPECT_EQ(strHref, QStringLiteral("g"));
}

struct SAddressCase
{
    const char *pszName;
    const char *pszUrl;
    const char *pszHref;
    const char *pszExpected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SAddressCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class UpdaterAddressTest : public ::testing::TestWithParam<SAddressCase>
{
};

TEST_P(UpdaterAddressTest, JoinsPageFolderAndHref)
{
    EXPECT_EQ(UpdaterDownloadAddress(QString::fromUtf8(GetParam().pszUrl),
                                     QString::fromUtf8(GetParam().pszHref))
                  .toStdString(),
              GetParam().pszExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UpdaterAddressTest,
    ::testing::Values(
        SAddressCase{"Relative", "http://h/upd/update.htm", "bin/Fetchling.exe",
                     "http://h/upd/bin/Fetchling.exe"},
        SAddressCase{"PageInRoot", "http://h/update.htm", "fetchling", "http://h/fetchling"},
        SAddressCase{"FolderPage", "http://h/upd/", "fetchling", "http://h/upd/fetchling"},
        SAddressCase{"NoSlash", "update.htm", "fetchling", "fetchling"},
        SAddressCase{"RootRelativeIsAppended", "http://h/upd/update.htm", "/bin/f",
                     "http://h/upd//bin/f"},
        SAddressCase{"AbsoluteHttps", "http://h/upd/update.htm", "https://mirror.example/f",
                     "https://mirror.example/f"},
        SAddressCase{"AbsoluteCapitals", "http://h/upd/update.htm", "HTTP://m/f", "HTTP://m/f"},
        // Used as it stands, and then refused by the download (not http or https).
        SAddressCase{"AbsoluteFtp", "http://h/upd/update.htm", "ftp://m/f", "ftp://m/f"}),
    [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
