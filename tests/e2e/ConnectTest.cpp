// Logins through the adapter with answers from Murmel's store.
#include "E2EFixture.h"
#include "SshKeys.h"

#include <QFile>

namespace {

const QString kTestUserPrompt = QStringLiteral("vtest@127.0.0.1's Password:");

struct CSavedSecretCase
{
    const char *pszName;
    bool bPassword; // else a key passphrase
};

// The row's name stands for it in test names and messages.
void PrintTo(const CSavedSecretCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class SavedSecretTest : public CE2EFixture, public testing::WithParamInterface<CSavedSecretCase>
{
};

// No display and no platform for Qt: had Murmel tried to open a window it could
// not have answered, and the login would have failed.
TEST_P(SavedSecretTest, ConnectsWithoutAnyWindow)
{
    const std::string strSecret = SshKeys::RandomWord(16);
    QString strUser = QString::fromStdString(CLoopbackSshd::RunningUser());
    if (GetParam().bPassword) {
        UsePasswordLogins();
        if (IsSkipped() || HasFatalFailure())
            return;
        strUser = CTestUser::kName;
        // The adapter puts the entry's own prompt in place of ssh's.
        SavePassword(kTestUserPrompt, QString::fromStdString(TestUser().Password()));
    } else {
        UseKeyWithPassphrase(strSecret);
        SavePassword(QStringLiteral("Enter passphrase for key '%1':")
                         .arg(QString::fromStdString(ClientKey())),
                     QString::fromStdString(strSecret));
    }
    ASSERT_FALSE(HasFatalFailure());

    _TUNDATA *pServer = AddServer(strUser, sshd->Port());
    Connect(pServer);
    EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
    EXPECT_NE(sshd->Log().find(GetParam().bPassword ? "Accepted password for vtest"
                                                    : "Accepted publickey for"),
              std::string::npos);
    EXPECT_FALSE(ConsoleOf(pServer).Text().contains("Permission denied"));
}

INSTANTIATE_TEST_SUITE_P(E2E, SavedSecretTest,
                         testing::Values(CSavedSecretCase{"KeyPassphrase", false},
                                         CSavedSecretCase{"Password", true}),
                         [](const auto &info) { return std::string(info.param.pszName); });

class PasswordTriesTest : public CE2EFixture
{
};

// ssh asks again with the same environment after a wrong password; the adapter
// counts, so Murmel sees attempt 2 and asks the user instead of offering the
// saved (wrong) password once more. A stand-in in front of Murmel records what
// each run was given; the dialog of the second run is answered with the right
// password.
TEST_F(PasswordTriesTest, WrongSavedPasswordIsNotOfferedAgain)
{
    UsePasswordLogins();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString strLog = home.Root() + "/helper-runs.log";
    const QString strStandIn = home.Root() + "/recording-helper";
    {
        QFile file(strStandIn);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf 'attempt=%s prompt=%s\\n' \"$attempt\" \"$*\" >> '" +
                   strLog.toUtf8() + "'\nexec '" VELMORA_BIN_DIR "/murmel' \"$@\"\n");
    }
    QFile::setPermissions(strStandIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetPasswordHelper(strStandIn);
    SavePassword(kTestUserPrompt, QStringLiteral("wrong-") + SshKeys::RandomWord(8).c_str());
    ASSERT_FALSE(HasFatalFailure());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MURMEL_TEST_KEYS", (TestUser().Password() + "\n").c_str(), 1);

    _TUNDATA *pServer = AddServer(CTestUser::kName, sshd->Port());
    Connect(pServer);

    EXPECT_EQ(pServer->GetState(), ST_CONNECTED);
    QFile log(strLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), ("attempt=1 prompt=" + kTestUserPrompt +
                                            "\nattempt=2 prompt=" + kTestUserPrompt + "\n")
                                               .toStdString());
    EXPECT_NE(sshd->Log().find("Failed password for vtest"), std::string::npos);
    EXPECT_NE(sshd->Log().find("Accepted password for vtest"), std::string::npos);
}

} // namespace
