#pragma once

#include "console/OutLink.h"
#include "model/SessionInterfaces.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <optional>

class COutBox;

// The session window of one server record: an MDI child whose only content is the
// server's console.
//
// Lifetime. The record keeps a pointer to this frame and the session keeps the
// CStdOut it was handed, for as long as the record lives; the record lets go only
// through CloseSessionWindow(). A close by the user (close button, Close command,
// the Windows dialog) only takes the frame out of its MDI area: the console stays
// with all it holds and goes on taking the server's output, and the window comes
// back into the same area when the server writes or ShowSessionWindow() is called.
// Once the record retires the window (HideSessionWindow, CloseSessionWindow) it
// detaches the link and destroys the console: later writes are formatted and
// dropped, none reaches a destroyed console, and a writer that waits on the full
// queue is released at once. Either way the area's other windows stay tabbed.
class CChildFrame : public QMdiSubWindow, public CSessionWindow
{
    Q_OBJECT

public:
    explicit CChildFrame(QWidget *pParent = nullptr);
    ~CChildFrame() override;

    // Closes the window and deletes this frame; any thread, returns once done. Not
    // from the frame's own event handlers.
    void CloseSessionWindow() override;
    // The record's entry is gone while a job still holds it: the window closes for
    // good and the console goes; the frame object stays. Any thread.
    void HideSessionWindow() override;
    // Brings a window the user closed back into its area, and makes it the active
    // tab. Window thread.
    void ShowSessionWindow();
    // Title and tab label. The text is shown as it is.
    void SetSessionTitle(const QString &strTitle) override;
    // The handle writers hold; valid as long as this frame, also after a close.
    CStdOut *GetStdOut() override { return &m_link; }
    static CStdOut *GetStdOut(CSessionWindow *pFrame);

    // Null once the record retired the window.
    COutBox *Console() const { return m_pConsole; }

    // Commands from the main window's menu and toolbar: the console is offered every
    // command first, then the frame.
    bool OnCmdMsg(int nId);
    std::optional<bool> IsCommandEnabled(int nId) const;

protected:
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void ReleaseConsole();
    void LeaveArea();

    COutBox *m_pConsole;
    COutLink m_link;
    QPointer<QMdiArea> m_pArea; // the area the window was last shown in
    QString m_strTitle;
    bool m_bRetired = false;
};
