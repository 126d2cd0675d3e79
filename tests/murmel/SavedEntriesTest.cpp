/*
 * Checks the saved-password list on three levels: which entry answers a prompt, how the list is
 * packed into one byte value and read back, and how an entry is sealed under a key. The lookup
 * tests save through AddSavedEntry under a fresh random key and then let FindSavedEntry choose, so
 * sealing, opening and matching are exercised together. The byte tests run BuildSavedEntries and
 * ParseSavedEntries on hand-made blobs and need no key. The ProtectedEntryTest cases share a
 * fixture with a key ring and a list. Entries are addressed by their index in the list, and -1
 * reports a miss or a failed save.
 */
#include "murmel/SavedEntries.h"
#include "murmel/KeyRing.h"
#include "murmel/Secret.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The length is the one libsodium's XChaCha20-Poly1305 functions need. The key differs on every
// run, so expectations can rest on sizes, on the readable part of a blob and on what opening gives
// back, but not on the sealed bytes.
CSecret RandomKey()
{
    CSecret key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    randombytes_buf(key.Bytes(), key.Size());
    return key;
}

// Passes the length without the terminator, so an empty text asks for a secret of 0 bytes.
CSecret Password(const std::string &text)
{
    return CSecret(text.data(), text.size());
}

// A std::string must not be built from a null pointer, so a secret whose Data() is null is read
// from an empty literal instead. That is valid only while its Size() is 0.
std::string Text(const CSecret &secret)
{
    return std::string(secret.Data() ? secret.Data() : "", secret.Size());
}

// Allocates one byte more than cbData reports, so even an empty blob has a byte behind its
// pointer. The spare byte is not part of the content. The blob owns its memory through pbData and
// is handed on by moving.
DATA_BLOB Blob(std::vector<unsigned char> bytes)
{
    DATA_BLOB blob;
    blob.cbData = uint32_t(bytes.size());
    blob.pbData = std::make_unique<unsigned char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), blob.pbData.get());
    return blob;
}

// Copies the content out so that two blobs can be compared byte by byte; comparing pbData itself
// would only compare addresses.
std::vector<unsigned char> Bytes(const DATA_BLOB &blob)
{
    return std::vector<unsigned char>(blob.pbData.get(), blob.pbData.get() + blob.cbData);
}

// Takes int because a literal such as 0xE6 does not fit a signed char and would be refused as
// narrowing inside braces. The cast keeps the low 8 bits, so 0xE6 is appended as the single byte
// E6.
QByteArray Value(std::initializer_list<int> bytes)
{
    QByteArray value;
    for (int b : bytes)
        value.append(char(b));
    return value;
}

struct Saved
{
    const char *prompt;
    const char *password;
};

struct LookupCase
{
    // Becomes part of the test's name in GoogleTest, so it has to be unique within its table and
    // consist of letters, digits and underscores.
    const char *name;
    std::vector<Saved> saved;
    const char *asked;
    // ExactPrompt compares whole prompts only. ForAnswer may also match by user and host, which
    // lets a password saved under one wording answer another.
    EFindSaved find;
    // Index into saved, counted from 0, or -1 when no entry may answer.
    int nExpected;
    // Compared only if nExpected is 0 or more; on a miss the test asks for an empty secret
    // instead.
    const char *expectedPassword;
};

class LookupTest : public testing::TestWithParam<LookupCase>
{
};

TEST_P(LookupTest, FindsTheEntryThatAnswersThePrompt)
{
    const LookupCase &c = GetParam();
    CKeyRing keys = CKeyRing::WithKey(RandomKey());
    CSavedEntryList list;
    // Entries go in by row order, so an index in c.saved is also the index in the list. A failed
    // save ends the test at once, because the later indexes would no longer agree.
    for (const Saved &s : c.saved)
        ASSERT_GE(AddSavedEntry(keys, list, s.prompt, Password(s.password)), 0);

    // Starts with a password in it, so a miss passes only if FindSavedEntry clears the secret and
    // does not leave an earlier one for the caller to send.
    CSecret password = Password("left over");
    EXPECT_EQ(FindSavedEntry(keys, list, c.asked, password, c.find), c.nExpected);
    if (c.nExpected >= 0)
        EXPECT_EQ(Text(password), c.expectedPassword);
    else
        EXPECT_TRUE(password.Empty());
}

