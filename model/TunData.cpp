#include "model/TunData.h"

#include "model/SessionInterfaces.h"

_TUNDATA::_TUNDATA() = default;
_TUNDATA::~_TUNDATA() = default;

void _TUNDATA::SetState(uint32_t state)
{
    uint32_t old = dwState.load();
    while (!dwState.compare_exchange_weak(old, (old & ~ST_MASK) | (state & ST_MASK))) {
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
