// The window (offscreen) answers the control commands like the headless run:
// its status shows the tree it opened, and a connect and a disconnect work on
// its servers.
#include "ControlRunSupport.h"
#include "control/ControlExit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <csignal>

namespace {

constexpr int kWindowMs = 30000;

TEST(ControlWindowRunTest, WindowAnswersTheControlCommands)
{
    CHeadlessHome home;
    ControlRunTest::PrepareHome(home);
    home.SetVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // HOME points into the test's own folder, so that what the window keeps under it stays away
    // from the account's. The folder is made before the window starts.
    home.SetVariable(QStringLiteral("HOME"), home.FilePath(QStringLiteral("home")));
    ASSERT_TRUE(QDir().mkpath(home.FilePath(QStringLiteral("home"))));
    // The port is written into the sample and comes back in the label of the chained entry: 40123
    // would give "L40123:bob@gamma:22".
    const uint16_t nGammaPort = FreeLoopbackPort();
    const QString strFile = ControlRunTest::WriteSample(home, nGammaPort);
    CLineProcess window;
    window.Start(home, {strFile});

    // The window listens once it has started; until then nothing answers.
    QJsonObject status;
    QDeadlineTimer deadline(kWindowMs);
    // Only CONTROL_NOT_RUNNING leads to another try. Any other code, or an answer that names
    // another file, ends the test at once. Running out of time reports nothing here; the
    // comparison of the states below has to show it.
    while (!deadline.hasExpired()) {
        const CCommandRun run =
            ControlRunTest::Velmora(home, {QStringLiteral("status"), QStringLiteral("--json")});
        // Output that is not JSON gives an empty object, so "file" then reads as an empty string
        // and no error is raised.
        status = QJsonDocument::fromJson(run.strOut.toUtf8()).object();
        if (run.nExitCode == CONTROL_OK &&
            status[QLatin1String("file")].toString() == QFileInfo(strFile).absoluteFilePath())
            break;
        ASSERT_EQ(run.nExitCode, CONTROL_NOT_RUNNING) << run.strErr.toStdString();
        QThread::msleep(100);
    }
    const QString strGamma = QStringLiteral("L%1:bob@gamma:22").arg(nGammaPort);
    const QString strDisconnected = QStringLiteral("disconnected");
    QMap<QString, QString> expected{{ControlRunTest::kAlpha, strDisconnected},
                                    {strGamma, strDisconnected},
                                    {ControlRunTest::kBeta, strDisconnected},
                                    {ControlRunTest::kDelta, strDisconnected}};
    ASSERT_EQ(ControlRunTest::States(status), expected) << window.ErrorText().toStdString();

    CCommandRun run =
        ControlRunTest::Velmora(home, {QStringLiteral("connect"), QStringLiteral("ann@alpha")});
    EXPECT_EQ(run.nExitCode, CONTROL_OK) << run.strErr.toStdString();
    EXPECT_EQ(run.strOut, QStringLiteral("ann@alpha:22: connected\n"));
    run = ControlRunTest::Velmora(home, {QStringLiteral("status"), QStringLiteral("--json")});
    // The command named only ann@alpha, yet the chained entry must come up with it, while kBeta
    // and kDelta stay disconnected.
    expected[ControlRunTest::kAlpha] = expected[strGamma] = QStringLiteral("connected");
    EXPECT_EQ(ControlRunTest::States(QJsonDocument::fromJson(run.strOut.toUtf8()).object()),
              expected);

    // The connections are ended by command first, because SIGKILL cannot be caught and leaves the
    // window no chance to end them itself.
    run = ControlRunTest::Velmora(home, {QStringLiteral("disconnect"), QStringLiteral("--all")});
    EXPECT_EQ(run.nExitCode, CONTROL_OK) << run.strErr.toStdString();
    window.Signal(SIGKILL);
    EXPECT_TRUE(window.WaitForExit(kWindowMs));
}

} // namespace
