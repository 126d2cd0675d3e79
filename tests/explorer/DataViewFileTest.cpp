/*
 * Checks how the explorer pane saves and loads tunnel files, both through files the pane writes
 * itself and through byte sequences assembled by hand. Trees built in memory go through a save and
 * a load and are then compared as text, model against widget tree. Hand-built bytes are written to
 * a temporary path and loaded, either to read the older layout or to be refused. Message boxes are
 * recorded in static state shared by the tests, so the fixture resets it around each one, and
 * failures are checked by the texts recorded there.
 */
#include "ExplorerTestSupport.h"

#include "console/ChildFrame.h"
#include "engine/SshSession.h"
#include "widgets/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Tunnel file bytes built by hand, as an older or a hostile writer would.
struct Bytes
{
    QByteArray data;
    // Appends the value low byte first, whatever the byte order of the machine: 0x02000000 becomes
    // 00 00 00 02. Returning the object lets a whole record be written as one chain.
    Bytes &U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.append(char(v >> (8 * i)));
        return *this;
    }
    // A string is its length in bytes, not characters, followed by UTF-16 units, low byte first,
    // with no terminator. "web" gives the length 6 and then 77 00 65 00 62 00; an empty string is
    // just the four length bytes.
    Bytes &Str(const char *psz)
    {
        const QString str = QString::fromUtf8(psz);
        U32(uint32_t(str.size() * 2));
        for (QChar ch : str)
            data.append(char(ch.unicode() & 0xff)).append(char(ch.unicode() >> 8));
        return *this;
    }
    // The target port comes before the listening port: 80, 8080 with host "web" reads back as
    // L8080:web:80. Children follow their parent depth first, so the count must match the records
    // chained after it.
    Bytes &V1(int32_t type, const char *user, const char *host, uint32_t port, uint32_t tport,
              int32_t ttype, int32_t children)
    {
        return U32(type).Str(user).Str(host).U32(port).U32(tport).U32(ttype).U32(children);
    }
    Bytes &V2(int32_t type, const char *user, const char *host, uint32_t port, uint32_t tport,
              int32_t ttype, int32_t local, int32_t children)
    {
        // The second layout puts the loopback flag between the forward type and the child count.
        // V1 therefore writes the flag in its last slot, and the real count is appended after it.
        return V1(type, user, host, port, tport, ttype, local).U32(children);
    }
};

class PaneFile : public testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBox::Reset();
        CMessageBox::SetAnswerAll(true);
    }
    void TearDown() override { CMessageBox::Reset(); }

    // A failed write is recorded without stopping here, because a fatal assertion cannot be used
    // in a function that returns a value. The file closes on return, so its bytes are flushed
    // before the caller loads the path.
    QString Write(const QString &strName, const QByteArray &data) const
    {
        const QString strPath = window.TempPath(strName);
        QFile file(strPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            ADD_FAILURE() << "cannot write " << strPath.toStdString();
        return strPath;
    }
    // Taking the recorded boxes also empties the record, so a second call in the same test sees
    // just what was shown since the first.
    QStringList Messages() const
    {
        QStringList texts;
        for (const CMessageBox::Shown &shown : CMessageBox::TakeShown()) {
            EXPECT_EQ(shown.icon, QMessageBox::Critical);
            texts << shown.strText;
        }
        return texts;
    }

    CTestWindow window;
};

// Covers each kind of entry, with a remote forward not limited to loopback (the final 0, shown as
// R*) and a server without a user. The two servers and the chained one give three session windows;
// tunnels have none.
void BuildSample(CTunModel &model, _TUNDATA *pInternet)
{
    _TUNDATA *pS1 = model.Add(Server("alice", "one"), pInternet);
    model.Add(Tunnel(FWD_LOCAL, 8080), pS1);
    model.Add(Tunnel(FWD_REMOTE, 9000, "db", 5432, 0), pS1);
    _TUNDATA *pC1 = model.Add(Chained("bob", "two", 2222, 2200), pS1);
    model.Add(Tunnel(FWD_DYNAMIC, 1080), pC1);
    model.Add(Server("", "three", 443), pInternet);
}

