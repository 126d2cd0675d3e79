/*
 * Prepares what a test needs to run OpenSSH with its own identity: key pairs, a wrapper script
 * around ssh, and random passwords. Generate and WriteWrapper both build a small shell script and
 * leave it to WriteScript to store it and make it executable. Results are plain booleans or
 * strings, and no state is kept between calls.
 */
#include "SshKeys.h"

#include "ProcessTree.h"

#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace SshKeys {

namespace {

bool IsExecutable(const std::string &strPath)
{
    return ::access(strPath.c_str(), X_OK) == 0;
}

bool WriteScript(const std::string &strPath, const std::string &strText)
{
    {
        // The inner block closes the file before chmod and before a caller runs the script; Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream file(strPath, std::ios::trunc);
        file << strText;
        if (!file)
            return false;
    }
    return ::chmod(strPath.c_str(), 0700) == 0;
}

} // namespace

std::string OpenSshClient()
{
    return IsExecutable("/usr/bin/ssh") ? "/usr/bin/ssh" : "";
}

std::string OpenSshServer()
{
    // sshd re-executes itself and needs its absolute path for that.
    return IsExecutable("/usr/sbin/sshd") ? "/usr/sbin/sshd" : "";
}

std::string ShellQuote(const std::string &strText)
{
    std::string strOut = "'";
    for (char c : strText) {
        // A single quote cannot stand inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            strOut += "'\\''";
        else
            strOut += c;
    }
    return strOut + "'";
}

std::string RandomWord(size_t nLength)
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // The array has 62 characters and a closing null, so sizeof is 63 and the highest index drawn
    // is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string strWord;
    for (size_t i = 0; i < nLength; ++i)
        strWord += kLetters[pick(random)];
    return strWord;
}

bool Generate(const std::string &strPath, const std::string &strPassphrase)
{
    ::unlink(strPath.c_str());
    ::unlink((strPath + ".pub").c_str());
    const std::vector<std::string> argv{"/usr/bin/ssh-keygen", "-q", "-t",   "ed25519", "-C",
                                        "velmora-e2e",         "-f", strPath};
    if (strPassphrase.empty()) {
        std::vector<std::string> aArgs = argv;
        aArgs.insert(aArgs.end(), {"-N", ""});
        return ProcessTree::Run(aArgs) == 0;
    }
    const std::string strAskpass = strPath + ".askpass";
    if (!WriteScript(strAskpass, "#!/bin/sh\nprintf '%s\\n' \"$E2E_KEY_PASSPHRASE\"\n"))
        return false;
    // Without -N ssh-keygen asks for the passphrase, and "force" makes it ask the script even when
    // a terminal is present. The script holds only the variable's name, not the passphrase.
    const int nResult =
        ProcessTree::Run(argv, {},
                         {"E2E_KEY_PASSPHRASE=" + strPassphrase, "SSH_ASKPASS=" + strAskpass,
                          "SSH_ASKPASS_REQUIRE=force"});
    ::unlink(strAskpass.c_str());
    return nResult == 0;
}

bool WriteWrapper(const std::string &strPath, const std::vector<std::string> &aOptions)
{
    std::string strText = "#!/bin/sh\nexec " + ShellQuote(OpenSshClient());
    for (const std::string &strOption : aOptions)
        strText += ' ' + ShellQuote(strOption);
    strText += " \"$@\"\n";
    return WriteScript(strPath, strText);
}

} // namespace SshKeys
