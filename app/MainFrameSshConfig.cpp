// File > Import SSH Config and Export SSH Config: the user's OpenSSH
// configuration read into the tree, and the tree written as one.
#include "app/MainFrame.h"

#include "engine/TunDocument.h"
#include "explorer/DataView.h"
#include "sshconfig/SshConfigExport.h"
#include "sshconfig/SshConfigImport.h"
#include "sshconfig/SshConfigSummary.h"
#include "widgets/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString Tr(const char *pszText)
{
    return QCoreApplication::translate("CMainFrame", pszText);
}

} // namespace

void CMainFrame::OnImportSshConfig()
{
    if (!m_wndView)
        return;
    const QString strConfig = AskOtherFile(false, Tr("Import SSH Config"), ::DefaultSshConfig());
    if (strConfig.isEmpty())
        return;
    CSshConfigSummary summary;
    QString strError;
    if (!m_wndView->ImportSshConfig(strConfig, summary, &strError)) {
        CMessageBox::Show(this, Tr("%1 cannot be imported.").arg(strConfig), QMessageBox::Critical,
                          QMessageBox::Ok, QMessageBox::NoButton, strError);
        return;
    }
    UpdateTitle();
    const QStringList aLines = summary.Lines();
    CMessageBox::Show(this,
                      summary.imported.isEmpty()
                          ? Tr("Nothing was imported from %1.").arg(strConfig)
                          : Tr("Imported from %1:").arg(strConfig),
                      summary.skipped.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                      QMessageBox::Ok, QMessageBox::NoButton, aLines.join(u'\n'));
}

void CMainFrame::OnExportSshConfig()
{
    if (!m_wndView)
        return;
    QString strText;
    QStringList aRefused;
    // Nothing is written while anything is refused: a configuration that does
    // part of what the tree does would be taken for the whole.
    if (!::ExportSshConfig(m_pDocument->Model(), strText, aRefused)) {
        CMessageBox::Show(this, Tr("The tree cannot be written as an SSH configuration."),
                          QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                          aRefused.join(u'\n'));
        return;
    }
    const QString strPath = AskOtherFile(true, Tr("Export SSH Config"), QString());
    if (strPath.isEmpty())
        return;
    QSaveFile file(strPath);
    // ssh takes a configuration that others may change for no configuration.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(strText.toUtf8()) < 0 || !file.commit()) {
        CMessageBox::Show(this, Tr("%1 cannot be written.").arg(strPath), QMessageBox::Critical,
                          QMessageBox::Ok, QMessageBox::NoButton, file.errorString());
    }
}
