#pragma once

// One run of Murmel, the ssh client's askpass program: the answer to one
// question on standard output. Returns the exit code.
int RunMurmel(int argc, char **argv);
