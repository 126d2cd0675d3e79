#include "sshclient/AdapterRun.h"

#include "platform/Lifeline.h"
#include "platform/ProcListeners.h"
#include "sshclient/ConfigRewrite.h"
#include "sshclient/OpenSshLocator.h"
#include "sshclient/PortReportSender.h"
#include "sshclient/PrivateDir.h"
#include "sshclient/SshArgs.h"
#include "sshclient/SshChild.h"
#include "sshclient/SshClientFacts.h"
#include "sshclient/SshEnvironment.h"
#include "sshclient/SshQuery.h"
#include "sshclient/SshSupervisor.h"
#include "sshclient/UserConfigCopy.h"
#include "sshclient/UserConfigLayer.h"
#include "sshclient/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ssh's own exit code for its errors.
constexpr int kFailure = 255;
// A program that asked for reports answers each at once; this bounds a stuck one.
constexpr int kReportTimeoutMs = 3000;

constexpr const char *kAliveInterval = "ServerAliveInterval";
constexpr const char *kAliveCountMax = "ServerAliveCountMax";
constexpr const char *kConnectTimeout = "ConnectTimeout";

void Say(const std::string &strLine)
{
    const std::string strText = "velmora-ssh: " + strLine + "\n";
    (void)!::write(STDERR_FILENO, strText.data(), strText.size());
}

bool UserSets(const CSshArgs &args, const char *pszKeyword)
{
    return std::any_of(
        args.aOptions.begin(), args.aOptions.end(),
        [&](const std::string &strOption) { return OptionSets(strOption, pszKeyword); });
}

// A link that dies without a word (a frozen server, a dropped route) would leave
// ssh, and the program's keep-alive request behind it, waiting for ever: ssh ends
// after three unanswered probes, within about 30 s. A server that accepts the
// connection but never answers (a frozen sshd) would hold the connect, and the
// session's lock with it, for ever: ssh gives up the connection and its key
// exchange after 30 s.
std::vector<std::string> TimeoutOptions(const CSshArgs &args, const CRewrittenConfig &config)
{
    std::vector<std::string> aOptions;
    if (!UserSets(args, kAliveInterval) && !config.bSetsAliveInterval)
        aOptions.push_back(std::string("-o") + kAliveInterval + "=10");
    if (!UserSets(args, kAliveCountMax) && !config.bSetsAliveCountMax)
        aOptions.push_back(std::string("-o") + kAliveCountMax + "=2");
    if (!UserSets(args, kConnectTimeout) && !config.bSetsConnectTimeout)
        aOptions.push_back(std::string("-o") + kConnectTimeout + "=30");
    return aOptions;
}

// Blocks the signals that are forwarded to ssh before anything is made that an
// untimely end would leave behind; they are read from the returned descriptor.
int BlockForwardedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int nSignal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&set, nSignal);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The adapter keeps no copy of the streams it gave ssh: the program that
// started it sees their end when ssh's end comes.
void ReleaseStreams(bool bKeepOutput)
{
    const int fdNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fdNull < 0)
        return;
    ::dup2(fdNull, STDIN_FILENO);
    if (!bKeepOutput)
        ::dup2(fdNull, STDOUT_FILENO);
    ::close(fdNull);
}

void SendReports(const CRewrittenConfig &config, pid_t pidSsh, int fdSignals)
{
    if (config.aForwards.empty())
        return; // nothing to report, so no need to look through /proc
    // ssh goes on without a forward it could not bind (another program took
    // the port in the moment between choice and bind): such a port is reported
    // as 0; ssh's own line about it stays on the console. One look serves all.
    const CProcListeners listeners = CProcListeners::Read();
    bool bChannel = true;
    for (const CChosenForward &forward : config.aForwards) {
        const bool bBound =
            listeners.ListensInFamilies(forward.port.nPort, pidSsh, forward.port.nFamilies);
        const std::string strReport = std::to_string(bBound ? forward.port.nPort : 0) + ':' +
                                      forward.strHost + ':' + forward.strHostPort;
        // Once the channel is gone or stuck, the rest would fare no better.
        bChannel = bChannel &&
                   SendPortReport(config.strReportPath, strReport, kReportTimeoutMs, fdSignals);
        // The program cannot show a port it did not learn: the console names it.
        if (!bChannel && bBound)
            Say("port " + std::to_string(forward.port.nPort) +
                (forward.bDynamic
                     ? std::string(" of the dynamic forward")
                     : " of the forward to " + forward.strHost + ":" + forward.strHostPort) +
                " could not be reported; the forward listens there all the same");
    }
}

