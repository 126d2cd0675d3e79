/*
 * Sets up key login from velmora to a local sshd: a new key, an ssh wrapper that offers it, home
 * settings that name velmora-ssh, then the server, which is told to accept the key. The first step
 * that fails ends the setup with a null pointer, and pstrWhy must point to a string.
 */
#include "KeyedSshd.h"

#include "HeadlessHome.h"
#include "SshKeys.h"

#include <QDir>

#include <fstream>

std::unique_ptr<CLoopbackSshd> StartKeyedSshd(CHeadlessHome &home, std::string *pstrWhy)
{
    const std::string strKey = home.FilePath("client_key").toStdString();
    if (!SshKeys::Generate(strKey)) {
        *pstrWhy = "cannot make the client key";
        return nullptr;
    }
    const QString strWrapper = home.FilePath("ssh");
    // Host keys are looked up in a file of the test's own, never the account's.
    const std::string strKnownHosts = home.FilePath("known_hosts").toStdString();
    if (!SshKeys::WriteWrapper(
            strWrapper.toStdString(),
            {"-i", strKey, "-oIdentitiesOnly=yes", "-oUserKnownHostsFile=" + strKnownHosts})) {
        *pstrWhy = "cannot write the ssh wrapper";
        return nullptr;
    }
    home.SetVariable("VELMORA_OPENSSH", strWrapper);
    home.UseClient(VELMORA_BIN_DIR "/velmora-ssh", VELMORA_BIN_DIR "/murmel");

    if (!QDir().mkpath(home.FilePath("sshd"))) {
        *pstrWhy = "cannot make the sshd folder";
        return nullptr;
    }
    auto pSshd = std::make_unique<CLoopbackSshd>(home.FilePath("sshd").toStdString());
    if (!pSshd->Start({}, pstrWhy))
        return nullptr;
    if (!pSshd->Authorize(CLoopbackSshd::RunningUser(), strKey + ".pub")) {
        *pstrWhy = "cannot authorize the client key";
        return nullptr;
    }
    // A chained server to this sshd checks its key under "[127.0.0.1]:<port>".
    std::ofstream known(strKnownHosts, std::ios::app);
    known << "[127.0.0.1]:" << pSshd->Port() << ' ' << pSshd->HostKey() << '\n';
    if (!known) {
        *pstrWhy = "cannot write the known hosts";
        return nullptr;
    }
    return pSshd;
}
