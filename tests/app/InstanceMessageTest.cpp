// The hand-over message between two starts of the window: what a decoder makes
// of good frames, of frames still arriving, and of bytes no sender should send.
#include "app/InstanceMessage.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Puts the payload's length before it as four bytes, highest first: the eight bytes of "rm -rf /"
// get the header 00 00 00 08.
QByteArray Frame(const QByteArray &payload)
{
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// A header with no payload behind it, so that a row can announce any length without building the
// data. LengthOnly(0) is already a whole frame, as nothing more is due.
QByteArray LengthOnly(quint32 nLength)
{
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(nLength, frame.data());
    return frame;
}

// The last two fields count for Complete rows alone; the test returns before reading them for the
// others.
struct DecodeRow
{
    const char *pszName;
    QByteArray bytes;
    CInstanceMessage::EDecode result;
    const char *pszFile; // TunnelFile() of a complete message
    bool bConnect;
};

// GoogleTest finds this through the argument's namespace and prints the row's name when a test
// fails.
void PrintTo(const DecodeRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

using Decode = CInstanceMessage::EDecode;

// Bytes with zeros in them need their size given, since QByteArray would otherwise stop at the
// first zero. PayloadNotYetWhole announces 22 bytes and brings 19, hence Incomplete. A header of
// kMaxPayload still waits for its payload; one more is Invalid before a payload byte has come.
const DecodeRow kDecodeRows[] = {
    {"Good", Frame(R"({"cwd":"/home/u","args":["--connect","/t/a b.tun"]})"), Decode::Complete,
     "/t/a b.tun", true},
    {"RelativeFileAgainstCwd", Frame(R"({"cwd":"/home/u","args":["x.tun"]})"), Decode::Complete,
     "/home/u/x.tun", false},
    {"NoFile", Frame(R"({"cwd":"/","args":["--connect"]})"), Decode::Complete, "", true},
    {"UnknownFieldsIgnored", Frame(R"({"cwd":"/h","args":["/f.tun"],"later":{"x":1}})"),
     Decode::Complete, "/f.tun", false},
    {"FollowingBytesLeftAlone", Frame(R"({"cwd":"/h","args":[]})") + "\x01\x02", Decode::Complete,
     "", false},
    {"HeaderNotYetWhole", QByteArray("\0\0", 2), Decode::Incomplete, "", false},
    {"PayloadNotYetWhole", Frame(R"({"cwd":"/h","args":[]})").chopped(3), Decode::Incomplete, "",
     false},
    {"LimitNotYetRead", LengthOnly(CInstanceMessage::kMaxPayload), Decode::Incomplete, "", false},
    {"OversizeRefusedBeforeRead", LengthOnly(CInstanceMessage::kMaxPayload + 1), Decode::Invalid,
     "", false},
    {"HugeLength", QByteArray("\xff\xff\xff\xff", 4), Decode::Invalid, "", false},
    {"EmptyPayload", LengthOnly(0), Decode::Invalid, "", false},
    {"NotJson", Frame("rm -rf /"), Decode::Invalid, "", false},
    {"JsonArray", Frame(R"(["/h","/f.tun"])"), Decode::Invalid, "", false},
    {"NoCwd", Frame(R"({"args":["/f.tun"]})"), Decode::Invalid, "", false},
    {"RelativeCwd", Frame(R"({"cwd":"h","args":[]})"), Decode::Invalid, "", false},
    {"ArgsNotList", Frame(R"({"cwd":"/h","args":"/f.tun"})"), Decode::Invalid, "", false},
    {"ArgNotText", Frame(R"({"cwd":"/h","args":[1]})"), Decode::Invalid, "", false},
    {"BrokenUtf8", Frame("{\"cwd\":\"/\xff\xfe\",\"args\":[]}"), Decode::Invalid, "", false},
};

class InstanceMessageDecodeTest : public testing::TestWithParam<DecodeRow>
{
};

TEST_P(InstanceMessageDecodeTest, ReadsOnlyWholeWellFormedMessages)
{
    // No row holds these values, so a failed decode that wrote its folder into the message would
    // show.
    CInstanceMessage message(QStringLiteral("/untouched"), {QStringLiteral("--untouched")});
    ASSERT_EQ(CInstanceMessage::Decode(GetParam().bytes, &message), GetParam().result);
    if (GetParam().result != Decode::Complete) {
        // A message that is not whole leaves the old one as it was.
        EXPECT_EQ(message.WorkDir(), QStringLiteral("/untouched"));
        return;
    }
    EXPECT_EQ(message.TunnelFile(), QString::fromUtf8(GetParam().pszFile));
    EXPECT_EQ(message.HasOption(QStringLiteral("--connect")), GetParam().bConnect);
}

// pszName becomes part of the test name, so it must be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Frames, InstanceMessageDecodeTest, testing::ValuesIn(kDecodeRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(InstanceMessageTest, EncodedMessageDecodesToTheSameWithTheFileMadeAbsolute)
{
    // JSON must escape the quotes and the line break. The first file has index 1, because the
    // option before it is passed over.
    const CInstanceMessage sent(QStringLiteral("/home/u/my dir"),
                                {QStringLiteral("--connect"), QStringLiteral("sub/\"odd\" \n.tun"),
                                 QStringLiteral("later.tun")});
    EXPECT_EQ(sent.Args()[1], QStringLiteral("/home/u/my dir/sub/\"odd\" \n.tun"));
    // Only the first file: the others are left as given.
    EXPECT_EQ(sent.Args()[2], QStringLiteral("later.tun"));

    CInstanceMessage received;
    ASSERT_EQ(CInstanceMessage::Decode(sent.Encode(), &received), Decode::Complete);
    EXPECT_EQ(received.WorkDir(), sent.WorkDir());
    EXPECT_EQ(received.Args(), sent.Args());
    // Decoding meets a path that is already absolute and must leave it alone.
    EXPECT_EQ(received.TunnelFile(), sent.Args()[1]);
}

} // namespace
