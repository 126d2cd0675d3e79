// What Velmora costs while it only keeps tunnels up: the window program
// (velmora, offscreen) with twenty servers connected through the real chain
// (velmora-ssh, OpenSSH's ssh, a loopback sshd) for 60 s, each server with a
// local forward to an echo service. Measured from /proc for the velmora process
// alone, not its clients: the CPU time it used over the minute, as a share of
// one core, and its resident memory at the end. Goals: under 0.1 % of one core
// and under 60 MB. Skips when sshd cannot run here.
#include "BenchChainHome.h"
#include "engine/ClientPaths.h"
#include "model/TunFile.h"
#include "model/TunModel.h"
#include "tests/e2e/LoopbackService.h"
#include "tests/e2e/LoopbackSshd.h"
#include "tests/e2e/ProcessTree.h"
#include "tests/e2e/SshKeys.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kServers = 20;
constexpr int kIdleSeconds = 60;
// Connecting twenty servers one after the other, with sshd's start-up limits.
constexpr int kConnectLimitSeconds = 120;
const std::string kPing = "idle";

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
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stod(strLine.substr(6)) / 1024.0;
    }
    return -1;
}

void BM_Idle_TwentyServers(benchmark::State &state)
{
    if (const std::string strWhy = CLoopbackSshd::Unavailable(); !strWhy.empty()) {
        state.SkipWithError(("sshd cannot run here: " + strWhy).c_str());
        return;
    }
    QTemporaryDir dir;
    const QString strRoot = dir.path();
    if (const std::string strWhy = PrepareChainHome(strRoot); !strWhy.empty()) {
        state.SkipWithError(strWhy.c_str());
        return;
    }
    const std::string strKey = (strRoot + "/key").toStdString();
    const std::string strWrapper = (strRoot + "/ssh").toStdString();
    CLoopbackSshd sshd((strRoot + "/sshd").toStdString());
    CLoopbackService service;
    std::string strWhy;
    if (!SshKeys::Generate(strKey) ||
        !SshKeys::WriteWrapper(strWrapper, {"-i", strKey, "-oIdentitiesOnly=yes"}) ||
        !sshd.Start({}, &strWhy) ||
        !sshd.Authorize(CLoopbackSshd::RunningUser(), strKey + ".pub") || !service.Start()) {
        state.SkipWithError(("cannot set up sshd and the echo service: " + strWhy).c_str());
        return;
    }

    CTunModel model;
    _TUNDATA *pInternet = model.Add({TUN_INTERNET, {}, "Internet", 0, 0, FWD_LOCAL, 1}, nullptr);
    std::vector<uint16_t> aPorts;
    for (int i = 0; i < kServers; ++i) {
        _TUNDATA *pServer =
            model.Add({TUN_SERVER, QString::fromStdString(CLoopbackSshd::RunningUser()),
                       "127.0.0.1", sshd.Port(), 0, FWD_LOCAL, 1},
                      pInternet);
        aPorts.push_back(FreeLoopbackPort());
        model.Add({TUN_TUNNEL, {}, "127.0.0.1", service.Port(), aPorts.back(), FWD_LOCAL, 1},
                  pServer);
    }
    const QString strFile = strRoot + "/idle.tun";
    if (!TunFile::Save(model, strFile)) {
        state.SkipWithError("cannot write the tunnel file");
        return;
    }
    model.Remove(nullptr);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_OPENSSH", QString::fromStdString(strWrapper));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The machine's own buses stay out: no resume events, no notifications.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + strRoot + "/no-system-bus");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + strRoot + "/no-session-bus");
    QProcess velmora;
    velmora.setProcessEnvironment(env);
    velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    velmora.start(ClientPaths::ProgramDir() + "/velmora", {"--connect", strFile});
    if (!velmora.waitForStarted(10000)) {
        state.SkipWithError("velmora does not start");
        return;
    }
    const pid_t pid = pid_t(velmora.processId());

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kConnectLimitSeconds);
    size_t nUp = 0;
    while (nUp < aPorts.size() && std::chrono::steady_clock::now() < deadline) {
        if (EchoThrough(aPorts[nUp], kPing, 1000) == kPing)
            ++nUp;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    double fCpuPercent = -1, fResidentMb = -1;
    if (nUp == aPorts.size()) {
        // The connects' own work settles first.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        for (auto _ : state) {
            const double fBefore = CpuSeconds(pid);
            std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
            const double fAfter = CpuSeconds(pid);
            state.SetIterationTime(kIdleSeconds);
            fCpuPercent = 100.0 * (fAfter - fBefore) / kIdleSeconds;
            fResidentMb = ResidentMb(pid);
        }
    }
    // Ends the window, then everything it left (the bench reaps its tree).
    const std::vector<pid_t> aTree = ProcessTree::Descendants(::getpid());
    ::kill(pid, SIGTERM);
    velmora.waitForFinished(15000);
    ProcessTree::ReapAll(aTree, 15000);
    service.Stop();
    sshd.Stop();
    if (nUp != aPorts.size()) {
        state.SkipWithError(("only " + std::to_string(nUp) + " of 20 servers connected").c_str());
        return;
    }
    state.counters["cpu_percent_of_one_core"] = fCpuPercent;
    state.counters["resident_mb"] = fResidentMb;
}
BENCHMARK(BM_Idle_TwentyServers)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
