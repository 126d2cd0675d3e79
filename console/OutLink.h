#pragma once

#include "console/StdOut.h"

#include <condition_variable>
#include <mutex>

class COutBox;

// What writers hold instead of the console itself: a CStdOut that passes every write
// on to its console until the window detaches it. After Detach() returns no write is
// inside the console and none will reach it; later writes are counted as formatted
// but shown nowhere. The link must outlive its writers; the session window keeps it
// for as long as a server record can hand it out.
class COutLink final : public CStdOut
{
public:
    explicit COutLink(COutBox *pBox);
    ~COutLink() override;
    COutLink(const COutLink &) = delete;
    COutLink &operator=(const COutLink &) = delete;

    // Window thread. Writers that wait on the full queue are released at once, so this
    // returns as soon as the writes in progress have left the console.
    void Detach();

protected:
    void Write(QStringView text) override;
    void WriteUntil(QStringView text, std::stop_token stop) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvIdle;
    COutBox *m_pBox;
    int m_nWriters = 0; // writes now inside the console
};
