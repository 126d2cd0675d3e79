// The main window's file commands, its close rules and its saved layout.
#include "app/MainFrame.h"

#include "app/AutostartEntry.h"
#include "app/TrayIcon.h"
#include "engine/TunDocument.h"
#include "explorer/DataView.h"
#include "model/TunModel.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "widgets/MessageBox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTextDocument>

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

QString Tr(const char *pszText)
{
    return QCoreApplication::translate("CMainFrame", pszText);
}

// A file the entry starts and the file now open may be spelled differently.
bool IsSameTunnelFile(const QString &strEntryFile, const QString &strOpenFile)
{
    if (strEntryFile.isEmpty() || strOpenFile.isEmpty())
        return strEntryFile.isEmpty() && strOpenFile.isEmpty();
    const QFileInfo entry(strEntryFile), open(strOpenFile);
    return entry.absoluteFilePath() == open.absoluteFilePath() || entry == open;
}

// What the login brings, as the user reads it.
QString StartsAtLoginText(const std::optional<QString> &strEntryFile)
{
    if (!strEntryFile)
        return Tr("At login Velmora is started by %1, which does not name its tunnel file.")
            .arg(AutostartEntry::FilePath());
    if (strEntryFile->isEmpty())
        return Tr("At login Velmora starts without a tunnel file.");
    return Tr("At login Velmora opens %1 and connects its servers.")
        .arg(QDir::toNativeSeparators(*strEntryFile));
}

// A tool tip that holds a file name shows it as it is, never as markup.
QString PlainToolTip(const QString &strText)
{
    return Qt::mightBeRichText(strText) ? Qt::convertFromPlainText(strText) : strText;
}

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
    return m_pDocument->IsAllIdle();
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
    if (!AutostartEntry::Exists()) {
        strError = WriteAutostartEntry();
    } else if (const std::optional<QString> strEntryFile = AutostartEntry::TunnelFile();
               !strEntryFile || !IsSameTunnelFile(*strEntryFile, m_strPathName)) {
        AskAboutOtherLoginFile(strEntryFile);
        return;
    } else if (!AutostartEntry::Remove()) {
        strError = Tr("%1 cannot be removed.").arg(AutostartEntry::FilePath());
    }
    if (!strError.isEmpty())
        CMessageBox::Show(this, strError, QMessageBox::Warning);
}

void CMainFrame::AskAboutOtherLoginFile(const std::optional<QString> &strEntryFile)
{
    const QString strInstead = m_strPathName.isEmpty()
                                   ? Tr("Use This File: start without a tunnel file instead.")
                                   : Tr("Use This File: open %1 at login instead.")
                                         .arg(QDir::toNativeSeparators(m_strPathName));
    const QString strText = StartsAtLoginText(strEntryFile) + QStringLiteral("\n\n") + strInstead +
                            u'\n' + Tr("Turn Off: do not start Velmora at login any more.");
    const QMessageBox::StandardButton answer = CMessageBox::Show(
        this, strText, QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel, QString(),
        {{QMessageBox::Yes, Tr("Use This File")}, {QMessageBox::No, Tr("Turn Off")}});
    QString strError;
    if (answer == QMessageBox::Yes)
        strError = WriteAutostartEntry();
    else if (answer == QMessageBox::No && !AutostartEntry::Remove())
        strError = Tr("%1 cannot be removed.").arg(AutostartEntry::FilePath());
    if (!strError.isEmpty())
        CMessageBox::Show(this, strError, QMessageBox::Warning);
}

QString CMainFrame::WriteAutostartEntry()
{
    // The login starts elsewhere than this window did: a relative name would
    // miss the file.
    const QString strFile =
        m_strPathName.isEmpty() ? QString() : QFileInfo(m_strPathName).absoluteFilePath();
    QString strError;
    if (AutostartEntry::Write(QCoreApplication::applicationFilePath(), strFile, &strError))
        return {};
    return Tr("%1 cannot be written:\n%2").arg(AutostartEntry::FilePath(), strError);
}

void CMainFrame::LookAtAutostartEntry()
{
    m_bStartsAtLogin = AutostartEntry::Exists();
    QAction *pItem = Action(ID_VIEW_START_AT_LOGIN);
    if (!m_bStartsAtLogin) {
        pItem->setStatusTip(StringTable::StatusText(ID_VIEW_START_AT_LOGIN));
        pItem->setToolTip(StringTable::ToolTipText(ID_VIEW_START_AT_LOGIN));
        return;
    }
    const QString strStarts = StartsAtLoginText(AutostartEntry::TunnelFile());
    pItem->setStatusTip(strStarts);
    pItem->setToolTip(PlainToolTip(strStarts));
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
    if (bSaved)
        m_strPathName = strPath;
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
    if (!m_wndView || !m_pDocument->IsModified())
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
    if (!IsAllIdle() && !m_bEnding) {
        ShowFromTray(); // the answer belongs next to the tree it speaks of
        CMessageBox::Show(this, StringTable::Load(IDS_DISCONNECT_ALL), QMessageBox::Warning);
        pEvent->ignore();
        return;
    }
    if (isHidden() && m_pDocument->IsModified() && !m_bEnding)
        ShowFromTray();
    if (!m_bEnding && !AskSaveChanges()) {
        pEvent->ignore();
        return;
    }
    SaveLayout();
    // The whole tree goes: clients end, the workers are joined and the session
    // windows close before the window goes.
    delete m_wndView;
    m_wndView = nullptr;
    m_pDocument->Close();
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
