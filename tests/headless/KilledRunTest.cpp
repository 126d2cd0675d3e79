// `velmora --headless` killed outright (SIGKILL, as a crash ends it) in each
// phase of a connect through velmora-ssh and OpenSSH's ssh: every process it
// started, and everything those started (ssh, the askpass helper, the password
// dialog), is gone within 2 s. Skipped where sshd cannot run.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "LoopbackSshd.h"
#include "ProcessTree.h"
#include "SshKeys.h"
#include "TunBytes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <thread>

namespace {

using namespace TunBytes;

// The limit the program's clients have to follow it.
constexpr int kGoneWithinMs = 2000;

enum class EPhase
{
    BeforeLoginAnswer, // ssh waits for the server, which is frozen
    PasswordWaits,     // the password helper holds the login
    Connected,
};

struct CKilledCase
{
    const char *pszName;
    EPhase phase;
};

void PrintTo(const CKilledCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CKilledCase kKilledCases[] = {
    {"BeforeLoginAnswer", EPhase::BeforeLoginAnswer},
    {"PasswordWaits", EPhase::PasswordWaits},
    {"Connected", EPhase::Connected},
};

bool WaitUntil(const std::function<bool()> &pfnDone, int nTimeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pfnDone()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool HasDescendantNamed(pid_t pid, const std::string &strComm)
{
    for (pid_t child : ProcessTree::Descendants(pid)) {
        if (ProcessTree::Comm(child) == strComm)
            return true;
    }
    return false;
}

class KilledRunTest : public testing::TestWithParam<CKilledCase>
{
protected:
    void SetUp() override
    {
        if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty())
            GTEST_SKIP() << "OpenSSH's sshd cannot run here: " << strWhy;
        CHeadlessProcess::BecomeReaper();
        // A key with a passphrase: ssh asks the password helper for it.
        const std::string strKey = home.FilePath("client_key").toStdString();
        ASSERT_TRUE(SshKeys::Generate(strKey, "killed passphrase"));
        const QString strWrapper = home.FilePath("ssh");
        ASSERT_TRUE(SshKeys::WriteWrapper(strWrapper.toStdString(),
                                          {"-i", strKey, "-oIdentitiesOnly=yes"}));
        home.SetVariable("VELMORA_OPENSSH", strWrapper);

        // The helper notes that it was asked, then holds the login (a dialog
        // nobody answers); in the other phases it answers at once.
        const QString strHelper = home.FilePath("helper");
        const QByteArray asked = SshKeys::ShellQuote(strAsked.toStdString()).c_str();
        const QByteArray text = GetParam().phase == EPhase::PasswordWaits
                                    ? "#!/bin/sh\n: > " + asked + "\nexec sleep 600\n"
                                    : QByteArray("#!/bin/sh\necho 'killed passphrase'\n");
        QFile file(strHelper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        home.UseClient(VELMORA_BIN_DIR "/velmora-ssh", strHelper);

        ASSERT_TRUE(QDir().mkpath(home.FilePath("sshd")));
        sshd = std::make_unique<CLoopbackSshd>(home.FilePath("sshd").toStdString());
        std::string strWhy;
        ASSERT_TRUE(sshd->Start({}, &strWhy)) << strWhy;
        ASSERT_TRUE(sshd->Authorize(CLoopbackSshd::RunningUser(), strKey + ".pub"));
    }

    void TearDown() override
    {
        if (bFrozen)
            ::kill(sshd->Pid(), SIGCONT);
        if (sshd && HasFailure())
            std::cerr << "--- sshd log\n" << sshd->Log() << "\n";
        if (sshd)
            sshd->Stop();
    }

    CHeadlessHome home;
    const QString strAsked = home.FilePath("asked");
    std::unique_ptr<CLoopbackSshd> sshd;
    bool bFrozen = false;
};

TEST_P(KilledRunTest, EveryClientAndHelperEndsWithTheProgram)
{
    const EPhase phase = GetParam().phase;
    const QString strUser = QString::fromStdString(CLoopbackSshd::RunningUser());
    TunRecord server = Server(strUser, "127.0.0.1");
    server.nPort = sshd->Port();
    const QString strFile = home.WriteFile("killed.tun", File(Internet({server})));
    const QString strServer = QStringLiteral("%1@127.0.0.1:%2").arg(strUser).arg(sshd->Port());
    if (phase == EPhase::BeforeLoginAnswer) {
        // The connection is taken (by the kernel), but no word of the server comes.
        ASSERT_EQ(::kill(sshd->Pid(), SIGSTOP), 0);
        bFrozen = true;
    }

    CHeadlessProcess velmora;
    velmora.Start(home, {"--headless", strFile});
    const pid_t pidVelmora = velmora.Pid();
    ASSERT_GT(pidVelmora, 0);
    switch (phase) {
    case EPhase::BeforeLoginAnswer:
        ASSERT_TRUE(WaitUntil([&] { return HasDescendantNamed(pidVelmora, "ssh"); }))
            << "ssh did not start";
        break;
    case EPhase::PasswordWaits:
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(strAsked); }))
            << "the password helper was not asked";
        break;
    case EPhase::Connected:
        ASSERT_TRUE(velmora.WaitForLine(strServer + ": connected", 30000))
            << velmora.Lines().join('\n').toStdString();
        break;
    }
    const std::vector<pid_t> aBelow = ProcessTree::Descendants(pidVelmora);
    std::string strBelow;
    for (pid_t pid : aBelow)
        strBelow += ' ' + ProcessTree::Comm(pid) + '(' + std::to_string(pid) + ')';
    ASSERT_TRUE(HasDescendantNamed(pidVelmora, "velmora-ssh")) << strBelow;

    ASSERT_EQ(::kill(pidVelmora, SIGKILL), 0);
    EXPECT_TRUE(ProcessTree::ReapAll(aBelow, kGoneWithinMs))
        << "still running 2 s after the program died, of" << strBelow;
    ASSERT_TRUE(velmora.WaitForExit(10000));
}

INSTANTIATE_TEST_SUITE_P(E2E, KilledRunTest, testing::ValuesIn(kKilledCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
