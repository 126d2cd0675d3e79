/*
 * Checks the packet buffer by appending values or raw received bytes and reading them back. The
 * cases cover storage growth, byte order, length limits and the two ways of reporting an error:
 * the _ret and read calls return -1 and leave a text in strError, while the plain getters raise
 * CEngineFatal. The error texts are compared in full, so a changed wording fails here.
 */
#include "engine/SftpBuf.h"
#include "engine/EngineFatal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills the buffer with raw received bytes.
void Put(_SFTPBUF &buf, const QByteArray &bytes)
{
    // buffer_append_space extends the content and returns the start of the new room, which must be
    // filled before the next append can move the storage.
    std::memcpy(buf.buffer_append_space(static_cast<uint32_t>(bytes.size())), bytes.constData(),
                static_cast<size_t>(bytes.size()));
}

// Takes ints so that values above 0x7F need no cast in the tests; zero bytes are kept, which a
// plain string literal would end at.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

TEST(SftpBufTest, AppendThatWouldFillTheStorageExactlyGrowsIt)
{
    _SFTPBUF buf;
    buf.buffer_append_space(4090);
    EXPECT_EQ(buf.StorageSize(), 4096u);
    buf.buffer_append_space(6);
    // 4090 + 6 would fill the 4096 bytes exactly, and that already counts as full: the storage
    // grows by the request plus 32768, to 36870.
    EXPECT_EQ(buf.StorageSize(), 4096u + 6 + 32768);
    EXPECT_EQ(buf.Length(), 4096u);
}

TEST(SftpBufTest, ContentSurvivesGrowth)
{
    _SFTPBUF buf;
    buf.buffer_add_int(0x01020304);
    buf.buffer_append_space(100000);
    EXPECT_EQ(buf.buffer_get_int(), 0x01020304u);
}

TEST(SftpBufTest, AddedValuesAreBigEndianAndStringsCarryTheirLength)
{
    _SFTPBUF buf;
    buf.buffer_add_char(16);
    buf.buffer_add_int(7);
    buf.buffer_add_string(QStringLiteral("."));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buf.Data()), buf.Length()),
              Bytes({0x10, 0, 0, 0, 7, 0, 0, 0, 1, '.'}));
}

