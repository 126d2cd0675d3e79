/*
 * Tests the lookup of TCP listeners, first on text and then on the running system. Rows in the
 * kernel's table format go through ParseTable, one by one and joined into a table. After that,
 * CListeners opens real loopback listeners, and a snapshot is asked about them by port, client pid
 * and address family; the last test compares the full look with the tables alone. Order matters in
 * the live tests: the idle child starts first so that it inherits no listener, and the snapshot is
 * read once the listeners are in their final state.
 */
#include "platform/ProcListeners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace {

struct ProcLineCase
{
    const char *name;
    const char *line;
    bool listener; // whether the line is taken as a listener
    // The port and the inode are compared only when listener is true; the refused rows carry 0 in
    // both.
    uint16_t port;
    uint64_t inode;
};

class TableLineTest : public testing::TestWithParam<ProcLineCase>
{
};

// Each row is parsed once as the IPv4 table and once as the IPv6 table, whatever the width of its
// address. The family must therefore come from the argument and not from the length of the address
// text.
TEST_P(TableLineTest, TakesOnlyWellFormedListeners)
{
    const ProcLineCase &param = GetParam();
    for (const unsigned nFamily : {kFamilyV4, kFamilyV6}) {
        const std::vector<CProcListeners::CListener> aFound =
            CProcListeners::ParseTable(param.line, nFamily);
        if (!param.listener) {
            EXPECT_TRUE(aFound.empty());
            continue;
        }
        ASSERT_EQ(aFound.size(), 1u);
        EXPECT_EQ(aFound[0].nPort, param.port);
        EXPECT_EQ(aFound[0].nInode, param.inode);
        EXPECT_EQ(aFound[0].nFamily, nFamily) << "the family is the table's";
    }
}

// The fields after the inode, as the kernel writes them for a listener.
#define TAIL " 1 0000000000000000 100 0 0 10 0"
// A listener has no peer, so its remote address and port are all zeros. The blanks at both ends
// separate the fields once the literals are joined.
#define NONE4 " 00000000:0000 "
#define NONE6 " 00000000000000000000000000000000:0000 "
// The fields between the state and the inode. The state is written directly before this piece and
// the inode directly after it, so both outer blanks are needed.
#define QUEUES " 00000000:00000000 00:00000000 00000000  1000        0 "

