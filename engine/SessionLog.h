#pragma once

#include <QString>

#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <stop_token>

class CStdOut;

// The session's three message routines. Each formats with printf rules (the
// format and %s arguments are UTF-8) and ends the line with CR LF.
//
// It is also the gate to the console: writers may outlive the session (a stderr
// reader that did not end in time keeps the log), so they reach the console only
// through it. Once SetConsole has replaced a console, no write is inside the old
// one and none will reach it; once ReleaseWriters was called, no write waits for
// room in a full console, so a teardown never waits on a console's queue.
class CSessionLog
{
public:
    explicit CSessionLog(CStdOut *pConsole = nullptr) : m_pConsole(pConsole) {}
    CSessionLog(const CSessionLog &) = delete;
    CSessionLog &operator=(const CSessionLog &) = delete;

    // May be null; set from any thread. Returns once no write is inside the
    // console it replaced.
    void SetConsole(CStdOut *p);
    CStdOut *Console() const;
    // For good: later writes store what fits and drop the rest, and writes
    // waiting for room give up.
    void ReleaseWriters() { m_release.request_stop(); }

    // Writes the line to the console; execution goes on.
    void Error(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void VError(const char *pszFormat, va_list args) __attribute__((format(printf, 2, 0)));
    // Writes the line, then raises CEngineFatal with its text.
    [[noreturn]] void Fatal(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // A diagnostic line for the category velmora.engine (EngineLogging.h), off by
    // default; never to the console.
    void Trace(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void VTrace(const char *pszFormat, va_list args) __attribute__((format(printf, 2, 0)));

    // Text as it is, without a line end (the client's own output).
    void Write(const QString &strText);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvIdle;
    CStdOut *m_pConsole;
    int m_nWriters = 0; // writes now inside m_pConsole
    std::stop_source m_release;
};
