/*
 * Keeps a number per series in a small text file and works out from it which try a question is.
 * Next does a whole round under an exclusive lock: read, Parse, Advance, Format, rewrite. The
 * Attempt that works in memory goes through the same Advance, so both count alike. From Next, 0
 * means failure; the Attempt that uses the file turns that into nullopt, because its own 0 stands
 * for a question that is not counted.
 */
#include "sshclient/TryCounter.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Keeps a series on one line of the file. A line end becomes a backslash and an n; a real
// backslash is doubled, so that Unescape can tell the two apart.
std::string Escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// After a backslash, n gives a line end and another character stands for itself. A single
// backslash at the very end is kept as it is.
std::string Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ReadAll(int fd, std::string &text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, size_t(n));
    }
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

std::map<std::string, int> CTryCounter::Parse(std::string_view text)
{
    std::map<std::string, int> aCounts;
    while (!text.empty()) {
        const size_t nEol = text.find('\n');
        const std::string_view line = text.substr(0, nEol);
        text = nEol == std::string_view::npos ? std::string_view() : text.substr(nEol + 1);
        // Only the first blank separates, so a series may hold blanks itself: "2 a b" is count 2
        // for the series "a b". A line without a blank, a readable number or a positive count is
        // skipped, and that series starts afresh.
        const size_t nBlank = line.find(' ');
        int nCount = 0;
        if (nBlank == std::string_view::npos ||
            std::from_chars(line.data(), line.data() + nBlank, nCount).ec != std::errc() ||
            nCount <= 0)
            continue;
        aCounts[Unescape(line.substr(nBlank + 1))] = nCount;
    }
    return aCounts;
}

std::string CTryCounter::Format(const std::map<std::string, int> &aCounts)
{
    std::string text;
    for (const auto &[strPrompt, nCount] : aCounts)
        text += std::to_string(nCount) + ' ' + Escape(strPrompt) + '\n';
    return text;
}

int CTryCounter::Advance(std::map<std::string, int> &aCounts, const std::string &strSeries)
{
    // A series not yet in the map is created with 0, so its first try comes out as 1. At INT_MAX
    // the count stands still instead of overflowing.
    int &nCount = aCounts[strSeries];
    if (nCount < INT_MAX)
        ++nCount;
    // Once the connection has asked for its password, a key's secret is no
    // first try any more: asked after it, it is typed, not looked up. Another
    // account's password (a jump host's) is not the connection's to hold back.
    const auto password = aCounts.find(kPasswordSeries);
    // Only the returned number is raised, not the stored one. With the password series at 1, a
    // key's first question stores 1 but returns 2; its second stores 2 and returns 2 as well.
    if (nCount == 1 && strSeries.starts_with(kKeySeriesPrefix) && password != aCounts.end() &&
        password->second > 0)
        return 2;
    return nCount;
}

int CTryCounter::Attempt(std::map<std::string, int> &aCounts, const CHelperCall &call)
{
    return call.strTrySeries.empty() ? 0 : Advance(aCounts, call.strTrySeries);
}

std::optional<int> CTryCounter::Attempt(const CHelperCall &call) const
{
    if (call.strTrySeries.empty())
        return 0;
    const int nCount = Next(call.strTrySeries);
    return nCount > 0 ? std::optional<int>(nCount) : std::nullopt;
}

int CTryCounter::Next(const std::string &strSeries) const
{
    // A missing file is created empty and parses to no counts. O_NOFOLLOW makes the open fail if
    // the last part of the path is a symbolic link.
    CUniqueFd fd(::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.IsValid())
        return 0;
    // ssh asks one question at a time, but a second ssh could share the folder
    // only by mistake; the lock keeps the count whole either way.
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return 0;
    }
    std::string text;
    if (!ReadAll(fd.Get(), text))
        return 0;
    std::map<std::string, int> aCounts = Parse(text);
    const int nCount = Advance(aCounts, strSeries);
    const std::string strNew = Format(aCounts);
    // ReadAll left the offset at the end of the file. Without the seek, writing after the
    // truncation would leave a gap of zero bytes in front of the text. If a step fails, 0 is
    // returned, so a count that was not stored is not reported.
    if (::lseek(fd.Get(), 0, SEEK_SET) != 0 || ::ftruncate(fd.Get(), 0) != 0 ||
        !WriteAll(fd.Get(), strNew))
        return 0;
    return nCount;
}
