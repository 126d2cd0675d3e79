/*
 * Checks two parsing functions without starting the program: ParseCommandLine, which turns the
 * arguments into a mode and a prompt, and ReadDecimal, which reads a signed 32-bit number from
 * text. Each has its own table of inputs and expected results, run by one parameterized test.
 */
#include "murmel/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ArgsCase
{
    const char *name;
    std::vector<const char *> args; // after the program name
    MurmelMode nMode;
    const char *prompt;
};

class CommandLineTest : public testing::TestWithParam<ArgsCase>
{
};

TEST_P(CommandLineTest, ModeAndPrompt)
{
    const ArgsCase &c = GetParam();
    // The program name takes index 0, so the row's arguments start at 1. Unlike the argv of main,
    // this array has no null pointer at its end, so the parser must go by the count.
    std::vector<const char *> argv{"murmel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const MurmelCommandLine command = ParseCommandLine(int(argv.size()), argv.data());
    EXPECT_EQ(command.nMode, c.nMode);
    EXPECT_EQ(command.strPrompt, c.prompt);
}

// A first argument that starts with '-' or '/' is left out of the prompt even when it is unknown.
// The others are joined with one blank between them, then blanks at the end are cut, but not tabs.
// "Enter", "passphrase:", "" and two blanks join to a text with four blanks at its end, and all
// four go.
INSTANTIATE_TEST_SUITE_P(
    Murmel, CommandLineTest,
    testing::Values(
        ArgsCase{"NoArguments", {}, MurmelMode::Password, ""},
        ArgsCase{"EchoSwitchAlone", {"-ECHO_ON"}, MurmelMode::Echo, ""},
        ArgsCase{"SlashEdit", {"/EDIT", "d1"}, MurmelMode::Edit, "d1"},
        ArgsCase{"SwitchCaseMatters", {"-echo_on", "Password:"}, MurmelMode::Password, "Password:"},
        ArgsCase{"UnknownSwitchDropped", {"-x", "a", "b"}, MurmelMode::Password, "a b"},
        ArgsCase{"BareDashIsASwitch", {"-", "a"}, MurmelMode::Password, "a"},
        ArgsCase{"OnlyTheFirstArgumentIsASwitch",
                 {"Password:", "-ECHO_ON"},
                 MurmelMode::Password,
                 "Password: -ECHO_ON"},
        ArgsCase{"TrailingEmptyAndBlankArguments",
                 {"Enter", "passphrase:", "", "  "},
                 MurmelMode::Password,
                 "Enter passphrase:"},
        ArgsCase{"QuotedPromptKeepsInnerSpacing",
                 {"joe@alpha's  Password:  "},
                 MurmelMode::Password,
                 "joe@alpha's  Password:"},
        ArgsCase{"LeadingBlanksStay", {"  a"}, MurmelMode::Password, "  a"},
        ArgsCase{"TrailingTabStays", {"a\t"}, MurmelMode::Password, "a\t"},
        ArgsCase{"EmptyFirstArgumentIsNoSwitch", {"", "a"}, MurmelMode::Password, " a"}),
    [](const testing::TestParamInfo<ArgsCase> &info) { return info.param.name; });

struct NumberCase
{
    const char *name;
    // May be null, which reads as 0 like an empty text.
    const char *text;
    int32_t nValue;
};

class ReadDecimalTest : public testing::TestWithParam<NumberCase>
{
};

TEST_P(ReadDecimalTest, ReadsLikeAtoiWithLimits)
{
    EXPECT_EQ(ReadDecimal(GetParam().text), GetParam().nValue);
}

// Values out of range stop at the nearest limit: 2147483648 is one above INT32_MAX and gives
// INT32_MAX. The rows far beyond the limits do not fit in 64 bits either, so a wider sum alone
// would not be enough to get them right.
INSTANTIATE_TEST_SUITE_P(
    Murmel, ReadDecimalTest,
    testing::Values(NumberCase{"Null", nullptr, 0}, NumberCase{"Empty", "", 0},
                    NumberCase{"One", "1", 1}, NumberCase{"LeadingWhiteSpace", " \t\n1", 1},
                    NumberCase{"PlusSign", "+1", 1}, NumberCase{"Negative", "-12", -12},
                    NumberCase{"StopsAtOtherCharacter", "1x", 1}, NumberCase{"Letter", "x", 0},
                    NumberCase{"SignOnly", "-", 0}, NumberCase{"InnerBlank", "1 2", 1},
                    NumberCase{"Max", "2147483647", INT32_MAX},
                    NumberCase{"AboveMax", "2147483648", INT32_MAX},
                    NumberCase{"FarAboveMax", "99999999999999999999999", INT32_MAX},
                    NumberCase{"Min", "-2147483648", INT32_MIN},
                    NumberCase{"BelowMin", "-99999999999999999999", INT32_MIN},
                    NumberCase{"LeadingZeros", "0007", 7}),
    [](const testing::TestParamInfo<NumberCase> &info) { return info.param.name; });

} // namespace
