#pragma once

#include <QString>

#include <string>

// The private home of a benchmark that runs the real chain: the programs'
// config, runtime and temporary folders under strRoot (made here, the runtime
// folder private), the sshd folder beside them, this process the reaper of
// everything it starts, and velmora-ssh and murmel beside velmora-bench as the
// "SSH" and "MURMEL" values. Returns why it cannot be made, or "".
std::string PrepareChainHome(const QString &strRoot);
