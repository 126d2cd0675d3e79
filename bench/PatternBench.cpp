/*
 * Builds the two texts on first use and keeps them, each with the match count and captured length
 * that its generator tallied. Every run function sets up its pattern outside the timed loop, then
 * walks the whole text once per iteration. The tallies restart from zero in each iteration, so
 * Report receives the figures of a single pass and compares them with the text's own before it
 * sets the throughput. The registered functions at the end only pair a text with a pattern.
 */
#include "pattern/Match.h"

#include <re2/re2.h>

#include <benchmark/benchmark.h>

#include <QString>

#include <regex>
#include <string>

// The two searches of the web update on texts of 1 MiB: every anchor start tag of
// an update page, and every Content-Length header of a block of response headers.
// The program's matcher runs on 16-bit QString data as Velmora does; std::regex
// and RE2 run on the same characters as 8-bit text, their fastest form. Bytes
// processed count characters, so the three are compared per character.

namespace {

constexpr size_t kTextSize = 1 << 20;

// The two \c stand where the 8-bit form has its parentheses, and RunOwn takes the distance between
// marks 1 and 2 as the capture's length. A change to one form must be made in the other too, or
// the engines no longer do the same work.
const char16_t kAnchorOwn[] = u"<[ \t]*a[ \t]+href[ \t]*=[ \t]*\"\\c[^\"]+\\c\"[ \t]*>";
const char kAnchorEcma[] = "<[ \t]*a[ \t]+href[ \t]*=[ \t]*\"([^\"]+)\"[ \t]*>";
const char16_t kLengthOwn[] = u"Content-Length:[ \t]*\\c[0-9]+\\c";
const char kLengthEcma[] = "Content-Length:[ \t]*([0-9]+)";

struct Text
{
    std::string bytes;
    QString wide;
    int nMatches = 0;      // how many matches the generator put in
    int64_t nCaptured = 0; // their captures' total length
};

// A page of ordinary markup with links of several spellings spread through it; some
// anchors are not start tags in the pattern's sense (an attribute before href).
const Text &Page()
{
    static const Text page = [] {
        Text t;
        std::string &s = t.bytes;
        s = "<!DOCTYPE html>\n<html><head><title>Downloads</title>\n"
            "<link rel=\"stylesheet\" href=\"/css/site.css\"></head>\n<body>\n";
        uint32_t nSeed = 2024;
        // The fixed seed and unsigned arithmetic that wraps at 32 bits give the same page in every
        // run; the shift leaves values from 0 to 65535.
        auto next = [&nSeed] { return (nSeed = nSeed * 1103515245u + 12345u) >> 16; };
        const std::string tail = "</body></html>\n";
        for (int n = 0;; ++n) {
            std::string block;
            const std::string href = "files/release-" + std::to_string(n) + "/notes-" +
                                     std::to_string(next() % 1000) + ".html";
            switch (n % 6) {
            case 0:
                block = "<div class=\"entry\"><h2>Release " + std::to_string(n) +
                        "</h2>\n<p>This build fixes <b>" + std::to_string(next() % 50) +
                        "</b> issues and improves <i>tunnel</i> start-up.</p>\n";
                break;
            case 1:
                block = "<p>Read the <a href=\"" + href + "\">release notes</a> first.</p>\n";
                // The capture is what lies between the quotes, so the href alone counts: for n = 1
                // that is 22 characters, one to three digits and the 5 of ".html", 28 to 30 in
                // all.
                t.nCaptured += static_cast<int64_t>(href.size());
                ++t.nMatches;
                break;
            case 2:
                block = "<table><tr><td>size</td><td>" + std::to_string(next()) +
                        " bytes</td></tr><tr><td>sha256</td><td><code>" +
                        std::to_string(next() * 7919u) + "</code></td></tr></table>\n";
                break;
            case 3:
                // The capitals and the blanks around "=" and before ">" are found only by a search
                // that ignores case and accepts the optional blanks.
                block = "<A HREF = \"" + href + "\" >Download</A> <span class=\"hint\">(" +
                        std::to_string(next() % 90 + 10) + " MB)</span><br>\n";
                t.nCaptured += static_cast<int64_t>(href.size());
                ++t.nMatches;
                break;
            case 4:
                // Not tallied: after "<a" and its blanks the patterns want href at once, and here
                // class comes first.
                block = "<ul><li><a class=\"ext\" href=\"https://mirror.example.org/" + href +
                        "\">mirror</a></li><li>checked " + std::to_string(next() % 28 + 1) +
                        " May</li></ul>\n";
                break;
            default:
                block = "<p>Older versions keep working with the same tunnel files; see "
                        "the archive and the change log for details.</p>\n";
                break;
            }
            // Room for the tail is kept back here, so the padding length computed after the loop
            // cannot drop below zero and the text ends at exactly kTextSize.
            if (s.size() + block.size() + tail.size() > kTextSize)
                break;
            s += block;
        }
        s.append(kTextSize - s.size() - tail.size(), ' ');
        s += tail;
        t.wide = QString::fromLatin1(s);
        return t;
    }();
    return page;
}

// One response's raw headers, repeated to 1 MiB (the last copy is cut short).
const Text &Headers()
{
    static const Text headers = [] {
        Text t;
        const std::string block = "HTTP/1.1 200 OK\r\n"
                                  "Date: Tue, 04 Jun 2024 09:12:44 GMT\r\n"
                                  "Server: Apache/2.4.57 (Debian)\r\n"
                                  "Last-Modified: Mon, 03 Jun 2024 17:01:02 GMT\r\n"
                                  "ETag: \"300000-61a0c3c2d2f80\"\r\n"
                                  "Accept-Ranges: bytes\r\n"
                                  "Cache-Control: max-age=3600\r\n"
                                  "Content-Type: application/octet-stream\r\n"
                                  "content-length: 3145728\r\n"
                                  "Connection: Keep-Alive\r\n"
                                  "Keep-Alive: timeout=5, max=100\r\n"
                                  "\r\n";
        // "content-length: " has 16 characters, so this is the offset of the first of the seven
        // digits: 269 in a block of 336.
        const size_t nAt = block.find("content-length") + 16;
        while (t.bytes.size() + block.size() <= kTextSize) {
            t.bytes += block;
            ++t.nMatches;
            t.nCaptured += 7;
        }
        const std::string cut = block.substr(0, kTextSize - t.bytes.size());
        // The cut copy counts only if all seven digits are in it. Here 3120 whole copies fill
        // 1048320 characters and the cut takes the 256 left, short of the 276 needed, so the
        // totals stay at 3120 matches and 21840 digits.
        if (cut.size() >= nAt + 7) {
            ++t.nMatches;
            t.nCaptured += 7;
        }
        t.bytes += cut;
        t.wide = QString::fromLatin1(t.bytes);
        return t;
    }();
    return headers;
}

void Report(benchmark::State &state, const Text &text, int nMatches, int64_t nCaptured)
{
    // Both figures are compared because the right number of matches could still hide captures of
    // the wrong length.
    if (nMatches != text.nMatches || nCaptured != text.nCaptured)
        state.SkipWithError("the search found other matches than the text holds");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.bytes.size()));
    state.counters["matches"] = nMatches;
}

