/*
 * Checks the environment block prepared for the ssh client: its screen variables, and the askpass
 * settings laid over inherited ones. BuildClientEnvironment takes a base block, the helper's path
 * and the prompt, and returns a block that the tests read back by name. A name that is absent
 * reads as std::nullopt.
 */
#include "engine/ClientEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct DisplayCase
{
    const char *name;
    std::vector<std::string> base;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
};

class ClientDisplayTest : public testing::TestWithParam<DisplayCase>
{
};

// DISPLAY falls back to :0.0 when neither variable names a screen, and an empty DISPLAY counts as
// none. With wayland-0 alone it stays absent.
TEST_P(ClientDisplayTest, KeepsTheUsersScreen)
{
    const CEnvBlock env = BuildClientEnvironment(CEnvBlock(GetParam().base), "/h", "p");
    EXPECT_EQ(env.Get("DISPLAY"), GetParam().display);
    EXPECT_EQ(env.Get("WAYLAND_DISPLAY"), GetParam().wayland);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientDisplayTest,
    testing::Values(
        DisplayCase{"NoScreen", {"HOME=/root"}, ":0.0", std::nullopt},
        DisplayCase{"EmptyDisplay", {"DISPLAY="}, ":0.0", std::nullopt},
        DisplayCase{"X11", {"DISPLAY=:1"}, ":1", std::nullopt},
        DisplayCase{"WaylandOnly", {"WAYLAND_DISPLAY=wayland-0"}, std::nullopt, "wayland-0"},
        DisplayCase{"Both", {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:2"}, ":2", "wayland-0"}),
    [](const testing::TestParamInfo<DisplayCase> &info) { return info.param.name; });

TEST(ClientEnvironmentTest, SetsTheHelperVariablesOverTheProgramsOwn)
{
    const CEnvBlock env = BuildClientEnvironment(
        CEnvBlock({"PATH=/usr/bin", "attempt=3", "SSH_ASKPASS=/usr/bin/other", "LANG=C.UTF-8"}),
        "/opt/velmora/murmel", "u@h's Password:");
    // Names the builder does not set come through from the base block unchanged.
    EXPECT_EQ(env.Get("PATH"), "/usr/bin");
    EXPECT_EQ(env.Get("LANG"), "C.UTF-8");
    EXPECT_EQ(env.Get("attempt"), "1");
    EXPECT_EQ(env.Get("SSH_FORCEASKPASS"), "1");
    EXPECT_EQ(env.Get("SSH_ASKPASS"), "/opt/velmora/murmel");
    EXPECT_EQ(env.Get("SSH_ASKPASS_REQUIRE"), "force");
    EXPECT_EQ(env.Get("SSH_PROMPTASKPASS"), "u@h's Password:");
    // One entry per name: the child must not see the old value beside the new.
    EXPECT_EQ(std::count_if(env.Entries().begin(), env.Entries().end(),
                            [](const std::string &s) { return s.rfind("attempt=", 0) == 0; }),
              1);
}

TEST(ClientEnvironmentTest, LeavesTheProgramsOwnEnvironmentAlone)
{
    ::unsetenv("SSH_PROMPTASKPASS");
    // The result is ignored: a setenv inside the builder would show in the getenv below.
    BuildClientEnvironment(CEnvBlock::FromProcess(), "/h", "u@h's Password:");
    EXPECT_EQ(std::getenv("SSH_PROMPTASKPASS"), nullptr);
}

} // namespace
