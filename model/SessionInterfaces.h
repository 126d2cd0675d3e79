#pragma once

#include <QString>

class CStdOut;

// What a server record owns: its ssh session. The session engine derives the real
// session from this; the model only needs to destroy it.
class CSessionBase
{
public:
    virtual ~CSessionBase() = default;
};

// What a server record knows of its session window. The window belongs to the
// window framework; the model only asks it to close.
class CSessionWindow
{
public:
    virtual ~CSessionWindow() = default;
    // Closes the window and returns once the close was handled.
    virtual void CloseSessionWindow() = 0;
    virtual void SetSessionTitle(const QString &strTitle) = 0;
    // The console the session writes to; null when the window has none.
    virtual CStdOut *GetStdOut() = 0;
};
