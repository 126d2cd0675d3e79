/*
 * Checks which socket inodes are found when a process tree is read from different roots, and how
 * strictly the text of a descriptor link is parsed. CSocketTree forks a child and a grandchild;
 * each opens one socket and reports its pid and inode, and the tests look for those inodes in the
 * sets that ProcFiles fills. The processes must still be alive when the sets are read, so the tree
 * object lives through the whole test body. The link tests need no processes and only pass strings
 * to SocketInode.
 */
#include "platform/ProcFiles.h"

#include "ForkedChild.h"
#include "LoopbackTcp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// What a process of the tree reports: its pid and the inode of the socket it holds.
struct CHeldSocket
{
    pid_t pid = 0;
    uint64_t nInode = 0;
};

// A socket for the process calling, left open; async-signal-safe, for a
// forked child.
CHeldSocket HoldSocket(int &fd)
{
    CHeldSocket held{::getpid(), 0};
    // An unconnected socket is enough, since only its inode matters. The caller keeps fd open so
    // that the inode stays listed under its pid. If the call fails, nInode stays 0 and Ready turns
    // false.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
        held.nInode = LoopbackTcp::InodeOf(fd);
    return held;
}

// A child of this test holding a socket, and its own child holding another.
// Both wait until the stop pipe closes; the child reaps the grandchild, the
// test reaps the child.
class CSocketTree
{
public:
    // The two reports come in a fixed order, because the child sends its own before it forks. If
    // the first cannot be read, the second is not tried and m_bReady stays false.
    CSocketTree() : m_process(&CSocketTree::RunChild)
    {
        if (m_process.ReadReport(&m_child, sizeof m_child))
            m_bReady = m_process.ReadReport(&m_grandchild, sizeof m_grandchild);
    }

