#pragma once

#include <QToolBar>

#include <functional>

class QAction;

// The Explorer pane's own toolbar: fixed in the pane, not one the user shows, hides
// or moves. Its buttons are the pane's actions, so their enabled states are the
// pane's to set.
class CDataViewToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit CDataViewToolBar(QWidget *pParent = nullptr);

    // Lays out the toolbar resource nId with the action that fnAction gives for each
    // command, and gives those actions the toolbar's images. False for an unknown id.
    bool LoadToolBar(int nId, const std::function<QAction *(int nCommandId)> &fnAction);
};
