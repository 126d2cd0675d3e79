// The window program started twice for the same user (offscreen): the second
// start hands its file to the running window and ends with 0, and the running
// window opens it. Seen from outside through the recent-file list that opening a
// file stores in the settings. A socket file left by a window that died does not
// keep the next start from becoming the running window.
#include "HeadlessHome.h"
#include "HeadlessProcess.h"
#include "TunBytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace TunBytes;

constexpr int kWaitMs = 20000;

struct CSecondInstanceCase
{
    const char *pszName;
    bool bStaleSocket; // a socket file without a listener is there before the first start
};

void PrintTo(const CSecondInstanceCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CSecondInstanceCase kSecondInstanceCases[] = {
    {"NothingLeft", false},
    {"StaleSocket", true},
};

// A socket file that nobody listens on, as a killed window leaves it.
bool MakeStaleSocket(const QString &strPath)
{
    const QByteArray path = strPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bBound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    return bBound && QFile::exists(strPath);
}

// A private home, runtime folder and settings for the window starts of one test.
class WindowStartsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        home.SetVariable("QT_QPA_PLATFORM", "offscreen");
        home.SetVariable("HOME", home.FilePath("home"));
        // No system bus: the window goes on without its events.
        home.SetVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
        ASSERT_TRUE(QDir().mkpath(home.FilePath("home")));
    }

    // The newest entries of the window's recent-file list as stored.
    QStringList StoredRecentFiles() const
    {
        QSettings settings(home.FilePath("config/Karvo/Velmora.conf"), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Recent File List"));
        return {settings.value(QStringLiteral("File1")).toString(),
                settings.value(QStringLiteral("File2")).toString()};
    }

    bool WaitForRecentFiles(const QStringList &aExpected) const
    {
        QElapsedTimer clock;
        clock.start();
        while (StoredRecentFiles() != aExpected) {
            if (clock.elapsed() > kWaitMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    CHeadlessHome home;
};

class SecondInstanceRunTest : public WindowStartsTest,
                              public testing::WithParamInterface<CSecondInstanceCase>
{
};

TEST_P(SecondInstanceRunTest, SecondStartHandsItsFileToTheRunningWindow)
{
    const QString strFirst = home.WriteFile("first.tun", File(Internet({Server("u", "alpha")})));
    const QString strSecond = home.WriteFile("second.tun", File(Internet({Server("u", "beta")})));
    const QString strSocket = home.FilePath("run/velmora/window");
    if (GetParam().bStaleSocket) {
        ASSERT_EQ(::mkdir(home.FilePath("run/velmora").toLocal8Bit().constData(), 0700), 0);
        ASSERT_TRUE(MakeStaleSocket(strSocket));
    }

    CHeadlessProcess first;
    first.Start(home, {strFirst});
    ASSERT_TRUE(WaitForRecentFiles({strFirst, QString()}))
        << StoredRecentFiles().join(u',').toStdString() << first.ErrorText().toStdString();
    ASSERT_TRUE(QFile::exists(strSocket));

    // Named relative to the working folder: the running window finds it all the same.
    CHeadlessProcess second;
    second.Start(home, {QStringLiteral("second.tun")});
    ASSERT_TRUE(second.WaitForExit(kWaitMs)) << second.ErrorText().toStdString();
    EXPECT_TRUE(second.ExitedNormally());
    EXPECT_EQ(second.ExitCode(), 0) << second.ErrorText().toStdString();
    EXPECT_TRUE(WaitForRecentFiles({strSecond, strFirst}))
        << StoredRecentFiles().join(u',').toStdString() << first.ErrorText().toStdString();

    // The first window goes on. Killed, it leaves its socket file behind; the next
    // start finds nobody there and becomes the running window itself.
    EXPECT_FALSE(first.WaitForExit(200));
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.WaitForExit(kWaitMs));
    ASSERT_TRUE(QFile::exists(strSocket));
    CHeadlessProcess third;
    third.Start(home, {strFirst});
    EXPECT_TRUE(WaitForRecentFiles({strFirst, strSecond}))
        << StoredRecentFiles().join(u',').toStdString() << third.ErrorText().toStdString();
    EXPECT_FALSE(third.WaitForExit(200));
    third.Signal(SIGKILL);
    EXPECT_TRUE(third.WaitForExit(kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Starts, SecondInstanceRunTest, testing::ValuesIn(kSecondInstanceCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Two starts at the same moment: the later one comes while the earlier is still
// starting, before its window exists. One becomes the window and gets the other's
// file, the other ends with 0; never two windows.
TEST_F(WindowStartsTest, StartsAtTheSameMomentLeaveOneWindowWithBothFiles)
{
    const QString strOne = home.WriteFile("one.tun", File(Internet({Server("u", "alpha")})));
    const QString strTwo = home.WriteFile("two.tun", File(Internet({Server("u", "beta")})));
    CHeadlessProcess one;
    CHeadlessProcess two;
    one.Start(home, {strOne});
    two.Start(home, {strTwo});

    bool bOneEnded = false;
    bool bTwoEnded = false;
    QElapsedTimer clock;
    clock.start();
    while (!bOneEnded && !bTwoEnded && clock.elapsed() < kWaitMs) {
        bOneEnded = one.WaitForExit(50);
        bTwoEnded = two.WaitForExit(50);
    }
    ASSERT_NE(bOneEnded, bTwoEnded) << "both ended or neither";
    CHeadlessProcess &ended = bOneEnded ? one : two;
    CHeadlessProcess &window = bOneEnded ? two : one;
    EXPECT_EQ(ended.ExitCode(), 0) << ended.ErrorText().toStdString();

    QStringList aWanted{strOne, strTwo};
    aWanted.sort();
    clock.restart();
    QStringList aStored = StoredRecentFiles();
    while ((aStored.sort(), aStored) != aWanted && clock.elapsed() < kWaitMs) {
        QThread::msleep(50);
        aStored = StoredRecentFiles();
    }
    EXPECT_EQ(aStored, aWanted) << window.ErrorText().toStdString();
    EXPECT_FALSE(window.WaitForExit(200));
    window.Signal(SIGKILL);
    EXPECT_TRUE(window.WaitForExit(kWaitMs));
}

// The processes whose parent is pid: the clients the window started.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> aChildren;
    const QStringList aEntries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &strEntry : aEntries) {
        bool bNumber = false;
        const pid_t pidEntry = pid_t(strEntry.toInt(&bNumber));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(strEntry));
        if (!bNumber || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> aFields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (aFields.size() > 1 && aFields[1].toInt() == int(pid))
            aChildren.push_back(pidEntry);
    }
    return aChildren;
}

struct CHandedConnectCase
{
    const char *pszName;
    bool bConnect;
};

void PrintTo(const CHandedConnectCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class HandedConnectRunTest : public WindowStartsTest,
                             public testing::WithParamInterface<CHandedConnectCase>
{
};

TEST_P(HandedConnectRunTest, ConnectsTheHandedFileOnlyWhenAsked)
{
    home.WriteScript("alpha", CHeadlessHome::LoginScript("alpha up"));
    const QString strFile = home.WriteFile("handed.tun", File(Internet({Server("u", "alpha")})));
    CHeadlessProcess first;
    first.Start(home, {});
    const QString strSocket = home.FilePath("run/velmora/window");
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(strSocket) && clock.elapsed() < kWaitMs)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(strSocket)) << first.ErrorText().toStdString();

    CHeadlessProcess second;
    QStringList aArgs{strFile};
    if (GetParam().bConnect)
        aArgs.prepend(QStringLiteral("--connect"));
    second.Start(home, aArgs);
    ASSERT_TRUE(second.WaitForExit(kWaitMs));
    EXPECT_EQ(second.ExitCode(), 0) << second.ErrorText().toStdString();
    ASSERT_TRUE(WaitForRecentFiles({strFile, QString()}));

    // The server's client is started by the first window, or not at all.
    clock.restart();
    while (ChildrenOf(first.Pid()).empty() &&
           clock.elapsed() < (GetParam().bConnect ? kWaitMs : 1000))
        QThread::msleep(50);
    EXPECT_EQ(!ChildrenOf(first.Pid()).empty(), GetParam().bConnect);
    // Its clients come to the test when it is killed; the process object ends them.
    first.Signal(SIGKILL);
    EXPECT_TRUE(first.WaitForExit(kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Options, HandedConnectRunTest,
                         testing::Values(CHandedConnectCase{"Connect", true},
                                         CHandedConnectCase{"OpenOnly", false}),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