// Ends the way ssh ended: with its exit code, or by its signal.
int ExitLike(int nStatus)
{
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus)) {
        const int nSignal = WTERMSIG(nStatus);
        std::signal(nSignal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, nSignal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(nSignal);
        return 128 + nSignal;
    }
    return kFailure;
}

void Note(const std::string &strLine)
{
    (void)!::write(STDERR_FILENO, strLine.data(), strLine.size());
}

// The user's own configuration applies behind Velmora's lines, under the
// server's real host name (see UserConfigLayer.h).
void LayerUserConfiguration(CSshArgs &args, CRewrittenConfig &config, CPrivateDir &dir)
{
    if (args.nHostArg < 0)
        return;
    CUserConfigCopy copies(dir, CUserConfigCopy::AccountHome());
    const std::vector<std::string> aIncludes = copies.CopyAll(
        std::getenv("VELMORA_SSH_USER_CONFIG"), std::getenv("VELMORA_SSH_SYSTEM_CONFIG"));
    for (const std::string &strNote : copies.Notes())
        Note(strNote);
    CUserConfigLayer layer =
        LayerUserConfig(config.strText, args.aArgs[size_t(args.nHostArg)], aIncludes);
    if (!layer.strNote.empty())
        Note(layer.strNote);
    if (!layer.bApplies)
        return;
    config.strText = std::move(layer.strText);
    args.aArgs[size_t(args.nHostArg)] = layer.strHost;
}

// ssh -V and -G only read files; a Match exec of the user's may run a command.
constexpr int kQueryTimeoutMs = 5000;

// Whether this ssh names the account before a server's questions. One look per
// connection; the console says so when it does not, since then only its own
// password question can be answered from saved passwords.
bool IsOldClient(const std::string &strSsh, char *const envp[], int fdSignals)
{
    const std::optional<std::string> output =
        RunSshQuery({strSsh, "-V"}, envp, kQueryTimeoutMs, fdSignals);
    const COpenSshVersion version = ParseSshVersion(output.value_or(std::string()));
    if (NamesAccountInServerQuestions(version))
        return false;
    if (version.bKnown)
        Say("OpenSSH " + std::to_string(version.nMajor) + "." + std::to_string(version.nMinor) +
            " is older than 8.5: a server's questions cannot be told from its own, so only its "
            "password question for this connection is answered from saved passwords");
    else
        Say("the version of " + strSsh +
            " cannot be told; it is taken for one older than "
            "OpenSSH 8.5, and only its password question for this connection is answered "
            "from saved passwords");
    return true;
}

// The account this connection logs in as, under every name ssh may give its
// host in a question: the server's name, the name ssh resolves it to, and the
// host-key alias. Nothing when ssh cannot tell (it would then fail to connect
// with the same configuration anyway).
std::optional<CConnectionAccount> LearnAccount(const std::string &strSsh, const CSshArgs &args,
                                               const std::string &strCopy, char *const envp[],
                                               int fdSignals)
{
    if (args.nHostArg < 0)
        return std::nullopt;
    const std::optional<std::string> output =
        RunSshQuery(BuildSshArgv(strSsh, args, strCopy, {"-G"}), envp, kQueryTimeoutMs, fdSignals);
    const std::optional<CResolvedAccount> resolved =
        ParseSshGAccount(output.value_or(std::string()));
    if (!resolved)
        return std::nullopt;
    std::string_view host = args.aArgs[size_t(args.nHostArg)];
    if (host.starts_with("SSH_"))
        host.remove_prefix(4);
    CConnectionAccount account(resolved->strUser, {std::string(host), resolved->strHostName});
    account.AddHost(resolved->strHostKeyAlias);
    return account;
}

