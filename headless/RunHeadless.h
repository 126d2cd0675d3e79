#pragma once

// The headless mode of velmora (and its --help): reads the command line, loads
// the tunnel file, connects its servers and runs until a signal or, with
// --exit-after-connect, until every server was tried once. Creates only a
// QCoreApplication, so no display is needed. Returns the exit code.
int RunHeadless(int argc, char **argv);
