// velmora-test-system-services: logind and NetworkManager for tests that drive
// a separate Velmora process. Owns both names on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names, prints "ready", then sends one signal per line
// of its standard input ("sleep false", "sleep true", "network 70") and answers
// each with "sent" or "error: ...". Ends when its input ends.
#include "support/SystemServicesStandIn.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty()) {
        std::fprintf(stderr, "velmora-test-system-services: DBUS_SYSTEM_BUS_ADDRESS is not set\n");
        return 2;
    }
    CSystemServicesStandIn standIn;
    std::string strWhy;
    if (!standIn.Connect(address.toStdString(), &strWhy) || !standIn.OwnNames(&strWhy)) {
        std::fprintf(stderr, "velmora-test-system-services: %s\n", strWhy.c_str());
        return 1;
    }
    std::cout << "ready" << std::endl;
    // The D-Bus connection runs on Qt's own thread, so a plain read of the
    // input here blocks nothing it needs; the input's end is the stop.
    std::string strLine;
    while (std::getline(std::cin, strLine)) {
        if (strLine.empty())
            continue;
        if (standIn.SendLine(strLine, &strWhy))
            std::cout << "sent" << std::endl;
        else
            std::cout << "error: " << strWhy << std::endl;
    }
    return 0;
}
