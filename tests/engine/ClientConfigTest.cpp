/*
 * Pins the exact text the ssh client gets as its configuration, the values that are refused before
 * they reach that text, and the file it is written to. The fixture builds a small tree, an
 * Internet node with one server below it; tests hang children under the server and compare the
 * result of BuildConfigText with literal lines. The refusal tests read the console line through
 * the optional third argument. HostKeyAlias and IsSafeConfigValue are tested without a tree.
 * Socket folder and file folder are steered through XDG_RUNTIME_DIR and TMPDIR, so both variables
 * must be set before the call under test.
 */
#include "engine/ClientConfig.h"
#include "model/TunModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

class ClientConfigTest : public testing::Test
{
protected:
    // gtest makes a new fixture object for each test, so every test starts with its own folder and
    // its own tree.
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        // This has to come before a text is built, because Header() expects the socket path below
        // m_runtime.
        setenv("XDG_RUNTIME_DIR", qPrintable(m_runtime.path()), 1);
        // The values are entry type, user, host, port, listening port, forward type and loopback
        // flag, in that order. Add returns the new node, which is then passed as the parent of the
        // next one.
        internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
        server = model.Add({TUN_SERVER, "u1", "h1", 22, 0, 0, 1}, internet);
    }
    // This runs before m_runtime is destroyed, so the variable does not go on naming a folder that
    // is about to be removed.
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    // The session name must match the last part of the socket path in Header(). No error text is
    // asked for here, so a refused field shows up as an empty result.
    QString Build(const _TUNDATA *p) { return BuildConfigText(p, "Velmora_1234_5678"); }

    // The lines before the server's section; the report socket lies in the
    // private folder of the session's run-time folder.
    QString Header() const
    {
        return "Host *\r\n"
               "Protocol 2\r\n"
               "nohostauthenticationforlocalhost yes\r\n"
               "TxLocalForwardPortOnPipeName " +
               m_runtime.path() + "/velmora/Velmora_1234_5678\r\n\r\n";
    }

    QTemporaryDir m_runtime;
    CTunModel model;
    _TUNDATA *internet;
    _TUNDATA *server;
};

// The ten lines are four global ones, the blank line after them, four for the server and one
// forward. In the forward the listening port 8080 comes first and the target intra:80 second,
// although the fields hold them the other way round.
TEST_F(ClientConfigTest, ServerWithOneTunnelGivesTheTenLines)
{
    model.Add({TUN_TUNNEL, "", "intra", 80, 8080, FWD_LOCAL, 1}, server);
    EXPECT_EQ(Build(server), Header() + "Host SSH_h1\r\n"
                                        "HostName h1\r\n"
                                        "Port 22\r\n"
                                        "User u1\r\n"
                                        "LocalForward 8080 intra:80\r\n");
}

// Besides the missing forwards, this shows that a server directly below the Internet node gets no
// HostKeyAlias line, which for a chained server follows User.
TEST_F(ClientConfigTest, ServerWithoutChildrenEndsAfterUser)
{
    EXPECT_TRUE(Build(server).endsWith("User u1\r\n"));
}

