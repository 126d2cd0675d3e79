// `velmora connect` and `velmora disconnect` against the running headless
// Velmora: by exact label, unique prefix or --all; each waits until its servers
// have settled, writes one line per server and ends with 0 or 3; an unknown or
// ambiguous name ends with 5, names the candidates, and changes nothing.
#include "ControlRunSupport.h"
#include "control/ControlExit.h"

#include <ostream>
#include <vector>

namespace {

struct ChangeStep
{
    QStringList aArgs;
    int nExitCode;
    // Empty leaves standard output unchecked, as in the first step of ConnectAllWithOneFailing.
    QStringList aOut; // the lines of standard output; "{gamma}" stands for its label
    // A part that standard error must contain; empty fits any output.
    QString strErr = {};
};

struct ChangeCase
{
    const char *pszName;
    std::vector<ChangeStep> aSteps;
    // The states afterwards, in tree order: alpha, gamma, beta, delta.
    QStringList aStates;
    // Also compares StateLines() from before and after the steps. The final states would not be
    // enough: ann@beta:22 would end as connected even if the command had restarted it.
    bool bNothingChanged = false;
};

void PrintTo(const ChangeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// Has to stay above kChanges, which copies it: objects in one file are initialized in the order
// they are defined.
const QStringList kStartStates = {"connected", "connected", "connected", "failed"};

// {gamma} is chained behind alpha: disconnecting alpha stops both, though only alpha gets a line,
// and connecting alpha brings both back. With alpha down, connecting L ends with
// CONTROL_NOT_REACHED and tells the reason. Lines for several servers come in tree order.
const ChangeCase kChanges[] = {
    {"DisconnectByExactLabel",
     {{{"disconnect", "ann@alpha:22"}, CONTROL_OK, {"ann@alpha:22: disconnected"}}},
     {"disconnected", "disconnected", "connected", "failed"}},
    {"DisconnectByUniquePrefix",
     {{{"disconnect", "ann@b"}, CONTROL_OK, {"ann@beta:22: disconnected"}}},
     {"connected", "connected", "disconnected", "failed"}},
    {"DisconnectChainedOnly",
     {{{"disconnect", "L"}, CONTROL_OK, {"{gamma}: disconnected"}}},
     {"connected", "disconnected", "connected", "failed"}},
    {"DisconnectAll",
     {{{"disconnect", "--all"},
       CONTROL_OK,
       {"ann@alpha:22: disconnected", "{gamma}: disconnected", "ann@beta:22: disconnected",
        "dx@delta:22: disconnected"}}},
     {"disconnected", "disconnected", "disconnected", "disconnected"}},
    {"ConnectBringsTheChainedServerBack",
     {{{"disconnect", "ann@alpha:22"}, CONTROL_OK, {"ann@alpha:22: disconnected"}},
      {{"connect", "ann@alpha:22"}, CONTROL_OK, {"ann@alpha:22: connected"}}},
     kStartStates},
    {"ConnectAFailingServer",
     {{{"connect", "dx"}, CONTROL_NOT_REACHED, {"dx@delta:22: failed (connect failed)"}}},
     kStartStates},
    {"ConnectAConnectedServer",
     {{{"connect", "ann@beta:22"}, CONTROL_OK, {"ann@beta:22: connected"}}},
     kStartStates,
     true},
    {"ConnectAllWithOneFailing",
     {{{"disconnect", "--all"}, CONTROL_OK, {}},
      {{"connect", "--all"},
       CONTROL_NOT_REACHED,
       {"ann@alpha:22: connected", "{gamma}: connected", "ann@beta:22: connected",
        "dx@delta:22: failed (connect failed)"}}},
     kStartStates},
    {"ChainedServerWhoseParentIsDown",
     {{{"disconnect", "ann@alpha:22"}, CONTROL_OK, {"ann@alpha:22: disconnected"}},
      {{"connect", "L"},
       CONTROL_NOT_REACHED,
       {"{gamma}: disconnected (stopped by the user; not started: its parent is not "
        "connected)"}}},
     {"disconnected", "disconnected", "connected", "failed"}},
    {"JsonResult",
     {{{"disconnect", "--json", "ann@beta:22"},
       CONTROL_OK,
       {R"({"command":"disconnect","reached":true,"servers":[{"label":"ann@beta:22",)"
        R"("reached":true,"reason":"stopped by the user","state":"disconnected"}],"version":1})"}}},
     {"connected", "connected", "disconnected", "failed"}},
    {"UnknownName",
     {{{"disconnect", "zed"},
       CONTROL_REFUSED,
       {},
       "velmora: no server is called \"zed\"; the servers are: ann@alpha:22, {gamma}, "
       "ann@beta:22, dx@delta:22\n"}},
     kStartStates,
     true},
    {"AmbiguousPrefix",
     {{{"disconnect", "ann@"},
       CONTROL_REFUSED,
       {},
       "velmora: \"ann@\" could mean several servers: ann@alpha:22, ann@beta:22\n"}},
     kStartStates,
     true},
    {"OneUnknownAmongKnownNames",
     {{{"disconnect", "ann@beta:22", "L", "zed"}, CONTROL_REFUSED, {}, "\"zed\""}},
     kStartStates,
     true},
};

class ControlChangeRunTest : public ControlRunTest, public testing::WithParamInterface<ChangeCase>
{
protected:
    // The label comes from the running fixture, after kChanges was built, so it is filled in here.
    // The text is a copy, and the row stays as it is.
    QString WithGamma(QString strText) const
    {
        return strText.replace(QStringLiteral("{gamma}"), Gamma());
    }
};

// Runs the row's commands one after the other, each on the state the last one left, and compares
// the tree after the final one.
TEST_P(ControlChangeRunTest, WaitsForTheServersAndTellsTheirStates)
{
    const ChangeCase &row = GetParam();
    const QStringList aLinesBefore = StateLines();
    for (const ChangeStep &step : row.aSteps) {
        const CCommandRun run = Velmora(step.aArgs);
        SCOPED_TRACE(step.aArgs.join(u' ').toStdString());
        // Exit code and output mean nothing for a command that has not ended, so the test stops
        // here.
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(run.nExitCode, step.nExitCode) << run.strErr.toStdString();
        QStringList aExpected;
        for (const QString &strLine : step.aOut)
            aExpected << WithGamma(strLine);
        if (!aExpected.isEmpty()) {
            // Compares the whole output, so an extra, missing or misplaced line fails; the last
            // line ends with a break too.
            EXPECT_EQ(run.strOut.toStdString(), (aExpected.join(u'\n') + u'\n').toStdString());
        }
        EXPECT_TRUE(run.strErr.contains(WithGamma(step.strErr))) << run.strErr.toStdString();
    }
    // The command waited: what it told is what the tree holds now.
    const QMap<QString, QString> states = States(Status());
    // Read once, without polling, which would hide a command that returned too early. A label
    // missing from the map gives an empty string and fails the comparison.
    EXPECT_EQ(QStringList({states[kAlpha], states[Gamma()], states[kBeta], states[kDelta]}),
              row.aStates);
    if (row.bNothingChanged) {
        EXPECT_EQ(StateLines(), aLinesBefore);
    }
}

// GoogleTest uses the returned text in the test name, so pszName must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Changes, ControlChangeRunTest, testing::ValuesIn(kChanges),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
