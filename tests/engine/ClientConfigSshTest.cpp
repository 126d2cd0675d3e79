// What the real OpenSSH client makes of an accepted configuration: `ssh -G`
// prints the settings it would connect with, without connecting. Every accepted
// name must reach it unchanged, through the alias the connect puts on ssh's
// command line and the copy that velmora-ssh hands to ssh.
#include "engine/ClientConfig.h"
#include "model/TunModel.h"
#include "sshclient/ConfigRewrite.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct AcceptedCase
{
    const char *name;
    const char *user;
    const char *host;
    const char *forwardHost;
};

// googletest builds a new fixture for each row, so the model and both temporary directories start
// empty and no entry carries over from one case to the next.
class AcceptedBySsh : public testing::TestWithParam<AcceptedCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        setenv("XDG_RUNTIME_DIR", qPrintable(m_runtime.path()), 1);
        internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    // The lines of `ssh -G` that say where, as whom and with which forwards.
    QStringList SshSettings(const QString &strText, const QString &strAlias)
    {
        const CRewrittenConfig rewritten =
            RewriteConfig(strText.toStdString(), [](const std::string &) { return CFreePort{}; });
        const QString strPath = dir.filePath("config");
        QFile file(strPath);
        // The file must be closed before ssh starts, since QFile buffers writes and ssh could
        // otherwise read an incomplete configuration.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(rewritten.strText));
        file.close();

        const QString strSsh = QStandardPaths::findExecutable("ssh");
        EXPECT_FALSE(strSsh.isEmpty()) << "OpenSSH's ssh is not on PATH";
        QProcess ssh;
        ssh.setProcessChannelMode(QProcess::SeparateChannels);
        // -F makes ssh ignore the user's and the system-wide configuration, so the machine's own
        // settings cannot change the result. QProcess starts ssh without a shell, so an alias such
        // as SSH_h*? arrives with its wildcards unexpanded.
        ssh.start(strSsh, {"-G", "-F", strPath, strAlias});
        EXPECT_TRUE(ssh.waitForFinished(30000));
        EXPECT_EQ(ssh.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();
        QStringList settings;
        // The first word is compared as a whole, so "userknownhostsfile" is not mistaken for
        // "user". Lines keep the order in which ssh prints them.
        for (const QString &strLine : QString::fromUtf8(ssh.readAllStandardOutput()).split(u'\n')) {
            const QString strKey = strLine.section(u' ', 0, 0);
            if (QStringList{"user", "hostname", "port", "localforward", "remoteforward"}.contains(
                    strKey))
                settings << strLine;
        }
        return settings;
    }

    QTemporaryDir dir;
    QTemporaryDir m_runtime;
    CTunModel model;
    _TUNDATA *internet = nullptr;
};

TEST_P(AcceptedBySsh, SshConnectsWhereAndAsTheEntrySays)
{
    ASSERT_TRUE(dir.isValid());
    const AcceptedCase &row = GetParam();
    const QString strHost = QString::fromUtf8(row.host);
    const QString strForward = QString::fromUtf8(row.forwardHost);
    _TUNDATA *server =
        model.Add({TUN_SERVER, QString::fromUtf8(row.user), strHost, 2222, 0, 0, 1}, internet);
    // The port at the target comes before the listening port: 80, 8080 is expected back as
    // "localforward 8080 [web]:80" for the Plain row.
    model.Add({TUN_TUNNEL, "", strForward, 80, 8080, FWD_LOCAL, 1}, server);
    model.Add({TUN_TUNNEL, "", strForward, 81, 9090, FWD_REMOTE, 0}, server);

    QString strError;
    const QString strText = BuildConfigText(server, "Velmora_1_2", &strError);
    ASSERT_FALSE(strText.isEmpty()) << qPrintable(strError);

    // ssh writes host names in lower case.
    const QStringList expected = {
        QStringLiteral("user ") + QString::fromUtf8(row.user),
        QStringLiteral("hostname ") + strHost.toLower(),
        QStringLiteral("port 2222"),
        QStringLiteral("localforward 8080 [%1]:80").arg(strForward),
        QStringLiteral("remoteforward [*]:9090 [%1]:81").arg(strForward),
    };
    // The lists are compared whole and in order, so a missing, additional or moved line fails too.
    // For HostInCapitals the alias stays SSH_One.Example and the hostname is expected as
    // one.example, while the forward host keeps its capitals as [Web.Example].
    EXPECT_EQ(SshSettings(strText, QStringLiteral("SSH_") + strHost), expected);
}

// The rows favour characters that ssh treats specially elsewhere: "@" parts user from host on the
// command line, "=" may part a keyword from its value, and "*", "?" and "!" form patterns on a
// Host line. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, AcceptedBySsh,
    testing::Values(AcceptedCase{"Plain", "alice", "one.example", "web"},
                    AcceptedCase{"UserWithDomain", "alice@corp.example", "one.example", "web"},
                    AcceptedCase{"UserWithEqualsInside", "a=b", "one", "web"},
                    AcceptedCase{"UserWithDashInside", "a-b", "one", "web"},
                    AcceptedCase{"HostInCapitals", "alice", "One.Example", "Web.Example"},
                    AcceptedCase{"HostWithWildcards", "alice", "h*?", "w*"},
                    AcceptedCase{"HostWithNegation", "alice", "h!", "w!"},
                    AcceptedCase{"Addresses", "alice", "10.0.0.1", "192.168.1.2"},
                    AcceptedCase{"ForwardHostWithEquals", "alice", "one", "a=b"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