// The rows separate the two passes. With ann@beta at 0 and joe@alpha at 1, asking "joe@ALPHA's
// password:" equals no saved prompt but names the account of entry 1, so 1 is expected. Asking for
// joe@beta takes the user from one entry and the host from the other, and must give -1. The key
// questions use ExactPrompt, so "Enter PIN for 'joe@bank':" is not answered with the login
// password saved for joe@bank.
INSTANTIATE_TEST_SUITE_P(
    SavedEntries, LookupTest,
    testing::Values(
        LookupCase{"ExactPrompt",
                   {{"joe@alpha's Password:", "pa"}},
                   "joe@alpha's Password:",
                   EFindSaved::ForAnswer,
                   0,
                   "pa"},
        LookupCase{"HostLettersWithoutCase",
                   {{"joe@Alpha's Password:", "pa"}},
                   "joe@alpha's Password:",
                   EFindSaved::ForAnswer,
                   0,
                   "pa"},
        LookupCase{"UserLettersExactly",
                   {{"JOE@alpha's Password:", "pa"}},
                   "joe@alpha's Password:",
                   EFindSaved::ForAnswer,
                   -1,
                   ""},
        LookupCase{"KeyQuestionNamingAnAccountOnlyExactly",
                   {{"joe@bank's Password:", "pa"}},
                   "Enter PIN for 'joe@bank':",
                   EFindSaved::ExactPrompt,
                   -1,
                   ""},
        LookupCase{"KeyQuestionSavedUnderItsWords",
                   {{"joe@bank's Password:", "pa"}, {"Enter PIN for 'joe@bank':", "pin"}},
                   "Enter PIN for 'joe@bank':",
                   EFindSaved::ExactPrompt,
                   1,
                   "pin"},
        LookupCase{"SavingComparesWholePromptsOnly",
                   {{"JOE@Alpha's Password:", "pa"}},
                   "joe@alpha's Password:",
                   EFindSaved::ExactPrompt,
                   -1,
                   ""},
        LookupCase{"AnotherHost",
                   {{"joe@alpha's Password:", "pa"}},
                   "joe@beta's Password:",
                   EFindSaved::ForAnswer,
                   -1,
                   ""},
        LookupCase{"AnotherUser",
                   {{"ann@alpha's Password:", "pa"}},
                   "joe@alpha's Password:",
                   EFindSaved::ForAnswer,
                   -1,
                   ""},
        LookupCase{"NeitherPassOfTwoEntries",
                   {{"ann@beta's Password:", "a"}, {"joe@alpha's Password:", "j"}},
                   "joe@beta's Password:",
                   EFindSaved::ForAnswer,
                   -1,
                   ""},
        LookupCase{"UserAndHostPassPicksTheSecond",
                   {{"ann@beta's Password:", "a"}, {"joe@alpha's Password:", "j"}},
                   "joe@ALPHA's password:",
                   EFindSaved::ForAnswer,
                   1,
                   "j"},
        LookupCase{"ExactPassBeforeUserAndHostPass",
                   {{"JOE@alpha's Password:", "first"}, {"joe@alpha's Password:", "second"}},
                   "joe@alpha's Password:",
                   EFindSaved::ForAnswer,
                   1,
                   "second"},
        LookupCase{"UserAndHostAnywhereInTheDescription",
                   {{"Password for joe@alpha.example.org:", "pa"}},
                   "joe@alpha.example.org's Password:",
                   EFindSaved::ForAnswer,
                   0,
                   "pa"},
        LookupCase{"PromptWithoutAtIsFoundExactly",
                   {{"Enter passphrase for key '/home/joe/.ssh/id_ed25519':", "k"}},
                   "Enter passphrase for key '/home/joe/.ssh/id_ed25519':",
                   EFindSaved::ForAnswer,
                   0,
                   "k"},
        LookupCase{"PromptWithoutAtOtherwiseUnanswered",
                   {{"Enter passphrase for key '/home/joe/.ssh/id_ed25519':", "k"}},
                   "Enter passphrase for key '/home/joe/.ssh/id_rsa':",
                   EFindSaved::ForAnswer,
                   -1,
                   ""},
        LookupCase{"PromptWithoutAtNeverTakesAUserHostEntry",
                   {{"joe@alpha's Password:", "pa"}},
                   "Password:",
                   EFindSaved::ForAnswer,
                   -1,
                   ""},
        LookupCase{"TrailingBlanksOfTheDescriptionIgnored",
                   {{"Password:   ", "pa"}},
                   "Password:",
                   EFindSaved::ForAnswer,
                   0,
                   "pa"},
        LookupCase{"EmptyPassword", {{"Password:", ""}}, "Password:", EFindSaved::ForAnswer, 0, ""},
        LookupCase{"EmptyList", {}, "joe@alpha's Password:", EFindSaved::ForAnswer, -1, ""}),
    [](const testing::TestParamInfo<LookupCase> &info) { return info.param.name; });

