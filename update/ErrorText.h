#pragma once

#include <QString>

#include <optional>

// The message text of an error code of the web update (UpdateErrors.h); nothing
// for a code without one.
std::optional<QString> ErrorMessageText(int nError);

// strPrefix followed by nError, for the web update's messages:
// "<prefix> -><code>\n<text>\n", or "<prefix> -><code>\n" for a code without text.
QString FormatError(const QString &strPrefix, int nError);
