#include "sshclient/SshEnvironment.h"

#include "sshclient/OpenSshLocator.h"

CEnvBlock BuildSshEnvironment(CEnvBlock env, const std::string &strSelf,
                              const std::string &strTriesPath)
{
    env.Unset(kHelperVariable);
    env.Unset(kTriesVariable);
    const std::string strHelper = env.Get("SSH_ASKPASS").value_or(std::string());
    if (strHelper.empty() || strSelf.empty() || SameFile(strHelper, strSelf))
        return env;
    env.Set(kHelperVariable, strHelper);
    env.Set(kTriesVariable, strTriesPath);
    env.Set("SSH_ASKPASS", strSelf);
    env.Set("SSH_ASKPASS_REQUIRE", "force");
    return env;
}
