#include "sshclient/AdapterRun.h"
#include "sshclient/AskpassRun.h"

// velmora-ssh: Velmora's ssh client. Run by Velmora, it runs OpenSSH's ssh;
// run by that ssh as its askpass program, it runs the password helper.
int main(int argc, char **argv)
{
    if (IsAskpassRun(argc))
        return RunAskpass(argc, argv);
    return RunAdapter(argc, argv);
}
