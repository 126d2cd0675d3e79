#pragma once

#include <QByteArray>

#include <cstdint>

// What one run of Murmel is asked to do.
enum class MurmelMode
{
    Password, // answer from the store or from the password dialog
    Echo,     // answer from the echo dialog; the store is neither used nor changed
    Edit,     // list the saved prompts, or delete one ("dN")
};

struct MurmelCommandLine
{
    MurmelMode nMode = MurmelMode::Password;
    QByteArray strPrompt; // the words joined by one blank, trailing blanks removed
};

// Only the first argument can be a switch: "-" or "/" followed by "ECHO_ON" or
// "EDIT" (case matters); any other switch selects password mode. A switch is never
// part of the prompt. argv[0] is the program.
MurmelCommandLine ParseCommandLine(int argc, const char *const *argv);

// A decimal number as atoi reads it: leading white space, an optional sign, then
// digits up to the first other character; no digits give 0. Values beyond 32 bits
// read as the nearest limit. Null reads as 0.
int32_t ReadDecimal(const char *pszText);

// ReadDecimal of an environment variable; unset reads as 0.
int32_t ReadEnvNumber(const char *pszName);

// Whether an environment variable that asks for caution is on: set to anything
// but "" or "0". A value that is not a number turns it on rather than off.
bool ReadEnvFlag(const char *pszName);
