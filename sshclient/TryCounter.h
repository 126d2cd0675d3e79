#pragma once

#include "sshclient/AskpassPrompt.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The tries of one connection. ssh starts its askpass program afresh for every
// question, with the same environment each time; the count lives in a file of
// the adapter's private folder. Tries are counted per series (see CHelperCall):
// all password questions of the connection are one series, so only its first
// password question is a first try, and a saved password that was wrong, or a
// second question after it, is never answered from the store again. A key's
// passphrase counts apart and uses up no password try; a question that is not
// counted gets no first try at all.
class CTryCounter
{
public:
    explicit CTryCounter(std::string strPath) : m_strPath(std::move(strPath)) {}

    // The "attempt" the password helper gets for call: the number of this try
    // in its series (1 for the first), 0 for a question that is not counted;
    // nullopt when the count cannot be kept.
    std::optional<int> Attempt(const CHelperCall &call) const;
    // The same on counts held in memory, which it updates.
    static int Attempt(std::map<std::string, int> &aCounts, const CHelperCall &call);

    // Counts one more try in strSeries and returns its number (1 for the first),
    // or 0 when the count cannot be kept.
    int Next(const std::string &strSeries) const;

    // The file's text: one line per series, "<count> <series>", the series with
    // "\" and line ends escaped.
    static std::map<std::string, int> Parse(std::string_view text);
    static std::string Format(const std::map<std::string, int> &aCounts);

private:
    static int Advance(std::map<std::string, int> &aCounts, const std::string &strSeries);

    std::string m_strPath;
};
