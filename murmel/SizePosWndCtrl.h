#pragma once

#include <cstdint>
#include <vector>

class QWidget;

// One layout rule: a control's geometry when the rule was added (pixels, the
// control's position in the dialog's client coordinates) and the shares of a
// client size change that move and stretch it.
struct _SZPOSDATA
{
    int32_t cxFree;    // dialog client width minus control width
    int32_t cyFree;    // dialog client height minus control height
    int32_t cxCtrl;    // control width
    int32_t cyCtrl;    // control height
    int32_t xCtrl;     // control left edge
    int32_t yCtrl;     // control top edge
    int32_t cxClient;  // dialog client width
    int32_t cyClient;  // dialog client height
    int32_t cxWindow;  // dialog window width, frame and caption included
    int32_t cyWindow;  // dialog window height, frame and caption included
    uint32_t nID;      // control identifier
    QWidget *pCtrlWnd; // the control; null: look it up by nID each time
    float fMoveX;      // share of the width change added to the left edge
    float fMoveY;      // share of the height change added to the top edge
    float fSizeX;      // share of the width change added to the width
    float fSizeY;      // share of the height change added to the height
};

// Keeps a dialog's controls in place by fixed shares of its size change. The
// dialog's controls are found by their identifier (see ControlById).
class CSizePosWndCtrl
{
public:
    virtual ~CSizePosWndCtrl() = default;

    // Records a rule for control nID of m_pWnd with its present geometry. A
    // control that does not exist gets no rule.
    void AddControl(uint32_t nID, float fMoveX, float fMoveY, float fSizeX, float fSizeY);

    // Places the control of rule nIndex for a client size of cx by cy.
    void MoveControl(int nIndex, int cx, int cy);

    // The child of pDialog that carries identifier nID, or null.
    static QWidget *ControlById(QWidget *pDialog, uint32_t nID);
    // Gives pControl its identifier.
    static void SetControlId(QWidget *pControl, uint32_t nID);

    std::vector<_SZPOSDATA> m_aData;
    QWidget *m_pWnd = nullptr; // set before the first rule is added
};
