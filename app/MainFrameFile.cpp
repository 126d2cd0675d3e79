// The main window's file commands, its close rules and its saved layout.
#include "app/MainFrame.h"

#include "app/AutostartEntry.h"
#include "app/TrayIcon.h"
#include "explorer/DataView.h"
#include "model/TunModel.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "widgets/MessageBox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include <utility>

namespace {

CMainFrame::FileDialogHook &DialogHook()
{
    static CMainFrame::FileDialogHook hook;
    return hook;
}

QString AskFileName(QWidget *pParent, bool bSave)
{
    if (DialogHook())
        return DialogHook()(bSave);
    const QString strFilter = StringTable::Load(IDS_TUN_FILTER);
    // No default suffix: Save As adds ".tun" itself, and only to a bare name. For
    // that reason the dialog does not ask about overwriting either: it would ask
    // about the name as typed, not about the file that is written.
    return bSave ? QFileDialog::getSaveFileName(pParent, QString(), QString(), strFilter, nullptr,
                                                QFileDialog::DontConfirmOverwrite)
                 : QFileDialog::getOpenFileName(pParent, QString(), QString(), strFilter);
}

// Asks about the very file that Save As is about to write; true when there is none
// yet or the user agrees to replace it.
bool MayReplace(QWidget *pParent, const QString &strPath)
{
    if (!QFileInfo::exists(strPath))
        return true;
    const QString strText =
        QCoreApplication::translate("CMainFrame", "%1 already exists.\nDo you want to replace it?")
            .arg(QFileInfo(strPath).fileName());
    return CMessageBox::Show(pParent, strText, QMessageBox::Warning,
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes;
}

const QString kWorkspace = QStringLiteral("Workspace");

} // namespace

QString CMainFrame::AskOtherFile(bool bSave, const QString &strTitle, const QString &strStart)
{
    if (DialogHook())
        return DialogHook()(bSave);
    return bSave ? QFileDialog::getSaveFileName(this, strTitle, strStart)
                 : QFileDialog::getOpenFileName(this, strTitle, strStart);
}

void CMainFrame::SetFileDialogHook(FileDialogHook hook)
{
    DialogHook() = std::move(hook);
}

QString CMainFrame::WithTunExtension(const QString &strPath)
{
    return QFileInfo(strPath).suffix().isEmpty() ? strPath + QStringLiteral(".tun") : strPath;
}

bool CMainFrame::IsAllIdle() const
{
    return m_wndView && m_wndView->m_model.IsAllIdle(nullptr);
}

// The path, the title and the recent entry follow only a tree that was loaded: a
// file that failed must never become the target of the next Save, which would
// write the old tree over it.
bool CMainFrame::OpenTunnelFile(const QString &strPath)
{
    if (!QFileInfo(strPath).isFile() || !m_wndView || !m_wndView->LoadFile(strPath))
        return false;
    m_strPathName = strPath;
    m_recent.Add(strPath);
    UpdateRecentMenu();
    UpdateTitle();
    UpdateStartAtLogin();
    return true;
}

bool CMainFrame::OpenRequested(const QString &strPath)
{
    if (!IsAllIdle() || !AskSaveChanges())
        return false;
    return OpenTunnelFile(strPath);
}

void CMainFrame::OnStartAtLogin()
{
    QString strError;
    if (AutostartEntry::Exists()) {
        if (!AutostartEntry::Remove())
            strError = QCoreApplication::translate("CMainFrame", "%1 cannot be removed.")
                           .arg(AutostartEntry::FilePath());
    } else if (!AutostartEntry::Write(QCoreApplication::applicationFilePath(), m_strPathName,
                                      &strError)) {
        strError = QCoreApplication::translate("CMainFrame", "%1 cannot be written:\n%2")
                       .arg(AutostartEntry::FilePath(), strError);
    }
    if (!strError.isEmpty())
        CMessageBox::Show(this, strError, QMessageBox::Warning);
}

// A start at login connects the file that was in use last, not the one that was
// in use when the entry was made.
void CMainFrame::UpdateStartAtLogin()
{
    QString strError;
    if (AutostartEntry::Exists() &&
        !AutostartEntry::Write(QCoreApplication::applicationFilePath(), m_strPathName, &strError))
        qWarning("The autostart entry keeps its old file: %s", qPrintable(strError));
}

void CMainFrame::ConnectAll()
{
    if (m_wndView)
        m_wndView->ConnectAll();
}

// The file becomes the document's only once it was written: after a failed Save
// As, Save must not aim at a file that holds nothing of the tree.
bool CMainFrame::SaveTunnelFile(const QString &strPath)
{
    const bool bSaved = m_wndView && m_wndView->SaveFile(strPath);
    if (bSaved) {
        m_strPathName = strPath;
        UpdateStartAtLogin();
    }
    UpdateTitle();
    return bSaved;
}

void CMainFrame::UpdateTitle()
{
    // The file's name takes the place of the program's name, once there is one.
    const QString strName = QFileInfo(m_strPathName).fileName();
    if (!strName.isEmpty())
        m_strBaseTitle = strName;
    setWindowTitle(m_strBaseTitle);
}

// False when the command must not go on: the user cancelled, or the save that Yes
// asked for failed or its dialog was cancelled, and going on would lose the changes.
bool CMainFrame::AskSaveChanges()
{
    if (!m_wndView || !m_wndView->m_model.m_bModified)
        return true;
    const QMessageBox::StandardButton answer = CMessageBox::Show(
        this, StringTable::Load(IDS_SAVE_CHANGES), QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes)
        return OnFileSave();
    return true;
}

void CMainFrame::OnFileOpen()
{
    if (!AskSaveChanges())
        return;
    const QString strPath = AskFileName(this, false);
    if (!strPath.isEmpty())
        OpenTunnelFile(strPath);
}

bool CMainFrame::OnFileSave()
{
    if (m_strPathName.isEmpty())
        return OnFileSaveAs();
    return SaveTunnelFile(m_strPathName);
}

// The name gets its extension before the overwrite question, so that typing "x"
// never replaces an existing "x.tun" unasked. No to the question shows the dialog
// again, as a dialog's own question would.
bool CMainFrame::OnFileSaveAs()
{
    for (;;) {
        const QString strTyped = AskFileName(this, true);
        if (strTyped.isEmpty())
            return false;
        const QString strPath = WithTunExtension(strTyped);
        if (MayReplace(this, strPath))
            return SaveTunnelFile(strPath);
    }
}

void CMainFrame::OnRecentFile(int nIndex)
{
    if (nIndex >= m_recent.Entries().size())
        return;
    // A copy: a save after the question may change the list.
    OpenRequested(QString(m_recent.Entries()[nIndex]));
}

void CMainFrame::UpdateRecentMenu()
{
    const QStringList &aPaths = m_recent.Entries();
    for (int i = 0; i < m_aRecentActions.size(); ++i) {
        QAction *pAction = m_aRecentActions[i];
        const bool bListed = i < aPaths.size();
        pAction->setVisible(bListed);
        if (bListed) {
            QString strText = aPaths[i];
            strText.replace(u'&', QStringLiteral("&&"));
            pAction->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(strText));
        }
    }
    m_pRecentPlaceholder->setVisible(aPaths.isEmpty());
}

