#include "explorer/DataView.h"

#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "sshconfig/SshConfigImport.h"
#include "widgets/MessageBox.h"

// The file is written beside the target and renamed over it once complete, so a
// failed save leaves the old file as it was.
bool CDataView::SaveFile(const QString &strPath)
{
    QString strReason;
    if (!m_document.Save(strPath, &strReason)) {
        CMessageBox::Show(this, StringTable::Load(IDS_SAVE_FILE_ERROR), QMessageBox::Critical,
                          QMessageBox::Ok, QMessageBox::NoButton, strReason);
        return false;
    }
    SetCaption(strPath);
    return true;
}

// The file is read whole into a tree of its own first; only a file read without
// fault replaces the current tree, so a damaged file costs the user nothing.
bool CDataView::LoadFile(const QString &strPath)
{
    QString strReason;
    if (!m_document.Load(strPath, &strReason)) {
        CMessageBox::Show(this, StringTable::Load(IDS_LOAD_FILE_ERROR), QMessageBox::Critical,
                          QMessageBox::Ok, QMessageBox::NoButton, strReason);
        return false;
    }
    SetCaption(strPath);
    return true;
}

bool CDataView::ImportSshConfig(const QString &strConfig, CSshConfigSummary &summary,
                                QString *pstrError)
{
    return m_document.Import(
        [&](CTunModel &model) { return ::ImportSshConfig(strConfig, model, summary, pstrError); });
}
