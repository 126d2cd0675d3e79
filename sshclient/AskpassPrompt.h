#pragma once

#include <string>
#include <string_view>
#include <vector>

// What ssh asks its askpass program, as OpenSSH 9 words it. ssh gives no hint
// for a password or a yes/no question (SSH_ASKPASS_PROMPT is set only for its
// "confirm" and "none" dialogs), so the kind is read from the prompt's words.
// Only a password or a key's own secret may come from the helper's store: any
// other question (a one-time code, a new password, a server's own words) could
// be answered with a saved secret that was never meant for it.
enum class EPromptKind
{
    Password,   // "<user>@<host>'s password: ", "(<user>@<host>) Password: "
    Passphrase, // ssh's own question for a key: "Enter passphrase for key '<file>': ",
                // "Enter PIN for '<token>': ", "Enter PIN for <type> key <file>: "
    YesNo,      // the host-key question, "... (yes/no/[fingerprint])? ", and its repeat
    Other,      // codes, new passwords, confirmations, anything else: passed on unchanged
};

// strHint is SSH_ASKPASS_PROMPT ("" when unset).
EPromptKind ClassifyPrompt(std::string_view prompt, std::string_view strHint);

// The try series that every password question of a connection belongs to.
inline constexpr char kPasswordSeries[] = "password";

// How the password helper is run for one question.
struct CHelperCall
{
    EPromptKind kind = EPromptKind::Other;
    std::string strPrompt;          // what the helper shows; the key of its saved passwords
    std::vector<std::string> aArgs; // the helper's arguments, without its path
    // The helper may answer from its store (on a first try) and save what is
    // typed: only for a password or a key's secret.
    bool bUseStore = false;
    // The tries this question continues within one connection: every password
    // question of a connection is one series, each key's question one of its own.
    // Empty for a question that is not counted (it never comes from the store).
    std::string strTrySeries;
};

// A password prompt is replaced by strPasswordPrompt (SSH_PROMPTASKPASS, the
// wording the user saved the password under) when that is not empty; a yes/no
// question is asked in the helper's echo mode. A prompt that begins like one of
// the helper's switches ("-" or "/") is preceded by a plain "-", so that no
// server's words can select the helper's edit mode. Every password question of
// a connection counts in one series, so that only the first one may be answered
// from the store; a key's question counts in a series of its own and uses up no
// password try.
CHelperCall BuildHelperCall(std::string_view prompt, std::string_view strHint,
                            std::string_view strPasswordPrompt);
