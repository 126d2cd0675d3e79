/*
 * Carries a control command from its arguments to its exit code. RunControlCommand parses the
 * line, connects, sends one request and then either reads a single reply or hands the connection
 * to Watch, which prints events until a signal or a break. Results go to standard output, as text
 * or as the received JSON line, and errors go to standard error, so that a script can read the two
 * apart.
 */
#include "control/ControlCommand.h"

#include "control/ControlClient.h"
#include "control/ControlCommandLine.h"
#include "control/ControlExit.h"
#include "control/ControlReply.h"
#include "control/StatusTable.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>

namespace {

// The running Velmora answers a status from its event loop at once; a longer
// silence means it hangs.
constexpr int kAnswerTimeoutMs = 30000;

void Out(const QString &strText)
{
    const QByteArray bytes = strText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Standard output into a pipe is buffered in blocks; without the flush a reader of a watch
    // would see its lines late.
    std::fflush(stdout);
}

// Writes the line as it was received, without building the JSON anew, and puts back the newline
// that ReadLine took off.
void OutLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Error(const QString &strText)
{
    std::fprintf(stderr, "velmora: %s\n", StatusTable::Printable(strText).toUtf8().constData());
}

// SIGINT and SIGTERM as a descriptor that the wait for the next line watches.
CUniqueFd StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The signals must be blocked, or their default action would end the process before the
    // descriptor could report them. On failure the descriptor is invalid, which the caller checks.
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return CUniqueFd();
    return CUniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
}

// The reply as an object; false (said on standard error) when it broke off.
bool ReadReply(CControlClient &client, int nTimeoutMs, QByteArray *pLine, QJsonObject *pReply)
{
    // No stop descriptor is passed, so only the time limit, the peer or an error ends this wait
    // besides a line.
    switch (client.ReadLine(pLine, -1, nTimeoutMs)) {
    case CControlClient::ERead::Line:
        break;
    case CControlClient::ERead::Timeout:
        Error(QStringLiteral("the running Velmora does not answer"));
        return false;
    case CControlClient::ERead::Stopped:
    case CControlClient::ERead::Ended:
    case CControlClient::ERead::Failed:
        Error(QStringLiteral("the answer broke off (did Velmora end?)"));
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*pLine);
    if (!document.isObject()) {
        Error(QStringLiteral("the answer could not be read"));
        return false;
    }
    *pReply = document.object();
    return true;
}

// Builds the text line for one server of a change reply; a missing field reads as empty. With
// label "a@h:22", state "failed", reached false, reason "network" and detail "no route" it gives
// "a@h:22: failed (network: no route)".
QString ChangeLine(const QJsonObject &server)
{
    const auto Text = [&](const char *pszKey) {
        return server.value(QLatin1String(pszKey)).toString();
    };
    QString strLine = Text("label") + QStringLiteral(": ") + Text("state");
    QStringList aWhy;
    // The reason explains a miss, so it is left out for a server that got where it was asked to
    // go. The detail is shown only together with a reason.
    if (!server.value(QLatin1String("reached")).toBool() && !Text("reason").isEmpty())
        aWhy << (Text("detail").isEmpty() ? Text("reason")
                                          : Text("reason") + QStringLiteral(": ") + Text("detail"));
    if (!Text("note").isEmpty())
        aWhy << QStringLiteral("not started: ") + Text("note");
    if (!aWhy.isEmpty())
        strLine += QStringLiteral(" (") + aWhy.join(QStringLiteral("; ")) + u')';
    return StatusTable::Printable(strLine) + u'\n';
}

// Returns only by a stop signal (CONTROL_OK), an error reply (CONTROL_REFUSED), or a lost or
// unreadable stream (CONTROL_BROKEN). It waits without a time limit, as a quiet watch is normal.
int Watch(CControlClient &client, const CControlCommandLine &line, int fdStop)
{
    for (;;) {
        QByteArray bytes;
        switch (client.ReadLine(&bytes, fdStop, -1)) {
        case CControlClient::ERead::Line:
            break;
        case CControlClient::ERead::Stopped:
            return CONTROL_OK; // the user's Ctrl+C, or SIGTERM
        case CControlClient::ERead::Timeout:
        case CControlClient::ERead::Ended:
        case CControlClient::ERead::Failed:
            Error(QStringLiteral("the watch broke off (did Velmora end?)"));
            return CONTROL_BROKEN;
        }
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject()) {
            Error(QStringLiteral("the answer could not be read"));
            return CONTROL_BROKEN;
        }
        const QJsonObject event = document.object();
        if (ControlReply::IsError(event)) {
            Error(ControlReply::ErrorMessage(event));
            return CONTROL_REFUSED;
        }
        // With --json the opening "watching" event is printed like the others. In text mode an
        // event other than "state" prints the opening hint.
        if (line.bJson)
            OutLine(bytes);
        else if (event.value(QLatin1String("event")).toString() == QLatin1String("state"))
            Out(StatusTable::EventLine(event) + u'\n');
        else
            Out(QStringLiteral("Watching the state changes; Ctrl+C ends.\n"));
    }
}

} // namespace

