#include "app/VelmoraApp.h"

#include "app/InstanceClient.h"
#include "app/InstanceServer.h"
#include "app/MainFrame.h"
#include "app/TrayIcon.h"
#include "control/ControlInterface.h"
#include "engine/ClientPaths.h"
#include "engine/TunDocument.h"
#include "platform/RuntimePaths.h"
#include "platform/SignalWatcher.h"
#include "platform/UniqueFd.h"
#include "resources/Resource.h"
#include "resources/StringTable.h"
#include "update/WebUpdateCommand.h"
#include "widgets/FolderDialog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>

namespace {

const QString kSshFile = QStringLiteral("velmora-ssh");
const QString kMurmelFile = QStringLiteral("murmel");
const QString kConnectOption = QStringLiteral("--connect");
const QString kMinimizedOption = QStringLiteral("--minimized");
// The running window answers from its event loop; it may be busy a moment.
constexpr int kHandOverTimeoutMs = 10000;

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

// Held from the look for a running window until this one listens: of two starts
// at the same moment, the later waits and then finds the earlier listening. Not
// had in time (or not at all), the start goes on without it.
CUniqueFd LockStart()
{
    if (!RuntimePaths::EnsureRuntimeDir())
        return CUniqueFd();
    const QByteArray path =
        (RuntimePaths::RuntimeDir() + QStringLiteral("/window.lock")).toLocal8Bit();
    CUniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.IsValid())
        return fd;
    const QDeadlineTimer deadline(kHandOverTimeoutMs);
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return CUniqueFd();
        QThread::msleep(20);
    }
    return fd;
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
    {
        // Two windows would fight over the same tunnels.
        const CUniqueFd lock = LockStart();
        if (HandOverToRunning())
            return false;
        // At once: a start that comes while this one is still starting finds it.
        ListenForLaterStarts();
    }

    m_pMainFrame = std::make_unique<CMainFrame>();
    ConnectCommands(m_pMainFrame.get());
    // `velmora status` and the others reach the window's document; a child of
    // it, so that it goes with it.
    CTunDocument &document = m_pMainFrame->Document();
    for (const QString &strProblem : (new CControlInterface(document, &document))->Start())
        std::fprintf(stderr, "velmora: %s\n", qPrintable(strProblem));
    m_pMainFrame->RestoreLayout();
    // The window may be hidden in the tray while a dialog of its own closes: the
    // program ends when the main window's close rules say so, not before.
    setQuitOnLastWindowClosed(false);
    connect(m_pMainFrame.get(), &CMainFrame::Closed, this, &QCoreApplication::quit,
            Qt::QueuedConnection);
    // The one argument that is not an option names a tunnel file; --connect
    // connects its servers once it is loaded.
    const CInstanceMessage own(QDir::currentPath(), arguments().mid(1));
    // Hidden in the tray where there is one; never out of reach where there is not.
    if (own.HasOption(kMinimizedOption) && CTrayIcon::HostPresent())
        m_pMainFrame->Tray()->Refresh();
    else if (own.HasOption(kMinimizedOption))
        m_pMainFrame->showMinimized();
    else
        m_pMainFrame->show();

    const QString strFile = own.TunnelFile();
    const bool bLoaded = !strFile.isEmpty() && m_pMainFrame->OpenTunnelFile(strFile);

    LocateExecutables(m_pMainFrame.get());
    // After the programs were located: the sessions start them by the settings.
    if (bLoaded && own.HasOption(kConnectOption))
        m_pMainFrame->ConnectAll();
    // A desktop's logout sends SIGTERM: the clients are disconnected, not left
    // to find out by themselves. Set up last, when the window runs its loop.
    m_pSignals = std::make_unique<CSignalWatcher>([this] { m_pMainFrame->EndWithoutQuestions(); });
    if (!m_pSignals->IsValid())
        std::fprintf(stderr, "velmora: SIGTERM and SIGINT will end the window at once\n");
    return true;
}

QString CVelmoraApp::InstanceSocketPath()
{
    return RuntimePaths::ReportSocketPath(QStringLiteral("window"));
}

bool CVelmoraApp::HandOverToRunning()
{
    // Without a private folder there is no safe place to meet: this window runs
    // on its own.
    if (!RuntimePaths::EnsureRuntimeDir())
        return false;
    const CInstanceMessage message(QDir::currentPath(), arguments().mid(1));
    switch (InstanceClient::HandOver(InstanceSocketPath(), message, kHandOverTimeoutMs)) {
    case InstanceClient::EHandOver::Delivered:
        m_bHandedOver = true;
        return true;
    case InstanceClient::EHandOver::NoneRunning:
        return false;
    case InstanceClient::EHandOver::NoAnswer:
        break;
    }
    std::fprintf(stderr, "velmora: a Velmora window is running but does not answer at %s\n",
                 qPrintable(InstanceSocketPath()));
    return true;
}

void CVelmoraApp::ListenForLaterStarts()
{
    if (!RuntimePaths::EnsureRuntimeDir()) {
        std::fprintf(stderr,
                     "velmora: %s cannot be made private; later starts open windows "
                     "of their own\n",
                     qPrintable(RuntimePaths::RuntimeDir()));
        return;
    }
    m_pInstanceServer = new CInstanceServer(this);
    QString strError;
    if (!m_pInstanceServer->Listen(InstanceSocketPath(), &strError)) {
        std::fprintf(stderr, "velmora: later starts cannot reach this window: %s\n",
                     qPrintable(strError));
        return;
    }
    // Handled from the event loop, not inside the socket's own signal: opening may
    // ask "Save Changes ?".
    connect(m_pInstanceServer, &CInstanceServer::Received, this,
            [this](const CInstanceMessage &message) {
                QTimer::singleShot(0, this, [this, message] { OnLaterStart(message); });
            });
}

void CVelmoraApp::OnLaterStart(const CInstanceMessage &message)
{
    CMainFrame *pFrame = m_pMainFrame.get();
    if (!pFrame)
        return;
    pFrame->setWindowState((pFrame->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    pFrame->show();
    pFrame->raise();
    pFrame->activateWindow();
    // Opened as the user's own Open would: not while servers are connected, and
    // not over changes the user wants to keep.
    const QString strFile = message.TunnelFile();
    if (!strFile.isEmpty() && !pFrame->OpenRequested(strFile))
        return;
    if (message.HasOption(kConnectOption))
        pFrame->ConnectAll();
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
