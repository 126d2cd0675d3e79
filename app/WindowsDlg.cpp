/*
 * Lists an MDI area's subwindows and acts on the selected ones. Each list item carries its
 * window's pointer, and FillList rebuilds the items from the area at construction and after
 * closing. The selection decides which buttons are enabled; activating ends the dialog, while
 * closing windows leaves it open.
 */
#include "app/WindowsDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CWindowsDlg::CWindowsDlg(QMdiArea *pArea, QWidget *pParent)
    : QDialog(pParent), m_pArea(pArea), m_pList(new QListWidget),
      m_pActivate(new QPushButton(tr("&Activate"))),
      m_pClose(new QPushButton(tr("&Close Window(s)")))
{
    setWindowTitle(tr("Windows"));
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *pButtons = new QVBoxLayout;
    auto *pOk = new QPushButton(tr("OK"));
    pButtons->addWidget(m_pActivate);
    pButtons->addWidget(pOk);
    pButtons->addWidget(m_pClose);
    pButtons->addStretch(1);
    // The widgets made without a parent get this dialog as theirs through the layout, which makes
    // it their owner.
    auto *pLayout = new QHBoxLayout(this);
    pLayout->addWidget(m_pList, 1);
    pLayout->addLayout(pButtons);

    connect(m_pActivate, &QPushButton::clicked, this, &CWindowsDlg::OnActivate);
    connect(m_pClose, &QPushButton::clicked, this, &CWindowsDlg::OnCloseWindows);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CWindowsDlg::OnActivate);
    connect(m_pList, &QListWidget::itemSelectionChanged, this, &CWindowsDlg::UpdateButtons);
    FillList();
}

void CWindowsDlg::FillList()
{
    m_pList->clear();
    for (QMdiSubWindow *pWindow : m_pArea->subWindowList()) {
        auto *pItem = new QListWidgetItem(pWindow->windowTitle(), m_pList);
        pItem->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(pWindow)));
        // Making the item current also selects it, so Activate is ready when the dialog opens.
        if (pWindow == m_pArea->currentSubWindow())
            m_pList->setCurrentItem(pItem);
    }
    UpdateButtons();
}

void CWindowsDlg::UpdateButtons()
{
    const int nSelected = int(m_pList->selectedItems().size());
    m_pActivate->setEnabled(nSelected == 1);
    m_pClose->setEnabled(nSelected > 0);
}

void CWindowsDlg::OnActivate()
{
    const QList<QListWidgetItem *> aItems = m_pList->selectedItems();
    // A double-click or a direct call does not pass through the button's enabled state, so the
    // count is tested again.
    if (aItems.size() != 1)
        return;
    auto *pWindow = qobject_cast<QMdiSubWindow *>(aItems[0]->data(Qt::UserRole).value<QObject *>());
    if (pWindow && m_pArea->subWindowList().contains(pWindow))
        m_pArea->setActiveSubWindow(pWindow);
    accept();
}

// A close is the user's close: the window leaves the area and its record keeps
// the frame until the record goes.
void CWindowsDlg::OnCloseWindows()
{
    // Closing a window may delete it, so guarded pointers are gathered before the first close and
    // read as null once their window is gone.
    QList<QPointer<QMdiSubWindow>> aWindows;
    for (QListWidgetItem *pItem : m_pList->selectedItems())
        aWindows.append(
            qobject_cast<QMdiSubWindow *>(pItem->data(Qt::UserRole).value<QObject *>()));
    for (const QPointer<QMdiSubWindow> &pWindow : aWindows) {
        if (pWindow && m_pArea->subWindowList().contains(pWindow))
            pWindow->close();
    }
    // A window that refused to close is still in the area and is listed again.
    FillList();
}
