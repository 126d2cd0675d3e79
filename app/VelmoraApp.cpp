#include "app/VelmoraApp.h"

#include "app/FolderDialog.h"
#include "app/MainFrame.h"
#include "engine/ClientPaths.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "update/WebUpdateCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kSshFile = QStringLiteral("velmora-ssh");
const QString kMurmelFile = QStringLiteral("murmel");

bool IsFile(const QString &strPath)
{
    return QFileInfo(strPath).isFile();
}

// The chosen folder, or empty when the user cancelled.
QString BrowseFor(QWidget *pOwner, int nTextId, const QString &strFolder,
                  const QString &strCheckFile)
{
    CFolderDialog dlg(pOwner, StringTable::Load(nTextId), strFolder);
    dlg.m_strCheckFile = strCheckFile;
    dlg.SetNoNewFolderButton(true);
    return dlg.Browse();
}

} // namespace

CVelmoraApp::CVelmoraApp(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Karvo"));
    setApplicationName(QStringLiteral("Velmora"));
    setApplicationVersion(QStringLiteral(VELMORA_VERSION_STRING));
}

CVelmoraApp::~CVelmoraApp() = default;

bool CVelmoraApp::InitInstance()
{
    m_pMainFrame = std::make_unique<CMainFrame>();
    ConnectCommands(m_pMainFrame.get());
    m_pMainFrame->RestoreLayout();
    m_pMainFrame->show();

    // The one argument that is not an option names a tunnel file; --connect
    // connects its servers once it is loaded.
    const QStringList aArgs = arguments().mid(1);
    bool bLoaded = false;
    for (const QString &strArg : aArgs) {
        if (!strArg.startsWith(u'-')) {
            bLoaded = m_pMainFrame->OpenTunnelFile(QFileInfo(strArg).absoluteFilePath());
            break;
        }
    }

    LocateExecutables(m_pMainFrame.get());
    // After the programs were located: the sessions start them by the settings.
    if (bLoaded && aArgs.contains(QStringLiteral("--connect")))
        m_pMainFrame->ConnectAll();
    return true;
}

void CVelmoraApp::ConnectCommands(CMainFrame *pFrame)
{
    // The run goes on by itself and ends with the window at the latest; while it
    // goes the command is disabled.
    pFrame->SetWebUpdateHandler([pFrame] { OnWebUpdate(pFrame); }, &IsWebUpdateRunning);
}

void CVelmoraApp::LocateExecutables(QWidget *pOwner)
{
    // Where the programs are installed beside Velmora; the browser starts there.
    QString strFolder = ClientPaths::ProgramDir();
    QString strSsh = ClientPaths::SshPath();
    QString strMurmel = ClientPaths::MurmelPath();
    QSettings settings(QStringLiteral("Karvo"), QStringLiteral("Velmora"));

    while (!IsFile(strSsh)) {
        const QString strChosen = BrowseFor(pOwner, IDS_SSH_NOT_FOUND, strFolder, kSshFile);
        if (strChosen.isEmpty())
            return;
        strFolder = strChosen;
        strSsh = QDir(strChosen).filePath(kSshFile);
        if (IsFile(strSsh))
            settings.setValue(QStringLiteral("SSH"), strSsh);
        strMurmel = QDir(strChosen).filePath(kMurmelFile);
        if (IsFile(strMurmel))
            settings.setValue(QStringLiteral("MURMEL"), strMurmel);
    }
    while (!IsFile(strMurmel)) {
        const QString strChosen = BrowseFor(pOwner, IDS_MURMEL_NOT_FOUND, strFolder, kMurmelFile);
        if (strChosen.isEmpty())
            return;
        strFolder = strChosen;
        strMurmel = QDir(strChosen).filePath(kMurmelFile);
        if (IsFile(strMurmel))
            settings.setValue(QStringLiteral("MURMEL"), strMurmel);
    }
}
