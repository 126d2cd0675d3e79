#pragma once

class QApplication;

// The application object the console benchmarks need: made once (offscreen when
// no display is set) and kept until the program ends. Null when another kind of
// application object exists already.
QApplication *BenchApplication();

// The CPU time the calling thread has used, in seconds.
double ThreadCpuSeconds();