struct ForwardCase
{
    const char *name;
    CTunFields child;
    // Everything expected after the User line, so an empty string means that the child adds
    // nothing.
    const char *line;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, beside the one the fixture already derives from.
class ForwardLineTest : public ClientConfigTest, public testing::WithParamInterface<ForwardCase>
{
};

TEST_P(ForwardLineTest, OneLinePerChildInItsForm)
{
    model.Add(GetParam().child, server);
    const QString text = Build(server);
    const QString prefix = Header() + "Host SSH_h1\r\nHostName h1\r\nPort 22\r\nUser u1\r\n";
    // This must stop the test on a mismatch, since cutting a different text at prefix.size() would
    // compare unrelated characters.
    ASSERT_TRUE(text.startsWith(prefix));
    EXPECT_EQ(text.mid(prefix.size()), QString::fromUtf8(GetParam().line));
}

// Any loopback flag other than zero gives the bare port: 5 yields "RemoteForward 9090", while 0
// yields "RemoteForward *:9090". A dynamic forward looks at neither flag nor host, so even the
// host "x y" with its blank is accepted, and the blank after the port stays. Forward type 3
// matches no form and is passed over without refusing the rest of the text.
const ForwardCase kForwards[] = {
    {"LocalLoopback",
     {TUN_TUNNEL, "", "intra", 80, 8080, FWD_LOCAL, 1},
     "LocalForward 8080 intra:80\r\n"},
    {"LocalAll",
     {TUN_TUNNEL, "", "intra", 80, 8080, FWD_LOCAL, 0},
     "LocalForward *:8080 intra:80\r\n"},
    {"LocalAllPortZero",
     {TUN_TUNNEL, "", "intra", 80, 0, FWD_LOCAL, 0},
     "LocalForward *:0 intra:80\r\n"},
    {"RemoteLoopback",
     {TUN_TUNNEL, "", "intra", 80, 9090, FWD_REMOTE, 5},
     "RemoteForward 9090 intra:80\r\n"},
    {"RemoteAll",
     {TUN_TUNNEL, "", "intra", 80, 9090, FWD_REMOTE, 0},
     "RemoteForward *:9090 intra:80\r\n"},
    {"DynamicKeepsBlank",
     {TUN_TUNNEL, "", "", 0, 1080, FWD_DYNAMIC, 0},
     "DynamicForward 1080 \r\n"},
    {"DynamicIgnoresLoopbackAndHost",
     {TUN_TUNNEL, "", "x y", 0, 1080, FWD_DYNAMIC, 1},
     "DynamicForward 1080 \r\n"},
    {"UnknownTypeNoLine", {TUN_TUNNEL, "", "intra", 80, 8080, 3, 1}, ""},
    {"ChainedGivesLocalForward",
     {TUN_CHAINED, "u2", "inner", 22, 2201, FWD_LOCAL, 1},
     "LocalForward 2201 inner:22\r\n"},
};

// gtest builds the test names from these, so a row's name must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, ForwardLineTest, testing::ValuesIn(kForwards),
                         [](const auto &info) { return std::string(info.param.name); });

// The chained server plays two parts. In its parent's text it is one more local forward, from port
// 40123 to inner:2022; in its own text it is the server, reached at localhost on that same port
// 40123. Its real port 2022 is then left just in the alias.
TEST_F(ClientConfigTest, ChildrenInOrderAndChainedServerHasItsOwnSection)
{
    model.Add({TUN_TUNNEL, "", "a", 1, 11, FWD_LOCAL, 1}, server);
    _TUNDATA *chained = model.Add({TUN_CHAINED, "u2", "inner", 2022, 0, FWD_LOCAL, 1}, server);
    model.Add({TUN_TUNNEL, "", "b", 2, 12, FWD_REMOTE, 1}, server);
    model.Add({TUN_TUNNEL, "", "deep", 3, 13, FWD_LOCAL, 0}, chained);
    chained->nTunnelPort = 40123; // the port the parent's client chose

    // The forward to deep is absent here: a server's text covers its direct children, and what
    // hangs below a chained server goes into that server's own text.
    EXPECT_TRUE(Build(server).endsWith("User u1\r\n"
                                       "LocalForward 11 a:1\r\n"
                                       "LocalForward 40123 inner:2022\r\n"
                                       "RemoteForward 12 b:2\r\n"));
    EXPECT_EQ(Build(chained), Header() + "Host SSH_inner\r\n"
                                         "HostName localhost\r\n"
                                         "Port 40123\r\n"
                                         "User u2\r\n"
                                         "HostKeyAlias [inner]:2022\r\n"
                                         "LocalForward *:13 deep:3\r\n");
}

