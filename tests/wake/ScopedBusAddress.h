/*
 * Saves an environment variable on construction and restores it on destruction, so nested objects
 * must end in reverse order of creation.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Points DBUS_SYSTEM_BUS_ADDRESS at a test's bus and puts back what was there.
class CScopedBusAddress
{
public:
    explicit CScopedBusAddress(const std::string &strAddress)
    {
        // Copied before setenv, which may invalidate the pointer from getenv.
        if (const char *psz = std::getenv(VARIABLE))
            m_strOld = psz;
        ::setenv(VARIABLE, strAddress.c_str(), 1);
    }
    ~CScopedBusAddress()
    {
        // A variable that was set but empty comes back empty, not unset.
        if (m_strOld)
            ::setenv(VARIABLE, m_strOld->c_str(), 1);
        else
            ::unsetenv(VARIABLE);
    }
    CScopedBusAddress(const CScopedBusAddress &) = delete;
    CScopedBusAddress &operator=(const CScopedBusAddress &) = delete;

private:
    static constexpr const char *VARIABLE = "DBUS_SYSTEM_BUS_ADDRESS";
    std::optional<std::string> m_strOld;
};
