#pragma once

#include "LoopbackSshd.h"

#include <memory>
#include <string>

class CHeadlessHome;

// A loopback sshd of the test's own that lets the running user in with a key
// made for the test, and a home whose velmora logs in to it through
// velmora-ssh: OpenSSH takes keys from the account, not from $HOME, so a
// wrapper named in VELMORA_OPENSSH gives ssh the key. Null with the reason
// when any step fails.
std::unique_ptr<CLoopbackSshd> StartKeyedSshd(CHeadlessHome &home, std::string *pstrWhy);