// A chained server's host key is looked up as known_hosts names the host: the
// key the user accepted for it elsewhere is the one it must show here too.
struct CAliasCase
{
    const char *pszName;
    const char *pszHost;
    uint32_t nPort;
    const char *pszAlias;
};

class HostKeyAliasTest : public testing::TestWithParam<CAliasCase>
{
};

// At port 22 the alias is the bare host, so the brackets around an IPv6 literal come off. Another
// port gives [host]:port, and a literal that already has brackets gets no second pair.
TEST_P(HostKeyAliasTest, NamesTheHostAsKnownHostsDoes)
{
    EXPECT_EQ(HostKeyAlias(GetParam().pszHost, GetParam().nPort), GetParam().pszAlias);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HostKeyAliasTest,
    testing::Values(CAliasCase{"DefaultPort", "bank", 22, "bank"},
                    CAliasCase{"OtherPort", "bank", 2222, "[bank]:2222"},
                    CAliasCase{"Ipv6DefaultPort", "[2001:db8::1]", 22, "2001:db8::1"},
                    CAliasCase{"Ipv6OtherPort", "[2001:db8::1]", 2222, "[2001:db8::1]:2222"}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ClientConfigTest, PortLinePrintsSigned)
{
    // This is 2^32 - 1, whose 32 bits read as a signed number are -1.
    server->nPort = 4294967295u;
    EXPECT_TRUE(Build(server).contains("\r\nPort -1\r\n"));
}

struct RefusedCase
{
    const char *name;
    const char *user;
    const char *host;
    const char *forwardHost;
    // Some rows give the whole line and others just its beginning, hence the comparison with
    // startsWith.
    const char *message; // expected start of the console line
    // Rows that leave this out test a local forward; the remote rows name their type as the last
    // value.
    int32_t forwardType = FWD_LOCAL;
};

class RefusedFieldTest : public ClientConfigTest, public testing::WithParamInterface<RefusedCase>
{
};

// Each row has one bad field among user, host and forward host, so the start of the message also
// shows which of them was refused. One bad field empties the whole text, not just its own line.
TEST_P(RefusedFieldTest, UnsafeFieldGivesNoTextAndOneConsoleLine)
{
    // The node in the tree is changed in place, and the same pointer is handed to BuildConfigText
    // below.
    server->strUser = QString::fromUtf8(GetParam().user);
    server->strHost = QString::fromUtf8(GetParam().host);
    model.Add({TUN_TUNNEL, "", QString::fromUtf8(GetParam().forwardHost), 80, 8080,
               GetParam().forwardType, 1},
              server);
    QString error;
    EXPECT_TRUE(BuildConfigText(server, "Velmora_1_2", &error).isEmpty());
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(GetParam().message))) << qPrintable(error);
    EXPECT_TRUE(error.endsWith("\r\n"));
    // Together with the check above, this proves that a line feed inside the value is not copied
    // to the console, where it would start a second line.
    EXPECT_EQ(error.count('\n'), 1);
}

