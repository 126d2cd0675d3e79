#pragma once

#include <QString>

#include <cstdint>

class CStdOut;
struct _TUNDATA;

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

// Hears every change of a record's state and of its shown text. Called from
// whatever thread made the change (a session job's worker, or the GUI thread),
// right after it: an implementation hands the news on to its own thread.
class CStateSink
{
public:
    virtual ~CStateSink() = default;
    // The state bits went from nOld to nNew; strWhy, when not empty, says why in
    // the words of the console line that told the user (a forward's holder).
    virtual void StateChanged(_TUNDATA *pEntry, uint32_t nOld, uint32_t nNew,
                              const QString &strWhy) = 0;
    // The record's text is stale (a port the client chose was stored).
    virtual void TextChanged(_TUNDATA *pEntry) = 0;
};
