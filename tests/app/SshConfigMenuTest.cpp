// File > Import SSH Config and Export SSH Config in the window, through the real
// ssh -G: imported hosts become servers with their sessions and a summary,
// a refused file changes nothing, and the export writes what ssh reads back.
#include "AppTestSupport.h"

#include "app/MainFrame.h"
#include "explorer/DataView.h"
#include "model/TunModel.h"
#include "resources/Resource.h"
#include "widgets/MessageBox.h"

#include <QFile>
#include <QFileInfo>

namespace {

void WriteText(const QString &strPath, const QByteArray &text)
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

class SshConfigMenuTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_frame.show();
    }
    // The path is copied into the hook, which stays in force for later dialogs until Answer() is
    // called again. The bool argument is ignored, so open and save dialogs get the same path.
    void Answer(const QString &strPath)
    {
        CMainFrame::SetFileDialogHook([strPath](bool) { return strPath; });
    }
    std::vector<_TUNDATA *> Servers()
    {
        return CTunModel::ServersBelow(m_frame.View()->Model().Internet());
    }

    CMainFrame m_frame;
};

TEST_F(SshConfigMenuTest, ImportAddsServersWithSessionsAndShowsTheSummary)
{
    const QString strConfig = TempPath(QStringLiteral("config"));
    // The first forward goes from port to port and is imported; the second listens on a socket
    // path, which is the one the import skips and warns about.
    WriteText(strConfig, "Host bank\n  HostName 192.0.2.7\n  User joe\n  Port 2222\n"
                         "  LocalForward localhost:8080 intranet:80\n"
                         "  LocalForward /tmp/sock intranet:81\n");
    Answer(strConfig);
    // Empties the record of shown boxes, so that the count below covers this command alone.
    CMessageBox::TakeShown();
    ASSERT_TRUE(m_frame.OnCommand(ID_FILE_IMPORT_SSH_CONFIG));

    const std::vector<_TUNDATA *> aServers = Servers();
    // Fatal, because the lines below index the first server.
    ASSERT_EQ(aServers.size(), 1u);
    EXPECT_EQ(aServers[0]->strHost, "192.0.2.7");
    EXPECT_EQ(aServers[0]->strUser, "joe");
    EXPECT_EQ(aServers[0]->nPort, 2222u);
    EXPECT_NE(aServers[0]->pSession, nullptr) << "ready to connect, as after a load";
    EXPECT_NE(m_frame.View()->FindItem(aServers[0]), nullptr) << "shown in the tree";
    // An import changes the open document and does not save it.
    EXPECT_TRUE(m_frame.View()->Document().IsModified());
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    EXPECT_EQ(aShown[0].icon, QMessageBox::Warning) << "a forward was skipped";
    EXPECT_TRUE(aShown[0].strText.contains(strConfig));
}

TEST_F(SshConfigMenuTest, RefusedFileChangesNothing)
{
    const QString strConfig = TempPath(QStringLiteral("broken"));
    // ssh stops at an option it does not know and reads nothing from the file, so even the valid
    // Host line must not leave a server behind.
    WriteText(strConfig, "Host bank\n  NoSuchOption yes\n");
    Answer(strConfig);
    CMessageBox::TakeShown();
    ASSERT_TRUE(m_frame.OnCommand(ID_FILE_IMPORT_SSH_CONFIG));
    EXPECT_TRUE(Servers().empty());
    EXPECT_FALSE(m_frame.View()->Document().IsModified());
    const QList<CMessageBox::Shown> aShown = CMessageBox::TakeShown();
    ASSERT_EQ(aShown.size(), 1);
    // A refused file is an error, unlike the skipped forward above, which gives only a warning
    // beside the imported servers.
    EXPECT_EQ(aShown[0].icon, QMessageBox::Critical);
}

TEST_F(SshConfigMenuTest, ExportWritesAPrivateConfigurationThatImportsBack)
{
    const QString strConfig = TempPath(QStringLiteral("config"));
    WriteText(strConfig, "Host bank\n  HostName 192.0.2.7\n  User joe\n"
                         "  LocalForward localhost:8080 intranet:80\n");
    Answer(strConfig);
    ASSERT_TRUE(m_frame.OnCommand(ID_FILE_IMPORT_SSH_CONFIG));
    const QString strOut = TempPath(QStringLiteral("exported"));
    // From here the dialog answers with the output path, so the export does not overwrite the file
    // that was imported.
    Answer(strOut);
    CMessageBox::TakeShown();
    ASSERT_TRUE(m_frame.OnCommand(ID_FILE_EXPORT_SSH_CONFIG));
    // A full export is silent; any box would mean that something was left out or failed.
    EXPECT_TRUE(CMessageBox::TakeShown().isEmpty());
    QFile file(strOut);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString strText = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(strText.contains("192.0.2.7")) << strText.toStdString();
    EXPECT_TRUE(strText.contains("8080")) << strText.toStdString();
    // The mask keeps only the read and write bits of group and others, and none of them may be
    // set; the owner's bits are not looked at.
    EXPECT_EQ(QFileInfo(strOut).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // A second main window starts with an empty tree, so the server found there can only come from
    // the exported file.
    CMainFrame other;
    Answer(strOut);
    ASSERT_TRUE(other.OnCommand(ID_FILE_IMPORT_SSH_CONFIG));
    const std::vector<_TUNDATA *> aBack = CTunModel::ServersBelow(other.View()->Model().Internet());
    ASSERT_EQ(aBack.size(), 1u);
    EXPECT_EQ(aBack[0]->strHost, "192.0.2.7");
    EXPECT_EQ(aBack[0]->strUser, "joe");
}

} // namespace