// What the askpass runs of this connection must know: where the tries are
// counted, whose questions are this connection's own, whether ssh is old, and
// which run to ask when a question is cancelled.
CAskpassSetup AskpassSetup(const std::string &strSsh, const std::string &strSelf,
                           const CSshArgs &args, const std::string &strCopy,
                           const std::string &strTries, CEnvBlock &env, int fdSignals)
{
    CAskpassSetup setup{strSelf, strTries, {}, ::getpid()};
    if (!UsesHelper(env, strSelf))
        return setup;
    setup.context.bOldClient = IsOldClient(strSsh, env.Envp(), fdSignals);
    if (std::optional<CConnectionAccount> account =
            LearnAccount(strSsh, args, strCopy, env.Envp(), fdSignals))
        setup.context.own = std::move(*account);
    else
        Say("the account of this connection cannot be learnt from ssh -G; every password "
            "question is taken for its own");
    return setup;
}

} // namespace

int RunAdapter(int argc, char **argv)
{
    // Taken first: nothing the adapter starts may hold it or see the variable.
    const int fdLifeline = CLifeline::TakeFromEnvironment();
    const int fdSignals = BlockForwardedSignals();
    if (fdSignals < 0) {
        Say(std::string("cannot watch signals: ") + std::strerror(errno));
        return kFailure;
    }
    std::signal(SIGPIPE, SIG_IGN);

    CSshArgs args = ParseSshArgs(std::vector<std::string>(argv + 1, argv + argc));
    const std::string strSelf = SelfExecutable();
    std::string strError;
    const std::optional<std::string> strSsh =
        FindOpenSsh(std::getenv("VELMORA_OPENSSH"), std::getenv("PATH"), strSelf, &strError);
    if (!strSsh) {
        Say(strError);
        return kFailure;
    }

    // A killed adapter could not remove its folder; the next one does.
    CPrivateDir::RemoveAbandoned(CPrivateDir::TempDir());
    CPrivateDir dir;
    if (!dir.Create(CPrivateDir::TempDir())) {
        Say("cannot make a private folder in " + CPrivateDir::TempDir() + ": " +
            std::strerror(errno));
        return kFailure;
    }
    CRewrittenConfig config;
    std::string strCopy;
    if (args.nConfigArg >= 0 && args.strConfigPath != "none") {
        std::string text;
        if (!ReadWholeFile(args.strConfigPath, text)) {
            Say("cannot read the configuration " + args.strConfigPath + ": " +
                std::strerror(errno));
            return kFailure;
        }
        config = RewriteConfig(text, ChooseFreePort);
        for (const std::string &strNote : config.aNotes)
            (void)!::write(STDERR_FILENO, strNote.data(), strNote.size());
        LayerUserConfiguration(args, config, dir);
        strCopy = dir.File("config");
        if (!dir.WriteFile("config", config.strText)) {
            Say("cannot write " + strCopy + ": " + std::strerror(errno));
            return kFailure;
        }
    }

    const std::vector<std::string> argvSsh =
        BuildSshArgv(*strSsh, args, strCopy, TimeoutOptions(args, config));
    CEnvBlock processEnv = CEnvBlock::FromProcess();
    const CAskpassSetup askpass =
        AskpassSetup(*strSsh, strSelf, args, strCopy, dir.File("tries"), processEnv, fdSignals);
    CEnvBlock env = BuildSshEnvironment(processEnv, askpass);
    const bool bReports = !config.strReportPath.empty() && !config.aForwards.empty();
    CSshChild child;
    if (const int nError = child.Spawn(argvSsh, env.Envp(), bReports)) {
        Say("cannot start " + *strSsh + ": " + std::strerror(nError));
        return kFailure;
    }
    ReleaseStreams(bReports);

    CSshSupervisor supervisor(
        child, fdSignals, [&] { SendReports(config, child.Pid(), fdSignals); }, fdLifeline);
    const int nStatus = supervisor.Run();
    dir.Remove();
    ::close(fdSignals);
    // ssh was killed for the cancel: that is the user's end of the login, not a crash.
    return supervisor.LoginCancelled() ? kFailure : ExitLike(nStatus);
}
