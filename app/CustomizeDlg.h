#pragma once

#include <QDialog>

class QListWidget;
class QToolBar;

// Toolbar customisation: choose a toolbar, then tick the buttons it shows.
class CCustomizeDlg : public QDialog
{
    Q_OBJECT

public:
    CCustomizeDlg(const QList<QToolBar *> &aBars, QWidget *pParent = nullptr);

    QListWidget *Bars() const { return m_pBars; }
    QListWidget *Buttons() const { return m_pButtons; }

private:
    void FillButtons();
    void OnButtonChanged();

    QList<QToolBar *> m_aBars;
    QListWidget *m_pBars;
    QListWidget *m_pButtons;
};
