#pragma once

#include <string>

#include <sys/types.h>

// A dbus-daemon of the test's own that stands in for the system bus: it listens
// on a socket in a temporary folder, lets every connection own any name and
// send and receive anything, and ends with this object (by its pid). Point
// DBUS_SYSTEM_BUS_ADDRESS at Address() for the code under test.
class CPrivateSystemBus
{
public:
    CPrivateSystemBus() = default;
    ~CPrivateSystemBus() { Stop(); }
    CPrivateSystemBus(const CPrivateSystemBus &) = delete;
    CPrivateSystemBus &operator=(const CPrivateSystemBus &) = delete;

    // Why no bus can be started here ("" when dbus-daemon is found).
    static std::string Unavailable();

    // Starts the daemon and waits until it has printed its address; false with
    // the reason.
    bool Start(std::string *pstrWhy);
    // Ends the daemon and removes its folder; nothing when not started.
    void Stop();

    const std::string &Address() const { return m_strAddress; }
    pid_t Pid() const { return m_pid; }

private:
    bool WriteConfig(const std::string &strConfig, std::string *pstrWhy) const;
    bool ReadAddress(int fd, std::string *pstrWhy);
    std::string LogTail() const;

    std::string m_strDir;
    std::string m_strAddress;
    pid_t m_pid = -1;
};
