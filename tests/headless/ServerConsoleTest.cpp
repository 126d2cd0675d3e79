/*
 * Sends text in pieces through a console and a real line writer into a pipe, then reads the pipe
 * back and compares whole lines. Each test declares pipe, writer and console in that order, so
 * that what is written to outlives its writer. Reading closes the writing end, so it comes last,
 * after all printing and after any threads have been joined.
 */
#include "headless/ServerConsole.h"
#include "headless/LineWriter.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Standard output stand-in: a pipe whose other end the test reads.
class OutputPipe
{
public:
    OutputPipe()
    {
        // EXPECT rather than ASSERT, since a fatal assertion returns and cannot be used in a
        // constructor.
        EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0);
        // Large enough for every test here, so writers never block on it.
        ::fcntl(m_fds[1], F_SETPIPE_SZ, 1 << 20);
    }
    ~OutputPipe()
    {
        ::close(m_fds[0]);
        // Skipped after Lines, which has already closed this end; the number could belong to
        // another descriptor by then.
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
    }
    int WriteFd() const { return m_fds[1]; }

    // Everything written so far, as lines; the writing end is closed.
    QStringList Lines()
    {
        ::close(m_fds[1]);
        m_fds[1] = -1;
        QByteArray bytes;
        char buffer[4096];
        // read returns 0 only once no writing end is open, so without the close above this loop
        // would block.
        for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        QStringList aLines = QString::fromUtf8(bytes).split(u'\n');
        // Text that ends in a line feed splits into its lines plus one empty string, which is
        // taken off here; anything else there is an unfinished line.
        EXPECT_EQ(aLines.takeLast(), QString()); // every line ends
        return aLines;
    }

private:
    int m_fds[2] = {-1, -1};
};

class TestConsole : public CServerConsole
{
public:
    using CServerConsole::CServerConsole;
    void Put(const QString &strText) { Print(strText); }
};

struct Pieces
{
    const char *pszName;
    QStringList aPieces;
    QStringList aLines; // after a Flush
};

// Rows are named by their test names; ctest shows this instead of their bytes.
void PrintTo(const Pieces &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

// A CR directly before LF belongs to the line end, even when the two come in separate pieces; any
// other CR becomes a question mark, as do ESC and BEL. Tabs stay.
const Pieces kPieces[] = {
    {"CrLfLine", {"Closed\r\n"}, {"[s] Closed"}},
    {"LfLines", {"one\ntwo\n"}, {"[s] one", "[s] two"}},
    {"LineInPieces", {"hel", "lo", " world\n"}, {"[s] hello world"}},
    {"CrAndLfInTwoPieces", {"Tested\r", "\nnext\r\n"}, {"[s] Tested", "[s] next"}},
    {"UnfinishedLineAtTheEnd", {"done\n", "no end"}, {"[s] done", "[s] no end"}},
    {"EmptyLine", {"\r\n"}, {"[s] "}},
    {"EscapeSequenceIsDefused", {"\x1b]0;title\x07red\x1b[31m\n"}, {"[s] ?]0;title?red?[31m"}},
    {"LoneCrIsShown", {"a\rb\n"}, {"[s] a?b"}},
    {"TabAndUnicodeStay", {QString::fromUtf8("t\tü€\n")}, {QString::fromUtf8("[s] t\tü€")}},
};

class ServerConsolePiecesTest : public testing::TestWithParam<Pieces>
{
};

TEST_P(ServerConsolePiecesTest, WritesWholePrefixedLines)
{
    OutputPipe pipe;
    CLineWriter writer(pipe.WriteFd());
    TestConsole console(writer, QStringLiteral("s"));
    for (const QString &strPiece : GetParam().aPieces)
        console.Put(strPiece);
    // Brings out a last line that has no line end; in the rows without one it must add nothing.
    console.Flush();
    EXPECT_EQ(pipe.Lines(), GetParam().aLines);
}

INSTANTIATE_TEST_SUITE_P(Texts, ServerConsolePiecesTest, testing::ValuesIn(kPieces),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ServerConsoleTest, LineWithoutEndIsCutAtTheBound)
{
    OutputPipe pipe;
    CLineWriter writer(pipe.WriteFd());
    TestConsole console(writer, QStringLiteral("s"));
    // The first kMaxLine characters come out as a line of their own, the prefix not counted; the
    // other 10 wait and are joined by the y.
    console.Put(QString(CServerConsole::kMaxLine + 10, u'x'));
    console.Put(QStringLiteral("y\n"));
    const QStringList aLines = pipe.Lines();
    ASSERT_EQ(aLines.size(), 2);
    EXPECT_EQ(aLines[0], "[s] " + QString(CServerConsole::kMaxLine, u'x'));
    EXPECT_EQ(aLines[1], "[s] " + QString(10, u'x') + "y");
}

TEST(ServerConsoleTest, RenamedServerPrefixesTheNextLines)
{
    OutputPipe pipe;
    CLineWriter writer(pipe.WriteFd());
    TestConsole console(writer, QStringLiteral("L0:u@h:22"));
    // The unfinished half is held back without a prefix, so it comes out under the name set before
    // its line ends.
    console.Put(QStringLiteral("before\nhalf "));
    console.SetName(QStringLiteral("L40000:u@h:22"));
    console.Put(QStringLiteral("after\n"));
    EXPECT_EQ(pipe.Lines(), QStringList({"[L0:u@h:22] before", "[L40000:u@h:22] half after"}));
}

// Servers write from their own threads in pieces at once: every line comes out
// whole, with its own server's prefix, and each server's lines in order.
TEST(ServerConsoleTest, LinesOfManyServersNeverMix)
{
    // At most 10 servers, because the check below reads a single digit. Nothing is read until all
    // threads are done, so the pipe must hold all 2400 lines, at most 16 bytes each.
    constexpr int kServers = 6;
    constexpr int kLines = 400;
    OutputPipe pipe;
    CLineWriter writer(pipe.WriteFd());
    std::vector<std::unique_ptr<TestConsole>> aConsoles;
    for (int s = 0; s < kServers; ++s)
        aConsoles.push_back(std::make_unique<TestConsole>(writer, QStringLiteral("srv%1").arg(s)));
    std::vector<std::thread> aThreads;
    for (int s = 0; s < kServers; ++s) {
        aThreads.emplace_back([&, s] {
            for (int i = 0; i < kLines; ++i) {
                aConsoles[s]->Put(QStringLiteral("line "));
                aConsoles[s]->Put(QString::number(i));
                aConsoles[s]->Put(i % 2 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
            }
        });
    }
    for (std::thread &thread : aThreads)
        thread.join();
    const QStringList aLines = pipe.Lines();
    ASSERT_EQ(aLines.size(), kServers * kLines);
    std::vector<int> aNext(kServers, 0);
    for (const QString &strLine : aLines) {
        bool bOk = false;
        // The digit follows the four characters of "[srv".
        const int s = strLine.mid(4, 1).toInt(&bOk);
        ASSERT_TRUE(bOk && s < kServers) << strLine.toStdString();
        ASSERT_EQ(strLine, QStringLiteral("[srv%1] line %2").arg(s).arg(aNext[s]));
        ++aNext[s];
    }
}

} // namespace
