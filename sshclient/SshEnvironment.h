#pragma once

#include "platform/AskpassVariables.h"
#include "platform/EnvBlock.h"
#include "sshclient/AskpassPrompt.h"

#include <string>
#include <sys/types.h>

// What ssh's askpass runs of the adapter must know of this connection.
struct CAskpassSetup
{
    std::string strSelf;      // the adapter's own program
    std::string strTriesPath; // where the tries of this connection are counted
    CAskpassContext context;  // the connection's account and whether ssh is old
    pid_t pidSupervisor = 0;  // the run that waits for ssh (a cancel ends the login)
};

// ssh's environment: env, with the adapter (setup.strSelf) put in as the
// askpass program in front of the helper that env names in SSH_ASKPASS, and
// SSH_ASKPASS_REQUIRE=force. Without a helper (or when the helper is the adapter
// itself) SSH_ASKPASS is left as it is.
CEnvBlock BuildSshEnvironment(CEnvBlock env, const CAskpassSetup &setup);

// Whether env makes ssh run the adapter in front of a helper (the account and
// the client's version are then worth learning).
bool UsesHelper(const CEnvBlock &env, const std::string &strSelf);

// The context an askpass run reads back from its environment.
CAskpassContext AskpassContextFromEnvironment(const CEnvBlock &env);
