/*
 * Holds a record's state word and fields; state changes and newly stale text are told to the sink
 * on the calling thread.
 */
#include "model/TunData.h"

#include "model/SessionInterfaces.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_nLastId{0};

} // namespace

_TUNDATA::_TUNDATA() : nId(g_nLastId.fetch_add(1) + 1)
{
}
_TUNDATA::~_TUNDATA() = default;

void _TUNDATA::SetState(uint32_t state, const QString &strWhy)
{
    uint32_t old = dwState.load();
    // A failed exchange reloads old, so flags set meanwhile by another thread survive: 0x40000002
    // with state 3 becomes 0x40000003.
    while (!dwState.compare_exchange_weak(old, (old & ~ST_MASK) | (state & ST_MASK))) {
    }
    if ((old & ST_MASK) == (state & ST_MASK))
        return;
    if (CStateSink *pSink = pStateSink.load())
        pSink->StateChanged(this, old & ST_MASK, state & ST_MASK, strWhy);
}

void _TUNDATA::SetFlags(uint32_t flags)
{
    const uint32_t old = dwState.fetch_or(flags);
    // Only the call that turns the bit on tells the sink; further calls stay silent until the flag
    // is cleared.
    if ((flags & TUNF_TEXTSTALE) && !(old & TUNF_TEXTSTALE)) {
        if (CStateSink *pSink = pStateSink.load())
            pSink->TextChanged(this);
    }
}

CTunFields _TUNDATA::Fields() const
{
    return {nType, strUser, strHost, nPort, nTunnelPort.load(), nTunnelType, bLocalhostOnly};
}

void _TUNDATA::SetFields(const CTunFields &fields)
{
    nType = fields.nType;
    strUser = fields.strUser;
    strHost = fields.strHost;
    nPort = fields.nPort;
    nTunnelPort.store(fields.nTunnelPort);
    nTunnelType = fields.nTunnelType;
    bLocalhostOnly = fields.bLocalhostOnly;
}
