#pragma once

#include "engine/ClientConfig.h"
#include "model/TunData.h"

#include <QDialog>
#include <QHash>
#include <QString>

class QComboBox;
class QLineEdit;

// The modal dialog that adds and edits one entry: a server, a chained server or a
// tunnel. It shows only the controls that the entry's kind (and, for a tunnel, its
// forward type) uses, and checks the fields when the user presses OK.
//
// The caller sets the fields after construction, runs the dialog, and on OK takes
// the fields back (Fields() gives them as the block that CTunModel::Add takes).
class CTunItemDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CTunItemDlg(QWidget *pParent = nullptr);

    CTunFields Fields() const;
    void SetFields(const CTunFields &fields);

    // The control with the template's id; null for an unknown id.
    QWidget *GetDlgItem(int nId) const { return m_aControls.value(nId); }

    // The seven editable fields, in the record's order.
    int32_t m_nType = 0;
    QString m_strUser;
    QString m_strHost;
    uint32_t m_nPort = 0;
    uint32_t m_nTunnelPort = 0;
    int32_t m_nTunnelType = 0;
    int32_t m_bLocalhostOnly = 0;

    QString m_strHostLabel;
    bool m_bValidating = false;

protected:
    void showEvent(QShowEvent *pEvent) override;

private:
    void CreateControls();
    void OnInitDialog();
    // Moves the members into the controls (bSave false) or the controls into the
    // members (bSave true); a save fails on the first field that is refused.
    bool DoDataExchange(bool bSave);
    bool ExchangePort(int nId, uint32_t &nValue, bool bCheckRange);
    bool ExchangeSafeName(int nId, QString &strValue, ConfigName kind);
    void ApplyVisibility();
    void Refuse(int nId, const QString &strMessage);
    void OnSelChangeTunnelType();
    void OnOK();

    QHash<int, QWidget *> m_aControls;
    QLineEdit *Edit(int nId) const;
    QComboBox *m_pTunnelType = nullptr;
    bool m_bInitialized = false;
};
