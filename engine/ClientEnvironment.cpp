/*
 * Adds the password helper's settings to an environment block and returns it, replacing values
 * already set under those names.
 */
#include "engine/ClientEnvironment.h"

namespace {

// An empty variable counts as missing, so an empty DISPLAY does not prevent the default.
bool HasValue(const CEnvBlock &env, const char *pszName)
{
    const std::optional<std::string> value = env.Get(pszName);
    return value && !value->empty();
}

} // namespace

CEnvBlock BuildClientEnvironment(CEnvBlock env, const QString &strHelperPath,
                                 const QString &strPrompt)
{
    env.Set("attempt", "1");
    env.Set("SSH_FORCEASKPASS", "1");
    env.Set("SSH_ASKPASS", strHelperPath.toLocal8Bit().toStdString());
    env.Set("SSH_ASKPASS_REQUIRE", "force");
    if (!HasValue(env, "DISPLAY") && !HasValue(env, "WAYLAND_DISPLAY"))
        env.Set("DISPLAY", ":0.0");
    env.Set("SSH_PROMPTASKPASS", strPrompt.toLocal8Bit().toStdString());
    return env;
}
