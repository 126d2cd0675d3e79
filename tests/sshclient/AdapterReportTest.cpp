// The port reports of velmora-ssh, with a stand-in for OpenSSH's ssh that binds
// the chosen ports or, as a real client cannot be made to, fails to.
#include "AdapterProcessFixture.h"
#include "platform/PipeSrv.h"

#include <mutex>
#include <poll.h>
#include <sys/socket.h>

namespace {

// A report channel like Velmora's, whose reader notes each report before the
// reply goes out, so the test sees the order against the adapter's output.
class CReportChannel
{
public:
    bool Open(const QString &strRuntime)
    {
        qputenv("XDG_RUNTIME_DIR", strRuntime.toLocal8Bit());
        return m_srv.Create(QStringLiteral("Velmora_test_1")) &&
               m_srv.Start([this](int fdClient, int fdStop) {
                   pollfd fds[2] = {{fdClient, POLLIN, 0}, {fdStop, POLLIN, 0}};
                   char buffer[2048] = {};
                   if (::poll(fds, 2, 5000) > 0 && fds[0].revents)
                       ::recv(fdClient, buffer, sizeof buffer - 1, MSG_PEEK);
                   {
                       std::lock_guard lock(m_lock);
                       m_aReports << QString::fromLocal8Bit(buffer);
                   }
                   CPipeSrv::ReadReport(fdClient, fdStop);
               });
    }
    QString Path() const { return m_srv.Path(); }
    QStringList Reports() const
    {
        std::lock_guard lock(m_lock);
        return m_aReports;
    }

private:
    CPipeSrv m_srv;
    mutable std::mutex m_lock;
    QStringList m_aReports;
};

struct CReportCase
{
    const char *pszName;
    bool bSshBinds;
    bool bWrapped;
};

// The row's name stands for it in test names and messages.
void PrintTo(const CReportCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class AdapterReportTest : public AdapterProcessTest, public testing::WithParamInterface<CReportCase>
{
};

// ssh's stand-in binds (or not) the ports of the configuration it was given,
// then writes one byte and waits for its input to end. With WRAP=1 it runs as
// the child of a wrapper script, as a user's own wrapper might start ssh.
const QByteArray kBindingSsh = R"(
program="$(dirname "$0")/bind.py"
if [ "$WRAP" = 1 ]; then python3 "$program" "$@"; exit $?; fi
exec python3 "$program" "$@"
)";

const QByteArray kBindingProgram = R"(
import os, re, socket, sys
config = [a[2:] for a in sys.argv[1:] if a.startswith("-F")][0]
held = []
if os.environ.get("BIND") == "1":
    for line in open(config):
        m = re.match(r"LocalForward (\d+) ", line)
        if not m:
            continue
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            try:
                s = socket.socket(family)
                if family == socket.AF_INET6:
                    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                s.bind((host, int(m.group(1))))
                s.listen()
                held.append(s)
            except OSError:
                pass
os.write(1, b"X")
sys.stdin.read()
)";

TEST_P(AdapterReportTest, ReportsEachChosenPortBeforeTheFirstOutputByte)
{
    CReportChannel channel;
    QDir(dir.path()).mkpath("runtime");
    ASSERT_TRUE(channel.Open(dir.filePath("runtime")));
    env.insert("BIND", GetParam().bSshBinds ? "1" : "0");
    env.insert("WRAP", GetParam().bWrapped ? "1" : "0");
    Write("bind.py", kBindingProgram);
    UseSsh(kBindingSsh);
    const QByteArray config =
        QByteArray(kConfig).replace("/nonexistent/Velmora_1_2", channel.Path().toLocal8Bit());
    Start({"-F" + Write("cfg", config), "-s", "SSH_h1", "sftp"});
    ASSERT_TRUE(adapter.waitForReadyRead(10000)) << adapter.readAllStandardError().constData();
    const QStringList aReports = channel.Reports(); // as the first byte arrives
    EXPECT_EQ(adapter.read(1), "X");
    ASSERT_EQ(aReports.size(), 1);
    const QStringList aParts = aReports[0].split(':');
    ASSERT_EQ(aParts.size(), 3);
    EXPECT_EQ(aParts[1], "intra");
    EXPECT_EQ(aParts[2], "80");
    if (GetParam().bSshBinds)
        EXPECT_GT(aParts[0].toInt(), 0);
    else
        EXPECT_EQ(aParts[0], "0");

    adapter.closeWriteChannel();
    ASSERT_TRUE(adapter.waitForFinished(10000));
    EXPECT_EQ(adapter.exitCode(), 0);
    EXPECT_EQ(LeftInTemp(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Rows, AdapterReportTest,
                         testing::Values(CReportCase{"SshListens", true, false},
                                         CReportCase{"SshUnderAWrapperListens", true, true},
                                         CReportCase{"SshCouldNotBind", false, false}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