// Ports are hexadecimal and inodes decimal: 1F90 is 4096 + 3840 + 144 = 8080, and 0016 is 22.
// State 0A marks a listener, and the Connected row has 01 instead. FFFF is the highest port,
// 65535, while 10000 is 65536 and no longer fits in 16 bits, so that row must be refused rather
// than cut to 0.
const ProcLineCase kProcLineCases[] = {
    {"LoopbackV4", "   0: 0100007F:1F90" NONE4 "0A" QUEUES "12345" TAIL, true, 8080, 12345},
    {"AnyAddressV4", "   2: 00000000:0016" NONE4 "0A" QUEUES "34567" TAIL, true, 22, 34567},
    {"LoopbackV6", "   0: 00000000000000000000000001000000:1F90" NONE6 "0A" QUEUES "45678" TAIL,
     true, 8080, 45678},
    {"HighestPort", "   0: 0100007F:FFFF" NONE4 "0A" QUEUES "1" TAIL, true, 65535, 1},
    {"LineEndKept", "   0: 0100007F:1F90" NONE4 "0A" QUEUES "12345" TAIL "\n", true, 8080, 12345},
    {"Connected", "   1: 0100007F:1F90 0100007F:C350 01" QUEUES "23456" TAIL, false, 0, 0},
    {"Heading",
     "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
     "timeout inode",
     false, 0, 0},
    {"Empty", "", false, 0, 0},
    {"Garbage", "garbage", false, 0, 0},
    {"TooFewFields", "   0: 0100007F:1F90" NONE4 "0A 00000000:00000000", false, 0, 0},
    {"NoInode", "   0: 0100007F:1F90" NONE4 "0A" QUEUES "0" TAIL, false, 0, 0},
    {"InodeNotANumber", "   0: 0100007F:1F90" NONE4 "0A" QUEUES "12a45" TAIL, false, 0, 0},
    {"PortNotHex", "   0: 0100007F:1G90" NONE4 "0A" QUEUES "12345" TAIL, false, 0, 0},
    {"PortTooLarge", "   0: 0100007F:10000" NONE4 "0A" QUEUES "12345" TAIL, false, 0, 0},
    {"AddressWithoutPort", "   0: 0100007F" NONE4 "0A" QUEUES "12345" TAIL, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Lines, TableLineTest, testing::ValuesIn(kProcLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProcListenersTest, ParsesEveryLineOfATable)
{
    // Good and bad rows share one table, so a refused line must neither end the parsing nor
    // disturb its neighbours. The Empty and LineEndKept rows also put blank lines into it. The
    // results are compared in table order.
    std::string strTable;
    for (const ProcLineCase &lineCase : kProcLineCases)
        strTable += std::string(lineCase.line) + '\n';
    std::vector<std::pair<uint16_t, uint64_t>> aExpected;
    for (const ProcLineCase &lineCase : kProcLineCases) {
        if (lineCase.listener)
            aExpected.emplace_back(lineCase.port, lineCase.inode);
    }
    std::vector<std::pair<uint16_t, uint64_t>> aFound;
    for (const CProcListeners::CListener &listener :
         CProcListeners::ParseTable(strTable, kFamilyV4))
        aFound.emplace_back(listener.nPort, listener.nInode);
    EXPECT_EQ(aFound, aExpected);
}

// A loopback listener of every family in nFamilies, all on one port the kernel
// chooses. Port 0 when they could not be made.
class CListeners
{
public:
    // IPv6 goes first with nPort 0 and receives a port from the kernel; IPv4 then has to bind that
    // same number. If it cannot, the next try starts over with a new port. After 20 failed tries
    // m_nPort is still 0, which callers must check.
    explicit CListeners(unsigned nFamilies)
    {
        // Another program may hold the port in the second family: try anew.
        for (int nTry = 0; nTry < 20 && m_nPort == 0; ++nTry) {
            // Drops what a failed try left open, for instance an IPv6 listener whose port was
            // taken in IPv4.
            Close();
            uint16_t nPort = 0;
            bool bMade = true;
            for (const unsigned nFamily : {kFamilyV6, kFamilyV4}) {
                if (bMade && (nFamilies & nFamily))
                    bMade = Listen(nFamily, nPort);
            }
            // Set only when each family asked for is listening, which also ends the loop.
            if (bMade)
                m_nPort = nPort;
        }
    }
    ~CListeners() { Close(); }
    // A copy would close the same descriptors a second time, when their numbers may already belong
    // to something else.
    CListeners(const CListeners &) = delete;
    CListeners &operator=(const CListeners &) = delete;

    uint16_t Port() const { return m_nPort; }

private:
    // Listens on nPort (a port of the kernel's choice when 0, then set).
    bool Listen(unsigned nFamily, uint16_t &nPort)
    {
        const int fd =
            ::socket(nFamily == kFamilyV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // Stored before bind and listen are tried, so that Close also frees a socket that failed
        // halfway.
        m_aFds.push_back(fd);
        sockaddr_storage address{};
        socklen_t nLength = 0;
        if (nFamily == kFamilyV6) {
            // Keeps the socket to IPv6, so the IPv4 listener on the same port is a separate one.
            // The option has to be set before bind.
            const int nOn = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof nOn);
            auto *pAddress = reinterpret_cast<sockaddr_in6 *>(&address);
            pAddress->sin6_family = AF_INET6;
            pAddress->sin6_addr = in6addr_loopback;
            pAddress->sin6_port = htons(nPort);
            nLength = sizeof(sockaddr_in6);
        } else {
            auto *pAddress = reinterpret_cast<sockaddr_in *>(&address);
            pAddress->sin_family = AF_INET;
            pAddress->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            pAddress->sin_port = htons(nPort);
            nLength = sizeof(sockaddr_in);
        }
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), nLength) != 0 ||
            ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &nLength) != 0)
            return false;
        nPort = ntohs(nFamily == kFamilyV6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                           : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        return true;
    }
    void Close()
    {
        for (const int fd : m_aFds)
            ::close(fd);
        m_aFds.clear();
    }

    std::vector<int> m_aFds;
    uint16_t m_nPort = 0;
};

