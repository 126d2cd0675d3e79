#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "app/TrayIcon.h"
#include "explorer/DataView.h"
#include "explorer/ExplorerTestSupport.h"
#include "widgets/FolderDialog.h"
#include "widgets/MessageBox.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The settings' folder is fixed at the first use of QSettings in the process, so it
// is set once and emptied before each test.
QTemporaryDir &ConfigDir()
{
    static QTemporaryDir dir;
    static const bool bSet = qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    (void)bSet;
    return dir;
}

QTemporaryDir *g_pTestDir = nullptr;

} // namespace

void AppTest::SetUp()
{
    ConfigDir();
    QSettings(QStringLiteral("Karvo"), QStringLiteral("Velmora")).clear();
    CMessageBox::Reset();
    // A box that a test did not expect must not wait for a user.
    CMessageBox::SetAnswerAll(true);
    g_pTestDir = new QTemporaryDir;
}

void AppTest::TearDown()
{
    CMainFrame::SetFileDialogHook({});
    CFolderDialog::SetBrowseHook({});
    CTrayIcon::SetHostCheck({});
    CMessageBox::Reset();
    delete g_pTestDir;
    g_pTestDir = nullptr;
}

QString AppTest::TempPath(const QString &strName)
{
    return g_pTestDir->filePath(strName);
}

void AppTest::WriteTunnelFile(const QString &strPath, const QStringList &aHosts)
{
    CTunDocument paneDocument;
    CDataView pane(paneDocument);
    _TUNDATA *pInternet = pane.Model().Internet();
    for (const QString &strHost : aHosts)
        pane.Document().Add(Server("user", strHost.toUtf8().constData()), pInternet);
    ASSERT_TRUE(pane.SaveFile(strPath));
}
