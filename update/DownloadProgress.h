#pragma once

#include <cstdint>
#include <functional>

// One progress report of a download: the start (before the first byte is written),
// then one report after every block. Sizes are 64-bit; a length that is not known
// is 0.
struct SDownloadProgress
{
    enum class EStage
    {
        Start, // the file is open, nothing is read yet
        Block, // a block was written (after an Abort signal possibly an empty one)
    };

    EStage eStage;
    int64_t nTotal;    // the announced length of the body, 0 when none
    int64_t nReceived; // the bytes written so far
    int nFileFd;       // the file being written
};

// What a progress report asks of the download.
enum class EProgressAnswer
{
    Continue,
    Cancel, // remove the file and fail with ERROR_OPERATION_ABORTED
};

// Called on the downloading thread. The answer to the start report is not acted on:
// nothing is read yet, and a cancel is answered again at the first block.
using FnDownloadProgress = std::function<EProgressAnswer(const SDownloadProgress &)>;
