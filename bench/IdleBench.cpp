// What Velmora costs while it only keeps tunnels up, and how that grows with
// the tree. The real program runs over servers connected through the real chain
// (velmora-ssh, OpenSSH's ssh, one loopback sshd), each with a local forward to
// an echo service, and is measured from /proc alone (not its clients): the
// time until every forward carried traffic, the CPU time it used while idle as
// a share of one core, its resident memory, and how long `velmora status
// --json` takes against it. Skips when sshd cannot run here.
//
// Goals: twenty servers in the window under 0.1 % of one core and under 60 MB;
// two hundred servers connected within 20 s, idle under 0.5 % of one core,
// under 150 MB, and status within 50 ms.
#include "ChainRun.h"

#include <benchmark/benchmark.h>

namespace {

void RunAndCount(benchmark::State &state, const CChainRun &run)
{
    std::optional<CChainFigures> figures;
    std::string strWhy;
    for (auto _ : state) {
        figures = RunChain(run, &strWhy);
        state.SetIterationTime(figures ? figures->fConnectSeconds : 1);
    }
    if (!figures) {
        state.SkipWithError(strWhy.c_str());
        return;
    }
    state.counters["connect_all_s"] = figures->fConnectSeconds;
    state.counters["cpu_percent_of_one_core"] = figures->fIdleCpuPercent;
    state.counters["resident_mb"] = figures->fResidentMb;
    state.counters["status_ms"] = figures->fStatusMs;
}

void BM_Idle_TwentyServers(benchmark::State &state)
{
    RunAndCount(state, {20, true, 60});
}
BENCHMARK(BM_Idle_TwentyServers)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Args: the number of servers, and 1 for the window, 0 for the headless run.
void BM_Scale_Servers(benchmark::State &state)
{
    RunAndCount(state, {int(state.range(0)), state.range(1) != 0, 30});
}
BENCHMARK(BM_Scale_Servers)
    ->ArgsProduct({{20, 200}, {0, 1}})
    ->ArgNames({"servers", "window"})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
