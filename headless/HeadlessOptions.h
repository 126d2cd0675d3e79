#pragma once

#include <QString>
#include <QStringList>

// The command line of `velmora --headless [--exit-after-connect]
// [--no-reconnect] FILE.tun`, and `velmora --help`. Dropped servers are
// connected again unless --no-reconnect says otherwise (the last of
// --reconnect and --no-reconnect counts).
struct HeadlessOptions
{
    bool bHelp = false;
    bool bExitAfterConnect = false;
    bool bReconnect = true;
    QString strFile;
};

// Exit codes of the headless mode.
enum : int
{
    HEADLESS_OK = 0,
    HEADLESS_USAGE = 1,        // the command line is wrong, or the program cannot run
    HEADLESS_LOAD_ERROR = 2,   // the tunnel file cannot be read: nothing was connected
    HEADLESS_NOT_CONNECTED = 3 // --exit-after-connect: some server did not connect
};

// True when the command line asks for the headless mode or for the usage text;
// decided before any application object exists, so that no display is needed.
bool WantsHeadless(int argc, char **argv);

// Reads the arguments after the program name. False with *pstrError on a wrong
// command line; --help needs nothing else.
bool ParseHeadlessOptions(const QStringList &aArgs, HeadlessOptions &options, QString *pstrError);

QString HeadlessUsage();