void CMainFrame::closeEvent(QCloseEvent *pEvent)
{
    const bool bQuitting = std::exchange(m_bQuitting, false);
    if (!m_wndView) {
        pEvent->accept();
        Q_EMIT Closed();
        return;
    }
    // With a tray the window's close button hides it; without one, hiding would
    // leave no way back.
    if (!bQuitting && CTrayIcon::HostPresent()) {
        HideToTray();
        pEvent->ignore();
        return;
    }
    if (!IsAllIdle()) {
        ShowFromTray(); // the answer belongs next to the tree it speaks of
        CMessageBox::Show(this, StringTable::Load(IDS_DISCONNECT_ALL), QMessageBox::Warning);
        pEvent->ignore();
        return;
    }
    if (isHidden() && m_wndView->m_model.m_bModified)
        ShowFromTray();
    if (!AskSaveChanges()) {
        pEvent->ignore();
        return;
    }
    SaveLayout();
    m_refreshTimer.stop();
    // The pane removes the whole model: session windows close, clients end and the
    // workers are joined before the window goes.
    delete m_wndView;
    m_wndView = nullptr;
    pEvent->accept();
    Q_EMIT Closed();
}

void CMainFrame::SaveLayout() const
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.beginGroup(kWorkspace);
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("State"), saveState());
}

void CMainFrame::RestoreLayout()
{
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));
    settings.beginGroup(kWorkspace);
    restoreGeometry(settings.value(QStringLiteral("Geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("State")).toByteArray());
}
