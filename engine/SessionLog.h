#pragma once

#include <QString>

#include <atomic>
#include <cstdarg>

class CStdOut;

// The session's three message routines. Each formats with printf rules (the
// format and %s arguments are UTF-8) and ends the line with CR LF.
class CSessionLog
{
public:
    explicit CSessionLog(CStdOut *pConsole = nullptr) : pConsole(pConsole) {}

    // May be null; set from any thread.
    void SetConsole(CStdOut *p) { pConsole.store(p); }
    CStdOut *Console() const { return pConsole.load(); }

    // Writes the line to the console; execution goes on.
    void Error(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void VError(const char *pszFormat, va_list args) __attribute__((format(printf, 2, 0)));
    // Writes the line, then raises CEngineFatal with its text.
    [[noreturn]] void Fatal(const char *pszFormat, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void VFatal(const char *pszFormat, va_list args)
        __attribute__((format(printf, 2, 0)));
    // Diagnostic lines; this program has no output for them, so they are dropped.
    void Trace(const char *, ...) __attribute__((format(printf, 2, 3))) {}

    // Text as it is, without a line end (the client's own output).
    void Write(const QString &strText);

private:
    std::atomic<CStdOut *> pConsole;
};
