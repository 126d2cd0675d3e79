#pragma once

#include "console/StdOut.h"

#include <atomic>

// Passes every write on and counts its characters, so that another thread can
// see how far a stream of output has come.
class CCountingOut : public CStdOut
{
public:
    explicit CCountingOut(CStdOut *pTarget) : m_pTarget(pTarget) {}
    qint64 Count() const { return m_nChars.load(); }

protected:
    void Write(QStringView text) override
    {
        m_pTarget->Print(text);
        m_nChars += text.size();
    }

private:
    CStdOut *m_pTarget;
    std::atomic<qint64> m_nChars{0};
};