TEST(SftpBufTest, ReadsIntegersBigEndian)
{
    _SFTPBUF buf;
    // 13 bytes, used up by reads of 1, 4 and 8. The values with the high bit set would expose a
    // sign extension.
    Put(buf, Bytes({0xAB, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(buf.buffer_get_char(), 0xABu);
    EXPECT_EQ(buf.buffer_get_int(), 0x80000001u);
    EXPECT_EQ(buf.buffer_get_int64(), 0x0000000000000102ull);
    EXPECT_EQ(buf.Length(), 0u);
}

TEST(SftpBufTest, ShortReadIsABufferErrorWithItsText)
{
    _SFTPBUF buf;
    Put(buf, Bytes({1, 2}));
    uint32_t v = 0;
    EXPECT_EQ(buf.buffer_read_int(&v), -1);
    EXPECT_EQ(buf.strError, "buffer_get_ret: trying to get more bytes 4 than in buffer 2");
    EXPECT_EQ(buf.Length(), 2u); // nothing was taken
}

TEST(SftpBufTest, ReleaseLeavesAnEmptyBufferThatCanGrowAgain)
{
    _SFTPBUF buf;
    buf.buffer_add_int(42);
    buf.buffer_release();
    // Release gives up the storage too, so the next add has to allocate from zero.
    EXPECT_EQ(buf.StorageSize(), 0u);
    EXPECT_EQ(buf.Length(), 0u);
    buf.buffer_add_int(43);
    EXPECT_EQ(buf.buffer_get_int(), 43u);
}

// One failing read or append: the bytes received beforehand, the call to make and the exact text
// of the error. The calls are lambdas without captures, which convert to the plain function
// pointer.
struct FatalCase
{
    const char *name;
    QByteArray received;
    void (*get)(_SFTPBUF &);
    const char *text;
};

class SftpBufFatalTest : public testing::TestWithParam<FatalCase>
{
};

TEST_P(SftpBufFatalTest, RaisesTheFatalErrorWithItsText)
{
    _SFTPBUF buf;
    Put(buf, GetParam().received);
    try {
        GetParam().get(buf);
        FAIL() << "no fatal error";
    } catch (const CEngineFatal &e) {
        EXPECT_EQ(e.Text(), GetParam().text);
    }
}

// The bytes 0, 4, 0, 1 form the length 262145, one above the string limit. The 64-bit read of four
// bytes fails with the text of buffer_get_int.
INSTANTIATE_TEST_SUITE_P(
    Cases, SftpBufFatalTest,
    testing::Values(
        FatalCase{"CharFromEmpty",
                  {},
                  [](_SFTPBUF &b) { b.buffer_get_char(); },
                  "buffer_get_char: buffer error"},
        FatalCase{"IntFromThreeBytes", Bytes({0, 0, 1}), [](_SFTPBUF &b) { b.buffer_get_int(); },
                  "buffer_get_int: buffer error"},
        FatalCase{"Int64FromFourBytes", Bytes({0, 0, 0, 1}),
                  [](_SFTPBUF &b) { b.buffer_get_int64(); }, "buffer_get_int: buffer error"},
        FatalCase{"StringWithoutLength", Bytes({0, 0}), [](_SFTPBUF &b) { b.buffer_get_string(); },
                  "buffer_get_int: buffer error"},
        FatalCase{"StringLongerThanPacket", Bytes({0, 0, 0, 5, 'a', 'b'}),
                  [](_SFTPBUF &b) { b.buffer_get_string(); }, "buffer_get_string: buffer error"},
        FatalCase{"StringOverLimit", Bytes({0, 4, 0, 1}),
                  [](_SFTPBUF &b) { b.buffer_get_string(); }, "buffer_get_string: buffer error"},
        FatalCase{"ZeroByteInString", Bytes({0, 0, 0, 3, 'a', 0, 'b'}),
                  [](_SFTPBUF &b) { b.buffer_get_string(); }, "Bad string assigment"},
        FatalCase{"AppendOverOneMegabyte",
                  {},
                  [](_SFTPBUF &b) { b.buffer_append_space(0x100001); },
                  "buffer_append_space: len 1048577 not supported"},
        FatalCase{"StorageOverTenMegabytes",
                  {},
                  [](_SFTPBUF &b) {
                      // Each append adds 1048576 + 32768 to the storage. From 4096 the tenth would
                      // need 4096 + 10 * 1081344 = 10817536, above ten megabytes, so the loop ends
                      // there by the error.
                      for (int i = 0; i < 11; ++i)
                          b.buffer_append_space(0x100000);
                  },
                  "buffer_append_space: alloc 10817536 not supported"}),
    [](const testing::TestParamInfo<FatalCase> &info) { return info.param.name; });

TEST(SftpBufTest, StringErrorsKeepTheirTexts)
{
    _SFTPBUF buf;
    Put(buf, Bytes({0, 4, 0, 1}));
    QByteArray str;
    EXPECT_EQ(buf.buffer_get_string_ret(&str), -1);
    EXPECT_EQ(buf.strError, "buffer_get_string_ret: bad string length 262145");

    // A fresh buffer with an allowed length of 5 but one byte of content: the length passes the
    // limit check and the read of the content fails.
    _SFTPBUF shortBuf;
    Put(shortBuf, Bytes({0, 0, 0, 5, 'a'}));
    EXPECT_EQ(shortBuf.buffer_get_string_ret(&str), -1);
    EXPECT_EQ(shortBuf.strError, "buffer_get_string_ret: buffer_get failed");
}

TEST(SftpBufTest, StringOfExactlyTheLimitIsRead)
{
    _SFTPBUF buf;
    buf.buffer_add_int(0x40000);
    // 0x40000 is 262144, the largest length accepted; one more is the failing case above.
    std::memset(buf.buffer_append_space(0x40000), 'x', 0x40000);
    EXPECT_EQ(buf.buffer_get_string().size(), 0x40000);
}

} // namespace
