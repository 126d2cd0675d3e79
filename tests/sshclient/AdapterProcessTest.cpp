// The velmora-ssh program itself, with a stand-in for OpenSSH's ssh: what it
// passes to ssh and how it ends.
#include "AdapterProcessFixture.h"

#include <csignal>

namespace {

// Records the arguments and the configuration it was given, then ends with 7.
const QByteArray kRecordingSsh =
    "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
    "for a in \"$@\"; do case \"$a\" in -F*) cp \"${a#-F}\" \"$(dirname \"$0\")/seen-config\";; "
    "esac; done\nexit 7\n";

TEST_F(AdapterProcessTest, RunsSshOnAPrivateCopyAndEndsWithItsStatus)
{
    UseSsh(kRecordingSsh);
    const QString strConfig = Write("cfg", kConfig);
    // The user's file, with a forward of its own and a file it includes.
    Write("user-extra", "Host h1\nIdentityFile /keys/extra\n");
    // The pattern user-e* matches user-extra but not the file user, which would otherwise include
    // itself. missing-file matches nothing, and the run must still reach ssh.
    env.insert("VELMORA_SSH_USER_CONFIG",
               Write("user", "Host *\nLocalForward 9 x:9\nInclude " +
                                 dir.filePath("user-e*").toUtf8() + " missing-file\n"));
    Start({"-F" + strConfig, "-oProtocol=2", "-s", "SSH_h1", "sftp"});
    ASSERT_TRUE(adapter.waitForFinished(10000));
    EXPECT_EQ(adapter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(adapter.exitCode(), 7);

    const QList<QByteArray> aArgs = Read("args").split('\n');
    // Three added options, -F and the caller's four arguments make eight; the newline after the
    // last one gives a ninth, empty element.
    ASSERT_GE(aArgs.size(), 8);
    EXPECT_EQ(aArgs[0], "-oServerAliveInterval=10");
    EXPECT_EQ(aArgs[1], "-oServerAliveCountMax=2");
    EXPECT_EQ(aArgs[2], "-oConnectTimeout=30");
    EXPECT_TRUE(aArgs[3].startsWith("-F" + dir.filePath("tmp/velmora-ssh-").toUtf8()));
    // ssh connects under the real host name, so that the user's Host lines match.
    EXPECT_EQ(aArgs.mid(4, 4), (QList<QByteArray>{"-oProtocol=2", "-s", "h1", "sftp"}));

    const QByteArray seen = Read("seen-config");
    EXPECT_FALSE(seen.contains('\r'));
    EXPECT_FALSE(seen.contains("TxLocalForwardPortOnPipeName"));
    EXPECT_TRUE(seen.contains("User u1\nLocalForward "));
    EXPECT_FALSE(seen.contains("LocalForward 0 ")) << seen.constData();
    EXPECT_TRUE(seen.contains("Host h1\nHostName h1\n")) << seen.constData();
    EXPECT_FALSE(seen.contains("SSH_h1")) << seen.constData();
    EXPECT_TRUE(seen.contains("ClearAllForwardings no\n")) << seen.constData();
    // Match all ends the Host block before it; an Include inside such a block would count only for
    // the hosts that block names.
    EXPECT_TRUE(seen.contains("Match all\nInclude \"")) << seen.constData();
    EXPECT_EQ(LeftInTemp(), QStringList()) << "the private copy is removed at the end";
}

// ssh keeps the first value it gets for an option, so a default placed ahead of the caller's would
// win and has to be left out. Keywords count in any letter case, in the file as well as after -o.
TEST_F(AdapterProcessTest, KeepAliveSettingsOfTheCallerWin)
{
    UseSsh(kRecordingSsh);
    const QString strConfig = Write("cfg", "ServerAliveCountMax 5\nconnecttimeout=4\n");
    Start({"-o", "serveraliveinterval=3", "-F", strConfig, "h"});
    ASSERT_TRUE(adapter.waitForFinished(10000));
    const QList<QByteArray> aArgs = Read("args").split('\n');
    // The search minds letter case, so the caller's own serveraliveinterval=3 does not match and
    // only an added default would.
    EXPECT_FALSE(Read("args").contains("ServerAlive")) << Read("args").constData();
    EXPECT_FALSE(Read("args").contains("ConnectTimeout")) << Read("args").constData();
    EXPECT_EQ(aArgs.value(0), "-o");
}

TEST_F(AdapterProcessTest, NeverRunsItselfAsSsh)
{
    // Taking this path for ssh would make the adapter start itself; it has to end with an error
    // instead.
    env.insert("VELMORA_OPENSSH", kAdapter);
    Start({"-F/dev/null", "h"});
    ASSERT_TRUE(adapter.waitForFinished(10000));
    EXPECT_EQ(adapter.exitCode(), 255);
    EXPECT_TRUE(adapter.readAllStandardError().contains("itself"));
}

struct CSignalCase
{
    const char *pszName;
    int nSignal;
    bool bSshCatchesIt; // else ssh ends by the signal, and so does the adapter
};

// The row's name stands for it in test names and messages.
void PrintTo(const CSignalCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class AdapterSignalTest : public AdapterProcessTest, public testing::WithParamInterface<CSignalCase>
{
};

TEST_P(AdapterSignalTest, ForwardsTheSignalToSshAndEndsLikeIt)
{
    const QByteArray strSignal = QByteArray::number(GetParam().nSignal);
    // The trap is set before ready is written, so the signal cannot come too early. A shell runs a
    // trap only after its foreground command ends, hence the short sleeps. In the other branch
    // exec lets sleep itself get the signal, and its 30 s outlast the 10 s wait, so a lost signal
    // fails the test.
    UseSsh(GetParam().bSshCatchesIt
               ? "trap 'echo got >> \"$(dirname \"$0\")/log\"; exit 40' " + strSignal +
                     "\necho ready >> \"$(dirname \"$0\")/log\"\nwhile :; do sleep 0.05; done\n"
               : "echo ready >> \"$(dirname \"$0\")/log\"\nexec sleep 30\n");
    Start({"-F" + Write("cfg", kConfig), "h"});
    ASSERT_TRUE(WaitForFile("log", "ready"));
    ::kill(static_cast<pid_t>(adapter.processId()), GetParam().nSignal);
    ASSERT_TRUE(adapter.waitForFinished(10000));
    if (GetParam().bSshCatchesIt) {
        EXPECT_EQ(adapter.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(adapter.exitCode(), 40);
        EXPECT_TRUE(Read("log").contains("got"));
    } else {
        // QProcess reports CrashExit for a process ended by a signal; exiting with a code such as
        // 143 (128 + 15) would be a NormalExit.
        EXPECT_EQ(adapter.exitStatus(), QProcess::CrashExit);
    }
    // A process ended by a signal's default action runs no destructors, so the private copy must
    // be removed before the adapter lets that happen.
    EXPECT_EQ(LeftInTemp(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Rows, AdapterSignalTest,
                         testing::Values(CSignalCase{"TermCaught", SIGTERM, true},
                                         CSignalCase{"IntCaught", SIGINT, true},
                                         CSignalCase{"HupCaught", SIGHUP, true},
                                         CSignalCase{"TermEndsSsh", SIGTERM, false}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
