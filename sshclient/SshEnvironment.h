#pragma once

#include "platform/EnvBlock.h"

#include <string>

// The variables by which the adapter, run by ssh as its askpass program, knows
// the real password helper and where the tries of this connection are counted.
inline constexpr char kHelperVariable[] = "VELMORA_SSH_HELPER";
inline constexpr char kTriesVariable[] = "VELMORA_SSH_TRIES";
// Set to "1" for the password helper when a question must neither be answered
// from its store nor saved there (Murmel honours it).
inline constexpr char kNoStoreVariable[] = "MURMEL_NO_STORE";
// Asks the password helper to say on standard error when it shows its dialog:
// the line reaches Velmora's console, which tells the user that a login waits.
inline constexpr char kTellAskingVariable[] = "MURMEL_TELL_ASKING";

// ssh's environment: env, with the adapter (strSelf) put in as the askpass
// program in front of the helper that env names in SSH_ASKPASS, and
// SSH_ASKPASS_REQUIRE=force. Without a helper (or when the helper is the adapter
// itself) SSH_ASKPASS is left as it is.
CEnvBlock BuildSshEnvironment(CEnvBlock env, const std::string &strSelf,
                              const std::string &strTriesPath);
