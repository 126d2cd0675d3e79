#pragma once

#include "sshclient/ConnectionAccount.h"

#include <string>
#include <string_view>
#include <vector>

// What ssh asks its askpass program, as OpenSSH words it. ssh gives no hint
// for a password or a yes/no question (SSH_ASKPASS_PROMPT is set only for its
// "confirm" and "none" dialogs), so the kind is read from the prompt's words.
// Only a password or a key's own secret may come from the helper's store: any
// other question (a one-time code, a new password, a server's own words) could
// be answered with a saved secret that was never meant for it.
enum class EPromptKind
{
    Password,   // "<user>@<host>'s password: ", "(<user>@<host>) Password: ",
                // "Password for <user>@<host>: " (PAM), also behind "(<user>@<host>) "
    Passphrase, // ssh's own question for a key: "Enter passphrase for key '<file>': ",
                // "Enter PIN for '<token>': ", "Enter PIN for <type> key <file>: "
    YesNo,      // the host-key question, "... (yes/no/[fingerprint])? ", and its repeat
    Other,      // codes, new passwords, confirmations, anything else: passed on unchanged
};

// Which words a password question came in.
enum class EPasswordWords
{
    None,           // not a password question
    PasswordMethod, // ssh's password method: "<user>@<host>'s password: "
    Keyboard,       // keyboard-interactive: "(<user>@<host>) Password: "
    Pam,            // "Password for <user>@<host>: ", bare or behind ssh's "(<user>@<host>) "
};

// One question, read.
struct CPromptReading
{
    EPromptKind kind = EPromptKind::Other;
    EPasswordWords words = EPasswordWords::None;
    CNamedAccount account; // the account a password question names
    // PAM's words behind ssh's "(<user>@<host>) " name an account of their own,
    // which must be the connection's too.
    bool bNamesTwice = false;
    CNamedAccount wordsAccount;
};

// strHint is SSH_ASKPASS_PROMPT ("" when unset).
CPromptReading ReadPrompt(std::string_view prompt, std::string_view strHint);
inline EPromptKind ClassifyPrompt(std::string_view prompt, std::string_view strHint)
{
    return ReadPrompt(prompt, strHint).kind;
}

// The try series that every password question of the connection's own account
// belongs to; another account's questions count in "password <user>@<host>".
inline constexpr char kPasswordSeries[] = "password";
// Each key's question counts in a series of its own: this, then its words.
inline constexpr char kKeySeriesPrefix[] = "key ";

// What a run of velmora-ssh knows of the connection its questions belong to.
struct CAskpassContext
{
    // The connection's own account; without a user every password question
    // counts as the connection's own (a caller that named none).
    CConnectionAccount own;
    // ssh is older than OpenSSH 8.5: a server's keyboard-interactive text comes
    // without ssh's "(<user>@<host>) " in front, so nothing but ssh's own
    // password-method question for the connection's own account can be told
    // from a server's words.
    bool bOldClient = false;
};

// How the password helper is run for one question.
struct CHelperCall
{
    EPromptKind kind = EPromptKind::Other;
    std::string strPrompt;          // what the helper shows; the key of its saved passwords
    std::vector<std::string> aArgs; // the helper's arguments, without its path
    // The helper may answer from its store (on a first try) and save what is
    // typed: only for a password or a key's secret.
    bool bUseStore = false;
    // Only an entry saved under exactly strPrompt may answer it: a key's
    // passphrase or PIN, whose words may name an account that is not its own.
    bool bExactPrompt = false;
    // The tries this question continues within one connection. Empty for a
    // question that is not counted (it never comes from the store).
    std::string strTrySeries;
};

// A password question for the connection's own account is replaced by
// strPasswordPrompt (SSH_PROMPTASKPASS, the wording the user saved the password
// under) when that is not empty, and counts in kPasswordSeries, so that only
// the first one may be answered from the store. A password question for another
// account (a jump host) stays in ssh's words and counts in a series of that
// account's own, so nothing saved for the connection reaches it and nothing
// typed for it is saved under the connection. A key's question counts in a
// series of its own and uses up no password try. A yes/no question is asked
// in the helper's echo mode. A prompt that begins like one of the helper's
// switches ("-" or "/") is preceded by a plain "-", so that no server's words
// can select the helper's edit mode.
CHelperCall BuildHelperCall(std::string_view prompt, std::string_view strHint,
                            std::string_view strPasswordPrompt,
                            const CAskpassContext &context = {});