// The user-and-host pass: a password saved under one prompt answers another
// only for the very same account. Each row: saved description, asked prompt,
// and whether the saved password answers.
struct AccountCase
{
    const char *name;
    const char *saved;
    const char *asked;
    bool bAnswered;
};

class AccountPassTest : public testing::TestWithParam<AccountCase>
{
};

// The list holds a single entry, so a hit can only be index 0. The text is checked on a miss too:
// no part of the saved password may come out along with -1.
TEST_P(AccountPassTest, AnswersOnlyTheSameUserAtTheSameHost)
{
    const AccountCase &c = GetParam();
    CKeyRing keys = CKeyRing::WithKey(RandomKey());
    CSavedEntryList list;
    ASSERT_GE(AddSavedEntry(keys, list, c.saved, Password("secret")), 0);
    CSecret password;
    EXPECT_EQ(FindSavedEntry(keys, list, c.asked, password, EFindSaved::ForAnswer),
              c.bAnswered ? 0 : -1);
    EXPECT_EQ(Text(password), c.bAnswered ? "secret" : "");
}

const AccountCase kAccountCases[] = {
    // What must still be answered.
    {"SshsOwnWording", "joe@bank's Password:", "joe@bank's password: ", true},
    {"KeyboardInteractiveWording", "joe@bank's Password:", "(joe@bank) Password:", true},
    {"HostLettersWithoutCase", "joe@Bank's Password:", "joe@bank's password: ", true},
    {"DottedUser", "john.doe@bank.example's Password:", "(john.doe@bank.example) Password: ", true},
    {"SentenceEndsAfterTheHost", "Password for joe@bank:", "joe@bank's password: ", true},
    {"Ipv6Whole", "joe@2001:db8::1's Password:", "joe@2001:db8::1's password: ", true},
    {"Ipv6InBrackets", "joe@2001:db8::1's Password:", "(joe@[2001:db8::1]) Password:", true},
    {"Ipv6WrittenOtherwise", "joe@2001:db8::1's Password:", "joe@2001:DB8:0::1's password: ", true},
    {"Ipv4Host", "joe@192.0.2.7's Password:", "(joe@192.0.2.7) Password: ", true},
    // More host glued on: another host entirely.
    {"SecondAtAfterTheHost",
     "joe@bank's Password:", "joe@bank@attacker.example's Password:", false},
    {"MoreHostAfterADot", "joe@bank's Password:", "joe@bank.attacker.example's Password:", false},
    {"PortGluedToTheHost", "joe@bank's Password:", "joe@bank:2222's Password:", false},
    // Another user: user names are compared exactly.
    {"UserLettersCount", "Joe@bank's Password:", "joe@bank's password: ", false},
    // More user glued on: another user.
    {"MoreUserBeforeADot", "joe@bank's Password:", "x.joe@bank's Password:", false},
    {"MoreUserBeforeAnAt", "joe@bank's Password:", "x@joe@bank's Password:", false},
    {"MoreUserBeforeAColon", "joe@bank's Password:", "x:joe@bank's Password:", false},
    {"MoreUserLetters", "joe@bank's Password:", "xjoe@bank's Password:", false},
    // The server's words after ssh's own account never choose the account.
    {"ServerNamesAnotherAccount",
     "joe@bank's Password:", "(svc.@evil.example) Enter the password for joe@bank: ", false},
    {"ServerWordsAfterAnotherAccount",
     "joe@bank's Password:", "(eve@evil.example) Password for joe@bank: ", false},
    {"Ipv6NotCutAtItsFirstColon",
     "joe@2001:db8::1's Password:", "joe@2001:41d0:8::7's Password:", false},
    {"Ipv6ThatIsNoAddress", "joe@2001:db8::1's Password:", "joe@2001:db8::1::2's Password:", false},
    {"UnclosedBracket", "joe@2001:db8::1's Password:", "joe@[2001:db8::1's Password:", false},
    {"NoUserBeforeTheAt", "joe@bank's Password:", "@bank's Password:", false},
    {"NoHostAfterTheAt", "joe@bank's Password:", "joe@'s Password:", false},
    {"SavedUnderAGluedAccount", "x.joe@bank's Password:", "joe@bank's password: ", false},
};

