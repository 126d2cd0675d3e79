// The request reader of the control socket, as a table: requests that are
// read, and requests that are refused whole (malformed, oversized, unknown,
// wrongly typed, out of limits) with the reason.
#include "control/ControlRequest.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using ECommand = CControlRequest::ECommand;

// One request as its raw bytes, and what Decode must make of it. For a refused row the command,
// names and bAll are fillers that the test does not compare.
struct RequestCase
{
    const char *pszName;
    QByteArray line;
    bool bRead;
    ECommand command = ECommand::Status;
    QStringList aNames = {};
    bool bAll = false;
    QString strError = {}; // part of the reason when refused
};

void PrintTo(const RequestCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Builds a connect request for the names n0, n1 and so on: ManyNames(2) ends in
// "names":["n0","n1"]}. The names differ from each other, so the count is the one thing that can
// get such a request refused.
QByteArray ManyNames(int nCount)
{
    QByteArray names;
    // The comma goes before each name but the first, because JSON allows none after the last one.
    for (int i = 0; i < nCount; ++i)
        names += (i ? ",\"n" : "\"n") + QByteArray::number(i) + '"';
    return R"({"version":1,"command":"connect","names":[)" + names + "]}";
}

// nLength counts the name alone, without its quotes or the JSON around it, as the limit in the
// refusal text does.
QByteArray NameOfLength(int nLength)
{
    return R"({"version":1,"command":"connect","names":[")" + QByteArray(nLength, 'a') + "\"]}";
}

// A request of exactly nBytes, its newline included.
QByteArray PaddedStatus(qsizetype nBytes)
{
    // The head is 31 bytes and the closing brace and newline are 2 more, so a line of 65536 bytes
    // gets 65503 spaces, which JSON allows before the brace. nBytes must be at least 33, or the
    // padding would be negative.
    const QByteArray head = R"({"version":1,"command":"status")";
    return head + QByteArray(nBytes - head.size() - 2, ' ') + "}\n";
}

// The limits are tested on both sides: 256 names are read and 257 refused, 1024 characters and
// 1025, 65536 bytes and 65537. A version of 1.0 equals 1 and is read, while 1.5 and the text "1"
// are not. Empty names with "all" false suit status, but "all" false alone leaves disconnect with
// nothing to act on. The row with a NUL byte gives its length, 33, because a QByteArray made from
// a plain C string would end at the NUL.
const RequestCase kRequests[] = {
    {"Status", "{\"version\":1,\"command\":\"status\"}\n", true, ECommand::Status},
    {"StatusWithoutNewline", R"({"version":1,"command":"status"})", true, ECommand::Status},
    {"StatusEmptyNamesAllFalse", R"({"version":1,"command":"status","names":[],"all":false})", true,
     ECommand::Status},
    {"Watch", R"({"version":1,"command":"watch"})", true, ECommand::Watch},
    {"ConnectNames",
     R"({"version":1,"command":"connect","names":["ann@alpha:22","L2"]})",
     true,
     ECommand::Connect,
     {"ann@alpha:22", "L2"}},
    {"DisconnectAll",
     R"({"all":true,"command":"disconnect","version":1})",
     true,
     ECommand::Disconnect,
     {},
     true},
    {"VersionAsFloat", R"({"version":1.0,"command":"status"})", true, ECommand::Status},
    {"NameThatLooksLikeAShellCommand",
     R"({"version":1,"command":"connect","names":["$(rm -rf ~); /bin/sh"]})",
     true,
     ECommand::Connect,
     {"$(rm -rf ~); /bin/sh"}},
    {"UnicodeName",
     "{\"version\":1,\"command\":\"connect\",\"names\":[\"j\xc3\xb8rn@h\"]}",
     true,
     ECommand::Connect,
     {QString::fromUtf8("j\xc3\xb8rn@h")}},
    {"MostNames", ManyNames(256), true, ECommand::Connect,
     [] {
         // Spells out n0 to n255 in the order ManyNames(256) writes them; the lists are compared
         // element by element, so the order counts. The lambda is called on the spot to give the
         // row its value.
         QStringList aNames;
         for (int i = 0; i < 256; ++i)
             aNames << QStringLiteral("n%1").arg(i);
         return aNames;
     }()},
    {"LongestName", NameOfLength(1024), true, ECommand::Connect, {QString(1024, u'a')}},
    {"LongestLine", PaddedStatus(64 * 1024), true, ECommand::Status},

    {"Empty", "", false, {}, {}, false, "not JSON"},
    {"EmptyLine", "\n", false, {}, {}, false, "not JSON"},
    {"NotJson", "status\n", false, {}, {}, false, "not JSON"},
    {"CutShort", R"({"version":1,"command":"sta)", false, {}, {}, false, "not JSON"},
    {"Array", R"([{"version":1,"command":"status"}])", false, {}, {}, false, "not a JSON object"},
    {"TwoLines",
     "{\"version\":1,\"command\":\"status\"}\n{\"version\":1,\"command\":\"watch\"}\n",
     false,
     {},
     {},
     false,
     "more than one line"},
    {"NulByte",
     QByteArray("{\"version\":1,\0\"command\":\"status\"}", 33),
     false,
     {},
     {},
     false,
     "not JSON"},
    {"BadUtf8", "{\"version\":1,\"command\":\"st\xff\xfe\"}", false, {}, {}, false, "JSON"},
    {"TooLong", PaddedStatus(64 * 1024 + 1), false, {}, {}, false, "longer than 65536 bytes"},
    {"NoVersion", R"({"command":"status"})", false, {}, {}, false, "\"version\" must be 1"},
    {"VersionTwo", R"({"version":2,"command":"status"})", false, {}, {}, false, "must be 1"},
    {"VersionAsText", R"({"version":"1","command":"status"})", false, {}, {}, false, "must be 1"},
    {"VersionFraction", R"({"version":1.5,"command":"status"})", false, {}, {}, false, "must be 1"},
    {"NoCommand", R"({"version":1})", false, {}, {}, false, "\"command\" must be one of"},
    {"UnknownCommand",
     R"({"version":1,"command":"shutdown"})",
     false,
     {},
     {},
     false,
     "\"command\" must be one of"},
    {"CommandInOtherCase",
     R"({"version":1,"command":"Status"})",
     false,
     {},
     {},
     false,
     "\"command\" must be one of"},
    {"CommandAsNumber",
     R"({"version":1,"command":1})",
     false,
     {},
     {},
     false,
     "\"command\" must be one of"},
    {"UnknownField",
     R"({"version":1,"command":"status","path":"/etc/passwd"})",
     false,
     {},
     {},
     false,
     "unknown field \"path\""},
    {"NamesAsText",
     R"({"version":1,"command":"connect","names":"ann"})",
     false,
     {},
     {},
     false,
     "array of strings"},
    {"NameAsNumber",
     R"({"version":1,"command":"connect","names":[1]})",
     false,
     {},
     {},
     false,
     "array of strings"},
    {"NameAsNull",
     R"({"version":1,"command":"connect","names":[null]})",
     false,
     {},
     {},
     false,
     "array of strings"},
    {"EmptyName",
     R"({"version":1,"command":"connect","names":[""]})",
     false,
     {},
     {},
     false,
     "a name is empty"},
    {"TooManyNames", ManyNames(257), false, {}, {}, false, "more than 256 names"},
    {"NameTooLong", NameOfLength(1025), false, {}, {}, false, "longer than 1024 characters"},
    {"AllAsText",
     R"({"version":1,"command":"connect","all":"true"})",
     false,
     {},
     {},
     false,
     "\"all\" must be true or false"},
    {"AllAsNumber",
     R"({"version":1,"command":"connect","all":1})",
     false,
     {},
     {},
     false,
     "\"all\" must be true or false"},
    {"ConnectWithNothing",
     R"({"version":1,"command":"connect"})",
     false,
     {},
     {},
     false,
     "connect needs names or \"all\""},
    {"DisconnectAllFalse",
     R"({"version":1,"command":"disconnect","all":false})",
     false,
     {},
     {},
     false,
     "disconnect needs names"},
    {"NamesAndAll",
     R"({"version":1,"command":"connect","names":["a"],"all":true})",
     false,
     {},
     {},
     false,
     "not both"},
    {"StatusWithNames",
     R"({"version":1,"command":"status","names":["a"]})",
     false,
     {},
     {},
     false,
     "status takes no names"},
    {"WatchWithAll",
     R"({"version":1,"command":"watch","all":true})",
     false,
     {},
     {},
     false,
     "watch takes no names"},
};

