#pragma once

// velmora --import-ssh-config [CONFIG] --output FILE.tun
// velmora --export-ssh-config FILE.tun [--output OUT]
// Decided before any GUI object exists, like the headless mode.
bool WantsSshConfigCommand(int argc, char **argv);

// Exit codes.
enum : int
{
    SSHCONFIG_OK = 0,
    SSHCONFIG_USAGE = 1,
    SSHCONFIG_FAILED = 2, // nothing was written; the reason is on standard error
};

int RunSshConfigCommand(int argc, char **argv);