// A child of this test that holds nothing and waits until the stop pipe
// closes; ended by its pid and reaped when the object goes.
class CIdleChild
{
public:
    // The child blocks in read until no write end of the pipe is open. It closes its own copy of
    // that end first, or it would keep itself waiting. If this process dies early, the kernel
    // closes the other end and the child still leaves. A failed pipe or fork leaves m_pid at -1.
    CIdleChild()
    {
        int aStop[2];
        if (::pipe2(aStop, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(aStop[1]);
            char c;
            while (::read(aStop[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(aStop[0]);
        m_fdStop = aStop[1];
    }
    ~CIdleChild()
    {
        if (m_fdStop >= 0)
            ::close(m_fdStop);
        // This check must come before the kill: with a pid of -1, kill would signal every process
        // this user may signal.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    CIdleChild(const CIdleChild &) = delete;
    CIdleChild &operator=(const CIdleChild &) = delete;

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_fdStop = -1;
};

// Opens an IPv6 listener and drops it at once; port 0 means that no try succeeded.
bool Ipv6ListenersUsable()
{
    return CListeners(kFamilyV6).Port() != 0;
}

// Which pid the question takes as the client; the listeners are this test's.
enum class OwnerClient
{
    Self,
    ParentOfSelf,
    Child,
    None
};

struct FamilyCase
{
    const char *name;
    unsigned listened; // the families this test listens in
    unsigned asked;    // the families the question names
    OwnerClient client;
    bool expected;
};

class ListensInFamiliesTest : public testing::TestWithParam<FamilyCase>
{
};

TEST_P(ListensInFamiliesTest, AsksEveryFamilyOfTheClientsTree)
{
    const FamilyCase &param = GetParam();
    if (((param.listened | param.asked) & kFamilyV6) && !Ipv6ListenersUsable())
        GTEST_SKIP() << "no IPv6 loopback here";
    // Started before any listener of ours opens, so it inherits none.
    CIdleChild child;
    ASSERT_GT(child.Pid(), 0);
    // A case without listeners asks about a port that was listened on a
    // moment ago: a closed listener must not count.
    const unsigned nListen = param.listened != 0 ? param.listened : kFamilyV4;
    std::optional<CListeners> listeners(std::in_place, nListen);
    const uint16_t nPort = listeners->Port();
    ASSERT_NE(nPort, 0);
    if (param.listened == 0)
        listeners.reset();

    // OwnerClient::None keeps the pid at 0, and the answer for it must be false even though the
    // port is listened on.
    pid_t pidClient = 0;
    switch (param.client) {
    case OwnerClient::Self:
        pidClient = ::getpid();
        break;
    case OwnerClient::ParentOfSelf:
        pidClient = ::getppid();
        break;
    case OwnerClient::Child:
        pidClient = child.Pid();
        break;
    case OwnerClient::None:
        break;
    }
    // Read only after the listeners were opened, or closed again for the Closed row, so that the
    // snapshot shows the state the row describes.
    const CProcListeners snapshot = CProcListeners::Read();
    ASSERT_TRUE(snapshot.TablesRead());
    EXPECT_EQ(snapshot.ListensInFamilies(nPort, pidClient, param.asked), param.expected);
}

constexpr unsigned kBoth = kFamilyV4 | kFamilyV6;

// Each family asked for must be listened in by the client's tree. With IPv4 alone, asking for both
// gives false; with both open, asking for IPv6 alone gives true. Naming no family gives false as
// well. The parent counts as an owner because this test is below it, but the child does not, since
// a tree reaches downwards only.
const FamilyCase kFamilyCases[] = {
    {"V4AskedV4", kFamilyV4, kFamilyV4, OwnerClient::Self, true},
    {"V4AskedV4OfParent", kFamilyV4, kFamilyV4, OwnerClient::ParentOfSelf, true},
    {"V4AskedV4OfChild", kFamilyV4, kFamilyV4, OwnerClient::Child, false},
    {"V4AskedV4OfNoClient", kFamilyV4, kFamilyV4, OwnerClient::None, false},
    {"V4AskedNoFamily", kFamilyV4, 0, OwnerClient::Self, false},
    {"V4AskedV6", kFamilyV4, kFamilyV6, OwnerClient::Self, false},
    {"V4AskedBoth", kFamilyV4, kBoth, OwnerClient::Self, false},
    {"V6AskedV6", kFamilyV6, kFamilyV6, OwnerClient::Self, true},
    {"V6AskedV4", kFamilyV6, kFamilyV4, OwnerClient::Self, false},
    {"V6AskedBoth", kFamilyV6, kBoth, OwnerClient::Self, false},
    {"BothAskedBoth", kBoth, kBoth, OwnerClient::Self, true},
    {"BothAskedV6", kBoth, kFamilyV6, OwnerClient::Self, true},
    {"BothAskedBothOfChild", kBoth, kBoth, OwnerClient::Child, false},
    {"ClosedAskedV4", 0, kFamilyV4, OwnerClient::Self, false},
};

INSTANTIATE_TEST_SUITE_P(Families, ListensInFamiliesTest, testing::ValuesIn(kFamilyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProcListenersTest, PortZeroIsNeverListenedOn)
{
    // The pid is alive and the family is valid, so port 0 alone has to make the answer false.
    EXPECT_FALSE(CProcListeners::Read().ListensInFamilies(0, ::getpid(), kFamilyV4));
}

} // namespace

// The quick look of a keep-alive reads only the tables: it must name the very
// sockets the full look found, and tell when they are gone or replaced.
TEST(ProcListenersTest, TablesAloneNameTheSameSocketsAsTheFullLook)
{
    // Held by pointer so that the socket can be closed in the middle of the test while nPort is
    // still at hand.
    auto listeners = std::make_unique<CListeners>(kFamilyV4);
    const uint16_t nPort = listeners->Port();
    ASSERT_NE(nPort, 0);
    const std::vector<uint64_t> aFull = CProcListeners::Read().InodesOn(nPort);
    // Exactly one inode is required here; otherwise two empty results would pass the comparison
    // below.
    ASSERT_EQ(aFull.size(), 1u);
    bool bRead = false;
    EXPECT_EQ(CProcListeners::InodesOn(CProcListeners::ReadListeners(&bRead), nPort), aFull);
    EXPECT_TRUE(bRead);

    listeners.reset();
    // The port number is unchanged but its socket is closed, so the tables must no longer give an
    // inode for it.
    EXPECT_TRUE(CProcListeners::InodesOn(CProcListeners::ReadListeners(&bRead), nPort).empty());
}
