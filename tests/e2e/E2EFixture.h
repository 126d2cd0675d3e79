#pragma once

#include "LoopbackSshd.h"
#include "TestUser.h"
#include "engine/CaptureOut.h"
#include "model/TunModel.h"
#include "murmel/MurmelHome.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

// The account sshd lets in: the one that runs the tests.
inline const QString kUser = QString::fromStdString(CLoopbackSshd::RunningUser());

// A whole chain for one test: Velmora's session engine with velmora-ssh and
// murmel as its "SSH" and "MURMEL" values, OpenSSH's ssh behind the adapter, and
// a loopback sshd. Everything the programs keep (settings, Murmel's store and
// key, report sockets, temporary files) lives in a private home. sshd lets the
// running user in with the test key; ssh gets that key from a wrapper named in
// VELMORA_OPENSSH (OpenSSH reads keys from the account's home, not from $HOME).
class CE2EFixture : public testing::Test
{
private:
    // First, so that they go last: the sessions and sshd below still use them.
    QTemporaryDir m_dir;
    std::string m_strKey;
    CTestUser m_user;
    std::vector<std::unique_ptr<CLoopbackSshd>> m_aMoreSshd;
    std::map<_TUNDATA *, std::unique_ptr<CCaptureOut>> m_aConsoles;
    int m_nSshd = 0;
    std::optional<QByteArray> m_savedTmpDir; // TMPDIR before the test, given back after it

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a further sshd (for chained servers); null when it cannot start.
    CLoopbackSshd *StartMoreSshd(const CLoopbackSshd::COptions &options = {});
    // Takes the test user "vtest" with a fresh password (root only; skips the
    // test otherwise), for an sshd that lets it in with passwords.
    void AcquireTestUser();
    // Switches the main sshd to password logins for the test user (root only;
    // skips the test otherwise) and ssh to passwords only.
    void UsePasswordLogins();
    // A new client key with this passphrase, which ssh then offers.
    void UseKeyWithPassphrase(const std::string &strPassphrase);
    // The "MURMEL" value: the password helper the adapter runs.
    void SetPasswordHelper(const QString &strPath);
    // Saves a password in Murmel's store the way a user does, in its dialog.
    void SavePassword(const QString &strPrompt, const QString &strSecret);

    _TUNDATA *AddServer(const QString &strUser, uint16_t nPort);
    // A chained server to 127.0.0.1:nTargetPort. Its client checks the host key
    // under that name and port: the key of the fixture's sshd there is trusted.
    _TUNDATA *AddChained(_TUNDATA *pParent, const QString &strUser, uint16_t nTargetPort);
    // Adds "[127.0.0.1]:<port> <key>" to the known hosts ssh reads (a file of
    // the test's own, never the account's).
    void TrustHostKey(uint16_t nPort, const std::string &strKey);
    std::string KnownHostsPath() const { return FixtureDir() + "/known_hosts"; }
    _TUNDATA *AddTunnel(_TUNDATA *pServer, int32_t nType, uint32_t nListenPort,
                        uint32_t nTargetPort, bool bLocalhostOnly = true);

    // The jobs, run on this thread.
    void Connect(_TUNDATA *pEntry);
    void Disconnect(_TUNDATA *pEntry);
    CCaptureOut &ConsoleOf(_TUNDATA *pEntry) { return *m_aConsoles.at(pEntry); }

    // Processes below this one that are not sshd's: the adapters, ssh and
    // password helpers. Waits up to nWaitMs for them to go.
    std::vector<pid_t> ClientProcesses(int nWaitMs = 0) const;
    // Files left in the temporary folder, and in the runtime folder.
    QStringList TemporaryFiles() const;
    QStringList RuntimeFiles() const;

    const CTestUser &TestUser() const { return m_user; }
    std::string ClientKey() const { return m_strKey; }
    std::string FixtureDir() const { return m_dir.path().toStdString(); }

    MurmelHome home;
    std::unique_ptr<CLoopbackSshd> sshd;
    CTunModel model; // last: its sessions go first
    _TUNDATA *internet = nullptr;

    // Gives an entry added to the model by other means its session and console.
    _TUNDATA *AddSession(_TUNDATA *pEntry);

private:
    std::unique_ptr<CLoopbackSshd> NewSshd(const CLoopbackSshd::COptions &options);
    bool WriteWrapper(const std::vector<std::string> &aOptions);
    void ShowDiagnostics();
};
