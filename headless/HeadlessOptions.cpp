/*
 * Decides from the raw command line whether the program runs without a window, then turns the
 * arguments into a HeadlessOptions, and holds the usage text. WantsHeadless works on plain argv
 * strings and needs no Qt object, while ParseHeadlessOptions takes the arguments as a QStringList
 * and does the strict checking. Both stop looking for options at "--", so they agree on what is an
 * option and what is a file name. The functions share no state; results travel only through return
 * values and the caller's objects.
 */
#include "headless/HeadlessOptions.h"

#include <cstring>

// Only looks for a request and judges nothing else: unknown options and missing files are left to
// ParseHeadlessOptions. With `--headless --bogus` it returns true, and the parser then refuses the
// line.
bool WantsHeadless(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // What follows "--" is a file name, even when it is spelled like an option: `velmora --
        // --help` does not ask for help.
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--headless") == 0 || std::strcmp(argv[i], "--help") == 0 ||
            std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// Goes over the arguments twice, first for help alone and then for everything else. pstrError is
// written only when the result is false, and must then point to a string. After a failure, options
// may hold switches read before the error, but strFile is still empty.
bool ParseHeadlessOptions(const QStringList &aArgs, HeadlessOptions &options, QString *pstrError)
{
    // Puts back the defaults, so that nothing from an earlier use of the same object survives.
    options = HeadlessOptions();
    // Whatever else the line holds, a user who asks for help gets it.
    for (const QString &strArg : aArgs) {
        if (strArg == QLatin1String("--"))
            break;
        if (strArg == QLatin1String("--help") || strArg == QLatin1String("-h")) {
            // Returns before any check, so `--bogus --help` succeeds with an empty strFile; a
            // caller has to test bHelp before using the file.
            options.bHelp = true;
            return true;
        }
    }
    bool bHeadless = false;
    bool bOptionsEnded = false;
    QStringList aFiles;
    for (const QString &strArg : aArgs) {
        // A lone "-" counts as a file name, not as an option.
        if (bOptionsEnded || !strArg.startsWith(u'-') || strArg == u'-') {
            aFiles << strArg;
        } else if (strArg == QLatin1String("--")) {
            bOptionsEnded = true;
        } else if (strArg == QLatin1String("--headless")) {
            bHeadless = true;
        } else if (strArg == QLatin1String("--exit-after-connect")) {
            options.bExitAfterConnect = true;
        } else if (strArg == QLatin1String("--reconnect")) {
            options.bReconnect = true;
        } else if (strArg == QLatin1String("--no-reconnect")) {
            // Each of the two switches overwrites the same field, so `--no-reconnect --reconnect`
            // ends with true.
            options.bReconnect = false;
        } else {
            *pstrError = QStringLiteral("unknown option %1").arg(strArg);
            return false;
        }
    }
    // Checked after the loop because --headless may stand anywhere on the line. An unknown option
    // is therefore reported first.
    if (!bHeadless) {
        *pstrError = QStringLiteral("only the headless mode is available (--headless)");
        return false;
    }
    // Files are collected rather than refused on sight, so that none and several get their own
    // messages.
    if (aFiles.size() != 1) {
        *pstrError = aFiles.isEmpty() ? QStringLiteral("no tunnel file given")
                                      : QStringLiteral("more than one tunnel file given");
        return false;
    }
    options.strFile = aFiles.front();
    return true;
}

QString HeadlessUsage()
{
    // The adjacent literals join into one string at compile time, so each line needs its own \n.
    // The text also covers modes this parser does not take: `--headless --connect a.tun` fails
    // with "unknown option --connect".
    return QStringLiteral(
        "Usage: velmora --headless [--exit-after-connect] [--no-reconnect] FILE.tun\n"
        "       velmora [--connect] [FILE.tun]    (the desktop window)\n"
        "       velmora --import-ssh-config [CONFIG] --output FILE.tun\n"
        "       velmora --export-ssh-config FILE.tun [--output OUT]\n"
        "       velmora status|connect|disconnect|watch [--json] ...\n"
        "                          (see and steer the running Velmora; status --help)\n"
        "       velmora --help\n"
        "\n"
        "Connects every server of the tunnel file FILE.tun and keeps its tunnels open\n"
        "without a desktop. Each line a server's ssh client writes is shown as\n"
        "\"[<server>] <text>\", each change of a server's state as \"<server>: <state>\"\n"
        "(disconnected, connected, failed, busy, or waiting to be connected again).\n"
        "A server whose connection drops, or that cannot be reached yet, is connected\n"
        "again: the first try within 1 s, then waits that double up to 60 s, for as\n"
        "long as it takes; a server whose login is refused is not. After a resume\n"
        "from sleep or a network change every server is tested at once. SIGINT or\n"
        "SIGTERM disconnects every server and ends the program.\n"
        "\n"
        "  --headless            run without a window\n"
        "  --exit-after-connect  connect every server once, write the state of each,\n"
        "                        disconnect them all and exit\n"
        "  --no-reconnect        leave a server that dropped or failed as it is\n"
        "  --reconnect           connect dropped servers again (the default)\n"
        "  --connect             (window) connect every server of FILE.tun at start\n"
        "  --help                show this text\n"
        "  --import-ssh-config   write a new tunnel file (--output) with the hosts of\n"
        "                        an OpenSSH configuration (default ~/.ssh/config), as\n"
        "                        `ssh -G` resolves them, and list what was imported\n"
        "                        and what was skipped\n"
        "  --export-ssh-config   write an OpenSSH configuration that opens the tunnels\n"
        "                        of FILE.tun with plain `ssh -N`, to OUT or standard\n"
        "                        output; refuses names ssh could misread\n"
        "  --output FILE         the file to write; an existing file is not replaced\n"
        "\n"
        "The ssh client and the password helper are the values SSH and MURMEL of\n"
        "$XDG_CONFIG_HOME/Karvo/Velmora.conf (~/.config/Karvo/Velmora.conf), by\n"
        "default velmora-ssh and murmel beside velmora.\n"
        "\n"
        "Exit codes: 0 done (with --exit-after-connect: every server was connected),\n"
        "1 wrong command line, 2 the tunnel file cannot be loaded (nothing was\n"
        "connected), 3 with --exit-after-connect: some server was not connected.\n"
        "The ssh configuration commands end with 0 when done, 1 for a wrong command\n"
        "line and 2 when nothing was written (the reason is on standard error).\n");
}
