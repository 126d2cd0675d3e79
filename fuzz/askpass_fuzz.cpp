// Threat model: the question ssh hands its askpass program is partly the server's
// own words (keyboard-interactive prompts, banners folded into a question). The
// adapter turns the question into Murmel's command line. Whatever the words, they
// must never select Murmel's edit mode (which lists and deletes saved passwords)
// or any other switch: Murmel must run in echo mode exactly for a yes/no question,
// in password mode otherwise, and show the words it was given.
//
// Input: one byte picks SSH_ASKPASS_PROMPT, one byte the length of the saved-under
// prompt (SSH_PROMPTASKPASS), the rest is the question.
#include "murmel/CommandLine.h"
#include "sshclient/AskpassPrompt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        __builtin_trap();
}

// What Murmel receives of an argument: the bytes before the first NUL.
std::string AsArgument(const std::string &str)
{
    return std::string(str.c_str());
}

std::string WithoutTrailingBlanks(std::string str)
{
    while (!str.empty() && str.back() == ' ')
        str.pop_back();
    return str;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const std::string_view kHints[] = {"", "confirm", "none", "-EDIT"};
    const std::string_view hint = kHints[data[0] % 4];
    const size_t nSaved = std::min<size_t>(data[1], size - 2);
    const std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::string_view saved = rest.substr(0, nSaved);
    const std::string_view question = rest.substr(nSaved);

    const CHelperCall call = BuildHelperCall(question, hint, saved);
    Check(!call.aArgs.empty());

    std::vector<std::string> args = {"murmel"};
    for (const std::string &arg : call.aArgs)
        args.push_back(AsArgument(arg));
    std::vector<const char *> argv;
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    const MurmelCommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());

    Check(parsed.nMode != MurmelMode::Edit);
    Check((parsed.nMode == MurmelMode::Echo) == (call.kind == EPromptKind::YesNo));
    const std::string strShown(parsed.strPrompt.constData(), size_t(parsed.strPrompt.size()));
    Check(strShown == WithoutTrailingBlanks(AsArgument(call.strPrompt)));
    return 0;
}
