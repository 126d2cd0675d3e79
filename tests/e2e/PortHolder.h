#pragma once

#include <cstdint>
#include <vector>

// Another program's listener on a loopback port, played by the test itself: it
// listens on 127.0.0.1 and, where the machine has it, on ::1, so that a client
// that binds "localhost" finds the port taken in every family. Nothing is
// accepted; the sockets close with the object.
class CPortHolder
{
public:
    CPortHolder() = default;
    ~CPortHolder() { Release(); }
    CPortHolder(const CPortHolder &) = delete;
    CPortHolder &operator=(const CPortHolder &) = delete;

    // Takes a free port; false when not even 127.0.0.1 could be held.
    bool Hold();
    // Takes 127.0.0.1 alone on a free port, with a listener or, with
    // bConnection, as the local end of a connection to a listener of its own
    // (as an outgoing connection's local port would). False when the machine
    // has no ::1, where a client could still listen.
    bool HoldIPv4Only(bool bConnection);
    void Release();
    uint16_t Port() const { return m_nPort; }

private:
    bool Listen(int nFamily, uint16_t nPort);

    std::vector<int> m_aFds;
    uint16_t m_nPort = 0;
};
