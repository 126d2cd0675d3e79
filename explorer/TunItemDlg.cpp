/*
 * Builds the entry dialog from a table of controls and moves values between those controls and the
 * public members. DoDataExchange() is the centre: it fills the controls when the dialog is first
 * shown, and reads them back when the forward type changes or OK is pressed. Only the OK path sets
 * m_bValidating, which turns refusals on; a change of forward type merely stores what it can and
 * lays the controls out anew. Each exchange ends in ApplyVisibility() unless a field was refused,
 * and the hidden state it sets decides which fields the next check skips.
 */
#include "explorer/TunItemDlg.h"

#include "engine/ClientConfig.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "widgets/DialogUnits.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr uint32_t kMinPort = 1;
constexpr uint32_t kMaxPort = 65535;

// Template 312, in dialog units.
struct ControlRes
{
    int nId;
    enum Kind
    {
        Static,
        Edit,
        ComboBox,
        CheckBox,
        DefPushButton,
        PushButton
    } kind;
    // Position and size in dialog units; CreateControls() converts them to pixels for the dialog's
    // font.
    int x, y, cx, cy;
    const char *pszText;
};

constexpr ControlRes kTemplate[] = {
    {IDC_HOST_LABEL, ControlRes::Static, 7, 7, 76, 8, "Host"},
    {IDC_HOST, ControlRes::Edit, 7, 17, 76, 12, ""},
    {IDC_PORT_LABEL, ControlRes::Static, 90, 7, 39, 8, "Port"},
    {IDC_PORT, ControlRes::Edit, 90, 17, 39, 12, ""},
    {IDC_USER_LABEL, ControlRes::Static, 7, 33, 76, 8, "User"},
    {IDC_USER, ControlRes::Edit, 7, 44, 76, 12, ""},
    {IDC_TUNNEL_TYPE_LABEL, ControlRes::Static, 7, 66, 76, 8, "Tunnel Type"},
    // A drop-down list's height includes its list; the closed box is one edit tall.
    {IDC_TUNNEL_TYPE, ControlRes::ComboBox, 7, 76, 76, 12, ""},
    {IDC_TUNNEL_PORT_LABEL, ControlRes::Static, 90, 66, 39, 8, "Tunnel Port"},
    {IDC_TUNNEL_PORT, ControlRes::Edit, 90, 76, 39, 12, ""},
    {IDC_LOCALHOST_ONLY, ControlRes::CheckBox, 7, 92, 122, 12, "Allow localhost only"},
    {IDOK, ControlRes::DefPushButton, 7, 106, 50, 14, "OK"},
    {IDCANCEL, ControlRes::PushButton, 79, 106, 50, 14, "Cancel"},
};
constexpr int kDialogWidth = 136;
constexpr int kDialogHeight = 127;

// Parses the text of a port field: decimal digits only, within 32 bits.
bool ParseUnsigned(const QString &strText, uint32_t &nValue)
{
    const QString strTrimmed = strText.trimmed();
    // The digit test rejects signs and inner spaces, while blanks around the number were trimmed:
    // " 22 " gives 22, "-1" and "2 2" fail.
    if (strTrimmed.isEmpty() ||
        !std::all_of(strTrimmed.begin(), strTrimmed.end(), [](QChar ch) { return ch.isDigit(); }))
        return false;
    bool bOk = false;
    const uint nParsed = strTrimmed.toUInt(&bOk);
    // A number above 4294967295 does not fit and fails here; nValue then keeps its old value.
    if (!bOk)
        return false;
    nValue = nParsed;
    return true;
}

} // namespace

CTunItemDlg::CTunItemDlg(QWidget *pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Dialog"));
    CreateControls();
}

void CTunItemDlg::CreateControls()
{
    const CDialogUnits units(font());
    for (const ControlRes &res : kTemplate) {
        const QString strText = QString::fromUtf8(res.pszText);
        QWidget *pControl = nullptr;
        switch (res.kind) {
        case ControlRes::Static:
            pControl = new QLabel(strText, this);
            break;
        case ControlRes::Edit:
            pControl = new QLineEdit(this);
            break;
        case ControlRes::ComboBox:
            m_pTunnelType = new QComboBox(this);
            // The item's index is stored as m_nTunnelType and compared with the FWD_ constants, so
            // the order of these texts must follow their values.
            m_pTunnelType->addItems({QStringLiteral("Local Forward"),
                                     QStringLiteral("Remote Forward"),
                                     QStringLiteral("Dynamic Forward")});
            pControl = m_pTunnelType;
            break;
        case ControlRes::CheckBox:
            pControl = new QCheckBox(strText, this);
            break;
        case ControlRes::DefPushButton:
        case ControlRes::PushButton: {
            auto *pButton = new QPushButton(strText, this);
            // Enter presses OK. Cancel has auto-default switched off so that it does not become
            // the default button when it gets the focus.
            pButton->setDefault(res.kind == ControlRes::DefPushButton);
            pButton->setAutoDefault(res.kind == ControlRes::DefPushButton);
            pControl = pButton;
            break;
        }
        }
        pControl->setGeometry(units.Rect(res.x, res.y, res.cx, res.cy));
        // The lookup table does not own the controls; they are children of the dialog and are
        // deleted with it. The static casts elsewhere depend on each id having the kind that the
        // template gives it.
        m_aControls.insert(res.nId, pControl);
    }
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));

    connect(static_cast<QPushButton *>(GetDlgItem(IDOK)), &QPushButton::clicked, this,
            &CTunItemDlg::OnOK);
    connect(static_cast<QPushButton *>(GetDlgItem(IDCANCEL)), &QPushButton::clicked, this,
            &CTunItemDlg::reject);
    // activated is sent only for a choice by the user, so filling the combo box in
    // DoDataExchange(false) does not call back into an exchange.
    connect(m_pTunnelType, &QComboBox::activated, this, &CTunItemDlg::OnSelChangeTunnelType);
}