INSTANTIATE_TEST_SUITE_P(SavedEntries, AccountPassTest, testing::ValuesIn(kAccountCases),
                         [](const testing::TestParamInfo<AccountCase> &info) {
                             return info.param.name;
                         });

// Pins the byte layout: a 4-byte count, then for each entry a 4-byte length and its bytes, with
// numbers stored low byte first. Changing it would make values that are already stored unreadable.
TEST(SavedEntriesBytes, TwoEntriesGiveCountLengthsAndBlobsInOrder)
{
    CSavedEntryList list;
    list.push_back(Blob(std::vector<unsigned char>(230, 0xA1)));
    list.push_back(Blob(std::vector<unsigned char>(246, 0xB2)));
    QByteArray value;
    BuildSavedEntries(list, value);

    // 4 for the count, 4 + 230 for the first entry and 4 + 246 for the second give 488. The
    // lengths appear as 0xE6 (230) and 0xF6 (246), and the second one starts at 4 + 4 + 230 = 238.
    ASSERT_EQ(value.size(), 488);
    EXPECT_EQ(value.left(8), Value({0x02, 0, 0, 0, 0xE6, 0, 0, 0}));
    EXPECT_EQ(value.mid(8, 230), QByteArray(230, char(0xA1)));
    EXPECT_EQ(value.mid(238, 4), Value({0xF6, 0, 0, 0}));
    EXPECT_EQ(value.mid(242), QByteArray(246, char(0xB2)));

    CSavedEntryList parsed;
    ParseSavedEntries(parsed, value);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(Bytes(parsed[0]), Bytes(list[0]));
    EXPECT_EQ(Bytes(parsed[1]), Bytes(list[1]));
}

TEST(SavedEntriesBytes, EmptyListIsFourZeroBytes)
{
    // Filled beforehand to show that building replaces the old content; appending would leave 8
    // bytes here.
    QByteArray value = "junk";
    BuildSavedEntries({}, value);
    EXPECT_EQ(value, Value({0, 0, 0, 0}));
}