TEST_F(PaneFile, SavedThenLoadedTreesAreEqual)
{
    window.LoadTree(BuildSample);
    // Set beforehand so that the check after the save proves the flag was cleared, not that it was
    // never set.
    window.Pane().Document().SetModified(true);
    const QString strPath = window.TempPath(QStringLiteral("saved.tun"));
    ASSERT_TRUE(window.Pane().SaveFile(strPath));
    EXPECT_FALSE(window.Pane().Document().IsModified());
    EXPECT_EQ(window.Pane().windowTitle(), "Tunnels View - saved.tun");

    // A second window starts without the sample, so what it shows can come only from the file.
    CTestWindow other;
    ASSERT_TRUE(other.Pane().LoadFile(strPath));
    // Indentation is the depth, and the first digit tells the kind: 0 Internet, 1 server, 2
    // chained server, 3 tunnel. The chained entry keeps its two ports apart: 2222 listens, 2200 is
    // the server's own.
    const QStringList expected = {"0 Internet 0",
                                  "  1 alice@one:22 1",
                                  "    3 L8080:web:80 0",
                                  "    3 R*:9000:db:5432 0",
                                  "    2 L2222:bob@two:2200 1",
                                  "      3 D1080 0",
                                  "  1 @three:443 1"};
    EXPECT_EQ(DescribeModel(other.Pane().Model()), expected);
    EXPECT_EQ(DescribeTree(other.Pane()), expected);
    EXPECT_FALSE(other.Pane().Document().IsModified());
    EXPECT_EQ(other.Pane().windowTitle(), "Tunnels View - saved.tun");
    EXPECT_TRUE(other.Pane().Tree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(PaneFile, ThreeServersLoadedGiveThreeTitledSessionWindows)
{
    window.LoadTree([](CTunModel &model, _TUNDATA *pInternet) {
        model.Add(Server("alice", "one"), pInternet);
        model.Add(Server("bob", "two", 2022), pInternet);
        model.Add(Server("carol", "three"), pInternet);
    });
    ASSERT_EQ(window.WindowCount(), 3);
    QStringList titles;
    // Creation order matches the order of the servers in the model; stacking or activation order
    // would depend on which window was last in front.
    for (QMdiSubWindow *pWindow : window.Area()->subWindowList(QMdiArea::CreationOrder))
        titles << pWindow->windowTitle();
    EXPECT_EQ(titles, QStringList({"alice@one:22", "bob@two:2022", "carol@three:22"}));
    for (_TUNDATA *pServer : window.Internet()->aChildren) {
        auto *pSession = dynamic_cast<CSshSession *>(pServer->pSession.get());
        ASSERT_NE(pSession, nullptr);
        EXPECT_EQ(pSession->Console(), CTestWindow::Frame(pServer)->GetStdOut());
    }
}

TEST_F(PaneFile, LoadingReplacesTheTreeAndClosesItsWindows)
{
    window.LoadTree(BuildSample);
    // A QPointer turns null when its object is destroyed, so this detects a real deletion and not
    // just a hidden window.
    QPointer<CChildFrame> pOld = CTestWindow::Frame(window.Child(0));
    window.LoadTree([](CTunModel &model, _TUNDATA *pInternet) {
        model.Add(Server("dave", "four"), pInternet);
    });
    EXPECT_TRUE(pOld.isNull());
    EXPECT_EQ(window.WindowCount(), 1);
    EXPECT_EQ(DescribeTree(window.Pane()), QStringList({"0 Internet 0", "  1 dave@four:22 1"}));
}

// A first-layout file has no version word and no loopback flag: its forwards
// listen on the loopback interface only.
TEST_F(PaneFile, FirstLayoutFileReadsBackWithLoopbackOnlyForwards)
{
    Bytes file;
    file.V1(TUN_INTERNET, "", "Internet", 0, 0, 0, 1)
        .V1(TUN_SERVER, "alice", "one", 22, 0, 0, 2)
        .V1(TUN_TUNNEL, "", "web", 80, 8080, FWD_LOCAL, 0)
        .V1(TUN_TUNNEL, "", "db", 5432, 15432, FWD_REMOTE, 0);
    ASSERT_TRUE(window.Pane().LoadFile(Write(QStringLiteral("old.tun"), file.data)));
    EXPECT_EQ(DescribeTree(window.Pane()),
              QStringList({"0 Internet 0", "  1 alice@one:22 1", "    3 L8080:web:80 0",
                           "    3 R15432:db:5432 0"}));
    for (const _TUNDATA *pTunnel : window.Child(0)->aChildren)
        EXPECT_EQ(pTunnel->bLocalhostOnly, 1);
    EXPECT_EQ(window.WindowCount(), 1);
}

struct DamagedCase
{
    const char *pszName;
    // A function rather than the bytes, so that large inputs such as the deep nesting are built
    // only when their test runs.
    std::function<QByteArray()> fnBytes;
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the raw
// bytes of the row.
void PrintTo(const DamagedCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class DamagedFile : public PaneFile, public testing::WithParamInterface<DamagedCase>
{
};

// A file that cannot be read whole changes nothing: the tree, its windows, the
// modified flag and the caption stay as they were.
TEST_P(DamagedFile, LeavesTheCurrentTreeUntouched)
{
    window.LoadTree(BuildSample);
    window.Pane().Document().SetModified(true);
    const QStringList tree = DescribeTree(window.Pane());
    const QString strCaption = window.Pane().windowTitle();
    // Equal text is not enough, since a rebuilt tree would describe itself the same way. The
    // frame, entry and session pointers show that the very same objects survive the refused load.
    QPointer<CChildFrame> pFrame = CTestWindow::Frame(window.Child(0));
    _TUNDATA *pServer = window.Child(0);
    const CSessionBase *pSession = pServer->pSession.get();

    EXPECT_FALSE(window.Pane().LoadFile(Write(QStringLiteral("bad.tun"), GetParam().fnBytes())));
    EXPECT_EQ(Messages(), QStringList({"Load File Error"}));
    EXPECT_EQ(DescribeTree(window.Pane()), tree);
    EXPECT_EQ(DescribeModel(window.Pane().Model()), tree);
    EXPECT_TRUE(window.Pane().Document().IsModified());
    EXPECT_EQ(window.Pane().windowTitle(), strCaption);
    EXPECT_FALSE(pFrame.isNull());
    EXPECT_EQ(window.WindowCount(), 3);
    EXPECT_EQ(window.Child(0), pServer);
    EXPECT_EQ(pServer->pSession.get(), pSession);
}

// Each record announces one child and the last is a tunnel with none, so the counts and the data
// agree throughout. Only the depth of the nesting is unusual.
QByteArray Deep(int nDepth)
{
    Bytes file;
    file.U32(0x02000000).V2(TUN_INTERNET, "", "Internet", 0, 0, 0, 0, 1);
    file.V2(TUN_SERVER, "a", "h", 22, 0, 0, 1, 1);
    for (int i = 0; i < nDepth; ++i)
        file.V2(TUN_CHAINED, "a", "h", 22, 2000, 0, 1, 1);
    file.V2(TUN_TUNNEL, "", "h", 80, 8080, 0, 1, 0);
    return file.data;
}

INSTANTIATE_TEST_SUITE_P(
    Explorer, DamagedFile,
    testing::Values(
        DamagedCase{"Empty", [] { return QByteArray(); }},
        DamagedCase{"EndsInsideARecord",
                    [] {
                        Bytes file;
                        file.U32(0x02000000).V2(TUN_INTERNET, "", "Internet", 0, 0, 0, 0, 1);
                        file.V2(TUN_SERVER, "alice", "one", 22, 0, 0, 1, 0);
                        // Cuts the four bytes of the child count and two of the loopback flag, so
                        // the data ends in the middle of a number.
                        return file.data.left(file.data.size() - 6);
                    }},
        DamagedCase{"HugeStringLength",
                    [] {
                        Bytes file;
                        // The user string claims nearly 2 GB while just 64 bytes follow.
                        file.U32(0x02000000).U32(TUN_INTERNET).U32(0x7ffffff0u);
                        return file.data + QByteArray(64, 'x');
                    }},
        DamagedCase{
            "HugeChildCount",
            [] {
                Bytes file;
                // The largest signed 32-bit count, with no child record behind it.
                file.U32(0x02000000).V2(TUN_INTERNET, "", "Internet", 0, 0, 0, 0, 0x7fffffff);
                return file.data;
            }},
        DamagedCase{"DeepNesting", [] { return Deep(5000); }},
        DamagedCase{"ServerAtTheTop",
                    [] {
                        Bytes file;
                        // A complete record, but the root is a server instead of the Internet
                        // node.
                        file.U32(0x02000000).V2(TUN_SERVER, "alice", "one", 22, 0, 0, 1, 0);
                        return file.data;
                    }}),
    [](const testing::TestParamInfo<DamagedCase> &info) { return info.param.pszName; });

TEST_F(PaneFile, MissingFileIsALoadError)
{
    EXPECT_FALSE(window.Pane().LoadFile(window.TempPath(QStringLiteral("none.tun"))));
    EXPECT_EQ(Messages(), QStringList({"Load File Error"}));
    EXPECT_EQ(DescribeTree(window.Pane()), QStringList({"0 Internet 0"}));
}

// A save that fails keeps the unsaved-changes flag, the caption and the old file.
TEST_F(PaneFile, FailedSaveKeepsTheFlagTheCaptionAndTheOldFile)
{
    window.LoadTree(BuildSample);
    window.Pane().Document().SetModified(true);
    // The parent folders do not exist, so no file can be created there.
    EXPECT_FALSE(window.Pane().SaveFile(window.TempPath(QStringLiteral("missing/folder/x.tun"))));
    EXPECT_EQ(Messages(), QStringList({"Save File Error"}));
    EXPECT_TRUE(window.Pane().Document().IsModified());
    EXPECT_EQ(window.Pane().windowTitle(), "Tunnels View - built.tun");

    // A folder in the place of the file: the rename cannot replace it.
    const QString strPath = window.TempPath(QStringLiteral("taken.tun"));
    ASSERT_TRUE(QDir().mkdir(strPath));
    EXPECT_FALSE(window.Pane().SaveFile(strPath));
    EXPECT_EQ(Messages(), QStringList({"Save File Error"}));
    EXPECT_TRUE(window.Pane().Document().IsModified());
    EXPECT_TRUE(QFileInfo(strPath).isDir());
}

} // namespace
