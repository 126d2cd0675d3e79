// The SFTP exchanges against the stand-in client: every reply it can be made to
// give, with the exact console text and outcome of each.
#include "CaptureOut.h"
#include "ProcessProbe.h"
#include "SessionTestSupport.h"

#include "engine/EngineFatal.h"
#include "engine/SshSession.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Shared tail of the errors for a reply that is cut off; the text before it tells whether the
// length or the body was being read.
const char kAborted[] = "The I/O operation has been aborted because of either a thread exit or "
                        "an application request.";

// Selects both the calls the test makes and the script prefix that brings the client to the point
// where the row's own script takes over.
enum class Exchange
{
    Init,     // SftpInit
    RealPath, // SftpInit, then SftpRealPath(".")
};

struct ExchangeCase
{
    const char *name;
    Exchange exchange;
    QByteArray script;            // after the exchange's own prefix
    // Unset means that the exchange must return normally; then the two results below are compared,
    // otherwise they are ignored.
    std::optional<QString> fatal; // the fatal error's text, if the exchange raises one
    QString console;              // what the session wrote
    bool bInitResult;
    QString realPath; // the realpath result
};

QByteArray Prefix(Exchange exchange)
{
    if (exchange == Exchange::Init)
        return "expect-init\n";
    // A realpath row first completes a good init with version 3 and reads the request, so the
    // row's script is the reply to that request.
    return "expect-init\npacket u8:2 u32:3\nexpect-request\n";
}

class SftpExchangeTest : public testing::TestWithParam<ExchangeCase>
{
protected:
    CScriptDir scripts;
    CCaptureOut console;
};

// Plays one row: the script is the prefix plus the row's text, and the outcome is the fatal error
// or the return values, together with the console text.
TEST_P(SftpExchangeTest, ConsoleAndOutcome)
{
    const ExchangeCase &c = GetParam();
    const QString strScript = scripts.Write("script", Prefix(c.exchange) + c.script);
    CSshSession session(CScriptDir::ClientPath(), QStringLiteral("/usr/bin/murmel"));
    ASSERT_TRUE(session.Launch(strScript, "SSH_h1", "u1@h1's Password:", &console));

    std::optional<QString> fatal;
    bool bInit = false;
    QString strPath;
    try {
        bInit = session.SftpInit();
        // Runs only if the init raised nothing. For an Init row the path stays empty, which is
        // what those rows expect.
        if (c.exchange == Exchange::RealPath)
            strPath = session.SftpRealPath(QStringLiteral("."));
    } catch (const CEngineFatal &e) {
        // Kept instead of ending the test, so that the session is stopped and the child check runs
        // for failing rows too.
        fatal = e.Text();
    }
    session.Stop();

    EXPECT_EQ(fatal, c.fatal);
    EXPECT_EQ(console.Text(), c.console);
    // After a fatal error the assignments above may not have happened, so the return values say
    // nothing.
    if (!c.fatal) {
        EXPECT_EQ(bInit, c.bInitResult);
        EXPECT_EQ(strPath, c.realPath);
    }
    // Stop must also have reaped the client; a leftover process would show up here and disturb the
    // next row.
    EXPECT_TRUE(ProcessProbe::ChildPids().empty());
}

// Row makers: every row states its whole expected outcome.
ExchangeCase Passes(const char *name, Exchange exchange, const QByteArray &script,
                    const QString &strRealPath = QString())
{
    // The init result is true for both exchanges, since a realpath row passes its init before the
    // reply under test.
    return {name, exchange, script, std::nullopt, QString(), true, strRealPath};
}

// The exchange goes on after writing strLine: the init returns false, the
// realpath an empty name.
ExchangeCase Refused(const char *name, Exchange exchange, const QByteArray &script,
                     const QString &strLine)
{
    // The same line of output means different results: a refused init returns false, while a
    // refused realpath follows an init that returned true.
    return {name,
            exchange,
            script,
            std::nullopt,
            strLine + QStringLiteral("\r\n"),
            exchange == Exchange::RealPath,
            QString()};
}

// A fatal error whose text is written to the console first.
ExchangeCase Fatal(const char *name, Exchange exchange, const QByteArray &script,
                   const QString &strText)
{
    return {name, exchange, script, strText, strText + QStringLiteral("\r\n"), false, QString()};
}

// A fatal error of the packet buffer: it writes nothing.
ExchangeCase SilentFatal(const char *name, Exchange exchange, const QByteArray &script,
                         const QString &strText)
{
    return {name, exchange, script, strText, QString(), false, QString()};
}

const QString kReadAborted = QStringLiteral("Couldn't read packet: ") + kAborted;
// A length field of exactly 262144: type, version, a 1-byte name and the rest as data.
const QByteArray kLongestVersion = "packet u8:2 u32:3 str:x strfill:262130\n";
// The flags word announces the fields that follow in this order: size, user and group,
// permissions, two times, and a count of 2 with two name and value pairs. A parser that skips one
// wrongly would misread the rest.
const QByteArray kAllAttributes =
    "u32:0x8000000f u64:1234 u32:1000 u32:100 u32:0x41ed u32:1 u32:2 u32:2 str:a str:1 str:b "
    "str:2";
