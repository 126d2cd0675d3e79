#pragma once

#include "support/PrivateSystemBus.h"

#include <QProcess>

#include <string>

#include <sys/types.h>

// A private system bus with velmora-test-system-services on it, playing logind
// and NetworkManager for a Velmora process that the test starts with
// DBUS_SYSTEM_BUS_ADDRESS set to Address(). Both end with this object.
class CSystemServicesProcess
{
public:
    CSystemServicesProcess() = default;
    ~CSystemServicesProcess() { Stop(); }
    CSystemServicesProcess(const CSystemServicesProcess &) = delete;
    CSystemServicesProcess &operator=(const CSystemServicesProcess &) = delete;

    // Starts the bus and the program, and waits until the program owns its
    // names ("ready"); false with the reason.
    bool Start(std::string *pstrWhy);
    // Sends one signal ("sleep false", "network 70") and waits until the bus
    // has passed it on; false with the program's answer.
    bool Send(const std::string &strLine, std::string *pstrWhy);
    // Ends the program (its input ends) and the bus.
    void Stop();

    const std::string &Address() const { return m_bus.Address(); }
    pid_t BusPid() const { return m_bus.Pid(); }
    pid_t ProgramPid() const { return m_pid; }

private:
    std::string NextLine();

    CPrivateSystemBus m_bus;
    QProcess m_program;
    pid_t m_pid = 0; // kept after the program ended, for the leftover checks
};
