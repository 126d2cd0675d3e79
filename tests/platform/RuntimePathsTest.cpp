#include "platform/RuntimePaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

struct RuntimeDirCase
{
    const char *name;
    const char *env; // null: unset
    bool usesEnv;
};

class RuntimeDirTest : public testing::TestWithParam<RuntimeDirCase>
{
};

TEST_P(RuntimeDirTest, UsesTheSessionFolderOnlyWhenItIsAPlainAbsolutePath)
{
    if (GetParam().env)
        setenv("XDG_RUNTIME_DIR", GetParam().env, 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    const QString expected = GetParam().usesEnv ? QString::fromUtf8(GetParam().env) + "/velmora"
                                                : QStringLiteral("/tmp/velmora-%1").arg(getuid());
    EXPECT_EQ(RuntimePaths::RuntimeDir(), expected);
    EXPECT_EQ(RuntimePaths::ReportSocketPath("Velmora_1_2"), expected + "/Velmora_1_2");
    unsetenv("XDG_RUNTIME_DIR");
}

const RuntimeDirCase kCases[] = {
    {"Set", "/run/user/1000", true},
    {"Unset", nullptr, false},
    {"Empty", "", false},
    {"Relative", "run/user", false},
    {"WithNewline", "/run/user/1\nProxyCommand x", false},
    {"WithBlank", "/run/my user", false},
};

INSTANTIATE_TEST_SUITE_P(Env, RuntimeDirTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
