#pragma once

// The adapter run by ssh as its askpass program (kHelperVariable is set): counts
// the try, words the question for the password helper and runs the helper in
// its place, so that the helper's answer goes straight to ssh. Returns only on
// failure, with the exit code.
int RunAskpass(int argc, char **argv);

// Whether this run is one of ssh's askpass runs: ssh gives one argument, the prompt.
bool IsAskpassRun(int argc);