QLineEdit *CTunItemDlg::Edit(int nId) const
{
    return static_cast<QLineEdit *>(GetDlgItem(nId));
}

CTunFields CTunItemDlg::Fields() const
{
    return {m_nType, m_strUser, m_strHost, m_nPort, m_nTunnelPort, m_nTunnelType, m_bLocalhostOnly};
}

void CTunItemDlg::SetFields(const CTunFields &fields)
{
    m_nType = fields.nType;
    m_strUser = fields.strUser;
    m_strHost = fields.strHost;
    m_nPort = fields.nPort;
    m_nTunnelPort = fields.nTunnelPort;
    m_nTunnelType = fields.nTunnelType;
    m_bLocalhostOnly = fields.bLocalhostOnly;
}

void CTunItemDlg::showEvent(QShowEvent *pEvent)
{
    // The controls are filled on the first show only; a later show would otherwise overwrite what
    // the user has typed with the members.
    if (!m_bInitialized) {
        m_bInitialized = true;
        OnInitDialog();
    }
    QDialog::showEvent(pEvent);
}

void CTunItemDlg::OnInitDialog()
{
    DoDataExchange(false);
    m_bValidating = false;
    switch (m_nType) {
    case TUN_SERVER:
        setWindowTitle(QStringLiteral("Add SSH Server"));
        break;
    case TUN_CHAINED:
        setWindowTitle(QStringLiteral("Add Concatenate SSH Server"));
        break;
    case TUN_TUNNEL:
        setWindowTitle(QStringLiteral("Add Tunnel"));
        break;
    default:
        break;
    }
    // A server without a port starts with 22, the standard SSH port; a port that is already set,
    // such as 2222, stays.
    if ((m_nType == TUN_SERVER || m_nType == TUN_CHAINED) && m_nPort == 0)
        m_nPort = 22;
    // The port may have changed since the first exchange, so the controls are filled once more to
    // show it.
    DoDataExchange(false);
}

bool CTunItemDlg::DoDataExchange(bool bSave)
{
    auto *pCheck = static_cast<QCheckBox *>(GetDlgItem(IDC_LOCALHOST_ONLY));
    if (!bSave) {
        Edit(IDC_HOST)->setText(m_strHost);
        Edit(IDC_USER)->setText(m_strUser);
        // A forward type outside the list selects nothing instead of a wrong item.
        m_pTunnelType->setCurrentIndex(
            m_nTunnelType >= 0 && m_nTunnelType < m_pTunnelType->count() ? m_nTunnelType : -1);
        Edit(IDC_PORT)->setText(QString::number(m_nPort));
        pCheck->setChecked(m_bLocalhostOnly != 0);
        Edit(IDC_TUNNEL_PORT)->setText(QString::number(m_nTunnelPort));
        ApplyVisibility();
        return true;
    }

    // The names and the forward type are stored before any check, so after a refused OK these
    // members already hold the new texts. The caller should take the fields only when the dialog
    // was accepted.
    m_strHost = Edit(IDC_HOST)->text();
    m_strUser = Edit(IDC_USER)->text();
    // Must be read before the ports and before ApplyVisibility(), as both the range checks and the
    // layout depend on the new type.
    m_nTunnelType = m_pTunnelType->currentIndex();
    // The names go onto the ssh client's configuration lines; a name that could
    // change what a line says is refused here, where the user can still mend it.
    if (!ExchangeSafeName(IDC_HOST, m_strHost, ConfigName::Host) ||
        !ExchangeSafeName(IDC_USER, m_strUser, ConfigName::User))
        return false;
    if (!ExchangePort(IDC_PORT, m_nPort, m_nTunnelType != FWD_DYNAMIC))
        return false;
    m_bLocalhostOnly = pCheck->isChecked() ? 1 : 0;
    if (!ExchangePort(IDC_TUNNEL_PORT, m_nTunnelPort,
                      m_nTunnelType == FWD_REMOTE || m_nTunnelType == FWD_DYNAMIC))
        return false;
    ApplyVisibility();
    return true;
}