// Control characters appear in the message as \x and two hex digits, so the line feed after h1
// shows as \x0a, while printable characters stand as they are. The list of forbidden characters
// depends on the field: the host's message names '@', the user's does not. Empty values and
// misplaced colons have reasons of their own.
const RefusedCase kRefused[] = {
    {"NewlineInHost", "u", "h1\nProxyCommand evil", "web",
     "Refused host name \"h1\\x0aProxyCommand evil\""},
    {"CarriageReturnInUser", "u\rx", "h", "web", "Refused user name \"u\\x0dx\""},
    {"BlankInUser", "u Port 1", "h", "web", "Refused user name \"u Port 1\""},
    {"TabInHost", "u", "h\tx", "web", "Refused host name \"h\\x09x\""},
    {"HashInHost", "u", "h#x", "web", "Refused host name \"h#x\""},
    {"QuoteInUser", "a\"b", "h", "web", "Refused user name \"a\"b\""},
    {"PercentInUser", "%d", "h", "web", "Refused user name \"%d\""},
    {"LeadingDashHost", "u", "-oProxyCommand=x", "web", "Refused host name \"-oProxyCommand=x\""},
    {"LeadingDashUser", "-l", "h", "web", "Refused user name \"-l\""},
    {"NewlineInForwardHost", "u", "h", "web\nLocalForward 1 x:2", "Refused forward host name"},
    {"UnicodeLineSeparator", "u", "h\u2028x", "web", "Refused host name"},
    // ssh reads the alias SSH_bank@attacker.example as user SSH_bank at
    // attacker.example, outside the entry's Host section.
    {"AtInHost", "u", "bank@attacker.example", "web",
     "Refused host name \"bank@attacker.example\": control characters, blanks, '#', '\"', "
     "\"'\", '\\', '$', '%', '@' and a leading '-' or '=' cannot be passed to the ssh client\r\n"},
    {"AtInForwardHost", "u", "h", "me@web", "Refused forward host name \"me@web\": "},
    // ssh takes quotes as quoting: o'brien makes the whole file unreadable and
    // a'b'c logs in as abc.
    {"ApostropheInUser", "o'brien", "h", "web",
     "Refused user name \"o'brien\": control characters, blanks, '#', '\"', \"'\", '\\', '$', "
     "'%' and a leading '-' or '=' cannot be passed to the ssh client\r\n"},
    {"QuotedPartsInUser", "a'b'c", "h", "web", "Refused user name \"a'b'c\""},
    {"ApostropheInHost", "u", "h'x'", "web", "Refused host name \"h'x'\""},
    {"ApostropheInForwardHost", "u", "h", "w'e'b", "Refused forward host name \"w'e'b\""},
    // A doubled backslash reaches ssh as one; in a forward host every one is dropped.
    {"BackslashInUser", "a\\\\b", "h", "web", "Refused user name \"a\\\\b\""},
    {"BackslashInForwardHost", "u", "h", "a\\b", "Refused forward host name \"a\\b\""},
    {"VariableInForwardHost", "u", "h", "${HOME}", "Refused forward host name \"${HOME}\""},
    // ssh takes one '=' after the keyword for the separator: HostName =evil
    // connects to evil, User =bob logs in as bob.
    {"LeadingEqualsHost", "u", "=evil", "web", "Refused host name \"=evil\""},
    {"LeadingEqualsUser", "=bob", "h", "web", "Refused user name \"=bob\""},
    {"EmptyUser", "", "h", "web", "Refused user name \"\": it is empty\r\n"},
    {"EmptyHost", "u", "", "web", "Refused host name \"\": it is empty\r\n"},
    {"EmptyLocalForwardHost", "u", "h", "", "Refused forward host name \"\": it is empty\r\n"},
    {"EmptyRemoteForwardHost", "u", "h", "", "Refused forward host name \"\": it is empty\r\n",
     FWD_REMOTE},
    {"AtInRemoteForwardHost", "u", "h", "me@web", "Refused forward host name \"me@web\"",
     FWD_REMOTE},
    // ssh splits a destination at its colons: "::1" or "a:1" would move the
    // forward to other ports; only an IPv6 literal in brackets keeps them.
    {"ColonInForwardHost", "u", "h", "web:8443",
     "Refused forward host name \"web:8443\": a ':' stands only in an IPv6 address in "
     "brackets, such as [2001:db8::1]\r\n"},
    {"BareIpv6ForwardHost", "u", "h", "::1", "Refused forward host name \"::1\""},
    {"BracketsAroundNoAddress", "u", "h", "[web:80]", "Refused forward host name \"[web:80]\""},
    {"ColonInRemoteForwardHost", "u", "h", "2001:db8::1", "Refused forward host name", FWD_REMOTE},
};

