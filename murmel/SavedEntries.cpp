/*
 * Keeps passwords as a list of sealed blobs and converts that list to and from one byte string: a
 * 32-bit little-endian count, then for each blob its 32-bit length and its bytes. New and replaced
 * entries are sealed through ProtectEntry, and lookups go through Open, which gives back the
 * password together with the prompt it was saved for. Entries are addressed by their position in
 * the list.
 */
#include "murmel/SavedEntries.h"

#include "murmel/KeyRing.h"
#include "murmel/Protect.h"
#include "murmel/Secret.h"
#include "murmel/UserAtHost.h"

#include <cstring>

namespace {

uint32_t GetLe32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void AppendLe32(QByteArray &data, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data.append(char(v >> (8 * i)));
}

QByteArray WithoutTrailingBlanks(QByteArray text)
{
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}

// The data with its terminating zero byte, as every entry is saved.
CSecret Terminated(const CSecret &password)
{
    CSecret data(password.Size() + 1);
    if (password.Size())
        std::memcpy(data.Data(), password.Data(), password.Size());
    return data;
}

// The password is the data up to its first zero byte.
void KeepUpToZero(CSecret &data)
{
    // Data without a zero byte is kept whole.
    const void *zero = data.Size() ? std::memchr(data.Data(), 0, data.Size()) : nullptr;
    if (zero)
        data.Truncate(size_t(static_cast<const char *>(zero) - data.Data()));
}

bool ProtectEntry(CKeyRing &keys, const QByteArray &prompt, const CSecret &password,
                  DATA_BLOB &blob)
{
    const CSecret *key = keys.SavingKey();
    if (!key)
        return false;
    QByteArray description;
    // A prompt that can't be converted is still saved, but without a description; Open then
    // reports an empty prompt for it.
    const bool bDescribed = Protect::PromptToDescription(prompt, description);
    return Protect::ProtectData(*key, Terminated(password), bDescribed ? &description : nullptr,
                                blob);
}

bool Open(const CKeyRing &keys, const DATA_BLOB &blob, QByteArray &prompt, CSecret &password)
{
    QByteArray description;
    if (!Protect::UnprotectData(keys, blob, password, description))
        return false;
    KeepUpToZero(password);
    prompt = Protect::DescriptionToPrompt(description);
    return true;
}

} // namespace

void ParseSavedEntries(CSavedEntryList &list, const QByteArray &data)
{
    FreeSavedEntries(list);
    const size_t nSize = size_t(data.size());
    if (nSize < 4)
        return;
    const char *p = data.constData();
    const uint32_t nCount = GetLe32(p);
    size_t pos = 4;
    for (uint32_t i = 0; i < nCount; ++i) {
        // pos never passes nSize, so the subtraction can't wrap. Cut-off data keeps the entries
        // read so far: a count of 2 followed by one complete entry gives a list of one.
        if (nSize - pos < 4)
            return;
        const uint32_t nLength = GetLe32(p + pos);
        // Comparing against what is left avoids a sum that a huge nLength could overflow.
        if (nSize - pos - 4 < nLength)
            return;
        DATA_BLOB blob;
        blob.cbData = nLength;
        blob.pbData = std::make_unique<unsigned char[]>(nLength ? nLength : 1);
        if (nLength)
            std::memcpy(blob.pbData.get(), p + pos + 4, nLength);
        list.push_back(std::move(blob));
        pos += 4 + size_t(nLength);
    }
}

void BuildSavedEntries(const CSavedEntryList &list, QByteArray &data)
{
    // Blobs of 10 and 20 bytes need 4 + 14 + 24 = 42 bytes.
    qsizetype nTotal = 4;
    for (const DATA_BLOB &blob : list)
        nTotal += 4 + qsizetype(blob.cbData);
    data.clear();
    data.reserve(nTotal);
    AppendLe32(data, uint32_t(list.size()));
    for (const DATA_BLOB &blob : list) {
        AppendLe32(data, blob.cbData);
        data.append(reinterpret_cast<const char *>(blob.pbData.get()), qsizetype(blob.cbData));
    }
}

void FreeSavedEntries(CSavedEntryList &list)
{
    list.clear();
}

int AddSavedEntry(CKeyRing &keys, CSavedEntryList &list, const QByteArray &prompt,
                  const CSecret &password)
{
    DATA_BLOB blob;
    // The list grows only after sealing has worked, so -1 means it is unchanged.
    if (!ProtectEntry(keys, prompt, password, blob))
        return -1;
    list.push_back(std::move(blob));
    return int(list.size()) - 1;
}

void ReplaceSavedEntry(CKeyRing &keys, CSavedEntryList &list, int nIndex, const QByteArray &prompt,
                       const CSecret &password)
{
    if (nIndex < 0 || size_t(nIndex) >= list.size())
        return;
    DATA_BLOB blob;
    // If sealing fails, the old entry stays in place.
    if (ProtectEntry(keys, prompt, password, blob))
        list[size_t(nIndex)] = std::move(blob);
}

int FindSavedEntry(const CKeyRing &keys, const CSavedEntryList &list, const QByteArray &prompt,
                   CSecret &password, EFindSaved find)
{
    QByteArray description;
    // The whole list is searched for the same prompt first, so an exact match late in the list
    // wins over an earlier entry that only shares the account. Only the saved side is trimmed: a
    // prompt that itself ends in a blank matches nothing in this pass.
    for (size_t i = 0; i < list.size(); ++i) {
        if (Open(keys, list[i], description, password) &&
            WithoutTrailingBlanks(description) == prompt)
            return int(i);
    }
    // Open fills password for each entry it can open, matching or not; without this a miss would
    // hand back another entry's password.
    password.Clear();
    if (find == EFindSaved::ExactPrompt)
        return -1;

    const std::optional<CUserAtHost> asked = CUserAtHost::Parse(prompt);
    if (!asked)
        return -1;
    // The second pass accepts a differently worded prompt if both parse to the same account; the
    // first such entry wins.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!Open(keys, list[i], description, password))
            continue;
        const std::optional<CUserAtHost> saved = CUserAtHost::Parse(description);
        if (saved && saved->SameAccount(*asked))
            return int(i);
    }
    password.Clear();
    return -1;
}

bool GetSavedEntry(const CKeyRing &keys, const CSavedEntryList &list, int nIndex,
                   QByteArray &description, CSecret &password)
{
    if (nIndex < 0 || size_t(nIndex) >= list.size())
        return false;
    // False can thus mean an index outside the list or an entry that no key opens.
    return Open(keys, list[size_t(nIndex)], description, password);
}

bool RemoveSavedEntry(CSavedEntryList &list, int nIndex)
{
    if (nIndex < 0 || size_t(nIndex) >= list.size())
        return false;
    // Later entries move down by one: after removing index 1 of three, the former index 2 is 1, so
    // indexes held from before no longer apply.
    list.erase(list.begin() + nIndex);
    return true;
}
