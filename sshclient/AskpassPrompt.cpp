#include "sshclient/AskpassPrompt.h"

#include <algorithm>
#include <strings.h>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimEnd(std::string_view text)
{
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "<user>@<host>": no blanks, an '@' with text on both sides.
bool IsUserAtHost(std::string_view text)
{
    const size_t nAt = text.rfind('@');
    return nAt != std::string_view::npos && nAt > 0 && nAt + 1 < text.size() &&
           std::none_of(text.begin(), text.end(), IsSpace);
}

// sshconnect2.c, password method: "%s@%s's password: ".
bool IsPasswordMethodPrompt(std::string_view text)
{
    constexpr std::string_view kTail = "'s password:";
    return EndsWith(text, kTail) && IsUserAtHost(text.substr(0, text.size() - kTail.size()));
}

// sshconnect2.c, keyboard-interactive: "(%s@%s) %s" around the server's own
// prompt, which is "Password: " when the server asks for the account password.
bool IsKeyboardPasswordPrompt(std::string_view text)
{
    constexpr std::string_view kTail = ") Password:";
    if (!StartsWith(text, "(") || text.size() < kTail.size() + 1)
        return false;
    const std::string_view tail = text.substr(text.size() - kTail.size());
    return ::strncasecmp(tail.data(), kTail.data(), kTail.size()) == 0 &&
           IsUserAtHost(text.substr(1, text.size() - kTail.size() - 1));
}

// ssh's own questions for a key's secret (key files, PKCS#11 tokens, FIDO keys).
// A server's words never begin so: ssh puts "(<user>@<host>) " in front of them.
bool IsKeySecretPrompt(std::string_view text)
{
    return (StartsWith(text, "Enter passphrase for key '") && EndsWith(text, "':")) ||
           (StartsWith(text, "Enter PIN for ") && EndsWith(text, ":"));
}

bool IsYesNoQuestion(std::string_view text)
{
    const size_t nLastLine = text.rfind('\n');
    const std::string_view last =
        nLastLine == std::string_view::npos ? text : text.substr(nLastLine + 1);
    return EndsWith(last, "(yes/no)?") || EndsWith(last, "(yes/no/[fingerprint])?") ||
           StartsWith(last, "Please type 'yes'");
}

} // namespace

EPromptKind ClassifyPrompt(std::string_view prompt, std::string_view strHint)
{
    if (!strHint.empty()) // "confirm" and "none" are answered by exit code, or not at all
        return EPromptKind::Other;
    const std::string_view text = TrimEnd(prompt);
    if (text.find('\n') == std::string_view::npos &&
        (IsPasswordMethodPrompt(text) || IsKeyboardPasswordPrompt(text)))
        return EPromptKind::Password;
    if (text.find('\n') == std::string_view::npos && IsKeySecretPrompt(text))
        return EPromptKind::Passphrase;
    if (IsYesNoQuestion(text))
        return EPromptKind::YesNo;
    return EPromptKind::Other;
}

CHelperCall BuildHelperCall(std::string_view prompt, std::string_view strHint,
                            std::string_view strPasswordPrompt)
{
    CHelperCall call;
    call.kind = ClassifyPrompt(prompt, strHint);
    call.strPrompt = std::string(prompt);
    if (call.kind == EPromptKind::Password && !strPasswordPrompt.empty())
        call.strPrompt = std::string(strPasswordPrompt);
    if (call.kind == EPromptKind::YesNo)
        call.aArgs.push_back("-ECHO_ON");
    else if (StartsWith(call.strPrompt, "-") || StartsWith(call.strPrompt, "/"))
        call.aArgs.push_back("-");
    call.aArgs.push_back(call.strPrompt);
    call.bUseStore = call.kind == EPromptKind::Password || call.kind == EPromptKind::Passphrase;
    if (call.kind == EPromptKind::Password)
        call.strTrySeries = kPasswordSeries;
    else if (call.kind == EPromptKind::Passphrase)
        call.strTrySeries = "key " + std::string(prompt);
    return call;
}
