#pragma once

#include <optional>
#include <string>

// One run of the real program over many servers through the real chain: one
// loopback sshd, each server a tree entry of its own with a local forward to an
// echo service. Used by the idle and the scale benchmarks.
struct CChainRun
{
    int nServers = 20;
    bool bWindow = true;   // the window (offscreen); else velmora --headless
    int nIdleSeconds = 60; // how long the CPU is watched once every forward works
};

// What a run measured of the velmora process alone (not its clients).
struct CChainFigures
{
    double fConnectSeconds = 0;  // from the start until every forward carried traffic
    double fIdleCpuPercent = -1; // CPU time over the idle time, in % of one core
    double fResidentMb = -1;     // resident memory at the end of the idle time
    double fStatusMs = -1;       // the median of `velmora status --json` (-1: not measured)
};

// Runs it; nothing with the reason in *pstrWhy when the chain cannot be set up
// or not every server connected. The caller's process becomes the reaper of
// what it starts; everything is ended by process id before it returns.
std::optional<CChainFigures> RunChain(const CChainRun &run, std::string *pstrWhy);
