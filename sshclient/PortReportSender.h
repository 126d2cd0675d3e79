#pragma once

#include <string>

// Sends one report "<port>:<host>:<hostport>" to the report socket of the
// program that started the client, and waits for its 4-byte reply. Every wait
// ends after nTimeoutMs, or at once when fdWatch (a signal descriptor, or -1)
// becomes readable. Nothing is sent unless the listener runs as this user.
// Returns true when the reply came and counted every byte.
bool SendPortReport(const std::string &strSocketPath, const std::string &strReport, int nTimeoutMs,
                    int fdWatch);
