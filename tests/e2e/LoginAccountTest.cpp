// A login goes only to the host it names: through a jump host of the user's
// own configuration each account answers from its own saved password, and a
// chained server logs in only to its own host, through its parent's client.
#include "E2EFixture.h"
#include "ProcessTree.h"
#include "SshKeys.h"

#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace {

bool WriteUserConfig(const std::string &strPath, const std::string &strText)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(strText.data(), qint64(strText.size())) == qint64(strText.size());
}

// The prompts Murmel keeps its answers under.
QStringList SavedPrompts(MurmelHome &home)
{
    const MurmelResult listed = RunMurmelProgram({QStringLiteral("-EDIT")}, home.Environment());
    QStringList aPrompts;
    for (const QByteArray &line : listed.out.split('\n')) {
        if (!line.isEmpty())
            aPrompts << QString::fromUtf8(line);
    }
    return aPrompts;
}

} // namespace

// The bank server (the fixture's sshd, passwords for vtest) is reached through
// a jump host that only the user's own ssh configuration names (a second sshd,
// passwords for vjump). ssh asks both passwords through the same askpass
// program in one connection.
class JumpHostLoginTest : public CE2EFixture
{
protected:
    void SetUp() override
    {
        CE2EFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UsePasswordLogins();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string strWhy;
        ASSERT_TRUE(m_jumpUser.Acquire(&strWhy)) << strWhy;
        m_pJump = StartMoreSshd({{CTestUser::kJumpName}, true});
        ASSERT_TRUE(m_pJump);
        const std::string strConfig = FixtureDir() + "/user_config";
        ASSERT_TRUE(WriteUserConfig(strConfig, "Host 127.0.0.1\n  ProxyJump velmora-test-jump\n"
                                               "Host velmora-test-jump\n  HostName localhost\n"
                                               "  Port " +
                                                   std::to_string(m_pJump->Port()) +
                                                   "\n  User vjump\n"
                                                   "  PubkeyAuthentication no\n"));
        // Behind a jump host the server's address is not known to be loopback:
        // its host key is checked, under its name and port.
        TrustHostKey(sshd->Port(), sshd->HostKey());
        setenv("VELMORA_SSH_USER_CONFIG", strConfig.c_str(), 1);
        setenv("VELMORA_SSH_SYSTEM_CONFIG", "none", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    void TearDown() override
    {
        CE2EFixture::TearDown();
        m_jumpUser.Release();
        for (const char *pszName : {"VELMORA_SSH_USER_CONFIG", "VELMORA_SSH_SYSTEM_CONFIG",
                                    "QT_QPA_PLATFORM", "MURMEL_TEST_KEYS"})
            unsetenv(pszName);
    }

    // How often a login waited for the user in the password dialog.
    static qsizetype Dialogs(const QString &strConsole)
    {
        return strConsole.count("murmel: waiting for the user's answer");
    }

    CTestUser m_jumpUser{CTestUser::kJumpName};
    CLoopbackSshd *m_pJump = nullptr;
};

TEST_F(JumpHostLoginTest, EachAccountIsAnsweredFromItsOwnSavedPassword)
{
    const QString strBankPrompt = QStringLiteral("vtest@127.0.0.1's Password:");
    SavePassword(strBankPrompt, QString::fromStdString(TestUser().Password()));
    // The jump host asks first: its own dialog, where its password is typed and saved.
    setenv("MURMEL_TEST_KEYS", (m_jumpUser.Password() + "\t \n").c_str(), 1);
    _TUNDATA *pServer = AddServer(CTestUser::kName, sshd->Port());
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    EXPECT_NE(m_pJump->Log().find("Accepted password for vjump"), std::string::npos);
    EXPECT_NE(sshd->Log().find("Accepted password for vtest"), std::string::npos);
    EXPECT_EQ(Dialogs(ConsoleOf(pServer).Text()), 1) << qPrintable(ConsoleOf(pServer).Text());
    // Saved under its own account, and the bank's entry is the bank's still.
    const QStringList aSaved = SavedPrompts(home);
    EXPECT_TRUE(aSaved.contains(strBankPrompt)) << qPrintable(aSaved.join('|'));
    EXPECT_TRUE(aSaved.contains(QStringLiteral("vjump@localhost's password:")))
        << qPrintable(aSaved.join('|'));

    // Next time both come from the store: a dialog now would be cancelled.
    Disconnect(pServer);
    setenv("MURMEL_TEST_KEYS", "\x1b", 1);
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    EXPECT_EQ(Dialogs(ConsoleOf(pServer).Text()), 1) << qPrintable(ConsoleOf(pServer).Text());
    // The bank's password never went to the jump host.
    EXPECT_EQ(m_pJump->Log().find("Failed password"), std::string::npos) << m_pJump->Log();
    EXPECT_EQ(sshd->Log().find("Failed password"), std::string::npos) << sshd->Log();
}

// Without a saved password of its own the jump host's question shows the
// dialog in ssh's words; the bank's saved password is never offered to it.
TEST_F(JumpHostLoginTest, TheServersSavedPasswordNeverReachesTheJumpHost)
{
    SavePassword(QStringLiteral("vtest@127.0.0.1's Password:"),
                 QString::fromStdString(TestUser().Password()));
    setenv("MURMEL_TEST_KEYS", "\x1b", 1); // the jump host's dialog is cancelled
    _TUNDATA *pServer = AddServer(CTestUser::kName, sshd->Port());
    Connect(pServer);
    EXPECT_EQ(pServer->GetState(), ST_FAILED);
    const QString strConsole = ConsoleOf(pServer).Text();
    EXPECT_EQ(strConsole.count("Login cancelled"), 1) << qPrintable(strConsole);
    EXPECT_EQ(m_pJump->Log().find("Failed password"), std::string::npos) << m_pJump->Log();
    EXPECT_EQ(m_pJump->Log().find("Accepted"), std::string::npos) << m_pJump->Log();
    EXPECT_EQ(sshd->Log().find("Accepted"), std::string::npos) << sshd->Log();
}

// A chained server to a second sshd, reached through a forward of the
// fixture's sshd: its client checks the host key under the chained host's own
// name and port, never skipping it because the forward ends on localhost.
enum class EKnownKey
{
    Same,    // known_hosts holds the server's key
    Changed, // known_hosts holds another key for that name and port
    Unknown, // nothing: ssh asks, the user answers yes
};

struct CHostKeyCase
{
    const char *pszName;
    EKnownKey known;
    bool bConnects;
};

void PrintTo(const CHostKeyCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChainedHostKeyTest : public CE2EFixture, public testing::WithParamInterface<CHostKeyCase>
{
protected:
    void TearDown() override
    {
        CE2EFixture::TearDown();
        for (const char *pszName : {"QT_QPA_PLATFORM", "MURMEL_TEST_KEYS"})
            unsetenv(pszName);
    }
};

TEST_P(ChainedHostKeyTest, ConnectsOnlyToTheKeyOfItsOwnHost)
{
    const CHostKeyCase &row = GetParam();
    CLoopbackSshd *pInner = StartMoreSshd();
    ASSERT_TRUE(pInner);
    if (row.known == EKnownKey::Same) {
        TrustHostKey(pInner->Port(), pInner->HostKey());
    } else if (row.known == EKnownKey::Changed) {
        const std::string strOther = FixtureDir() + "/other_host_key";
        ASSERT_TRUE(SshKeys::Generate(strOther));
        QFile pub(QString::fromStdString(strOther + ".pub"));
        ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
        const QList<QByteArray> aWords = pub.readAll().split(' ');
        ASSERT_GE(aWords.size(), 2);
        TrustHostKey(pInner->Port(), (aWords[0] + ' ' + aWords[1]).toStdString());
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("MURMEL_TEST_KEYS", "yes\n", 1);
    }
    _TUNDATA *pServer = AddServer(kUser, sshd->Port());
    _TUNDATA *pChained = AddSession(model.Add(
        {TUN_CHAINED, kUser, QStringLiteral("127.0.0.1"), pInner->Port(), 0, FWD_LOCAL, 1},
        pServer));
    Connect(pServer);
    ASSERT_EQ(pServer->GetState(), ST_CONNECTED) << qPrintable(ConsoleOf(pServer).Text());
    const QString strConsole = ConsoleOf(pChained).Text();
    EXPECT_EQ(pChained->GetState(), row.bConnects ? ST_CONNECTED : ST_FAILED)
        << qPrintable(strConsole);
    const bool bLoggedIn = pInner->Log().find("Accepted publickey") != std::string::npos;
    EXPECT_EQ(bLoggedIn, row.bConnects) << pInner->Log();
    if (row.known == EKnownKey::Changed) {
        EXPECT_TRUE(strConsole.contains("Host key verification failed")) << qPrintable(strConsole);
    }
    if (row.known == EKnownKey::Unknown) {
        // The user's yes is kept, under the chained host's own name and port
        // (ssh may keep the name hashed: ssh-keygen finds it either way).
        EXPECT_EQ(ProcessTree::Run({"/usr/bin/ssh-keygen", "-F",
                                    "[127.0.0.1]:" + std::to_string(pInner->Port()), "-f",
                                    KnownHostsPath()}),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, ChainedHostKeyTest,
                         testing::Values(CHostKeyCase{"KnownKey", EKnownKey::Same, true},
                                         CHostKeyCase{"ChangedKey", EKnownKey::Changed, false},
                                         CHostKeyCase{"UnknownKeyAccepted", EKnownKey::Unknown,
                                                      true}),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A second sshd squats on the chained server's tunnel port. Whether the parent
// is connected (its forward could not bind that port) or its login was
// refused, the chained server never logs in there: it starts no client, and
// no password reaches the squatter.
struct CSquatCase
{
    const char *pszName;
    bool bParentRefused;
    const char *pszLine; // how the chained server's one console line begins
};

void PrintTo(const CSquatCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class ChainedSquatterTest : public CE2EFixture, public testing::WithParamInterface<CSquatCase>
{
};

TEST_P(ChainedSquatterTest, NeverLogsInToWhateverHoldsItsPort)
{
    const CSquatCase &row = GetParam();
    AcquireTestUser();
    if (IsSkipped() || HasFatalFailure())
        return;
    CLoopbackSshd *pInner = StartMoreSshd({{CTestUser::kName}, true});
    CLoopbackSshd *pSquatter = StartMoreSshd({{CTestUser::kName}, true});
    ASSERT_TRUE(pInner && pSquatter);
    // The chained server's password is saved: whoever asks first would get it.
    SavePassword(QStringLiteral("vtest@127.0.0.1's Password:"),
                 QString::fromStdString(TestUser().Password()));
    TrustHostKey(pInner->Port(), pInner->HostKey());

    // A parent the server lets in with the test's key, or one it refuses.
    _TUNDATA *pServer =
        AddServer(row.bParentRefused ? QString(CTestUser::kName) : kUser, sshd->Port());
    _TUNDATA *pChained =
        AddSession(model.Add({TUN_CHAINED, CTestUser::kName, QStringLiteral("127.0.0.1"),
                              pInner->Port(), pSquatter->Port(), FWD_LOCAL, 1},
                             pServer));
    // What the servers logged before (the check that they accept connections).
    const size_t nSquatterLog = pSquatter->Log().size();
    const size_t nInnerLog = pInner->Log().size();
    Connect(pServer);
    EXPECT_EQ(pServer->GetState(), row.bParentRefused ? ST_FAILED : ST_CONNECTED)
        << qPrintable(ConsoleOf(pServer).Text());
    const QString strConsole = ConsoleOf(pChained).Text();
    EXPECT_EQ(pChained->GetState(), ST_FAILED) << qPrintable(strConsole);
    EXPECT_TRUE(strConsole.startsWith(row.pszLine)) << qPrintable(strConsole);
    EXPECT_EQ(strConsole.count("\r\n"), 1) << qPrintable(strConsole);
    if (!row.bParentRefused) {
        const QString strHolder = QStringLiteral("is held by sshd (pid %1)").arg(pSquatter->Pid());
        EXPECT_TRUE(strConsole.contains(strHolder)) << qPrintable(strConsole);
    }
    EXPECT_EQ(pSquatter->Log().find("Connection from", nSquatterLog), std::string::npos)
        << pSquatter->Log();
    EXPECT_EQ(pInner->Log().find("Connection from", nInnerLog), std::string::npos) << pInner->Log();
}

INSTANTIATE_TEST_SUITE_P(
    E2E, ChainedSquatterTest,
    testing::Values(CSquatCase{"ParentConnected", false, "Not connected: port "},
                    CSquatCase{"ParentRefused", true, "Not connected: its parent server "}),
    [](const auto &info) { return std::string(info.param.pszName); });
