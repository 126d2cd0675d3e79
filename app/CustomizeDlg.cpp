/*
 * Lets the user hide and show toolbar buttons, with each tick taking effect on the bar at once.
 * Selecting a row in the left list runs FillButtons, which fills the right list; a change there
 * runs OnButtonChanged, which rebuilds the bar. Both take the full set of buttons from AllActions,
 * which keeps it in a property of the bar. The dialog only borrows the toolbars, so they must
 * outlive it.
 */
#include "app/CustomizeDlg.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolBar>
#include <QVBoxLayout>

CCustomizeDlg::CCustomizeDlg(const QList<QToolBar *> &aBars, QWidget *pParent)
    : QDialog(pParent), m_aBars(aBars), m_pBars(new QListWidget), m_pButtons(new QListWidget)
{
    setWindowTitle(tr("Customize"));
    // Rows are added in the order of m_aBars, since the other methods use the row number as index
    // into it.
    for (QToolBar *pBar : m_aBars) {
        const QString strName =
            pBar->windowTitle().isEmpty() ? pBar->objectName() : pBar->windowTitle();
        new QListWidgetItem(strName, m_pBars);
    }
    auto *pLists = new QHBoxLayout;
    auto *pLeft = new QVBoxLayout;
    pLeft->addWidget(new QLabel(tr("Toolbars:")));
    pLeft->addWidget(m_pBars);
    auto *pRight = new QVBoxLayout;
    pRight->addWidget(new QLabel(tr("Buttons:")));
    pRight->addWidget(m_pButtons);
    pLists->addLayout(pLeft);
    pLists->addLayout(pRight);
    auto *pBox = new QDialogButtonBox(QDialogButtonBox::Close);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pLists);
    pLayout->addWidget(pBox);

    // The Close button has the reject role, so the box emits rejected. Nothing is left to undo or
    // apply, and the dialog ends as accepted.
    connect(pBox, &QDialogButtonBox::rejected, this, &QDialog::accept);
    connect(m_pBars, &QListWidget::currentRowChanged, this, &CCustomizeDlg::FillButtons);
    connect(m_pButtons, &QListWidget::itemChanged, this, &CCustomizeDlg::OnButtonChanged);
    // Comes after the connections, because the change of row is what fills the button list the
    // first time.
    if (!m_aBars.isEmpty())
        m_pBars->setCurrentRow(0);
}

namespace {

// Every action the bar was built with, hidden ones included, in bar order.
QList<QAction *> AllActions(QToolBar *pBar)
{
    const char *pszKey = "velmoraAllActions";
    // The first call records the bar's actions, so the bar must be complete by then. The record
    // lives on the bar and not in the dialog, so a dialog opened later still lists the buttons
    // hidden earlier.
    if (!pBar->property(pszKey).isValid()) {
        QList<QObject *> aObjects;
        for (QAction *pAction : pBar->actions())
            aObjects.append(pAction);
        pBar->setProperty(pszKey, QVariant::fromValue(aObjects));
    }
    QList<QAction *> aActions;
    for (QObject *pObject : pBar->property(pszKey).value<QList<QObject *>>())
        aActions.append(qobject_cast<QAction *>(pObject));
    return aActions;
}

} // namespace

void CCustomizeDlg::FillButtons()
{
    // Setting flags and ticks emits itemChanged. Unblocked, that would run OnButtonChanged on a
    // half-filled list and strip buttons from the bar.
    const QSignalBlocker blocker(m_pButtons);
    m_pButtons->clear();
    const int nRow = m_pBars->currentRow();
    if (nRow < 0 || nRow >= m_aBars.size())
        return;
    QToolBar *pBar = m_aBars[nRow];
    for (QAction *pAction : AllActions(pBar)) {
        // Separators get no row, so they can't be unticked and return with every rebuild.
        if (!pAction || pAction->isSeparator())
            continue;
        const QString strName = pAction->toolTip().isEmpty() ? pAction->text() : pAction->toolTip();
        auto *pItem = new QListWidgetItem(pAction->icon(), strName, m_pButtons);
        pItem->setFlags(pItem->flags() | Qt::ItemIsUserCheckable);
        // The tick shows what the bar holds now, while the row comes from the full list.
        pItem->setCheckState(pBar->actions().contains(pAction) ? Qt::Checked : Qt::Unchecked);
        // Stored as QObject pointer; OnButtonChanged must read it back as the same type before
        // casting to QAction.
        pItem->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(pAction)));
    }
}

// The bar is rebuilt from its full list without the unticked buttons, so that the
// same command elsewhere (a menu) stays, and a button comes back at its place.
void CCustomizeDlg::OnButtonChanged()
{
    const int nRow = m_pBars->currentRow();
    if (nRow < 0 || nRow >= m_aBars.size())
        return;
    QToolBar *pBar = m_aBars[nRow];
    QList<QAction *> aHidden;
    for (int i = 0; i < m_pButtons->count(); ++i) {
        QListWidgetItem *pItem = m_pButtons->item(i);
        if (pItem->checkState() != Qt::Checked)
            aHidden.append(qobject_cast<QAction *>(pItem->data(Qt::UserRole).value<QObject *>()));
    }
    const QList<QAction *> aAll = AllActions(pBar);
    // actions() returns a list of its own, so removing from the bar does not disturb the loop.
    // Removing an action does not delete it.
    for (QAction *pAction : pBar->actions())
        pBar->removeAction(pAction);
    for (QAction *pAction : aAll) {
        if (pAction && !aHidden.contains(pAction))
            pBar->addAction(pAction);
    }
}
