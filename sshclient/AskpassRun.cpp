#include "sshclient/AskpassRun.h"

#include "platform/EnvBlock.h"
#include "sshclient/AskpassPrompt.h"
#include "sshclient/SshEnvironment.h"
#include "sshclient/TryCounter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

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

} // namespace

CEnvBlock HelperEnvironment(CEnvBlock env, const CHelperCall &call, int nAttempt)
{
    env.Unset(kHelperVariable);
    env.Unset(kTriesVariable);
    env.Set("attempt", std::to_string(nAttempt));
    env.Set(kTellAskingVariable, "1");
    // The helper's store is for passwords and keys' secrets; what the user types
    // for any other question (a one-time code, a new password) must not land there.
    if (!call.bUseStore)
        env.Set(kNoStoreVariable, "1");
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
    const CHelperCall call = BuildHelperCall(
        argc > 1 ? argv[1] : "", EnvValue("SSH_ASKPASS_PROMPT"), EnvValue("SSH_PROMPTASKPASS"));
    const std::string strTries = EnvValue(kTriesVariable);
    const std::optional<int> attempt =
        strTries.empty() ? std::nullopt : CTryCounter(strTries).Attempt(call);
    if (!attempt && !call.strTrySeries.empty()) {
        // Without a count a wrong saved password would be offered on every try;
        // better to ask than to guess.
        Say("the tries of this connection cannot be counted; the password helper will ask");
    }

    CEnvBlock env = HelperEnvironment(CEnvBlock::FromProcess(), call, attempt.value_or(0));

    std::vector<char *> aArgs{const_cast<char *>(strHelper.c_str())};
    for (const std::string &strArg : call.aArgs)
        aArgs.push_back(const_cast<char *>(strArg.c_str()));
    aArgs.push_back(nullptr);
    ::execve(strHelper.c_str(), aArgs.data(), env.Envp());
    Say("cannot run the password helper " + strHelper + ": " + std::strerror(errno));
    return 1;
}
