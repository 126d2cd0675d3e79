// Threat model: the "Setting" value is read from a file in the user's settings
// folder that any program of the user (or a damaged disk) can fill with any
// bytes. Whatever it holds, parsing must not read beyond the value or crash,
// must keep exactly the complete entries in front of any damage (so building the
// list again gives a prefix of the value under the kept count), and opening or
// looking up the entries must neither crash nor accept a forged blob.
// The same bytes are also asked as a prompt (a server writes keyboard-interactive
// prompts): a saved password may answer it only for the very account it was
// saved for, and gluing more user or host onto the prompt's account must make
// it another account, and so must another letter case in its user.
#include "murmel/KeyRing.h"
#include "murmel/SavedEntries.h"
#include "murmel/Secret.h"
#include "murmel/UserAtHost.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The seed corpus was saved under this key, so its entries open; mutations of
// them must not.
CKeyRing &FuzzKeys()
{
    static CKeyRing keys = CKeyRing::WithKey(CSecret(QByteArray(32, 'K').constData(), 32));
    return keys;
}

// A store saved under the key above, for the lookups of fuzzed prompts.
const CSavedEntryList &FixedEntries()
{
    static const CSavedEntryList list = [] {
        CSavedEntryList entries;
        for (const char *prompt : {"joe@bank's Password:", "(ann@2001:db8::1) Password:",
                                   "Password for x.y@mail.example.org:", "Password:"}) {
            AddSavedEntry(FuzzKeys(), entries, prompt, CSecret("pw", 2));
        }
        return entries;
    }();
    return list;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Gluing one more character onto either end of the prompt's account never
// leaves the same account. A colon after the host that ends the sentence (a
// blank or the end follows) is punctuation, not glue.
void CheckGluedAccounts(const QByteArray &prompt, const CUserAtHost &account)
{
    const qsizetype nAt = prompt.indexOf('@');
    const qsizetype nUser = nAt - account.User().size();
    for (char glue : {'.', '@', ':', 'x', '_', '-'}) {
        QByteArray before = prompt;
        before.insert(nUser, glue);
        const std::optional<CUserAtHost> other = CUserAtHost::Parse(before);
        if (other && other->SameAccount(account))
            std::abort();
    }
    // User names are compared exactly: another letter case is another user.
    for (qsizetype i = nUser; i < nAt; ++i) {
        const char c = prompt[i];
        const char swapped = (c >= 'a' && c <= 'z')   ? char(c - 'a' + 'A')
                             : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a')
                                                      : c;
        if (swapped == c)
            continue;
        QByteArray other = prompt;
        other[i] = swapped;
        const std::optional<CUserAtHost> changed = CUserAtHost::Parse(other);
        if (changed && changed->SameAccount(account))
            std::abort();
        break;
    }
    // Where the host ends: skip what Parse read as the host (bracketed or not).
    qsizetype nEnd = nAt + 1;
    if (nEnd < prompt.size() && prompt[nEnd] == '[')
        nEnd = prompt.indexOf(']', nEnd) + 1;
    else
        nEnd += account.Host().size();
    for (char glue : {'.', '@', ':', 'x', '_', '-', '['}) {
        if (glue == ':' && (nEnd == prompt.size() || IsBlank(prompt[nEnd])))
            continue;
        QByteArray after = prompt;
        after.insert(nEnd, glue);
        const std::optional<CUserAtHost> other = CUserAtHost::Parse(after);
        if (other && other->SameAccount(account))
            std::abort();
    }
}

void CheckPrompt(const QByteArray &prompt)
{
    const std::optional<CUserAtHost> account = CUserAtHost::Parse(prompt);
    if (account) {
        if (!account->SameAccount(*account) || account->User().isEmpty() ||
            account->Host().isEmpty() || !prompt.contains(account->User() + '@'))
            std::abort();
        CheckGluedAccounts(prompt, *account);
    }
    CSecret password;
    QByteArray description;
    const int nIndex =
        FindSavedEntry(FuzzKeys(), FixedEntries(), prompt, password, EFindSaved::ForAnswer);
    if (nIndex < 0 || !GetSavedEntry(FuzzKeys(), FixedEntries(), nIndex, description, password))
        return;
    if (description == prompt)
        return;
    // Answered by the account pass: both must name one account.
    const std::optional<CUserAtHost> saved = CUserAtHost::Parse(description);
    if (!account || !saved || !saved->SameAccount(*account) || !account->SameAccount(*saved))
        std::abort();
}

uint32_t Le32(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No copy: the harness reads libFuzzer's buffer of exactly this size, so a
    // read one byte too far is caught.
    const QByteArray value =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CSavedEntryList list;
    ParseSavedEntries(list, value);

    QByteArray rebuilt;
    BuildSavedEntries(list, rebuilt);
    if (Le32(rebuilt) != list.size())
        std::abort();
    if (size < 4 && !list.empty())
        std::abort();
    if (size >= 4) {
        if (list.size() > Le32(value) || rebuilt.size() > value.size() ||
            rebuilt.mid(4) != value.mid(4, rebuilt.size() - 4))
            std::abort();
    }
    CSavedEntryList again;
    ParseSavedEntries(again, rebuilt);
    if (again.size() != list.size())
        std::abort();

    QByteArray description;
    CSecret password;
    for (int i = 0; i < int(list.size()) && i < 16; ++i)
        GetSavedEntry(FuzzKeys(), list, i, description, password);
    FindSavedEntry(FuzzKeys(), list, "joe@alpha's Password:", password, EFindSaved::ForAnswer);
    CheckPrompt(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
