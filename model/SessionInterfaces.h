#pragma once

#include <QString>

class CStdOut;

// What a server record owns: its ssh session. The session engine derives the real
// session from this; the model only needs to destroy it.
class CSessionBase
{
public:
    virtual ~CSessionBase() = default;
    // From the GUI thread while a job may still work on the session: whatever the
    // session waits for fails at once, so the job returns soon.
    virtual void Abandon() {}
    // The console of the session's later lines; null drops them. From any thread.
    virtual void SetConsole(CStdOut *) {}
};

// What a server record knows of its session window. The window belongs to the
// window framework; the model only asks it to close.
class CSessionWindow
{
public:
    virtual ~CSessionWindow() = default;
    // Closes the window and returns once the close was handled.
    virtual void CloseSessionWindow() = 0;
    // Closes what the user sees, as the user's own close does: the console goes
    // and later writes are dropped, but the object stays until CloseSessionWindow.
    virtual void HideSessionWindow() = 0;
    virtual void SetSessionTitle(const QString &strTitle) = 0;
    // The console the session writes to; null when the window has none.
    virtual CStdOut *GetStdOut() = 0;
};
