#pragma once

#include "platform/AddressFamily.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Who holds a port with regard to a client. Owned: a listener on the port is
// held by the client or one of its descendants. Missing: no listener on the
// port is seen. HeldByOther: a listener is there, but held by a process outside
// the client's tree, or by one this user may not look into (pid 0, empty name).
struct PortHolder
{
    enum class Kind
    {
        Owned,
        Missing,
        HeldByOther
    };
    Kind kind = Kind::Missing;
    pid_t pid = 0;       // 0 when no holder is known
    std::string strName; // the holder's /proc name as the kernel keeps it, not
                         // made printable; empty when unknown
};

// One look, from /proc, at the TCP listeners of this network namespace and the
// processes that hold them. A client may have failed to bind a forward
// (another program had the port; ssh then only warns) or lost the listener
// later; the kernel's own tables are the only place where that shows. This is
// the one reader of them: Velmora compares each forward's port with it after a
// connect and at every keep-alive, and the ssh adapter before it reports a port
// it chose. It uses no Qt, so that the adapter stays quick to load.
//
// Read takes the listening sockets (IPv4 and IPv6) first, then walks the
// processes once: the socket descriptors each holds, its parent and, for the
// holders of a listener only, its name. It never throws: processes that end
// while it reads, descriptors it may not read and lines it cannot parse are
// left out, so a listener whose holder cannot be seen reads as held by another
// program. A listener opened after Read began may be missed. Reading costs one
// pass over /proc; run it on a worker thread, not the GUI thread.
class CProcListeners
{
public:
    static CProcListeners Read();

    // False when the IPv4 listener table could not be read (no /proc) or the
    // reading ran out of memory: then there are no listeners, and the caller
    // should report nothing.
    bool TablesRead() const { return m_bTablesRead; }

    // How nPort is held with regard to the client pidClient, in any family.
    // When several listeners share the port, one in the client's tree wins.
    PortHolder Holder(uint16_t nPort, pid_t pidClient) const;
    // The same, but Owned only when every listener on nPort, in any family and
    // on any address, is the client's: a connection to the port by name
    // ("localhost" may be tried as ::1, then as 127.0.0.1) reaches no one else.
    // HeldByOther names the holder of a listener that is not the client's.
    PortHolder SoleHolder(uint16_t nPort, pid_t pidClient) const;

    // True when, for every family of nFamilies (kFamilyV4, kFamilyV6), a
    // listener on nPort is held by pidClient or a process below it: ssh may run
    // under a wrapper that starts it as a child. False for port 0 or no family.
    bool ListensInFamilies(uint16_t nPort, pid_t pidClient, unsigned nFamilies) const;
    // The families (kFamilyV4, kFamilyV6) in which pidClient or a process below
    // it holds a listener on nPort.
    unsigned FamiliesHeldBy(uint16_t nPort, pid_t pidClient) const;
    // Who else listens on nPort in nFamily: HeldByOther with the holder when
    // one is seen (pid 0 when it cannot be looked into), else Missing. Only
    // for a family the client does not listen in.
    PortHolder HolderInFamily(uint16_t nPort, unsigned nFamily) const;

    struct CListener
    {
        uint16_t nPort;
        uint64_t nInode;
        unsigned nFamily; // kFamilyV4 or kFamilyV6
    };
    // The socket inodes of the listeners on nPort, in any family, sorted.
    std::vector<uint64_t> InodesOn(uint16_t nPort) const { return InodesOn(m_aListeners, nPort); }
    static std::vector<uint64_t> InodesOn(const std::vector<CListener> &aListeners, uint16_t nPort);
    // The families of the listeners on nPort whose sockets are among aInodes.
    static unsigned FamiliesOf(const std::vector<CListener> &aListeners, uint16_t nPort,
                               const std::unordered_set<uint64_t> &aInodes);
    // Only the listener tables, without the walk over the processes: a few
    // reads instead of one per descriptor of every process. False in *pbRead
    // when the IPv4 table could not be read.
    static std::vector<CListener> ReadListeners(bool *pbRead);
    // The listening sockets in the text of /proc/net/tcp (nFamily kFamilyV4) or
    // tcp6 (kFamilyV6); lines that do not parse are left out. Read parses each
    // line of the real tables the same way.
    static std::vector<CListener> ParseTable(std::string_view text, unsigned nFamily);

private:
    struct CProcess
    {
        pid_t pidParent = 0;
        std::string strName; // only filled for holders of a listener
    };

    bool IsInTree(pid_t pid, pid_t pidRoot) const;

    bool m_bTablesRead = false;
    std::vector<CListener> m_aListeners;
    // Socket inode of a listener -> the processes holding it (a forked child
    // shares its parent's descriptors, so there may be several).
    std::unordered_map<uint64_t, std::vector<pid_t>> m_holders;
    std::unordered_map<pid_t, CProcess> m_processes;
};
