#pragma once

#include "platform/EnvBlock.h"
#include "sshclient/AskpassPrompt.h"

// The adapter run by ssh as its askpass program (kHelperVariable is set): counts
// the try, words the question for the password helper and runs the helper in
// its place, so that the helper's answer goes straight to ssh. Returns only on
// failure, with the exit code.
int RunAskpass(int argc, char **argv);

// Whether this run is one of ssh's askpass runs: ssh gives one argument, the prompt.
bool IsAskpassRun(int argc);

// The password helper's environment for call: env without the adapter's own
// variables, with "attempt" set to nAttempt and, for a question that must not
// touch the helper's store, MURMEL_NO_STORE=1.
CEnvBlock HelperEnvironment(CEnvBlock env, const CHelperCall &call, int nAttempt);
