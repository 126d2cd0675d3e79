#pragma once

#include <cstdint>
#include <string>
#include <thread>

// A small TCP service on 127.0.0.1 for traffic through the tunnels: it answers
// "GET " requests with one HTTP page (kPage) and echoes everything else back.
// Each connection is served to its end, one after the other, on one thread whose
// waits all watch a stop descriptor.
class CLoopbackService
{
public:
    static constexpr const char *kPage = "velmora-e2e page";

    CLoopbackService() = default;
    ~CLoopbackService() { Stop(); }
    CLoopbackService(const CLoopbackService &) = delete;
    CLoopbackService &operator=(const CLoopbackService &) = delete;

    bool Start();
    void Stop();
    uint16_t Port() const { return m_nPort; }

private:
    void Serve();
    void ServeOne(int fd);

    int m_fdListen = -1;
    int m_fdStop = -1;
    uint16_t m_nPort = 0;
    std::thread m_thread;
};

// Connects to 127.0.0.1:nPort, sends strData and reads until as many bytes came
// back or nTimeoutMs passed; returns what came back ("" when nothing connected).
std::string EchoThrough(uint16_t nPort, const std::string &strData, int nTimeoutMs = 5000);