class ControlRequestTest : public testing::TestWithParam<RequestCase>
{
};

TEST_P(ControlRequestTest, ReadsOrRefusesWhole)
{
    const RequestCase &row = GetParam();
    CControlRequest request;
    // The request starts with a name no row contains. A refusal must leave it there, and a
    // successful read must replace it rather than add to it: the plain status row expects an empty
    // list afterwards.
    request.aNames = {QStringLiteral("left from before")};
    QString strError;
    const bool bRead = CControlRequest::Decode(row.line, &request, &strError);
    // Stops the case when the outcome is wrong, as neither half below would then be checking the
    // right thing. The reason is printed for a row that was refused unexpectedly.
    ASSERT_EQ(bRead, row.bRead) << strError.toStdString();
    if (!row.bRead) {
        // Matching the reason shows that the row failed for the fault it was written for, and not
        // for some other mistake in its JSON.
        EXPECT_TRUE(strError.contains(row.strError)) << strError.toStdString();
        // A refused request leaves nothing of itself behind.
        EXPECT_EQ(request.aNames, QStringList{QStringLiteral("left from before")});
        return;
    }
    EXPECT_EQ(request.command, row.command);
    EXPECT_EQ(request.aNames, row.aNames);
    EXPECT_EQ(request.bAll, row.bAll);
    // What the command line sends is read back the same.
    CControlRequest again;
    // Decodes into a fresh request, so a field that Encode dropped would show up as a default
    // instead of being hidden by the first result. The fields are compared and not the bytes,
    // since a row may order its fields differently or carry padding. The largest accepted rows
    // pass through here too, so Encode's output has to stay within Decode's limits.
    ASSERT_TRUE(CControlRequest::Decode(request.Encode(), &again, &strError));
    EXPECT_EQ(again.command, request.command);
    EXPECT_EQ(again.aNames, request.aNames);
    EXPECT_EQ(again.bAll, request.bAll);
}

INSTANTIATE_TEST_SUITE_P(Requests, ControlRequestTest, testing::ValuesIn(kRequests),
                         [](const testing::TestParamInfo<RequestCase> &info) {
                             // Row names have to be unique and made of letters, digits and
                             // underscores, or GoogleTest rejects them when the tests are
                             // registered.
                             return std::string(info.param.pszName);
                         });

} // namespace
