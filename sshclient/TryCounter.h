#pragma once

#include <map>
#include <string>
#include <string_view>

// The tries of one connection, per question. ssh starts its askpass program
// afresh for every try, with the same environment each time; the count lives in
// a file of the adapter's private folder so that a second try of the same
// question is known as one, and a saved password that was wrong is not offered
// again. Questions are counted apart: a key passphrase asked first does not
// make the password prompt that follows a second try.
class CTryCounter
{
public:
    explicit CTryCounter(std::string strPath) : m_strPath(std::move(strPath)) {}

    // Counts one more try of strPrompt and returns its number (1 for the first),
    // or 0 when the count cannot be kept.
    int Next(const std::string &strPrompt) const;

    // The file's text: one line per question, "<count> <prompt>", the prompt
    // with "\" and line ends escaped.
    static std::map<std::string, int> Parse(std::string_view text);
    static std::string Format(const std::map<std::string, int> &aCounts);

private:
    std::string m_strPath;
};
