#pragma once

#include "console/StdOut.h"

#include <QString>

#include <mutex>

class CLineWriter;

// The console of one server in the headless mode: every line goes to standard
// output as "[<server text>] <line>". The engine and the ssh client's stderr
// reader write in pieces that end with CR LF, LF or nothing; an unfinished line
// waits here until its end comes, so lines of different servers never mix.
class CServerConsole : public CStdOut
{
public:
    // A line that grows past this without an end goes out in parts, so that a
    // client that never ends a line cannot fill the memory.
    static constexpr qsizetype kMaxLine = 16384;

    CServerConsole(CLineWriter &out, const QString &strName) : m_out(out), m_strName(strName) {}

    // The server's text changed (a chained server's forward got its port).
    void SetName(const QString &strName);
    // Writes an unfinished line as it is; for the end of the program.
    void Flush();

protected:
    void Write(QStringView text) override;

private:
    void EmitLocked(QStringView line);

    CLineWriter &m_out;
    std::mutex m_lock;
    QString m_strName;
    QString m_strPending;
};
