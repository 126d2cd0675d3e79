/*
 * Rewrites a configuration text line by line. SplitKeyword finds each line's keyword; the dropped
 * keywords vanish, Include lines are rebuilt from the files the resolver returns, and other lines,
 * comments and blank ones among them, pass through as they are. The order of lines is kept, which
 * matters because ssh takes the first value it finds and a Host line governs what follows it.
 */
#include "sshclient/UserConfigFilter.h"

#include <array>
#include <strings.h>

namespace {

// Lines that would add forwards to the ones Velmora asks for, or the report
// keyword that only Velmora's own file may set.
constexpr std::array<std::string_view, 4> kDropped = {
    "LocalForward", "RemoteForward", "DynamicForward", "TxLocalForwardPortOnPipeName"};

// Carriage return counts as blank, so a file with CRLF line ends does not carry it into the last
// unquoted argument.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The sizes are compared first: the views need not end in a null byte, and a mere prefix must not
// match.
bool SameKeyword(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ssh's config parser takes a file name with any byte but the double quote
// inside double quotes; a name with one cannot be written, so it is passed over.
bool Quotable(const std::string &strPath)
{
    return strPath.find('"') == std::string::npos && strPath.find('\n') == std::string::npos;
}

} // namespace

// Both results are views into line and live no longer than its text. "Port = 22" gives "Port" and
// " 22": the blank after '=' stays, and SplitConfigArgs skips it.
void SplitKeyword(std::string_view line, std::string_view &keyword, std::string_view &rest)
{
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    size_t nEnd = i;
    while (nEnd < line.size() && !IsBlank(line[nEnd]) && line[nEnd] != '=')
        ++nEnd;
    keyword = line.substr(i, nEnd - i);
    rest = line.substr(nEnd);
    while (!rest.empty() && IsBlank(rest.front()))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '=')
        rest.remove_prefix(1);
}

std::vector<std::string> SplitConfigArgs(std::string_view rest)
{
    std::vector<std::string> aArgs;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsBlank(rest[i]))
            ++i;
        if (i >= rest.size())
            break;
        std::string strArg;
        if (rest[i] == '"') {
            // A quoted argument runs to the next quote, so "a b" stays one argument without its
            // quotes. If no quote closes it, it takes the rest of the line.
            const size_t nClose = rest.find('"', i + 1);
            strArg = std::string(rest.substr(
                i + 1, nClose == std::string_view::npos ? std::string_view::npos : nClose - i - 1));
            i = nClose == std::string_view::npos ? rest.size() : nClose + 1;
        } else {
            const size_t nStart = i;
            while (i < rest.size() && !IsBlank(rest[i]))
                ++i;
            strArg = std::string(rest.substr(nStart, i - nStart));
        }
        aArgs.push_back(std::move(strArg));
    }
    return aArgs;
}

std::string FilterUserConfig(std::string_view text, const IncludeResolver &resolve)
{
    std::string strOut;
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        const std::string_view line = text.substr(0, nEol);
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);

        std::string_view keyword;
        std::string_view rest;
        SplitKeyword(line, keyword, rest);
        bool bDropped = false;
        for (std::string_view dropped : kDropped)
            bDropped |= SameKeyword(keyword, dropped);
        if (bDropped)
            continue;
        if (SameKeyword(keyword, "Include")) {
            std::string strLine;
            for (const std::string &strPattern : SplitConfigArgs(rest)) {
                // The files for all patterns of the line are gathered in order on one Include
                // line. It stands where the old one stood, so an Include inside a Host section
                // still applies to that section alone.
                for (const std::string &strFile : resolve(strPattern)) {
                    if (Quotable(strFile))
                        strLine += " \"" + strFile + '"';
                }
            }
            if (!strLine.empty())
                strOut += "Include" + strLine + '\n';
            continue;
        }
        // The line end is added even if the last line of the text had none, so the output, when
        // not empty, ends with a complete line.
        strOut += std::string(line) + '\n';
    }
    return strOut;
}
