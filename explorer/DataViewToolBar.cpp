/*
 * Sets up a fixed, icon-only toolbar and fills it from a toolbar resource, with actions that the
 * caller supplies through a callback.
 */
#include "explorer/DataViewToolBar.h"

#include "resources/CommandTables.h"
#include "resources/ImageStrip.h"

#include <QAction>

CDataViewToolBar::CDataViewToolBar(QWidget *pParent) : QToolBar(pParent)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Not among the bars that the main window offers to show or hide.
    toggleViewAction()->setVisible(false);
}

bool CDataViewToolBar::LoadToolBar(int nId,
                                   const std::function<QAction *(int nCommandId)> &fnAction)
{
    const ToolbarRes *pBar = FindToolbarRes(nId);
    if (!pBar)
        return false;
    const QList<QIcon> aImages = ImageStrip::Load(pBar->nImages);
    qsizetype nImage = 0;
    for (const int nCommandId : pBar->buttons) {
        if (nCommandId == 0) {
            addSeparator();
            continue;
        }
        // The callback must give an action for each command of the resource, since the result is
        // used unchecked.
        QAction *pAction = fnAction(nCommandId);
        // Separators take no image: buttons A, 0, B use images 0 and 1.
        if (nImage < aImages.size())
            pAction->setIcon(aImages[nImage]);
        ++nImage;
        addAction(pAction);
    }
    return true;
}
