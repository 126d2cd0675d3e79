/*
 * Helps the Explorer tests drive a real pane: it waits on the event loop, turns trees into
 * comparable lines, answers modal dialogs and hosts the pane in a main window. DescribeTree and
 * DescribeModel share one line format, so a test can hold the pane against the model. LoadTree
 * builds entries in a scratch model and sends them through a file, so pointers kept from the
 * builder are not the loaded entries; Internet and Child fetch those.
 */
#include "ExplorerTestSupport.h"

#include "console/ChildFrame.h"
#include "explorer/TunItemDlg.h"
#include "explorer/ViewTree.h"
#include "model/TunFile.h"
#include "resources/Resource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItemIterator>

bool WaitUntil(const std::function<bool()> &fnDone)
{
    QElapsedTimer timer;
    timer.start();
    while (!fnDone()) {
        // Looked at only after fnDone has failed, so a condition that already holds returns true
        // without running any event.
        if (timer.elapsed() > 20000)
            return false;
        // The 10 ms cap brings the loop back to fnDone even while events keep coming.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

namespace {

void DescribeItem(const QTreeWidgetItem *pItem, int nDepth, QStringList &lines)
{
    const _TUNDATA *pData = CViewTree::GetItemData(pItem);
    // Two blanks per level. An item without an entry gets -2 as its type, so it shows up in the
    // comparison instead of being dereferenced.
    lines << QStringLiteral("%1%2 %3 %4")
                 .arg(QString(nDepth * 2, u' '))
                 .arg(pData ? pData->nType : -2)
                 .arg(pItem->text(0))
                 .arg(CViewTree::GetItemState(pItem));
    for (int i = 0; i < pItem->childCount(); ++i)
        DescribeItem(pItem->child(i), nDepth + 1, lines);
}

void DescribeData(const _TUNDATA *pData, int nDepth, QStringList &lines)
{
    lines << QStringLiteral("%1%2 %3 %4")
                 .arg(QString(nDepth * 2, u' '))
                 .arg(pData->nType)
                 .arg(CTunModel::GetText(pData))
                 .arg(pData->GetState());
    for (const _TUNDATA *pChild : pData->aChildren)
        DescribeData(pChild, nDepth + 1, lines);
}

} // namespace

QStringList DescribeTree(const CDataView &pane)
{
    QStringList lines;
    for (int i = 0; i < pane.Tree()->topLevelItemCount(); ++i)
        DescribeItem(pane.Tree()->topLevelItem(i), 0, lines);
    return lines;
}

QStringList DescribeModel(const CTunModel &model)
{
    QStringList lines;
    if (model.m_pRoot) {
        // The root itself gets no line: its children start at depth 0, as the pane's top-level
        // items do.
        for (const _TUNDATA *pChild : model.m_pRoot->aChildren)
            DescribeData(pChild, 0, lines);
    }
    return lines;
}

void AnswerNextDialog(std::function<void(CTunItemDlg &)> fnFill, bool bAccept)
{
    // Runs at the next turn of an event loop, normally the dialog's own, so call this before
    // opening the dialog and run no events in between. Whatever fnFill captures by reference must
    // live until then.
    QTimer::singleShot(0, [fnFill = std::move(fnFill), bAccept] {
        auto *pDlg = qobject_cast<CTunItemDlg *>(QApplication::activeModalWidget());
        if (!pDlg)
            return; // the test sees that the dialog's result never came
        fnFill(*pDlg);
        static_cast<QPushButton *>(pDlg->GetDlgItem(bAccept ? IDOK : IDCANCEL))->click();
        // A refused OK keeps the dialog open; cancel it so the test goes on.
        if (pDlg->isVisible())
            pDlg->reject();
    });
}

CTestWindow::CTestWindow() : m_pArea(new QMdiArea), m_pPane(new CDataView(m_document, this))
{
    m_pArea->setViewMode(QMdiArea::TabbedView);
    setCentralWidget(m_pArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_pPane);
    m_pPane->SetSessionWindowFactory([this](_TUNDATA *) -> CSessionWindow * {
        auto *pFrame = new CChildFrame;
        m_pArea->addSubWindow(pFrame);
        pFrame->show();
        return pFrame;
    });
    resize(900, 600);
    show();
}

// As the main window does on close: the tree goes (and with it every session
// window) before the windows are destroyed.
CTestWindow::~CTestWindow()
{
    // Deleted by hand because the base class would destroy it as a child only after m_document is
    // gone.
    delete m_pPane;
    m_document.Close();
}

CChildFrame *CTestWindow::Frame(const _TUNDATA *pData)
{
    return dynamic_cast<CChildFrame *>(pData->pSessionWnd);
}

int CTestWindow::WindowCount() const
{
    return int(m_pArea->subWindowList().size());
}

void CTestWindow::Select(const _TUNDATA *pData) const
{
    m_pPane->Tree()->setCurrentItem(m_pPane->FindItem(pData));
}

void CTestWindow::LoadTree(const std::function<void(CTunModel &, _TUNDATA *)> &fnBuild)
{
    CTunModel model;
    CTunFields internet;
    internet.nType = TUN_INTERNET;
    internet.strHost = QStringLiteral("Internet");
    fnBuild(model, model.Add(internet, nullptr));
    const QString strPath = TempPath(QStringLiteral("built.tun"));
    if (!TunFile::Save(model, strPath) || !m_pPane->LoadFile(strPath))
        qFatal("the test tree could not be saved and loaded");
}

_TUNDATA *CTestWindow::Internet() const
{
    return m_document.Internet();
}

_TUNDATA *CTestWindow::Child(int n, _TUNDATA *pParent) const
{
    return (pParent ? pParent : Internet())->aChildren.at(size_t(n));
}

CTunFields Server(const char *pszUser, const char *pszHost, uint32_t nPort)
{
    // Filled by position: type, user, host, port, tunnel port, forward type, localhost only. A
    // plain server has no tunnel port, so 0 goes there.
    return {TUN_SERVER, QString::fromUtf8(pszUser), QString::fromUtf8(pszHost), nPort, 0, FWD_LOCAL,
            1};
}

CTunFields Chained(const char *pszUser, const char *pszHost, uint32_t nTunnelPort, uint32_t nPort)
{
    // The ports swap places between parameters and block: Chained("bob", "two", 2222, 2200) gives
    // port 2200 and tunnel port 2222.
    return {TUN_CHAINED,
            QString::fromUtf8(pszUser),
            QString::fromUtf8(pszHost),
            nPort,
            nTunnelPort,
            FWD_LOCAL,
            1};
}

CTunFields Tunnel(int32_t nType, uint32_t nTunnelPort, const char *pszHost, uint32_t nPort,
                  int32_t bLocalhostOnly)
{
    return {TUN_TUNNEL, QString(),     QString::fromUtf8(pszHost), nPort, nTunnelPort,
            nType,      bLocalhostOnly};
}
