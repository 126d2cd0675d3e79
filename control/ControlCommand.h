#pragma once

// `velmora status`, `velmora connect`, `velmora disconnect` and `velmora watch`:
// the command line's side of the control interface. Decided and run before
// any application object exists, so no display is needed.
bool WantsControlCommand(int argc, char **argv);

// Runs the command of the command line; returns its exit code (ControlExit.h).
int RunControlCommand(int argc, char **argv);