// The value holds one entry of length 1 with the byte 9. The blob {1, 2, 3} has to be gone
// afterwards, or reading the settings again would pile up entries.
TEST(SavedEntriesBytes, ParsingReplacesWhatTheListHeld)
{
    CSavedEntryList list;
    list.push_back(Blob({1, 2, 3}));
    ParseSavedEntries(list, Value({1, 0, 0, 0, 1, 0, 0, 0, 9}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Bytes(list[0]), std::vector<unsigned char>{9});
}

struct DamagedCase
{
    const char *name;
    QByteArray value;
    // The blobs that must survive, in order: those that lie completely before the first damaged
    // place.
    std::vector<std::vector<unsigned char>> kept;
};

class DamagedValueTest : public testing::TestWithParam<DamagedCase>
{
};

TEST_P(DamagedValueTest, KeepsTheCompleteEntriesBeforeTheDamage)
{
    const DamagedCase &c = GetParam();
    // A copy of exactly the value's length: reading past it is caught by ASan.
    const QByteArray exact(c.value.constData(), c.value.size());
    CSavedEntryList list;
    ParseSavedEntries(list, exact);
    // The sizes must agree before the loop, which uses the list's index on c.kept as well.
    ASSERT_EQ(list.size(), c.kept.size());
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(Bytes(list[i]), c.kept[i]) << "entry " << i;
}

// In SecondBlobCut the second entry claims 10 bytes but 5 are left, so only {7} is kept. In
// LengthBeyondTheEnd the length is 0xFFFFFFFF: added to position 8 in 32 bits it would wrap to 7
// and seem to fit, so it has to be compared with the bytes remaining. HugeCount shows that the
// count is no measure for reserving memory, as one entry follows it. An entry of length 0 is
// complete and is kept as an empty blob.
INSTANTIATE_TEST_SUITE_P(
    SavedEntries, DamagedValueTest,
    testing::Values(
        DamagedCase{"ShorterThanTheCount", Value({1, 0, 0}), {}},
        DamagedCase{"CountWithoutEntries", Value({2, 0, 0, 0}), {}},
        DamagedCase{"SecondLengthCut", Value({2, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9, 5, 0}), {{7, 8, 9}}},
        DamagedCase{
            "SecondBlobCut", Value({2, 0, 0, 0, 1, 0, 0, 0, 7, 10, 0, 0, 0, 1, 2, 3, 4, 5}), {{7}}},
        DamagedCase{"LengthBeyondTheEnd", Value({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}), {}},
        DamagedCase{"HugeCount", Value({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 4}), {{4}}},
        DamagedCase{"BytesAfterTheLastEntry", Value({1, 0, 0, 0, 1, 0, 0, 0, 4, 9, 9, 9}), {{4}}},
        DamagedCase{"EmptyBlob", Value({1, 0, 0, 0, 0, 0, 0, 0}), {{}}}),
    [](const testing::TestParamInfo<DamagedCase> &info) { return info.param.name; });

// GoogleTest builds a new fixture for each test, so each one starts with its own random key and an
// empty list.
class ProtectedEntryTest : public testing::Test
{
protected:
    CKeyRing keys = CKeyRing::WithKey(RandomKey());
    CSavedEntryList list;
};

TEST_F(ProtectedEntryTest, GetReturnsDescriptionAndPassword)
{
    ASSERT_EQ(AddSavedEntry(keys, list, "joe@alpha's Password:", Password("pa")), 0);
    ASSERT_EQ(AddSavedEntry(keys, list, "Password:", Password("pb")), 1);
    QByteArray description;
    CSecret password;
    ASSERT_TRUE(GetSavedEntry(keys, list, 1, description, password));
    EXPECT_EQ(description, "Password:");
    EXPECT_EQ(Text(password), "pb");
    // With two entries, 2 is the first index past the end. Both it and -1 must be refused before
    // the list is accessed.
    EXPECT_FALSE(GetSavedEntry(keys, list, 2, description, password));
    EXPECT_FALSE(GetSavedEntry(keys, list, -1, description, password));
}

// The description stays outside the encryption, while the password must not show up anywhere in
// the blob.
TEST_F(ProtectedEntryTest, BlobKeepsTheDescriptionReadableAsUtf16)
{
    ASSERT_EQ(AddSavedEntry(keys, list, "ab", Password("secret")), 0);
    const std::vector<unsigned char> blob = Bytes(list[0]);
    // magic, length, "ab" and its terminator in UTF-16LE, nonce, data + zero, tag
    ASSERT_EQ(blob.size(), 8u + 6u + 24u + 7u + 16u);
    // The length 6 counts bytes and includes the terminator: three UTF-16 units of 2 bytes each.
    // The magic takes bytes 0 to 3, the length 4 to 7 and the description 8 to 13.
    EXPECT_EQ(std::vector<unsigned char>(blob.begin() + 4, blob.begin() + 14),
              (std::vector<unsigned char>{6, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}));
    const std::string all(blob.begin(), blob.end());
    EXPECT_EQ(all.find("secret"), std::string::npos);
}

TEST_F(ProtectedEntryTest, ChangedDescriptionOrDataMakesTheEntryUnreadable)
{
    // Offset 8 is the low byte of 'a', right after magic and length. The nonce ends before offset
    // 38, so 45 lies in the sealed part behind it.
    for (size_t offset : {8u, 45u}) { // in the description; in the sealed data
        list.clear();
        ASSERT_EQ(AddSavedEntry(keys, list, "ab", Password("secret")), 0);
        // Flipping the lowest bit turns 'a' (0x61) into 0x60, which is still valid text. The
        // change is therefore noticed only because the description is authenticated together with
        // the password.
        list[0].pbData[offset] ^= 1;
        QByteArray description;
        CSecret password;
        EXPECT_FALSE(GetSavedEntry(keys, list, 0, description, password)) << offset;
        EXPECT_EQ(FindSavedEntry(keys, list, "ab", password, EFindSaved::ForAnswer), -1) << offset;
    }
}

TEST_F(ProtectedEntryTest, EntryOfAnotherKeyIsSkipped)
{
    CKeyRing other = CKeyRing::WithKey(RandomKey());
    ASSERT_EQ(AddSavedEntry(other, list, "joe@alpha's Password:", Password("theirs")), 0);
    ASSERT_EQ(AddSavedEntry(keys, list, "joe@ALPHA's Password:", Password("mine")), 1);
    CSecret password;
    // Entry 0 carries exactly the asked prompt but was sealed under another key. The search must
    // not stop there: it goes on to entry 1, which matches by user and host because host letters
    // are compared without case.
    EXPECT_EQ(FindSavedEntry(keys, list, "joe@alpha's Password:", password, EFindSaved::ForAnswer),
              1);
    EXPECT_EQ(Text(password), "mine");
    QByteArray description;
    EXPECT_FALSE(GetSavedEntry(keys, list, 0, description, password));
}

// Replacing must not move an entry, since callers address entries by index. The new blob has to be
// ready before the old one is given up, or a failed save would cost the user the old password.
TEST_F(ProtectedEntryTest, ReplaceKeepsTheIndexAndFailureKeepsTheOldEntry)
{
    AddSavedEntry(keys, list, "a", Password("1"));
    AddSavedEntry(keys, list, "b", Password("2"));
    ReplaceSavedEntry(keys, list, 0, "a", Password("new"));
    CSecret password;
    EXPECT_EQ(FindSavedEntry(keys, list, "a", password, EFindSaved::ExactPrompt), 0);
    EXPECT_EQ(Text(password), "new");

    CKeyRing broken = CKeyRing::WithKey(CSecret(5)); // not a key: protecting fails
    ReplaceSavedEntry(broken, list, 1, "b", Password("lost"));
    EXPECT_EQ(AddSavedEntry(broken, list, "c", Password("lost")), -1);
    // Neither failed call may change the list: the replace leaves entry 1 as it was, and the add
    // appends nothing.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(FindSavedEntry(keys, list, "b", password, EFindSaved::ExactPrompt), 1);
    EXPECT_EQ(Text(password), "2");
}

TEST_F(ProtectedEntryTest, PromptThatIsNoTextIsSavedWithoutDescription)
{
    // The bytes FF and FE never occur in valid UTF-8, so this prompt cannot be turned into a
    // UTF-16 description.
    const QByteArray notText("\xff\xfe Password:");
    ASSERT_EQ(AddSavedEntry(keys, list, notText, Password("pa")), 0);
    // Preset so that the empty result below proves that the call wrote to it.
    QByteArray description = "x";
    CSecret password;
    ASSERT_TRUE(GetSavedEntry(keys, list, 0, description, password));
    EXPECT_EQ(description, "");
    // Not even the same bytes find the entry again, because its description is empty; only an
    // empty prompt matches it.
    EXPECT_EQ(FindSavedEntry(keys, list, notText, password, EFindSaved::ForAnswer), -1);
    EXPECT_EQ(FindSavedEntry(keys, list, "", password, EFindSaved::ForAnswer), 0);
}

TEST_F(ProtectedEntryTest, RemoveMovesLaterEntriesUp)
{
    for (const char *p : {"a", "b", "c"})
        AddSavedEntry(keys, list, p, Password(p));
    // With three entries, 3 is just past the end. A refused removal leaves the list alone, so the
    // next call still finds "b" at index 1.
    EXPECT_FALSE(RemoveSavedEntry(list, 3));
    EXPECT_FALSE(RemoveSavedEntry(list, -1));
    ASSERT_TRUE(RemoveSavedEntry(list, 1));
    QByteArray description;
    CSecret password;
    ASSERT_EQ(list.size(), 2u);
    // "c" has moved from index 2 to 1, so an index remembered from before a removal may now name
    // another entry.
    ASSERT_TRUE(GetSavedEntry(keys, list, 1, description, password));
    EXPECT_EQ(description, "c");
}

} // namespace
