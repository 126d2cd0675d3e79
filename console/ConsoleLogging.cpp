/*
 * Defines the console's logging category, which shows warnings and above by default.
 */
#include "console/ConsoleLogging.h"

Q_LOGGING_CATEGORY(lcConsole, "velmora.console", QtWarningMsg)
