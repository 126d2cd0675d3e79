/*
 * Builds the environment ssh is started with and, in a later askpass run, turns such an
 * environment back into a context. The two directions share their variable names: what
 * BuildSshEnvironment sets about the account and the client, AskpassContextFromEnvironment reads.
 * The adapter puts itself into SSH_ASKPASS and keeps the displaced helper in a variable of its
 * own.
 */
#include "sshclient/SshEnvironment.h"

#include "sshclient/OpenSshLocator.h"

namespace {

// The adapter's own variables, as a caller's environment may carry them from
// an earlier run: none of them may reach ssh unless this run sets it.
constexpr const char *kOwnVariables[] = {kHelperVariable,      kTriesVariable,
                                         kAccountUserVariable, kAccountHostsVariable,
                                         kOldClientVariable,   kSupervisorVariable};

std::string HelperOf(const CEnvBlock &env)
{
    return env.Get("SSH_ASKPASS").value_or(std::string());
}

} // namespace

bool UsesHelper(const CEnvBlock &env, const std::string &strSelf)
{
    const std::string strHelper = HelperOf(env);
    return !strHelper.empty() && !strSelf.empty() && !SameFile(strHelper, strSelf);
}

CEnvBlock BuildSshEnvironment(CEnvBlock env, const CAskpassSetup &setup)
{
    // Cleared before the helper is looked at, so that the early return below also hands back an
    // environment without leftovers.
    for (const char *pszName : kOwnVariables)
        env.Unset(pszName);
    if (!UsesHelper(env, setup.strSelf))
        return env;
    // This must come before SSH_ASKPASS is overwritten below: after that, HelperOf would yield the
    // adapter and the real helper would be lost.
    env.Set(kHelperVariable, HelperOf(env));
    env.Set(kTriesVariable, setup.strTriesPath);
    if (!setup.context.own.User().empty()) {
        env.Set(kAccountUserVariable, setup.context.own.User());
        env.Set(kAccountHostsVariable, setup.context.own.HostsValue());
    }
    if (setup.context.bOldClient)
        env.Set(kOldClientVariable, "1");
    if (setup.pidSupervisor > 0)
        env.Set(kSupervisorVariable, std::to_string(setup.pidSupervisor));
    env.Set("SSH_ASKPASS", setup.strSelf);
    env.Set("SSH_ASKPASS_REQUIRE", "force");
    return env;
}

CAskpassContext AskpassContextFromEnvironment(const CEnvBlock &env)
{
    CAskpassContext context;
    const std::string strUser = env.Get(kAccountUserVariable).value_or(std::string());
    // Without a user the hosts are not looked at; the writer likewise sets both or neither.
    if (!strUser.empty())
        context.own = CConnectionAccount(
            strUser, CConnectionAccount::ParseHostsValue(
                         env.Get(kAccountHostsVariable).value_or(std::string())));
    context.bOldClient = env.Get(kOldClientVariable).value_or(std::string()) == "1";
    return context;
}
