#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs a short query of ssh that only prints (-V, -G): standard input from
// /dev/null, standard output and error into one pipe. Returns what it printed
// (at most kMaxOutput bytes), or nothing when it could not start, did not end
// within nTimeoutMs, or fdStop (-1: none) became readable; a query that is
// given up is killed and reaped.
std::optional<std::string> RunSshQuery(const std::vector<std::string> &argv, char *const envp[],
                                       int nTimeoutMs, int fdStop);

inline constexpr size_t kMaxQueryOutput = 1 << 20;
