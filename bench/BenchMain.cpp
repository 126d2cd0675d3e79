#include "engine/ClientConfig.h"
#include "model/TunModel.h"

#include <benchmark/benchmark.h>

// The configuration is built on every connect; it must stay negligible next to
// the ssh login (about 0.2 s on loopback).
static void BM_Config_Build(benchmark::State &state)
{
    CTunModel model;
    _TUNDATA *internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    _TUNDATA *server = model.Add({TUN_SERVER, "user", "host.example.com", 22, 0, 0, 1}, internet);
    for (int i = 0; i < 20; ++i)
        model.Add({TUN_TUNNEL, "", "intra", 80, 8000u + i, i % 3, i % 2}, server);
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildConfigText(server, "Velmora_1_2"));
}
BENCHMARK(BM_Config_Build);

BENCHMARK_MAIN();
