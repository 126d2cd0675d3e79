#pragma once

#include "platform/EnvBlock.h"
#include "sshclient/AskpassPrompt.h"

// The adapter run by ssh as its askpass program (kHelperVariable is set): counts
// the try, words the question for the password helper and runs the helper, whose
// answer goes straight to ssh. A question the user cancels ends the login: the
// run asks the adapter that waits for ssh to end it, and gives ssh no answer at
// all, so that no empty password is sent. Returns the exit code.
int RunAskpass(int argc, char **argv);

// Whether this run is one of ssh's askpass runs: ssh gives one argument, the prompt.
bool IsAskpassRun(int argc);

// The password helper's environment for call: env without the adapter's own
// variables, with "attempt" set to nAttempt; for a question that must not
// touch the helper's store MURMEL_NO_STORE=1, for one that only its exact
// words may answer MURMEL_EXACT_PROMPT=1; and, when bTellCancel,
// MURMEL_TELL_CANCEL=1.
CEnvBlock HelperEnvironment(CEnvBlock env, const CHelperCall &call, int nAttempt,
                            bool bTellCancel = false);
