#pragma once

#include <cstdint>

// A copy-progress routine: the reasons, results and arguments of the copy-progress
// routines file copies report through, so that a download's progress dialog is an
// ordinary copy-progress routine. Sizes are 64-bit; a size that is not known is 0.

inline constexpr uint32_t CALLBACK_CHUNK_FINISHED = 0;
inline constexpr uint32_t CALLBACK_STREAM_SWITCH = 1;

inline constexpr uint32_t PROGRESS_CONTINUE = 0;
inline constexpr uint32_t PROGRESS_CANCEL = 1;
inline constexpr uint32_t PROGRESS_STOP = 2;
inline constexpr uint32_t PROGRESS_QUIET = 3;

// pSource is the object read from (opaque), nDestinationFd the file written to.
using LPPROGRESS_ROUTINE = uint32_t (*)(int64_t nTotalFileSize, int64_t nTotalBytesTransferred,
                                        int64_t nStreamSize, int64_t nStreamBytesTransferred,
                                        uint32_t dwStreamNumber, uint32_t dwCallbackReason,
                                        const void *pSource, int nDestinationFd, void *pData);
