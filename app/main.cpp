#include "app/VelmoraApp.h"
#include "headless/HeadlessOptions.h"
#include "headless/RunHeadless.h"
#include "platform/OpenFileLimit.h"
#include "sshconfig/SshConfigCommand.h"

int main(int argc, char **argv)
{
    // Both the window and the headless run may hold hundreds of servers.
    RaiseOpenFileLimit();
    // Decided before any GUI application object exists: the headless mode
    // must run where there is no display.
    if (WantsHeadless(argc, argv))
        return RunHeadless(argc, argv);
    if (WantsSshConfigCommand(argc, argv))
        return RunSshConfigCommand(argc, argv);
    CVelmoraApp app(argc, argv);
    // A start that handed its arguments to the running window ends successfully.
    if (!app.InitInstance())
        return app.HandedOver() ? 0 : 1;
    return app.exec();
}
