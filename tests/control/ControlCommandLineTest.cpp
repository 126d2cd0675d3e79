// The control commands' command line: which words start them, what each
// asks the running Velmora, and the wrong lines refused before anything is sent.
#include "control/ControlCommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using ECommand = CControlRequest::ECommand;

// One row gives the words to parse, starting with the command, and what Parse must make of them.
// The defaults let an accepted row stop at its last field that matters. A refused row has to fill
// the fields in between with {} and false just to reach strError, and those fillers are not
// compared.
struct CommandLineCase
{
    const char *pszName;
    QStringList aArgs;
    bool bRead;
    ECommand command = ECommand::Status;
    QStringList aNames = {};
    bool bAll = false;
    bool bJson = false;
    bool bHelp = false;
    // A part of the message, looked up with contains(), so a row breaks when the reason changes
    // but not when the text around it does.
    QString strError = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandLineCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CommandLineCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// After "--" nothing is an option any more: "disconnect -- -odd@host:22 --all" gives two names and
// leaves bAll false. Help lifts the need for names, so "connect --help" is read while "connect"
// alone is refused. The name of 1025 letters is one over the limit of 1024.
const CommandLineCase kCommandLines[] = {
    {"Status", {"status"}, true, ECommand::Status},
    {"StatusJson", {"status", "--json"}, true, ECommand::Status, {}, false, true},
    {"WatchJson", {"watch", "--json"}, true, ECommand::Watch, {}, false, true},
    {"ConnectNames",
     {"connect", "ann", "L2222:bob"},
     true,
     ECommand::Connect,
     {"ann", "L2222:bob"}},
    {"ConnectAll", {"connect", "--all"}, true, ECommand::Connect, {}, true},
    {"DisconnectJsonAll",
     {"disconnect", "--all", "--json"},
     true,
     ECommand::Disconnect,
     {},
     true,
     true},
    {"DashedNameAfterDoubleDash",
     {"disconnect", "--", "-odd@host:22", "--all"},
     true,
     ECommand::Disconnect,
     {"-odd@host:22", "--all"}},
    {"Help", {"connect", "--help"}, true, ECommand::Connect, {}, false, false, true},
    {"HelpWithoutNames", {"status", "-h"}, true, ECommand::Status, {}, false, false, true},

    {"StatusWithName",
     {"status", "ann"},
     false,
     {},
     {},
     false,
     false,
     false,
     "status takes no names"},
    {"WatchWithAll",
     {"watch", "--all"},
     false,
     {},
     {},
     false,
     false,
     false,
     "watch: unknown option --all"},
    {"ConnectNothing",
     {"connect"},
     false,
     {},
     {},
     false,
     false,
     false,
     "connect needs the names of servers, or --all"},
    {"ConnectNamesAndAll",
     {"connect", "ann", "--all"},
     false,
     {},
     {},
     false,
     false,
     false,
     "names or --all, not both"},
    {"UnknownOption",
     {"status", "--verbose"},
     false,
     {},
     {},
     false,
     false,
     false,
     "status: unknown option --verbose"},
    {"NameTooLong",
     {"connect", QString(1025, u'x')},
     false,
     {},
     {},
     false,
     false,
     false,
     "longer than 1024 characters"},
    {"NoCommand", {}, false, {}, {}, false, false, false, "no command"},
};

class ControlCommandLineTest : public testing::TestWithParam<CommandLineCase>
{
};

TEST_P(ControlCommandLineTest, ReadsTheRequest)
{
    const CommandLineCase &row = GetParam();
    CControlCommandLine line;
    QString strError;
    // A wrong outcome ends the case here, since the checks below hold only for the outcome the row
    // expects. The streamed error tells why a good line was refused.
    ASSERT_EQ(CControlCommandLine::Parse(row.aArgs, &line, &strError), row.bRead)
        << strError.toStdString();
    if (!row.bRead) {
        EXPECT_TRUE(strError.contains(row.strError)) << strError.toStdString();
        return;
    }
    // Fields a row leaves at their defaults are compared too: "status --json" must set bJson and
    // still leave bAll and bHelp false.
    EXPECT_EQ(line.request.command, row.command);
    EXPECT_EQ(line.request.aNames, row.aNames);
    EXPECT_EQ(line.request.bAll, row.bAll);
    EXPECT_EQ(line.bJson, row.bJson);
    EXPECT_EQ(line.bHelp, row.bHelp);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ControlCommandLineTest, testing::ValuesIn(kCommandLines),
                         [](const testing::TestParamInfo<CommandLineCase> &info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and made of letters, digits and underscores.
                             return std::string(info.param.pszName);
                         });

// The whole word has to match, case included: "status.tun" begins with a command and "Status"
// differs in one letter, yet neither counts, nor does an empty word.
TEST(ControlCommandWords, OnlyTheFourWordsAreCommands)
{
    for (const char *pszWord : {"status", "connect", "disconnect", "watch"})
        EXPECT_TRUE(CControlCommandLine::IsControlCommand(QString::fromLatin1(pszWord))) << pszWord;
    // A tunnel file's name, an option, or a command in another case opens the window as before.
    for (const char *pszWord : {"status.tun", "--status", "Status", "", "./status"})
        EXPECT_FALSE(CControlCommandLine::IsControlCommand(QString::fromLatin1(pszWord)))
            << pszWord;
}

} // namespace
