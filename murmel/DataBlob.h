#pragma once

#include <cstdint>
#include <memory>

// One protected entry as the entry list holds it: the blob's length and the
// list's own copy of its bytes.
struct _CRYPTOAPI_BLOB
{
    uint32_t cbData = 0;
    std::unique_ptr<unsigned char[]> pbData;
};
using DATA_BLOB = _CRYPTOAPI_BLOB;
