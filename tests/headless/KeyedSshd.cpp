#include "KeyedSshd.h"

#include "HeadlessHome.h"
#include "SshKeys.h"

#include <QDir>

std::unique_ptr<CLoopbackSshd> StartKeyedSshd(CHeadlessHome &home, std::string *pstrWhy)
{
    const std::string strKey = home.FilePath("client_key").toStdString();
    if (!SshKeys::Generate(strKey)) {
        *pstrWhy = "cannot make the client key";
        return nullptr;
    }
    const QString strWrapper = home.FilePath("ssh");
    if (!SshKeys::WriteWrapper(strWrapper.toStdString(), {"-i", strKey, "-oIdentitiesOnly=yes"})) {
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
    return pSshd;
}
