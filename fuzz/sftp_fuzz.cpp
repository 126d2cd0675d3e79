// Threat model: every byte the ssh client writes on its standard output comes
// from the remote SFTP server, or from whatever answers in its place, so each
// reply packet is hostile: any length field, type, id, count, string length or
// attribute flag. Whatever arrives, the receive and decode path must not crash,
// must not read outside the packet it received, must not allocate more than its
// limits allow (one packet is at most 262144 bytes, so nothing on this path
// needs 1 MiB at once), and must end every failure as the engine's fatal error
// or as a refused exchange.
#include "engine/EngineFatal.h"
#include "engine/SessionLog.h"
#include "engine/SftpBuf.h"
#include "engine/SftpChannel.h"
#include "platform/PipeRd.h"
#include "platform/PipeWr.h"

#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxAllocation = 0x100000;
constexpr int kPipeSize = 0x100000;
bool g_bInExchange = false;

void CheckAllocation(const volatile void *, size_t nSize)
{
    if (g_bInExchange && nSize > kMaxAllocation) {
        std::fprintf(stderr, "allocation of %zu bytes on the receive path\n", nSize);
        std::abort();
    }
}

void IgnoreFree(const volatile void *)
{
}

void CheckAlways(bool bHolds, const char *pszWhat)
{
    if (!bHolds) {
        std::fprintf(stderr, "broken: %s\n", pszWhat);
        std::abort();
    }
}

// The exchange as the session runs it: the reply bytes arrive on a real pipe,
// followed by end-of-file as if the client had ended.
void RunExchange(bool bRealPath, const uint8_t *data, size_t size)
{
    CPipeWr pipeIn;
    CPipeRd pipeOut;
    if (!pipeIn.Create() || !pipeOut.Create())
        return;
    const int nCapacity = ::fcntl(pipeOut.ChildFd(), F_SETPIPE_SZ, kPipeSize);
    if (nCapacity > 0 && size > static_cast<size_t>(nCapacity))
        size = static_cast<size_t>(nCapacity);
    if (size && ::write(pipeOut.ChildFd(), data, size) != static_cast<ssize_t>(size))
        return;
    pipeOut.CloseChildEnd();

    CSessionLog log; // no console: the texts go nowhere
    CSftpChannel channel(pipeIn, pipeOut, log);
    try {
        const bool bInit = channel.SftpInit();
        if (bRealPath || !bInit)
            channel.SftpRealPath(QStringLiteral("."));
    } catch (const CEngineFatal &) {
        // A fatal error is one of the expected ends of a hostile reply.
    }
}

// The attribute decoder and string getters straight on the bytes, checking that
// the read position never passes the end and the storage stays in its limit.
void RunDecode(const uint8_t *data, size_t size)
{
    _SFTPBUF buf;
    if (size > _SFTPBUF::kMaxAppend)
        size = _SFTPBUF::kMaxAppend;
    if (size)
        std::memcpy(buf.buffer_append_space(static_cast<uint32_t>(size)), data, size);
    CSessionLog log;
    CPipeWr pipeIn;
    CPipeRd pipeOut;
    CSftpChannel channel(pipeIn, pipeOut, log);
    try {
        while (buf.Length() > 0) {
            const uint32_t nBefore = buf.Length();
            channel.DecodeAttrib(buf);
            CheckAlways(buf.Length() < nBefore, "decode took no bytes");
            CheckAlways(buf.Offset() <= size, "read position past the end");
        }
    } catch (const CEngineFatal &) {
    }
    CheckAlways(buf.Offset() <= size, "read position past the end");
    CheckAlways(buf.StorageSize() <= _SFTPBUF::kMaxStorage, "storage over its limit");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Without the hooks the allocation limit would go unchecked: refuse to run.
    if (!__sanitizer_install_malloc_and_free_hooks(CheckAllocation, IgnoreFree)) {
        std::fprintf(stderr, "sftp_fuzz: cannot install the allocation check\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte chooses the exchange: bit 0 asks for the realpath after the init.
    if (size < 1)
        return 0;
    const bool bRealPath = data[0] & 1;
    g_bInExchange = true;
    RunExchange(bRealPath, data + 1, size - 1);
    RunDecode(data + 1, size - 1);
    g_bInExchange = false;
    return 0;
}
