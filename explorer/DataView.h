#pragma once

#include "engine/SessionHost.h"
#include "model/TunModel.h"

#include <QDockWidget>
#include <QHash>
#include <QIcon>
#include <QList>

#include <functional>

class CDataViewToolBar;
class CSessionWindow;
class CTunItemDlg;
class CViewTree;
struct CSshConfigSummary;
class QAction;
class QMenu;
class QTreeWidgetItem;

// The Explorer pane: the tree of servers and tunnels with its toolbar and context
// menu, the eight entry commands, the periodic refresh of state images and texts,
// and the tunnel file's save and load. It owns the tree model and the session host
// that runs the session jobs, the keep-alive and the reconnects.
class CDataView : public QDockWidget
{
    Q_OBJECT

public:
    // Creates the session window of a server entry (shown, in the main window's
    // document area) and returns it, or null when none could be made. The window
    // must stay valid until its CloseSessionWindow(); the pane titles it.
    using SessionWindowFactory = std::function<CSessionWindow *(_TUNDATA *pData)>;

    explicit CDataView(QWidget *pParent = nullptr);
    ~CDataView() override;

    void SetSessionWindowFactory(SessionWindowFactory fnFactory);
    void SetSessionJobs(const CSessionHost::Jobs &jobs) { m_host.SetJobs(jobs); }

    // Writes the whole tree to path; "Save File Error" and false when that fails,
    // and then the file, the modified flag and the caption are as they were.
    bool SaveFile(const QString &strPath);
    // Replaces the tree with the content of path. A file that cannot be read whole
    // shows "Load File Error" and changes nothing.
    bool LoadFile(const QString &strPath);
    // Adds the hosts of an OpenSSH configuration under the Internet node (see
    // ImportSshConfig); the new servers get their sessions as after a load.
    // False with the reason, and the tree unchanged, when ssh refuses the file.
    bool ImportSshConfig(const QString &strConfig, CSshConfigSummary &summary, QString *pstrError);

    // Brings state images, the busy arrow, stale texts and session window titles
    // up to date, from pItem and its following siblings down; null starts at the
    // first top-level item. The main window calls it every 200 ms.
    void RefreshTree(QTreeWidgetItem *pItem = nullptr);
    // Connects every server under the Internet node, to be kept connected.
    void ConnectAll();
    // Disconnects every server under the Internet node.
    void DisconnectAll();
    // The sessions' host: the main window starts it once it can show its notices.
    CSessionHost &Host() { return m_host; }

    // The enable rules, for the selected entry.
    bool IsCommandEnabled(int nId) const;
    // Sets every command's enabled state from the rules; the one place that does.
    void UpdateCommandStates();
    // Runs a command if it is enabled; false otherwise.
    bool OnCommand(int nId);
    QAction *Action(int nId) const { return m_aActions.value(nId); }

    CViewTree *Tree() const { return m_wndTree; }
    CDataViewToolBar *ToolBar() const { return m_wndToolBar; }
    QMenu *ContextMenu() const { return m_pMenu; }
    // The tree item that shows the entry; null when none does.
    QTreeWidgetItem *FindItem(const _TUNDATA *pData) const;
    // The entry of the selected item; null without a selection.
    _TUNDATA *GetSelectedData() const;

    CTunModel m_model;

private:
    void CreateActions();
    void CreateInternetNode();
    QTreeWidgetItem *InsertTree(_TUNDATA *pData, QTreeWidgetItem *pParentItem, int nIndex);
    void RebuildTree();
    void RefreshItems(QTreeWidgetItem *pFirst);
    void CreateSessions(_TUNDATA *pData);
    void CreateSession(_TUNDATA *pData);
    void SetCaption(const QString &strPath);
    bool RunItemDialog(CTunItemDlg &dlg);

    // The commands.
    void OnAddServer();
    void OnAddTunnel();
    void OnDeleteItem();
    void OnEditItem();
    void OnMove(int nDelta);
    void OnConnect();
    void OnDisconnect();

    void OnTreeLeftButton(const QPoint &pos);
    void OnTreeContextMenu(const QPoint &globalPos);

    CViewTree *m_wndTree;
    CDataViewToolBar *m_wndToolBar;
    QMenu *m_pMenu;
    QList<QIcon> m_imgNormal;
    QHash<int, QAction *> m_aActions;
    SessionWindowFactory m_fnSessionWindow;
    // After the model, which it works on, so that it goes first.
    CSessionHost m_host{m_model, this};
};