bool WantsControlCommand(int argc, char **argv)
{
    return argc >= 2 && CControlCommandLine::IsControlCommand(QFile::decodeName(argv[1]));
}

int RunControlCommand(int argc, char **argv)
{
    QStringList aArgs;
    for (int i = 1; i < argc; ++i)
        aArgs << QFile::decodeName(argv[i]);
    CControlCommandLine line;
    QString strError;
    if (!CControlCommandLine::Parse(aArgs, &line, &strError)) {
        Error(strError);
        CControlRequest::ECommand command = CControlRequest::ECommand::Status;
        // value(0) yields an empty string when there are no arguments, where an index would be out
        // of range. Status is the preset for the usage line below.
        CControlRequest::CommandFromName(aArgs.value(0), &command);
        std::fprintf(stderr, "%s\n", qPrintable(CControlCommandLine::UsageLine(command)));
        return CONTROL_USAGE;
    }
    // Help is answered before the socket is touched, so it works with no Velmora running.
    if (line.bHelp) {
        Out(CControlCommandLine::Usage());
        return CONTROL_OK;
    }
    // Only a watch takes the signals over; the other commands do not touch them here, so that
    // Ctrl+C can still end a long wait for a login.
    const bool bWatch = line.request.command == CControlRequest::ECommand::Watch;
    // Before the connection, so that no signal slips in between.
    const CUniqueFd stop = bWatch ? StopSignals() : CUniqueFd();
    if (bWatch && !stop.IsValid()) {
        Error(QStringLiteral("cannot watch for SIGINT and SIGTERM"));
        return CONTROL_BROKEN;
    }
    CControlClient client;
    const QString strPath = CControlClient::SocketPath();
    switch (client.Connect(strPath)) {
    case CControlClient::EConnect::Connected:
        break;
    case CControlClient::EConnect::NoneRunning:
        Error(QStringLiteral("no Velmora of this user is running (nothing answers at %1)")
                  .arg(strPath));
        return CONTROL_NOT_RUNNING;
    case CControlClient::EConnect::OtherUser:
        Error(QStringLiteral("%1 is served by another user; nothing was sent").arg(strPath));
        return CONTROL_NOT_RUNNING;
    }
    if (!client.Send(line.request.Encode())) {
        Error(QStringLiteral("the request could not be sent (did Velmora end?)"));
        return CONTROL_BROKEN;
    }
    // Watch borrows the bare descriptor; stop stays the owner and outlives the loop.
    if (bWatch)
        return Watch(client, line, stop.Get());
    QByteArray bytes;
    QJsonObject reply;
    // A connect or disconnect answers once its servers have settled: a login
    // may wait for its password dialog as long as the user lets it.
    const int nTimeoutMs = line.request.IsChange() ? -1 : kAnswerTimeoutMs;
    if (!ReadReply(client, nTimeoutMs, &bytes, &reply))
        return CONTROL_BROKEN;
    // Checked before the choice of format, so a refusal goes to standard error even with --json
    // and standard output stays empty.
    if (ControlReply::IsError(reply)) {
        Error(ControlReply::ErrorMessage(reply));
        return CONTROL_REFUSED;
    }
    if (line.bJson) {
        OutLine(bytes);
    } else if (line.request.command == CControlRequest::ECommand::Status) {
        Out(StatusTable::Table(reply));
    } else {
        for (const QJsonValue &server : reply.value(QLatin1String("servers")).toArray())
            Out(ChangeLine(server.toObject()));
    }
    // The lines are already printed; this only sets the exit code. It goes by the reply's own
    // "reached", not by those of the servers, and a missing field counts as not reached.
    if (line.request.IsChange() && !reply.value(QLatin1String("reached")).toBool())
        return CONTROL_NOT_REACHED;
    return CONTROL_OK;
}