// A field the entry does not use is hidden; it is neither read nor checked, so a
// leftover in it can never hold the dialog open on a field the user cannot see.
bool CTunItemDlg::ExchangeSafeName(int nId, QString &strValue, ConfigName kind)
{
    if (!m_bValidating || GetDlgItem(nId)->isHidden() || IsSafeConfigValue(strValue, kind))
        return true;
    const bool bHost = kind == ConfigName::Host;
    // An empty name gets a message of its own, so that the user is told to fill the field in and
    // not to look for a bad character.
    if (strValue.isEmpty())
        Refuse(nId, StringTable::Load(bHost ? IDS_EMPTY_HOST : IDS_EMPTY_USER));
    else
        Refuse(nId, StringTable::Load(bHost ? IDS_UNSAFE_HOST : IDS_UNSAFE_USER));
    return false;
}

bool CTunItemDlg::ExchangePort(int nId, uint32_t &nValue, bool bCheckRange)
{
    // A hidden port keeps the member's value, whatever text its control still holds.
    if (GetDlgItem(nId)->isHidden())
        return true;
    uint32_t nParsed = 0;
    if (!ParseUnsigned(Edit(nId)->text(), nParsed)) {
        // Only OK insists; a change of forward type reshapes the dialog regardless.
        if (!m_bValidating)
            return true;
        Refuse(nId, StringTable::Load(IDS_PARSE_UINT));
        return false;
    }
    // On OK a checked port must lie in 1 to 65535, so 0 and 70000 are refused; the member is
    // written only after this test.
    if (m_bValidating && bCheckRange && (nParsed < kMinPort || nParsed > kMaxPort)) {
        Refuse(nId, StringTable::Load(IDS_PARSE_INT_RANGE).arg(kMinPort).arg(kMaxPort));
        return false;
    }
    nValue = nParsed;
    return true;
}

void CTunItemDlg::Refuse(int nId, const QString &strMessage)
{
    // The message comes first; the focus and the selected text are then ready for the user to type
    // a replacement. The id must be that of an edit control.
    CMessageBox::Show(this, strMessage, QMessageBox::Warning);
    QLineEdit *pEdit = Edit(nId);
    pEdit->setFocus(Qt::OtherFocusReason);
    pEdit->selectAll();
}

void CTunItemDlg::ApplyVisibility()
{
    struct Row
    {
        int nId;
        // Per column: 1 shown, 0 hidden, -1 unchanged.
        int aShown[4];
    };
    // Columns: kind 1, kind 2, kind 3 with a local or remote forward, kind 3 dynamic.
    static constexpr Row kRows[] = {
        {IDC_HOST_LABEL, {1, 1, 1, 0}},        {IDC_HOST, {1, 1, 1, 0}},
        {IDC_PORT_LABEL, {-1, 1, 1, 0}},       {IDC_PORT, {1, 1, 1, 0}},
        {IDC_USER_LABEL, {1, 1, 0, 0}},        {IDC_USER, {1, 1, 0, 0}},
        {IDC_TUNNEL_TYPE_LABEL, {0, 1, 1, 1}}, {IDC_TUNNEL_TYPE, {0, 1, 1, 1}},
        {IDC_TUNNEL_PORT_LABEL, {0, 1, 1, 1}}, {IDC_TUNNEL_PORT, {0, 1, 1, 1}},
        {IDC_LOCALHOST_ONLY, {0, 0, 1, 0}},
    };

    // Stays -1 for an unknown kind and for a tunnel without a valid forward type; the controls and
    // the label text then stay as they are. A tunnel switched from a local to a dynamic forward
    // goes from column 2 to 3, which hides the host, the port and the localhost box.
    int nColumn = -1;
    if (m_nType == TUN_SERVER)
        nColumn = 0;
    else if (m_nType == TUN_CHAINED)
        nColumn = 1;
    else if (m_nType == TUN_TUNNEL && (m_nTunnelType == FWD_LOCAL || m_nTunnelType == FWD_REMOTE))
        nColumn = 2;
    else if (m_nType == TUN_TUNNEL && m_nTunnelType == FWD_DYNAMIC)
        nColumn = 3;
    if (nColumn >= 0) {
        for (const Row &row : kRows) {
            if (row.aShown[nColumn] >= 0)
                GetDlgItem(row.nId)->setVisible(row.aShown[nColumn] == 1);
        }
        // Column 3 sets no label text, because the host label is hidden there.
        if (nColumn <= 1)
            m_strHostLabel = QStringLiteral("Server SSH");
        else if (nColumn == 2)
            m_strHostLabel = QStringLiteral("Destination Host");
    }
    static_cast<QLabel *>(GetDlgItem(IDC_HOST_LABEL))->setText(m_strHostLabel);
}

void CTunItemDlg::OnSelChangeTunnelType()
{
    // The result can be ignored: without m_bValidating no field is refused, so the exchange always
    // reaches ApplyVisibility().
    DoDataExchange(true);
}

void CTunItemDlg::OnOK()
{
    // Set just for this one exchange and cleared whether it succeeds or not, so that a later
    // change of forward type does not raise messages. A refusal leaves the dialog open.
    m_bValidating = true;
    const bool bValid = DoDataExchange(true);
    m_bValidating = false;
    if (bValid)
        accept();
}
