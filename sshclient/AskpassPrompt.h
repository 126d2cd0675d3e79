#pragma once

#include <string>
#include <string_view>
#include <vector>

// What ssh asks its askpass program, as OpenSSH 9 words it. ssh gives no hint
// for a password or a yes/no question (SSH_ASKPASS_PROMPT is set only for its
// "confirm" and "none" dialogs), so the kind is read from the prompt's words.
enum class EPromptKind
{
    Password, // "<user>@<host>'s password: ", "(<user>@<host>) Password: "
    YesNo,    // the host-key question, "... (yes/no/[fingerprint])? ", and its repeat
    Other,    // passphrases, codes, confirmations: passed on unchanged
};

// strHint is SSH_ASKPASS_PROMPT ("" when unset).
EPromptKind ClassifyPrompt(std::string_view prompt, std::string_view strHint);

// How the password helper is run for one question.
struct CHelperCall
{
    EPromptKind kind = EPromptKind::Other;
    std::string strPrompt;          // what the helper shows; the key of its saved passwords
    std::vector<std::string> aArgs; // the helper's arguments, without its path
};

// A password prompt is replaced by strPasswordPrompt (SSH_PROMPTASKPASS, the
// wording the user saved the password under) when that is not empty; a yes/no
// question is asked in the helper's echo mode. A prompt that begins like one of
// the helper's switches ("-" or "/") is preceded by a plain "-", so that no
// server's words can select the helper's edit mode.
CHelperCall BuildHelperCall(std::string_view prompt, std::string_view strHint,
                            std::string_view strPasswordPrompt);
