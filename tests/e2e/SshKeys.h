#pragma once

#include <string>
#include <vector>

// Client keys and the ssh that Velmora's adapter runs, for tests against a
// loopback sshd. OpenSSH takes the default key of the account (not of $HOME), so
// the tests give ssh their own key through a wrapper named in VELMORA_OPENSSH.
namespace SshKeys {

// Makes an ed25519 key pair at strPath (and strPath.pub). A passphrase goes to
// ssh-keygen through an askpass script and the environment, never its command line.
bool Generate(const std::string &strPath, const std::string &strPassphrase = {});

// Writes an executable shell script that runs OpenSSH's ssh with aOptions before
// the arguments it was given.
bool WriteWrapper(const std::string &strPath, const std::vector<std::string> &aOptions);

// OpenSSH's ssh and sshd, or "" when missing.
std::string OpenSshClient();
std::string OpenSshServer();

// A text as one shell word.
std::string ShellQuote(const std::string &strText);

// Random letters and digits, for throwaway passwords.
std::string RandomWord(size_t nLength);

} // namespace SshKeys