constexpr Exchange kInit = Exchange::Init;
constexpr Exchange kRealPath = Exchange::RealPath;

// A "packet" command has its length filled in by the client; "raw" sends the bytes as given, which
// allows wrong lengths. The longest accepted version packet adds up to 1 + 4 + (4 + 1) + (4 +
// 262130) = 262144. A length of 0 is read as an empty packet and fails when its type is taken,
// whereas 262145 is rejected before the body is read.
INSTANTIATE_TEST_SUITE_P(
    Init, SftpExchangeTest,
    testing::Values(
        Passes("VersionWithoutExtensions", kInit, "packet u8:2 u32:3\n"),
        Passes("VersionZero", kInit, "packet u8:2 u32:0\n"),
        Passes("VersionWithTwoExtensions", kInit,
               "packet u8:2 u32:3 str:posix-rename@openssh.com str:1 str:x@y str:2\n"),
        Passes("LengthOfExactlyTheLimit", kInit, kLongestVersion),
        Refused("WrongType", kInit, "packet u8:101 u32:3\n",
                "Invalid packet back from SSH2_FXP_INIT (type 101)"),
        SilentFatal("ExtensionWithoutData", kInit, "packet u8:2 u32:3 str:name\n",
                    "buffer_get_int: buffer error"),
        SilentFatal("ZeroByteInExtension", kInit, "packet u8:2 u32:3 str:a\\0b str:1\n",
                    "Bad string assigment"),
        SilentFatal("StringOverLimit", kInit, "packet u8:2 u32:3 u32:262145\n",
                    "buffer_get_string: buffer error"),
        SilentFatal("EmptyPacket", kInit, "raw u32:0\n", "buffer_get_char: buffer error"),
        // The client sends no body: reading one would wait for ever.
        Fatal("LengthOverTheLimit", kInit, "raw u32:262145\n", "Received message too long 262145"),
        Fatal("TruncatedLength", kInit, "raw u8:0 u8:0\nexit 0\n", kReadAborted),
        Fatal("TruncatedBody", kInit, "raw u32:10 u8:2 u32:3\nexit 0\n",
              QStringLiteral("Read packet: ") + kAborted),
        Fatal("ClientEndsWithoutReply", kInit, "exit 0\n", kReadAborted)),
    [](const testing::TestParamInfo<ExchangeCase> &info) { return info.param.name; });

// The first request has id 1, so "id+1" answers with 2 and gives "2 != 1". SizeFlagWithoutSize
// supplies four of the eight size bytes, and ExtendedCountBeyondThePairs promises two pairs but
// sends one; both run out of data inside the attributes. A status reply is no fatal error: its
// code becomes a line of text, and the message and language after the code may be absent, as in
// StatusUnknown.
INSTANTIATE_TEST_SUITE_P(
    RealPath, SftpExchangeTest,
    testing::Values(
        Passes("OneName", kRealPath, "packet u8:104 id u32:1 str:/home/u1 str:l u32:0\n",
               "/home/u1"),
        Passes("AllAttributesAndTwoExtendedPairs", kRealPath,
               "packet u8:104 id u32:1 str:/srv str:l " + kAllAttributes + "\n", "/srv"),
        Refused("StatusNoSuchFile", kRealPath, "packet u8:101 id u32:2 str:gone str:en\n",
                "Couldn't canonicalise: No such file or directory"),
        Refused("StatusUnknown", kRealPath, "packet u8:101 id u32:9\n",
                "Couldn't canonicalise: Unknown status"),
        SilentFatal("ExtendedCountBeyondThePairs", kRealPath,
                    "packet u8:104 id u32:1 str:/srv str:l u32:0x80000000 u32:2 str:a str:1\n",
                    "buffer_get_int: buffer error"),
        SilentFatal("SizeFlagWithoutSize", kRealPath,
                    "packet u8:104 id u32:1 str:/srv str:l u32:1 u32:7\n",
                    "buffer_get_int: buffer error"),
        SilentFatal("StatusWithoutCode", kRealPath, "packet u8:101 id\n",
                    "buffer_get_int: buffer error"),
        SilentFatal("ZeroByteInName", kRealPath, "packet u8:104 id u32:1 str:/a\\0b str:l u32:0\n",
                    "Bad string assigment"),
        Fatal("IdMismatch", kRealPath, "packet u8:104 id+1 u32:1 str:/srv str:l u32:0\n",
              "ID mismatch (2 != 1)"),
        Fatal("NoNames", kRealPath, "packet u8:104 id u32:0\n",
              "Got multiple names (0) from SSH_FXP_REALPATH"),
        Fatal("TwoNames", kRealPath,
              "packet u8:104 id u32:2 str:/a str:l u32:0 str:/b str:l u32:0\n",
              "Got multiple names (2) from SSH_FXP_REALPATH"),
        Fatal("WrongType", kRealPath, "packet u8:2 id u32:3\n",
              "Expected SSH2_FXP_NAME(104) packet, got 2"),
        Fatal("ClientEndsWithoutReply", kRealPath, "exit 0\n", kReadAborted)),
    [](const testing::TestParamInfo<ExchangeCase> &info) { return info.param.name; });

} // namespace
