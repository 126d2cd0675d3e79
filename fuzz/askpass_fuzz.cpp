// Threat model: the question ssh hands its askpass program is partly the server's
// own words (keyboard-interactive prompts, banners folded into a question). The
// adapter turns the question into Murmel's command line. Whatever the words, they
// must never select Murmel's edit mode (which lists and deletes saved passwords)
// or any other switch: Murmel must run in echo mode exactly for a yes/no question,
// in password mode otherwise, and show the words it was given. And whatever a
// server asks in one connection, no question but a password or a key's secret
// may be answered from Murmel's store or saved there: such a question never gets
// attempt 1 and always carries MURMEL_NO_STORE=1; of the password questions only
// the connection's first gets attempt 1, and after it nothing else does.
// A question for another account than the connection's own (a jump host's)
// never shows the connection's saved-under prompt and never counts in its
// series; before OpenSSH 8.5 only ssh's password-method question for the own
// account may use the store; a key's question is answered only by its exact
// words.
//
// Input: one byte picks SSH_ASKPASS_PROMPT (its two low bits) and the
// connection (the next bits: no known account, joe's to bank on a current
// client, on an old one), one byte the length of the saved-under prompt
// (SSH_PROMPTASKPASS), the rest is the questions of one connection, separated
// by the byte 0x1E.
#include "murmel/CommandLine.h"
#include "sshclient/AskpassPrompt.h"
#include "sshclient/AskpassRun.h"
#include "sshclient/SshEnvironment.h"
#include "sshclient/TryCounter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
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

// Murmel's command line for call: the mode it runs in and the words it shows.
void CheckCommandLine(const CHelperCall &call)
{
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
}

// What one connection has asked so far.
struct CConnection
{
    std::map<std::string, int> aCounts;   // the adapter's count, as its file holds it
    bool bPasswordAsked = false;          // the connection's own password question
    std::set<std::string> aAccountsAsked; // the password series asked, by account
    std::set<std::string> aKeysAsked;     // the key questions asked, by their words
};

// The helper's environment for call: the store only for a password or a key's
// secret, and attempt 1 only on the first question of its kind in the connection,
// and never after the connection's own first password question.
void CheckStoreUse(const CHelperCall &call, CConnection &connection)
{
    const bool bStoreKind =
        call.kind == EPromptKind::Password || call.kind == EPromptKind::Passphrase;
    Check(call.bUseStore == bStoreKind);
    Check(call.strTrySeries.empty() == !bStoreKind);

    const int nAttempt = CTryCounter::Attempt(connection.aCounts, call);
    CEnvBlock env =
        HelperEnvironment(CEnvBlock({"attempt=1", "VELMORA_SSH_TRIES=/t"}), call, nAttempt);
    Check(env.Get("attempt") == std::to_string(nAttempt));
    Check(!env.Get(kTriesVariable));
    const std::optional<std::string> noStore = env.Get(kNoStoreVariable);
    if (!bStoreKind) {
        Check(nAttempt != 1);
        Check(noStore == "1");
    } else {
        Check(!noStore);
    }
    if (call.kind == EPromptKind::Password) {
        // Each account's password questions are a series: its first is the
        // only first try. The connection's own account holds back the keys.
        const bool bFirstOfItsAccount = connection.aAccountsAsked.insert(call.strTrySeries).second;
        Check((nAttempt == 1) == bFirstOfItsAccount);
        if (call.strTrySeries == kPasswordSeries)
            connection.bPasswordAsked = true;
    } else if (call.kind == EPromptKind::Passphrase) {
        const bool bFirstOfItsKey = connection.aKeysAsked.insert(call.strPrompt).second;
        Check((nAttempt == 1) == (bFirstOfItsKey && !connection.bPasswordAsked));
    }
}

// Which account a question is answered and saved under.
void CheckAccount(std::string_view question, std::string_view hint, std::string_view saved,
                  const CAskpassContext &context, const CHelperCall &call)
{
    const CPromptReading reading = ReadPrompt(question, hint);
    if (call.bUseStore && context.bOldClient)
        Check(call.kind == EPromptKind::Password &&
              reading.words == EPasswordWords::PasswordMethod && context.own.Owns(reading.account));
    Check(call.bExactPrompt == (call.kind == EPromptKind::Passphrase));
    if (call.kind != EPromptKind::Password)
        return;
    Check(reading.kind == EPromptKind::Password);
    const bool bOwnSeries = call.strTrySeries == kPasswordSeries;
    if (!context.own.User().empty())
        Check(bOwnSeries == context.own.Owns(reading.account));
    if (bOwnSeries) {
        Check(call.strPrompt == (saved.empty() ? std::string(question) : std::string(saved)));
    } else {
        // Another account: ssh's own words, its own series.
        Check(call.strPrompt == question);
        Check(call.strTrySeries == std::string(kPasswordSeries) + ' ' + reading.account.strUser +
                                       '@' + reading.account.strHost);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const std::string_view kHints[] = {"", "confirm", "none", "-EDIT"};
    const std::string_view hint = kHints[data[0] % 4];
    CAskpassContext context;
    if ((data[0] >> 2) % 3 != 0)
        context.own = CConnectionAccount("joe", {"bank", "bank.example.org", "[bank]:2222"});
    context.bOldClient = (data[0] >> 2) % 3 == 2;
    const size_t nSaved = std::min<size_t>(data[1], size - 2);
    const std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::string_view saved = rest.substr(0, nSaved);
    std::string_view questions = rest.substr(nSaved);

    CConnection connection;
    for (;;) {
        const size_t nEnd = questions.find('\x1e');
        const std::string_view question = questions.substr(0, nEnd);
        const CHelperCall call = BuildHelperCall(question, hint, saved, context);
        CheckCommandLine(call);
        CheckStoreUse(call, connection);
        CheckAccount(question, hint, saved, context, call);
        if (nEnd == std::string_view::npos)
            break;
        questions.remove_prefix(nEnd + 1);
    }
    return 0;
}
