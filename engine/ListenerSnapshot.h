#pragma once

#include <QString>
#include <QStringView>

#include <sys/types.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Who holds a forward's port. Owned: a listener on the port is held by the
// server's client or one of its descendants. Missing: no listener on the port is
// seen. HeldByOther: a listener is there, but held by a process outside the
// client's tree, or by one this user may not look into (pid 0, empty name).
struct ForwardListener
{
    enum class Kind
    {
        Owned,
        Missing,
        HeldByOther
    };
    Kind kind = Kind::Missing;
    pid_t pidHolder = 0;   // 0 when no holder is known
    QString strHolderName; // the holder's /proc name, already printable; empty when unknown
};

// One look, from /proc, at the TCP listeners of this network namespace and the
// processes that hold them. A client that started without error may still have
// failed to bind a forward (another program had the port) or lost the listener
// later; the kernel's own tables are the only place where that shows, so a
// connect and every keep-alive compare each local and dynamic forward's port
// with this snapshot.
//
// Read takes the listening sockets (IPv4 and IPv6) first, then walks the
// processes once: the socket descriptors each holds, its parent and, for the
// holders of a listener only, its name. It never throws: processes that end
// while it reads, descriptors it may not read and lines it cannot parse are
// left out, so a listener whose holder cannot be seen reads as held by another
// program. A listener opened after Read began may be missed. Reading costs one
// pass over /proc; run it on a worker thread, not the GUI thread.
class CListenerSnapshot
{
public:
    static CListenerSnapshot Read();

    // False when the IPv4 listener table could not be read (no /proc) or the
    // reading ran out of memory: then every Check answers Missing, and the
    // caller should report nothing.
    bool TablesRead() const { return m_bTablesRead; }

    // How nPort is held with regard to the client pidClient (the adapter the
    // session started; its ssh child is one of its descendants). When several
    // listeners share the port, one in the client's tree wins.
    ForwardListener Check(uint16_t nPort, pid_t pidClient) const;

    // The console line for a forward that is not Owned (CR LF ended), e.g.
    // "Forward 8080 is not listening: the port is held by nginx (pid 812)".
    // Empty for Owned.
    static QString ProblemLine(uint16_t nPort, const ForwardListener &listener);

    // A name another program chose, made safe for the console: control, format
    // and line-separator characters become '?', at most kMaxNameLength
    // characters are kept, so it cannot move the terminal or add lines.
    static QString PrintableName(QStringView name);
    static constexpr int kMaxNameLength = 64;

private:
    struct CListener
    {
        uint16_t nPort;
        uint64_t nInode;
    };
    struct CProcess
    {
        pid_t pidParent = 0;
        QString strName; // only filled for holders of a listener
    };

    bool IsInTree(pid_t pid, pid_t pidRoot) const;

    bool m_bTablesRead = false;
    std::vector<CListener> m_aListeners;
    // Socket inode of a listener -> the processes holding it (a forked child
    // shares its parent's descriptors, so there may be several).
    std::unordered_map<uint64_t, std::vector<pid_t>> m_holders;
    std::unordered_map<pid_t, CProcess> m_processes;
};
