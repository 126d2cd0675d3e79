#pragma once

#include <QApplication>

#include <memory>

class CMainFrame;

// The application: where the settings live, the main window, the tunnel file of
// the command line, and the search for the ssh client and the password helper.
class CVelmoraApp : public QApplication
{
    Q_OBJECT

public:
    CVelmoraApp(int &argc, char **argv);
    ~CVelmoraApp() override;

    // The start; false ends the program.
    bool InitInstance();

    // Makes sure that velmora-ssh and murmel can be found, asking for their folder
    // while they cannot; found paths are stored as "SSH" and "MURMEL". A cancel
    // ends the search at once.
    static void LocateExecutables(QWidget *pOwner);

    // Hands the main window the commands that the application handles for it:
    // the Help menu's Web Update.
    static void ConnectCommands(CMainFrame *pFrame);

    CMainFrame *MainFrame() const { return m_pMainFrame.get(); }

private:
    std::unique_ptr<CMainFrame> m_pMainFrame;
};
