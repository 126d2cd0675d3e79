/*
 * Finds the running program's folder, loads the dialog module from there and calls its entry point
 * with the caller's request and reply.
 */
#include "murmel/DialogLoader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace {

std::string ProgramFolder()
{
    // Given a null buffer, realpath allocates the result, which is freed below once it has been
    // copied.
    char *pszPath = realpath("/proc/self/exe", nullptr);
    if (!pszPath)
        return {};
    std::string path(pszPath);
    free(pszPath);
    return path.substr(0, path.rfind('/'));
}

} // namespace

bool ShowDialogFromModule(const MurmelDialogRequest &request, MurmelDialogReply &reply)
{
    const std::string folder = ProgramFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + kDialogModuleName;
    // Kept loaded to the end of the run: the window framework does not unload cleanly.
    void *pModule = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Both this check and the symbol check return before the reply is handed on, so a caller can
    // still treat it as unset.
    if (!pModule)
        return false;
    auto pfnShow = reinterpret_cast<PFNMURMELSHOWDIALOG>(dlsym(pModule, kDialogEntryPoint));
    if (!pfnShow)
        return false;
    pfnShow(&request, &reply);
    return true;
}
