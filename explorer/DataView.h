#pragma once

#include "engine/TunDocument.h"

#include <QDockWidget>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QTimer>

#include <functional>

class CDataViewToolBar;
class CSessionWindow;
class CTunItemDlg;
class CViewTree;
struct CSshConfigSummary;
class QAction;
class QMenu;
class QTreeWidgetItem;

// The Explorer pane: a view and controller of the tunnel document. It shows the
// tree of servers and tunnels with its toolbar and context menu, runs the eight
// entry commands through the document, and shows each entry's state as the
// session host tells it (StateChanged); it reads nothing on a timer. Its file
// commands show the document's load and save errors.
class CDataView : public QDockWidget
{
    Q_OBJECT

public:
    // Creates the session window of a server entry (shown, in the main window's
    // document area) and returns it, or null when none could be made. The window
    // must stay valid until its CloseSessionWindow(); the pane titles it.
    using SessionWindowFactory = std::function<CSessionWindow *(_TUNDATA *pData)>;

    // The document must outlive the pane.
    explicit CDataView(CTunDocument &document, QWidget *pParent = nullptr);
    ~CDataView() override;

    void SetSessionWindowFactory(SessionWindowFactory fnFactory);
    void SetSessionJobs(const CSessionHost::Jobs &jobs) { Host().SetJobs(jobs); }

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

    // Connects every server under the Internet node, to be kept connected.
    void ConnectAll();
    // Disconnects every server under the Internet node.
    void DisconnectAll();

    CTunDocument &Document() { return m_document; }
    CTunModel &Model() { return m_document.Model(); }
    const CTunModel &Model() const { return m_document.Model(); }
    CSessionHost &Host() { return m_document.Host(); }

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
    // One step of the busy entries' turning arrows (the busy timer's work, which
    // runs only while an entry is busy).
    void TurnBusyArrows();
    // The tool tip of an entry's item, built when asked: the state in words,
    // and for a forward of a connected server its live figures.
    QString ToolTipFor(const _TUNDATA *pData);

private:
    void CreateActions();
    QTreeWidgetItem *InsertTree(_TUNDATA *pData, QTreeWidgetItem *pParentItem, int nIndex);
    void RebuildTree();
    CStdOut *CreateSessionWindow(_TUNDATA *pData);
    void SetCaption(const QString &strPath);
    bool RunItemDialog(CTunItemDlg &dlg);

    // What the document and its host tell.
    void OnStateChanged(const CStateChange &change);
    void OnTextChanged(_TUNDATA *pData);
    void OnEntryAdded(_TUNDATA *pData);
    void OnEntryRemoving(_TUNDATA *pData);
    void OnEntryMoved(_TUNDATA *pData);
    void ShowState(QTreeWidgetItem *pItem, uint32_t nState);
    void ForgetBusy(QTreeWidgetItem *pItem);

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

    CTunDocument &m_document;
    CViewTree *m_wndTree;
    CDataViewToolBar *m_wndToolBar;
    QMenu *m_pMenu;
    QList<QIcon> m_imgNormal;
    QHash<int, QAction *> m_aActions;
    SessionWindowFactory m_fnSessionWindow;
    // The items whose entries are busy: their arrows turn while the timer runs,
    // which it does only while there are such items.
    QSet<QTreeWidgetItem *> m_busyItems;
    QTimer m_busyTimer;
};
