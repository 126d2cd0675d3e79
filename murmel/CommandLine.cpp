/*
 * Turns the program's arguments into a mode and a prompt, and reads numbers and flags from text or
 * environment variables.
 */
#include "murmel/CommandLine.h"

#include <cstdlib>
#include <cstring>

MurmelCommandLine ParseCommandLine(int argc, const char *const *argv)
{
    MurmelCommandLine result;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (i == 1 && (arg[0] == '-' || arg[0] == '/')) {
            if (std::strcmp(arg + 1, "ECHO_ON") == 0)
                result.nMode = MurmelMode::Echo;
            else if (std::strcmp(arg + 1, "EDIT") == 0)
                result.nMode = MurmelMode::Edit;
            continue;
        }
        result.strPrompt.append(arg);
        result.strPrompt.append(' ');
    }
    // Removes the blank the loop adds after the last word, and also blanks that the last argument
    // itself ended with.
    while (result.strPrompt.endsWith(' '))
        result.strPrompt.chop(1);
    return result;
}

int32_t ReadDecimal(const char *pszText)
{
    if (!pszText)
        return 0;
    const char *p = pszText;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    int64_t nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        nValue = nValue * 10 + (*p - '0');
        // Capping after each digit keeps the next step at 21474836489 or less, so 64 bits suffice
        // however many digits follow.
        if (nValue > int64_t(INT32_MAX) + 1)
            nValue = int64_t(INT32_MAX) + 1; // stays beyond either limit
    }
    // The cap 2147483648 is the magnitude of INT32_MIN, which has no positive int32_t counterpart,
    // so it is handled apart from the plain negation.
    if (bNegative)
        return nValue > int64_t(INT32_MAX) ? INT32_MIN : int32_t(-nValue);
    return nValue > INT32_MAX ? INT32_MAX : int32_t(nValue);
}

int32_t ReadEnvNumber(const char *pszName)
{
    return ReadDecimal(std::getenv(pszName));
}

bool ReadEnvFlag(const char *pszName)
{
    const char *pszValue = std::getenv(pszName);
    // Only the exact text "0" counts as off besides the empty one: "00" and "no" both turn the
    // flag on.
    return pszValue && *pszValue && std::strcmp(pszValue, "0") != 0;
}
