// A file handed over by a later start is opened by the rules of the user's own
// Open: not while a server is connected, and not over changes the user keeps.
#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "model/TunModel.h"
#include "widgets/MessageBox.h"

#include <ostream>

namespace {

struct OpenRequestedRow
{
    const char *pszName;
    bool bConnected;                    // a server of the shown tree is connected
    bool bModified;                     // the shown tree has unsaved changes
    QMessageBox::StandardButton answer; // to "Save Changes ?"
    bool bAsked;
    bool bOpened;
};

void PrintTo(const OpenRequestedRow &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

const OpenRequestedRow kOpenRequestedRows[] = {
    {"Idle", false, false, QMessageBox::NoButton, false, true},
    {"ModifiedDiscarded", false, true, QMessageBox::No, true, true},
    {"ModifiedCancelled", false, true, QMessageBox::Cancel, true, false},
    {"Connected", true, false, QMessageBox::NoButton, false, false},
    {"ConnectedAndModified", true, true, QMessageBox::No, false, false},
};

class OpenRequestedTest : public AppTest, public testing::WithParamInterface<OpenRequestedRow>
{
};

TEST_P(OpenRequestedTest, FollowsTheRulesOfOpen)
{
    const QString strShown = TempPath(QStringLiteral("shown.tun"));
    const QString strHanded = TempPath(QStringLiteral("handed.tun"));
    WriteTunnelFile(strShown, {QStringLiteral("alpha")});
    WriteTunnelFile(strHanded, {QStringLiteral("beta")});
    CMainFrame frame;
    ASSERT_TRUE(frame.OpenTunnelFile(strShown));
    _TUNDATA *pServer = frame.View()->Model().Internet()->aChildren.front();
    if (GetParam().bConnected)
        pServer->SetState(ST_CONNECTED);
    frame.View()->Document().SetModified(GetParam().bModified);
    if (GetParam().answer != QMessageBox::NoButton)
        CMessageBox::SetNextAnswer(GetParam().answer);

    EXPECT_EQ(frame.OpenRequested(strHanded), GetParam().bOpened);
    EXPECT_EQ(CMessageBox::TakeShown().size(), GetParam().bAsked ? 1 : 0);
    EXPECT_EQ(frame.PathName(), GetParam().bOpened ? strHanded : strShown);
    _TUNDATA *pNow = frame.View()->Model().Internet()->aChildren.front();
    EXPECT_EQ(pNow->strHost, GetParam().bOpened ? QStringLiteral("beta") : QStringLiteral("alpha"));
    pNow->SetState(ST_DISCONNECTED);
    frame.View()->Document().SetModified(false);
}

INSTANTIATE_TEST_SUITE_P(States, OpenRequestedTest, testing::ValuesIn(kOpenRequestedRows),
                         [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
