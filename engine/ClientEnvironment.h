#pragma once

#include "platform/EnvBlock.h"

#include <QString>

// The environment of one ssh client: env (normally this program's own) with the
// password helper's variables and the client's prompt. A DISPLAY or
// WAYLAND_DISPLAY that env already has is kept, since the helper must open its
// dialog on the user's own screen; DISPLAY=":0.0" only when there is neither.
CEnvBlock BuildClientEnvironment(CEnvBlock env, const QString &strHelperPath,
                                 const QString &strPrompt);
