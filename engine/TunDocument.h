#pragma once

#include "engine/SessionHost.h"
#include "engine/TrafficMeter.h"
#include "model/TunModel.h"

#include <QObject>
#include <QString>

#include <functional>

class CStdOut;

// The tunnel document: the tree of one tunnel file with its sessions, the
// session host that runs them, the file's name and its modified flag. The
// window's panes, the tray, the notices, the headless run and the control
// interface are views and controllers of it: they change the tree through it,
// and learn of every change from its signals and from the host's StateChanged.
// Lives on the GUI (or main) thread.
class CTunDocument : public QObject
{
    Q_OBJECT

public:
    // The console a new server's session writes to (the window: its session
    // window's; headless: one that prefixes the lines); null drops its lines.
    using ConsoleFactory = std::function<CStdOut *(_TUNDATA *pServer)>;

    explicit CTunDocument(QObject *pParent = nullptr);
    // Close.
    ~CTunDocument() override;
    CTunDocument(const CTunDocument &) = delete;
    CTunDocument &operator=(const CTunDocument &) = delete;

    // Set before the first server is added or loaded.
    void SetConsoleFactory(ConsoleFactory fnConsole) { m_fnConsole = std::move(fnConsole); }

    CTunModel &Model() { return m_model; }
    const CTunModel &Model() const { return m_model; }
    CSessionHost &Host() { return m_host; }
    // The forwards' live figures, read when asked.
    CTrafficMeter &Traffic() { return m_traffic; }
    _TUNDATA *Internet() const { return m_model.Internet(); }

    // The file the tree was loaded from or saved to last; empty for a new one.
    const QString &PathName() const { return m_strPathName; }
    bool IsModified() const { return m_model.m_bModified; }
    void SetModified(bool bModified);

    // Replaces the tree with the file's, read whole first: a file that cannot
    // be read leaves everything as it was, with the reason in *pstrError.
    bool Load(const QString &strPath, QString *pstrError);
    // Writes the whole tree; on failure the file, the name and the flag are as
    // they were, with the reason in *pstrError.
    bool Save(const QString &strPath, QString *pstrError);
    // Adds entries through fnImport (for example the hosts of an OpenSSH
    // configuration); the new servers get their sessions. False, and the tree
    // unchanged, when fnImport fails.
    bool Import(const std::function<bool(CTunModel &)> &fnImport);

    // Edits of the tree, on its thread; each is told to the views.
    _TUNDATA *Add(const CTunFields &fields, _TUNDATA *pParent);
    void Remove(_TUNDATA *pEntry);
    void Edit(_TUNDATA *pEntry, const CTunFields &fields);
    bool Move(_TUNDATA *pEntry, int nDelta);

    // Shuts the host down (every client ends, the workers are joined), then
    // removes the tree with its sessions and their windows. The document is
    // empty afterwards and does nothing more; harmless twice.
    void Close();

    // Every server under the Internet node, connected and kept connected.
    bool ConnectAll();
    bool DisconnectAll();
    // No server is connected, busy or waiting.
    bool IsAllIdle() const { return m_model.IsAllIdle(nullptr); }

Q_SIGNALS:
    // The tree was replaced or grew by an import: views build it anew.
    void TreeReset();
    void EntryAdded(_TUNDATA *pEntry);
    // Before the entry leaves the tree: views let go of it.
    void EntryRemoving(_TUNDATA *pEntry);
    void EntryEdited(_TUNDATA *pEntry);
    void EntryMoved(_TUNDATA *pEntry);
    // The file's name or the modified flag changed.
    void FileChanged();

private:
    void CreateSessions(_TUNDATA *pEntry);
    void CreateInternetNode();

    CTunModel m_model;
    // After the model, which it works on, so that it goes first.
    CSessionHost m_host{m_model, this};
    ConsoleFactory m_fnConsole;
    CTrafficMeter m_traffic;
    QString m_strPathName;
};
