#pragma once

#include <QString>

// Error codes of the pipe classes: errno values, plus two codes that keep the
// numbers and texts the session reports on the console.
enum : int
{
    ERROR_OPERATION_ABORTED = 995, // the client ended, or the wait was cancelled
    ERROR_TIMEOUT = 1460,          // a read with a time limit ran out
};

// The text of an error code: the two fixed texts above, the system's text of an
// errno value, or "Error=<code>" when there is none.
QString PipeErrorText(int nError);