// The counterpart to the refused colons: with brackets the address passes, and they stay in the
// line so that the port 80 remains apart from it.
TEST_F(ClientConfigTest, Ipv6ForwardHostInBracketsIsWrittenAsIs)
{
    model.Add({TUN_TUNNEL, "", "[2001:db8::1]", 80, 8080, FWD_LOCAL, 1}, server);
    EXPECT_TRUE(Build(server).endsWith("LocalForward 8080 [2001:db8::1]:80\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Fields, RefusedFieldTest, testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

struct ValueCase
{
    const char *value;
    bool safeUser;
    bool safeHost;
};

class ConfigValue : public testing::TestWithParam<ValueCase>
{
};

// The same value is checked once as user and once as host, as the two differ over '@'. "::1"
// passes as a host here although it is refused as a forward host: the colon rule belongs to
// forward destinations.
TEST_P(ConfigValue, UserAndHostRules)
{
    const QString value = QString::fromUtf8(GetParam().value);
    EXPECT_EQ(IsSafeConfigValue(value, ConfigName::User), GetParam().safeUser);
    EXPECT_EQ(IsSafeConfigValue(value, ConfigName::Host), GetParam().safeHost);
}

// '-' and '=' are refused at the start but pass inside, as in a-b and a=b. U+00A0 counts as a
// blank. The literal before "ber" is cut in two because a hex escape swallows every hex digit
// after it, and b and e are hex digits. Tests are named by index, since values such as "@" or ""
// cannot be test names.
INSTANTIATE_TEST_SUITE_P(
    Values, ConfigValue,
    testing::Values(ValueCase{"user", true, true}, ValueCase{"host.example.com", true, true},
                    ValueCase{"10.0.0.1", true, true}, ValueCase{"::1", true, true},
                    ValueCase{"a-b", true, true}, ValueCase{"a=b", true, true},
                    ValueCase{"\xc3\xbc"
                              "ber",
                              true, true},
                    // A user may be user@domain; a host never.
                    ValueCase{"a_b@c", true, false}, ValueCase{"@", true, false},
                    ValueCase{"", false, false}, ValueCase{"'", false, false},
                    ValueCase{"a\\b", false, false}, ValueCase{"a$b", false, false},
                    ValueCase{"=a", false, false}, ValueCase{"-a", false, false},
                    ValueCase{"a\"b", false, false}, ValueCase{"a#b", false, false},
                    ValueCase{"a%b", false, false}, ValueCase{"a\u00a0b", false, false}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(ConfigFile, CreatedPrivateInTheTemporaryFolderWithTheText)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Set before the write, so that the file lands in a folder that is removed with tmp.
    setenv("TMPDIR", qPrintable(tmp.path()), 1);

    const QString text = QString::fromUtf8("Host *\r\nUser \xc3\xbc\r\n");
    QString path = "unchanged";
    ASSERT_TRUE(WriteConfigFile(text, path));
    unsetenv("TMPDIR");

    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), QDir(tmp.path()).absolutePath());
    EXPECT_TRUE(info.fileName().startsWith("cfg"));
    EXPECT_EQ(info.suffix(), "tmp");
    EXPECT_EQ(info.fileName().size(), 13); // cfg + six unique characters + .tmp

    // The struct keyword is needed because stat is also the name of the function called below. The
    // empty braces set the fields to zero.
    struct stat st
    {
    };
    ASSERT_EQ(stat(qPrintable(path), &st), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QFile file(path);
    // Opened without QIODevice::Text, which would turn \r\n into \n and hide the line ends being
    // compared.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Host *\r\nUser \xc3\xbc\r\n")); // no byte-order mark

    QString second;
    ASSERT_TRUE(WriteConfigFile(text, second));
    EXPECT_NE(second, path);
}

TEST(ConfigFile, UnwritableFolderFailsAndLeavesPathAlone)
{
    setenv("TMPDIR", "/nonexistent-velmora-folder", 1);
    // A marker value, so that an assignment made before the file could be created would show.
    QString path = "unchanged";
    EXPECT_FALSE(WriteConfigFile("Host *\r\n", path));
    EXPECT_EQ(path, "unchanged");
    unsetenv("TMPDIR");
}

} // namespace
