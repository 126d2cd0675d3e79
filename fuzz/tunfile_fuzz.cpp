// Threat model: a tunnel file comes from anywhere a user keeps or receives
// files, and it may be cut short, damaged or made by hand to hurt. Whatever its
// bytes, the readers must not read past them, allocate for lengths or counts
// the file cannot hold, or recurse without bound; and a file they accept must
// come back from the writer as the same tree (saved, then loaded again).
#include "model/TunModel.h"
#include "model/TunReader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// Reads as a whole-file load does: the version word picks the layout.
bool ReadFile(const QByteArray &data, CTunModel &model)
{
    const bool bV2 = data.size() >= 4 && data.left(4) == QByteArray("\0\0\0\2", 4);
    CTunReader reader(data, bV2 ? 4 : 0);
    const int nRead = bV2 ? model.ReadV2(reader, nullptr) : model.ReadV1(reader, nullptr);
    return nRead == 1 && reader.Reason().isEmpty();
}

QByteArray WriteFile(const CTunModel &model)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    buffer.write("\0\0\0\2", 4);
    if (model.Write(buffer, model.Internet()) != 1)
        __builtin_trap();
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CTunModel model;
    if (!ReadFile(bytes, model))
        return 0;

    const QByteArray saved = WriteFile(model);
    CTunModel reloaded;
    if (!ReadFile(saved, reloaded) || WriteFile(reloaded) != saved)
        __builtin_trap();
    return 0;
}
