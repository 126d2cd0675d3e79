/*
 * Drives the entry dialog through its controls and checks what it shows for each kind of entry,
 * how it is laid out, what OK accepts or refuses and what Cancel leaves alone. Two tables carry
 * most of the work: ShapeCase rows name the visible controls, OkCase rows pair field texts with
 * the expected message. Tests set the dialog's fields first, then show it, then reach the controls
 * by resource id. Refusals are read back from the message boxes that CMessageBox recorded, so no
 * test waits for a person.
 */
#include "ExplorerTestSupport.h"

#include "explorer/TunItemDlg.h"
#include "resources/Resource.h"
#include "widgets/DialogUnits.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The controls whose visibility the entry decides, in a fixed order.
constexpr int kShaped[] = {
    IDC_HOST_LABEL,        IDC_HOST,        IDC_PORT_LABEL,        IDC_PORT,
    IDC_USER_LABEL,        IDC_USER,        IDC_TUNNEL_TYPE_LABEL, IDC_TUNNEL_TYPE,
    IDC_TUNNEL_PORT_LABEL, IDC_TUNNEL_PORT, IDC_LOCALHOST_ONLY};

// Tries the control kinds in turn. A null control fails each cast as well, so a wrong id gives an
// empty string and a failed comparison rather than a crash.
QString Text(const CTunItemDlg &dlg, int nId)
{
    QWidget *pControl = dlg.GetDlgItem(nId);
    if (auto *pEdit = qobject_cast<QLineEdit *>(pControl))
        return pEdit->text();
    if (auto *pLabel = qobject_cast<QLabel *>(pControl))
        return pLabel->text();
    if (auto *pCombo = qobject_cast<QComboBox *>(pControl))
        return pCombo->currentText();
    return {};
}

// The cast is unchecked: nId must name a line edit.
void SetText(CTunItemDlg &dlg, int nId, const char *pszText)
{
    static_cast<QLineEdit *>(dlg.GetDlgItem(nId))->setText(QString::fromUtf8(pszText));
}

// "1" for a shown control, "0" for a hidden one, in the order of kShaped.
std::string Shown(const CTunItemDlg &dlg)
{
    std::string str;
    // isHidden reads the control's own flag, so the answer does not depend on the dialog itself
    // being on screen.
    for (const int nId : kShaped)
        str += dlg.GetDlgItem(nId)->isHidden() ? '0' : '1';
    return str;
}

// The user picks another forward type in the drop-down list.
void PickTunnelType(CTunItemDlg &dlg, int nIndex)
{
    auto *pCombo = static_cast<QComboBox *>(dlg.GetDlgItem(IDC_TUNNEL_TYPE));
    // Setting the index from code does not emit activated, which Qt keeps for the user's choice,
    // so the signal is sent by hand. The rows pass a forward type as nIndex and so rely on the
    // list following the order of the FWD_ values.
    pCombo->setCurrentIndex(nIndex);
    Q_EMIT pCombo->activated(nIndex);
}

struct ShapeCase
{
    const char *pszName;
    int32_t nType;
    int32_t nTunnelType;
    int nPickedType; // -1: none picked after opening
    const char *pszCaption;
    const char *pszShown; // in the order of kShaped
    // Compared even where the label is hidden: a tunnel opened as dynamic has an empty label,
    // while one switched from local to dynamic keeps "Destination Host" behind the scenes.
    const char *pszHostLabel;
    // The text expected when no port was set beforehand: 22 for both server kinds, 0 for tunnels.
    const char *pszPort;
};

