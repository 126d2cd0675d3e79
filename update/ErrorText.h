#pragma once

#include <QString>

#include <optional>

// The message text of an error code of the thread-error layer (ThreadError.h);
// nothing for a code without one.
std::optional<QString> ErrorMessageText(int nError);

// strPrefix followed by the thread's last error, for the web update's messages:
// "<prefix> -><code>\n<text>\n", or "<prefix> -><code>\n" for a code without text.
QString FormatLastError(const QString &strPrefix);
