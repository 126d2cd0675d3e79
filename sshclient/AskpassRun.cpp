#include "sshclient/AskpassRun.h"

#include "platform/EnvBlock.h"
#include "sshclient/AskpassPrompt.h"
#include "sshclient/SshEnvironment.h"
#include "sshclient/TryCounter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    int nAttempt = strTries.empty() ? 0 : CTryCounter(strTries).Next(call.strPrompt);
    if (nAttempt == 0) {
        // Without a count a wrong saved password would be offered on every try;
        // better to ask than to guess.
        Say("the tries of this connection cannot be counted; the password helper will ask");
    }

    CEnvBlock env = CEnvBlock::FromProcess();
    env.Unset(kHelperVariable);
    env.Unset(kTriesVariable);
    env.Set("attempt", std::to_string(nAttempt));

    std::vector<char *> aArgs{const_cast<char *>(strHelper.c_str())};
    for (const std::string &strArg : call.aArgs)
        aArgs.push_back(const_cast<char *>(strArg.c_str()));
    aArgs.push_back(nullptr);
    ::execve(strHelper.c_str(), aArgs.data(), env.Envp());
    Say("cannot run the password helper " + strHelper + ": " + std::strerror(errno));
    return 1;
}
