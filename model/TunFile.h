#pragma once

#include <QString>

class QByteArray;
class QIODevice;

#include <cstdint>

class CTunModel;

// Whole tunnel files (".tun"): the version word 0x02000000 and the Internet node
// with its subtree, or a first-layout file without the version word.
namespace TunFile {

constexpr uint32_t TUN_FILE_V2 = 0x02000000;

// Writes the model's Internet node to path through a temporary file in the same
// folder that replaces the target only once it is complete. On failure the target
// is untouched and *pstrReason says why.
bool Save(const CTunModel &model, const QString &strPath, QString *pstrReason = nullptr);

// Writes the version word and the model's Internet node with its subtree; false
// when there is no tree or the device fails.
bool Write(const CTunModel &model, QIODevice &device);

// Reads path into model, which must be empty. Only a file read without fault
// leaves a tree in the model; a damaged one leaves it empty, with the reason.
bool Load(const QString &strPath, CTunModel &model, QString *pstrReason = nullptr);

// Reads a whole file's bytes into model, as Load does.
bool Read(const QByteArray &data, CTunModel &model, QString *pstrReason = nullptr);

} // namespace TunFile
