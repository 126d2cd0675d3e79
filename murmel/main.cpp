/*
 * Hands the command line to RunMurmel and returns its result.
 */
#include "murmel/MurmelFlow.h"

int main(int argc, char **argv)
{
    return RunMurmel(argc, argv);
}