// Found by GoogleTest through the argument's type; without it a failure would print the row as raw
// bytes.
void PrintTo(const ShapeCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class DialogShape : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(DialogShape, ShowsOnlyWhatTheEntryUses)
{
    const ShapeCase &row = GetParam();
    CTunItemDlg dlg;
    dlg.m_nType = row.nType;
    dlg.m_nTunnelType = row.nTunnelType;
    dlg.m_bLocalhostOnly = 1;
    dlg.show();
    // Picked only after show, so that the row tests an open dialog changing its shape, not one
    // that opens in the new shape.
    if (row.nPickedType >= 0)
        PickTunnelType(dlg, row.nPickedType);

    EXPECT_EQ(dlg.windowTitle(), row.pszCaption);
    EXPECT_EQ(Shown(dlg), row.pszShown);
    EXPECT_EQ(Text(dlg, IDC_HOST_LABEL), row.pszHostLabel);
    EXPECT_EQ(Text(dlg, IDC_PORT), row.pszPort);
    // Holds for hidden check boxes too, as in the server rows, whose last digit is 0.
    EXPECT_TRUE(static_cast<QCheckBox *>(dlg.GetDlgItem(IDC_LOCALHOST_ONLY))->isChecked());
}

// To read a mask, take "11110011111" for a local tunnel: host and port with their labels are
// shown, the two user controls are hidden, and type, tunnel port and check box are shown. A
// dynamic tunnel has no fixed destination, so "00000011110" leaves just the type and the tunnel
// port with their labels.
INSTANTIATE_TEST_SUITE_P(
    Explorer, DialogShape,
    testing::Values(
        // host label, host, port label, port, user label, user, type label, type,
        // tunnel port label, tunnel port, check box
        ShapeCase{"NewServer", TUN_SERVER, FWD_LOCAL, -1, "Add SSH Server", "11111100000",
                  "Server SSH", "22"},
        ShapeCase{"NewChainedServer", TUN_CHAINED, FWD_LOCAL, -1, "Add Concatenate SSH Server",
                  "11111111110", "Server SSH", "22"},
        ShapeCase{"NewLocalTunnel", TUN_TUNNEL, FWD_LOCAL, -1, "Add Tunnel", "11110011111",
                  "Destination Host", "0"},
        ShapeCase{"RemoteTunnel", TUN_TUNNEL, FWD_REMOTE, -1, "Add Tunnel", "11110011111",
                  "Destination Host", "0"},
        ShapeCase{"DynamicTunnel", TUN_TUNNEL, FWD_DYNAMIC, -1, "Add Tunnel", "00000011110", "",
                  "0"},
        ShapeCase{"LocalTunnelTurnedDynamic", TUN_TUNNEL, FWD_LOCAL, FWD_DYNAMIC, "Add Tunnel",
                  "00000011110", "Destination Host", "0"},
        ShapeCase{"DynamicTunnelTurnedRemote", TUN_TUNNEL, FWD_DYNAMIC, FWD_REMOTE, "Add Tunnel",
                  "11110011111", "Destination Host", "0"}),
    [](const testing::TestParamInfo<ShapeCase> &info) { return info.param.pszName; });

// Editing shows the fields of the entry under the caption of adding one; a port
// that is already set is kept.
TEST(EntryDialog, EditingShowsTheEntryUnderTheAddCaption)
{
    CTunItemDlg dlg;
    // The two ports differ from each other and from the default 22, so a swapped or refilled port
    // would be noticed.
    dlg.SetFields({TUN_CHAINED, "bob", "two", 2200, 2222, FWD_REMOTE, 0});
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Add Concatenate SSH Server");
    EXPECT_EQ(Text(dlg, IDC_HOST), "two");
    EXPECT_EQ(Text(dlg, IDC_USER), "bob");
    EXPECT_EQ(Text(dlg, IDC_PORT), "2200");
    EXPECT_EQ(Text(dlg, IDC_TUNNEL_PORT), "2222");
    EXPECT_EQ(Text(dlg, IDC_TUNNEL_TYPE), "Remote Forward");
}

// The template's dialog units become pixels of the dialog's font.
TEST(EntryDialog, LayoutFollowsTheTemplateInDialogUnits)
{
    CTunItemDlg dlg;
    // Built from the dialog's own font, so the test holds whatever font the platform supplies.
    const CDialogUnits units(dlg.font());
    // The expected pixels below come from units itself, so a collapsed font measurement needs a
    // check of its own.
    EXPECT_GT(units.BaseWidth(), 2);
    EXPECT_EQ(dlg.size(), QSize(units.X(136), units.Y(127)));
    EXPECT_EQ(dlg.GetDlgItem(IDC_HOST)->geometry(), units.Rect(7, 17, 76, 12));
    EXPECT_EQ(dlg.GetDlgItem(IDC_TUNNEL_PORT)->geometry(), units.Rect(90, 76, 39, 12));
    EXPECT_EQ(dlg.GetDlgItem(IDCANCEL)->geometry(), units.Rect(79, 106, 50, 14));
    EXPECT_TRUE(static_cast<QPushButton *>(dlg.GetDlgItem(IDOK))->isDefault());
}

struct OkCase
{
    const char *pszName;
    int32_t nType;
    int32_t nTunnelType;
    const char *pszHost;
    const char *pszUser;
    // Ports are texts because rows need input that no port number can hold, such as "ssh" or
    // "-22".
    const char *pszPort;
    const char *pszTunnelPort;
    const char *pszMessage; // null: accepted
    // The field that must get the focus on refusal; 0 in accepted rows, which return before it is
    // read.
    int nFocusId;
};

void PrintTo(const OkCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class DialogOk : public testing::TestWithParam<OkCase>
{
protected:
    void SetUp() override
    {
        // The message box state is static and shared by the whole test program, so it is reset
        // both before and after each row.
        CMessageBox::Reset();
        // With nobody to press a button, a box left waiting for an answer would hold up the click
        // on OK.
        CMessageBox::SetAnswerAll(true);
    }
    void TearDown() override { CMessageBox::Reset(); }
};

constexpr const char *kRange = "Enter an integer between 1 and 65535.";
// For text that does not parse as an unsigned 32-bit number, while kRange is for numbers outside
// the limits. 4294967318 belongs here: it is 2^32 + 22, and cut to 32 bits it would pass as port
// 22.
constexpr const char *kNumber = "Enter a positive integer.";
constexpr const char *kHost = "The host name cannot contain blanks, control characters, '#', "
                              "'\"', \"'\", '\\', '$', '%' or '@', nor start with '-' or '=': "
                              "the ssh client could not be given it safely.";
constexpr const char *kUser = "The user name cannot contain blanks, control characters, '#', "
                              "'\"', \"'\", '\\', '$' or '%', nor start with '-' or '=': the "
                              "ssh client could not be given it safely.";
constexpr const char *kNoHost = "Enter the host name.";
constexpr const char *kNoUser = "Enter the user name.";

// Fills an open dialog, clicks OK and follows one of two paths. An accepted row closes the dialog
// and stores the host; a refused one shows a single warning, stays open and points the user to the
// bad field.
TEST_P(DialogOk, AcceptsValidFieldsAndRefusesTheFirstBadOne)
{
    const OkCase &row = GetParam();
    CTunItemDlg dlg;
    dlg.m_nType = row.nType;
    dlg.m_nTunnelType = row.nTunnelType;
    dlg.m_bLocalhostOnly = 1;
    dlg.show();
    // Typed after show, so nothing that opening puts into the controls can replace the row's
    // texts. Hidden controls are filled as well, which lets a row prove that they are ignored.
    SetText(dlg, IDC_HOST, row.pszHost);
    SetText(dlg, IDC_USER, row.pszUser);
    SetText(dlg, IDC_PORT, row.pszPort);
    SetText(dlg, IDC_TUNNEL_PORT, row.pszTunnelPort);
    static_cast<QPushButton *>(dlg.GetDlgItem(IDOK))->click();

    const QList<CMessageBox::Shown> shown = CMessageBox::TakeShown();
    if (!row.pszMessage) {
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.m_strHost, row.pszHost);
        return;
    }
    // Must stop the test here, since the next lines read shown[0].
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].strText, row.pszMessage);
    EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_bValidating);
    auto *pField = static_cast<QLineEdit *>(dlg.GetDlgItem(row.nFocusId));
    // Asks the dialog rather than the application, so the check does not need the window to be
    // active.
    EXPECT_EQ(dlg.focusWidget(), pField);
    // The whole text is selected, so typing replaces it at once.
    EXPECT_EQ(pField->selectedText(), pField->text());
}

