#pragma once

#include "console/OutLink.h"
#include "model/SessionInterfaces.h"

#include <QMdiSubWindow>

#include <optional>

class COutBox;

// The session window of one server record: an MDI child whose only content is the
// server's console.
//
// Lifetime. The record keeps a pointer to this frame and the session keeps the
// CStdOut it was handed, for as long as the record lives; the record lets go only
// through CloseSessionWindow(). So a close by the user (close button, tab, Close
// command) ends only what the user sees: it detaches the link, destroys the console
// and takes the frame out of its MDI area, while the frame object stays until
// CloseSessionWindow() deletes it. Writes after the close are formatted and dropped;
// none reaches a destroyed console, and a writer that waits on the full queue is
// released at once.
class CChildFrame : public QMdiSubWindow, public CSessionWindow
{
    Q_OBJECT

public:
    explicit CChildFrame(QWidget *pParent = nullptr);
    ~CChildFrame() override;

    // Closes the window and deletes this frame; any thread, returns once done. Not
    // from the frame's own event handlers.
    void CloseSessionWindow() override;
    // A close as the user's: the console goes, the frame object stays. Any thread.
    void HideSessionWindow() override;
    // Title and tab label. The text is shown as it is.
    void SetSessionTitle(const QString &strTitle) override;
    // The handle writers hold; valid as long as this frame, also after a close.
    CStdOut *GetStdOut() override { return &m_link; }
    static CStdOut *GetStdOut(CSessionWindow *pFrame);

    // Null once the window was closed.
    COutBox *Console() const { return m_pConsole; }

    // Commands from the main window's menu and toolbar: the console is offered every
    // command first, then the frame.
    bool OnCmdMsg(int nId);
    std::optional<bool> IsCommandEnabled(int nId) const;

protected:
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void ReleaseConsole();

    COutBox *m_pConsole;
    COutLink m_link;
};
