/*
 * Carries out each change to the tunnel tree in a fixed order: the model changes, new servers get
 * their sessions, then signals tell the views. Removal is the exception, announced while the entry
 * is still in place. The model's modified flag is shared by all of these paths, and FileChanged
 * goes out when it or the file's name changes.
 */
#include "engine/TunDocument.h"

#include "model/TunFile.h"

CTunDocument::CTunDocument(QObject *pParent) : QObject(pParent)
{
    // Entries removed while a job may still reach them are freed once no job runs.
    m_model.SetJobsRunning([this] { return m_host.IsAnyJobRunning(); });
    connect(&m_host, &CSessionHost::JobsEnded, this, [this] { m_model.CollectRetired(); });
    CreateInternetNode();
}

CTunDocument::~CTunDocument()
{
    // Members are destroyed only after this body, so the host and the model are both still whole
    // while Close uses them.
    Close();
}

void CTunDocument::Close()
{
    // Every job must return before an entry it works on goes.
    m_host.Shutdown();
    m_model.Remove(nullptr);
    m_model.CollectRetired(true);
}

void CTunDocument::CreateInternetNode()
{
    CTunFields fields;
    fields.nType = TUN_INTERNET;
    fields.strHost = QStringLiteral("Internet");
    fields.bLocalhostOnly = 0;
    m_model.Add(fields, nullptr);
    // The root node is no edit by the user, so a new document starts unmodified.
    m_model.m_bModified = false;
}

void CTunDocument::SetModified(bool bModified)
{
    if (m_model.m_bModified == bModified)
        return;
    m_model.m_bModified = bModified;
    Q_EMIT FileChanged();
}

void CTunDocument::CreateSessions(_TUNDATA *pEntry)
{
    // Servers that already have a session keep it, so Import can run this over the whole tree and
    // only its new servers get one. Without a factory the console is null.
    if (CTunModel::IsServer(pEntry) && !pEntry->pSession)
        m_host.CreateSession(pEntry, m_fnConsole ? m_fnConsole(pEntry) : nullptr);
    for (_TUNDATA *pChild : pEntry->aChildren)
        CreateSessions(pChild);
}

bool CTunDocument::Load(const QString &strPath, QString *pstrError)
{
    CTunModel loaded;
    if (!TunFile::Load(strPath, loaded, pstrError))
        return false;
    m_model.Adopt(loaded);
    // Sessions come before TreeReset, so views that rebuild on it find every server complete.
    CreateSessions(m_model.Internet());
    m_model.m_bModified = false;
    m_strPathName = strPath;
    Q_EMIT TreeReset();
    Q_EMIT FileChanged();
    return true;
}

bool CTunDocument::Save(const QString &strPath, QString *pstrError)
{
    if (!TunFile::Save(m_model, strPath, pstrError))
        return false;
    m_model.m_bModified = false;
    m_strPathName = strPath;
    Q_EMIT FileChanged();
    return true;
}

bool CTunDocument::Import(const std::function<bool(CTunModel &)> &fnImport)
{
    // The import works on the live model and may set the flag itself; comparing before and after
    // emits FileChanged only if it really changed.
    const bool bWasModified = m_model.m_bModified;
    if (!fnImport(m_model))
        return false;
    if (_TUNDATA *pInternet = m_model.Internet())
        CreateSessions(pInternet);
    Q_EMIT TreeReset();
    if (bWasModified != m_model.m_bModified)
        Q_EMIT FileChanged();
    return true;
}

_TUNDATA *CTunDocument::Add(const CTunFields &fields, _TUNDATA *pParent)
{
    const bool bWasModified = m_model.m_bModified;
    _TUNDATA *pNew = m_model.Add(fields, pParent);
    CreateSessions(pNew);
    Q_EMIT EntryAdded(pNew);
    if (!bWasModified)
        Q_EMIT FileChanged();
    return pNew;
}

void CTunDocument::Remove(_TUNDATA *pEntry)
{
    const bool bWasModified = m_model.m_bModified;
    Q_EMIT EntryRemoving(pEntry);
    // Entries under a running job are only set aside here and freed later, others may go at once,
    // so pEntry must not be used after this.
    m_model.Remove(pEntry);
    if (!bWasModified)
        Q_EMIT FileChanged();
}

void CTunDocument::Edit(_TUNDATA *pEntry, const CTunFields &fields)
{
    // Read before the change, so only the step from unmodified to modified is announced: of two
    // edits after a save, the first emits FileChanged and the second only EntryEdited.
    const bool bWasModified = m_model.m_bModified;
    CTunFields kept = fields;
    // An entry keeps its type for life, whatever the fields say, because its session was created,
    // or not, according to that type.
    kept.nType = pEntry->nType;
    pEntry->SetFields(kept);
    // The port is now the one the user confirmed, not one the client chose, so the
    // next disconnect must not put it back to 0. A forward left at 0 is marked
    // again when the engine stores the port its client reports.
    pEntry->ClearFlags(TUNF_AUTOPORT);
    m_model.m_bModified = true;
    Q_EMIT EntryEdited(pEntry);
    if (!bWasModified)
        Q_EMIT FileChanged();
}

bool CTunDocument::Move(_TUNDATA *pEntry, int nDelta)
{
    const bool bWasModified = m_model.m_bModified;
    if (!m_model.Move(pEntry, nDelta))
        return false;
    Q_EMIT EntryMoved(pEntry);
    if (!bWasModified)
        Q_EMIT FileChanged();
    return true;
}

bool CTunDocument::ConnectAll()
{
    _TUNDATA *pInternet = m_model.Internet();
    // With no Internet node, as after Close, this returns false without reaching the host.
    return pInternet && m_host.Connect(pInternet, true);
}

bool CTunDocument::DisconnectAll()
{
    _TUNDATA *pInternet = m_model.Internet();
    return pInternet && m_host.Disconnect(pInternet);
}