void RunOwn(benchmark::State &state, const Text &text, const char16_t *pPattern)
{
    CMatch<char16_t> match(pPattern, true);
    int nMatches = 0;
    int64_t nCaptured = 0;
    for (auto _ : state) {
        nMatches = 0;
        nCaptured = 0;
        int32_t nPos = 0;
        // nPos is the start of each search and also receives the position to go on from, so the
        // loop ends only when Find returns false.
        while (match.Find(text.wide, nPos, &nPos)) {
            ++nMatches;
            nCaptured += match.GetMark(2) - match.GetMark(1);
        }
        benchmark::DoNotOptimize(nCaptured);
    }
    Report(state, text, nMatches, nCaptured);
}

void RunStdRegex(benchmark::State &state, const Text &text, const char *pPattern)
{
    // Without icase the page's "<A HREF" and the headers' small "content-length" would not match
    // these spellings.
    const std::regex re(pPattern, std::regex::ECMAScript | std::regex::icase);
    int nMatches = 0;
    int64_t nCaptured = 0;
    for (auto _ : state) {
        nMatches = 0;
        nCaptured = 0;
        for (std::sregex_iterator it(text.bytes.begin(), text.bytes.end(), re), end; it != end;
             ++it) {
            ++nMatches;
            nCaptured += (*it)[1].length();
        }
        benchmark::DoNotOptimize(nCaptured);
    }
    Report(state, text, nMatches, nCaptured);
}

void RunRe2(benchmark::State &state, const Text &text, const char *pPattern)
{
    RE2::Options options;
    options.set_case_sensitive(false);
    const RE2 re(pPattern, options);
    int nMatches = 0;
    int64_t nCaptured = 0;
    for (auto _ : state) {
        nMatches = 0;
        nCaptured = 0;
        // FindAndConsume moves input past each match, so it is made anew for every iteration. Both
        // pieces only point into text.bytes and copy nothing.
        re2::StringPiece input(text.bytes);
        re2::StringPiece capture;
        while (RE2::FindAndConsume(&input, re, &capture)) {
            ++nMatches;
            nCaptured += static_cast<int64_t>(capture.size());
        }
        benchmark::DoNotOptimize(nCaptured);
    }
    Report(state, text, nMatches, nCaptured);
}

} // namespace

static void BM_Pattern_Anchor_Own(benchmark::State &state)
{
    RunOwn(state, Page(), kAnchorOwn);
}
BENCHMARK(BM_Pattern_Anchor_Own);

static void BM_Pattern_Anchor_StdRegex(benchmark::State &state)
{
    RunStdRegex(state, Page(), kAnchorEcma);
}
BENCHMARK(BM_Pattern_Anchor_StdRegex);

static void BM_Pattern_Anchor_RE2(benchmark::State &state)
{
    RunRe2(state, Page(), kAnchorEcma);
}
BENCHMARK(BM_Pattern_Anchor_RE2);

static void BM_Pattern_ContentLength_Own(benchmark::State &state)
{
    // Content-Type shares its first eight characters with the pattern, so each whole header block
    // also holds a near miss.
    RunOwn(state, Headers(), kLengthOwn);
}
BENCHMARK(BM_Pattern_ContentLength_Own);

static void BM_Pattern_ContentLength_StdRegex(benchmark::State &state)
{
    RunStdRegex(state, Headers(), kLengthEcma);
}
BENCHMARK(BM_Pattern_ContentLength_StdRegex);

static void BM_Pattern_ContentLength_RE2(benchmark::State &state)
{
    RunRe2(state, Headers(), kLengthEcma);
}
BENCHMARK(BM_Pattern_ContentLength_RE2);
