#pragma once

#include <QDialog>

class QListWidget;
class QMdiArea;
class QPushButton;

// The Windows dialog: the session windows in a list, to activate one or to close
// the selected ones.
class CWindowsDlg : public QDialog
{
    Q_OBJECT

public:
    CWindowsDlg(QMdiArea *pArea, QWidget *pParent = nullptr);

    QListWidget *List() const { return m_pList; }
    void OnActivate();
    void OnCloseWindows();

private:
    void FillList();
    void UpdateButtons();

    QMdiArea *m_pArea;
    QListWidget *m_pList;
    QPushButton *m_pActivate;
    QPushButton *m_pClose;
};
