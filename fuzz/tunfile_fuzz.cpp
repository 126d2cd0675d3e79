// Threat model: a tunnel file comes from anywhere a user keeps or receives
// files, and it may be cut short, damaged or made by hand to hurt. Whatever its
// bytes, the readers must not read past them, allocate for lengths or counts
// the file cannot hold, or recurse without bound; and a file they accept must
// come back from the writer as the same tree (saved, then loaded again).
#include "model/TunFile.h"
#include "model/TunModel.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray WriteFile(const CTunModel &model)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!TunFile::Write(model, buffer))
        __builtin_trap();
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CTunModel model;
    if (!TunFile::Read(bytes, model))
        return 0;

    const QByteArray saved = WriteFile(model);
    CTunModel reloaded;
    if (!TunFile::Read(saved, reloaded) || WriteFile(reloaded) != saved)
        __builtin_trap();
    return 0;
}
