/*
 * Sets up a throwaway chain in a temporary folder, runs the real program over it and measures that
 * one process. RunChain writes a tunnel file in which each server points at the same sshd and each
 * forward at the same echo service, then starts velmora on it and probes the forwards until they
 * echo. Only when all of them do does it sample CPU time, memory and status time through the
 * helpers. Teardown comes before the verdict, so a run that timed out is ended the same way.
 */
#include "ChainRun.h"

#include "BenchChainHome.h"
#include "engine/ClientPaths.h"
#include "model/TunFile.h"
#include "model/TunModel.h"
#include "tests/e2e/LoopbackService.h"
#include "tests/e2e/LoopbackSshd.h"
#include "tests/e2e/ProcessTree.h"
#include "tests/e2e/SshKeys.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A forward counts as up only when exactly this text comes back through it.
const std::string kPing = "idle";
// sshd's start-up limits allow many at once; Velmora's own bound is the limit.
constexpr int kConnectLimitSeconds = 300;
// Odd, so that the sorted times have one middle element: index 9 / 2 = 4, the fifth of nine.
constexpr int kStatusRuns = 9;

// user + system CPU time of the process so far, in seconds; < 0 when unknown.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string strLine;
    if (!std::getline(stat, strLine))
        return -1;
    // The name in parentheses may hold blanks: the fields count from its end.
    std::istringstream fields(strLine.substr(strLine.rfind(')') + 2));
    std::string strField;
    unsigned long long nUser = 0, nSystem = 0;
    // The first field after the name is number 3, the state; 14 and 15 are user and system time in
    // clock ticks. At 100 ticks per second, 250 + 50 ticks give 3.0 seconds.
    for (int nField = 3; fields >> strField; ++nField) {
        if (nField == 14)
            nUser = std::stoull(strField);
        if (nField == 15) {
            nSystem = std::stoull(strField);
            return double(nUser + nSystem) / double(::sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

// The resident set of the process, in MB; < 0 when unknown.
double ResidentMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string strLine; std::getline(status, strLine);) {
        // The value is in kB and stod stops at the unit: 61440 kB gives 60 MB.
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stod(strLine.substr(6)) / 1024.0;
    }
    return -1;
}

// The median time of `velmora status --json` against the running program.
double StatusMs(const QProcessEnvironment &env)
{
    std::vector<double> aMs;
    for (int i = 0; i < kStatusRuns; ++i) {
        QProcess status;
        status.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        status.start(ClientPaths::ProgramDir() + "/velmora", {"status", "--json"});
        // One failed or late run discards the whole series, so a median always rests on all the
        // runs.
        if (!status.waitForFinished(10000) || status.exitCode() != 0)
            return -1;
        aMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(aMs.begin(), aMs.end());
    return aMs[aMs.size() / 2];
}

} // namespace

std::optional<CChainFigures> RunChain(const CChainRun &run, std::string *pstrWhy)
{
    // An empty string means no obstacle, here and from PrepareChainHome.
    if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty()) {
        *pstrWhy = "sshd cannot run here: " + strWhy;
        return std::nullopt;
    }
    // Declared before sshd, the service and the process, so on every return the folder is removed
    // after they are destroyed.
    QTemporaryDir dir;
    const QString strRoot = dir.path();
    if (const std::string strWhy = PrepareChainHome(strRoot); !strWhy.empty()) {
        *pstrWhy = strWhy;
        return std::nullopt;
    }
    const std::string strKey = (strRoot + "/key").toStdString();
    const std::string strWrapper = (strRoot + "/ssh").toStdString();
    CLoopbackSshd sshd((strRoot + "/sshd").toStdString());
    CLoopbackService service;
    std::string strWhy;
    // The order matters: the wrapper and Authorize both use the key that Generate makes, and the
    // tunnel file below needs the ports of the running servers.
    if (!SshKeys::Generate(strKey) ||
        !SshKeys::WriteWrapper(strWrapper, {"-i", strKey, "-oIdentitiesOnly=yes"}) ||
        !sshd.Start({}, &strWhy) ||
        !sshd.Authorize(CLoopbackSshd::RunningUser(), strKey + ".pub") || !service.Start()) {
        *pstrWhy = "cannot set up sshd and the echo service: " + strWhy;
        return std::nullopt;
    }

    CTunModel model;
    _TUNDATA *pInternet = model.Add({TUN_INTERNET, {}, "Internet", 0, 0, FWD_LOCAL, 1}, nullptr);
    std::vector<uint16_t> aPorts;
    for (int i = 0; i < run.nServers; ++i) {
        _TUNDATA *pServer =
            model.Add({TUN_SERVER, QString::fromStdString(CLoopbackSshd::RunningUser()),
                       "127.0.0.1", sshd.Port(), 0, FWD_LOCAL, 1},
                      pInternet);
        // Servers differ only in this local port; aPorts[i] is the way to probe server i.
        aPorts.push_back(FreeLoopbackPort());
        model.Add({TUN_TUNNEL, {}, "127.0.0.1", service.Port(), aPorts.back(), FWD_LOCAL, 1},
                  pServer);
    }
    const QString strFile = strRoot + "/chain.tun";
    if (!TunFile::Save(model, strFile)) {
        *pstrWhy = "cannot write the tunnel file";
        return std::nullopt;
    }
    model.Remove(nullptr);

    // A copy: the changes below reach velmora and the status runs, not this process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_OPENSSH", QString::fromStdString(strWrapper));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The machine's own buses stay out: no resume events, no notifications.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + strRoot + "/no-system-bus");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + strRoot + "/no-session-bus");
    QProcess velmora;
    velmora.setProcessEnvironment(env);
    // With pipes, nobody would drain them while this thread sleeps, and a full pipe would block
    // velmora.
    velmora.setStandardOutputFile(QProcess::nullDevice());
    velmora.setStandardErrorFile(QProcess::nullDevice());
    const QStringList aArgs =
        run.bWindow ? QStringList{"--connect", strFile} : QStringList{"--headless", strFile};
    QElapsedTimer clock;
    clock.start();
    velmora.start(ClientPaths::ProgramDir() + "/velmora", aArgs);
    if (!velmora.waitForStarted(10000)) {
        *pstrWhy = "velmora does not start";
        return std::nullopt;
    }
    const pid_t pid = pid_t(velmora.processId());

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kConnectLimitSeconds);
    size_t nUp = 0;
    // Ports are probed in order, so nUp is the length of the working run from the first. If port 3
    // is the last to come up, the loop waits there, then passes the others without a pause.
    while (nUp < aPorts.size() && std::chrono::steady_clock::now() < deadline) {
        if (EchoThrough(aPorts[nUp], kPing, 1000) == kPing)
            ++nUp;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CChainFigures figures;
    figures.fConnectSeconds = double(clock.elapsed()) / 1000.0;
    if (nUp == aPorts.size()) {
        // The connects' own work settles first.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double fBefore = CpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(run.nIdleSeconds));
        const double fAfter = CpuSeconds(pid);
        // 0.3 s of CPU time over 60 s gives 0.5 %. The idle time divides, so it must be above
        // zero.
        figures.fIdleCpuPercent = 100.0 * (fAfter - fBefore) / run.nIdleSeconds;
        figures.fResidentMb = ResidentMb(pid);
        // Last, because answering status makes velmora work, which would count as idle CPU time if
        // done earlier.
        figures.fStatusMs = StatusMs(env);
    }
    // Ends the program, then everything it left (this process reaps its tree).
    const std::vector<pid_t> aTree = ProcessTree::Descendants(::getpid());
    ::kill(pid, SIGTERM);
    // Lets QProcess collect its own child before ReapAll goes through the list, which was made
    // before the signal.
    velmora.waitForFinished(30000);
    ProcessTree::ReapAll(aTree, 30000);
    service.Stop();
    sshd.Stop();
    if (nUp != aPorts.size()) {
        *pstrWhy = "only " + std::to_string(nUp) + " of " + std::to_string(aPorts.size()) +
                   " servers connected";
        return std::nullopt;
    }
    return figures;
}
