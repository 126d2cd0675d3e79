/*
 * Turns the arguments of a control command into a request and two output flags, and holds the
 * usage texts. Parse takes the command from the first argument, sorts the rest into options and
 * names, checks that they fit the command, and last puts the request through its own encoding and
 * decoding to apply the limits. Nothing is read or written here, so the caller prints the reason
 * and the usage.
 */
#include "control/ControlCommandLine.h"

#include "control/ControlExit.h"

// The command found is dropped; only whether the word is known counts.
bool CControlCommandLine::IsControlCommand(const QString &strFirst)
{
    CControlRequest::ECommand command;
    return CControlRequest::CommandFromName(strFirst, &command);
}

bool CControlCommandLine::Parse(const QStringList &aArgs, CControlCommandLine *pLine,
                                QString *pstrError)
{
    // Filled locally and copied out only on success, so that after an error the caller's line is
    // as it was.
    CControlCommandLine line;
    if (aArgs.isEmpty() ||
        !CControlRequest::CommandFromName(aArgs.front(), &line.request.command)) {
        *pstrError = QStringLiteral("no command (status, connect, disconnect or watch)");
        return false;
    }
    const QString strCommand = aArgs.front();
    bool bOptionsEnded = false;
    for (const QString &strArg : aArgs.mid(1)) {
        // A lone "-" is a name, and so is anything after "--": "connect --json -- -a" sets bJson
        // and gives the one name "-a".
        if (bOptionsEnded || !strArg.startsWith(u'-') || strArg == u'-') {
            line.request.aNames << strArg;
        } else if (strArg == QLatin1String("--")) {
            bOptionsEnded = true;
        } else if (strArg == QLatin1String("--help") || strArg == QLatin1String("-h")) {
            line.bHelp = true;
        } else if (strArg == QLatin1String("--json")) {
            line.bJson = true;
        } else if (strArg == QLatin1String("--all") && line.request.IsChange()) {
            // Reached only for connect and disconnect; "status --all" falls through to the unknown
            // option.
            line.request.bAll = true;
        } else {
            *pstrError = QStringLiteral("%1: unknown option %2").arg(strCommand, strArg);
            return false;
        }
    }
    // Help skips the checks on names, so "connect --help" is accepted without any. An unknown
    // option has already failed in the loop, even beside --help.
    if (line.bHelp) {
        *pLine = line;
        return true;
    }
    if (!line.request.IsChange() && !line.request.aNames.isEmpty()) {
        *pstrError = QStringLiteral("%1 takes no names").arg(strCommand);
        return false;
    }
    // The two sides are equal in just the two wrong cases: --all with names (true and true), and
    // neither of them (false and false). One without the other passes.
    if (line.request.IsChange() && line.request.bAll == !line.request.aNames.isEmpty()) {
        *pstrError =
            line.request.bAll
                ? QStringLiteral("%1: names or --all, not both").arg(strCommand)
                : QStringLiteral("%1 needs the names of servers, or --all").arg(strCommand);
        return false;
    }
    // The limits the running Velmora holds to, told here with the same words.
    QString strError;
    // Decoded only for the verdict; the caller gets the request as parsed.
    CControlRequest checked;
    if (!CControlRequest::Decode(line.request.Encode(), &checked, &strError)) {
        *pstrError = QStringLiteral("%1: %2").arg(strCommand, strError);
        return false;
    }
    *pLine = line;
    return true;
}

QString CControlCommandLine::UsageLine(CControlRequest::ECommand command)
{
    // There is no default label, so that a compiler can warn when a new command has no usage line
    // here.
    switch (command) {
    case CControlRequest::ECommand::Status:
        return QStringLiteral("Usage: velmora status [--json]");
    case CControlRequest::ECommand::Connect:
        return QStringLiteral("Usage: velmora connect [--json] NAME... | --all");
    case CControlRequest::ECommand::Disconnect:
        return QStringLiteral("Usage: velmora disconnect [--json] NAME... | --all");
    case CControlRequest::ECommand::Watch:
        return QStringLiteral("Usage: velmora watch [--json]");
    }
    return {};
}

QString CControlCommandLine::Usage()
{
    // Each arg call fills the lowest marker still left, so the calls below must stay in the order
    // %1 to %6; swapping two would swap the meanings of the exit codes in the help.
    return QStringLiteral(
               "Usage: velmora status [--json]\n"
               "       velmora connect [--json] NAME... | --all\n"
               "       velmora disconnect [--json] NAME... | --all\n"
               "       velmora watch [--json]\n"
               "\n"
               "See and steer the Velmora of this user that runs (the window or\n"
               "velmora --headless). NAME is a server's label as the tree shows it\n"
               "(user@host:port, L2222:user@host:port for a chained server) or a prefix\n"
               "of exactly one label; --all stands for every server.\n"
               "\n"
               "  status      every server and chained server with its state, since when\n"
               "              and why, and its forwards with their live figures\n"
               "  connect     connect the servers, wait until each is connected or has\n"
               "              failed, and write one line per server\n"
               "  disconnect  the same for a disconnect\n"
               "  watch       one line per state change until Ctrl+C (SIGINT or SIGTERM)\n"
               "  --json      JSON instead of text (docs/control.md tells its fields)\n"
               "\n"
               "Exit codes: %1 done, %2 wrong command line, %3 some server did not reach\n"
               "the asked state, %4 no Velmora of this user runs, %5 the running Velmora\n"
               "refused the request (an unknown or ambiguous name; nothing was changed),\n"
               "%6 the answer broke off or could not be read.\n")
        .arg(CONTROL_OK)
        .arg(CONTROL_USAGE)
        .arg(CONTROL_NOT_REACHED)
        .arg(CONTROL_NOT_RUNNING)
        .arg(CONTROL_REFUSED)
        .arg(CONTROL_BROKEN);
}
