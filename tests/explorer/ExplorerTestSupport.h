#pragma once

#include "explorer/DataView.h"
#include "explorer/ViewTree.h"

#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

class CChildFrame;
class CTunItemDlg;
class QMdiArea;

// Readable texts in test failures.
inline void PrintTo(const QString &str, std::ostream *pOut)
{
    *pOut << '"' << str.toStdString() << '"';
}

// Runs the event loop until the condition holds; false after a generous limit.
bool WaitUntil(const std::function<bool()> &fnDone);

// The pane's tree as lines "<indent><kind> <text> <state image>", one per item.
QStringList DescribeTree(const CDataView &pane);
// The model's tree in the same form, with each entry's state in place of the image.
QStringList DescribeModel(const CTunModel &model);

// Answers the next modal entry dialog: fnFill sets its controls, then OK (bAccept)
// or Cancel is clicked.
void AnswerNextDialog(std::function<void(CTunItemDlg &)> fnFill, bool bAccept = true);

// A main window with a tabbed document area and the Explorer pane docked beside
// it; the pane's session windows are real session windows in that area.
class CTestWindow : public QMainWindow
{
public:
    CTestWindow();
    ~CTestWindow() override;

    QMdiArea *Area() const { return m_pArea; }
    CDataView &Pane() const { return *m_pPane; }
    // The entry's session window as the frame it is; null when it has none.
    static CChildFrame *Frame(const _TUNDATA *pData);
    int WindowCount() const;
    // Selects the entry's item.
    void Select(const _TUNDATA *pData) const;
    // Loads the tree that fnBuild adds to a model (under the Internet node it gets)
    // through a tunnel file, as the user would open one.
    void LoadTree(const std::function<void(CTunModel &, _TUNDATA *pInternet)> &fnBuild);
    _TUNDATA *Internet() const;
    // The n-th child of the entry (of the Internet node when null).
    _TUNDATA *Child(int n, _TUNDATA *pParent = nullptr) const;
    QString TempPath(const QString &strName) const { return m_dir.filePath(strName); }

    CTunDocument &Document() { return m_document; }

private:
    CTunDocument m_document; // first: the pane shows it
    QMdiArea *m_pArea;
    CDataView *m_pPane;
    QTemporaryDir m_dir;
};

// Field blocks for the builders.
CTunFields Server(const char *pszUser, const char *pszHost, uint32_t nPort = 22);
CTunFields Chained(const char *pszUser, const char *pszHost, uint32_t nTunnelPort,
                   uint32_t nPort = 22);
CTunFields Tunnel(int32_t nType, uint32_t nTunnelPort, const char *pszHost = "web",
                  uint32_t nPort = 80, int32_t bLocalhostOnly = 1);
