// Teardown while a console's queue is full: the window thread, which alone
// empties the queue, ends sessions and joins their jobs without taking text.
// Neither the job's own line nor the client's flood may hold it up, no stderr
// reader is left behind, and nothing is written after the console is gone.
#include "FaultSupport.h"
#include "ScriptedFixture.h"
#include "console/ChildFrame.h"
#include "console/Fifo.h"
#include "console/OutBox.h"
#include "e2e/ProcessTree.h"
#include "engine/SessionJobs.h"
#include "engine/SshSession.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum class ETeardown
{
    JobsJoined,    // the Explorer going: sessions cancelled, workers joined, entries removed
    ServerRemoved, // a connected server deleted while its client floods the console
};

struct CTeardownCase
{
    const char *pszName;
    ETeardown teardown;
};

void PrintTo(const CTeardownCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const CTeardownCase kTeardownCases[] = {
    {"JobsJoined", ETeardown::JobsJoined},
    {"ServerRemoved", ETeardown::ServerRemoved},
};

// Warnings of the engine while the test runs (a stderr reader given up).
std::mutex g_lockWarnings;
QStringList g_aWarnings;

void KeepWarning(QtMsgType type, const QMessageLogContext &, const QString &strText)
{
    if (type != QtWarningMsg)
        return;
    std::lock_guard lock(g_lockWarnings);
    g_aWarnings << strText;
}

// Keeps a broken run from hanging: when the teardown is not done within its
// generous limit, it closes the console's queue, which releases every writer,
// and notes that it had to.
class CHangBreaker
{
public:
    explicit CHangBreaker(COutBox *pConsole)
        : m_thread([this, pConsole] {
              std::unique_lock lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_bDone; })) {
                  m_bBroke = true;
                  pConsole->CloseQueue();
              }
          })
    {
    }
    ~CHangBreaker() { Done(); }

    // True when the teardown had to be released.
    bool Done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_bBroke;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    bool m_bBroke = false;
    std::thread m_thread;
};

class FaultConsoleTeardownTest : public CScriptedFixture,
                                 public testing::WithParamInterface<CTeardownCase>
{
protected:
    void SetUp() override
    {
        CScriptedFixture::SetUp();
        g_aWarnings.clear();
        m_pfnPrevious = qInstallMessageHandler(KeepWarning);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_pfnPrevious);
        CScriptedFixture::TearDown();
    }

private:
    QtMessageHandler m_pfnPrevious = nullptr;
};

TEST_P(FaultConsoleTeardownTest, WindowThreadNeverWaitsOnAFullQueue)
{
    const CTeardownCase &row = GetParam();
    // This thread is the console's window thread and runs no events here, so
    // the queue fills and stays full.
    auto *pFrame = new CChildFrame;
    COutBox *pConsole = pFrame->Console();
    // A client that floods its standard error for a long while: before the init
    // (the connect waits for the reply), or once connected.
    const QByteArray flood = "flood 268435456 80\n";
    const QByteArray script =
        row.teardown == ETeardown::JobsJoined
            ? flood + "hang\n"
            : QByteArray("expect-init\npacket u8:2 u32:3\n") + flood + "hang\n";
    _TUNDATA *pServer = Server("flooder", script, pFrame->GetStdOut());
    CSshSession *pSession = SessionOf(pServer);

    ASSERT_TRUE(pool.StartJob(DoConnect, pServer, true));
    if (row.teardown == ETeardown::ServerRemoved) {
        ASSERT_TRUE(WaitForJobs()) << "the connect hangs";
        ASSERT_EQ(pServer->GetState(), ST_CONNECTED);
    }
    ASSERT_TRUE(WaitFor([&] { return pConsole->QueuedChars() == CFifo::nSlots - 1; }))
        << "the queue never filled";
    const pid_t pidClient = pSession->ClientPid();
    ASSERT_GT(pidClient, 0);

    CHangBreaker breaker(pConsole);
    if (row.teardown == ETeardown::JobsJoined) {
        // As the Explorer does when it goes.
        AbandonSessions(internet);
        pool.Teardown();
        EXPECT_EQ(pServer->GetState(), ST_FAILED);
    }
    model.Remove(pServer);
    EXPECT_FALSE(breaker.Done()) << "the teardown waited on the full console queue";
    // The window goes last, as in the program: nothing may write into it now.
    delete pFrame;
    EXPECT_TRUE(ProcessTree::ReapAll({pidClient}, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(g_lockWarnings);
    EXPECT_EQ(g_aWarnings, QStringList()) << "a stderr reader was given up";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultConsoleTeardownTest, testing::ValuesIn(kTeardownCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
