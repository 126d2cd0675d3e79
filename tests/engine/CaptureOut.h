#pragma once

#include "console/StdOut.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>

// A console that keeps everything written to it, for tests that check the exact
// text a session writes.
class CCaptureOut : public CStdOut
{
public:
    QString Text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strText;
    }

    // Waits until the text contains strPart; false after nTimeoutMs.
    bool WaitFor(const QString &strPart, int nTimeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                             [&] { return m_strText.contains(strPart); });
    }

protected:
    void Write(QStringView text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strText += text;
        m_cv.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    QString m_strText;
};
