#pragma once

#include <QApplication>

#include <memory>

class CInstanceMessage;
class CInstanceServer;
class CMainFrame;
class CSignalWatcher;

// The application: where the settings live, the main window, the tunnel file of
// the command line, and the search for the ssh client and the password helper.
class CVelmoraApp : public QApplication
{
    Q_OBJECT

public:
    CVelmoraApp(int &argc, char **argv);
    ~CVelmoraApp() override;

    // The start; false ends the program. A window already running for this user
    // gets the command line instead, and the start ends (HandedOver()).
    bool InitInstance();
    bool HandedOver() const { return m_bHandedOver; }

    // The hand-over socket in the private run-time folder.
    static QString InstanceSocketPath();

    // Makes sure that velmora-ssh and murmel can be found, asking for their folder
    // while they cannot; found paths are stored as "SSH" and "MURMEL". A cancel
    // ends the search at once.
    static void LocateExecutables(QWidget *pOwner);

    // Hands the main window the commands that the application handles for it:
    // the Help menu's Web Update.
    static void ConnectCommands(CMainFrame *pFrame);

    CMainFrame *MainFrame() const { return m_pMainFrame.get(); }

private:
    // True when the start must end: handed over, or a window is running that
    // does not answer.
    bool HandOverToRunning();
    void ListenForLaterStarts();
    void OnLaterStart(const CInstanceMessage &message);

    std::unique_ptr<CMainFrame> m_pMainFrame;
    CInstanceServer *m_pInstanceServer = nullptr;
    std::unique_ptr<CSignalWatcher> m_pSignals;
    bool m_bHandedOver = false;
};
