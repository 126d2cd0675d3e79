/*
 * Checks the one-line text that CTunModel::GetText makes of an entry. Each table row holds a set
 * of fields and the expected text; the test copies the fields into a fresh record and compares the
 * result. The rows go through kinds, forwarding types and the localhost-only flag, down to kinds
 * and types outside the known ones, which give an empty text.
 */
#include "model/TunModel.h"

#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char *name;
    CTunFields fields;
    const char *text;
};

class TunTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(TunTextTest, GetTextFollowsKindAndType)
{
    // The record is added to no model and has no parent, so the text has to come from its own
    // fields.
    _TUNDATA data;
    data.SetFields(GetParam().fields);
    EXPECT_EQ(CTunModel::GetText(&data), QString::fromUtf8(GetParam().text));
}

// With tunnel port 8080 and host port 80 a local tunnel reads L8080:web:80; a 0 in the last field
// puts "*:" before the port. Chained servers get no such mark: ChainedRemote has 0 there too.
const TextCase kTextCases[] = {
    {"Internet", {TUN_INTERNET, "", "Internet", 0, 0, 0, 1}, "Internet"},
    {"Server", {TUN_SERVER, "u1", "h1", 22, 0, 0, 1}, "u1@h1:22"},
    {"ServerEmptyUser", {TUN_SERVER, "", "h1", 2222, 0, 0, 1}, "@h1:2222"},
    {"ChainedLocal", {TUN_CHAINED, "bob", "inner", 22, 2201, FWD_LOCAL, 1}, "L2201:bob@inner:22"},
    {"ChainedRemote", {TUN_CHAINED, "bob", "inner", 22, 2201, FWD_REMOTE, 0}, "R2201:bob@inner:22"},
    // A chained server with a dynamic type still shows the letter L.
    {"ChainedDynamicShowsL",
     {TUN_CHAINED, "bob", "inner", 22, 7, FWD_DYNAMIC, 1},
     "L7:bob@inner:22"},
    {"LocalLoopback", {TUN_TUNNEL, "", "web", 80, 8080, FWD_LOCAL, 1}, "L8080:web:80"},
    {"LocalAll", {TUN_TUNNEL, "", "web", 80, 8080, FWD_LOCAL, 0}, "L*:8080:web:80"},
    {"RemoteLoopback", {TUN_TUNNEL, "", "web", 80, 8080, FWD_REMOTE, 1}, "R8080:web:80"},
    {"RemoteAll", {TUN_TUNNEL, "", "web", 80, 8080, FWD_REMOTE, 0}, "R*:8080:web:80"},
    {"Dynamic", {TUN_TUNNEL, "", "ignored", 0, 1080, FWD_DYNAMIC, 0}, "D1080"},
    {"TunnelUnknownType", {TUN_TUNNEL, "", "web", 80, 8080, 3, 1}, ""},
    {"TunnelNegativeType", {TUN_TUNNEL, "", "web", 80, 8080, -1, 1}, ""},
    {"Root", {TUN_ROOT, "", "", 0, 0, 0, 1}, ""},
    {"UnknownKind", {7, "u", "h", 1, 2, 0, 1}, ""},
    // Text from a file is shown as it is; a '%' is no placeholder.
    {"PercentInFields", {TUN_SERVER, "%1%2", "%3", 22, 0, 0, 1}, "%1%2@%3:22"},
    {"LargePortUnsigned", {TUN_TUNNEL, "", "h", 4294967295u, 0, FWD_LOCAL, 1}, "L0:h:4294967295"},
};

// The row name becomes part of the test name, so it must be unique and hold no blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Kinds, TunTextTest, testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