    bool Ready() const { return m_bReady && m_child.nInode != 0 && m_grandchild.nInode != 0; }
    const CHeldSocket &Child() const { return m_child; }
    const CHeldSocket &Grandchild() const { return m_grandchild; }

private:
    // Runs in the forked child. Both processes leave through _exit, so neither returns into the
    // test framework nor runs the exit handlers copied from the test process.
    [[noreturn]] static void RunChild(int fdReport, int fdStop)
    {
        int fdOwn = -1;
        const CHeldSocket own = HoldSocket(fdOwn);
        CForkedChild::Report(fdReport, &own, sizeof own);
        // The grandchild starts with a copy of fdOwn. It closes that copy before it reports;
        // otherwise the child's inode would be found under the grandchild too, which the
        // Grandchild case rules out.
        const pid_t pidGrandchild = ::fork();
        if (pidGrandchild == 0) {
            ::close(fdOwn); // the child's alone
            int fdGrand = -1;
            const CHeldSocket grand = HoldSocket(fdGrand);
            CForkedChild::Report(fdReport, &grand, sizeof grand);
            CForkedChild::AwaitStop(fdStop);
            ::_exit(0);
        }
        if (pidGrandchild < 0) {
            // The constructor reads a second report in any case, so one is sent even when the fork
            // failed. Its zero inode makes Ready false.
            const CHeldSocket none;
            CForkedChild::Report(fdReport, &none, sizeof none);
        }
        CForkedChild::AwaitStop(fdStop);
        // After a failed fork pidGrandchild is -1 and the loop is skipped. Otherwise an
        // interrupted wait is repeated until the grandchild is reaped.
        while (pidGrandchild > 0 && ::waitpid(pidGrandchild, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    CForkedChild m_process;
    bool m_bReady = false;
    CHeldSocket m_child;
    CHeldSocket m_grandchild;
};

enum class TreeRoot
{
    Self,
    ParentOfSelf,
    Child,
    Grandchild
};

struct TreeCase
{
    const char *name;
    TreeRoot root;
    bool own;        // the socket this test holds is found
    bool child;      // the child's
    bool grandchild; // the grandchild's
};

class TreeSocketsTest : public testing::TestWithParam<TreeCase>
{
};

TEST_P(TreeSocketsTest, FindsTheSocketsOfTheRootAndEveryProcessBelowIt)
{
    const TreeCase &param = GetParam();
    const CSocketTree tree;
    ASSERT_TRUE(tree.Ready());
    // Made after the fork, so that only this process holds it.
    const CUniqueFd own(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const uint64_t nOwn = LoopbackTcp::InodeOf(own.Get());
    ASSERT_NE(nOwn, 0u);

    pid_t pidRoot = 0;
    switch (param.root) {
    case TreeRoot::Self:
        pidRoot = ::getpid();
        break;
    case TreeRoot::ParentOfSelf:
        pidRoot = ::getppid();
        break;
    case TreeRoot::Child:
        pidRoot = tree.Child().pid;
        break;
    case TreeRoot::Grandchild:
        pidRoot = tree.Grandchild().pid;
        break;
    }
    std::unordered_set<uint64_t> aInodes{1}; // what the caller had stays
    ASSERT_TRUE(ProcFiles::ReadTreeSocketInodes(pidRoot, aInodes));
    EXPECT_EQ(aInodes.count(1), 1u);
    EXPECT_EQ(aInodes.count(nOwn), param.own ? 1u : 0u);
    EXPECT_EQ(aInodes.count(tree.Child().nInode), param.child ? 1u : 0u);
    EXPECT_EQ(aInodes.count(tree.Grandchild().nInode), param.grandchild ? 1u : 0u);
}

// A root finds its own sockets and those below it, not those above. ParentOfSelf finds all three
// because this test is itself below its parent, while Grandchild as the root finds only one.
const TreeCase kTreeCases[] = {
    {"Self", TreeRoot::Self, true, true, true},
    {"ParentOfSelf", TreeRoot::ParentOfSelf, true, true, true},
    {"Child", TreeRoot::Child, false, true, true},
    {"Grandchild", TreeRoot::Grandchild, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Roots, TreeSocketsTest, testing::ValuesIn(kTreeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One pass serves several trees, each with its own sockets only.
TEST(ProcFilesTest, SeveralTreesAtOnceKeepTheirSocketsApart)
{
    const CSocketTree first;
    const CSocketTree second;
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(second.Ready());
    std::vector<std::unordered_set<uint64_t>> aInodes;
    // The pid 0 in the middle names no process. It must give an empty set at its own index rather
    // than be dropped, so that result 2 still belongs to the third root, the first tree's child.
    ASSERT_TRUE(
        ProcFiles::ReadTreesSocketInodes({second.Grandchild().pid, 0, first.Child().pid}, aInodes));
    ASSERT_EQ(aInodes.size(), 3u);
    const auto holds = [&](size_t nRoot, const CHeldSocket &held) {
        return aInodes[nRoot].count(held.nInode) == 1;
    };
    EXPECT_TRUE(holds(0, second.Grandchild()));
    EXPECT_FALSE(holds(0, second.Child()) || holds(0, first.Child()) ||
                 holds(0, first.Grandchild()));
    EXPECT_TRUE(aInodes[1].empty());
    EXPECT_TRUE(holds(2, first.Child()) && holds(2, first.Grandchild()));
    EXPECT_FALSE(holds(2, second.Child()) || holds(2, second.Grandchild()));
}

TEST(ProcFilesTest, NoPidIsRefusedAndAnEndedOneHoldsNothing)
{
    std::unordered_set<uint64_t> aInodes;
    EXPECT_FALSE(ProcFiles::ReadTreeSocketInodes(0, aInodes));
    EXPECT_FALSE(ProcFiles::ReadTreeSocketInodes(-1, aInodes));
    const pid_t pidEnded = ::fork();
    if (pidEnded == 0)
        ::_exit(0);
    ASSERT_GT(pidEnded, 0);
    // Until it is reaped, an ended child stays in the process table. Afterwards the pid names
    // nothing, which must read as success with an empty set, unlike the pids 0 and -1 above.
    while (::waitpid(pidEnded, nullptr, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(ProcFiles::ReadTreeSocketInodes(pidEnded, aInodes));
    EXPECT_TRUE(aInodes.empty());
}

struct LinkCase
{
    const char *name;
    const char *link;
    uint64_t inode;
};

class SocketLinkTest : public testing::TestWithParam<LinkCase>
{
};

TEST_P(SocketLinkTest, TakesOnlyASocketLinkWithANumber)
{
    EXPECT_EQ(ProcFiles::SocketInode(GetParam().link), GetParam().inode);
}

// An inode of 0 means that the text was refused. 18446744073709551615 is the largest value a
// uint64_t holds; one more must give 0 instead of wrapping round. The File row shows that the text
// has to begin with the prefix, not merely contain it.
const LinkCase kLinkCases[] = {
    {"Socket", "socket:[12345]", 12345},
    {"LargestInode", "socket:[18446744073709551615]", 18446744073709551615u},
    {"InodeTooLarge", "socket:[18446744073709551616]", 0},
    {"Pipe", "pipe:[12345]", 0},
    {"File", "/tmp/socket:[12345]", 0},
    {"NoNumber", "socket:[]", 0},
    {"NotANumber", "socket:[12a]", 0},
    {"Signed", "socket:[-1]", 0},
    {"Unclosed", "socket:[12345", 0},
    {"Anonymous", "anon_inode:[eventfd]", 0},
};

INSTANTIATE_TEST_SUITE_P(Links, SocketLinkTest, testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