// What counts as valid depends on the entry. Tunnel port 0 passes for a local forward but not for
// a remote or dynamic one, nor for a chained server. A dynamic forward accepts an empty host and
// destination port 0. The user "not shown" contains a blank, yet passes for a tunnel because that
// field is hidden there.
INSTANTIATE_TEST_SUITE_P(
    Explorer, DialogOk,
    testing::Values(
        OkCase{"Server", TUN_SERVER, FWD_LOCAL, "one.example", "alice", "22", "0", nullptr, 0},
        OkCase{"ServerHighestPort", TUN_SERVER, FWD_LOCAL, "one", "alice", "65535", "0", nullptr,
               0},
        OkCase{"ServerPortZero", TUN_SERVER, FWD_LOCAL, "one", "alice", "0", "0", kRange, IDC_PORT},
        OkCase{"ServerPortTooHigh", TUN_SERVER, FWD_LOCAL, "one", "alice", "70000", "0", kRange,
               IDC_PORT},
        OkCase{"ServerPortNotANumber", TUN_SERVER, FWD_LOCAL, "one", "alice", "ssh", "0", kNumber,
               IDC_PORT},
        OkCase{"ServerPortNegative", TUN_SERVER, FWD_LOCAL, "one", "alice", "-22", "0", kNumber,
               IDC_PORT},
        OkCase{"ServerPortBeyond32Bits", TUN_SERVER, FWD_LOCAL, "one", "alice", "4294967318", "0",
               kNumber, IDC_PORT},
        OkCase{"ServerHostWithBlank", TUN_SERVER, FWD_LOCAL, "one two", "alice", "22", "0", kHost,
               IDC_HOST},
        OkCase{"ServerHostWithNewline", TUN_SERVER, FWD_LOCAL, "one\nProxyCommand x", "alice", "22",
               "0", kHost, IDC_HOST},
        OkCase{"ServerUserAsOption", TUN_SERVER, FWD_LOCAL, "one", "-oProxyCommand=x", "22", "0",
               kUser, IDC_USER},
        OkCase{"ServerUserWithPercent", TUN_SERVER, FWD_LOCAL, "one", "al%ice", "22", "0", kUser,
               IDC_USER},
        OkCase{"ChainedDynamicTunnelPortZero", TUN_CHAINED, FWD_DYNAMIC, "two", "bob", "22", "0",
               kRange, IDC_TUNNEL_PORT},
        OkCase{"LocalForwardClientChosenPort", TUN_TUNNEL, FWD_LOCAL, "web", "", "80", "0", nullptr,
               0},
        OkCase{"LocalForwardDestinationPortZero", TUN_TUNNEL, FWD_LOCAL, "web", "", "0", "8080",
               kRange, IDC_PORT},
        OkCase{"RemoteForwardPortZero", TUN_TUNNEL, FWD_REMOTE, "web", "", "80", "0", kRange,
               IDC_TUNNEL_PORT},
        OkCase{"DynamicForwardPortZero", TUN_TUNNEL, FWD_DYNAMIC, "", "", "0", "0", kRange,
               IDC_TUNNEL_PORT},
        OkCase{"DynamicForwardAnyDestinationPort", TUN_TUNNEL, FWD_DYNAMIC, "", "", "0", "1080",
               nullptr, 0},
        OkCase{"TunnelHostWithHash", TUN_TUNNEL, FWD_LOCAL, "web#1", "", "80", "8080", kHost,
               IDC_HOST},
        OkCase{"TunnelIgnoresHiddenUser", TUN_TUNNEL, FWD_LOCAL, "web", "not shown", "80", "8080",
               nullptr, 0},
        // The same names the connect would refuse, refused where they can be mended.
        OkCase{"ServerHostWithAt", TUN_SERVER, FWD_LOCAL, "bank@attacker.example", "alice", "22",
               "0", kHost, IDC_HOST},
        OkCase{"ServerUserWithAt", TUN_SERVER, FWD_LOCAL, "one", "alice@corp.example", "22", "0",
               nullptr, 0},
        OkCase{"ServerUserWithApostrophe", TUN_SERVER, FWD_LOCAL, "one", "o'brien", "22", "0",
               kUser, IDC_USER},
        OkCase{"ServerHostWithApostrophe", TUN_SERVER, FWD_LOCAL, "o'ne", "alice", "22", "0", kHost,
               IDC_HOST},
        OkCase{"ServerUserWithBackslashes", TUN_SERVER, FWD_LOCAL, "one", "a\\\\b", "22", "0",
               kUser, IDC_USER},
        OkCase{"ServerHostWithLeadingEquals", TUN_SERVER, FWD_LOCAL, "=one", "alice", "22", "0",
               kHost, IDC_HOST},
        OkCase{"ServerEmptyHost", TUN_SERVER, FWD_LOCAL, "", "alice", "22", "0", kNoHost, IDC_HOST},
        OkCase{"ServerEmptyUser", TUN_SERVER, FWD_LOCAL, "one", "", "22", "0", kNoUser, IDC_USER},
        OkCase{"ChainedHostWithAt", TUN_CHAINED, FWD_LOCAL, "two@evil", "bob", "22", "0", kHost,
               IDC_HOST},
        OkCase{"ChainedEmptyUser", TUN_CHAINED, FWD_LOCAL, "two", "", "22", "0", kNoUser, IDC_USER},
        OkCase{"LocalTunnelHostWithAt", TUN_TUNNEL, FWD_LOCAL, "me@web", "", "80", "8080", kHost,
               IDC_HOST},
        OkCase{"LocalTunnelHostWithApostrophe", TUN_TUNNEL, FWD_LOCAL, "w'e'b", "", "80", "8080",
               kHost, IDC_HOST},
        OkCase{"LocalTunnelHostWithVariable", TUN_TUNNEL, FWD_LOCAL, "${HOME}", "", "80", "8080",
               kHost, IDC_HOST},
        OkCase{"LocalTunnelEmptyHost", TUN_TUNNEL, FWD_LOCAL, "", "", "80", "8080", kNoHost,
               IDC_HOST},
        OkCase{"RemoteTunnelEmptyHost", TUN_TUNNEL, FWD_REMOTE, "", "", "80", "9090", kNoHost,
               IDC_HOST}),
    [](const testing::TestParamInfo<OkCase> &info) { return info.param.pszName; });

// Cancel leaves the caller's fields alone, whatever the controls hold.
TEST(EntryDialog, CancelKeepsTheFields)
{
    CTunItemDlg dlg;
    dlg.SetFields({TUN_SERVER, "alice", "one", 22, 0, FWD_LOCAL, 1});
    dlg.show();
    // A valid host on purpose: nothing but Cancel itself keeps it out of m_strHost.
    SetText(dlg, IDC_HOST, "elsewhere");
    static_cast<QPushButton *>(dlg.GetDlgItem(IDCANCEL))->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.m_strHost, "one");
}

} // namespace
