#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// OpenSSH's sshd on 127.0.0.1, on a free port, with a host key and every file of
// its own in one folder. Key authentication works for the user running the tests
// (with or without root); password authentication is switched on for the users
// named in the options (only root can run sshd for other users). Stop ends the
// server and every session process it started.
class CLoopbackSshd
{
public:
    struct COptions
    {
        std::vector<std::string> aUsers; // AllowUsers; the running user is always added
        bool bPasswords = false;
    };

    explicit CLoopbackSshd(std::string strDir) : m_strDir(std::move(strDir)) {}
    ~CLoopbackSshd() { Stop(); }
    CLoopbackSshd(const CLoopbackSshd &) = delete;
    CLoopbackSshd &operator=(const CLoopbackSshd &) = delete;

    // Why sshd cannot run here, or "" when it can.
    static std::string Unavailable();

    // Starts sshd and waits until it accepts connections; false with the reason.
    bool Start(const COptions &options, std::string *pstrWhy);
    // Lets the public key log in as strUser.
    bool Authorize(const std::string &strUser, const std::string &strPublicKeyPath) const;

    uint16_t Port() const { return m_nPort; }
    pid_t Pid() const { return m_pid; }
    // The processes that serve connections (all below the listener).
    std::vector<pid_t> SessionProcesses() const;
    // Freezes every session process (SIGSTOP): the TCP link stays open, but
    // nothing answers on it any more. Returns how many were frozen.
    size_t FreezeSessions() const;
    // Ends the listener and every session process, and reaps them. Harmless twice.
    void Stop();
    // After Stop: starts sshd again, on the port and with the options it had.
    bool Restart();

    std::string Log() const;
    // The server's host key as a known_hosts line names it after the host:
    // "<type> <base64>" (empty before Start).
    std::string HostKey() const;
    static std::string RunningUser();

private:
    bool WriteConfig(const COptions &options) const;
    bool Launch();

    std::string m_strDir;
    uint16_t m_nPort = 0;
    pid_t m_pid = 0;
};

// A TCP port on the loopback addresses that was free a moment ago, out of the
// range of outgoing connections' local ports.
uint16_t FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:nPort.
bool AcceptsConnections(uint16_t nPort);
