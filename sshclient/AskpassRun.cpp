#include "sshclient/AskpassRun.h"

#include "platform/AskpassVariables.h"
#include "platform/EnvBlock.h"
#include "platform/SpawnSetup.h"
#include "platform/UniqueFd.h"
#include "platform/WaitFor.h"
#include "sshclient/AskpassPrompt.h"
#include "sshclient/SshEnvironment.h"
#include "sshclient/TryCounter.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long a cancelled question waits for the adapter to end ssh; ssh must not
// read an answer (an empty one would be sent as a password) before it is gone.
constexpr int kCancelWaitMs = 10000;

std::string EnvValue(const char *pszName)
{
    const char *pszValue = std::getenv(pszName);
    return pszValue ? std::string(pszValue) : std::string();
}

// ssh shows whatever its askpass program writes to standard error.
void Say(const std::string &strLine)
{
    const std::string strText = "velmora-ssh: " + strLine + "\n";
    (void)!::write(STDERR_FILENO, strText.data(), strText.size());
}

pid_t SupervisorPid()
{
    const std::string strValue = EnvValue(kSupervisorVariable);
    pid_t pid = 0;
    const auto [pEnd, err] =
        std::from_chars(strValue.data(), strValue.data() + strValue.size(), pid);
    return err == std::errc() && pEnd == strValue.data() + strValue.size() && pid > 1 ? pid : 0;
}

// Runs the helper with this run's standard streams and returns its wait
// status, or nothing (with errno's reason said) when it could not start.
std::optional<int> RunHelper(const std::string &strHelper, const std::vector<std::string> &aArgs,
                             CEnvBlock &env)
{
    std::vector<char *> argv{const_cast<char *>(strHelper.c_str())};
    for (const std::string &strArg : aArgs)
        argv.push_back(const_cast<char *>(strArg.c_str()));
    argv.push_back(nullptr);
    CSpawnSetup setup;
    pid_t pid = 0;
    const int nError = ::posix_spawn(&pid, strHelper.c_str(), &setup.m_actions, &setup.m_attr,
                                     argv.data(), env.Envp());
    if (nError != 0) {
        Say("cannot run the password helper " + strHelper + ": " + std::strerror(nError));
        return std::nullopt;
    }
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    return nStatus;
}

// The user cancelled the question: the adapter that waits for ssh ends the
// login. ssh reads this run's answer only once this run has ended, so it waits
// until ssh is gone (or for kCancelWaitMs at most) and answers nothing.
int EndLogin()
{
    const pid_t pidSupervisor = SupervisorPid();
    const pid_t pidAsker = ::getppid();
    CUniqueFd fdAsker(static_cast<int>(::syscall(SYS_pidfd_open, pidAsker, 0)));
    if (pidSupervisor == 0 || ::kill(pidSupervisor, SIGUSR1) != 0) {
        Say("the login could not be cancelled; it goes on without an answer");
        return 1;
    }
    if (fdAsker.IsValid()) {
        SWaitFd asker{fdAsker.Get(), POLLIN};
        (void)WaitFor({&asker, 1}, -1, DeadlineIn(kCancelWaitMs));
    }
    return 1;
}

} // namespace

CEnvBlock HelperEnvironment(CEnvBlock env, const CHelperCall &call, int nAttempt, bool bTellCancel)
{
    for (const char *pszName :
         {kHelperVariable, kTriesVariable, kAccountUserVariable, kAccountHostsVariable,
          kOldClientVariable, kSupervisorVariable, kExactPromptVariable, kTellCancelVariable})
        env.Unset(pszName);
    env.Set("attempt", std::to_string(nAttempt));
    env.Set(kTellAskingVariable, "1");
    // The helper's store is for passwords and keys' secrets; what the user types
    // for any other question (a one-time code, a new password) must not land there.
    if (!call.bUseStore)
        env.Set(kNoStoreVariable, "1");
    if (call.bExactPrompt)
        env.Set(kExactPromptVariable, "1");
    if (bTellCancel)
        env.Set(kTellCancelVariable, "1");
    return env;
}

bool IsAskpassRun(int argc)
{
    const char *pszHelper = std::getenv(kHelperVariable);
    return pszHelper && *pszHelper && argc <= 2;
}

int RunAskpass(int argc, char **argv)
{
    const std::string strHelper = EnvValue(kHelperVariable);
    const CEnvBlock processEnv = CEnvBlock::FromProcess();
    const CHelperCall call =
        BuildHelperCall(argc > 1 ? argv[1] : "", EnvValue("SSH_ASKPASS_PROMPT"),
                        EnvValue("SSH_PROMPTASKPASS"), AskpassContextFromEnvironment(processEnv));
    const std::string strTries = EnvValue(kTriesVariable);
    const std::optional<int> attempt =
        strTries.empty() ? std::nullopt : CTryCounter(strTries).Attempt(call);
    if (!attempt && !call.strTrySeries.empty()) {
        // Without a count a wrong saved password would be offered on every try;
        // better to ask than to guess.
        Say("the tries of this connection cannot be counted; the password helper will ask");
    }

    const bool bTellCancel = SupervisorPid() != 0;
    CEnvBlock env = HelperEnvironment(processEnv, call, attempt.value_or(0), bTellCancel);
    const std::optional<int> status = RunHelper(strHelper, call.aArgs, env);
    if (!status)
        return 1;
    if (bTellCancel && WIFEXITED(*status) && WEXITSTATUS(*status) == kCancelledStatus)
        return EndLogin();
    if (WIFEXITED(*status))
        return WEXITSTATUS(*status);
    return 1;
}
