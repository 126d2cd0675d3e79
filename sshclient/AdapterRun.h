#pragma once

// The adapter in front of OpenSSH's ssh: takes ssh's command line, runs ssh on a
// private copy of the configuration that stock ssh accepts, sends the port
// reports before ssh's first output byte, forwards SIGTERM, SIGINT and SIGHUP,
// and returns ssh's exit status (or ends by ssh's signal).
int RunAdapter(int argc, char **argv);
