#include "PatternTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

// The program's own patterns on the kind of text they meet: raw HTTP response
// headers and the update page (Velmora, 16-bit), ssh prompts (Murmel, 8-bit).

namespace {

const char16_t kContentLength[] = u"Content-Length:[ \t]*\\c[0-9]+\\c";
const char16_t kAnchor[] = u"<[ \t]*a[ \t]+href[ \t]*=[ \t]*\"\\c[^\"]+\\c\"[ \t]*>";
const char16_t kAnchorEnd[] = u"</a>";
const char16_t kTag[] = u"\\c<[^>]+>\\c";
const char16_t kUpdaterName[] = u"^Fetchling$";
const char kEditIndex[] = "d\\c[0-9]+\\c";
const char kUserAtHost[] = "[ \t]*\\c[a-zA-Z0-9_\\-]+\\c@\\c[a-zA-Z0-9._\\-]+\\c";

struct HeaderCase
{
    const char *name;
    const char *headers;
    const char *length; // nullptr: not found
};

void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ContentLengthTest : public testing::TestWithParam<HeaderCase>
{
};

TEST_P(ContentLengthTest, ReadsTheNumberOfTheHeader)
{
    const QString headers = QString::fromLatin1(GetParam().headers);
    CMatch<char16_t> match(kContentLength, true);
    const bool bFound = match.Find(headers, 0);
    ASSERT_EQ(bFound, GetParam().length != nullptr);
    if (bFound) {
        EXPECT_EQ(match.GetCapture(headers, 1, 2), QString::fromLatin1(GetParam().length));
    }
}

const HeaderCase kHeaderCases[] = {
    {"Nginx",
     "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nDate: Tue, 04 Jun 2024 09:12:44 GMT\r\n"
     "Content-Type: application/octet-stream\r\nContent-Length: 3145728\r\n"
     "Last-Modified: Mon, 03 Jun 2024 17:01:02 GMT\r\nConnection: keep-alive\r\n"
     "ETag: \"665df6ee-300000\"\r\nAccept-Ranges: bytes\r\n\r\n",
     "3145728"},
    {"LowerCaseWithTab",
     "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length:\t 734\r\n\r\n", "734"},
    {"UpperCaseNoBlank", "HTTP/1.0 200 OK\r\nCONTENT-LENGTH:0\r\n\r\n", "0"},
    {"ChunkedHasNone",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/html\r\n\r\n", nullptr},
    {"EmptyValueIsNoMatch", "HTTP/1.1 200 OK\r\nContent-Length: \r\nServer: x\r\n\r\n", nullptr},
    {"SecondResponseOfARedirect",
     "HTTP/1.1 301 Moved Permanently\r\nLocation: /u/\r\nContent-Length: 162\r\n\r\n"
     "HTTP/1.1 200 OK\r\nContent-Length: 5120\r\n\r\n",
     "162"},
};

INSTANTIATE_TEST_SUITE_P(Headers, ContentLengthTest, testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The update page: anchors in several spellings, and the updater's link whose text
// is wrapped in tags and a line break.
const char kUpdatePage[] =
    "<!DOCTYPE html>\r\n<html><head><title>Downloads</title>\r\n"
    "<link rel=\"stylesheet\" href=\"style.css\"></head>\r\n<body>\r\n"
    "<div class=\"nav\"><a href=\"index.html\">Home</a> | <A HREF = \"news.html\" "
    ">News</A></div>\r\n"
    "<p>Old tools: <a class=\"old\" href=\"legacy.html\">legacy</a>, "
    "<a\thref=\"fetchling-1.zip\">Fetchling 1</a></p>\r\n"
    "<p>Current:\r\n<a href=\"files/Fetchling-2.1.exe\"><b>Fetchling</b>\r\n</a></p>\r\n"
    "<p><a href=\"\">broken</a> <a href=\"mailto:web@example.org\">mail</a></p>\r\n"
    "</body></html>\r\n";

TEST(UpdatePageTest, AnchorPatternFindsEachHrefInOrder)
{
    const QString page = QString::fromLatin1(kUpdatePage);
    CMatch<char16_t> anchor(kAnchor, true);
    QStringList hrefs;
    int32_t nPos = 0;
    while (anchor.Find(page, nPos, &nPos))
        hrefs << anchor.GetCapture(page, 1, 2);
    // The anchor whose class comes first and the one with an empty href are not
    // anchors in this pattern's sense.
    EXPECT_EQ(hrefs, QStringList({"index.html", "news.html", "fetchling-1.zip",
                                  "files/Fetchling-2.1.exe", "mailto:web@example.org"}));
}

TEST(UpdatePageTest, LinkTextOfEachAnchorAndTheUpdatersName)
{
    const QString page = QString::fromLatin1(kUpdatePage);
    CMatch<char16_t> match;
    QStringList texts;
    QString updaterHref;
    int32_t nPos = 0;
    for (;;) {
        match.Compile(kAnchor, true);
        if (!match.Find(page, nPos, &nPos))
            break;
        const QString href = match.GetCapture(page, 1, 2);
        const int32_t nTextStart = nPos;
        match.Compile(kAnchorEnd, true);
        ASSERT_TRUE(match.Find(page, nTextStart, &nPos));
        QString text = page.mid(nTextStart, nPos - 4 - nTextStart);
        text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        match.Compile(kTag, true);
        while (match.Find(text, 0))
            text.remove(match.GetMark(1), match.GetMark(2) - match.GetMark(1));
        texts << text;
        match.Compile(kUpdaterName, false);
        if (match.Find(text, 0) && updaterHref.isEmpty())
            updaterHref = href;
    }
    EXPECT_EQ(texts, QStringList({"Home", "News", "Fetchling 1", "Fetchling", "mail"}));
    EXPECT_EQ(updaterHref, QStringLiteral("files/Fetchling-2.1.exe"));
}

TEST(UpdatePageTest, UpdaterNameMustBeTheWholeText)
{
    CMatch<char16_t> match(kUpdaterName, false);
    EXPECT_TRUE(match.Find(QStringLiteral("Fetchling"), 0));
    EXPECT_FALSE(match.Find(QStringLiteral("Fetchling 2"), 0));
    EXPECT_FALSE(match.Find(QStringLiteral(" Fetchling"), 0));
    EXPECT_FALSE(match.Find(QStringLiteral("fetchling"), 0));
}

struct PromptCase
{
    const char *name;
    const char *prompt;
    const char *user; // nullptr: no user@host in the prompt
    const char *host;
};

void PrintTo(const PromptCase &c, std::ostream *os)
{
    *os << c.prompt;
}

class UserAtHostTest : public testing::TestWithParam<PromptCase>
{
};

TEST_P(UserAtHostTest, SplitsThePromptsUserAndHost)
{
    const QByteArray prompt(GetParam().prompt);
    CMatch<char> match(kUserAtHost, false);
    const bool bFound = match.Find(prompt);
    ASSERT_EQ(bFound, GetParam().user != nullptr);
    if (!bFound)
        return;
    EXPECT_EQ(match.GetCapture(prompt, 1, 2), QByteArray(GetParam().user));
    EXPECT_EQ(match.GetCapture(prompt, 3, 4), QByteArray(GetParam().host));
}

const PromptCase kPromptCases[] = {
    {"Password", "joe@gateway7's password:", "joe", "gateway7"},
    {"LeadingBlanks", "  joe@gateway7's password:", "joe", "gateway7"},
    {"AddressAndDashes", "build-bot_2@10.0.0.15's password: ", "build-bot_2", "10.0.0.15"},
    {"DomainHost", "alice@bastion.eu-west.example.org's password:", "alice",
     "bastion.eu-west.example.org"},
    {"KeyboardInteractive", "(carol@db-1) Password:", "carol", "db-1"},
    {"Passphrase", "Enter passphrase for key '/home/joe/.ssh/id_ed25519':", nullptr, nullptr},
    {"HostKeyQuestion",
     "The authenticity of host 'gw (192.0.2.7)' can't be established.\n"
     "Are you sure you want to continue connecting (yes/no/[fingerprint])? ",
     nullptr, nullptr},
    {"AtWithoutHost", "joe@", nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Prompts, UserAtHostTest, testing::ValuesIn(kPromptCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EditPromptTest, FindsTheEntryNumberAfterALetterD)
{
    CMatch<char> match(kEditIndex, false);
    ASSERT_TRUE(match.Find(QByteArray("d3")));
    EXPECT_EQ(match.GetCapture(QByteArray("d3"), 1, 2), QByteArray("3"));
    const QByteArray del("delete d12");
    ASSERT_TRUE(match.Find(del));
    EXPECT_EQ(match.GetCapture(del, 1, 2), QByteArray("12"));
    EXPECT_FALSE(match.Find(QByteArray("list")));
    EXPECT_FALSE(match.Find(QByteArray("D3")));
}

} // namespace
