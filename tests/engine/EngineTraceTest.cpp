// The engine's traces: silent by default, and with the categories turned on, a
// session's life shows under velmora.engine and its client under velmora.adapter.
#include "CaptureOut.h"
#include "SessionTestSupport.h"
#include "support/TraceCapture.h"

#include "engine/SshSession.h"

#include <gtest/gtest.h>

namespace {

struct TraceCase
{
    const char *name;
    const char *rules;   // QT_LOGGING_RULES as the user would set them; "" for none
    QStringList present; // every one is part of some trace line
    bool bSilent;        // no trace line at all
};

// Test names and failure messages show the row by its name.
void PrintTo(const TraceCase &row, std::ostream *pOut)
{
    *pOut << row.name;
}

class EngineTraceTest : public testing::TestWithParam<TraceCase>
{
protected:
    CScriptDir scripts;
    CCaptureOut console;
};

TEST_P(EngineTraceTest, SessionTracesFollowTheRules)
{
    const TraceCase &c = GetParam();
    const QString strScript = scripts.Write(
        "script", "expect-init\npacket u8:2 u32:3 str:limits@openssh.com str:1\n"
                  "expect-request\npacket u8:104 id u32:1 str:/home/u1 str:x u32:0\n");
    QStringList aLines;
    {
        CTraceCapture capture(QString::fromLatin1(c.rules));
        CSshSession session(CScriptDir::ClientPath(), QStringLiteral("/usr/bin/murmel"));
        ASSERT_TRUE(session.Launch(strScript, "SSH_h1", "u1@h1's Password:", &console));
        ASSERT_TRUE(session.SftpInit());
        EXPECT_EQ(session.SftpRealPath(QStringLiteral(".")), QStringLiteral("/home/u1"));
        session.Stop();
        aLines = capture.Lines();
    }
    const QString strText = aLines.join('\n');
    if (c.bSilent) {
        EXPECT_TRUE(aLines.isEmpty()) << strText.toStdString();
    }
    for (const QString &strPart : c.present) {
        EXPECT_TRUE(strText.contains(strPart)) << strPart.toStdString() << " in\n"
                                               << strText.toStdString();
    }
    // Traces never reach the console.
    EXPECT_FALSE(console.Text().contains(QStringLiteral("Version=")));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EngineTraceTest,
    testing::Values(
        TraceCase{"Default", "", {}, true},
        TraceCase{"EngineOnly",
                  "velmora.engine.debug=true",
                  {"velmora.engine: \"Version=3\"", "velmora.engine: \"name=limits@openssh.com 1\"",
                   "velmora.engine: \"SSH_FXP_REALPATH . -> /home/u1\"",
                   "velmora.engine: \"Sftp closed\""},
                  false},
        TraceCase{"All",
                  "velmora.*.debug=true",
                  {"velmora.engine: \"Version=3\"", "velmora.adapter: started",
                   "-oProtocol=2 -s SSH_h1 sftp"},
                  false},
        TraceCase{"WarningsOnly", "velmora.*.debug=false\nvelmora.*.warning=true", {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
