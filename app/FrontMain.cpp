// The `velmora` program that users and scripts start. The control commands
// (`velmora status` and the others) run here, in a program that links Qt Core
// alone and so starts in a few milliseconds; everything else (the window, the
// headless run, the OpenSSH configuration commands) is the full program beside
// it, which takes this process over with the same arguments and process id.
#include "control/ControlCommand.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr char kFullProgram[] = "velmora-app";
constexpr int kCannotStart = 127; // as a shell says a program cannot be run

// The full program lies in the folder of this one's resolved executable: a
// link in bin leads to the private program folder.
std::string FullProgramPath()
{
    char szSelf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (n <= 0)
        return {};
    const std::string strSelf(szSelf, size_t(n));
    const size_t nSlash = strSelf.rfind('/');
    return nSlash == std::string::npos ? std::string()
                                       : strSelf.substr(0, nSlash + 1) + kFullProgram;
}

} // namespace

int main(int argc, char **argv)
{
    if (WantsControlCommand(argc, argv))
        return RunControlCommand(argc, argv);
    const std::string strProgram = FullProgramPath();
    if (!strProgram.empty())
        ::execv(strProgram.c_str(), argv);
    std::fprintf(stderr, "velmora: cannot start %s: %s\n",
                 strProgram.empty() ? kFullProgram : strProgram.c_str(), std::strerror(errno));
    return kCannotStart;
}
