/*
 * Moves and stretches a dialog's child widgets by fixed shares of its size change. AddControl
 * records a widget's geometry beside the client size of that moment, and MoveControl works out the
 * new geometry from that record. Widgets are found through their object name, which SetControlId
 * must have set beforehand.
 */
#include "murmel/SizePosWndCtrl.h"

#include <QWidget>

void CSizePosWndCtrl::AddControl(uint32_t nID, float fMoveX, float fMoveY, float fSizeX,
                                 float fSizeY)
{
    QWidget *pCtrl = ControlById(m_pWnd, nID);
    // A skipped control takes no index, so later rules get lower ones than the count of calls
    // suggests.
    if (!m_pWnd || !pCtrl)
        return;
    // Qt gives the client area and the child's place in it directly, so the
    // frame's width need not be guessed from the window rectangle.
    const QRect window = m_pWnd->frameGeometry();
    const QRect ctrl = pCtrl->geometry();
    _SZPOSDATA rule{};
    rule.cxWindow = window.width();
    rule.cyWindow = window.height();
    rule.cxClient = m_pWnd->width();
    rule.cyClient = m_pWnd->height();
    rule.cxCtrl = ctrl.width();
    rule.cyCtrl = ctrl.height();
    rule.xCtrl = ctrl.x();
    rule.yCtrl = ctrl.y();
    rule.cxFree = rule.cxClient - rule.cxCtrl;
    rule.cyFree = rule.cyClient - rule.cyCtrl;
    rule.nID = nID;
    rule.pCtrlWnd = nullptr;
    rule.fMoveX = fMoveX;
    rule.fMoveY = fMoveY;
    rule.fSizeX = fSizeX;
    rule.fSizeY = fSizeY;
    m_aData.push_back(rule);
}

void CSizePosWndCtrl::MoveControl(int nIndex, int cx, int cy)
{
    if (nIndex < 0 || size_t(nIndex) >= m_aData.size())
        return;
    const _SZPOSDATA &rule = m_aData[size_t(nIndex)];
    QWidget *pCtrl = rule.pCtrlWnd ? rule.pCtrlWnd : ControlById(m_pWnd, rule.nID);
    if (!pCtrl)
        return;
    // Measured from the recorded client size, not the last one, so rounding does not add up over
    // repeated resizes. With cxClient 400, cx 405 and fMoveX 0.5, the left edge moves by int(2.5)
    // = 2.
    const float dx = float(cx - rule.cxClient);
    const float dy = float(cy - rule.cyClient);
    // Products truncate toward zero, as the integer conversion does.
    const int left = rule.xCtrl + int(rule.fMoveX * dx);
    const int top = rule.yCtrl + int(rule.fMoveY * dy);
    const int width = rule.cxCtrl + int(rule.fSizeX * dx);
    const int height = rule.cyCtrl + int(rule.fSizeY * dy);
    pCtrl->setGeometry(left, top, width, height);
}

QWidget *CSizePosWndCtrl::ControlById(QWidget *pDialog, uint32_t nID)
{
    if (!pDialog)
        return nullptr;
    // Only direct children are searched, so a nested widget with the same number is not picked up.
    return pDialog->findChild<QWidget *>(QString::number(nID), Qt::FindDirectChildrenOnly);
}

void CSizePosWndCtrl::SetControlId(QWidget *pControl, uint32_t nID)
{
    pControl->setObjectName(QString::number(nID));
}
