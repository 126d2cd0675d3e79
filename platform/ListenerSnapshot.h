#pragma once

#include "platform/ProcListeners.h"

#include <QString>
#include <QStringView>

#include <sys/types.h>

#include <cstdint>
#include <utility>

// Who holds a forward's port (see PortHolder for the kinds), with the holder's
// name ready for the console.
struct ForwardListener
{
    using Kind = PortHolder::Kind;
    Kind kind = Kind::Missing;
    pid_t pidHolder = 0;   // 0 when no holder is known
    QString strHolderName; // the holder's /proc name, already printable; empty when unknown
    unsigned nFamily = 0;  // kFamilyV4 or kFamilyV6 when only that family lacks the
                           // client's listener; 0 for the port as a whole
};

// The listeners of one CProcListeners look, told as Velmora reports a forward
// that does not work: a connect and every keep-alive compare each local and
// dynamic forward's port with a snapshot. Read costs one pass over /proc; run
// it on a worker thread, not the GUI thread.
class CListenerSnapshot
{
public:
    static CListenerSnapshot Read();

    // False when the IPv4 listener table could not be read (no /proc) or the
    // reading ran out of memory: then every Check answers Missing, and the
    // caller should report nothing.
    bool TablesRead() const { return m_listeners.TablesRead(); }

    // How nPort is held with regard to the client pidClient (the adapter the
    // session started; its ssh child is one of its descendants). When several
    // listeners share the port, one in the client's tree wins.
    ForwardListener Check(uint16_t nPort, pid_t pidClient) const;
    // The check of a local or dynamic forward: as Check, and the client must
    // also listen in each family whose address (loopback, or with
    // bAllInterfaces the any address) another socket holds. ssh only warns
    // when one of its binds fails: a forward on ::1 alone while 127.0.0.1 is
    // taken sends the user's IPv4 connections elsewhere, or nowhere.
    ForwardListener CheckForward(uint16_t nPort, pid_t pidClient, bool bAllInterfaces) const;
    // The same, where every listener on the port must be the client's (see
    // CProcListeners::SoleHolder): the check before a chained server connects.
    ForwardListener CheckSole(uint16_t nPort, pid_t pidClient) const;
    // The socket inodes of the listeners on nPort, sorted: while the same
    // sockets listen there, their holders are the same.
    std::vector<uint64_t> InodesOn(uint16_t nPort) const { return m_listeners.InodesOn(nPort); }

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
    explicit CListenerSnapshot(CProcListeners listeners) : m_listeners(std::move(listeners)) {}

    CProcListeners m_listeners;
};
