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

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// "<user>@<host>" as ssh writes it: no blanks, an '@' with text on both sides.
// The host is what follows the last '@' (a host name holds none; a user name
// may, as in "a@corp@host").
bool ReadUserAtHost(std::string_view text, CNamedAccount &account)
{
    const size_t nAt = text.rfind('@');
    if (nAt == std::string_view::npos || nAt == 0 || nAt + 1 >= text.size() ||
        std::any_of(text.begin(), text.end(), IsSpace))
        return false;
    account.strUser = std::string(text.substr(0, nAt));
    account.strHost = std::string(text.substr(nAt + 1));
    return true;
}

// sshconnect2.c, password method: "%s@%s's password: ".
bool ReadPasswordMethod(std::string_view text, CNamedAccount &account)
{
    constexpr std::string_view kTail = "'s password:";
    return EndsWith(text, kTail) &&
           ReadUserAtHost(text.substr(0, text.size() - kTail.size()), account);
}

// The PAM stacks of BSD and others: "Password for <user>@<host>:".
bool ReadPamPassword(std::string_view text, CNamedAccount &account)
{
    constexpr std::string_view kHead = "Password for ";
    return StartsWithNoCase(text, kHead) && EndsWith(text, ":") &&
           ReadUserAtHost(text.substr(kHead.size(), text.size() - kHead.size() - 1), account);
}

// sshconnect2.c, keyboard-interactive (OpenSSH 8.5 and later): "(%s@%s) %s"
// around the server's own prompt. The account is ssh's; what follows is the
// server's. Only two of the server's wordings ask for the account's password:
// "Password:", and PAM's "Password for <user>@<host>:" naming the same account.
CPromptReading ReadKeyboardPrompt(std::string_view text)
{
    CPromptReading reading;
    const size_t nClose = text.find(") ");
    if (!StartsWith(text, "(") || nClose == std::string_view::npos ||
        !ReadUserAtHost(text.substr(1, nClose - 1), reading.account))
        return reading;
    const std::string_view serverWords = text.substr(nClose + 2);
    if (EqualsNoCase(serverWords, "Password:")) {
        reading.words = EPasswordWords::Keyboard;
    } else if (ReadPamPassword(serverWords, reading.wordsAccount)) {
        reading.words = EPasswordWords::Pam;
        reading.bNamesTwice = true;
    }
    if (reading.words != EPasswordWords::None)
        reading.kind = EPromptKind::Password;
    return reading;
}

// ssh's own questions for a key's secret (key files, PKCS#11 tokens, FIDO keys).
// A server's words never begin so on a current ssh: it puts "(<user>@<host>) "
// in front of them.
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

// On a client older than OpenSSH 8.5 any question may be a server's text: only
// ssh's password-method question for the connection's own account can still be
// told apart, since a server's words can only ever claim to be it.
bool MayUseStore(const CPromptReading &reading, bool bOwn, const CAskpassContext &context)
{
    if (!context.bOldClient)
        return true;
    return reading.kind == EPromptKind::Password && bOwn &&
           reading.words == EPasswordWords::PasswordMethod;
}

// Whether a password question is the connection's own: it names the
// connection's account (twice, where the server's words name one as well).
// Without a known account every question that names one account counts.
bool IsOwnQuestion(const CPromptReading &reading, const CAskpassContext &context)
{
    if (context.own.User().empty())
        return !reading.bNamesTwice ||
               CConnectionAccount::Same(reading.account, reading.wordsAccount);
    return context.own.Owns(reading.account) &&
           (!reading.bNamesTwice || context.own.Owns(reading.wordsAccount));
}

// A question that names two different accounts cannot be told to belong to
// either: it is asked as any other question.
bool NamesOneAccount(const CPromptReading &reading, const CAskpassContext &context)
{
    return !reading.bNamesTwice || IsOwnQuestion(reading, context) ||
           CConnectionAccount::Same(reading.account, reading.wordsAccount);
}

} // namespace

CPromptReading ReadPrompt(std::string_view prompt, std::string_view strHint)
{
    CPromptReading reading;
    if (!strHint.empty()) // "confirm" and "none" are answered by exit code, or not at all
        return reading;
    const std::string_view text = TrimEnd(prompt);
    const bool bOneLine = text.find('\n') == std::string_view::npos;
    if (bOneLine) {
        if (ReadPasswordMethod(text, reading.account)) {
            reading.kind = EPromptKind::Password;
            reading.words = EPasswordWords::PasswordMethod;
            return reading;
        }
        if (ReadPamPassword(text, reading.account)) {
            reading.kind = EPromptKind::Password;
            reading.words = EPasswordWords::Pam;
            return reading;
        }
        if (CPromptReading keyboard = ReadKeyboardPrompt(text);
            keyboard.kind == EPromptKind::Password)
            return keyboard;
        reading.account = {};
        if (IsKeySecretPrompt(text)) {
            reading.kind = EPromptKind::Passphrase;
            return reading;
        }
    }
    if (IsYesNoQuestion(text))
        reading.kind = EPromptKind::YesNo;
    return reading;
}

CHelperCall BuildHelperCall(std::string_view prompt, std::string_view strHint,
                            std::string_view strPasswordPrompt, const CAskpassContext &context)
{
    const CPromptReading reading = ReadPrompt(prompt, strHint);
    const bool bOwn = IsOwnQuestion(reading, context);
    CHelperCall call;
    call.kind = reading.kind;
    if (call.kind == EPromptKind::Password && !NamesOneAccount(reading, context))
        call.kind = EPromptKind::Other;
    if ((call.kind == EPromptKind::Password || call.kind == EPromptKind::Passphrase) &&
        !MayUseStore(reading, bOwn, context))
        call.kind = EPromptKind::Other;
    call.strPrompt = std::string(prompt);
    if (call.kind == EPromptKind::Password) {
        if (bOwn) {
            if (!strPasswordPrompt.empty())
                call.strPrompt = std::string(strPasswordPrompt);
            call.strTrySeries = kPasswordSeries;
        } else {
            call.strTrySeries = std::string(kPasswordSeries) + ' ' + reading.account.strUser + '@' +
                                reading.account.strHost;
        }
    } else if (call.kind == EPromptKind::Passphrase) {
        call.strTrySeries = kKeySeriesPrefix + std::string(prompt);
        call.bExactPrompt = true;
    }
    if (call.kind == EPromptKind::YesNo)
        call.aArgs.push_back("-ECHO_ON");
    else if (StartsWith(call.strPrompt, "-") || StartsWith(call.strPrompt, "/"))
        call.aArgs.push_back("-");
    call.aArgs.push_back(call.strPrompt);
    call.bUseStore = call.kind == EPromptKind::Password || call.kind == EPromptKind::Passphrase;
    return call;
}
