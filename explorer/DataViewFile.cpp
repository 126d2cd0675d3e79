#include "explorer/DataView.h"

#include "explorer/ViewTree.h"
#include "model/TunFile.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "sshconfig/SshConfigImport.h"
#include "widgets/MessageBox.h"

// The file is written beside the target and renamed over it once complete, so a
// failed save leaves the old file as it was.
bool CDataView::SaveFile(const QString &strPath)
{
    QString strReason;
    if (!TunFile::Save(m_model, strPath, &strReason)) {
        CMessageBox::Show(this, StringTable::Load(IDS_SAVE_FILE_ERROR), QMessageBox::Critical,
                          QMessageBox::Ok, QMessageBox::NoButton, strReason);
        return false;
    }
    m_model.m_bModified = false;
    SetCaption(strPath);
    return true;
}

// The file is read whole into a tree of its own first; only a file read without
// fault replaces the current tree, so a damaged file costs the user nothing.
bool CDataView::LoadFile(const QString &strPath)
{
    CTunModel loaded;
    QString strReason;
    if (!TunFile::Load(strPath, loaded, &strReason)) {
        CMessageBox::Show(this, StringTable::Load(IDS_LOAD_FILE_ERROR), QMessageBox::Critical,
                          QMessageBox::Ok, QMessageBox::NoButton, strReason);
        return false;
    }

    m_wndTree->clear();
    m_model.Adopt(loaded);
    RebuildTree();
    CreateSessions(m_model.m_pRoot->aChildren.front());
    m_model.m_bModified = false;
    SetCaption(strPath);
    UpdateCommandStates();
    return true;
}

bool CDataView::ImportSshConfig(const QString &strConfig, CSshConfigSummary &summary,
                                QString *pstrError)
{
    if (!::ImportSshConfig(strConfig, m_model, summary, pstrError))
        return false;
    RebuildTree();
    for (_TUNDATA *pServer : CTunModel::ServersBelow(m_model.m_pRoot->aChildren.front())) {
        if (!pServer->pSession)
            CreateSession(pServer);
    }
    UpdateCommandStates();
    return true;
}
