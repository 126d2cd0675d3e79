#pragma once

#include <QLoggingCategory>

// The console's diagnostics (velmora.console): how the relay keeps pace with the
// window thread. They count characters and time, never show the text. Silent below
// warnings until the user turns it on: QT_LOGGING_RULES="velmora.console.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcConsole)
