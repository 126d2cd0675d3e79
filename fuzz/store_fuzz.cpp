// Threat model: the "Setting" value is read from a file in the user's settings
// folder that any program of the user (or a damaged disk) can fill with any
// bytes. Whatever it holds, parsing must not read beyond the value or crash,
// must keep exactly the complete entries in front of any damage (so building the
// list again gives a prefix of the value under the kept count), and opening or
// looking up the entries must neither crash nor accept a forged blob.
#include "murmel/KeyRing.h"
#include "murmel/SavedEntries.h"
#include "murmel/Secret.h"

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
    FindSavedEntry(FuzzKeys(), list, "joe@alpha's Password:", password, false);
    return 0;
}
